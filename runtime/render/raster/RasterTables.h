#pragma once

#include "runtime/render/raster/RGBI.h"

#include <array>
#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
struct MATRIX;
struct SPOINT;

// The process-wide tables of the rasterizer. The numeric tables are built at compile time; the
// worker count and the span-function tables are set by InitRasterTables, which the first raster's
// construction runs, and only read afterwards (also by band workers).

// 2^24 / n and 1 / n for n = 1..512 (entry 0 is 0): the step tables of curve set-up.
extern const std::array<uint32_t, 513> EdgeReciprocalTable;
extern const std::array<float, 513> FloatReciprocalTable;
// A 5-bit channel widened to 8 bits: 8v + 7 for v > 0, except entries 12 and 28 (95 and 223).
extern const std::array<uint8_t, 32> Expand5To8Table;
// The same values placed in a 32-bit word: red with alpha 255, and green.
extern const std::array<uint32_t, 32> Expand5To8RedTable;
extern const std::array<uint32_t, 32> Expand5To8GreenTable;
// Ordered-dither thresholds, rows top to bottom.
extern const uint8_t SolidDitherMatrix[4][4];
// An 8-bit channel dithered to 5 bits by a threshold of the pattern, saturating before the cut.
inline uint32_t ditherChannel(uint32_t channel, uint32_t threshold)
{
    return (channel + threshold > 255 ? 255 : channel + threshold) >> 3;
}

// Writes x1 - x0 span pixels at x0 of the raster's current row; the flag forces 32-bit alpha to 255.
using WriteSpanFn = void (*)(RRaster* raster, int32_t x0, int32_t x1, const RGBI* span, int flag);
// Reads x1 - x0 pixels at x0 of the current row (or a constant background).
using ReadSpanFn = void (*)(RRaster* raster, int32_t x0, int32_t x1, RGBI* out);
// The painter slots of a fill.
using DrawRunFn = void (*)(RColor* fill, int32_t x0, int32_t x1, int flag);
using CompositeSpanFn = void (*)(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
using BuildPixelFn = void (*)(RColor* fill, int32_t x);
using TransformPointFn = void (*)(const MATRIX& matrix, const SPOINT& in, SPOINT& out);

// Indexed by destination pixel format (0 5-5-5, 1 and 2 32-bit).
extern WriteSpanFn PackSpanTable[3];
extern DrawRunFn SolidRunTable[3];
extern ReadSpanFn UnpackSpanTable[3];
extern TransformPointFn transformPointHook;

// Builds what is not built at compile time, once per process: the worker count, the SIMD flag and
// the span-function tables. Safe to call from several threads.
void InitRasterTables();
bool rasterTablesBuilt();
// min(processor count, 15): the number of band workers and of per-worker fill copies.
int32_t rasterWorkerCount();
bool rasterUsesSimd();
// Whether the processor has 256-bit integer lanes: the span loops that use them are chosen at run
// time, with results equal to the loops without.
bool rasterHasAvx2();
// Whether it also has BMI2's shifts that keep their source (every processor with AVX2 so far has).
bool rasterHasAvx2AndBmi2();
// Whether the processor has the population count instruction.
bool rasterHasPopcnt();

// Maps a 16.16 point with a 16.16 fixed matrix: (a x + c y + (tx << 16)) >> 16, in 64 bits and
// saturated to the int32 range (y likewise).
void transformPointSaturated(const MATRIX& matrix, const SPOINT& in, SPOINT& out);

} // namespace tapestry
