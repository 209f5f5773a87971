/*
 * Pins down reference counting, the storage rules of DataBuffer, its hex text, hashing and
 * comparison, and the bit layout of BitSet. A DataBuffer is built from bytes, a length and flags,
 * and the flags decide whether it owns storage, wraps foreign memory or is limited in size.
 * Operations that cannot be carried out return false, and several tests then check that length and
 * content are as before.
 */
#include "runtime/rtmfp/DataBuffer.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/BitSet.h"

#include <cstring>
#include <string>

namespace tapestry {
namespace {

using BufferTest = test::FlowHeapTest;

// Shared by the whole process, so a test has to reset it before counting.
int g_destroyed = 0;

class Counted : public RefCountedObject {
public:
    ~Counted() override { ++g_destroyed; }
};

std::string textOf(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.length()); }

TEST_F(BufferTest, CountsStartAtOneAndTheLastReleaseDestroys)
{
    g_destroyed = 0;
    auto* obj = new Counted;
    EXPECT_EQ(obj->refCount(), 1);
    // Both calls return their argument, which allows them to be chained. releaseObject() returns
    // null once the object is gone, so assigning the result clears the pointer.
    EXPECT_EQ(retainObject(obj), obj);
    EXPECT_EQ(obj->refCount(), 2);
    EXPECT_EQ(releaseObject(obj), obj);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(releaseObject(obj), nullptr);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(retainObject<Counted>(nullptr), nullptr);
    EXPECT_EQ(releaseObject<Counted>(nullptr), nullptr);
}

TEST_F(BufferTest, GrowsToExactlyTheLengthAskedAndKeepsStorageWhenShortened)
{
    DataBuffer empty;
    EXPECT_EQ(empty.data(), nullptr);
    ASSERT_TRUE(empty.setLength(10));
    EXPECT_EQ(empty.length(), 10u);
    EXPECT_EQ(empty.flags(), DataBuffer::kOwns | DataBuffer::kGrowable);
    // Bytes gained by lengthening are zeroed.
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(empty.data()[i], 0);

    DataBuffer five("abcde", 5, 0);
    ASSERT_TRUE(five.append("fgh", 3));
    EXPECT_EQ(textOf(five), "abcdefgh");
    uint8_t* storage = five.data();
    ASSERT_TRUE(five.setLength(2));
    EXPECT_EQ(five.data(), storage);
    ASSERT_TRUE(five.append("z", 1));
    EXPECT_EQ(textOf(five), "abz");
    // capacity() is the room behind the current length, not the total: the storage was grown to 8
    // bytes, 3 are in use, so 5 are left.
    EXPECT_EQ(five.capacity(), 5u);
    // The storage still holds the old d and e at these two places, so they must really be
    // overwritten with zeros.
    ASSERT_TRUE(five.appendZeros(2));
    EXPECT_EQ(five.data()[3], 0);
    EXPECT_EQ(five.data()[4], 0);
    ASSERT_TRUE(five.append(nullptr, 2));
    EXPECT_EQ(five.length(), 7u);

    // The initial length of 16 becomes the ceiling. Going down to 3 and back up to 16 is allowed.
    DataBuffer limited(nullptr, 16, DataBuffer::kLimit);
    EXPECT_FALSE(limited.setLength(17));
    EXPECT_EQ(limited.length(), 16u);
    EXPECT_TRUE(limited.setLength(3));
    EXPECT_TRUE(limited.setLength(16));

    // A buffer that already has storage refuses to be assigned again.
    EXPECT_FALSE(five.assign("x", 1, 0));
    DataBuffer view;
    EXPECT_FALSE(view.assign(nullptr, 4, DataBuffer::kBorrow));
    EXPECT_FALSE(view.appendBuffer(nullptr));
}

TEST_F(BufferTest, ViewsBorrowWithoutCopyingAndNeverGrowPastWhatTheyWrap)
{
    uint8_t packet[4] = { 1, 2, 3, 4 };
    DataBuffer view(packet, 4, DataBuffer::kBorrow);
    EXPECT_EQ(view.data(), packet);
    // A view neither owns its bytes nor may grow. It can be shortened and lengthened again within
    // the 4 bytes it wraps.
    EXPECT_EQ(view.flags(), 0);
    ASSERT_TRUE(view.setLength(2));
    ASSERT_TRUE(view.setLength(4));
    EXPECT_FALSE(view.setLength(5));
    EXPECT_FALSE(view.append("x", 1));
    EXPECT_EQ(view.length(), 4u);

    DataBuffer copy;
    ASSERT_TRUE(copy.appendBuffer(&view));
    // Source and destination are the same buffer. The growth from 4 to 8 bytes may move the
    // storage, so the source has to be read from its new place.
    ASSERT_TRUE(copy.appendBuffer(&copy));
    const uint8_t doubled[] = { 1, 2, 3, 4, 1, 2, 3, 4 };
    EXPECT_TRUE(copy.equals(doubled, 8));
}

TEST_F(BufferTest, HexTextInAndOut)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t length;
    };
    // Each buffer starts with 2 bytes, so 4 digits lead to a length of 4. An odd number of digits
    // or a bad digit appends nothing at all, even when valid digits came first.
    const Case cases[]
        = { { "0aFf", true, 4 }, { "abc", false, 2 }, { "0g", false, 2 }, { "zz00", false, 2 }, { "", true, 2 } };
    for (const Case& c : cases) {
        DataBuffer b("\x01\x02", 2, 0);
        EXPECT_EQ(b.appendFromHex(c.text), c.ok) << c.text;
        EXPECT_EQ(b.length(), c.length) << c.text;
    }
    DataBuffer b;
    ASSERT_TRUE(b.appendFromHex("0aFf"));
    EXPECT_TRUE(b.equals("\x0A\xFF", 2));
    EXPECT_TRUE(b.appendFromHex(nullptr));
    EXPECT_EQ(b.length(), 2u);

    DataBuffer hex;
    const uint8_t bytes[] = { 0x00, 0xAB };
    ASSERT_TRUE(hex.appendHex(bytes, 2));
    EXPECT_EQ(textOf(hex), "00ab");
    // Null bytes count as zeros and still produce two digits each.
    ASSERT_TRUE(hex.appendHex(nullptr, 2));
    EXPECT_EQ(textOf(hex), "00ab0000");
    ASSERT_TRUE(hex.appendHexOf(&b));
    EXPECT_EQ(textOf(hex), "00ab00000aff");
    EXPECT_FALSE(hex.appendHexOf(nullptr));
}

