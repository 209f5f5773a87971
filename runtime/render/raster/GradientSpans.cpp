#include "runtime/render/raster/GradientSpans.h"

#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/GradientRamp.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/render/raster/SpanPainters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tapestry {

const float GradientDitherMatrix[8][8] = {
    { 0 / 64.f, 32 / 64.f, 8 / 64.f, 40 / 64.f, 2 / 64.f, 34 / 64.f, 10 / 64.f, 42 / 64.f },
    { 48 / 64.f, 16 / 64.f, 56 / 64.f, 24 / 64.f, 50 / 64.f, 18 / 64.f, 58 / 64.f, 26 / 64.f },
    { 12 / 64.f, 44 / 64.f, 4 / 64.f, 36 / 64.f, 14 / 64.f, 46 / 64.f, 6 / 64.f, 38 / 64.f },
    { 60 / 64.f, 28 / 64.f, 52 / 64.f, 20 / 64.f, 62 / 64.f, 30 / 64.f, 54 / 64.f, 22 / 64.f },
    { 3 / 64.f, 35 / 64.f, 11 / 64.f, 43 / 64.f, 1 / 64.f, 33 / 64.f, 9 / 64.f, 41 / 64.f },
    { 51 / 64.f, 19 / 64.f, 59 / 64.f, 27 / 64.f, 49 / 64.f, 17 / 64.f, 57 / 64.f, 25 / 64.f },
    { 15 / 64.f, 47 / 64.f, 7 / 64.f, 39 / 64.f, 13 / 64.f, 45 / 64.f, 5 / 64.f, 37 / 64.f },
    { 63 / 64.f, 31 / 64.f, 55 / 64.f, 23 / 64.f, 61 / 64.f, 29 / 64.f, 53 / 64.f, 21 / 64.f },
};

namespace {

// The estimate's 8 fraction bits for each operand step a (128 to 511: the operand scaled into
// [0.25, 1) in steps of 1/512, by the parity of its exponent): the smallest b above 512 with
// a' * (b + 1)^2 >= 2^28, halved, where a' is the step's midpoint. Worked out once rather than by
// a search of up to 500 steps on every pixel of a radial gradient.
struct ReciprocalSqrtTable {
    uint8_t estimate[512] {};
    constexpr ReciprocalSqrtTable()
    {
        for (int32_t step = 128; step < 512; ++step) {
            int32_t a = step < 256 ? step * 2 + 1 : ((step >> 1) << 1) * 2 + 2;
            int64_t b = 512;
            while (a * (b + 1) * (b + 1) < (int64_t { 1 } << 28))
                ++b;
            estimate[step] = static_cast<uint8_t>(((b + 1) / 2) & 0xff);
        }
    }
};

constexpr ReciprocalSqrtTable s_reciprocalSqrt;

} // namespace

float reciprocalSqrtEstimate(float x)
{
    uint32_t bits = std::bit_cast<uint32_t>(x);
    uint32_t exponent = (bits >> 23) & 0xff;
    uint32_t fraction = bits & 0x7fffff;
    if (std::isnan(x) || (bits >> 31 && x != 0.0f))
        return std::numeric_limits<float>::quiet_NaN();
    if (exponent == 0)
        return std::copysign(std::numeric_limits<float>::infinity(), x);
    if (exponent == 0xff)
        return 0.0f;
    uint32_t step = exponent & 1 ? 0x80 | fraction >> 16 : 0x100 | fraction >> 15;
    uint32_t resultExponent = (380 - exponent) / 2;
    return std::bit_cast<float>((resultExponent & 0xff) << 23 | uint32_t { s_reciprocalSqrt.estimate[step] } << 15);
}

