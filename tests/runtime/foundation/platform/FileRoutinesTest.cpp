/*
 * Checks the whole-file helpers inside a temporary data root: decoding text to UTF-8, reading and
 * writing bytes, making parent directories and adding to logs, plus two integer clamps that need
 * no files. Most tests write through one routine and read back through another. Buffers handed out
 * by the readers belong to the caller, who releases them with tbgc::sysFree.
 */
#include "runtime/foundation/platform/FileRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/support/TempDataRoot.h"

#include <climits>

namespace tapestry {
namespace {

using FileRoutinesTest = TempDataRootTest;

TEST_F(FileRoutinesTest, ReadTextFileFollowsTheByteOrderMark)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Strings with zero bytes need an explicit length, or they would end at the first zero. The
    // mark picks the decoding and is not part of the text: FF FE AC 20 is little-endian 0x20AC,
    // the euro sign, which becomes the three bytes E2 82 AC.
    const Case cases[] = {
        { "\xEF\xBB\xBF", "" }, { "\xEF\xBB\xBFplain \xC3\xA9", "plain \xC3\xA9" },
        { std::string("\xFF\xFE\x41\x00\x42\x00", 6), "AB" }, { std::string("\xFE\xFF\x00\x41\x00\x42", 6), "AB" },
        { std::string("\xFF\xFE\xAC\x20", 4), "\xE2\x82\xAC" }, { "ascii only", "ascii only" },
        { "caf\x8E", "caf\xC3\xA9" }, // the system's legacy encoding: Mac Roman
    };
    for (const Case& c : cases) {
        writeFile("text", c.bytes);
        // Preset to a value no case expects, so a length left unwritten is noticed, even where the
        // text is empty.
        uint32_t length = 99;
        char* text = readTextFile(m_fs, path("text"), &length);
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(length, c.text.size());
        tbgc::sysFree(text);
    }
    EXPECT_EQ(readTextFile(m_fs, path("absent"), nullptr), nullptr);
}

TEST_F(FileRoutinesTest, WholeFilesAreReadAndWritten)
{
    writeFile("empty", "");
    uint32_t length = 99;
    // An empty file still gives a buffer, so null can mean failure. Two zero bytes follow the
    // contents, which ends them for 8-bit and 16-bit readers alike.
    unsigned char* contents = readFileContents(m_fs, path("empty"), &length);
    ASSERT_TRUE(contents);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(contents[0], 0);
    EXPECT_EQ(contents[1], 0);
    tbgc::sysFree(contents);

    // The last argument chooses between appending (false) and replacing (true). The result is the
    // number of bytes written.
    EXPECT_EQ(writeFileBytes(m_fs, path("out"), "abc", 3, false), 3);
    EXPECT_EQ(writeFileBytes(m_fs, path("out"), "def", 3, false), 3);
    EXPECT_EQ(readFile("out"), "abcdef");
    EXPECT_EQ(writeFileBytes(m_fs, path("out"), "xy", 2, true), 2);
    EXPECT_EQ(readFile("out"), "xy");
    // Missing directories are not created on the way; createParentDirectory is the separate step
    // for that.
    EXPECT_EQ(writeFileBytes(m_fs, path("no/such/dir/file"), "z", 1, false), 0);

    char buffer[2];
    EXPECT_TRUE(readFileExactly(m_fs, path("out"), buffer, 2));
    char larger[3];
    EXPECT_FALSE(readFileExactly(m_fs, path("out"), larger, 3));

    // Only the part before the last slash is made. A name without a slash has no such part and
    // gives false.
    EXPECT_TRUE(createParentDirectory(m_fs, path("made/here/file")));
    EXPECT_TRUE(std::filesystem::is_directory(path("made/here")));
    EXPECT_FALSE(createParentDirectory(m_fs, "bare-name"));
}

TEST_F(FileRoutinesTest, LogFilesGoToDocumentsLogs)
{
    EXPECT_FALSE(writeLogFile(m_fs, "trace.txt", "", false));
    EXPECT_FALSE(std::filesystem::exists(path("Documents/Logs/trace.txt")));
    EXPECT_TRUE(writeLogFile(m_fs, "trace.txt", "one\n", false));
    EXPECT_TRUE(writeLogFile(m_fs, "trace.txt", "two\n", false));
    EXPECT_EQ(readFile("Documents/Logs/trace.txt"), "one\ntwo\n");
    // False is returned although the file was just emptied, so the result alone does not tell
    // whether the file changed.
    EXPECT_FALSE(writeLogFile(m_fs, "trace.txt", "", true));
    EXPECT_EQ(readFile("Documents/Logs/trace.txt"), "");
}

TEST(FileRoutines, ClampsReportOverflow)
{
    // The return value reports overflow, and the result is the nearest end of the range: -1
    // becomes 0.
    const std::tuple<int64_t, int32_t, bool> signedCases[]
        = { { -1, 0, true }, { 0, 0, false }, { INT32_MAX, INT32_MAX, false }, { int64_t(1) << 31, INT32_MAX, true } };
    for (auto [value, expected, overflow] : signedCases) {
        int32_t out = -5;
        EXPECT_EQ(clampInt64ToInt32(value, &out), overflow) << value;
        EXPECT_EQ(out, expected) << value;
    }
    // All bits set gives 0, not the maximum: the value is treated like the -1 above.
    const std::tuple<uint64_t, uint32_t, bool> unsignedCases[] = { { 7, 7, false }, { UINT32_MAX, UINT32_MAX, false },
        { uint64_t(1) << 32, UINT32_MAX, true }, { ~uint64_t(0), 0, true } };
    for (auto [value, expected, overflow] : unsignedCases) {
        uint32_t out = 5;
        EXPECT_EQ(clampUint64ToUint32(value, &out), overflow) << value;
        EXPECT_EQ(out, expected) << value;
    }
}

} // namespace
} // namespace tapestry