TEST_F(BufferTest, HashesAndComparisons)
{
    const uint8_t high = 0x80;
    // The hash takes bytes as signed: 0x80 is -128, which is 0xFFFFFF80 in 32 bits. The comparison
    // below treats them as unsigned.
    EXPECT_EQ(hashBytes(&high, 1), 0xFFFFFF80u);
    const uint8_t two[] = { 0x01, 0x02 };
    EXPECT_EQ(hashBytes(two, 2), 65589u);
    EXPECT_EQ(hashBytes(nullptr, 3), 0u);
    EXPECT_EQ(hashBytes(two, 0), 0u);
    DataBuffer b(two, 2, 0);
    EXPECT_EQ(b.hash(), 65589u);

    DataBuffer ab("ab", 2, 0), abc("abc", 3, 0), bb("b", 1, 0), high2("\xff", 1, 0);
    // The first differing byte decides, and the length matters only when one buffer is the start
    // of the other. So b comes after abc although it is shorter.
    EXPECT_EQ(ab.compare(&abc), -1);
    EXPECT_EQ(bb.compare(&abc), 1);
    EXPECT_EQ(abc.compare(&ab), 1);
    EXPECT_EQ(high2.compare(&abc), 1); // unsigned bytes
    EXPECT_EQ(ab.compare(nullptr), -1);
    // The second argument is the result to return for a null buffer; it defaults to -1.
    EXPECT_EQ(ab.compare(nullptr, 1), 1);
    EXPECT_EQ(DataBuffer().compare(nullptr, 0), 0);
    EXPECT_TRUE(ab.equals("ab", 2));
    EXPECT_FALSE(ab.equals(nullptr));
    DataBuffer ab2("ab", 2, 0);
    EXPECT_TRUE(ab.equals(&ab2));
}

TEST_F(BufferTest, BitSetsKeepBitsPastTheCountClear)
{
    BitSet bits(10);
    EXPECT_EQ(bits.byteCount(), 2u);
    ASSERT_TRUE(bits.setBit(true, 9));
    // Bits count from the lowest one in each byte, so bit 9 is bit 1 of byte 1, or 0x02.
    EXPECT_EQ(bits.bytes()[1], 0x02);
    EXPECT_TRUE(bits.testBit(9));
    // Byte 1 has room for bit 10, but the count of 10 is what sets the limit.
    EXPECT_FALSE(bits.setBit(true, 10));
    EXPECT_FALSE(bits.testBit(10));
    ASSERT_TRUE(bits.setBit(true, 8));
    // Bit 8 stays and bit 9 is cleared in the byte they share. Otherwise it would reappear as set
    // once the count grows to 24.
    ASSERT_TRUE(bits.resize(9));
    EXPECT_EQ(bits.bytes()[1], 0x01);
    EXPECT_FALSE(bits.testBit(9));
    ASSERT_TRUE(bits.resize(24));
    EXPECT_EQ(bits.byteCount(), 3u);
    EXPECT_EQ(bits.bytes()[2], 0);
    ASSERT_TRUE(bits.setBit(false, 8));
    EXPECT_EQ(bits.bytes()[1], 0);
    ASSERT_TRUE(bits.resize(0));
    EXPECT_EQ(bits.byteCount(), 0u);

    const uint8_t bytes[] = { 0x81, 0x00 };
    BitSet fromBytes(bytes, 2);
    EXPECT_EQ(fromBytes.bitCount(), 16u);
    EXPECT_TRUE(fromBytes.testBit(0));
    EXPECT_TRUE(fromBytes.testBit(7));
    EXPECT_FALSE(fromBytes.testBit(1));
    // Null is accepted only together with a length of 0, which empties the set.
    EXPECT_FALSE(fromBytes.assignBytes(nullptr, 1));
    ASSERT_TRUE(fromBytes.assignBytes(nullptr, 0));
    EXPECT_EQ(fromBytes.bitCount(), 0u);
}

} // namespace
} // namespace tapestry