float reciprocalEstimate(float x)
{
    uint32_t bits = std::bit_cast<uint32_t>(x);
    uint32_t sign = bits & 0x80000000u;
    int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xff);
    uint32_t fraction = bits & 0x7fffff;
    if (std::isnan(x))
        return x;
    if (exponent == 0)
        return std::bit_cast<float>(sign | 0x7f800000u);
    if (exponent == 0xff)
        return std::bit_cast<float>(sign);
    int32_t a = static_cast<int32_t>(0x100 | fraction >> 15) * 2 + 1;
    uint32_t estimate = static_cast<uint32_t>(((1 << 19) / a + 1) / 2);
    int32_t resultExponent = 253 - exponent;
    // The estimate's fraction in the top of 23 bits; results below the normal range are subnormal.
    uint32_t resultFraction = (estimate & 0xff) << 15;
    if (resultExponent == 0) {
        resultFraction = 0x400000 | resultFraction >> 1;
    } else if (resultExponent == -1) {
        resultFraction = 0x200000 | resultFraction >> 2;
        resultExponent = 0;
    } else if (resultExponent < -1) {
        return std::bit_cast<float>(sign);
    }
    return std::bit_cast<float>(sign | static_cast<uint32_t>(resultExponent) << 23 | resultFraction);
}

namespace {

constexpr int32_t kGradientChunk = 256;
constexpr double kFocalScale = 1.0 / 4194304.0; // 2^-22: gradient space to unit radius
constexpr double kStepScale = 1.0 / 1073741824.0; // 2^-30: the matrix terms per device pixel

inline uint32_t spreadOf(const GradientFill& data) { return (data.flags >> 2) & 3; }

inline RGBI rgbiFromRampWord(uint32_t word)
{
    return RGBI::fromLanes(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff, word >> 24);
}

// A ratio that may lie far outside the ramp, kept to what the spread methods can take.
inline int32_t ratioOf(double value)
{
    if (!(value > -1073741824.0))
        return std::isnan(value) ? 0 : -1073741824;
    return value < 1073741824.0 ? static_cast<int32_t>(value) : 1073741824;
}

inline int32_t linearRatio(int64_t u)
{
    return static_cast<int32_t>(std::clamp<int64_t>((u >> 15) + 128, -(1 << 30), 1 << 30));
}

// The exact integer square root of the radius: 256 from the circle of radius 2^22 outwards.
inline int32_t radialRatioOf(int64_t u, int64_t v)
{
    int64_t a = std::clamp<int64_t>(u >> 14, -(1 << 20), 1 << 20);
    int64_t b = std::clamp<int64_t>(v >> 14, -(1 << 20), 1 << 20);
    int64_t s = a * a + b * b;
    if (s >= 65536)
        return 256;
    // Below 2^16 the double square root rounds within the gap to the next integer: truncated, it is
    // the largest root whose square is not above s (checked for every s).
    return static_cast<int32_t>(std::sqrt(static_cast<double>(s)));
}

inline SPOINT devicePoint(int32_t x, int32_t y)
{
    auto scale = [](int32_t c) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t { c } * 256, INT32_MIN, INT32_MAX));
    };
    return { scale(x), scale(y) };
}

// The focal point (f, 0) inside the unit circle: the ratio of a point is t with |F + (P - F) / t| = 1,
// t = A + sqrt(B) with dx = X - f, A = w f dx and B = w (dx^2 + Y^2) + A^2, w = 1 / (1 - f^2).
template <typename T> struct FocalTerms {
    T f;
    T w;
    explicit FocalTerms(int32_t focal)
    {
        f = static_cast<T>(std::clamp(focal, -250, 250)) / static_cast<T>(256);
        w = static_cast<T>(1) / (static_cast<T>(1) - f * f);
    }
    void evaluate(T x, T y, T& a, T& b) const
    {
        T dx = x - f;
        a = w * f * dx;
        b = w * (dx * dx + y * y) + a * a;
    }
};

inline float estimatedRoot(float b) { return reciprocalEstimate(reciprocalSqrtEstimate(std::max(b, 0.00001f))); }

// The focal ratio of one gradient-space point, exact (rounded) or through the estimates (truncated).
int32_t focalRatio(const GradientFill& data, int32_t u, int32_t v, bool estimate)
{
    if (estimate) {
        FocalTerms<float> terms(data.focal);
        float a;
        float b;
        terms.evaluate(static_cast<float>(u * kFocalScale), static_cast<float>(v * kFocalScale), a, b);
        return ratioOf((estimatedRoot(b) + a) * 256.0f);
    }
    FocalTerms<double> terms(data.focal);
    double a;
    double b;
    terms.evaluate(u * kFocalScale, v * kFocalScale, a, b);
    return ratioOf(std::floor((std::sqrt(std::max(b, 0.0)) + a) * 256.0 + 0.5));
}

