/*
 * Exercises BitmapBits, the pixel store behind bitmaps: size checks, row layout, palette and
 * packed formats, edge detection and the ways its pixels are released. Pixel memory is reached
 * between lockBits and unlockBits, where an argument of 1 takes the write lock. Two tests bring in
 * a partner, a decode context or a share record, because those decide when the store's pixels
 * finally go.
 */
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/ImageDecodeContext.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

// Writes one four-byte pixel, so it fits 32-bit stores such as format 5. Coordinates are not
// checked and must lie inside the store. Taking the write lock also discards an earlier edge test
// result, which the transparent edge test relies on.
void putWord(BitmapBits& bits, int32_t x, int32_t y, uint32_t word)
{
    bits.lockBits(1);
    std::memcpy(bits.getPixels() + static_cast<int64_t>(y) * bits.rowBytes() + 4 * x, &word, 4);
    bits.unlockBits();
}

TEST(BitmapBits, SizesAreCheckedIn64BitsBeforeAllocating)
{
    BitmapBits bits;
    // 4 x 40000 x 20000 bytes is past 2^31 - 1: refused, nothing allocated.
    EXPECT_FALSE(bits.allocate(5, 40000, 20000, nullptr, false, false));
    EXPECT_FALSE(bits.hasBits());
    // Here 4 x width x height is close to 2^64, more than even a signed 64-bit integer holds, and
    // the request must still be refused.
    EXPECT_FALSE(bits.allocate(5, 0x7fffffff, 0x7fffffff, nullptr, false, false));
    EXPECT_FALSE(bits.hasBits());
    // A side of 0: no pixels and the fetch of nothing.
    EXPECT_FALSE(bits.allocate(5, 0, 7, nullptr, false, false));
    EXPECT_EQ(bits.fetchFunction(), &BitmapBits::fetchNothing);
    ASSERT_TRUE(bits.allocate(3, 5, 2, nullptr, true, false));
    EXPECT_EQ(bits.rowBytes(), 32);
    // Rows are padded to a multiple of four bytes. Nine 1-bit pixels need 2 bytes and take 4;
    // seventeen 2-bit pixels need 5 and take 8; three 16-bit pixels need 6 and take 8. Format 7
    // has no row size and gives 0.
    EXPECT_EQ(BitmapBits::rowBytesFor(0, 9), 4);
    EXPECT_EQ(BitmapBits::rowBytesFor(1, 17), 8);
    EXPECT_EQ(BitmapBits::rowBytesFor(4, 3), 8);
    EXPECT_EQ(BitmapBits::rowBytesFor(7, 3), 0);
}

TEST(BitmapBits, PaletteAlphaAndFetchesPerFormat)
{
    GifColourTable palette;
    palette.count = 2;
    palette.entries[0] = 0xff112233;
    palette.entries[1] = 0xff445566;
    BitmapBits indexed;
    ASSERT_TRUE(indexed.allocate(0, 9, 1, &palette, false, false));
    EXPECT_FALSE(indexed.hasAlpha());
    indexed.lockBits(1);
    // Pixels are packed from the high bit down, so 0x80 is the first pixel of a byte and 0x40 the
    // second.
    indexed.getPixels()[0] = 0x40; // pixel 1 has index 1
    indexed.getPixels()[1] = 0x80; // pixel 8 has index 1
    FetchedPixel out;
    indexed.fetchPixel(1, 0, out);
    EXPECT_EQ(out.red, 0x44);
    indexed.fetchPixel(0, 0, out);
    EXPECT_EQ(out.red, 0x11);
    indexed.fetchPixel(50, 0, out); // clamped to pixel 8
    EXPECT_EQ(out.blue, 0x66);
    indexed.unlockBits();

    // One palette entry below full alpha is enough to make an indexed store report alpha.
    palette.entries[1] = 0x80445566;
    BitmapBits translucent;
    ASSERT_TRUE(translucent.allocate(3, 1, 1, &palette, false, false));
    EXPECT_TRUE(translucent.hasAlpha());

    BitmapBits packed;
    ASSERT_TRUE(packed.allocate(4, 1, 1, nullptr, false, false));
    packed.lockBits(1);
    // Five bits per channel: red 12, green 28, blue 1. The fetch does not simply shift by three,
    // which would give 96, 224 and 8. The top bit is clear, yet alpha reads 255.
    uint16_t word = 12 << 10 | 28 << 5 | 1;
    std::memcpy(packed.getPixels(), &word, 2);
    packed.fetchPixel(0, 0, out);
    EXPECT_EQ(out.red, 95);
    EXPECT_EQ(out.green, 223);
    EXPECT_EQ(out.blue, 15);
    EXPECT_EQ(out.alpha, 255);
    packed.unlockBits();
}

