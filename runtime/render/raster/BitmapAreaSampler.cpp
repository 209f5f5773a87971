/*
 * Turns 16.16 texel positions into filtered colours, either for a whole span whose position
 * advances by fixed steps or for one position at a time. Both routes read the bitmap through one
 * texel fetch that brings its three pixel formats to a common word, then work on that word's byte
 * lanes. Steps of at most one texel take a nearest or bilinear sample; larger ones average the
 * texels under a footprint, weighted by coverage. When no visible texel contributes, the result is
 * transparent or a single texel, depending on whether the bitmap is treated as opaque.
 */
#include "runtime/render/raster/BitmapAreaSampler.h"

#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace tapestry {

namespace {

// The texel at (column, row), which lies inside the bitmap, as a premultiplied ARGB word.
uint32_t texel(const AreaSampleBitmap& bitmap, int32_t column, int32_t row)
{
    // The row is widened before the multiplication so that the byte offset of a large bitmap does
    // not overflow 32 bits.
    const uint8_t* line = bitmap.pixels + static_cast<ptrdiff_t>(row) * bitmap.rowBytes;
    switch (bitmap.format) {
    case 3: {
        uint8_t index = line[column];
        // An index beyond the palette, or a missing palette, reads as transparent instead of
        // running past the table.
        return bitmap.palette && index < bitmap.paletteCount ? bitmap.palette[index] : 0;
    }
    case 4: {
        uint16_t v = reinterpret_cast<const uint16_t*>(line)[column];
        // Five bits per channel; the top bit is ignored and alpha is always 255.
        return 0xff000000u | uint32_t { Expand5To8Table[(v >> 10) & 0x1f] } << 16
            | uint32_t { Expand5To8Table[(v >> 5) & 0x1f] } << 8 | Expand5To8Table[v & 0x1f];
    }
    case 5:
        return reinterpret_cast<const uint32_t*>(line)[column];
    default:
        return 0;
    }
}

inline RGBI lanesOf(uint32_t word)
{
    return RGBI::fromLanes(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff, word >> 24);
}

inline int32_t placed(int32_t c, int32_t size, bool clipped)
{
    if (clipped)
        return std::clamp(c, 0, size - 1);
    // The remainder takes the sign of c, so a negative one is moved up: with size 4, c = -1 gives
    // -1 and then 3.
    int32_t m = c % size;
    return m < 0 ? m + size : m;
}

// The weight of position i of a footprint from `first` to `last` (texel indexes) whose start and
// end lie at the 16.16 positions start and end.
inline int32_t edgeWeight(int32_t i, int32_t first, int32_t last, int64_t start, int64_t end)
{
    // Tested first, so a footprint inside a single texel gets this weight alone. From 1.25 to 3.25
    // the weights are 255 - 64 = 191, 256 and 64.
    if (i == first)
        return 255 - static_cast<int32_t>((start >> 8) & 0xff);
    if (i == last)
        return static_cast<int32_t>((end >> 8) & 0xff);
    return 256;
}

} // namespace

