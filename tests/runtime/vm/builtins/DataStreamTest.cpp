/*
 * Checks the typed reads and writes that ByteArrayBuffer offers as a data stream: byte order,
 * float and double bits, length-prefixed and counted UTF-8 text, and range copies between arrays.
 * Most tests fill a buffer, rewind it and compare values, stored bytes and position. The failing
 * calls are checked by error id, and in several cases also for having written nothing.
 */
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"
#include "tests/runtime/vm/builtins/ByteArrayTestSupport.h"

#include <string>

namespace mvmplus::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(ByteArrayTest, ValuesAreStoredInTheStreamsByteOrder)
{
    // Each case writes through the DataOutput interface into a fresh buffer, so one table covers
    // different value types and both byte orders.
    struct Case {
        uint32_t endian;
        std::function<void(DataOutput&)> write;
        Bytes expected;
    };
    const Case cases[] = {
        { DataIOBase::kBigEndian, [](DataOutput& out) { out.writeU16(0x1234); }, { 0x12, 0x34 } },
        { DataIOBase::kLittleEndian, [](DataOutput& out) { out.writeU16(0x1234); }, { 0x34, 0x12 } },
        { DataIOBase::kBigEndian, [](DataOutput& out) { out.writeU32(0x01020304); }, { 1, 2, 3, 4 } },
        { DataIOBase::kLittleEndian, [](DataOutput& out) { out.writeU32(0x01020304); }, { 4, 3, 2, 1 } },
        { DataIOBase::kBigEndian, [](DataOutput& out) { out.writeDouble(1.0); }, { 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 } },
        { DataIOBase::kLittleEndian, [](DataOutput& out) { out.writeDouble(1.0); }, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F } },
        { 7, [](DataOutput& out) { out.writeU16(0x1234); }, { 0x12, 0x34 } }, // unknown orders are big-endian
        { DataIOBase::kBigEndian, [](DataOutput& out) { out.writeU8(0x1FF); }, { 0xFF } },
        { DataIOBase::kBigEndian, [](DataOutput& out) { out.writeBoolean(true); }, { 1 } },
    };
    for (const Case& c : cases) {
        ByteArrayBuffer& out = buffer();
        out.setEndian(c.endian);
        c.write(out);
        EXPECT_EQ(bytesOf(out), c.expected);
    }
}

TEST_F(ByteArrayTest, ReadsTakeBackWhatWritesStored)
{
    // No order is set here, so the default big-endian order applies: FF FE is 0xFFFE, which is
    // 65534 unsigned and -2 as a signed 16-bit value.
    ByteArrayBuffer& data = buffer({ 0xFF, 0xFE });
    EXPECT_EQ(int16_t(data.readU16()), -2);
    data.setPosition(0);
    EXPECT_EQ(data.readU16(), 65534);

    ByteArrayBuffer& floats = buffer();
    // 0.1 is rounded to the nearest float before its bits are stored; widening it back to double
    // exposes that rounding as 0.10000000149011612.
    floats.writeFloatBits(std::bit_cast<uint32_t>(static_cast<float>(0.1)));
    floats.setPosition(0);
    EXPECT_EQ(double(std::bit_cast<float>(floats.readFloatBits())), 0.10000000149011612);

    ByteArrayBuffer& little = buffer();
    little.setEndian(DataIOBase::kLittleEndian);
    little.writeDouble(-2.5);
    little.writeU32(0xA1B2C3D4);
    little.setPosition(0);
    EXPECT_EQ(little.readDouble(), -2.5);
    EXPECT_EQ(little.readU32(), 0xA1B2C3D4u);
    // The double and the 32-bit value took 8 + 4 = 12 bytes and both were read back, so one more
    // byte is past the end.
    EXPECT_EQ(errorIdOfCall([&] { little.readU8(); }), 2030);
}