TEST(BitmapBits, TransparentEdgeReadsTheBorderAsTransparent)
{
    BitmapBits bits;
    ASSERT_TRUE(bits.allocate(5, 4, 4, nullptr, false, false));
    putWord(bits, 1, 1, 0xff0000ff);
    // A corner pixel with colour but zero alpha: the edge still counts as transparent, because
    // alpha alone decides.
    putWord(bits, 0, 0, 0x00ffffff);
    bits.testTransparentEdge();
    ASSERT_TRUE(bits.edgeTested());
    EXPECT_TRUE(bits.transparentEdge());
    bits.lockBits(0);
    FetchedPixel out;
    bits.fetchPixel(1, 1, out);
    EXPECT_EQ(out.alpha, 255);
    bits.fetchPixel(-3, 1, out); // clamping would read (0, 1)
    EXPECT_EQ(out.alpha, 0);
    bits.unlockBits();
    // Column 3 is the last of four, so this opaque pixel lies on the edge.
    putWord(bits, 3, 2, 0xff000000);
    EXPECT_FALSE(bits.edgeTested()); // the write lock cleared it
    bits.testTransparentEdge();
    EXPECT_FALSE(bits.transparentEdge());
}

TEST(BitmapBits, FreeDuringARunningDecodeWaitsForTheDecodeToFinish)
{
    BitmapBits bits;
    ASSERT_TRUE(bits.allocate(5, 2, 2, nullptr, false, false));
    {
        std::lock_guard<std::mutex> guard(bits.decodeLock());
        bits.setDecodeRunning(true);
    }
    // The pixels must survive while a decode may be writing to them, so the free is only recorded.
    bits.freeBits(1);
    EXPECT_TRUE(bits.hasBits());
    EXPECT_TRUE(bits.freeRequested());
    {
        std::lock_guard<std::mutex> guard(bits.decodeLock());
        bits.setDecodeRunning(false);
    }
    BitmapCache cache;
    ImageDecodeContext context(bits, nullptr, &cache, nullptr);
    // finish() carries out the recorded free and clears the request.
    context.finish();
    EXPECT_FALSE(bits.hasBits());
    EXPECT_FALSE(bits.freeRequested());
}

TEST(BitmapBits, ExternalFormatIgnoresLocks)
{
    BitmapBits frames;
    // Allocation succeeds without any pixel memory, so success does not mean that getPixels()
    // returns a pointer.
    EXPECT_TRUE(frames.allocate(6, 8, 8, nullptr, false, false));
    EXPECT_FALSE(frames.ownsPixels());
    frames.lockBits(1);
    EXPECT_EQ(frames.lockCount(), 0);
    EXPECT_EQ(frames.getPixels(), nullptr);
    frames.unlockBits();
}

TEST(BitmapBits, SharedStoreGoesWithItsLastUser)
{
    // Store and record must both come from the heap, since the last release deletes them; neither
    // may be touched after it.
    auto* bits = new BitmapBits();
    ASSERT_TRUE(bits->allocate(5, 2, 2, nullptr, false, false));
    auto* share = new BitmapBitsShare(bits);
    share->addUser();
    bits->markDiscardable();
    share->release(0); // one user left: a discardable store frees its pixels
    EXPECT_FALSE(bits->hasBits());
    share->release(0); // none left: record and store go (the leak checker watches)
}

} // namespace
} // namespace tapestry
