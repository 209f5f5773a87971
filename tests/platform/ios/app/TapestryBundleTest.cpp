// The tapestry program on bundles whose Info.plist or root movie it cannot use: each ends with one
// line on the standard error and exit status 1, never an uncaught exception, a crash or a wait for
// ever.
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

// An Info.plist naming the root movie (content) in the bundle folder.
void writeBundle(const std::filesystem::path& bundle, const std::string& content)
{
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                         << "<key>CTInitialWindowContent</key><string>" << content << "</string>"
                                         << "<key>CTNamespaceURI</key><string>urn:tapestry:application/23.0</string>"
                                         << "</dict></plist>\n";
}

TEST(TapestryBundleTest, ARootMovieThatCannotBePlayedEndsWithOneLineAndStatus1)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("tapestry-root-movie-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string movie = std::string("FWS") + static_cast<char>(23) + std::string(4, '\0');
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "root.swf", std::ios::binary) << movie;

    struct Case {
        const char* bundle;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        { "LongName.app", std::string(100000, 'a') + ".swf", "cannot open the root movie " },
        { "Fifo.app", "root.swf", ": it is not a regular file" },
        { "Huge.app", "root.swf", ": it is larger than 2047 MiB" },
        { "Link.app", "root.swf", "the root movie app:/root.swf is outside the application folder" },
        { "LinkedFolder.app", "movies/root.swf",
            "the root movie app:/movies/root.swf is outside the application folder" },
    };
    for (const Case& c : cases)
        writeBundle(root / c.bundle, c.content);
    ASSERT_EQ(::mkfifo((root / "Fifo.app" / "root.swf").c_str(), 0600), 0);
    // A movie's signature and three gigabytes, sparse: refused before anything is read.
    std::ofstream(root / "Huge.app" / "root.swf", std::ios::binary) << movie;
    fs::resize_file(root / "Huge.app" / "root.swf", uint64_t(3) << 30);
    fs::create_symlink(root / "outside" / "root.swf", root / "Link.app" / "root.swf");
    fs::create_symlink(root / "outside", root / "LinkedFolder.app" / "movies");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        std::string errors;
        EXPECT_EQ(testing::runProgram(TAPESTRY_PROGRAM, { "--headless", (root / c.bundle).string() }, errors), 1);
        EXPECT_EQ(errors.rfind("tapestry: ", 0), 0u) << errors.substr(0, 300);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors.substr(0, 300);
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors.substr(0, 300);
    }
    fs::remove_all(root);
}

} // namespace
} // namespace tapestry
