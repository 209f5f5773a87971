#include "runtime/render/raster/BilinearSpanSampler.h"
#include "runtime/render/raster/RGBI.h"

#include <algorithm>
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

// A record over the bitmap as the rasterizer fills it: neighbours of the last column and row wrap
// to column 0 and row 0.
BilinearSpanRecord recordOver(
    const Bitmap& bitmap, int32_t u, int32_t v, int32_t dudx, int32_t dvdx, int32_t count, void* output)
{
    BilinearSpanRecord record;
    record.dx = dudx;
    record.dy = dvdx;
    record.x = u;
    record.y = v;
    record.lastColumn = Bitmap::kWidth - 1;
    record.lastRow = Bitmap::kHeight - 1;
    record.columnWrap = 1 - Bitmap::kWidth;
    record.rowWrap = -Bitmap::kRowBytes * (Bitmap::kHeight - 1);
    record.base = bitmap.bytes.data();
    record.rowBytes = Bitmap::kRowBytes;
    record.count = count;
    record.destination = output;
    return record;
}

// Runs both samplers over the span (with the given texels key, the packed one with orMask) and checks
// every pixel against the definition, the pixel past the span untouched, and the end position.
void expectSpan(const Bitmap& bitmap, int32_t u, int32_t v, int32_t dudx, int32_t dvdx, int32_t count,
    uint64_t texelsKey = 0, uint32_t orMask = 0)
{
    constexpr uint32_t kSentinel = 0xdeadbeef;
    std::vector<uint32_t> packed(static_cast<size_t>(count) + 1, kSentinel);
    std::vector<RGBI> wide(static_cast<size_t>(count) + 1, RGBI { kSentinel, kSentinel });
    BilinearSpanRecord toPacked = recordOver(bitmap, u, v, dudx, dvdx, count, packed.data());
    BilinearSpanRecord toWide = recordOver(bitmap, u, v, dudx, dvdx, count, wide.data());
    toPacked.texelsKey = texelsKey;
    toPacked.orMask = orMask;
    toWide.texelsKey = texelsKey;
    BilinearSpanSamplerPacked(toPacked);
    BilinearSpanSampler(toWide);
    int32_t x = u;
    int32_t y = v;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t expected = expectedSample(bitmap, x, y);
        ASSERT_EQ(packed[static_cast<size_t>(i)], expected | orMask) << "pixel " << i << " x " << x << " y " << y;
        const RGBI& p = wide[static_cast<size_t>(i)];
        ASSERT_EQ(p.blueGreen, (expected & 0xff) | (expected >> 8 & 0xff) << 16) << "pixel " << i;
        ASSERT_EQ(p.redAlpha, (expected >> 16 & 0xff) | (expected >> 24) << 16) << "pixel " << i;
        x += dudx;
        y += dvdx;
    }
    EXPECT_EQ(packed[static_cast<size_t>(count)], kSentinel);
    EXPECT_EQ(wide[static_cast<size_t>(count)].blueGreen, kSentinel);
    EXPECT_EQ(toPacked.endX, x);
    EXPECT_EQ(toPacked.endY, y);
    EXPECT_EQ(toWide.endX, x);
    EXPECT_EQ(toWide.endY, y);
}

// Both span forms give the defined sample at every pixel, for axis-aligned, rotated and reversed
// steps, for runs that cross the last column and row (the neighbours wrap), and for every count
// between an empty span and a few groups of four; the position is left after the last pixel.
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
        { 0x10000, 0x10000, 0x0700, 0x0300, 0 }, // nothing written, end = start
        { 0x10000, 0x10000, 0x0700, 0x0300, 5 }, // one leftover pixel, then one group
        { 0x10000, 0x10000, 0x0700, 0x0300, 7 }, // three leftover pixels, then one group
        { 0x5d000, 0x10000, 0x1000, 0, 12 }, // along a row, the fourth pixel exactly on the last column
        { 0x5cfff, 0x10000, 0x1000, 0, 12 }, // the fourth pixel just before the last column
        { 0x60080, 0x20000, 0, 0, 8 }, // standing still on the last column
        { 0x20080, 0x20000, 0, 0, 8 }, // standing still inside
    };
    for (uint32_t seed : { 1u, 2u }) {
        Bitmap bitmap(seed);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " count " << c.count << " u " << c.u);
            expectSpan(bitmap, c.u, c.v, c.dudx, c.dvdx, c.count);
        }
    }
}

