/*
 * Converts 8x8 blocks between samples and transform coefficients, and builds motion-compensated
 * predictions, with stateless functions that work on the caller's buffers. The sample and full
 * residual inverses share one two-pass core and differ in how they narrow its result; the reduced
 * and DC-only forms skip work that zero coefficients make needless. Both block predictors go
 * through one template that settles source position and phase once per block, then runs a loop
 * built for that phase. Pointers, strides and positions are not checked here, so the callers keep
 * each access within its buffers.
 */
#include "runtime/media/H263Kernels.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// 13-bit fixed-point constants of the factorisation.
constexpr int32_t kFix0298 = 2446;
constexpr int32_t kFix0390 = 3196;
constexpr int32_t kFix0541 = 4433;
constexpr int32_t kFix0765 = 6270;
constexpr int32_t kFix0899 = 7373;
// 1.175876 times 8192 is 9632.8, stored as 9633; the other factors are scaled the same way.
constexpr int32_t kFix1175 = 9633;
constexpr int32_t kFix1501 = 12299;
constexpr int32_t kFix1847 = 15137;
constexpr int32_t kFix1961 = 16069;
constexpr int32_t kFix2053 = 16819;
constexpr int32_t kFix2562 = 20995;
constexpr int32_t kFix3072 = 25172;
constexpr int kConstBits = 13;
// The first pass leaves its output scaled by 4, so its rounding costs less precision; the second
// pass shifts these two bits out again.
constexpr int kPassBits = 2;

// Adding half before the shift rounds to nearest with ties going up: descale(5, 1) is 3 and
// descale(-5, 1) is -2. n must be at least 1.
inline int32_t descale(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }
inline int64_t descale(int64_t x, int n) { return (x + (int64_t(1) << (n - 1))) >> n; }
inline int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// One 8-point inverse transform over in[0], in[step]... into out[0], out[outStep]..., with the
// given descale.
template <typename Out> inline void idct8(const int32_t* in, int step, Out* out, int outStep, int shift)
{
    // Even half: inputs 2 and 6 are rotated with one shared product, which saves a multiplication.
    int64_t z2 = in[2 * step];
    int64_t z3 = in[6 * step];
    int64_t z1 = (z2 + z3) * kFix0541;
    int64_t tmp2 = z1 + z3 * -kFix1847;
    int64_t tmp3 = z1 + z2 * kFix0765;
    z2 = in[0];
    z3 = in[4 * step];
    // Inputs 0 and 4 get the 13-bit scale of the products they are added to. A multiplication is
    // used because the sums can be negative.
    int64_t tmp0 = (z2 + z3) * (1 << kConstBits);
    int64_t tmp1 = (z2 - z3) * (1 << kConstBits);
    const int64_t tmp10 = tmp0 + tmp3;
    const int64_t tmp13 = tmp0 - tmp3;
    const int64_t tmp11 = tmp1 + tmp2;
    const int64_t tmp12 = tmp1 - tmp2;

    // Odd half: inputs 7, 5, 3 and 1 pass through shared sums, so each z term serves two outputs
    // and must be complete before the tmp sums below.
    tmp0 = in[7 * step];
    tmp1 = in[5 * step];
    tmp2 = in[3 * step];
    tmp3 = in[1 * step];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    int64_t z4 = tmp1 + tmp3;
    const int64_t z5 = (z3 + z4) * kFix1175;
    tmp0 *= kFix0298;
    tmp1 *= kFix2053;
    tmp2 *= kFix3072;
    tmp3 *= kFix1501;
    z1 *= -kFix0899;
    z2 *= -kFix2562;
    z3 *= -kFix1961;
    z4 *= -kFix0390;
    z3 += z5;
    z4 += z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    // Outputs n and 7 - n are the sum and difference of the same pair. The cast narrows without
    // clamping, so with a 16-bit Out the result has to fit.
    out[0 * outStep] = static_cast<Out>(descale(tmp10 + tmp3, shift));
    out[7 * outStep] = static_cast<Out>(descale(tmp10 - tmp3, shift));
    out[1 * outStep] = static_cast<Out>(descale(tmp11 + tmp2, shift));
    out[6 * outStep] = static_cast<Out>(descale(tmp11 - tmp2, shift));
    out[2 * outStep] = static_cast<Out>(descale(tmp12 + tmp1, shift));
    out[5 * outStep] = static_cast<Out>(descale(tmp12 - tmp1, shift));
    out[3 * outStep] = static_cast<Out>(descale(tmp13 + tmp0, shift));
    out[4 * outStep] = static_cast<Out>(descale(tmp13 - tmp0, shift));
}