namespace {

// Whether u + i * step lies in the int32 range for every i below n (it moves one way).
bool staysIn32Bits(int64_t u, int64_t step, int32_t n)
{
    const int64_t last = u + step * (n - 1);
    return std::min(u, last) >= INT32_MIN && std::max(u, last) <= INT32_MAX;
}

#if defined(__SSE2__)
// Eight pixels at a time where the processor has 256-bit integer lanes, the positions stepped in
// 32-bit lanes (the callers check that every one fits): the pixels done, a multiple of eight.

// Eight ramp words as rgbiFromRampWord makes them: each word's bytes widened to 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline void storeRampPixels(
    const uint32_t* ramp, __m256i index, RGBI* out)
{
    static_assert(sizeof(RGBI) == 8);
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(ramp), index, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(words)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(words, 1)));
}

__attribute__((target("avx2"), always_inline)) inline __m256i steppedLanes(int64_t start, int64_t step)
{
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(start)),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int32_t>(step))));
}

// A pad span's entries: linearRatio's (u >> 15) + 128 kept to 0..256.
__attribute__((target("avx2"))) int32_t linearPadPixels256(
    const uint32_t* ramp, int64_t u, int64_t step, int32_t n, RGBI* out)
{
    __m256i us = steppedLanes(u, step);
    const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(step * 8));
    const __m256i low = _mm256_set1_epi32(-128);
    const __m256i high = _mm256_set1_epi32(128);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i ratio = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(us, 15), low), high);
        storeRampPixels(ramp, _mm256_add_epi32(ratio, high), out + i);
        us = _mm256_add_epi32(us, step8);
    }
    return i;
}

// radialRatioOf's entries: a coordinate of 256 units or more puts the point outside the circle as
// its clamp to 256 does, and below 2^16 the single square root of the integer sum truncates to the
// integer root too (a root's distance to the next integer, at least 1/512, is far above its
// rounding).
__attribute__((target("avx2"))) int32_t radialPixels256(
    const uint32_t* ramp, int64_t u, int64_t v, int64_t stepU, int64_t stepV, int32_t n, RGBI* out)
{
    __m256i us = steppedLanes(u, stepU);
    __m256i vs = steppedLanes(v, stepV);
    const __m256i stepU8 = _mm256_set1_epi32(static_cast<int32_t>(stepU * 8));
    const __m256i stepV8 = _mm256_set1_epi32(static_cast<int32_t>(stepV * 8));
    const __m256i low = _mm256_set1_epi32(-256);
    const __m256i high = _mm256_set1_epi32(256);
    const __m256i outside = _mm256_set1_epi32(65536);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(us, 14), low), high);
        const __m256i b = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(vs, 14), low), high);
        const __m256i sum
            = _mm256_min_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, a), _mm256_mullo_epi32(b, b)), outside);
        storeRampPixels(ramp, _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(sum))), out + i);
        us = _mm256_add_epi32(us, stepU8);
        vs = _mm256_add_epi32(vs, stepV8);
    }
    return i;
}
#endif

} // namespace

void linearGradientSpan(const GradientFill& data, int32_t x0, int32_t y, int32_t n, RGBI* out)
{
    SPOINT p;
    data.deviceMatrix.transformPoint(devicePoint(x0, y), p);
    int64_t u = p.x;
    int32_t a = data.deviceMatrix._fixed.a;
    uint32_t method = spreadOf(data);
    if (a >= 0 && a <= 255) {
        std::fill_n(out, n, rgbiFromRampWord(data.ramp[spreadIndex(method, linearRatio(u))]));
        return;
    }
    int64_t step = a >> 8;
    // Reflect repeats every 2^24 and repeat every 2^23 units of u: the running u is wrapped so that
    // it stays small.
    auto wrap = [method](int64_t value) {
        if (method == kSpreadReflect)
            return value & 0xffffff;
        if (method == kSpreadRepeat)
            return ((value & 0x7fffff) ^ 0x400000) - 0x400000;
        return value;
    };
    int32_t i = 0;
#if defined(__SSE2__)
    if (rasterHasAvx2() && method == kSpreadPad && n >= 8 && staysIn32Bits(u, step, n)) {
        i = linearPadPixels256(data.ramp, u, step, n, out);
        u += step * i;
    }
#endif
    u = wrap(u);
    for (; i < n; ++i) {
        out[i] = rgbiFromRampWord(data.ramp[spreadIndex(method, linearRatio(u))]);
        u = wrap(u + step);
    }
}