// Zero fractions give the texel itself and full fractions the lower-right neighbour, exactly; at
// the last column the right neighbour is column 0 of the same row.
TEST(BilinearSpanSampler, CornerFractionsAndTheWrappedNeighbour)
{
    Bitmap bitmap(3);
    uint32_t out = 0;
    BilinearSpanRecord atTexel = recordOver(bitmap, 0x20000, 0x10000, 0, 0, 1, &out);
    BilinearSpanSamplerPacked(atTexel);
    EXPECT_EQ(out, bitmap.texel(2, 1));

    BilinearSpanRecord full = recordOver(bitmap, 0x2FFFF, 0x1FFFF, 0, 0, 1, &out);
    BilinearSpanSamplerPacked(full);
    EXPECT_EQ(out, bitmap.texel(3, 2));

    // Half way between the last column and column 0 of row 2, on texels of equal weight.
    BilinearSpanRecord wrapped = recordOver(bitmap, (Bitmap::kWidth - 1) << 16 | 0x8000, 0x20000, 0, 0, 1, &out);
    BilinearSpanSamplerPacked(wrapped);
    uint32_t last = bitmap.texel(Bitmap::kWidth - 1, 2);
    uint32_t first = bitmap.texel(0, 2);
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_EQ(out >> shift & 0xff, ((last >> shift & 0xff) + (first >> shift & 0xff)) >> 1) << shift;
}

// Along a texel row every pair of fractions gives the defined weights: for each vertical fraction
// spans step through all 256 horizontal ones (bits below the fraction set, which must not count).
// Short spans come first, then a long one and a short one again, as a row's spans may: the weights
// are worked out per group, or taken from a table made for the row's vertical fraction.
TEST(BilinearSpanSampler, EveryFractionPairAlongARow)
{
    Bitmap bitmap(21);
    for (int32_t fy = 0; fy < 256; ++fy) {
        SCOPED_TRACE(::testing::Message() << "fy " << fy);
        const int32_t v = 0x30000 | fy << 8 | 0xc4;
        for (int32_t quarter = 0; quarter < 4; ++quarter)
            expectSpan(bitmap, (0x20000 | 0x5b) + quarter * 0x4000, v, 0x100, 0, 64);
        expectSpan(bitmap, 0x20000 | 0x5b, v, 0x100, 0, 256);
        expectSpan(bitmap, 0x10000 | 0x5b, v, 0x1100, 0, 16);
    }
}

// Long spans along texel rows, as a magnified bitmap's rows are (the packed sampler may take them by
// interleaved texel pairs): ends on the last column, whose right neighbours wrap to column 0, on
// the last row, whose lower neighbours wrap to row 0, counts not a multiple of four, backward and
// standing steps, vertical fractions 0 and 255; then short spans of the same rows, which may reuse
// what the long ones left.
TEST(BilinearSpanSampler, LongSpansAlongRowsToTheLastColumn)
{
    struct Case {
        int32_t u, v, dudx, count;
    };
    const Case cases[] = {
        { 0x10037, 0x24012, 0x0580, 259 }, // into the last column
        { 0x10037, 0x24012, 0x0580, 258 },
        { 0x10037, 0x24012, 0x0580, 257 },
        { 0x00000, 0x24012, 0x0680, 256 }, // from column 0 to the last column, four at a time
        { 0x10037, 0x30000, 0x0580, 259 }, // vertical fraction 0
        { 0x10037, 0x3ff00, 0x0580, 259 }, // vertical fraction 255
        { 0x00400, 0x4a0c0, 0x0690, 261 }, // on the last row
        { 0x6ff00, 0x1c000, -0x0600, 260 }, // backward from the last column
        { 0x60080, 0x1c000, 0, 300 }, // standing on the last column
        { 0x5f000, 0x24012, 0x0800, 7 }, // short, to the last column
        { 0x50000, 0x30000, 0x0580, 30 },
        { 0x6f000, 0x4a0c0, -0x0300, 13 },
    };
    for (uint32_t seed : { 4u, 5u }) {
        Bitmap bitmap(seed);
        for (const Case& c : cases) {
            SCOPED_TRACE(
                ::testing::Message() << "seed " << seed << " u " << c.u << " v " << c.v << " count " << c.count);
            expectSpan(bitmap, c.u, c.v, c.dudx, 0, c.count);
        }
    }
}