// Writes count colours and leaves position after the last step, so the next call can continue the
// span. Unreadable bitmaps yield zero pixels but still advance the position.
void BitmapAreaSampler::sampleArea(SPOINT& position, int32_t count, RGBI* out) const
{
    const AreaSampleBitmap& b = bitmap;
    bool readable = b.pixels && b.width > 0 && b.height > 0 && (b.format == 3 || b.format == 4 || b.format == 5);
    int64_t u = position.x;
    int64_t v = position.y;
    // Widened before abs, since the most negative 32-bit step has no positive 32-bit counterpart.
    int64_t ex = std::max(std::abs(int64_t { dxu }), std::abs(int64_t { dyu }));
    int64_t ey = std::max(std::abs(int64_t { dxv }), std::abs(int64_t { dyv }));
    // Decided before the extents are limited below; afterwards a bitmap one texel wide and high
    // would always look like a point sample.
    bool pointOnly = ex <= 0x10000 && ey <= 0x10000;
    // A footprint never spans more than the whole bitmap, which keeps the work per pixel bounded:
    // a pixel that covers the bitmap averages it once instead of reading texels again.
    if (readable) {
        ex = std::min<int64_t>(ex, int64_t { b.width } << 16);
        ey = std::min<int64_t>(ey, int64_t { b.height } << 16);
    }
    bool opaque = fill && fill->blendMode == 0;
    // Call only when the bitmap is readable: with a zero width or height the clamp bounds would be
    // reversed. Positions outside take the nearest edge texel.
    auto pointSample = [&](int64_t pu, int64_t pv) {
        int32_t column = static_cast<int32_t>(std::clamp<int64_t>(pu >> 16, 0, b.width - 1));
        int32_t row = static_cast<int32_t>(std::clamp<int64_t>(pv >> 16, 0, b.height - 1));
        return lanesOf(texel(b, column, row));
    };
    for (int32_t i = 0; i < count; ++i, u += dxu, v += dxv) {
        if (!readable) {
            out[i] = { 0, 0 };
            continue;
        }
        if (pointOnly) {
            out[i] = pointSample(u, v);
            continue;
        }
        int32_t firstColumn = static_cast<int32_t>(u >> 16);
        int32_t lastColumn = static_cast<int32_t>((u + ex) >> 16);
        int32_t firstRow = static_cast<int32_t>(v >> 16);
        int32_t lastRow = static_cast<int32_t>((v + ey) >> 16);
        int64_t weightSum = 0;
        int64_t sums[4] = {};
        bool sampled = false;
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            int32_t rowWeight = edgeWeight(row, firstRow, lastRow, v, v + ey);
            bool edgeRow = row == firstRow || row == lastRow;
            int32_t y = placed(row, b.height, clipped);
            for (int32_t column = firstColumn; column <= lastColumn; ++column) {
                int64_t weight = edgeWeight(column, firstColumn, lastColumn, u, u + ex);
                // Inner rows weigh 256, for which this scaling would change nothing. A corner of
                // 191 by 191 becomes 36481 >> 8 = 142.
                if (edgeRow)
                    weight = weight * rowWeight >> 8;
                uint32_t word = texel(b, placed(column, b.width, clipped), y);
                // Skipped before the weight is added, so transparent texels neither darken nor
                // thin out an opaque fill.
                if (opaque && !(word >> 24))
                    continue;
                sampled = true;
                weightSum += weight;
                sums[0] += weight * (word & 0xff);
                sums[1] += weight * ((word >> 8) & 0xff);
                sums[2] += weight * ((word >> 16) & 0xff);
                sums[3] += weight * (word >> 24);
            }
        }
        // A nonzero alpha sum also proves weightSum is nonzero, which the divisions below rely on.
        if (sums[3] == 0) {
            out[i] = opaque || !sampled ? pointSample(u, v) : RGBI { 0, 0 };
            continue;
        }
        uint32_t lanes[4];
        for (int k = 0; k < 4; ++k) {
            // Both forms round down, but the reciprocal can land one lower: a uniform 255 with
            // weightSum 511 gives 255 * 511 * 32832 >> 24 = 254.
            int64_t lane = weightSum >= 0x10000 ? sums[k] / weightSum : (sums[k] * (0x1000000 / weightSum)) >> 24;
            lanes[k] = static_cast<uint32_t>(std::clamp<int64_t>(lane, 0, 255));
        }
        out[i] = RGBI::fromLanes(lanes[0], lanes[1], lanes[2], lanes[3]);
    }
    position = { static_cast<int32_t>(u), static_cast<int32_t>(v) };
}

