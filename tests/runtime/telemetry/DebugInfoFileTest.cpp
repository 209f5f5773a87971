/*
 * Feeds hand-built byte buffers to readDebugInfoFile and checks what ends up in DebugInfoFile,
 * then checks the debug file's URL and the matching of DebugId values. A buffer is a four-byte
 * header followed by records, each a 32-bit tag and its fields. A bad header makes the read fail,
 * while an unknown tag or a cut record ends it successfully with stoppedEarly set.
 */
#include "runtime/telemetry/DebugInfoFile.h"
#include "tests/support/DebuggerTestClient.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::DebuggerBody;

std::vector<unsigned char> file(uint8_t version, const DebuggerBody& records)
{
    std::vector<unsigned char> bytes = { 'F', 'W', 'D', version };
    bytes.insert(bytes.end(), records.bytes().begin(), records.bytes().end());
    return bytes;
}

} // namespace

TEST(DebugInfoFile, TheHeaderNeedsVersionSixOrLater)
{
    DebugInfoFile info;
    const std::vector<unsigned char> records = DebuggerBody().u32(2).u32(5 * 65536 + 1).bytes();
    std::vector<unsigned char> five = file(5, DebuggerBody(records));
    EXPECT_FALSE(readDebugInfoFile(five.data(), five.size(), info));
    EXPECT_TRUE(info.breakpoints.empty());
    std::vector<unsigned char> six = file(6, DebuggerBody(records));
    ASSERT_TRUE(readDebugInfoFile(six.data(), six.size(), info));
    EXPECT_EQ(info.version, 6);
    ASSERT_EQ(info.breakpoints.size(), 1u);
    EXPECT_EQ(info.breakpoints[0].module, 1u);
    EXPECT_EQ(info.breakpoints[0].line, 5u);
    // The version 9 is high enough, so it is the third letter that gets this header refused.
    const unsigned char other[] = { 'F', 'W', 'S', 9 };
    EXPECT_FALSE(readDebugInfoFile(other, sizeof other, info));
    EXPECT_FALSE(readDebugInfoFile(other, 3, info));
}

TEST(DebugInfoFile, RecordsAreReadUntilAnUnknownTagOrACutRecord)
{
    DebuggerBody records;
    records.u32(0).u32(1).u32(0x55).text("Actions for frame 1").text("trace(1);\n");
    records.u32(1).u32(1).u32(65536 + 7).u32(0x20);
    records.u32(3);
    for (int i = 0; i < 16; ++i)
        records.u8(uint8_t(i + 1));
    // Tag 5 has an offset, a count of 2, then that many pairs of a register number and a name.
    records.u32(5).u32(0x40).u8(2).u8(1).text("this").u8(2).text("count");
    records.u32(4).u32(2).u32(3 * 65536 + 1);
    std::vector<unsigned char> bytes = file(7, records);
    DebugInfoFile info;
    ASSERT_TRUE(readDebugInfoFile(bytes.data(), bytes.size(), info));
    ASSERT_EQ(info.scripts.size(), 1u);
    EXPECT_EQ(info.scripts[0].bitmap, 0x55u);
    EXPECT_EQ(info.scripts[0].name, "Actions for frame 1");
    EXPECT_EQ(info.scripts[0].text, "trace(1);\n");
    ASSERT_EQ(info.lines.size(), 1u);
    EXPECT_EQ(info.lines[0].line, 7u) << "only the low 16 bits of the line";
    EXPECT_EQ(info.lines[0].offset, 0x20u);
    EXPECT_EQ(info.id.bytes[15], 16);
    ASSERT_EQ(info.registerSets.size(), 1u);
    EXPECT_EQ(info.registerSets[0].names[1], (std::pair<uint8_t, std::string>(2, "count")));
    EXPECT_TRUE(info.breakpoints.empty()) << "tag 4 ends the records";
    EXPECT_TRUE(info.stoppedEarly);

    // A record cut by the end of the data: the records before it are kept.
    std::vector<unsigned char> cut = file(6, DebuggerBody().u32(1).u32(1).u32(3).u32(9).u32(0).u32(1).u32(0).text("x"));
    // Losing the last byte cuts the script record inside its first text. info still holds the
    // script of the read above, so the empty list below also shows that a new read drops old
    // records.
    cut.resize(cut.size() - 1);
    ASSERT_TRUE(readDebugInfoFile(cut.data(), cut.size(), info));
    EXPECT_EQ(info.lines.size(), 1u);
    EXPECT_TRUE(info.scripts.empty());
    EXPECT_TRUE(info.stoppedEarly);
}

TEST(DebugInfoFile, TheFileIsNamedBesideTheMovie)
{
    const std::pair<const char*, const char*> cases[] = {
        { "http://example.com/course/movie.swf?x=1", "http://example.com/course/movie.swd?x=1" },
        { "http://example.com/course/movie.swf", "http://example.com/course/movie.swd" },
        { "http://example.com/course/movie", "http://example.com/course/movie.swd" },
        { "http://example.com/course/movie?x=1", "http://example.com/course/movie.swd?x=1" },
        { "file:///course/main.swf", "file:///course/main.swd" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(debugInfoUrl(c.first), c.second) << c.first;
}

TEST(DebugId, MissingIdentifiersMatchAnythingAndOthersMatchWhenEqual)
{
    uint8_t raw[16];
    for (int i = 0; i < 16; ++i)
        raw[i] = uint8_t(0xa0 + i);
    const DebugId one(raw);
    // The first identifier was built before this change and keeps 0xaf in its last byte; the
    // second gets 0xae.
    raw[15] ^= 1;
    const DebugId lastByteDiffers(raw);
    const DebugId none;
    EXPECT_TRUE(none.isZero());
    EXPECT_TRUE(DebugId::matches(none, one)) << "a movie without the tag";
    EXPECT_TRUE(DebugId::matches(one, none)) << "debug information without an identifier";
    EXPECT_TRUE(DebugId::matches(one, DebugId(one)));
    EXPECT_FALSE(DebugId::matches(one, lastByteDiffers));
    DebugId copy = one;
    const DebugId& alias = copy;
    // Through the reference this is a self-assignment, which has to leave the sixteen bytes as
    // they were.
    copy = alias;
    EXPECT_EQ(copy, one);
    copy.clear();
    EXPECT_TRUE(copy.isZero());
}

} // namespace tapestry