// The two passes into a 64-entry work result of int32 (before clamping or narrowing).
void inverseTwoPass(const int32_t in[64], int32_t result[64])
{
    int32_t work[64];
    for (int column = 0; column < 8; ++column) {
        const int32_t* c = in + column;
        // The shortcut is exact: the full pass would give (dc * 8192 + 1024) >> 11, which is also
        // dc * 4. It changes speed, never the result.
        if (!c[8] && !c[16] && !c[24] && !c[32] && !c[40] && !c[48] && !c[56]) {
            const int32_t dc = c[0] * (1 << kPassBits);
            for (int row = 0; row < 8; ++row)
                work[row * 8 + column] = dc;
            continue;
        }
        idct8(c, 8, work + column, 8, kConstBits - kPassBits);
    }
    for (int row = 0; row < 8; ++row) {
        const int32_t* r = work + row * 8;
        int32_t* out = result + row * 8;
        // This also matches the full row pass bit for bit. A lone DC of 80 becomes 320 in the
        // column pass and (320 + 16) >> 5 = 10 here, an eighth of the coefficient.
        if (!r[1] && !r[2] && !r[3] && !r[4] && !r[5] && !r[6] && !r[7]) {
            const int32_t value = descale(r[0], kPassBits + 3);
            for (int k = 0; k < 8; ++k)
                out[k] = value;
            continue;
        }
        // The shift of 18 removes 13 constant bits, the 2 bits kept by the first pass and the
        // factor 8 that the two unnormalised passes build up.
        idct8(r, 1, out, 1, kConstBits + kPassBits + 3);
    }
}

} // namespace

