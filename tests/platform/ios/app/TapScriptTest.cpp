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

// A pad's window, and a run of 100 frames.
constexpr TapScriptBounds kPadRun { 100, 768, 1024 };

TEST(TapScript, CommentsBlankLinesAndLineEndsAroundTheTaps)
{
    Result<std::vector<ScriptedTap>> taps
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
        { "tap 5 1 1\ntap 5 2 2\n", "line 2: the frame 5 does not come after the last tap's frame 5" },
        { "tap 5 1 1\ntap 4 2 2\n", "line 2: the frame 4 does not come after" },
        { "tap 1 x 1\n", "line 1: the point \"x\" \"1\" is not two decimal numbers" },
        { "tap 1 1e3 1\n", "is not two decimal numbers" },
        { "tap 1 nan 1\n", "is not two decimal numbers" },
        { "tap 1 -0.5 1\n", "line 1: the point (-0.5, 1) is outside the window, which is 768 x 1024 points" },
        { "tap 1 1 1024.5\n", "is outside the window" },
        { "tap 1 1 1\rtap 2 2 2\n", "line 1: a control character in the line" },
    };
    for (const auto& c : cases) {
        Result<std::vector<ScriptedTap>> taps = parseTapScript(c.script, kPadRun);
        ASSERT_FALSE(taps.ok()) << c.script;
        EXPECT_NE(taps.error().message.find(c.error), std::string::npos)
            << c.script << " gave " << taps.error().message;
    }
    // A NUL inside the line (the string's own length is used, not its first NUL).
    Result<std::vector<ScriptedTap>> nul = parseTapScript(std::string_view("tap 1 1 1\0 \n", 12), kPadRun);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().message, "line 1: a control character in the line");
    // A word shown in an error is cut short and its control bytes shown as "?".
    Result<std::vector<ScriptedTap>> long_ = parseTapScript(std::string(100, 'z') + "\x01 1 1 1\n", kPadRun);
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
    Result<std::vector<ScriptedTap>> read = readTapScript(good, kPadRun);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->size(), 1u);

    const std::string bad = (folder / "bad.txt").string();
    std::ofstream(bad) << "tap 3 10 20\ntap 2 10 20\n";
    EXPECT_EQ(readTapScript(bad, kPadRun).error().message,
        bad + ": line 2: the frame 2 does not come after the last tap's frame 3");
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