TEST_F(ByteArrayTest, UtfTextsFollowTheirLengthMarkAndZeroRules)
{
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // A leading byte order mark is dropped and the text ends at the first zero byte, yet the
    // position moves by the full count. For 41 00 42 43 44 the text is "A" and the position ends
    // at 5.
    const Case cases[] = {
        { { 0xEF, 0xBB, 0xBF }, "" }, { { 0xEF, 0xBB, 0xBF, 0x41 }, "A" }, { { 0x41, 0x00, 0x42, 0x43, 0x44 }, "A" },
        { { 0xC3, 0xA9 }, "\xE9" }, // textOf narrows each character to a byte
    };
    for (const Case& c : cases) {
        ByteArrayBuffer& data = buffer(c.bytes);
        EXPECT_EQ(textOf(data.readUTFBytes(static_cast<uint32_t>(c.bytes.size()))), c.text);
        EXPECT_EQ(data.position(), c.bytes.size()) << "the whole count is consumed";
    }

    // Texts shorter and longer than the 256 bytes read on the stack follow the same rules.
    for (size_t size : { 254, 255, 256, 257, 1000 }) {
        Bytes marked = { 0xEF, 0xBB, 0xBF };
        // The size includes the three mark bytes, so size - 3 letters remain: 253 for a count of
        // 256.
        marked.resize(size, 'x');
        ByteArrayBuffer& data = buffer(marked);
        EXPECT_EQ(textOf(data.readUTFBytes(static_cast<uint32_t>(size))), std::string(size - 3, 'x')) << size;
        Bytes cut(size, 'y');
        // The zero is the second-to-last byte, so the final 'y' has to be ignored. For a count of
        // 257 the zero is at index 255 and the text has 255 letters.
        cut[size - 2] = 0;
        EXPECT_EQ(textOf(buffer(cut).readUTFBytes(static_cast<uint32_t>(size))), std::string(size - 2, 'y')) << size;
    }

    ByteArrayBuffer& empty = buffer();
    // An empty text still writes its two-byte length.
    empty.writeUTF(string(""));
    EXPECT_EQ(bytesOf(empty), (Bytes { 0, 0 }));

    // Read in big-endian order, the same two bytes would announce 512 bytes instead of 2.
    ByteArrayBuffer& little = buffer({ 2, 0, 'h', 'i' });
    little.setEndian(DataIOBase::kLittleEndian);
    EXPECT_EQ(textOf(little.readUTF()), "hi") << "the length comes low byte first";

    // The prefix promises five bytes and one follows, so the read is refused instead of returning
    // a shorter text.
    ByteArrayBuffer& shortText = buffer({ 0, 5, 'a' });
    EXPECT_EQ(errorIdOfCall([&] { shortText.readUTF(); }), 2030);
}

TEST_F(ByteArrayTest, AnOverlongUtfTextWritesNothing)
{
    ByteArrayBuffer& data = buffer({ 1, 2 });
    data.setPosition(2);
    // One byte more than a 16-bit length can express. The error has to come before the prefix is
    // written, or the array would be left with a stray length.
    std::string text(65536, 'x');
    EXPECT_EQ(errorIdOfCall([&] { data.writeUTF(string(text.c_str())); }), 2006);
    EXPECT_EQ(bytesOf(data), (Bytes { 1, 2 }));
    EXPECT_EQ(data.position(), 2u);

    // 65535 is the longest text that fits: the total is the two old bytes, the two-byte prefix and
    // the text.
    text.pop_back();
    data.writeUTF(string(text.c_str()));
    EXPECT_EQ(data.length(), 2u + 2u + 65535u);
    data.writeUTFBytes(string("ab"));
    EXPECT_EQ(data.data()[data.length() - 1], 'b');
}

TEST_F(ByteArrayTest, ReadBytesAndWriteBytesMoveRangesBetweenArrays)
{
    ByteArrayBuffer& source = buffer({ 1, 2 });
    ByteArrayBuffer& target = buffer({ 9, 9, 9, 9 });
    // Count 0 reads all that is available, here two bytes. They land at offset 10 of a four-byte
    // target, so indexes 4 to 9 are filled with zeros.
    source.readByteArray(target, 10, 0);
    EXPECT_EQ(bytesOf(target), (Bytes { 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 1, 2 }));
    EXPECT_EQ(target.position(), 0u) << "the target's position is not used";
    EXPECT_EQ(source.position(), 2u);

    ByteArrayBuffer& few = buffer({ 1 });
    EXPECT_EQ(errorIdOfCall([&] { few.readByteArray(target, 0, 2); }), 2030);
    // One byte is available, so the source is not the problem: offset 0xFFFFFFFF plus 1 overflows
    // 32 bits, which raises 2006 rather than the end-of-data error 2030.
    EXPECT_EQ(errorIdOfCall([&] { few.readByteArray(target, 0xFFFFFFFFu, 1); }), 2006);

    ByteArrayBuffer& five = buffer({ 1, 2, 3, 4, 5 });
    ByteArrayBuffer& out = buffer();
    // Offset 2 plus count 4 is 6, past the five source bytes. An explicit count is not shortened
    // to fit.
    EXPECT_EQ(errorIdOfCall([&] { out.writeByteArray(five, 2, 4); }), 2006);
    out.writeByteArray(five, 7, 0);
    EXPECT_EQ(out.length(), 0u) << "an offset past the source leaves nothing to write";
    out.writeByteArray(five, 1, 3);
    // The bytes are taken from the offset, not from the source's position, which is still 0
    // afterwards.
    EXPECT_EQ(bytesOf(out), (Bytes { 2, 3, 4 }));
    EXPECT_EQ(five.position(), 0u);
}

} // namespace
} // namespace mvmplus::test