// Transforms the rows, then the columns, in place in a 32-bit copy. The products are 32-bit too,
// which suits samples and residuals of -255..255 but not the whole int16_t range.
void forwardDct(const int16_t in[64], int32_t out[64])
{
    int32_t data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = in[i];
    for (int pass = 0; pass < 2; ++pass) {
        // step walks along a line and lineStep moves to the next one, so pass 0 takes rows and
        // pass 1 columns with the same body.
        const int step = pass == 0 ? 1 : 8;
        const int lineStep = pass == 0 ? 8 : 1;
        for (int line = 0; line < 8; ++line) {
            int32_t* d = data + line * lineStep;
            // All eight inputs are read into temporaries before the first write to d, which is
            // what allows working in place.
            const int32_t tmp0 = d[0] + d[7 * step];
            int32_t tmp7 = d[0] - d[7 * step];
            const int32_t tmp1 = d[1 * step] + d[6 * step];
            int32_t tmp6 = d[1 * step] - d[6 * step];
            const int32_t tmp2 = d[2 * step] + d[5 * step];
            int32_t tmp5 = d[2 * step] - d[5 * step];
            const int32_t tmp3 = d[3 * step] + d[4 * step];
            int32_t tmp4 = d[3 * step] - d[4 * step];
            const int32_t tmp10 = tmp0 + tmp3;
            const int32_t tmp13 = tmp0 - tmp3;
            const int32_t tmp11 = tmp1 + tmp2;
            const int32_t tmp12 = tmp1 - tmp2;
            // Pass 0 keeps two extra bits in its products, and pass 1 drops them together with the
            // factor 8.
            const int rotated = pass == 0 ? kConstBits - kPassBits : kConstBits + kPassBits + 3;
            // Outputs 0 and 4 need no constant, so they are scaled directly. For a flat block of
            // 100 the row pass gives 800 * 4 = 3200 and the column pass (25600 + 16) >> 5 = 800, 8
            // times the mean.
            if (pass == 0) {
                d[0] = (tmp10 + tmp11) * (1 << kPassBits);
                d[4 * step] = (tmp10 - tmp11) * (1 << kPassBits);
            } else {
                d[0] = descale(tmp10 + tmp11, kPassBits + 3);
                d[4 * step] = descale(tmp10 - tmp11, kPassBits + 3);
            }
            int32_t z1 = (tmp12 + tmp13) * kFix0541;
            d[2 * step] = descale(z1 + tmp13 * kFix0765, rotated);
            d[6 * step] = descale(z1 + tmp12 * -kFix1847, rotated);
            // Odd outputs use the same constants and shared sums as the odd half of idct8, but on
            // differences of mirrored inputs.
            z1 = tmp4 + tmp7;
            int32_t z2 = tmp5 + tmp6;
            int32_t z3 = tmp4 + tmp6;
            int32_t z4 = tmp5 + tmp7;
            const int32_t z5 = (z3 + z4) * kFix1175;
            tmp4 *= kFix0298;
            tmp5 *= kFix2053;
            tmp6 *= kFix3072;
            tmp7 *= kFix1501;
            z1 *= -kFix0899;
            z2 *= -kFix2562;
            z3 *= -kFix1961;
            z4 *= -kFix0390;
            z3 += z5;
            z4 += z5;
            d[7 * step] = descale(tmp4 + z1 + z3, rotated);
            d[5 * step] = descale(tmp5 + z2 + z4, rotated);
            d[3 * step] = descale(tmp6 + z2 + z3, rotated);
            d[1 * step] = descale(tmp7 + z1 + z4, rotated);
        }
    }
    for (int i = 0; i < 64; ++i)
        out[i] = data[i];
}

// Writes finished samples with no prediction added, so the clamp has to happen here.
void inverseDctToSamples(const int32_t coefficients[64], uint8_t* destination, int32_t stride)
{
    int32_t result[64];
    inverseTwoPass(coefficients, result);
    for (int row = 0; row < 8; ++row)
        for (int k = 0; k < 8; ++k)
            destination[row * stride + k] = static_cast<uint8_t>(clampByte(result[row * 8 + k]));
}

// Residuals stay signed and unclamped; predictBlockAddResidual clamps after adding them to the
// prediction.
void inverseDctFull(const int32_t coefficients[64], int16_t* destination, int32_t pitch)
{
    int32_t result[64];
    inverseTwoPass(coefficients, result);
    for (int row = 0; row < 8; ++row)
        for (int k = 0; k < 8; ++k)
            destination[row * pitch + k] = static_cast<int16_t>(result[row * 8 + k]);
}

void inverseDctReduced(const int32_t coefficients[64], int16_t* destination, int32_t pitch)
{
    // Only rows 0-3 of column 0, 0-2 of column 1, 0-1 of column 2 and row 0 of column 3 can be non-zero:
    // the column pass runs over four columns and the row pass sees only inputs 0-3.
    int32_t work[64] = {};
    for (int column = 0; column < 4; ++column) {
        const int32_t* c = coefficients + column;
        // Rows 4 to 7 are not tested, yet idct8 still reads them, so they must really be zero. The
        // zeroed columns 4 to 7 of work are likewise read by the row pass.
        if (!c[8] && !c[16] && !c[24]) {
            const int32_t dc = c[0] * (1 << kPassBits);
            for (int row = 0; row < 8; ++row)
                work[row * 8 + column] = dc;
            continue;
        }
        idct8(c, 8, work + column, 8, kConstBits - kPassBits);
    }
    for (int row = 0; row < 8; ++row) {
        const int32_t* r = work + row * 8;
        int16_t* out = destination + row * pitch;
        if (!r[1] && !r[2] && !r[3]) {
            const int16_t value = static_cast<int16_t>(descale(r[0], kPassBits + 3));
            for (int k = 0; k < 8; ++k)
                out[k] = value;
            continue;
        }
        idct8(r, 1, out, 1, kConstBits + kPassBits + 3);
    }
}

