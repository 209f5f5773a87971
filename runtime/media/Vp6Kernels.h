#pragma once

#include <cstdint>

namespace tapestry {

// The block arithmetic of VP6 reconstruction: the three inverse-transform forms, the loop filter across
// one block edge, the interpolation filters and the variance that chooses between them.

// Residual of every sample of a block holding only its DC (in quantised units).
int32_t vp6DcValue(int32_t dc, int32_t factor0);
// Inverse transforms of 64 coefficients in zig-zag order with their dequantisation factors; the
// reduced form reads only zig-zag positions 0-9. The residual is in raster order.
void vp6IdctDcOnly(const int16_t* coefficients, const int16_t* factors, int16_t* residual);
void vp6IdctReduced(const int16_t* coefficients, const int16_t* factors, int16_t* residual);
void vp6IdctFull(const int16_t* coefficients, const int16_t* factors, int16_t* residual);

// Loop-filter threshold of a quantiser (0-63).
int32_t vp6LoopFilterThreshold(int32_t quantiser);
// Filters the edge between p0 = samples[0] and q0 = samples[step] (p1 at -step, q1 at 2 step).
void vp6LoopFilterLine(uint8_t* q0, int32_t step, int32_t threshold);

// Variance of the 16 samples at the even rows and columns of an 8 x 8 block.
uint32_t vp6BlockVariance(const uint8_t* source, int32_t stride);

// 8 x 8 interpolations from the origin sample at phases px, py in eighths (not both 0).
void vp6FilterBilinear(const uint8_t* origin, int32_t stride, int32_t px, int32_t py, uint8_t* out);
void vp6FilterFourTap(const uint8_t* origin, int32_t stride, int32_t px, int32_t py, int32_t set, uint8_t* out);

} // namespace tapestry
