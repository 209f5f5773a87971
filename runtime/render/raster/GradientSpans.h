#pragma once

#include "runtime/render/raster/RGBI.h"

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
struct GradientFill;

// The painters of gradient fills. A pixel (x, y) of the current row is the point (x * 256, y * 256)
// mapped into gradient space by the fill's device matrix; its ratio goes through the spread method
// onto the ramp. Below factor 8 the 32-bit ramp is read (linear and radial spans step their
// coordinates by the matrix's a and b terms, focal spans step the quadratic incrementally); from
// factor 8 the float ramp is interpolated between entries and ordered-dithered.

// The gradient step of RColor::buildCache: installs the painters and takes the fill's ramps. False
// when the 32-bit ramp cannot be had: the fill then paints its current colour as a solid one and
// stays unprepared.
bool prepareGradientFill(RColor* fill, RRaster* raster);
// Gives back the shared ramp and frees the float ramp (both pointers cleared).
void releaseGradientRamps(GradientFill* data);

void gradientDrawRun(RColor* fill, int32_t x0, int32_t x1, int flag);
// Composites the gradient over the span (blend modes below 2), or through the fill's layer tables
// and blend mode; an opaque fill without layers overwrites the span.
void gradientCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
// Writes the gradient's colours of x0..x1-1 into the span (nothing without a ramp).
void gradientBuildSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void gradientBuildPixel(RColor* fill, int32_t x);
void gradientBuildPixelFloat(RColor* fill, int32_t x);

// The ratio of a pad radial gradient at gradient-space point (u, v): the integer square root of
// the radius (256 from the circle of radius 2^22 outwards).
int32_t radialRatio(int64_t u, int64_t v);

// 8 x 8 ordered-dither offsets of the float painters: the Bayer index n / 64.
extern const float GradientDitherMatrix[8][8];

// The vector unit's 8-bit estimates of 1 / sqrt(x) and 1 / x in single precision, computed the same
// way on every machine. The focal painters' fast form takes the square root as the reciprocal
// estimate of the reciprocal square-root estimate.
float reciprocalSqrtEstimate(float x);
float reciprocalEstimate(float x);

} // namespace tapestry