void radialGradientSpan(const GradientFill& data, int32_t x0, int32_t y, int32_t n, RGBI* out)
{
    SPOINT p;
    data.deviceMatrix.transformPoint(devicePoint(x0, y), p);
    int64_t u = p.x;
    int64_t v = p.y;
    int64_t stepU = data.deviceMatrix._fixed.a >> 8;
    int64_t stepV = data.deviceMatrix._fixed.b >> 8;
    int32_t i = 0;
#if defined(__SSE2__)
    if (rasterHasAvx2() && n >= 8 && staysIn32Bits(u, stepU, n) && staysIn32Bits(v, stepV, n)) {
        i = radialPixels256(data.ramp, u, v, stepU, stepV, n, out);
        u += stepU * i;
        v += stepV * i;
    }
#endif
    for (; i < n; ++i) {
        out[i] = rgbiFromRampWord(data.ramp[radialRatioOf(u, v)]);
        u += stepU;
        v += stepV;
    }
}

// Along a row dx and Y move linearly, so B is a quadratic of the pixel index, stepped by forward
// differences.
template <typename T> void focalSpan(const GradientFill& data, int32_t x0, int32_t y, int32_t n, RGBI* out)
{
    SPOINT p;
    transformPointHook(data.deviceMatrix, devicePoint(x0, y), p);
    FocalTerms<T> terms(data.focal);
    T sx = static_cast<T>(data.deviceMatrix._fixed.a * kStepScale);
    T sy = static_cast<T>(data.deviceMatrix._fixed.b * kStepScale);
    T dx = static_cast<T>(p.x * kFocalScale) - terms.f;
    T yy = static_cast<T>(p.y * kFocalScale);
    T k = terms.w + terms.w * terms.w * terms.f * terms.f;
    T a = terms.w * terms.f * dx;
    T stepA = terms.w * terms.f * sx;
    T b = k * dx * dx + terms.w * yy * yy;
    T first = k * (2 * dx * sx + sx * sx) + terms.w * (2 * yy * sy + sy * sy);
    T second = 2 * (k * sx * sx + terms.w * sy * sy);
    uint32_t method = spreadOf(data);
    T root = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t ratio;
        if constexpr (std::is_same_v<T, float>) {
            ratio = ratioOf((estimatedRoot(b) + a) * 256.0f);
        } else {
            // The exact root in alternate blocks of 16 pixels; between them two Newton steps from
            // the previous pixel's root.
            T clamped = std::max(b, T(0));
            if (((n - i) & 16) || i == 0 || root <= 0) {
                root = std::sqrt(clamped);
            } else {
                root = (root + clamped / root) / 2;
                root = (root + clamped / root) / 2;
            }
            ratio = ratioOf(std::floor((root + a) * 256 + 0.5));
        }
        out[i] = rgbiFromRampWord(data.ramp[spreadIndex(method, ratio)]);
        b += first;
        first += second;
        a += stepA;
    }
}

void focalGradientSpan(const GradientFill& data, int32_t x0, int32_t y, int32_t n, RGBI* out)
{
    if (rasterUsesSimd() && data.focal >= -127 && data.focal <= 127)
        focalSpan<float>(data, x0, y, n, out);
    else
        focalSpan<double>(data, x0, y, n, out);
}

