/*
 * Exercises the static operations that copy, merge and remap colour channels, and those that
 * compare or hit-test bitmaps. The channel tests write raw stored words into small PixelBuffers,
 * run one operation and read the raw words back, so expected values on kARGB32 buffers are
 * premultiplied and carry its rounding. The compare and hit tests build whole surfaces through a
 * TestBitmapHost and pass unpremultiplied colours. The host is declared before the SurfaceHolders
 * because locals are destroyed in reverse order and the surfaces still report to it. Rectangles
 * are written as xmin, xmax, ymin, ymax.
 */
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "tests/runtime/render/bitmaps/BitmapDataTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace tapestry {
namespace {

using namespace bitmaptest;

// One-pixel buffers holding a stored word.
std::unique_ptr<PixelBuffer> onePixel(uint32_t format, uint32_t word)
{
    auto buffer = std::make_unique<PixelBuffer>(1, 1, format);
    // The word goes in exactly as stored, so for kARGB32 the colours must already be multiplied by
    // their alpha.
    storeWord(*buffer, 0, 0, word);
    return buffer;
}

TEST(BitmapDataChannels, CopyChannelMovesOneUnpremultipliedChannel)
{
    auto source = onePixel(PixelBuffer::kXRGB32, 0xFF123456u);
    auto destination = onePixel(PixelBuffer::kXRGB32, 0xFF000000u);
    // The last two arguments select the source and then the destination channel: 1 is red, 2
    // green, 4 blue, 8 alpha. Source red 0x12 therefore lands in the blue byte.
    BitmapDataSurface::copyChannel(destination.get(), source.get(), { 0, 1, 0, 1 }, { 0, 0 }, 1, 4);
    EXPECT_EQ(storedWord(*destination, 0, 0), 0xFF000012u);
    // Unknown selectors: the source reads 0, the destination is left alone.
    BitmapDataSurface::copyChannel(destination.get(), source.get(), { 0, 1, 0, 1 }, { 0, 0 }, 3, 2);
    // Selector 3 names no single channel, so green receives 0, the value it already had.
    EXPECT_EQ(storedWord(*destination, 0, 0), 0xFF000012u);
    BitmapDataSurface::copyChannel(destination.get(), source.get(), { 0, 1, 0, 1 }, { 0, 0 }, 1, 5);
    EXPECT_EQ(storedWord(*destination, 0, 0), 0xFF000012u);
    // Into the alpha of a transparent destination: the colour is premultiplied by the new alpha.
    auto transparent = onePixel(PixelBuffer::kARGB32, 0xFFFFFFFFu);
    auto half = onePixel(PixelBuffer::kXRGB32, 0xFF800000u);
    // Red 0x80 becomes the new alpha. The white underneath, 0xFF unpremultiplied, is then stored
    // as 255 * 128 / 255 = 0x80 in each colour byte.
    BitmapDataSurface::copyChannel(transparent.get(), half.get(), { 0, 1, 0, 1 }, { 0, 0 }, 1, 8);
    EXPECT_EQ(storedWord(*transparent, 0, 0), 0x80808080u);
    // A translucent source: its alpha is read as stored, its colours unpremultiplied.
    auto translucent = onePixel(PixelBuffer::kARGB32, 0x80402010u);
    auto keyed = onePixel(PixelBuffer::kXRGB32, 0xFF000000u);
    BitmapDataSurface::copyChannel(keyed.get(), translucent.get(), { 0, 1, 0, 1 }, { 0, 0 }, 8, 2);
    EXPECT_EQ(storedWord(*keyed, 0, 0), 0xFF008000u);
    // Stored red 0x40 under alpha 0x80 unpremultiplies to 64 * 255 / 128 = 127.5, cut to 0x7F. The
    // green 0x80 comes from the previous copy, so the expected word depends on the order of the
    // two calls.
    BitmapDataSurface::copyChannel(keyed.get(), translucent.get(), { 0, 1, 0, 1 }, { 0, 0 }, 1, 1);
    EXPECT_EQ(storedWord(*keyed, 0, 0), 0xFF7F8000u);
}

// The result is (source * m + destination * (256 - m)) / 256, rounded down, so 256 keeps the
// source and 0 the destination. At 128, red gives (32 + 96) / 2 = 64 = 0x40 and blue (96 + 161) /
// 2 = 128.5, stored as 0x80.
TEST(BitmapDataChannels, MergeWeighsEachChannel)
{
    struct Case {
        uint32_t multiplier;
        uint32_t expected;
    };
    // Source 0xFF204060 over destination 0xFF6080A1 (opaque).
    const Case cases[] = { { 256, 0xFF204060u }, { 0, 0xFF6080A1u }, { 128, 0xFF406080u } };
    for (const Case& c : cases) {
        auto source = onePixel(PixelBuffer::kXRGB32, 0xFF204060u);
        auto destination = onePixel(PixelBuffer::kXRGB32, 0xFF6080A1u);
        BitmapDataSurface::merge(destination.get(), source.get(), { 0, 1, 0, 1 }, { 0, 0 }, c.multiplier, c.multiplier,
            c.multiplier, c.multiplier);
        EXPECT_EQ(storedWord(*destination, 0, 0), c.expected) << c.multiplier;
    }
    // Alpha merges only into a transparent destination.
    auto source = onePixel(PixelBuffer::kARGB32, 0xFFFFFFFFu);
    auto destination = onePixel(PixelBuffer::kARGB32, 0);
    // Only alpha is weighed by half: 255 * 128 / 256 is cut to 127 = 0x7F. The colours arrive at
    // full 0xFF and are premultiplied by that alpha, so the four bytes end up equal.
    BitmapDataSurface::merge(destination.get(), source.get(), { 0, 1, 0, 1 }, { 0, 0 }, 256, 256, 256, 128);
    EXPECT_EQ(storedWord(*destination, 0, 0), 0x7F7F7F7Fu);
}

// Each table turns a channel value into a whole word, and the words of the four channels are
// added. A null table leaves its channel in place, so identityRed, which puts red i back at bit
// 16, has the same effect as passing no table.
TEST(BitmapDataChannels, PaletteMapSumsTheTableEntries)
{
    std::array<uint32_t, 256> identityRed {};
    std::array<uint32_t, 256> opaqueAlpha {};
    std::array<uint32_t, 256> shortRed {};
    for (uint32_t i = 0; i < 256; ++i) {
        identityRed[i] = i << 16;
        opaqueAlpha[i] = 0xFF000000u;
        shortRed[i] = i < 50 ? i << 16 : 0;
    }
    // An opaque, a translucent, an empty and a white word: the identity mapping has to return each
    // one bit for bit, premultiplied colours included.
    const uint32_t words[] = { 0xFF123456u, 0x80402010u, 0, 0xFFFFFFFFu };
    PixelBuffer source(4, 1, PixelBuffer::kARGB32);
    for (int32_t x = 0; x < 4; ++x)
        storeWord(source, x, 0, words[x]);

    PixelBuffer same(4, 1, PixelBuffer::kARGB32);
    BitmapDataSurface::paletteMap(
        &source, &same, { 0, 4, 0, 1 }, { 0, 0 }, identityRed.data(), nullptr, nullptr, nullptr);
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(storedWord(same, x, 0), words[x]);

    PixelBuffer opaque(4, 1, PixelBuffer::kARGB32);
    BitmapDataSurface::paletteMap(
        &source, &opaque, { 0, 4, 0, 1 }, { 0, 0 }, nullptr, nullptr, nullptr, opaqueAlpha.data());
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(storedWord(opaque, x, 0) >> 24, 0xFFu);

    PixelBuffer cut(4, 1, PixelBuffer::kXRGB32);
    BitmapDataSurface::paletteMap(&source, &cut, { 0, 4, 0, 1 }, { 0, 0 }, shortRed.data(), nullptr, nullptr, nullptr);
    // Red 0x12 is 18, below the cut at 50, and stays. Red 0xFF of the last pixel is 255 and maps
    // to 0, which leaves green and blue alone.
    EXPECT_EQ(storedWord(cut, 0, 0), 0xFF123456u);
    EXPECT_EQ(storedWord(cut, 3, 0), 0xFF00FFFFu);
}

TEST(BitmapDataCompare, DescribesTheDifferences)
{
    TestBitmapHost host;
    struct Case {
        bool firstTransparent;
        uint32_t first;
        bool secondTransparent;
        uint32_t second;
        bool differs;
        uint32_t difference;
    };
    // Colour channels are subtracted modulo 256: 0x11 - 0x10 = 1 one way round, and 0x10 - 0x11 =
    // -1 = 0xFF the other. Where only alpha differs, the result is white with the alpha
    // difference, 0x80 - 0x40 = 0x40. The last row shows that transparency of the surface alone is
    // no difference.
    const Case cases[] = {
        { false, 0xFF112233u, false, 0xFF112233u, false, 0 },
        { false, 0xFF112233u, false, 0xFF102030u, true, 0xFF010203u },
        { false, 0xFF102030u, false, 0xFF112233u, true, 0xFFFFFEFDu },
        { true, 0x80FFFFFFu, true, 0x40FFFFFFu, true, 0x40FFFFFFu },
        { false, 0xFF000000u, true, 0xFF000000u, false, 0 },
    };
    for (const Case& c : cases) {
        SurfaceHolder first(new BitmapDataSurface(&host, 2, 2, c.firstTransparent, 0xFF000000u, false));
        SurfaceHolder second(new BitmapDataSurface(&host, 2, 2, c.secondTransparent, 0xFF000000u, false));
        first->setPixel32(1, 0, c.first);
        second->setPixel32(1, 0, c.second);
        SurfaceHolder result(BitmapDataSurface::compare(*first, second.surface));
        ASSERT_EQ(result.surface != nullptr, c.differs) << std::hex << c.first << " " << c.second;
        if (!c.differs)
            continue;
        // Equal pixels are reported as the word 0, which only a transparent result can hold.
        EXPECT_TRUE(result->isTransparent());
        EXPECT_EQ(result->getPixel32(1, 0), c.difference);
        EXPECT_EQ(result->getPixel32(0, 0), 0u);
    }
    SurfaceHolder small(new BitmapDataSurface(&host, 2, 1, false, 0, false));
    SurfaceHolder other(new BitmapDataSurface(&host, 2, 2, false, 0, false));
    // Different sizes and a missing partner also give nullptr, so that value alone does not prove
    // two bitmaps equal.
    EXPECT_EQ(BitmapDataSurface::compare(*small, other.surface), nullptr);
    EXPECT_EQ(BitmapDataSurface::compare(*small, nullptr), nullptr);
}

TEST(BitmapDataHitTest, AlphaMeetsTheThresholdInEveryVariant)
{
    TestBitmapHost host;
    SurfaceHolder half(new BitmapDataSurface(&host, 4, 4, true, 0x80FFFFFFu, false));
    SurfaceHolder solid(new BitmapDataSurface(&host, 4, 4, true, 0xFF000000u, false));
    // Alpha 0x80 reaches the threshold 0x80 but not 0x81, so the comparison is "at least". The
    // solid partner meets its own threshold 0xFF both times and leaves the decision to the first
    // bitmap.
    for (uint32_t threshold : { 0x80u, 0x81u }) {
        bool hit = threshold == 0x80;
        // Positions are relative to the bitmap's origin: (11, 12) minus (10, 10) is pixel (1, 2).
        // The rectangle and the second bitmap below overlap columns and rows 2-3.
        EXPECT_EQ(BitmapDataSurface::hitTestPoint(*half, threshold, { 10, 10 }, { 11, 12 }), hit);
        EXPECT_EQ(BitmapDataSurface::hitTestRect(*half, threshold, { 10, 10 }, { 12, 20, 12, 20 }), hit);
        EXPECT_EQ(BitmapDataSurface::hitTestBitmap(*half, threshold, { 10, 10 }, *solid, 0xFF, { 12, 12 }), hit);
    }
}

TEST(BitmapDataHitTest, OpaqueBitmapsAreSolidRectanglesWithClosedEdges)
{
    TestBitmapHost host;
    SurfaceHolder opaque(new BitmapDataSurface(&host, 10, 10, false, 0, false));
    SurfaceHolder other(new BitmapDataSurface(&host, 10, 10, false, 0, false));
    SurfaceHolder full(new BitmapDataSurface(&host, 10, 10, true, 0xFFFFFFFFu, false));
    // The bitmap covers columns 0-9, yet 10 still hits and 11 is the first miss. The same closed
    // edge lets two opaque bitmaps hit when they merely touch.
    EXPECT_TRUE(BitmapDataSurface::hitTestPoint(*opaque, 255, { 0, 0 }, { 10, 10 }));
    EXPECT_FALSE(BitmapDataSurface::hitTestPoint(*opaque, 255, { 0, 0 }, { 11, 10 }));
    EXPECT_TRUE(BitmapDataSurface::hitTestBitmap(*opaque, 255, { 0, 0 }, *other, 255, { 10, 0 }));
    EXPECT_FALSE(BitmapDataSurface::hitTestBitmap(*opaque, 255, { 0, 0 }, *other, 255, { 11, 0 }));
    // The far edge of a transparent bitmap reads as the word 0.
    EXPECT_FALSE(BitmapDataSurface::hitTestPoint(*full, 1, { 0, 0 }, { 10, 10 }));
    // The word 0 has alpha 0, which reaches a threshold of 0 but not one of 1.
    EXPECT_TRUE(BitmapDataSurface::hitTestPoint(*full, 0, { 0, 0 }, { 10, 10 }));
    // A rectangle that only touches the edge misses.
    EXPECT_FALSE(BitmapDataSurface::hitTestRect(*full, 0, { 0, 0 }, { 10, 20, 0, 10 }));
}

TEST(BitmapDataHitTest, TransparentPairsHitOnlyWhereBothReachTheirThresholds)
{
    TestBitmapHost host;
    SurfaceHolder left(new BitmapDataSurface(&host, 4, 4, true, 0, false));
    SurfaceHolder right(new BitmapDataSurface(&host, 4, 4, true, 0xFFFFFFFFu, false));
    left->setPixel32(0, 0, 0xFFFFFFFFu);
    // They overlap at columns 2-3 of left, where left is fully transparent.
    EXPECT_FALSE(BitmapDataSurface::hitTestBitmap(*left, 1, { 0, 0 }, *right, 1, { 2, 0 }));
    // Shifted by (-3, -3), the right bitmap's last pixel (3, 3) covers the single opaque pixel (0,
    // 0) of the left one.
    EXPECT_TRUE(BitmapDataSurface::hitTestBitmap(*left, 1, { 0, 0 }, *right, 1, { -3, -3 }));
    // A transparent bitmap against an opaque one tests the opaque one's rectangle.
    SurfaceHolder opaque(new BitmapDataSurface(&host, 4, 4, false, 0, false));
    EXPECT_TRUE(BitmapDataSurface::hitTestBitmap(*left, 1, { 0, 0 }, *opaque, 1, { -3, -3 }));
    // With the roles swapped, the opaque rectangle starts at column 2 and misses the left bitmap's
    // only visible pixel at column 0.
    EXPECT_FALSE(BitmapDataSurface::hitTestBitmap(*opaque, 1, { 2, 0 }, *left, 1, { 0, 0 }));
}

} // namespace
} // namespace tapestry
