/*
 * Prepares the matrices, colours and hashes that paints carry, and sets morph styles to a ratio.
 * Morphing runs in 16.16 fixed point: setRatio turns the float into a step where 65536 is the end,
 * blends the start and end values, and writes the result into the fields of the plain paint. A
 * morph stroke also passes the ratio on to its own paint.
 */
#include "runtime/render/gpu/Paint.h"

#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/render/raster/MATRIX.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tapestry {

namespace {

// Converts to 16.16, cutting toward zero: 1.5 gives 98304. Values out of range are pinned to the
// limits, as 40000 is to INT32_MAX, and NaN gives 0, because casting either to an integer is
// undefined.
int32_t paintFixedEntry(double value)
{
    const double scaled = value * 65536.0;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return int32_t(scaled);
}

uint32_t rotateRight(uint32_t v, int32_t bits)
{
    bits &= 31;
    // A zero count is returned unshifted, since the left shift would be by 32, which is undefined.
    return bits ? (v >> bits) | (v << (32 - bits)) : v;
}

int32_t ratioToFixed(float ratio) { return int32_t(double(ratio) * 65536.0); }

} // namespace

FixedMatrix FixedMatrix::fromMatrix(const MATRIX& m)
{
    FixedMatrix f;
    if (m.isFloatForm()) {
        f.a = paintFixedEntry(m._fp.a);
        f.b = paintFixedEntry(m._fp.b);
        f.c = paintFixedEntry(m._fp.c);
        f.d = paintFixedEntry(m._fp.d);
    } else {
        f.a = m._fixed.a;
        f.b = m._fixed.b;
        f.c = m._fixed.c;
        f.d = m._fixed.d;
    }
    // The translation is in whole units in both forms, so it is copied unscaled, and toFloat does
    // not divide it either.
    f.tx = m.tx;
    f.ty = m.ty;
    return f;
}

FloatMatrix FixedMatrix::toFloat() const
{
    const float unit = 1.0f / 65536.0f;
    return { float(a) * unit, float(b) * unit, float(c) * unit, float(d) * unit, float(tx), float(ty) };
}

uint32_t lerpColor(uint32_t start, uint32_t end, int32_t t)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int64_t s = (start >> shift) & 0xff, e = (end >> shift) & 0xff;
        // Adding 0x8000 rounds to nearest: 0 to 255 at 32768 gives 128. Beyond a step of 0 to
        // 65536 the mask below wraps a channel instead of limiting it.
        int64_t channel = s + (((e - s) * t + 0x8000) >> 16);
        result |= uint32_t(channel & 0xff) << shift;
    }
    return result;
}

FixedMatrix lerpMatrix(const FixedMatrix& start, const FixedMatrix& end, int32_t t)
{
    auto lerp = [t](int32_t s, int32_t e) {
        int64_t product = (int64_t(e) - s) * t;
        // Bit 15 of the product rounds halves up: 0 to 3 at 32768 gives 1 + 1 = 2.
        return int32_t(s + (product >> 16) + ((product >> 15) & 1));
    };
    FixedMatrix m;
    m.a = lerp(start.a, end.a);
    m.b = lerp(start.b, end.b);
    m.c = lerp(start.c, end.c);
    m.d = lerp(start.d, end.d);
    m.tx = lerp(start.tx, end.tx);
    m.ty = lerp(start.ty, end.ty);
    return m;
}

// A float-form matrix keeps its floats (no round trip through 16.16).
void BitmapFillPaint::setMatrixFixed(const MATRIX& m) { setMatrix(FloatMatrix::fromMatrix(m)); }

void BitmapFillPaint::setMatrixFixed(const FixedMatrix& m) { setMatrix(m.toFloat()); }

void BitmapFillPaint::setMatrix(const FloatMatrix& m)
{
    const float values[6] = { m.a, m.b, m.c, m.d, m.tx, m.ty };
    setMatrix(values);
}

void BitmapFillPaint::setMatrix(const float m[6])
{
    std::memcpy(matrix, m, sizeof matrix);
    // The other setMatrix and setMatrixFixed forms end here, so each of them also cancels an
    // earlier projective matrix.
    projective = 0;
    cachedMatrixValid = 0;
}

void BitmapFillPaint::setProjectiveMatrix(const float m[16])
{
    projective = 1;
    cachedMatrixValid = 0;
    std::memcpy(cachedTextureMatrix, m, sizeof cachedTextureMatrix);
}

