#include "runtime/render/raster/BilinearSpanSampler.h"
#include "runtime/render/raster/RGBI.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace tapestry {
namespace {

// A 7x5 bitmap of random premultiplied-looking texels with 4 bytes of padding per row.
struct Bitmap {
    static constexpr int32_t kWidth = 7;
    static constexpr int32_t kHeight = 5;
    static constexpr int32_t kRowBytes = kWidth * 4 + 4;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRowBytes * kHeight);
    explicit Bitmap(uint32_t seed)
    {
        std::mt19937 random(seed);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
    }
    uint32_t texel(int32_t col, int32_t row) const
    {
        uint32_t word;
        std::memcpy(&word, &bytes[static_cast<size_t>(row * kRowBytes + col * 4)], 4);
        return word;
    }
};

// The sample's definition: the texel at (u, v) in 16.16, its right and lower neighbours (wrapping to
// column 0 and row 0 past the last), each weighted by the 8-bit fractions, each channel's sum / 256.
uint32_t expectedSample(const Bitmap& bitmap, int32_t u, int32_t v)
{
    int32_t col = u >> 16;
    int32_t row = v >> 16;
    uint32_t fx = (static_cast<uint32_t>(u) >> 8) & 0xff;
    uint32_t fy = (static_cast<uint32_t>(v) >> 8) & 0xff;
    int32_t right = col == Bitmap::kWidth - 1 ? 0 : col + 1;
    int32_t down = row == Bitmap::kHeight - 1 ? 0 : row + 1;
    uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
    uint32_t w10 = (fx * (256 - fy)) >> 8;
    uint32_t w01 = ((256 - fx) * fy) >> 8;
    uint32_t w11 = 256 - w00 - w10 - w01;
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = w00 * (bitmap.texel(col, row) >> shift & 0xff) + w10 * (bitmap.texel(right, row) >> shift & 0xff)
            + w01 * (bitmap.texel(col, down) >> shift & 0xff) + w11 * (bitmap.texel(right, down) >> shift & 0xff);
        result |= (sum >> 8 & 0xff) << shift;
    }
    return result;
}

// Both span forms give the defined sample at every pixel, for axis-aligned, rotated and reversed
// steps and for runs that cross the last column and row (the neighbours wrap), and leave the block's
// position after the last pixel.
TEST(BilinearSpanSampler, EveryPixelIsTheWeightedSumOfItsFourTexels)
{
    struct Case {
        int32_t u, v, dudx, dvdx, count;
    };
    const Case cases[] = {
        { 0, 0, 0x4000, 0, 24 }, // quarter-texel steps along row 0
        { 0x48080, 0x48040, 0x1800, 0, 20 }, // fractional start, into the last column on the last row
        { 0x00100, 0x38000, 0x1234, 0x0600, 30 }, // rotated: crosses into the last row
        { 0x6FF00, 0x4FF00, -0x1111, -0x0808, 40 }, // from the last column and row backwards
        { 0x30000, 0x20000, 0x10000, 0, 4 }, // whole texels: the texels themselves
    };
    for (uint32_t seed : { 1u, 2u }) {
        Bitmap bitmap(seed);
        for (const Case& c : cases) {
            auto block = [&](void* output) {
                return BilinearSpanBlock { c.dudx, c.dvdx, c.u, c.v, Bitmap::kWidth - 1, Bitmap::kHeight - 1,
                    1 - Bitmap::kWidth, -Bitmap::kRowBytes * (Bitmap::kHeight - 1), bitmap.bytes.data(),
                    Bitmap::kRowBytes, c.count, output };
            };
            std::vector<uint32_t> words(static_cast<size_t>(c.count));
            std::vector<RGBI> pixels(static_cast<size_t>(c.count));
            BilinearSpanBlock toWords = block(words.data());
            BilinearSpanBlock toPixels = block(pixels.data());
            bilinearSpanTo32(toWords, 0xff000000u);
            bilinearSpanToRgbi(toPixels);
            int32_t u = c.u;
            int32_t v = c.v;
            for (int32_t i = 0; i < c.count; ++i) {
                // Positions stay inside the bitmap in these cases.
                uint32_t expected = expectedSample(bitmap, u, v);
                ASSERT_EQ(words[static_cast<size_t>(i)], expected | 0xff000000u) << "pixel " << i << " u " << u;
                const RGBI& p = pixels[static_cast<size_t>(i)];
                ASSERT_EQ(p.blue() | p.green() << 8 | p.red() << 16 | p.alpha() << 24, expected) << "pixel " << i;
                u += c.dudx;
                v += c.dvdx;
            }
            EXPECT_EQ(toWords.u, u);
            EXPECT_EQ(toWords.v, v);
            EXPECT_EQ(toPixels.u, u);
        }
    }
}

} // namespace
} // namespace tapestry
