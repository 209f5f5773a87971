#pragma once

#include <cstdint>

namespace tapestry {

// The 8x8 block kernels of the H.263 decoder and encoder: the integer transforms (the outputs are
// the true transform values: the DC of a block is 8 times its mean) and motion-compensated
// prediction with half-sample interpolation (rounding type 0). Coefficients are in raster order.

void forwardDct(const int16_t in[64], int32_t out[64]);
// Full inverse transform, rounded and clamped to 0..255.
void inverseDctToSamples(const int32_t coefficients[64], uint8_t* destination, int32_t stride);
// Inverse transforms to signed 16-bit residuals: the variant follows the scan position after the last
// coded coefficient (below 2 DC only, below 10 the reduced transform, else the full one).
void inverseDctToResidual(const int32_t coefficients[64], int16_t* destination, int32_t pitch, int32_t scanEnd);
void inverseDctFull(const int32_t coefficients[64], int16_t* destination, int32_t pitch);
void inverseDctReduced(const int32_t coefficients[64], int16_t* destination, int32_t pitch);
void inverseDctDcOnly(const int32_t coefficients[64], int16_t* destination, int32_t pitch);
void inverseDctToBlock(const int32_t coefficients[64], int16_t block[64]);

// 8x8 prediction from the reference plane at (x, y) moved by (vx, vy) half samples. The caller
// guarantees that every sample read lies inside the plane's allocation.
void predictBlock(
    const uint8_t* reference, int32_t x, int32_t y, int32_t vx, int32_t vy, uint8_t* destination, int32_t stride);
void predictBlockAddResidual(const uint8_t* reference, int32_t x, int32_t y, int32_t vx, int32_t vy,
    uint8_t* destination, const int16_t* residual, int32_t residualPitch, int32_t stride);
// Copies the co-located 16x16 luma and two 8x8 chroma blocks of a macroblock at luma (x, y).
void copyMacroblock(const uint8_t* const reference[3], int32_t x, int32_t y, uint8_t* const current[3],
    int32_t lumaStride, int32_t chromaStride);

// A motion vector in half samples.
struct H263Vector {
    int32_t x = 0;
    int32_t y = 0;
};
// The predictor of luma block `block` (0-3) of a macroblock, from its own earlier blocks (`here`) and
// the four block vectors of its left, upper and upper-right neighbours (null outside the picture):
// in the top row the left candidate alone for the first two blocks, else the median of the three.
H263Vector predictBlockVector(const H263Vector here[4], const H263Vector* left, const H263Vector* above,
    const H263Vector* aboveRight, int32_t block, bool firstRow);

// The chroma vector component of a one-vector macroblock and of a four-vector one (from the sum of
// its four block vectors).
int32_t chromaVector(int32_t lumaComponent);
int32_t chromaVectorFromSum(int32_t sum);

} // namespace tapestry
