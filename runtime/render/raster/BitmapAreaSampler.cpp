#include "runtime/render/raster/BitmapAreaSampler.h"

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
    const uint8_t* line = bitmap.pixels + static_cast<ptrdiff_t>(row) * bitmap.rowBytes;
    switch (bitmap.format) {
    case 3: {
        uint8_t index = line[column];
        return bitmap.palette && index < bitmap.paletteCount ? bitmap.palette[index] : 0;
    }
    case 4: {
        uint16_t v = reinterpret_cast<const uint16_t*>(line)[column];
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
    int32_t m = c % size;
    return m < 0 ? m + size : m;
}

// The weight of position i of a footprint from `first` to `last` (texel indexes) whose start and
// end lie at the 16.16 positions start and end.
inline int32_t edgeWeight(int32_t i, int32_t first, int32_t last, int64_t start, int64_t end)
{
    if (i == first)
        return 255 - static_cast<int32_t>((start >> 8) & 0xff);
    if (i == last)
        return static_cast<int32_t>((end >> 8) & 0xff);
    return 256;
}

} // namespace

void BitmapAreaSampler::sampleArea(SPOINT& position, int32_t count, RGBI* out) const
{
    const AreaSampleBitmap& b = bitmap;
    bool readable = b.pixels && b.width > 0 && b.height > 0 && (b.format == 3 || b.format == 4 || b.format == 5);
    int64_t u = position.x;
    int64_t v = position.y;
    int64_t ex = std::max(std::abs(int64_t { dxu }), std::abs(int64_t { dyu }));
    int64_t ey = std::max(std::abs(int64_t { dxv }), std::abs(int64_t { dyv }));
    bool pointOnly = ex <= 0x10000 && ey <= 0x10000;
    // A footprint never spans more than the whole bitmap, which keeps the work per pixel bounded:
    // a pixel that covers the bitmap averages it once instead of reading texels again.
    if (readable) {
        ex = std::min<int64_t>(ex, int64_t { b.width } << 16);
        ey = std::min<int64_t>(ey, int64_t { b.height } << 16);
    }
    bool opaque = fill && fill->blendMode == 0;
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
                if (edgeRow)
                    weight = weight * rowWeight >> 8;
                uint32_t word = texel(b, placed(column, b.width, clipped), y);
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
        if (sums[3] == 0) {
            out[i] = opaque || !sampled ? pointSample(u, v) : RGBI { 0, 0 };
            continue;
        }
        uint32_t lanes[4];
        for (int k = 0; k < 4; ++k) {
            int64_t lane = weightSum >= 0x10000 ? sums[k] / weightSum : (sums[k] * (0x1000000 / weightSum)) >> 24;
            lanes[k] = static_cast<uint32_t>(std::clamp<int64_t>(lane, 0, 255));
        }
        out[i] = RGBI::fromLanes(lanes[0], lanes[1], lanes[2], lanes[3]);
    }
    position = { static_cast<int32_t>(u), static_cast<int32_t>(v) };
}

} // namespace tapestry
