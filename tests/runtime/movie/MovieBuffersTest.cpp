/*
 * Checks the ring buffer's limits by filling, draining and wrapping it, and the rule by which a
 * movie data buffer gives up its bytes. The ring test is one sequence in which later expectations
 * depend on the positions left by earlier calls.
 */
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/RingBuffer.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace tapestry {
namespace {

TEST(RingBuffer, KeepsOneByteFreeAndWrapsAround)
{
    RingBuffer ring(10000);
    std::vector<uint8_t> bytes(9990);
    std::iota(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(ring.write(bytes.data(), 9990), 9990);
    // Of 10000 bytes 9999 can be used, so 9 are left. A write that doesn't fit stores nothing
    // rather than a part.
    EXPECT_EQ(ring.write(bytes.data(), 10), 0);
    EXPECT_EQ(ring.write(bytes.data(), 9), 9);
    EXPECT_EQ(ring.used(), 9999);

    std::vector<uint8_t> out(6000);
    // The true flag consumes what is read and leaves 3999 bytes.
    EXPECT_EQ(ring.read(out.data(), 6000, true), 6000);
    EXPECT_EQ(out[5999], static_cast<uint8_t>(5999));
    // This write wraps past the end of the storage.
    std::vector<uint8_t> more(5000, 0xAB);
    EXPECT_EQ(ring.write(more.data(), 5000), 5000);
    uint8_t peeked[4] = {};
    EXPECT_EQ(ring.peekAt(peeked, 3998, 4), 4);
    // Offset 3998 is the last old byte, the ninth of the 9-byte write, with value 8; the wrapped
    // 0xAB bytes follow it.
    EXPECT_EQ(peeked[0], static_cast<uint8_t>(8));
    EXPECT_EQ(peeked[1], 0xAB);
    EXPECT_EQ(ring.peekAt(peeked, -1, 4), 0);
    EXPECT_EQ(ring.peekAt(peeked, ring.used(), 4), 0);
    std::vector<uint8_t> all(20000);
    // Without consuming, the read returns the 3999 + 5000 bytes held and used() stays the same.
    EXPECT_EQ(ring.read(all.data(), 20000, false), 8999);
    EXPECT_EQ(ring.used(), 8999);
    EXPECT_EQ(all[8998], 0xAB);
}

TEST(MovieDataBuffer, TakeDataOnlyFromASoleOwner)
{
    auto* bytes = static_cast<uint8_t*>(tbgc::sysAlloc(16));
    MovieDataBuffer* slot = MovieDataBuffer::create(bytes, 16, true);
    slot->addRef();
    // With two references the call fails and leaves the slot as it was.
    EXPECT_EQ(MovieDataBuffer::takeData(slot), nullptr);
    EXPECT_NE(slot, nullptr);
    slot->release();
    EXPECT_EQ(MovieDataBuffer::takeData(slot), bytes);
    // Success clears the slot and passes the bytes to the caller, who frees them; there is no
    // reference left to release.
    EXPECT_EQ(slot, nullptr);
    tbgc::sysFree(bytes);

    uint8_t borrowed[4] = {};
    MovieDataBuffer* notOwned = MovieDataBuffer::create(borrowed, 4, false);
    // Borrowed bytes aren't handed out even to a sole owner, who must still release the buffer.
    EXPECT_EQ(MovieDataBuffer::takeData(notOwned), nullptr);
    notOwned->release();
}

} // namespace
} // namespace tapestry
