/*
 * Turns dequantised coefficients and reference samples into 8 x 8 blocks, and smooths and measures
 * samples in place. A residual is made by scaling coefficients out of zig-zag order into a raster
 * block, transforming its rows and then its columns; the DC form skips this and fills the block
 * with one value. The interpolation filters write a packed block with a stride of 8, whatever the
 * stride of the source. No function keeps state or checks bounds, so the caller must make sure
 * that the samples around a block are readable, which for the filters includes neighbours outside
 * it.
 */
#include "runtime/media/Vp6Kernels.h"

#include <algorithm>
#include <cstdlib>

namespace tapestry {

namespace {

// clang-format off
const uint8_t kVp6ZigZag[64] = {
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Indexed by filter set, phase in eighths and tap; the taps apply to the samples at -1, 0, 1 and 2
// steps from the origin. The four taps of a phase add up to 128, so a flat area comes out
// unchanged after the shift by 7. Phase 0 is the plain sample.
const int16_t kVp6FourTap[17][8][4] = {
    { { 0, 128, 0, 0 }, { -3, 122, 9, 0 }, { -4, 109, 24, -1 }, { -5, 91, 45, -3 }, { -4, 68, 68, -4 }, { -3, 45, 91, -5 }, { -1, 24, 109, -4 }, { 0, 9, 122, -3 } },
    { { 0, 128, 0, 0 }, { -4, 124, 9, -1 }, { -5, 110, 25, -2 }, { -6, 91, 46, -3 }, { -5, 69, 69, -5 }, { -3, 46, 91, -6 }, { -2, 25, 110, -5 }, { -1, 9, 124, -4 } },
    { { 0, 128, 0, 0 }, { -4, 123, 10, -1 }, { -6, 110, 26, -2 }, { -7, 92, 47, -4 }, { -6, 70, 70, -6 }, { -4, 47, 92, -7 }, { -2, 26, 110, -6 }, { -1, 10, 123, -4 } },
    { { 0, 128, 0, 0 }, { -5, 124, 10, -1 }, { -7, 110, 27, -2 }, { -7, 91, 48, -4 }, { -6, 70, 70, -6 }, { -4, 48, 92, -8 }, { -2, 27, 110, -7 }, { -1, 10, 124, -5 } },
    { { 0, 128, 0, 0 }, { -6, 124, 11, -1 }, { -8, 111, 28, -3 }, { -8, 92, 49, -5 }, { -7, 71, 71, -7 }, { -5, 49, 92, -8 }, { -3, 28, 111, -8 }, { -1, 11, 124, -6 } },
    { { 0, 128, 0, 0 }, { -6, 123, 12, -1 }, { -9, 111, 29, -3 }, { -9, 93, 50, -6 }, { -8, 72, 72, -8 }, { -6, 50, 93, -9 }, { -3, 29, 111, -9 }, { -1, 12, 123, -6 } },
    { { 0, 128, 0, 0 }, { -7, 124, 12, -1 }, { -10, 111, 30, -3 }, { -10, 93, 51, -6 }, { -9, 73, 73, -9 }, { -6, 51, 93, -10 }, { -3, 30, 111, -10 }, { -1, 12, 124, -7 } },
    { { 0, 128, 0, 0 }, { -7, 123, 13, -1 }, { -11, 112, 31, -4 }, { -11, 94, 52, -7 }, { -10, 74, 74, -10 }, { -7, 52, 94, -11 }, { -4, 31, 112, -11 }, { -1, 13, 123, -7 } },
    { { 0, 128, 0, 0 }, { -8, 124, 13, -1 }, { -12, 112, 32, -4 }, { -12, 94, 53, -7 }, { -10, 74, 74, -10 }, { -7, 53, 94, -12 }, { -4, 32, 112, -12 }, { -1, 13, 124, -8 } },
    { { 0, 128, 0, 0 }, { -9, 124, 14, -1 }, { -13, 112, 33, -4 }, { -13, 95, 54, -8 }, { -11, 75, 75, -11 }, { -8, 54, 95, -13 }, { -4, 33, 112, -13 }, { -1, 14, 124, -9 } },
    { { 0, 128, 0, 0 }, { -9, 123, 15, -1 }, { -14, 113, 34, -5 }, { -14, 95, 55, -8 }, { -12, 76, 76, -12 }, { -8, 55, 95, -14 }, { -5, 34, 112, -13 }, { -1, 15, 123, -9 } },
    { { 0, 128, 0, 0 }, { -10, 124, 15, -1 }, { -14, 113, 34, -5 }, { -15, 96, 56, -9 }, { -13, 77, 77, -13 }, { -9, 56, 96, -15 }, { -5, 34, 113, -14 }, { -1, 15, 124, -10 } },
    { { 0, 128, 0, 0 }, { -10, 123, 16, -1 }, { -15, 113, 35, -5 }, { -16, 98, 56, -10 }, { -14, 78, 78, -14 }, { -10, 56, 98, -16 }, { -5, 35, 113, -15 }, { -1, 16, 123, -10 } },
    { { 0, 128, 0, 0 }, { -11, 124, 17, -2 }, { -16, 113, 36, -5 }, { -17, 98, 57, -10 }, { -14, 78, 78, -14 }, { -10, 57, 98, -17 }, { -5, 36, 113, -16 }, { -2, 17, 124, -11 } },
    { { 0, 128, 0, 0 }, { -12, 125, 17, -2 }, { -17, 114, 37, -6 }, { -18, 99, 58, -11 }, { -15, 79, 79, -15 }, { -11, 58, 99, -18 }, { -6, 37, 114, -17 }, { -2, 17, 125, -12 } },
    { { 0, 128, 0, 0 }, { -12, 124, 18, -2 }, { -18, 114, 38, -6 }, { -19, 99, 59, -11 }, { -16, 80, 80, -16 }, { -11, 59, 99, -19 }, { -6, 38, 114, -18 }, { -2, 18, 124, -12 } },
    { { 0, 128, 0, 0 }, { -4, 118, 16, -2 }, { -7, 106, 34, -5 }, { -8, 90, 53, -7 }, { -8, 72, 72, -8 }, { -7, 53, 90, -8 }, { -5, 34, 106, -7 }, { -2, 16, 118, -4 } },
};
// clang-format on

uint8_t vp6Clamp(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Multiplies by a 16-bit fraction and rounds down. The product is formed unsigned because sums
// such as A - C can push it past 31 bits, where a signed product would be undefined. The shift is
// on the signed value: 46341 times 100 gives 70, and times -100 gives -71.
int32_t vp6Mul(int32_t c, int32_t v) { return int32_t(uint32_t(c) * uint32_t(v)) >> 16; }

// One pass of the integer inverse DCT over eight inputs at `stride`; the column pass rounds and shifts.
void vp6IdctPass(const int16_t* in, int32_t inStride, int16_t* out, int32_t outStride, bool columnPass)
{
    // C1 to C7 are cos(k * pi / 16) scaled by 65536, for k from 1 to 7.
    constexpr int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;
    const int32_t x0 = in[0], x1 = in[inStride], x2 = in[2 * inStride], x3 = in[3 * inStride];
    const int32_t x4 = in[4 * inStride], x5 = in[5 * inStride], x6 = in[6 * inStride], x7 = in[7 * inStride];
    // This shortcut changes no result: with zero input the column pass would be left with its
    // rounding term alone, and 8 >> 4 is 0.
    if (!(x0 | x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
        for (int32_t i = 0; i < 8; ++i)
            out[i * outStride] = 0;
        return;
    }
    const int32_t A = vp6Mul(C1, x1) + vp6Mul(C7, x7);
    const int32_t B = vp6Mul(C7, x1) - vp6Mul(C1, x7);
    const int32_t C = vp6Mul(C3, x3) + vp6Mul(C5, x5);
    const int32_t D = vp6Mul(C3, x5) - vp6Mul(C5, x3);
    const int32_t Ad = vp6Mul(C4, A - C);
    const int32_t Bd = vp6Mul(C4, B - D);
    const int32_t Cd = A + C;
    const int32_t Dd = B + D;
    const int32_t E = vp6Mul(C4, x0 + x4);
    const int32_t F = vp6Mul(C4, x0 - x4);
    const int32_t G = vp6Mul(C2, x2) + vp6Mul(C6, x6);
    const int32_t H = vp6Mul(C6, x2) - vp6Mul(C2, x6);
    // The rounding term goes into Ed, Gd, Add and Fd but not into Bdd or Hd, because an output is
    // built from exactly one of the first four and so receives the 8 once.
    const int32_t round = columnPass ? 8 : 0;
    const int32_t Ed = E - G + round;
    const int32_t Gd = E + G + round;
    const int32_t Add = F + Ad + round;
    const int32_t Bdd = Bd - H;
    const int32_t Fd = F - Ad + round;
    const int32_t Hd = Bd + H;
    const int32_t y[8] = { Gd + Cd, Add + Hd, Add - Hd, Ed + Dd, Ed - Dd, Fd + Bdd, Fd - Bdd, Gd - Cd };
    // The row pass keeps its extra precision and the column pass drops four bits. A lone
    // dequantised DC of 1024 becomes 724 after the rows and 511 after the columns, then (511 + 8)
    // >> 4 = 32, the same as vp6DcValue gives.
    for (int32_t i = 0; i < 8; ++i)
        out[i * outStride] = int16_t(columnPass ? y[i] >> 4 : y[i]);
}

// The first `positions` coefficients are used and the rest count as zero. Rows must go before
// columns: both passes truncate, and only the column pass rounds and scales down, so swapping them
// would alter the residual.
void vp6Idct(const int16_t* coefficients, const int16_t* factors, int16_t* residual, int32_t positions)
{
    // Must start at zero, since the reduced form fills just ten entries.
    int16_t block[64] = {};
    // Both inputs are in zig-zag order; position 2, for example, lands at raster index 8, the
    // start of the second row.
    for (int32_t i = 0; i < positions; ++i)
        block[kVp6ZigZag[i]] = int16_t(int32_t(coefficients[i]) * factors[i]);
    int16_t rows[64];
    for (int32_t r = 0; r < 8; ++r)
        vp6IdctPass(block + 8 * r, 1, rows + 8 * r, 1, false);
    for (int32_t c = 0; c < 8; ++c)
        vp6IdctPass(rows + c, 8, residual + c, 8, true);
}

} // namespace

// Divides by 32 with a bias of 15, so an exact half goes down: a product of 16 gives 0 and 17
// gives 1. With dc 3 and factor 20 the result is (60 + 15) >> 5 = 2.
int32_t vp6DcValue(int32_t dc, int32_t factor0) { return (dc * factor0 + 15) >> 5; }

// Reads coefficient 0 and factor 0 alone, so any other coefficient in the block would be lost.
void vp6IdctDcOnly(const int16_t* coefficients, const int16_t* factors, int16_t* residual)
{
    const int16_t v = int16_t(vp6DcValue(coefficients[0], factors[0]));
    for (int32_t i = 0; i < 64; ++i)
        residual[i] = v;
}

// Zig-zag positions 0-9 lie within the first four rows and columns, so the last four row passes
// take the zero shortcut. The result equals the full form only if positions 10-63 are zero.
void vp6IdctReduced(const int16_t* coefficients, const int16_t* factors, int16_t* residual)
{
    vp6Idct(coefficients, factors, residual, 10);
}

void vp6IdctFull(const int16_t* coefficients, const int16_t* factors, int16_t* residual)
{
    vp6Idct(coefficients, factors, residual, 64);
}

// The threshold never rises as the quantiser grows. Negative values are treated as 0 and anything
// above 62 gives 2, so the table is not read out of range.
int32_t vp6LoopFilterThreshold(int32_t quantiser)
{
    static const uint8_t kFirst[10] = { 14, 14, 13, 13, 12, 12, 10, 10, 10, 10 };
    if (quantiser < 10)
        return kFirst[std::max(quantiser, 0)];
    if (quantiser <= 35)
        return 8;
    if (quantiser <= 41)
        return 7;
    if (quantiser <= 47)
        return 6;
    if (quantiser <= 51)
        return 5;
    if (quantiser <= 58)
        return 4;
    if (quantiser <= 62)
        return 3;
    return 2;
}

// The pointer is to the first sample after the edge. Two samples before the edge and two from it
// onwards are read, and the two that touch the edge are changed.
void vp6LoopFilterLine(uint8_t* q0, int32_t step, int32_t t)
{
    uint8_t* p0 = q0 - step;
    // The correction is applied in full up to t, fades to nothing at 2t, and is dropped beyond, so
    // that real picture edges survive. With t = 14, samples 100, 100 | 108, 108 give v = 2 and
    // become 102 | 106; 100, 100 | 180, 180 give v = 20, reduced to 8, so 108 | 172.
    const int32_t v = (int32_t(p0[-step]) - 3 * p0[0] + 3 * q0[0] - q0[step] + 4) >> 3;
    const int32_t magnitude = std::abs(v);
    int32_t a = 0;
    if (magnitude <= t)
        a = v;
    else if (magnitude < 2 * t)
        a = (v < 0 ? -1 : 1) * (2 * t - magnitude);
    const int32_t p = p0[0];
    const int32_t q = q0[0];
    p0[0] = vp6Clamp(p + a);
    q0[0] = vp6Clamp(q - a);
}

uint32_t vp6BlockVariance(const uint8_t* source, int32_t stride)
{
    uint32_t s1 = 0;
    uint32_t s2 = 0;
    for (int32_t r = 0; r < 8; r += 2) {
        for (int32_t c = 0; c < 8; c += 2) {
            const uint32_t v = source[r * stride + c];
            s1 += v;
            s2 += v * v;
        }
    }
    // This is the mean of the squares less the square of the mean, scaled by 256 before the shift.
    // It cannot go below zero, and 16 * s2 is at most 16646400, so 32 bits are enough. Eight
    // samples of 10 and eight of 20 give (64000 - 57600) >> 8 = 25.
    return (16 * s2 - s1 * s1) >> 8;
}

// The two weights add up to 128. At px = 2 they are 96 and 32, so neighbours 100 and 200 give
// (9600 + 6400 + 64) >> 7 = 125. No clamp is needed because neither weight is negative.
void vp6FilterBilinear(const uint8_t* origin, int32_t stride, int32_t px, int32_t py, uint8_t* out)
{
    const int32_t ha = 128 - 16 * px, hb = 16 * px;
    const int32_t va = 128 - 16 * py, vb = 16 * py;
    if (px && py) {
        // The vertical step mixes each row with the next, so a ninth row is needed; a ninth column
        // is read for the same reason.
        int32_t rows[9][8];
        for (int32_t r = 0; r < 9; ++r) {
            const uint8_t* s = origin + r * stride;
            for (int32_t c = 0; c < 8; ++c)
                rows[r][c] = (ha * s[c] + hb * s[c + 1] + 64) >> 7;
        }
        for (int32_t r = 0; r < 8; ++r) {
            for (int32_t c = 0; c < 8; ++c)
                out[r * 8 + c] = uint8_t((va * rows[r][c] + vb * rows[r + 1][c] + 64) >> 7);
        }
        return;
    }
    const int32_t step = px ? 1 : stride;
    const int32_t a = px ? ha : va, b = px ? hb : vb;
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* s = origin + r * stride;
        for (int32_t c = 0; c < 8; ++c)
            out[r * 8 + c] = uint8_t((a * s[c] + b * s[c + step] + 64) >> 7);
    }
}

void vp6FilterFourTap(const uint8_t* origin, int32_t stride, int32_t px, int32_t py, int32_t set, uint8_t* out)
{
    const int16_t* h = kVp6FourTap[set][px];
    const int16_t* v = kVp6FourTap[set][py];
    // The negative outer taps can overshoot the byte range: taps -8, 72, 72, -8 on samples 0, 255,
    // 255, 0 give 287, which is clamped to 255.
    auto tap = [](const int16_t* t, int32_t s0, int32_t s1, int32_t s2, int32_t s3) {
        return vp6Clamp((t[0] * s0 + t[1] * s1 + t[2] * s2 + t[3] * s3 + 64) >> 7);
    };
    if (px && py) {
        // Covers source rows -1 to 9, one above the block and two below it, so rows[r + 1] is the
        // row of output r. The horizontal results are rounded and clamped to bytes before the
        // vertical pass, so exchanging the passes could change the output.
        uint8_t rows[11][8];
        for (int32_t r = 0; r < 11; ++r) {
            const uint8_t* s = origin + (r - 1) * stride;
            for (int32_t c = 0; c < 8; ++c)
                rows[r][c] = tap(h, s[c - 1], s[c], s[c + 1], s[c + 2]);
        }
        for (int32_t r = 0; r < 8; ++r) {
            for (int32_t c = 0; c < 8; ++c)
                out[r * 8 + c] = tap(v, rows[r][c], rows[r + 1][c], rows[r + 2][c], rows[r + 3][c]);
        }
        return;
    }
    // With one phase at zero a single pass is run along the other direction, reading one sample
    // before the block and two after it.
    const int32_t step = px ? 1 : stride;
    const int16_t* t = px ? h : v;
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* s = origin + r * stride;
        for (int32_t c = 0; c < 8; ++c)
            out[r * 8 + c] = tap(t, s[c - step], s[c], s[c + step], s[c + 2 * step]);
    }
}

} // namespace tapestry