void inverseDctDcOnly(const int32_t coefficients[64], int16_t* destination, int32_t pitch)
{
    // Equals the two-pass result for a lone DC, as (4 * dc + 16) >> 5 is (dc + 4) >> 3. A DC of 20
    // gives 3, and -20 gives -2.
    const int16_t value = static_cast<int16_t>((coefficients[0] + 4) >> 3);
    for (int row = 0; row < 8; ++row)
        for (int k = 0; k < 8; ++k)
            destination[row * pitch + k] = value;
}

void inverseDctToResidual(const int32_t coefficients[64], int16_t* destination, int32_t pitch, int32_t scanEnd)
{
    // For a block whose non-zero coefficients fit the chosen variant, all three give identical
    // residuals, so the choice only saves time. A scanEnd that is too small would silently drop
    // coefficients.
    if (scanEnd < 2)
        inverseDctDcOnly(coefficients, destination, pitch);
    else if (scanEnd < 10)
        inverseDctReduced(coefficients, destination, pitch);
    else
        inverseDctFull(coefficients, destination, pitch);
}

void inverseDctToBlock(const int32_t coefficients[64], int16_t block[64]) { inverseDctFull(coefficients, block, 8); }

namespace {

// One routine per half-sample phase (bit 0 horizontal, bit 1 vertical), so the inner loop carries
// no choice.
template <int Phase, bool AddResidual>
void predictPhase(const uint8_t* source, uint8_t* out, const int16_t* residual, int32_t residualPitch, int32_t stride)
{
    for (int row = 0; row < 8; ++row) {
        const uint8_t* a = source + static_cast<intptr_t>(row) * stride;
        // The row below is read only in phases 2 and 3, and column 8 only in phases 1 and 3. A
        // full-sample vector therefore touches exactly 8x8 samples, a diagonal one 9x9.
        const uint8_t* c = a + stride;
        uint8_t* line = out + static_cast<intptr_t>(row) * stride;
        for (int k = 0; k < 8; ++k) {
            int32_t value;
            if constexpr (Phase == 0)
                value = a[k];
            else if constexpr (Phase == 1)
                value = (a[k] + a[k + 1] + 1) >> 1;
            else if constexpr (Phase == 2)
                value = (a[k] + c[k] + 1) >> 1;
            else
                value = (a[k] + a[k + 1] + c[k] + c[k + 1] + 2) >> 2;
            // An average of bytes stays within 0..255, so clamping is needed only once a residual
            // is added.
            if constexpr (AddResidual)
                value = clampByte(value + residual[row * residualPitch + k]);
            line[k] = static_cast<uint8_t>(value);
        }
    }
}

template <bool AddResidual>
void predict(const uint8_t* reference, int32_t x, int32_t y, int32_t vx, int32_t vy, uint8_t* destination,
    const int16_t* residual, int32_t residualPitch, int32_t stride)
{
    // The arithmetic shift floors and the low bit is the remaining half, also for negative
    // vectors: -3 gives -2 whole samples plus a half, which is -1.5.
    const uint8_t* source = reference + static_cast<intptr_t>(y + (vy >> 1)) * stride + (x + (vx >> 1));
    // The destination takes no vector: it is a plane origin with the same stride as the reference,
    // written at (x, y) itself.
    uint8_t* out = destination + static_cast<intptr_t>(y) * stride + x;
    switch (((vy & 1) << 1) | (vx & 1)) {
    case 0:
        predictPhase<0, AddResidual>(source, out, residual, residualPitch, stride);
        break;
    case 1:
        predictPhase<1, AddResidual>(source, out, residual, residualPitch, stride);
        break;
    case 2:
        predictPhase<2, AddResidual>(source, out, residual, residualPitch, stride);
        break;
    default:
        predictPhase<3, AddResidual>(source, out, residual, residualPitch, stride);
        break;
    }
}

} // namespace

