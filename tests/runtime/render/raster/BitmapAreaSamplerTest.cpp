/*
 * Checks area sampling of bitmaps against hand-built texels and exact integer results. Each test
 * wraps a small pixel array in a sampler that refers to it without owning it, calls sampleArea
 * with a 16.16 fixed-point position, and compares the colours written. sampleArea moves that
 * position on by one step per pixel, so a test that samples again from the origin resets it first.
 */
#include "runtime/render/raster/BitmapAreaSampler.h"
#include "runtime/render/raster/RColor.h"

#include <gtest/gtest.h>
#include <vector>

namespace tapestry {
namespace {

struct Bitmap32 {
    Bitmap32(int32_t w, int32_t h, std::vector<uint32_t> p)
        : width(w)
        , height(h)
        , pixels(std::move(p))
    {
    }
    // The view points into this object's pixels, so the Bitmap32 must outlive a sampler built from
    // it.
    AreaSampleBitmap view() const
    {
        return { reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, width, height, 5, nullptr, 0 };
    }
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;
};

uint32_t texelWord(RGBI p) { return p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue(); }

class AreaSampling : public ::testing::Test {
protected:
    BitmapAreaSampler sampler(const Bitmap32& bitmap, bool clipped, int32_t step) const
    {
        // The two middle steps are zero and the outer two equal, which gives a square, unrotated
        // footprint step / 0x10000 texels wide.
        return { &fill, bitmap.view(), clipped, step, 0, 0, step };
    }
    RColor fill;
};

TEST_F(AreaSampling, TwoToOneCheckerboardAveragesToTheMean)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            pixels.push_back((x + y) & 1 ? 0xffffffff : 0xff000000);
    // Two texels per pixel puts two white and two black texels under each footprint; their mean,
    // 127.5, truncates to 127.
    Bitmap32 board(8, 8, pixels);
    BitmapAreaSampler s = sampler(board, true, 0x20000);
    SPOINT at { 0, 0 };
    RGBI out[3];
    s.sampleArea(at, 3, out);
    EXPECT_EQ(at.x, 0x60000);
    EXPECT_EQ(at.y, 0);
    for (RGBI p : out) {
        EXPECT_EQ(p.red(), 127u);
        EXPECT_EQ(p.green(), 127u);
        EXPECT_EQ(p.blue(), 127u);
        EXPECT_GE(p.alpha(), 254u);
    }
}

TEST_F(AreaSampling, OneTexelFootprintsArePointSampled)
{
    Bitmap32 ramp(4, 1, { 0xff000010, 0xff000020, 0xff000030, 0xff000040 });
    BitmapAreaSampler s = sampler(ramp, true, 0x10000);
    // Starting half a texel in puts each point at a texel centre. Pixels 4 and 5 land at columns
    // 4.5 and 5.5, past the last column.
    SPOINT at { 0x8000, 0x8000 };
    RGBI out[6];
    s.sampleArea(at, 6, out);
    // Point samples clamp to the bitmap whatever the border rule.
    const uint32_t expected[] = { 0xff000010, 0xff000020, 0xff000030, 0xff000040, 0xff000040, 0xff000040 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(texelWord(out[i]), expected[i]) << i;
}

TEST_F(AreaSampling, BordersWrapOrClamp)
{
    Bitmap32 strip(4, 1, { 0xffff0000, 0xff000000, 0xff000000, 0xff0000ff });
    // From column 3 a footprint of 1.5 texels reaches column 4: column 0 when repeating, column 3
    // again when clipped.
    for (bool clipped : { false, true }) {
        BitmapAreaSampler s { &fill, strip.view(), clipped, 0x18000, 0, 0, 0x10000 };
        SPOINT at { 3 << 16, 0 };
        RGBI out;
        s.sampleArea(at, 1, &out);
        // Both weights fall on column 3 here: 381 * 255 * 44034 >> 24 is 254, where 44034 is
        // 0x1000000 / 381 truncated.
        if (clipped) {
            // Small weight sums divide through a truncated reciprocal: 255 comes out as 254.
            EXPECT_EQ(texelWord(out), 0xfe0000feu);
        } else {
            // Weights 254 (column 3) and 127 (column 0).
            EXPECT_EQ(out.blue(), 254u * 255 * (0x1000000 / 381) >> 24);
            // The shift applies to the whole unsigned product: red comes to 84 and blue to 169.
            EXPECT_EQ(out.red(), 127u * 255 * (0x1000000 / 381) >> 24);
        }
    }
}

TEST_F(AreaSampling, TransparentTexelsAndOtherFormats)
{
    // Colour under zero alpha shows which way a pixel was made.
    Bitmap32 clear(4, 4, std::vector<uint32_t>(16, 0x00ff0000));
    RGBI out;
    SPOINT at { 0, 0 };
    fill.blendMode = 0;
    sampler(clear, true, 0x20000).sampleArea(at, 1, &out);
    EXPECT_EQ(texelWord(out), 0x00ff0000u); // opaque fill: the point sample
    at = { 0, 0 };
    fill.blendMode = 1;
    sampler(clear, true, 0x20000).sampleArea(at, 1, &out);
    EXPECT_EQ(texelWord(out), 0u);

    std::vector<uint16_t> pixels555(4, 0x7fff);
    BitmapAreaSampler wide { &fill, { reinterpret_cast<const uint8_t*>(pixels555.data()), 4, 2, 2, 4, nullptr, 0 },
        true, 0x20000, 0, 0, 0x20000 };
    at = { 0, 0 };
    wide.sampleArea(at, 1, &out);
    // Four texels of weight 255 sum to 1020. The reciprocal truncates to 16448, so full red reads
    // 254; the product still fits in 32 bits.
    EXPECT_EQ(out.red(), 255u * 1020 * (0x1000000 / 1020) >> 24);

    const uint32_t palette[2] = { 0xff112233, 0x80404040 };
    const uint8_t indexes[4] = { 1, 1, 7, 0 };
    BitmapAreaSampler indexed { &fill, { indexes, 4, 4, 1, 3, palette, 2 }, true, 0x10000, 0, 0, 0x10000 };
    at = { 0, 0 };
    RGBI row[4];
    indexed.sampleArea(at, 4, row);
    EXPECT_EQ(texelWord(row[0]), 0x80404040u);
    EXPECT_EQ(texelWord(row[2]), 0u); // an index past the palette reads transparent black
    EXPECT_EQ(texelWord(row[3]), 0xff112233u);

    // This format yields transparent black, yet the position must still advance by a step.
    BitmapAreaSampler packed { &fill, { indexes, 4, 4, 1, 2, nullptr, 0 }, true, 0x10000, 0, 0, 0x10000 };
    at = { 0, 0 };
    packed.sampleArea(at, 1, &out);
    EXPECT_EQ(texelWord(out), 0u);
    EXPECT_EQ(at.x, 0x10000);
}

TEST_F(AreaSampling, HugeFootprintsStayWithinTheBitmap)
{
    // Both texels share one colour, so the expected mean does not depend on how the footprint's
    // weight is split between them.
    Bitmap32 two(2, 1, { 0xff0000ff, 0xff0000ff });
    BitmapAreaSampler s { &fill, two.view(), false, 0x7fffffff, 0, 0, 0x7fffffff };
    SPOINT at { 0, 0 };
    RGBI out;
    s.sampleArea(at, 1, &out);
    EXPECT_EQ(out.blue(), 254u);
    EXPECT_EQ(out.red(), 0u);
}

} // namespace
} // namespace tapestry