// A float ratio (1.0 the gradient's end) to an interpolated, dithered ramp colour.
RGBI floatRampPixel(const GradientFill& data, double t, int32_t x, int32_t y)
{
    double s = spreadRatio(spreadOf(data), t) * 256.0;
    int32_t i = std::clamp(static_cast<int32_t>(std::floor(s)), 0, 256);
    float frac = i == 256 ? 0.0f : static_cast<float>(s - i);
    const float* c0 = data.floatRamp + 4 * i;
    const float* c1 = i == 256 ? c0 : c0 + 4;
    float dither = GradientDitherMatrix[y & 7][x & 7];
    uint32_t lanes[4];
    for (int k = 0; k < 4; ++k)
        lanes[k] = static_cast<uint32_t>(std::clamp(std::floor(c0[k] + frac * (c1[k] - c0[k]) + dither), 0.0f, 255.0f));
    return RGBI::fromLanes(lanes[2], lanes[1], lanes[0], lanes[3]);
}

double floatRatio(const GradientFill& data, int32_t u, int32_t v)
{
    if (data.kind == GradientFill::kLinear)
        return u / 8388608.0 + 0.5;
    FocalTerms<double> terms(data.kind == GradientFill::kRadial ? 0 : data.focal);
    double a;
    double b;
    terms.evaluate(u * kFocalScale, v * kFocalScale, a, b);
    return std::sqrt(std::max(b, 0.0)) + a;
}

void floatGradientSpan(const GradientFill& data, int32_t x0, int32_t y, int32_t n, RGBI* out)
{
    SPOINT p;
    transformPointHook(data.deviceMatrix, devicePoint(x0, y), p);
    if (data.kind == GradientFill::kLinear) {
        int64_t u = p.x;
        int64_t step = data.deviceMatrix._fixed.a >> 8;
        for (int32_t i = 0; i < n; ++i) {
            out[i] = floatRampPixel(data, static_cast<double>(u) / 8388608.0 + 0.5, x0 + i, y);
            u += step;
        }
        return;
    }
    FocalTerms<double> terms(data.kind == GradientFill::kRadial ? 0 : data.focal);
    double gx = p.x * kFocalScale;
    double gy = p.y * kFocalScale;
    double sx = data.deviceMatrix._fixed.a * kStepScale;
    double sy = data.deviceMatrix._fixed.b * kStepScale;
    for (int32_t i = 0; i < n; ++i) {
        double a;
        double b;
        terms.evaluate(gx + i * sx, gy + i * sy, a, b);
        out[i] = floatRampPixel(data, std::sqrt(std::max(b, 0.0)) + a, x0 + i, y);
    }
}

// The painter of a fill whose ramp could not be had: its current colour, as a solid fill.
void drawCurrentColourRun(RColor* fill, int32_t x0, int32_t x1, int flag)
{
    RRaster* raster = fill->raster;
    if (!raster->writeSpan)
        return;
    RGBI span[kGradientChunk];
    std::fill_n(span, kGradientChunk, fill->current);
    for (int32_t start = x0; start < x1; start += kGradientChunk)
        raster->writeSpan(raster, start, std::min(start + kGradientChunk, x1), span, flag);
}

} // namespace

int32_t radialRatio(int64_t u, int64_t v) { return radialRatioOf(u, v); }

bool prepareGradientFill(RColor* fill, RRaster* raster)
{
    GradientFill* data = fill->gradientData();
    fill->drawRun = gradientDrawRun;
    // The raster attaches blend layers to a fill after its preparation, so whether the gradient
    // simply overwrites the span (opaque, no layers) is decided when it paints.
    fill->compositeSpan = gradientCompositeSpan;
    fill->buildPixel = gradientBuildPixel;
    if (data) {
        releaseGradientRamps(data);
        data->host = raster->host;
        data->ramp = data->host ? data->host->getGradientRamp(*data) : nullptr;
    }
    if (!data || !data->ramp) {
        fill->drawRun = drawCurrentColourRun;
        fill->compositeSpan = compositeSolidSpan;
        fill->buildPixel = RColor::defaultBuildPixel;
        return false;
    }
    // The painters step the matrix's fixed terms.
    if (data->deviceMatrix.isFloatForm())
        data->deviceMatrix.toFixed();
    if (raster->factor >= 5) {
        data->floatRamp = static_cast<float*>(std::malloc(sizeof(float) * 4 * kGradientRampSize));
        if (data->floatRamp) {
            buildFloatGradientRamp(data->gradient, data->floatRamp, data->flags & 3);
            if (raster->factor >= 8)
                fill->buildPixel = gradientBuildPixelFloat;
        }
    }
    return true;
}

