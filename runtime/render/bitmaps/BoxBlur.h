#pragma once

#include <cstdint>

namespace tapestry {

// The constants of a fractional box blur of blur size b over a line of n elements. The window of
// output i weighs the 2h + 1 pixels around it by f = 2^subpixelShift and the two pixels just beyond
// by fractionWeight; its total weight W = f (2h + 1) + 2 fractionWeight never exceeds 253, so the
// sum of one 8-bit channel over a window fits in 16 bits.
struct BoxBlurSetup {
    int32_t half = 0; // h + 1
    int32_t span = 0; // 2h + 2
    int32_t shift = 0; // log2 W when dividing by a shift is exact, else 0
    int32_t recip24 = 0; // 2^24 / W + 1: divides by W in 24-bit fixed point
    int32_t edgeWeight = 0; // 2 f (h + 1)
    int32_t subpixelShift = 0;
    int32_t fractionWeight = 0; // m
    int32_t wholeMinusFraction = 0; // f - m
    int32_t shiftM = 0;
    int32_t shiftFM = 0;
    int32_t middle = 0; // n - (2h + 2): outputs whose window lies inside the line
};

// Fills setup for a line of n elements and blur size b; false when the blur would change nothing
// (b limited to 254 and to n / 2 is 1 or less).
bool setupBoxBlur(int32_t n, double b, BoxBlurSetup& setup);

// Blurs each of rows lines of n premultiplied ARGB pixels (srcRowBytes apart) with passes box
// filters of size b and writes the result transposed: row r becomes column r of the destination,
// its outputs dstColumnBytes apart and consecutive rows 4 bytes apart. Positions beyond the line
// repeat its end pixels. Without a blur the rows are transposed unchanged; passes 0 writes nothing.
void boxBlurPass32(const uint8_t* src, int64_t srcRowBytes, uint8_t* dst, int64_t dstColumnBytes, int32_t n,
    int32_t rows, int32_t passes, double b);
// The same for lines of bytes; consecutive rows go to consecutive destination bytes.
void boxBlurPass8(const uint8_t* src, int64_t srcRowBytes, uint8_t* dst, int64_t dstColumnStep, int32_t n, int32_t rows,
    int32_t passes, double b);

} // namespace tapestry
