#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/PixelRoutines.h"

#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/render/bitmaps/FilterTestSupport.h"
#include "tests/support/ReadyPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace tapestry {
namespace pixel_filters_test {

using filtertest::fillWith;
using filtertest::pixelsOf;

// Applies a filter as a display surface does: the output rectangle of the whole source as the
// destination rectangle, into a destination whose origin is the output's (the source's origin lies
// the margins right of and below it).
bool applyAsSurface(
    BitmapFilter& filter, PixelBuffer& source, PixelBuffer& destination, BackgroundThreadManager* pool = nullptr)
{
    SRECT all { 0, source.width(), 0, source.height() };
    SRECT out;
    filter.outputBounds(all, all, out, 1, FilterScale {});
    return filter.apply(&source, all, &destination, out, all, FilterScale {}, pool);
}

uint32_t opaqueNoise(int32_t x, int32_t y)
{
    uint32_t v = static_cast<uint32_t>(x * 73 + y * 151) * 2654435761u;
    return 0xff000000 | (v >> 8 & 0xffffff);
}

// ---- Convolution ----

TEST(ConvolutionFilterTest, AUnitKernelWithPreserveAlphaReproducesAnOpaqueSource)
{
    PixelBuffer source(9, 7, PixelBuffer::kARGB32);
    fillWith(source, opaqueNoise);
    ConvolutionFilter filter;
    filter.resetMatrix(1, 1);
    filter.matrix = { 1 };
    PixelBuffer destination(9, 7, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(filter, source, destination));
    EXPECT_EQ(pixelsOf(destination), pixelsOf(source));
    // Divisor 0 counts as 1.
    filter.divisor = 0;
    PixelBuffer again(9, 7, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(filter, source, again));
    EXPECT_EQ(pixelsOf(again), pixelsOf(source));
}

TEST(ConvolutionFilterTest, AnEmptyKernelCopiesTheSource)
{
    PixelBuffer source(6, 5, PixelBuffer::kARGB32);
    fillWith(source, [](int32_t x, int32_t y) { return 0x80402010u + x + y * 8; });
    // Without margins (0 x 0, and 1 x 0, whose half width is 0) the output is the source.
    for (int32_t width : { 0, 1 }) {
        ConvolutionFilter filter;
        filter.resetMatrix(width, 0);
        PixelBuffer destination(6, 5, PixelBuffer::kARGB32);
        ASSERT_TRUE(applyAsSurface(filter, source, destination));
        EXPECT_EQ(pixelsOf(destination), pixelsOf(source));
    }
}

TEST(ConvolutionFilterTest, AnEvenKernelReadsTwoColumnsLeftAndOneRight)
{
    // One bright column at x = 5 of an otherwise black opaque source.
    PixelBuffer source(10, 1, PixelBuffer::kXRGB32);
    fillWith(source, [](int32_t x, int32_t) { return x == 5 ? 0xff640000u : 0xff000000u; });
    // Width 4, one row: only the tap at column offset j has a weight.
    for (int32_t j = 0; j < 4; ++j) {
        ConvolutionFilter filter;
        filter.resetMatrix(4, 1);
        filter.matrix[static_cast<size_t>(j)] = 1;
        PixelBuffer destination(12, 1, PixelBuffer::kXRGB32);
        ASSERT_TRUE(applyAsSurface(filter, source, destination));
        // Output column c (margin 2) is centred on source column c - 2 and reads c - 2 - 2 + j.
        int32_t lit = -1;
        for (int32_t c = 0; c < 12; ++c) {
            if (destination.pixelAt(c, 0) & 0x00ff0000)
                lit = c;
        }
        EXPECT_EQ(lit - 2, 5 - (j - 2)) << "tap " << j;
        EXPECT_EQ(destination.pixelAt(lit, 0), 0xff640000u);
    }
}

TEST(ConvolutionFilterTest, ClampRepeatsTheEdgeAndTheColourDarkensIt)
{
    PixelBuffer source(6, 6, PixelBuffer::kARGB32);
    fillWith(source, [](int32_t, int32_t) { return 0xffc8c8c8u; });
    ConvolutionFilter filter;
    filter.resetMatrix(3, 3);
    filter.matrix.assign(9, 1.0f);
    filter.divisor = 9;
    filter.preserveAlpha = false;
    PixelBuffer clamped(8, 8, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(filter, source, clamped));
    // Output (1, 1) is centred on source (0, 0).
    EXPECT_EQ(clamped.pixelAt(1, 1), 0xffc8c8c8u);
    EXPECT_EQ(clamped.pixelAt(3, 3), 0xffc8c8c8u);

    filter.clamp = false;
    filter.colour = 0;
    PixelBuffer coloured(8, 8, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(filter, source, coloured));
    EXPECT_EQ(coloured.pixelAt(3, 3), 0xffc8c8c8u);
    // The corner sees 4 of 9 source pixels: channels 800 / 9 - 0.499 = 88.4 give 88, alpha
    // 1020 / 9 - 0.499 = 112.8 gives 113.
    EXPECT_EQ(coloured.pixelAt(1, 1), multiplyPixelByAlpha(0xff585858u, 113));
    // An edge pixel sees 6 of 9: 133 and 170.
    EXPECT_EQ(coloured.pixelAt(3, 1), multiplyPixelByAlpha(0xff858585u, 170));
}

TEST(ConvolutionFilterTest, InPlaceAndBandedMatchASeparateDestination)
{
    PixelBuffer source(80, 80, PixelBuffer::kARGB32);
    fillWith(source, opaqueNoise);
    ConvolutionFilter filter;
    filter.resetMatrix(3, 3);
    filter.matrix = { 0, -1, 0, -1, 5, -1, 0, -1, 0 };
    SRECT all { 0, 80, 0, 80 };
    // destRect placed so that the output lands where the source is (the bitmap-data placement).
    SRECT placed { -2, 80, -2, 80 };
    PixelBuffer separate(80, 80, PixelBuffer::kARGB32);
    ASSERT_TRUE(filter.apply(&source, all, &separate, placed, all, FilterScale {}, nullptr));
    tbgc::test::ScopedHeap heap;
    auto pool = readyPool(4);
    PixelBuffer banded(80, 80, PixelBuffer::kARGB32);
    ASSERT_TRUE(filter.apply(&source, all, &banded, placed, all, FilterScale {}, pool.get()));
    EXPECT_EQ(pixelsOf(banded), pixelsOf(separate));
    ASSERT_TRUE(filter.apply(&source, all, &source, placed, all, FilterScale {}, pool.get()));
    EXPECT_EQ(pixelsOf(source), pixelsOf(separate));
}

// ---- Colour matrix ----

std::vector<uint32_t> premultipliedSamples()
{
    return { 0, 0xff000000, 0xffffffff, 0x80402010, 0x40404040, 0xff123456, 0x01010000, 0xc0806040 };
}

PixelBuffer* samplesBuffer(PixelBuffer& buffer)
{
    std::vector<uint32_t> samples = premultipliedSamples();
    fillWith(buffer, [&samples](int32_t x, int32_t) { return samples[static_cast<size_t>(x)]; });
    return &buffer;
}

TEST(ColorMatrixFilterTest, TheIdentityChangesNothingAndAnAlphaScaleHalvesEveryChannel)
{
    PixelBuffer source(8, 1, PixelBuffer::kARGB32);
    samplesBuffer(source);
    ColorMatrixFilter identity;
    EXPECT_TRUE(identity.alphaScaleOnly);
    PixelBuffer out(8, 1, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(identity, source, out));
    EXPECT_EQ(pixelsOf(out), premultipliedSamples());

    ColorMatrixFilter half;
    half.m[18] = 0.5f;
    half.prepare();
    EXPECT_TRUE(half.alphaScaleOnly);
    ASSERT_TRUE(applyAsSurface(half, source, out));
    std::vector<uint32_t> expected;
    for (uint32_t p : premultipliedSamples())
        expected.push_back((p >> 1) & 0x7f7f7f7f);
    EXPECT_EQ(pixelsOf(out), expected);
}

TEST(ColorMatrixFilterTest, FixedAndFloatPaths)
{
    // A red offset of 255 with the alpha row kept: visible pixels turn red, transparent ones stay
    // transparent (fixed path).
    ColorMatrixFilter red;
    red.m[0] = 0;
    red.m[4] = 255;
    red.prepare();
    EXPECT_TRUE(red.fixedReady);
    EXPECT_FALSE(red.alphaScaleOnly);
    PixelBuffer source(8, 1, PixelBuffer::kARGB32);
    samplesBuffer(source);
    PixelBuffer out(8, 1, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(red, source, out));
    EXPECT_EQ(out.pixelAt(0, 0), 0u);
    EXPECT_EQ(out.pixelAt(1, 0), 0xffff0000u);
    EXPECT_EQ(out.pixelAt(2, 0), 0xffffffffu);
    EXPECT_EQ(unpremultiplyPixel(out.pixelAt(3, 0)) >> 16, 0x80ffu);

    // An alpha offset of 255 with zero alpha factors gives transparent pixels the offsets' colour.
    ColorMatrixFilter cover;
    cover.m[18] = 0;
    cover.m[19] = 255;
    cover.m[4] = 10;
    cover.m[9] = 20;
    cover.m[14] = 30;
    cover.prepare();
    ASSERT_TRUE(applyAsSurface(cover, source, out));
    EXPECT_EQ(out.pixelAt(0, 0), 0xff0a141eu);

    // A factor of 20 cannot be held in the fixed range: the float path gives the same kind of result.
    ColorMatrixFilter bright;
    bright.m[0] = 20;
    bright.prepare();
    EXPECT_FALSE(bright.fixedReady);
    EXPECT_FALSE(bright.alphaScaleOnly);
    ASSERT_TRUE(applyAsSurface(bright, source, out));
    EXPECT_EQ(out.pixelAt(1, 0), 0xff000000u);
    EXPECT_EQ(out.pixelAt(5, 0), 0xffff3456u);
    EXPECT_EQ(out.pixelAt(0, 0), 0u);

    // A NaN offset adds nothing to the range sums but cannot be held in fixed form: float path,
    // where it counts as 0.
    ColorMatrixFilter undefinedOffset;
    undefinedOffset.m[4] = std::numeric_limits<float>::quiet_NaN();
    undefinedOffset.prepare();
    EXPECT_FALSE(undefinedOffset.fixedReady);
    ASSERT_TRUE(applyAsSurface(undefinedOffset, source, out));
    EXPECT_EQ(out.pixelAt(1, 0), 0xff000000u);

    // The fixed and float paths agree where both can run.
    ColorMatrixFilter mix;
    const float weights[20]
        = { 0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0, 0, 0, 1, 0 };
    std::copy(std::begin(weights), std::end(weights), mix.m);
    mix.prepare();
    ASSERT_TRUE(mix.fixedReady);
    PixelBuffer fixedOut(8, 1, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(mix, source, fixedOut));
    mix.fixedReady = false;
    PixelBuffer floatOut(8, 1, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAsSurface(mix, source, floatOut));
    for (int32_t x = 0; x < 8; ++x) {
        uint32_t a = fixedOut.pixelAt(x, 0);
        uint32_t b = floatOut.pixelAt(x, 0);
        EXPECT_EQ(a >> 24, b >> 24) << x;
        EXPECT_LE(std::abs(static_cast<int32_t>(a & 0xff) - static_cast<int32_t>(b & 0xff)), 1) << x;
    }
}

TEST(ColorMatrixFilterTest, InPlaceEqualsASeparateDestination)
{
    PixelBuffer source(100, 60, PixelBuffer::kARGB32);
    fillWith(source, [](int32_t x, int32_t y) { return multiplyPixelByAlpha(opaqueNoise(x, y), (x * 7 + y) & 0xff); });
    ColorMatrixFilter filter;
    filter.m[0] = 0.5f;
    filter.m[1] = 0.5f;
    filter.m[9] = 40;
    filter.m[18] = 0.8f;
    filter.prepare();
    PixelBuffer separate(100, 60, PixelBuffer::kARGB32);
    tbgc::test::ScopedHeap heap;
    auto pool = readyPool(4);
    ASSERT_TRUE(applyAsSurface(filter, source, separate, pool.get()));
    ASSERT_TRUE(applyAsSurface(filter, source, source, pool.get()));
    EXPECT_EQ(pixelsOf(source), pixelsOf(separate));
}

} // namespace pixel_filters_test
} // namespace tapestry
