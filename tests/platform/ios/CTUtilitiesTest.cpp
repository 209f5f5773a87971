// The shell's screen utilities: the high-resolution choice with its excluded devices, the names of
// orientations and console messages, the battery from the power-supply class, and the small helpers.
#include "platform/ios/CTUtilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tapestry {
namespace {

// On a screen of scale 2 the mode gives the answer and a listed device turns it round: high
// becomes false for iPad2,5, and standard becomes true.
TEST(CTUtilitiesTest, TheExcludedDevicesInvertTheDisplayModeOnAHighResolutionScreen)
{
    const std::optional<std::string> excluded = "iPad2 iPhone4,1";
    struct Case {
        const char* mode;
        double scale;
        const char* machine;
        bool answer;
    };
    const Case cases[] = {
        // A prefix without a comma matches; an entry with one must be equal.
        { "high", 2, "iPad2,5", false },
        { "high", 2, "iPhone4,1", false },
        { "high", 2, "iPhone4,2", true },
        { "standard", 2, "iPad2,5", true },
        { "standard", 2, "iPhone5,1", false },
        // A screen of scale 1 ignores the list.
        { "high", 1, "iPad2,5", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTUtilities::isHighResSupported(c.mode, excluded, c.scale, c.machine), c.answer)
            << c.mode << " " << c.machine;
    // Without a list there is nothing to invert, so the mode alone decides.
    EXPECT_TRUE(CTUtilities::isHighResSupported("high", std::nullopt, 2, "iPad2,5"));
    // Blanks in a row make no empty entry that would match everything.
    EXPECT_TRUE(CTUtilities::isHighResSupported("high", std::string("  iPod  "), 2, "iPad2,5"));
}

TEST(CTUtilitiesTest, OrientationAndConsoleMessageNames)
{
    EXPECT_STREQ(CTUtilities::stringForDeviceOrientation(0), "UIDeviceOrientationUnknown");
    EXPECT_STREQ(CTUtilities::stringForDeviceOrientation(6), "UIDeviceOrientationFaceDown");
    // One past the last known value. Numbers out of range give a placeholder name, never a null
    // pointer, which matters to callers that print the result.
    EXPECT_STREQ(CTUtilities::stringForDeviceOrientation(7), "UIDeviceOrientation<?>");
    EXPECT_STREQ(CTUtilities::stringForInterfaceOrientation(0), "UIInterfaceOrientation<?>");
    EXPECT_STREQ(CTUtilities::stringForInterfaceOrientation(3), "UIInterfaceOrientationLandscapeRight");
    EXPECT_STREQ(CTUtilities::stringForLocalizedId(1), "IDS_CONSOLE_CASE");
    EXPECT_STREQ(CTUtilities::stringForLocalizedId(78), "IDS_CONSOLE_META_POLICY_DEFAULT");
    // The message numbers have a gap at 79 between named neighbours, so a range check alone is not
    // enough to tell which ones have names.
    EXPECT_STREQ(CTUtilities::stringForLocalizedId(79), "IDS_<?>");
    EXPECT_STREQ(CTUtilities::stringForLocalizedId(80), "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT");
    EXPECT_STREQ(CTUtilities::stringForLocalizedId(101), "IDS_CONSOLE_USER_ACTION_REQUIRED");
    EXPECT_STREQ(CTUtilities::stringForLocalizedId(102), "IDS_<?>");
}

TEST(CTUtilitiesTest, TheBatteryIsReadFromTheFirstBatteryAndIsZeroWithoutOne)
{
    namespace fs = std::filesystem;
    // The process number in the name keeps test runs at the same time from sharing a directory.
    const fs::path root = fs::temp_directory_path() / ("tapestry-power-" + std::to_string(::getpid()));
    auto write = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read. The line break means that a reader has to cope with a trailing one in
        // the type and the numbers.
        std::ofstream(path) << text << "\n";
    };
    // The directory does not exist yet, and that counts as having no battery rather than as a
    // failure.
    EXPECT_EQ(CTUtilities::currentCapacity(root.string()), 0);
    // A power supply of another type must be passed over, even when it is the only one there.
    write(root / "AC" / "type", "Mains");
    EXPECT_EQ(CTUtilities::maxCapacity(root.string()), 0);
    write(root / "BAT0" / "type", "Battery");
    write(root / "BAT0" / "energy_now", "30000");
    write(root / "BAT0" / "energy_full", "50000");
    EXPECT_EQ(CTUtilities::currentCapacity(root.string()), 30000);
    EXPECT_EQ(CTUtilities::maxCapacity(root.string()), 50000);
    // Once both files exist, the charge is preferred to the energy, so the answer changes from
    // 30000 to 1200.
    write(root / "BAT0" / "charge_now", "1200");
    EXPECT_EQ(CTUtilities::currentCapacity(root.string()), 1200);
    fs::remove_all(root);
}

TEST(CTUtilitiesTest, HexStringWritesEveryElementAndLinesDropEmptyOnes)
{
    std::vector<const void*> elements;
    for (uintptr_t i = 0; i < 20; ++i)
        elements.push_back(reinterpret_cast<const void*>(0x1000 + i));
    std::string text = CTUtilities::hexString(elements);
    // Each element takes eight hex digits and a blank, the last one included: 20 times 9 is 180
    // characters. The last element starts at 171 and is 0x1000 + 19, or 1013 in hex.
    ASSERT_EQ(text.size(), 20u * 9);
    EXPECT_EQ(text.substr(0, 18), "00001000 00001001 ");
    EXPECT_EQ(text.substr(19 * 9), "00001013 ");
    EXPECT_EQ(CTUtilities::linesInString("one\n\ntwo\n"), (std::vector<std::string> { "one", "two" }));
    EXPECT_EQ(CTUtilities::compareTouchTimestamps(2, 1), 1);
    EXPECT_EQ(CTUtilities::compareTouchTimestamps(1, 2), -1);
    EXPECT_EQ(CTUtilities::compareTouchTimestamps(1, 1), 0);
}

} // namespace
} // namespace tapestry
