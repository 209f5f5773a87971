/*
 * Pins down how ByteArrayBuffer manages its storage: when a block is reserved, enlarged, shrunk,
 * shared or released, and which bytes and position survive. The buffers come from the fixture's
 * buffer(), which keeps ownership, so several can be held by reference side by side. Streaming
 * writes and the growing length setter follow different capacity rules, and the tests measure both
 * through capacity() and through the collector's byte count. The remaining tests cover refused
 * reads and sizes, copying on the first write, and a buffer written into itself.
 */
#include "tests/runtime/vm/builtins/ByteArrayTestSupport.h"

#include <cstring>

namespace mvmplus::test {
namespace {

constexpr uint32_t kMiB = 1024 * 1024;

TEST_F(ByteArrayTest, GrowthFollowsTheStreamingAndSizedPolicies)
{
    ByteArrayBuffer& fresh = buffer();
    EXPECT_EQ(fresh.length(), 0u);
    EXPECT_EQ(fresh.capacity(), 0u);
    EXPECT_EQ(fresh.bytesAvailable(), 0u);

    ByteArrayBuffer& sized = buffer();
    sized.setLengthGrowing(10);
    EXPECT_EQ(sized.length(), 10u);
    EXPECT_EQ(sized.capacity(), 10u) << "an empty array under the length setter is sized exactly";

    ByteArrayBuffer& streamed = buffer();
    streamed.writeU8(1);
    EXPECT_EQ(streamed.capacity(), 4096u) << "the first write reserves a whole minimum block";
    // One byte is already stored, so 4095 more fill the 4096-byte block exactly. The single byte
    // written afterwards is the first that needs a larger block.
    std::vector<uint8_t> fill(4095, 7);
    streamed.write(fill.data(), 4095);
    EXPECT_EQ(streamed.capacity(), 4096u);
    streamed.writeU8(2);
    EXPECT_EQ(streamed.capacity(), 8192u) << "streaming growth doubles";
    EXPECT_EQ(streamed.length(), 4097u);
}

// The collector counts the bytes its byte arrays' blocks hold (the telemetry's ".mem.bytearray"):
// growing, shrinking and freeing move it by the blocks' capacities; a shared view of a block
// counts once.
TEST_F(ByteArrayTest, TheCollectorCountsTheBytesOfItsByteArraysBlocks)
{
    tbgc::GC* gc = core->gc();
    size_t start = gc->byteArrayBytes();
    ByteArrayBuffer& streamed = buffer();
    streamed.writeU8(1);
    EXPECT_EQ(gc->byteArrayBytes(), start + 4096);
    // 1 + 5000 = 5001 bytes do not fit in 4096 but fit in 8192, so one doubling is enough.
    std::vector<uint8_t> fill(5000, 7);
    streamed.write(fill.data(), 5000);
    EXPECT_EQ(gc->byteArrayBytes(), start + 8192) << "the old block went when the new one took the bytes";
    ByteArrayBuffer& sized = buffer();
    sized.setLengthGrowing(10);
    EXPECT_EQ(gc->byteArrayBytes(), start + 8192 + 10);
    // Destroys the buffer made last, which is the one `sized` refers to; that reference must not
    // be used from here on.
    m_buffers.pop_back();
    EXPECT_EQ(gc->byteArrayBytes(), start + 8192);
    streamed.clear();
    EXPECT_EQ(gc->byteArrayBytes(), start);
}

TEST_F(ByteArrayTest, LargeArraysAreSizedInTwentyFourMegabyteSteps)
{
    ByteArrayBuffer& large = buffer();
    // Capacity is rounded up to a multiple of 24 MiB: 30 MiB takes two steps (48 MiB), and the
    // later 10 MiB takes one (24 MiB).
    large.setLengthGrowing(30 * kMiB);
    EXPECT_EQ(large.capacity(), 48 * kMiB);
    // Marks the last byte inside the coming 10 MiB length, so a copy that stops short when the
    // block shrinks would be noticed.
    large.writableData()[10 * kMiB - 1] = 0x5A;
    large.setPosition(20 * kMiB);
    large.setLengthGrowing(10 * kMiB);
    EXPECT_EQ(large.capacity(), 24 * kMiB) << "shrinking a large array shrinks its block";
    EXPECT_EQ(large.length(), 10 * kMiB);
    EXPECT_EQ(large.position(), 10 * kMiB) << "the position is clamped to the length";
    EXPECT_EQ(large.data()[10 * kMiB - 1], 0x5A) << "the kept bytes survive the reallocation";
}

TEST_F(ByteArrayTest, WritesBeyondTheLengthZeroFillAndShorteningKeepsTheBytes)
{
    ByteArrayBuffer& gap = buffer();
    // A position past the end is accepted and leaves the length alone; the write that follows
    // extends the array over the gap.
    gap.setPosition(100);
    gap.writeU8(9);
    EXPECT_EQ(gap.length(), 101u);
    EXPECT_EQ(gap.position(), 101u);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(gap.data()[i], 0) << i;

    ByteArrayBuffer& full = buffer(std::vector<uint8_t>(20, 0xFF));
    // The bytes are 0xFF so that zero filling on the way back to 20 would show. It contrasts with
    // the gap above, whose bytes had never been written.
    full.setLength(10);
    full.setLength(20);
    EXPECT_EQ(bytesOf(full), std::vector<uint8_t>(20, 0xFF)) << "shortening releases nothing";
}

TEST_F(ByteArrayTest, ReadsAndSizeLimitsRaiseTheirErrors)
{
    ByteArrayBuffer& three = buffer({ 1, 2, 3 });
    uint8_t out[4];
    EXPECT_EQ(errorIdOfCall([&] { three.read(out, 4); }), 2030);
    EXPECT_EQ(three.position(), 0u) << "a failed read consumes nothing";
    three.read(out, 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t> { 1, 2, 3 }));