// Spans of one key on the same texel rows read again the pairs an earlier one made and add the
// columns those lack on either side, up to the wrapped neighbour; other rows make theirs anew: the
// same upper row at vertical fraction 0 (the lower row is then the upper one), the last row (the
// lower row wraps). Without a key, or under a new one, texels changed in place are read anew.
TEST(BilinearSpanSampler, SpansOfOneKeyShareOnlyThePairsOfTheirRows)
{
    struct Case {
        int32_t u, v, dudx, count;
    };
    const Case cases[] = {
        { 0x00037, 0x24012, 0x0600, 259 }, // columns 0 to 6 and the wrapped neighbour
        { 0x20037, 0x24012, 0x0180, 257 }, // columns 2 and 3: held
        { 0x20037, 0x20000, 0x0180, 257 }, // the same upper row at fraction 0
        { 0x30080, 0x20000, 0x0180, 257 }, // columns 3 and 4: column 5 added
        { 0x00080, 0x20000, 0x0180, 257 }, // columns 0 and 1 added
        { 0x50080, 0x20000, 0x0180, 257 }, // column 6 and the wrapped neighbour added
        { 0x20037, 0x24012, 0x0180, 257 }, // the first lower row again
        { 0x10037, 0x4a0c0, 0x0580, 257 }, // the last row, into the last column
        { 0x10037, 0x14012, 0x0580, 257 }, // another row
    };
    for (uint32_t seed : { 6u, 7u }) {
        Bitmap bitmap(seed);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " u " << c.u << " v " << c.v);
            expectSpan(bitmap, c.u, c.v, c.dudx, 0, c.count, 1000 + seed);
        }
    }
    Bitmap bitmap(8);
    auto changeTexels = [&bitmap](uint32_t seed) {
        const Bitmap changed(seed);
        std::copy(changed.bytes.begin(), changed.bytes.end(), bitmap.bytes.begin());
    };
    expectSpan(bitmap, 0x10037, 0x24012, 0x0580, 0, 259);
    changeTexels(9);
    {
        SCOPED_TRACE("changed, without a key");
        expectSpan(bitmap, 0x10037, 0x24012, 0x0580, 0, 259);
    }
    expectSpan(bitmap, 0x10037, 0x24012, 0x0580, 0, 259, 2001);
    changeTexels(10);
    {
        SCOPED_TRACE("changed, under a new key");
        expectSpan(bitmap, 0x10037, 0x24012, 0x0580, 0, 259, 2002);
    }
    SCOPED_TRACE("the same rows with and without a mask");
    expectSpan(bitmap, 0x10037, 0x24012, 0x0580, 0, 259, 2002, 0xff000000);
    expectSpan(bitmap, 0x10037, 0x24012, 0x0580, 0, 259, 2002);
}

// The packed sampler sets orMask's bits in every pixel: masks of whole bytes (which the texel pairs
// carry) and others, along rows and across them, over texels of every alpha.
TEST(BilinearSpanSampler, PackedPixelsTakeTheMaskOverAnyAlpha)
{
    Bitmap bitmap(15);
    for (uint32_t mask : { 0xff000000u, 0x00ff00ffu, 0xffffffffu, 0x80000000u, 0x0000ff01u }) {
        SCOPED_TRACE(::testing::Message() << "mask " << std::hex << mask);
        expectSpan(bitmap, 0x10037, 0x24012, 0x0580, 0, 259, 0, mask); // into the last column
        expectSpan(bitmap, 0x10037, 0x30000, 0x0580, 0, 257, 0, mask); // vertical fraction 0
        expectSpan(bitmap, 0x6ff00, 0x1c000, -0x0600, 0, 261, 0, mask); // backward
        expectSpan(bitmap, 0x5f000, 0x24012, 0x0800, 0, 7, 0, mask); // short
        expectSpan(bitmap, 0x10037, 0x10400, 0x3000, 0x2000, 13, 0, mask); // across rows
    }
}

// Random spans, steps and counts anywhere in the bitmap (the steps keep every position inside it),
// half of them along texel rows.
TEST(BilinearSpanSampler, RandomSpansMatchTheDefinition)
{
    std::mt19937 random(76);
    for (uint32_t seed = 10; seed < 14; ++seed) {
        Bitmap bitmap(seed);
        for (int trial = 0; trial < 200; ++trial) {
            int32_t count = static_cast<int32_t>(random() % 33);
            int32_t u0 = static_cast<int32_t>(random() % (Bitmap::kWidth << 16));
            int32_t v0 = static_cast<int32_t>(random() % (Bitmap::kHeight << 16));
            int32_t u1 = static_cast<int32_t>(random() % (Bitmap::kWidth << 16));
            int32_t v1 = static_cast<int32_t>(random() % (Bitmap::kHeight << 16));
            int32_t steps = std::max(count, 1);
            SCOPED_TRACE(::testing::Message() << "trial " << trial);
            // Every other span stays on its texel rows.
            expectSpan(bitmap, u0, v0, (u1 - u0) / steps, trial % 2 ? 0 : (v1 - v0) / steps, count);
        }
    }
}

} // namespace
} // namespace tapestry
