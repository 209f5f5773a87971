// Reading an application's Info.plist: what is not a plain file of a sane size is refused before it
// is read, strings holding NUL characters read as their text before the NUL, and lists that would
// overflow or flood the parser are refused before they reach it. Every refusal is one line.
#include "platform/host/app/InfoDictionary.h"
#include "tests/support/BinaryPropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {
namespace {

using testing::BinaryPropertyList;

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Tapestry//DTD PLIST 1.0//EN\" \"PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">";

std::string xmlList(const std::string& body) { return kXmlHead + body + "</plist>"; }

class InfoPropertyListTest : public ::testing::Test {
protected:
    InfoPropertyListTest()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::filesystem::temp_directory_path()
            / ("tapestry-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    ~InfoPropertyListTest() override { std::filesystem::remove_all(m_folder); }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    std::filesystem::path m_folder;
};

// Reads the list into info, or its error into error.
bool readList(const std::string& path, InfoDictionary& info, std::string& error)
{
    Result<InfoDictionary> read = readInfoPropertyList(path);
    if (!read) {
        error = read.error().message;
        return false;
    }
    info = read.releaseValue();
    return true;
}

// The error for a refused list: one line naming the file.
void expectOneLineRefusal(bool read, const std::string& error, const std::string& path, const std::string& reason)
{
    EXPECT_FALSE(read);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST_F(InfoPropertyListTest, WhatIsNotAPlainFileOfASaneSizeIsRefusedBeforeItIsRead)
{
    std::filesystem::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", path("zero-link"));
    // Sparse: one byte more than an Info.plist may have, without writing it.
    std::filesystem::path large = write("large", "");
    std::filesystem::resize_file(large, kMaxInfoPropertyListSize + 1);

    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        { path("missing"), "No such file or directory" },
        { path("folder"), "it is a folder" },
        // A FIFO with no writer: opening or reading it would wait for ever.
        { path("fifo"), "it is not a regular file" },
        { "/dev/zero", "it is not a regular file" },
        { path("zero-link"), "it is not a regular file" },
        { path("large"), "it is larger than 4 MiB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        InfoDictionary info;
        std::string error;
        bool read = readList(c.path, info, error);
        expectOneLineRefusal(read, error, "cannot read " + c.path, c.reason);
    }
}

TEST_F(InfoPropertyListTest, ReadsXmlAndBinaryListsWithTheirValues)
{
    BinaryPropertyList binary;
    BinaryPropertyList::Ref root = binary.dictionary({
        { binary.ascii("CFBundleIdentifier"), binary.ascii("org.tapestry.sample") },
        { binary.ascii("CTInitialWindowTitle"), binary.utf16(u"Caf\u00e9") },
        { binary.ascii("UIStatusBarHidden"), binary.boolean(false) },
        { binary.ascii("Extensions"), binary.array({ binary.ascii("a"), binary.utf16(u"b\u00e9") }) },
    });
    const std::string files[] = {
        write("binary.plist", binary.bytes(root)),
        write("xml.plist",
            xmlList("<dict><key>CFBundleIdentifier</key><string>org.tapestry.sample</string>"
                    "<key>CTInitialWindowTitle</key><string>Caf\xc3\xa9</string>"
                    "<key>UIStatusBarHidden</key><false/>"
                    "<key>Extensions</key><array><string>a</string><string>b\xc3\xa9</string></array></dict>")),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        InfoDictionary info;
        std::string error;
        ASSERT_TRUE(readList(file, info, error)) << error;
        ASSERT_NE(info.find("CFBundleIdentifier"), nullptr);
        EXPECT_EQ(info.find("CFBundleIdentifier")->text, "org.tapestry.sample");
        EXPECT_EQ(info.find("CTInitialWindowTitle")->text, "Caf\xc3\xa9");
        EXPECT_EQ(info.find("UIStatusBarHidden")->kind, InfoValue::Kind::Boolean);
        ASSERT_EQ(info.find("Extensions")->kind, InfoValue::Kind::StringArray);
        EXPECT_EQ(info.find("Extensions")->strings, (std::vector<std::string> { "a", "b\xc3\xa9" }));
    }
}

// Reals read as integers are clamped to 32 bits; one that is not a number reads as 0.
TEST_F(InfoPropertyListTest, RealsReadAsIntegersStayInRange)
{
    InfoDictionary info;
    std::string error;
    ASSERT_TRUE(readList(write("Info.plist",
                             xmlList("<dict><key>nan</key><real>nan</real><key>inf</key><real>inf</real>"
                                     "<key>-inf</key><real>-inf</real><key>big</key><real>-3e9</real>"
                                     "<key>port</key><real>7936.9</real></dict>")),
        info, error))
        << error;
    struct Case {
        const char* key;
        int32_t value;
    };
    const Case cases[] = {
        { "nan", 0 },
        { "inf", INT32_MAX },
        { "-inf", INT32_MIN },
        { "big", INT32_MIN },
        { "port", 7936 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_NE(info.find(c.key), nullptr);
        EXPECT_EQ(info.find(c.key)->kind, InfoValue::Kind::Real);
        EXPECT_EQ(info.find(c.key)->intValue(), c.value);
    }
}

// A string holding a NUL character reads as its text before the NUL, in values and in arrays, in
// both forms: what a person sees of it, and what a reader of C strings would get.
TEST_F(InfoPropertyListTest, StringsHoldingNulReadAsTheirTextBeforeIt)
{
    using namespace std::string_literals;
    BinaryPropertyList ascii;
    BinaryPropertyList::Ref asciiRoot = ascii.dictionary({
        { ascii.ascii("CTInitialWindowContent"), ascii.ascii("main.swf\0junk"s) },
        { ascii.ascii("Extensions"), ascii.array({ ascii.ascii("one\0two"s) }) },
    });
    BinaryPropertyList utf16;
    BinaryPropertyList::Ref utf16Root = utf16.dictionary({
        { utf16.ascii("CTInitialWindowContent"), utf16.utf16(u"main.swf\0j\u00fcnk"s) },
        { utf16.ascii("Extensions"), utf16.array({ utf16.utf16(u"one\0tw\u00f6"s) }) },
    });
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "xml",
            xmlList("<dict><key>CTInitialWindowContent</key><string>main.swf\0junk</string>"
                    "<key>Extensions</key><array><string>one\0two</string></array></dict>"s) },
        { "binary ASCII", ascii.bytes(asciiRoot) },
        { "binary UTF-16", utf16.bytes(utf16Root) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoDictionary info;
        std::string error;
        ASSERT_TRUE(readList(write("Info.plist", c.bytes), info, error)) << error;
        ASSERT_NE(info.find("CTInitialWindowContent"), nullptr);
        EXPECT_EQ(info.find("CTInitialWindowContent")->kind, InfoValue::Kind::String);
        EXPECT_EQ(info.find("CTInitialWindowContent")->text, "main.swf");
        ASSERT_NE(info.find("Extensions"), nullptr);
        EXPECT_EQ(info.find("Extensions")->strings, std::vector<std::string> { "one" });
    }
}

// Lists libplist could not read safely are refused before it parses them: those that would
// overflow its recursion or expand without bound, and those with a key holding a NUL, which cannot
// be read back whole (libplist stops at the NUL for some forms and aborts for others) and names no
// setting.
TEST_F(InfoPropertyListTest, ListsTheParserCouldNotReadSafelyAreRefused)
{
    using namespace std::string_literals;
    constexpr int kDeep = 200000;
    std::string deepXml = kXmlHead;
    for (int i = 0; i < kDeep; ++i)
        deepXml += "<array>";

    BinaryPropertyList deep;
    BinaryPropertyList::Ref inner = deep.array({});
    for (int i = 1; i < kDeep; ++i)
        inner = deep.array({ inner });

    // Forty levels, each an array holding the level below twice: 2^40 values once expanded.
    BinaryPropertyList shared;
    BinaryPropertyList::Ref level = shared.ascii("x");
    for (int i = 0; i < 40; ++i)
        level = shared.array({ level, level });

    BinaryPropertyList cycle;
    BinaryPropertyList::Ref self = cycle.next();
    cycle.array({ cycle.next() + 1, self });
    cycle.ascii("x");

    BinaryPropertyList asciiKey;
    BinaryPropertyList::Ref asciiKeyRoot
        = asciiKey.dictionary({ { asciiKey.ascii("CTAutoOrients\0x"s), asciiKey.boolean(true) } });
    BinaryPropertyList utf16Key;
    BinaryPropertyList::Ref utf16KeyRoot
        = utf16Key.dictionary({ { utf16Key.utf16(u"CTAutoOrients\0\u00e9"s), utf16Key.boolean(true) } });
    BinaryPropertyList nestedKey;
    BinaryPropertyList::Ref nestedKeyRoot = nestedKey.dictionary({ { nestedKey.ascii("Inner"),
        nestedKey.array({ nestedKey.dictionary({ { nestedKey.utf16(u"a\0\u00e9"s), nestedKey.boolean(true) } }) }) } });

    const char* const tooDeep = "nests arrays and dictionaries deeper than 64 levels";
    const char* const nulKey = "has a dictionary key with a NUL character";
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "xml nested 200000 deep", deepXml, tooDeep },
        { "binary nested 200000 deep", deep.bytes(inner), tooDeep },
        { "binary shared 2^40 times", shared.bytes(level), "expands to more than 1048576 values" },
        { "binary array holding itself", cycle.bytes(self), "has an array or dictionary that holds itself" },
        { "xml key with NUL", xmlList("<dict><key>CTAutoOrients\0x</key><true/></dict>"s), nulKey },
        { "binary ASCII key with NUL", asciiKey.bytes(asciiKeyRoot), nulKey },
        { "binary UTF-16 key with NUL", utf16Key.bytes(utf16KeyRoot), nulKey },
        { "binary nested key with NUL", nestedKey.bytes(nestedKeyRoot), nulKey },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoDictionary info;
        std::string error;
        std::string file = write("Info.plist", c.bytes);
        bool read = readList(file, info, error);
        expectOneLineRefusal(read, error, file, c.reason);
    }
}

} // namespace
} // namespace tapestry