void GradientPaint::setStops(int32_t count, const uint32_t* stopColors, const uint8_t* stopRatios)
{
    stopCount = std::clamp(count, 0, kMaxStops);
    hasTransparency = 0;
    for (int32_t i = 0; i < stopCount; ++i) {
        colors[i] = stopColors[i];
        ratios[i] = stopRatios[i];
        // The top byte is alpha; one stop below 255 marks the whole gradient as transparent.
        if ((colors[i] >> 24) < 255)
            hasTransparency = 1;
    }
    rehash();
}

void GradientPaint::setFocalRatio(float value)
{
    focalRatio = std::clamp(value, -kMaxFocalRatio, kMaxFocalRatio);
    // NaN fails both comparisons in clamp and comes through it, hence the separate test.
    if (std::isnan(value))
        focalRatio = 0;
}

void GradientPaint::setMatrix(const MATRIX& m) { setMatrix(FixedMatrix::fromMatrix(m)); }

// Set type first, since it picks the scaling here.
void GradientPaint::setMatrix(const FixedMatrix& m)
{
    // The square spans 32768 units: a linear gradient maps it onto [0, 1] (half the word, then the
    // translation moves its corner to the origin), a radial one onto [-1, 1] (a quarter).
    if (type == kLinear) {
        const float scale = 128.0f / 256.0f;
        matrix[0] = float(m.a) * scale;
        matrix[1] = float(m.b) * scale;
        matrix[2] = float(m.c) * scale;
        matrix[3] = float(m.d) * scale;
        // With a 65536 and c and tx 0, the start lands at -16384 and the end at 16384. The sum is
        // made in 64 bits because two entries can overflow 32.
        matrix[4] = float(int64_t(m.tx) - ((int64_t(m.a) + m.c) >> 2));
        matrix[5] = float(int64_t(m.ty) - ((int64_t(m.b) + m.d) >> 2));
        return;
    }
    // 65536 becomes 16384, so -1 and 1 reach the same edges around the unshifted translation.
    const float scale = 64.0f / 256.0f;
    matrix[0] = float(m.a) * scale;
    matrix[1] = float(m.b) * scale;
    matrix[2] = float(m.c) * scale;
    matrix[3] = float(m.d) * scale;
    matrix[4] = float(m.tx);
    matrix[5] = float(m.ty);
}

void GradientPaint::rehash()
{
    // Stop ratios are not mixed in, so gradients that differ only there share a hash. Type and
    // interpolation must be set before this runs.
    uint32_t h = uint32_t(stopCount) ^ (uint32_t(type) << 4) ^ (uint32_t(interpolation) << 6);
    for (int32_t i = 0; i < stopCount; ++i)
        h ^= rotateRight(colors[i], i);
    h ^= h >> 16;
    h ^= (h >> 8) & 0xff;
    rampHash = h;
}

void MorphColorPaint::setRatio(float ratio)
{
    // This step is rounded, while ratioToFixed cuts: 0.3 gives 19661 here and 19660 in the other
    // morph styles.
    setColor(lerpColor(startColor, endColor, int32_t(std::lround(double(ratio) * 65536.0))));
}

void MorphBitmapPaint::setRatio(float ratio)
{
    setMatrixFixed(lerpMatrix(startMatrix, endMatrix, ratioToFixed(ratio)));
}

void MorphGradientPaint::setRatio(float ratio)
{
    // Changes to the start or end values are not picked up while the ratio stays the same.
    if (ratio == lastRatio)
        return;
    int32_t t = ratioToFixed(ratio);
    int32_t count = std::clamp(morphStopCount, 0, kMaxStops);
    hasTransparency = 0;
    for (int32_t i = 0; i < count; ++i) {
        int64_t s = startRatios[i], e = endRatios[i];
        ratios[i] = uint8_t((s + (((e - s) * t + 0x8000) >> 16)) & 0xff);
        colors[i] = lerpColor(startColors[i], endColors[i], t);
        if ((colors[i] >> 24) < 255)
            hasTransparency = 1;
    }
    // Must precede rehash, which reads the count.
    stopCount = count;
    rehash();
    lastRatio = ratio;
    setMatrix(lerpMatrix(startMatrix, endMatrix, t));
}

void MorphStrokeStyle::setRatio(float ratio)
{
    int64_t t = ratioToFixed(ratio);
    // Rounded like a colour channel: 20 to 41 at one half adds 11 and gives 31.
    int64_t delta = ((int64_t(endWidth) - startWidth) * t + 0x8000) >> 16;
    width = float(uint16_t(startWidth + delta));
    if (paint)
        paint->setRatio(ratio);
}

} // namespace tapestry
