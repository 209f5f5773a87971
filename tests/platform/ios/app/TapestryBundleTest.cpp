// The tapestry program on bundles whose Info.plist it cannot use: each ends with one line on the
// standard error and exit status 1, never an uncaught exception, a crash or a wait for ever.
#include "platform/host/app/InfoDictionary.h"
#include "tests/support/BinaryPropertyList.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

TEST(TapestryBundleTest, AnInfoPlistThatCannotBeUsedEndsWithOneLineAndStatus1)
{
    using namespace std::string_literals;
    std::filesystem::path root
        = std::filesystem::temp_directory_path() / ("tapestry-bundle-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);

    std::string deepXml = "<plist>";
    for (int i = 0; i < 200000; ++i)
        deepXml += "<array>";
    testing::BinaryPropertyList nulKey;
    testing::BinaryPropertyList::Ref nulKeyRoot
        = nulKey.dictionary({ { nulKey.utf16(u"CFBundleIdentifier\0\u00e9"s), nulKey.ascii("org.example") } });

    struct Case {
        const char* bundle;
        const char* message;
    };
    const Case cases[] = {
        { "Folder.app", "cannot read " },
        { "Fifo.app", "cannot read " },
        { "Zero.app", "cannot read " },
        { "Large.app", "cannot read " },
        { "Deep.app", " nests arrays and dictionaries deeper than 64 levels" },
        { "NulKey.app", " has a dictionary key with a NUL character" },
    };
    for (const Case& c : cases)
        std::filesystem::create_directories(root / c.bundle);
    std::filesystem::create_directory(root / "Folder.app" / "Info.plist");
    ASSERT_EQ(::mkfifo((root / "Fifo.app" / "Info.plist").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root / "Zero.app" / "Info.plist");
    std::ofstream(root / "Large.app" / "Info.plist").close();
    std::filesystem::resize_file(root / "Large.app" / "Info.plist", kMaxInfoPropertyListSize + 1);
    std::ofstream(root / "Deep.app" / "Info.plist", std::ios::binary) << deepXml;
    std::ofstream(root / "NulKey.app" / "Info.plist", std::ios::binary) << nulKey.bytes(nulKeyRoot);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        std::string errors;
        EXPECT_EQ(testing::runProgram(TAPESTRY_PROGRAM, { "--headless", (root / c.bundle).string() }, errors), 1);
        EXPECT_EQ(errors.rfind("tapestry: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_NE(errors.find((root / c.bundle / "Info.plist").string()), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    }
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace tapestry