void predictBlock(
    const uint8_t* reference, int32_t x, int32_t y, int32_t vx, int32_t vy, uint8_t* destination, int32_t stride)
{
    // The residual is never read in this instantiation, so null and pitch 0 are fine.
    predict<false>(reference, x, y, vx, vy, destination, nullptr, 0, stride);
}

void predictBlockAddResidual(const uint8_t* reference, int32_t x, int32_t y, int32_t vx, int32_t vy,
    uint8_t* destination, const int16_t* residual, int32_t residualPitch, int32_t stride)
{
    predict<true>(reference, x, y, vx, vy, destination, residual, residualPitch, stride);
}

void copyMacroblock(const uint8_t* const reference[3], int32_t x, int32_t y, uint8_t* const current[3],
    int32_t lumaStride, int32_t chromaStride)
{
    // Whole rows at a time: no interpolation.
    for (int row = 0; row < 16; ++row) {
        // One offset serves both planes, so reference and current must share their strides.
        const intptr_t offset = static_cast<intptr_t>(y + row) * lumaStride + x;
        std::memcpy(current[0] + offset, reference[0] + offset, 16);
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int row = 0; row < 8; ++row) {
            const intptr_t offset = static_cast<intptr_t>(y / 2 + row) * chromaStride + x / 2;
            std::memcpy(current[plane] + offset, reference[plane] + offset, 8);
        }
    }
}

int32_t chromaVector(int32_t v)
{
    // Quarter positions go to the half position: the magnitude halved, made odd unless v is a
    // multiple of 4, the sign kept (also for -1, whose half is 0).
    const int32_t magnitude = v < 0 ? -v : v;
    // A magnitude of 5 halves to 2 and becomes 3, 7 gives 3, and 4 stays at 2.
    int32_t c = magnitude / 2;
    if (magnitude % 4 != 0)
        c |= 1;
    return v < 0 ? -c : c;
}

H263Vector predictBlockVector(const H263Vector here[4], const H263Vector* left, const H263Vector* above,
    const H263Vector* aboveRight, int32_t block, bool firstRow)
{
    const H263Vector zero {};
    H263Vector a;
    H263Vector b;
    H263Vector c;
    switch (block) {
    case 0:
        // Blocks are numbered left to right, then top to bottom, so the left neighbour's block 1
        // and the upper neighbour's block 2 are the ones touching block 0.
        a = left ? left[1] : zero;
        b = above ? above[2] : zero;
        c = aboveRight ? aboveRight[2] : zero;
        break;
    case 1:
        a = here[0];
        b = above ? above[3] : zero;
        c = aboveRight ? aboveRight[2] : zero;
        break;
    case 2:
        a = left ? left[3] : zero;
        // Blocks 1 to 3 read earlier entries of here, so the caller has to fill it in block order.
        b = here[0];
        c = here[1];
        break;
    default:
        a = here[2];
        b = here[0];
        c = here[1];
        break;
    }
    // Blocks 2 and 3 have blocks of their own macroblock above them, so they use the median even
    // in the top row.
    if (firstRow && block < 2)
        return a;
    // The median of 3, -1 and 5 is max(-1, 3) = 3. Components are handled separately, so the
    // result may mix two candidates.
    auto median = [](int32_t p, int32_t q, int32_t r) { return std::max(std::min(p, q), std::min(std::max(p, q), r)); };
    return { median(a.x, b.x, c.x), median(a.y, b.y, c.y) };
}

int32_t chromaVectorFromSum(int32_t sum)
{
    // A sum of 16 is one whole chroma sample, or two half samples. The table rounds the remainder:
    // up to 2 gives 0, 3 to 13 gives 1, and 14 or 15 gives 2. A sum of 20 yields 2 + 1 = 3.
    static const int32_t kSixteenths[16] = { 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2 };
    const int32_t magnitude = sum < 0 ? -sum : sum;
    const int32_t value = 2 * (magnitude / 16) + kSixteenths[magnitude % 16];
    return sum < 0 ? -value : value;
}

} // namespace tapestry
