#pragma once

#include <cstdint>

namespace tapestry {

struct RGBI;

// The bilinear samplers of 32-bit premultiplied bitmaps, over a parameter block: steps and start
// position (16.16 texels), the last column and row, the offsets that wrap a right neighbour to column
// 0 (1 - width, in pixels) and a lower neighbour to row 0 (-row bytes * (height - 1)), the pixels,
// their row bytes, the count and the output. The texel (col, row) is blended with its right, lower
// and lower-right neighbours by the 8-bit fractions of the position; the block's position is left
// after the last pixel.
struct BilinearSpanBlock {
    int32_t dudx;
    int32_t dvdx;
    int32_t u;
    int32_t v;
    int32_t lastColumn;
    int32_t lastRow;
    int32_t wrapColumn;
    int32_t wrapRow;
    const uint8_t* pixels;
    int32_t rowBytes;
    int32_t count;
    void* output;
};

// Writes RGBI pixels.
void bilinearSpanToRgbi(BilinearSpanBlock& block);
// Writes 32-bit pixels, alphaOr ORed into each.
void bilinearSpanTo32(BilinearSpanBlock& block, uint32_t alphaOr);

} // namespace tapestry
