/*
 * Converts planar video rows to opaque 32-bit pixels with integer arithmetic. chooseMatrix and
 * makeTable prepare the coefficients once, and convertRows applies them to a range of rows. Since
 * convertRows addresses output by absolute row, the bands of planBands can share one output
 * pointer without overlapping.
 */
#include "runtime/media/YuvConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry::yuv {

Matrix chooseMatrix(double coefficient, bool rangeFlag)
{
    const double c = rangeFlag ? coefficient * 0.8784314 : coefficient;
    // 1.8556 is 2 * (1 - 0.0722), the BT.709 blue factor. With the range flag, 2.1124 scales to
    // the same value; anything unmatched falls back to BT.601.
    if (std::abs(c - 1.8556) < 0.0001)
        return kBt709;
    if (std::abs(c - 1.826) < 0.0001)
        return kSmpte240;
    return kBt601;
}

Table makeTable(Matrix matrix, bool fullRange)
{
    // The luma weights of red and blue of each matrix.
    static constexpr double kKr[3] = { 0.299, 0.2126, 0.212 };
    static constexpr double kKb[3] = { 0.114, 0.0722, 0.087 };
    const double kr = kKr[matrix];
    const double kb = kKb[matrix];
    const double kg = 1.0 - kr - kb;
    // Video range stretches 219 luma steps and 224 chroma steps to 255, so Y = 235 becomes 219 *
    // 76309, which rounds to 255.
    const double yRange = fullRange ? 1.0 : 255.0 / 219.0;
    const double cRange = fullRange ? 1.0 : 255.0 / 224.0;
    auto fixed = [](double value) { return int32_t(std::lround(value * 65536.0)); };
    Table t;
    t.matrix = matrix;
    t.fullRange = fullRange;
    t.yScale = fixed(yRange);
    t.yOffset = fullRange ? 0 : 16;
    t.redFromV = fixed(2.0 * (1.0 - kr) * cRange);
    t.blueFromU = fixed(2.0 * (1.0 - kb) * cRange);
    t.greenFromU = fixed(2.0 * (1.0 - kb) * kb / kg * cRange);
    t.greenFromV = fixed(2.0 * (1.0 - kr) * kr / kg * cRange);
    return t;
}

void convertRows(const Planes& p, const Table& t, int32_t firstRow, int32_t rows, uint8_t* out, int32_t outStride)
{
    const int32_t width = p.width & ~1;
    const int32_t last = std::min(firstRow + rows, p.height);
    // Adding 32768, half of 65536, rounds to nearest before the fraction is dropped.
    auto clamp8 = [](int32_t value) { return uint32_t(std::clamp((value + 32768) >> 16, 0, 255)); };
    for (int32_t row = std::max(firstRow, 0); row < last; ++row) {
        const uint8_t* y = p.y + size_t(row) * size_t(p.yStride);
        // Two rows share one chroma row, so a band may start on an odd row.
        const uint8_t* u = p.u + size_t(row / 2) * size_t(p.uvStride);
        const uint8_t* v = p.v + size_t(row / 2) * size_t(p.uvStride);
        uint8_t* dst = out + size_t(row) * size_t(outStride);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t luma = (y[x] - t.yOffset) * t.yScale;
            const int32_t cb = u[x / 2] - 128;
            const int32_t cr = v[x / 2] - 128;
            const uint32_t pixel = 0xFF000000u | clamp8(luma + t.redFromV * cr) << 16
                | clamp8(luma - t.greenFromU * cb - t.greenFromV * cr) << 8 | clamp8(luma + t.blueFromU * cb);
            std::memcpy(dst + size_t(x) * 4, &pixel, 4);
        }
    }
}

BandPlan planBands(int32_t rows, int32_t idleWorkers)
{
    BandPlan plan;
    if (rows <= 0)
        return { 1, 0, 0 };
    plan.bands = rows >= 64 ? std::clamp(idleWorkers, 0, 15) + 1 : 1;
    plan.rowsPerBand = rows / plan.bands;
    // 70 rows with 3 idle workers make 4 bands: three of 17 rows and a last one of 19.
    plan.lastBandRows = rows - plan.rowsPerBand * (plan.bands - 1);
    return plan;
}

} // namespace tapestry::yuv
