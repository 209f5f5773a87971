#pragma once

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
struct RGBI;

// The painters of shader fills (RColor type 7): every pixel's colour is what the fill's kernel
// computes at the pixel's centre in the fill's coordinate space.

// Preparation for a raster: the sample offsets, the colour lookup table of the fill's transform and
// the painters (runs always go through the span compositor). False without a record.
bool prepareShaderFill(RColor* fill, RRaster* raster);
// Writes the colours of x0..x1-1 of the raster's current row into span: the kernel runs over the
// span four pixels at a time, then over the remaining one to three; without an instance the span
// keeps its pixels. The fill's lookup table is applied to the n pixels in either case.
void shadeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void shaderCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void shaderBuildPixel(RColor* fill, int32_t x);

} // namespace tapestry
