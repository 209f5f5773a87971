// The tap script of a headless run: its taps, and a clear error naming the line for every script
// that cannot be used.

#include "platform/ios/app/TapScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tapestry {
namespace {

// A run of 100 frames.
constexpr TapScriptBounds kPadRun { 100 };

TEST(TapScript, CommentsBlankLinesAndLineEndsAroundTheTaps)
{
    Result<std::vector<ScriptedInput>> taps
        = parseTapScript("# Next, twice\n\n  tap 10 731.25 782\r\n\ttap\t99  0 1024   \n# done", kPadRun);
    ASSERT_TRUE(taps.ok()) << taps.error().message;
    ASSERT_EQ(taps->size(), 2u);
    EXPECT_EQ((*taps)[0].frame, 10);
    EXPECT_DOUBLE_EQ((*taps)[0].x, 731.25);
    EXPECT_DOUBLE_EQ((*taps)[0].y, 782);
    EXPECT_EQ((*taps)[1].frame, 99);
    EXPECT_DOUBLE_EQ((*taps)[1].x, 0);
    EXPECT_DOUBLE_EQ((*taps)[1].y, 1024);
    EXPECT_TRUE(parseTapScript("", kPadRun)->empty());
}

TEST(TapScript, DragsTypingKeysAndAlertAnswersBetweenTheTaps)
{
    Result<std::vector<ScriptedInput>> read = parseTapScript("drag 2 10 20 110 220 4\n"
                                                             "tap 7 1 2\n"
                                                             "type 9  Ada  Lovelace \n"
                                                             "key 10 Tab\n"
                                                             "alert 11 1\n"
                                                             "key 12 Enter\n",
        kPadRun);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const std::vector<ScriptedInput>& inputs = *read;
    ASSERT_EQ(inputs.size(), 6u);
    EXPECT_EQ(inputs[0].kind, ScriptedInput::Kind::Drag);
    EXPECT_EQ(inputs[0].frame, 2);
    EXPECT_DOUBLE_EQ(inputs[0].toX, 110);
    EXPECT_DOUBLE_EQ(inputs[0].toY, 220);
    EXPECT_EQ(inputs[0].steps, 4);
    // The drag's release comes after frame 7, with the next tap's press.
    EXPECT_EQ(inputs[0].lastFrame(), 7);
    EXPECT_EQ(inputs[1].kind, ScriptedInput::Kind::Tap);
    EXPECT_EQ(inputs[1].lastFrame(), 8);
    // The text is the rest of the line after one blank, its own blanks kept.
    EXPECT_EQ(inputs[2].kind, ScriptedInput::Kind::Type);
    EXPECT_EQ(inputs[2].text, " Ada  Lovelace ");
    EXPECT_EQ(inputs[3].kind, ScriptedInput::Kind::Key);
    EXPECT_EQ(inputs[3].key, 43);
    EXPECT_EQ(inputs[4].kind, ScriptedInput::Kind::Alert);
    EXPECT_EQ(inputs[4].button, 1);
    EXPECT_EQ(inputs[5].key, 40);
    EXPECT_EQ(inputs[5].line, 6);
}

TEST(TapScript, AScriptThatCannotBeUsedNamesItsLineAndWhy)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        { "tap 1 1 1\nclick 2 3 4\n", "line 2: unknown command \"click\"" },
        { "Tap 1 1 1\n", "line 1: unknown command \"Tap\"" },
        { "tap 1 1\n", "line 1: \"tap\" takes three values, FRAME X Y" },
        { "tap 1 1 1 1\n", "line 1: \"tap\" takes three values" },
        { "tap 0 1 1\n", "line 1: the frame \"0\" is not a whole number from 1 to 99" },
        { "tap 100 1 1\n", "line 1: the frame \"100\" is not a whole number from 1 to 99" },
        { "tap 1.5 1 1\n", "the frame \"1.5\" is not a whole number" },
        { "tap 99999999999999999999 1 1\n", "is not a whole number" },
        { "tap 5 1 1\ntap 5 2 2\n", "line 2: the frame 5 does not come after the last line's frame 5" },
        { "tap 5 1 1\ntap 4 2 2\n", "line 2: the frame 4 does not come after" },
        { "tap 1 x 1\n", "line 1: the point \"x\" \"1\" is not two decimal numbers" },
        { "tap 1 1e3 1\n", "is not two decimal numbers" },
        { "tap 1 nan 1\n", "is not two decimal numbers" },
        { "tap 1 -0.5 1\n", "line 1: the point (-0.5, 1) is outside the frame" },
        { "drag 1 1 1 2 2\n", "line 1: \"drag\" takes six values, FRAME X1 Y1 X2 Y2 STEPS" },
        { "drag 1 1 1 2 -2 4\n", "line 1: the point (2, -2) is outside the frame" },
        { "drag 1 1 1 2 2 0\n", "line 1: the steps \"0\" are not a whole number from 1 to 1000" },
        { "drag 90 1 1 2 2 10\n", "line 1: the drag ends after frame 101, and the run writes 100" },
        { "drag 10 1 1 2 2 5\ntap 15 1 1\n",
            "line 2: the frame 15 does not come after the last line's frame 10 (its drag ends at frame 16)" },
        { "type 3\n", "line 1: \"type\" takes a frame and the text to type" },
        { "type 3 \n", "line 1: \"type\" takes a frame and the text to type" },
        { "key 3 Return\n", "line 1: \"key\" takes a frame and one of Enter, Escape, Backspace, Tab, Space" },
        { "key 3 Tab Tab\n", "\"key\" takes a frame and one of" },
        { "alert 3 2\n", "line 1: \"alert\" takes a frame and the button to press, 0 or 1" },
        { "alert 3\n", "\"alert\" takes a frame and the button" },
        { "alert 100 1\n", "line 1: the frame \"100\" is not a whole number from 1 to 99" },
        { "tap 1 1 1\rtap 2 2 2\n", "line 1: a control character in the line" },
    };
    for (const auto& c : cases) {
        Result<std::vector<ScriptedInput>> taps = parseTapScript(c.script, kPadRun);
        ASSERT_FALSE(taps.ok()) << c.script;
        EXPECT_NE(taps.error().message.find(c.error), std::string::npos)
            << c.script << " gave " << taps.error().message;
    }
    // A NUL inside the line (the string's own length is used, not its first NUL).
    Result<std::vector<ScriptedInput>> nul = parseTapScript(std::string_view("tap 1 1 1\0 \n", 12), kPadRun);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().message, "line 1: a control character in the line");
    // A word shown in an error is cut short and its control bytes shown as "?".
    Result<std::vector<ScriptedInput>> long_ = parseTapScript(std::string(100, 'z') + "\x01 1 1 1\n", kPadRun);
    ASSERT_FALSE(long_.ok());
    EXPECT_EQ(long_.error().message.find('\x01'), std::string::npos);
    EXPECT_NE(long_.error().message.find("...\""), std::string::npos);
}

TEST(TapScript, TheFileMustBeARegularFileOfAtMostOneMegabyte)
{
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("tapestry-tap-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string good = (folder / "good.txt").string();
    std::ofstream(good) << "tap 3 10 20\n";
    Result<std::vector<ScriptedInput>> read = readTapScript(good, kPadRun);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->size(), 1u);

    const std::string bad = (folder / "bad.txt").string();
    std::ofstream(bad) << "tap 3 10 20\ntap 2 10 20\n";
    EXPECT_EQ(readTapScript(bad, kPadRun).error().message,
        bad + ": line 2: the frame 2 does not come after the last line's frame 3");
    const std::string large = (folder / "large.txt").string();
    std::ofstream(large) << std::string(kMaxTapScriptBytes + 1, '#');
    EXPECT_EQ(readTapScript(large, kPadRun).error().message, large + ": the tap script is larger than 1048576 bytes");
    EXPECT_EQ(readTapScript(folder.string(), kPadRun).error().message,
        folder.string() + ": the tap script is not a regular file");
    EXPECT_EQ(readTapScript((folder / "none").string(), kPadRun).error().message,
        (folder / "none").string() + ": cannot read the tap script: No such file or directory");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tapestry