    ByteArrayBuffer& limits = buffer();
    EXPECT_EQ(errorIdOfCall([&] { limits.setLength(0xFFFFFFFFu); }), 1000);
    // Writing at index 0xFFFFFFFF would need a length of 2^32, which wraps to 0 in 32 bits.
    EXPECT_EQ(errorIdOfCall([&] { limits.writableByteAt(0xFFFFFFFFu); }), 1000);
    // 0xFFFFFFFE + 4 wraps to 2 in 32 bits, so a check on the plain sum would take this write for
    // a tiny one.
    limits.setPosition(0xFFFFFFFEu);
    EXPECT_EQ(errorIdOfCall([&] { limits.writeU32(1); }), 1000) << "position + count overflows";
    EXPECT_EQ(limits.length(), 0u);
}

TEST_F(ByteArrayTest, ACopyOnWriteViewIsCopiedOnTheFirstWrite)
{
    const uint8_t source[5] = { 1, 2, 3, 4, 5 };
    ByteArrayBuffer& view = buffer();
    view.setCopyOnWrite(nullptr, source, 5);
    EXPECT_TRUE(view.isCopyOnWrite());
    EXPECT_EQ(view.ownedBytes(), 0u);
    EXPECT_EQ(view.data(), source);
    *view.writableByteAt(0) = 9;
    EXPECT_FALSE(view.isCopyOnWrite());
    // The private copy is made under the streaming policy: five bytes still get a whole 4096-byte
    // block.
    EXPECT_EQ(view.capacity(), 4096u);
    EXPECT_EQ(bytesOf(view), (std::vector<uint8_t> { 9, 2, 3, 4, 5 }));
    EXPECT_EQ(source[0], 1) << "the source is never written";
}

TEST_F(ByteArrayTest, CopiesShareOnlyShareableStorage)
{
    ByteArrayBuffer& plain = buffer({ 1, 2, 3 });
    ByteArrayBuffer copy(toplevel, plain);
    EXPECT_NE(copy.storage(), plain.storage());
    EXPECT_EQ(bytesOf(copy), bytesOf(plain));

    ByteArrayBuffer& shared = buffer({ 4, 5 });
    shared.setShareable(true);
    {
        // The second holder lives in this inner scope alone. Its write goes to the common block
        // without a copy, and the check after the scope shows that its destruction does not free
        // that block.
        ByteArrayBuffer other(toplevel, shared);
        EXPECT_EQ(other.storage(), shared.storage());
        EXPECT_TRUE(other.isShareable());
        *other.writableByteAt(0) = 7;
    }
    EXPECT_EQ(bytesOf(shared), (std::vector<uint8_t> { 7, 5 })) << "the last holder keeps the bytes";
}

TEST_F(ByteArrayTest, ClearReleasesTheBlockAndKeepsThePosition)
{
    ByteArrayBuffer& data = buffer({ 1, 2, 3 });
    data.setPosition(2);
    data.clear();
    EXPECT_EQ(data.length(), 0u);
    EXPECT_EQ(data.capacity(), 0u);
    EXPECT_EQ(data.data(), nullptr);
    EXPECT_EQ(data.position(), 2u);
}

TEST_F(ByteArrayTest, AWriteFromInsideTheBufferSurvivesItsGrowth)
{
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    ByteArrayBuffer& self = buffer(bytes);
    // The position is at the end of a full block, so the write below has to grow the buffer.
    self.setPosition(4096);
    // A count of 0 stands for all bytes from the offset on, here 4096. The source lies in the very
    // block that growth replaces, so the old block has to outlive the copy.
    self.writeByteArray(self, 0, 0);
    EXPECT_EQ(self.length(), 8192u);
    EXPECT_EQ(std::memcmp(self.data() + 4096, bytes.data(), 4096), 0);
}

} // namespace
} // namespace mvmplus::test