// Samples one position, bilinearly or by footprint average. Unlike sampleArea it never wraps, and
// an unusable bitmap gives opaque black.
RGBI sampleSmoothAt(const AreaSampleBitmap& b, bool transparentEdge, int32_t x, int32_t y, const BitmapSampler& sampler)
{
    const int32_t width = b.width;
    const int32_t height = b.height;
    if (!b.pixels || b.format < 3 || b.format > 5 || width < 1 || height < 1)
        return RGBI::fromLanes(0, 0, 0, 255);
    const bool translucent = sampler.translucent;
    const bool magnified = std::abs(int64_t { sampler.dudx }) <= 0x10000
        && std::abs(int64_t { sampler.dvdx }) <= 0x10000 && std::abs(int64_t { sampler.dudy }) <= 0x10000
        && std::abs(int64_t { sampler.dvdy }) <= 0x10000;
    if ((translucent && transparentEdge) || magnified) {
        // The position is clamped before its fraction is taken: outside the bitmap the nearest edge
        // texel shows on every side, with no blend towards the texel beside it.
        const auto cx = static_cast<int32_t>(std::clamp<int64_t>(x, 0, int64_t { width - 1 } << 16));
        const auto cy = static_cast<int32_t>(std::clamp<int64_t>(y, 0, int64_t { height - 1 } << 16));
        const int32_t ix = cx >> 16;
        const int32_t iy = cy >> 16;
        // On the last column or row the neighbour is the texel itself, which keeps the fetch
        // inside the bitmap.
        const int32_t rx = ix + 1 < width ? ix + 1 : ix;
        const int32_t ly = iy + 1 < height ? iy + 1 : iy;
        const uint32_t fx = (static_cast<uint32_t>(cx) >> 8) & 0xff;
        const uint32_t fy = (static_cast<uint32_t>(cy) >> 8) & 0xff;
        const uint32_t w00 = (256 - fx) * (256 - fy) / 256;
        const uint32_t w10 = fx * (256 - fy) / 256;
        const uint32_t w01 = (256 - fx) * fy / 256;
        // Taking the remainder makes the weights total exactly 256 despite truncation, so a flat
        // colour is unchanged. With fx = fy = 1 they are 254, 0, 0 and 2.
        const uint32_t w11 = 256 - w00 - w10 - w01;
        const uint32_t t00 = texel(b, ix, iy), t10 = texel(b, rx, iy), t01 = texel(b, ix, ly), t11 = texel(b, rx, ly);
        auto lane = [&](int shift) {
            auto at = [shift](uint32_t word) { return (word >> shift) & 0xff; };
            return (w00 * at(t00) + w10 * at(t10) + w01 * at(t01) + w11 * at(t11)) >> 8;
        };
        return RGBI::fromLanes(lane(0), lane(8), lane(16), lane(24));
    }
    // The footprint: the texels from (x, y) to (x + ex, y + ey), the partly covered first and last
    // columns and rows weighted by their coverage.
    const int64_t ex = std::max(std::abs(int64_t { sampler.dudx }), std::abs(int64_t { sampler.dudy }));
    const int64_t ey = std::max(std::abs(int64_t { sampler.dvdx }), std::abs(int64_t { sampler.dvdy }));
    const int64_t x0 = x >> 16, x1 = (int64_t { x } + ex) >> 16;
    const int64_t y0 = y >> 16, y1 = (int64_t { y } + ey) >> 16;
    const uint32_t firstColumn = 255 - ((static_cast<uint32_t>(x) >> 8) & 0xff);
    const uint32_t lastColumn = static_cast<uint32_t>(((int64_t { x } + ex) >> 8) & 0xff);
    const uint32_t firstRow = 255 - ((static_cast<uint32_t>(y) >> 8) & 0xff);
    const uint32_t lastRow = static_cast<uint32_t>(((int64_t { y } + ey) >> 8) & 0xff);
    uint64_t weightSum = 0;
    uint64_t sums[4] = {};
    // The loops visit only texels inside the bitmap, but edge weights still follow the unclamped
    // ends. From -0.5 to 1.5, column 0 is an inner column with weight 256 and column 1 gets 128.
    for (int64_t row = std::max<int64_t>(y0, 0); row <= std::min<int64_t>(y1, height - 1); ++row) {
        for (int64_t col = std::max<int64_t>(x0, 0); col <= std::min<int64_t>(x1, width - 1); ++col) {
            uint32_t weight = col == x0 ? firstColumn : col == x1 ? lastColumn : 256;
            if (row == y0)
                weight = (weight * firstRow) >> 8;
            else if (row == y1)
                weight = (weight * lastRow) >> 8;
            const uint32_t word = texel(b, static_cast<int32_t>(col), static_cast<int32_t>(row));
            if (!translucent && !(word >> 24))
                continue;
            weightSum += weight;
            for (int k = 0; k < 4; ++k)
                sums[k] += uint64_t { weight } * ((word >> (8 * k)) & 0xff);
        }
    }
    if (sums[3] != 0) {
        auto average = [&](uint64_t sum) {
            if (weightSum >= 0x10000)
                return static_cast<uint32_t>(sum / weightSum);
            // Here sum stays below 255 * 65536, so the product with a reciprocal of at most 2^24
            // fits in 64 bits.
            return static_cast<uint32_t>((sum * ((uint64_t { 1 } << 24) / weightSum)) >> 24);
        };
        return RGBI::fromLanes(average(sums[0]), average(sums[1]), average(sums[2]), average(sums[3]));
    }
    // The footprint met the bitmap but found only zero alpha, so the result is transparent. With
    // no weight at all, or an opaque bitmap, the nearest texel is used instead.
    if (translucent && weightSum != 0)
        return { 0, 0 };
    return lanesOf(texel(b, std::clamp(x >> 16, 0, width - 1), std::clamp(y >> 16, 0, height - 1)));
}

} // namespace tapestry