void releaseGradientRamps(GradientFill* data)
{
    if (data->ramp && data->host && RasterHost::isLive(data->host))
        data->host->releaseGradientRamp(data->ramp);
    else if (data->ramp && data->host)
        std::free(data->ramp);
    data->ramp = nullptr;
    std::free(data->floatRamp);
    data->floatRamp = nullptr;
}

void gradientBuildSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    const GradientFill* data = fill->gradientData();
    if (!data || !data->ramp || x1 <= x0)
        return;
    RRaster* raster = fill->raster;
    int32_t y = raster->rowIndex;
    int32_t n = x1 - x0;
    if (raster->factor > 7 && data->floatRamp)
        floatGradientSpan(*data, x0, y, n, span);
    else if (data->kind == GradientFill::kRadial)
        radialGradientSpan(*data, x0, y, n, span);
    else if (data->kind == GradientFill::kFocalRadial)
        focalGradientSpan(*data, x0, y, n, span);
    else
        linearGradientSpan(*data, x0, y, n, span);
}

void gradientDrawRun(RColor* fill, int32_t x0, int32_t x1, int flag)
{
    RRaster* raster = fill->raster;
    const GradientFill* data = fill->gradientData();
    if (!data || !data->ramp || !raster->writeSpan)
        return;
    RGBI span[kGradientChunk];
    for (int32_t start = x0; start < x1; start += kGradientChunk) {
        int32_t end = std::min(start + kGradientChunk, x1);
        gradientBuildSpan(fill, start, end, span);
        raster->writeSpan(raster, start, end, span, flag);
    }
}

void gradientCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    const GradientFill* data = fill->gradientData();
    if (!data || !data->ramp)
        return;
    if (fill->blendMode == 0 && !fill->layers) {
        gradientBuildSpan(fill, x0, x1, span);
        return;
    }
    RGBI colours[kGradientChunk];
    for (int32_t start = x0; start < x1; start += kGradientChunk) {
        int32_t end = std::min(start + kGradientChunk, x1);
        int32_t n = end - start;
        RGBI* target = span + (start - x0);
        gradientBuildSpan(fill, start, end, colours);
        if (fill->blendMode < 2) {
            composeOverSpan(colours, target, n);
            continue;
        }
        int32_t iterator = 0;
        while (ColorLookupTable* table = LayerRecord::transformTable(fill->layers, fill->raster, &iterator))
            applyColorLookup(*table, colours, n);
        blendSpan(colours, target, n, fill->blendMode, false, static_cast<ShaderInstance*>(fill->shader));
    }
}

void gradientBuildPixel(RColor* fill, int32_t x)
{
    const GradientFill* data = fill->gradientData();
    if (!data || !data->ramp)
        return;
    SPOINT p;
    transformPointHook(data->deviceMatrix, devicePoint(x, fill->raster->rowIndex), p);
    int32_t ratio;
    if (data->kind == GradientFill::kRadial)
        ratio = radialRatioOf(p.x, p.y);
    else if (data->kind == GradientFill::kFocalRadial)
        ratio = focalRatio(*data, p.x, p.y, rasterUsesSimd());
    else
        ratio = linearRatio(p.x);
    fill->current = rgbiFromRampWord(data->ramp[spreadIndex(spreadOf(*data), ratio)]);
}

void gradientBuildPixelFloat(RColor* fill, int32_t x)
{
    const GradientFill* data = fill->gradientData();
    if (!data || !data->floatRamp)
        return;
    int32_t y = fill->raster->rowIndex;
    SPOINT p;
    transformPointHook(data->deviceMatrix, devicePoint(x, y), p);
    fill->current = floatRampPixel(*data, floatRatio(*data, p.x, p.y), x, y);
}

} // namespace tapestry
