#include "runtime/telemetry/DebuggerWire.h"
#include "runtime/telemetry/DebuggerSocket.h"
#include "tests/support/DebuggerTestClient.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::DebuggerBody;
using test::debuggerFrameBytes;

std::vector<unsigned char> bytesOf(const DataRecorder& recorder)
{
    return std::vector<unsigned char>(recorder.data(), recorder.data() + recorder.length());
}

double plainNumber(const std::string& text)
{
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return end && *end == 0 && !text.empty() ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

TEST(DebuggerWire, PrimitivesAreLittleEndianWithoutPadding)
{
    DataRecorder out;
    out.putByte(0x11);
    out.putShort(0x2233);
    out.putInt(0x44556677);
    out.putLong(0x8899aabb);
    out.putCString(static_cast<const char*>(nullptr));
    out.putCString("");
    out.putCString(std::string("ab"));
    out.putDouble(1.0);
    const std::vector<unsigned char> expected
        = { 0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0xbb, 0xaa, 0x99, 0x88, 0, 0, 'a', 'b', 0,
              // 1.0 is 0x3ff0000000000000: the low word (0) first.
              0, 0, 0, 0, 0x00, 0x00, 0xf0, 0x3f };
    EXPECT_EQ(bytesOf(out), expected);
    EXPECT_EQ(DebuggerBody(bytesOf(out)).readU8(), 0x11);
}

TEST(DebuggerWire, TheRecorderGrowsByTwiceItsLengthAndEightKilobytes)
{
    DataRecorder out;
    EXPECT_EQ(out.capacity(), 1024);
    std::vector<unsigned char> fill(1024, 0xab);
    out.putBytes(fill.data(), 1024);
    EXPECT_EQ(out.capacity(), 1024);
    out.putByte(1);
    EXPECT_EQ(out.capacity(), 1 + 2 * 1024 + 8192);
    EXPECT_EQ(out.length(), 1025);
    EXPECT_EQ(out.data()[1023], 0xab) << "the old storage is copied";
    out.consume(1000);
    EXPECT_EQ(out.length(), 25);
    EXPECT_EQ(out.data()[24], 1) << "the rest moves up";
    out.clear();
    EXPECT_EQ(out.length(), 0);
    EXPECT_EQ(out.capacity(), 1 + 2 * 1024 + 8192);
    EXPECT_EQ(out.data()[0], 0) << "clearing zeroes the storage";
}

TEST(DebuggerWire, FramesLocationsAndVariableRecords)
{
    DataRecorder out;
    putFrame(out, uint32_t(DebuggerMessage::Resumed), nullptr, 0);
    EXPECT_EQ(bytesOf(out), debuggerFrameBytes(17)) << "an empty body is an 8-byte frame";
    out.clear();

    putLocation(out, { 3, 70 }, false);
    EXPECT_EQ(bytesOf(out), DebuggerBody().u32(70 * 65536 + 3).bytes());
    EXPECT_EQ(DebuggerLocation::fromNarrow(70 * 65536 + 3), (DebuggerLocation { 3, 70 }));
    out.clear();
    putLocation(out, { 3, 70 }, true);
    EXPECT_EQ(bytesOf(out), DebuggerBody().u32(3).u32(70).bytes()) << "wide: module first";
    out.clear();

    putVariableHead(out, 7, "x", DebuggerValueType::Number, 0x20);
    out.putCString("1.5");
    EXPECT_EQ(bytesOf(out), DebuggerBody().u32(7).text("x").u16(0).u32(0x20).text("1.5").bytes());
}

TEST(DebuggerWire, CommandFieldsReadShortAsZeroAndMarkTheOverrun)
{
    const std::vector<unsigned char> setMember
        = DebuggerBody().u32(11).u32(5).text("name").text("Number").text("2").bytes();
    DebuggerCommandReader full(setMember.data(), setMember.size());
    EXPECT_EQ(full.id(), 11u);
    EXPECT_EQ(full.readInt(), 5u);
    EXPECT_EQ(full.readCString(), "name");
    EXPECT_EQ(full.readCString(), "Number");
    EXPECT_EQ(full.readCString(), "2");
    EXPECT_FALSE(full.hasMore());
    EXPECT_FALSE(full.overrun());

    // An unterminated name, then fields past the end.
    const std::vector<unsigned char> cut = { 25, 0, 0, 0, 9, 0, 0, 0, 'a', 'b' };
    DebuggerCommandReader shortRecord(cut.data(), cut.size());
    EXPECT_EQ(shortRecord.id(), 25u);
    EXPECT_EQ(shortRecord.readInt(), 9u);
    EXPECT_EQ(shortRecord.readCString(), "");
    EXPECT_TRUE(shortRecord.overrun());
    EXPECT_EQ(shortRecord.readInt(), 0u);
    EXPECT_EQ(shortRecord.readShort(), 0u);
    EXPECT_EQ(shortRecord.readByte(), 0u);

    const unsigned char tiny[3] = { 16, 0, 0 };
    EXPECT_EQ(DebuggerCommandReader(tiny, sizeof tiny).id(), 0u) << "too short for an id: command 0";

    const std::vector<unsigned char> breakpoint = DebuggerBody().u32(17).u32(0).u32(2).u32(40).bytes();
    DebuggerCommandReader wide(breakpoint.data(), breakpoint.size());
    wide.readInt();
    EXPECT_EQ(wide.readLocation(true), (DebuggerLocation { 2, 40 }));
}

TEST(DebuggerWire, CommandRecordsAreReadByTheirLayouts)
{
    auto read = [](const DebuggerBody& record, bool wide = false) {
        return readDebuggerCommand(record.bytes().data(), record.bytes().size(), wide);
    };
    DebuggerCommandArgs member = read(DebuggerBody().u32(25).u32(9).text("x"));
    EXPECT_EQ(member.objectId, 9u);
    EXPECT_EQ(member.name, "x");
    EXPECT_EQ(member.flags, 2u) << "request flags default to 2";
    EXPECT_FALSE(member.overrun);
    EXPECT_EQ(read(DebuggerBody().u32(34).u32(9).text("x").u32(4)).flags, 5u) << "34 adds bit 0";

    DebuggerCommandArgs watch = read(DebuggerBody().u32(29).u16(0xfffe).text("v").u16(2).u16(6));
    EXPECT_EQ(watch.objectId, 0xfffeu);
    EXPECT_EQ(watch.flags, 2u);
    EXPECT_EQ(watch.tag, 6u);
    EXPECT_EQ(read(DebuggerBody().u32(49).u32(0x10001).text("v").u16(1).u16(0)).objectId, 0x10001u);

    EXPECT_EQ(read(DebuggerBody().u32(17).u32(0).u32(70 * 65536 + 3)).location, (DebuggerLocation { 3, 70 }));
    EXPECT_EQ(read(DebuggerBody().u32(18).u32(0).u32(3).u32(70), true).location, (DebuggerLocation { 3, 70 }));

    DebuggerCommandArgs exitPlain = read(DebuggerBody().u32(13));
    EXPECT_FALSE(exitPlain.hasSwitch);
    DebuggerCommandArgs exitAll = read(DebuggerBody().u32(13).u8(1));
    EXPECT_TRUE(exitAll.hasSwitch);
    EXPECT_EQ(exitAll.switchValue, 1);

    DebuggerCommandArgs call = read(DebuggerBody()
                                        .u32(48)
                                        .u32(1)
                                        .u32(0)
                                        .text("object")
                                        .text("0x11")
                                        .text("f")
                                        .u32(2)
                                        .text("number")
                                        .text("1")
                                        .text("string")
                                        .text("s"));
    EXPECT_EQ(call.name, "f");
    ASSERT_EQ(call.callArguments.size(), 2u);
    EXPECT_EQ(call.callArguments[1], (std::pair<std::string, std::string>("string", "s")));
    EXPECT_FALSE(call.overrun);
    DebuggerCommandArgs lying
        = read(DebuggerBody().u32(48).u32(0).u32(0).text("").text("").text("f").u32(0xffffffff).text("number"));
    EXPECT_TRUE(lying.overrun) << "a count beyond the body is taken only as far as it goes";
    EXPECT_EQ(lying.callArguments.size(), 1u);

    DebuggerCommandArgs names = read(DebuggerBody().u32(40).u32(4));
    EXPECT_EQ(names.moduleId, 4u);
    EXPECT_EQ(names.line, 0u);
    EXPECT_FALSE(names.overrun);
    EXPECT_TRUE(read(DebuggerBody().u32(37).u16(0).u16(0).u32(0).u32(1000).u8(1)).overrun);

    for (uint32_t id : { 10u, 41u, 47u, 55u, 0xffffffffu })
        EXPECT_TRUE(read(DebuggerBody().u32(id).u32(1)).ignored) << id;
    for (uint32_t id : { 0u, 40u, 48u, 54u })
        EXPECT_FALSE(read(DebuggerBody().u32(id)).ignored) << id;
    EXPECT_EQ(read(DebuggerBody().u32(54)).isolateId, 0u);
    EXPECT_EQ(read(DebuggerBody().u32(54).u32(3)).isolateId, 3u);
}

TEST(DebuggerWire, TypedValuesFollowTheirTypeNames)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using Kind = DebuggerTypedValue::Kind;
    struct Case {
        const char* type;
        const char* text;
        bool objects;
        Kind kind;
        double number;
    };
    const Case cases[] = {
        { "Number", "-Infinity", false, Kind::Number, -inf },
        { "number", "Infinity", false, Kind::Number, inf },
        { "NUMBER", "NaN", false, Kind::Number, nan },
        { "number", "abc", false, Kind::Number, nan },
        { "number", "12.5", false, Kind::Number, 12.5 },
        { "bool", "true", false, Kind::Undefined, 0 },
        { "Boolean", "TRUE", false, Kind::Boolean, 1 },
        { "boolean", "yes", false, Kind::Boolean, 0 },
        { "String", "7", false, Kind::String, 0 },
        { "Null", "", false, Kind::Null, 0 },
        { "object", "4097", false, Kind::Undefined, 0 },
        { "object", "4097", true, Kind::ObjectId, 4097 },
        { "Object", "0X1001", true, Kind::ObjectId, 4097 },
        { "object", "4096", true, Kind::Undefined, 0 },
        { "object", "12a", true, Kind::Undefined, 0 },
        { "object", "0x000000000000000000000000000000001", true, Kind::Undefined, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        DebuggerTypedValue value = parseDebuggerValue(c.type, c.text, c.objects, plainNumber);
        ASSERT_EQ(value.kind, c.kind);
        if (c.kind == Kind::Number) {
            if (std::isnan(c.number))
                EXPECT_TRUE(std::isnan(value.number));
            else
                EXPECT_EQ(value.number, c.number);
        } else if (c.kind == Kind::Boolean) {
            EXPECT_EQ(value.boolean, c.number != 0);
        } else if (c.kind == Kind::ObjectId) {
            EXPECT_EQ(value.objectId, uint64_t(c.number));
        } else if (c.kind == Kind::String) {
            EXPECT_EQ(value.text, c.text);
        }
    }
}

TEST(DebuggerFrameReader, FramesAreCutWhateverTheChunks)
{
    const std::vector<unsigned char> first = debuggerFrameBytes(15);
    const std::vector<unsigned char> second = debuggerFrameBytes(26, DebuggerBody().u32(2));
    std::vector<unsigned char> both = first;
    both.insert(both.end(), second.begin(), second.end());

    std::vector<std::vector<unsigned char>> records;
    auto sink = [&](const unsigned char* record, int32_t size) { records.emplace_back(record, record + size); };
    const std::vector<std::vector<unsigned char>> expected = { { 15, 0, 0, 0 }, { 26, 0, 0, 0, 2, 0, 0, 0 } };

    DebuggerFrameReader oneChunk;
    oneChunk.append(both.data(), int32_t(both.size()), sink);
    EXPECT_EQ(records, expected) << "two frames in one chunk are two records, in order";
    EXPECT_EQ(oneChunk.buffered(), 0);

    records.clear();
    DebuggerFrameReader byBytes;
    for (size_t i = 0; i < both.size(); ++i) {
        byBytes.append(&both[i], 1, sink);
        if (i == 6) {
            EXPECT_TRUE(records.empty()) << "7 bytes wait for more";
        }
        if (i + 1 < both.size() && i >= first.size()) {
            EXPECT_EQ(records.size(), 1u) << "a split frame is queued once its last byte arrived";
        }
    }
    EXPECT_EQ(records, expected);
}

TEST(DebuggerFrameReader, OversizedAndNegativeLengthsAreSkippedWithoutBuffering)
{
    std::vector<std::vector<unsigned char>> records;
    auto sink = [&](const unsigned char* record, int32_t size) { records.emplace_back(record, record + size); };
    for (uint32_t length : { uint32_t(DebuggerFrameReader::kMaxBodyBytes + 1), 0x80000000u, 0xffffffffu }) {
        SCOPED_TRACE(length);
        records.clear();
        DebuggerFrameReader reader;
        std::vector<unsigned char> head = DebuggerBody().u32(length).u32(11).bytes();
        reader.append(head.data(), int32_t(head.size()), sink);
        std::vector<unsigned char> filler(64 * 1024, 0x5a);
        for (int i = 0; i < 4; ++i) {
            reader.append(filler.data(), int32_t(filler.size()), sink);
            EXPECT_EQ(reader.buffered(), 0) << "the body is never kept";
        }
        EXPECT_EQ(reader.skippedFrames(), 1);
        EXPECT_TRUE(records.empty());
    }
    // A skipped frame that ends: the next frame is read again.
    DebuggerFrameReader reader;
    records.clear();
    const uint32_t length = DebuggerFrameReader::kMaxBodyBytes + 10;
    std::vector<unsigned char> stream = DebuggerBody().u32(length).u32(11).bytes();
    stream.resize(stream.size() + length, 0);
    const std::vector<unsigned char> next = debuggerFrameBytes(19);
    stream.insert(stream.end(), next.begin(), next.end());
    reader.append(stream.data(), int32_t(stream.size()), sink);
    EXPECT_EQ(records, (std::vector<std::vector<unsigned char>> { { 19, 0, 0, 0 } }));
}

} // namespace tapestry
