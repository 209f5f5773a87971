#pragma once

#include <cstdint>

// The font engine's integer arithmetic: 16.16 (coordinates, scales, transforms), 2.30 (font matrix
// entries and fractions), 26.6 (TrueType pixel coordinates), 2.14 (unit vectors and component
// matrices) and 21.11 (lengths of the text layout). Products and quotients use 64-bit intermediates,
// round to nearest with ties toward positive infinity, and saturate to 0x7FFFFFFF or 0x80000000
// instead of wrapping. Nothing relies on signed overflow.
namespace tapestry::fonts {

constexpr int32_t kFixedMax = 0x7FFFFFFF;
constexpr int32_t kFixedMin = static_cast<int32_t>(0x80000000u);
constexpr int32_t kFixedOne = 0x10000;

// A 64-bit value saturated to int32.
constexpr int32_t saturate32(int64_t value)
{
    return value > kFixedMax ? kFixedMax : value < kFixedMin ? kFixedMin : static_cast<int32_t>(value);
}

// Saturating sums, differences and magnitudes of 16.16 values.
constexpr int32_t saturatingAdd(int32_t a, int32_t b) { return saturate32(static_cast<int64_t>(a) + b); }
constexpr int32_t saturatingSub(int32_t a, int32_t b) { return saturate32(static_cast<int64_t>(a) - b); }
constexpr int32_t saturatingAbs(int32_t v) { return v < 0 ? saturate32(-static_cast<int64_t>(v)) : v; }

// numerator / denominator rounded to nearest (ties toward positive infinity); a zero denominator or a
// magnitude beyond 31 bits saturates by the sign of the quotient (of the numerator for 0).
int32_t roundedDivide(int64_t numerator, int64_t denominator);

// (p + half) >> shift of a 64-bit product, saturated.
constexpr int32_t roundedShift(int64_t product, int shift)
{
    const int64_t limit = (int64_t(1) << (31 + shift)) - 1;
    if (product > limit - (int64_t(1) << (shift - 1)))
        return kFixedMax;
    if (product < -limit - 1)
        return kFixedMin;
    return saturate32((product + (int64_t(1) << (shift - 1))) >> shift);
}

// ---- The five operations shared with the text engine ----

// 16.16 product.
constexpr int32_t fixedMul(int32_t a, int32_t b) { return roundedShift(static_cast<int64_t>(a) * b, 16); }
// 16.16 quotient; b = 0 gives 0x7FFFFFFF for a >= 0, 0x80000000 for a < 0.
inline int32_t fixedDiv(int32_t a, int32_t b) { return roundedDivide(static_cast<int64_t>(a) * 65536, b); }
// 21.11 product and quotient.
constexpr int32_t fixedMul11(int32_t a, int32_t b) { return roundedShift(static_cast<int64_t>(a) * b, 11); }
inline int32_t fixedDiv11(int32_t a, int32_t b) { return roundedDivide(static_cast<int64_t>(a) * 2048, b); }
// a * b / c with a 64-bit product; c = 0 saturates by the sign of a * b.
int32_t fixedMulDiv(int32_t a, int32_t b, int32_t c);
// The same operation under the scalers' name.
inline int32_t mulDiv(int32_t a, int32_t b, int32_t c) { return fixedMulDiv(a, b, c); }

// ---- 2.30 ----

// (a * b + 2^29) >> 30; a 2.30 value times a 16.16 value gives 16.16.
constexpr int32_t fracMul(int32_t a, int32_t b) { return roundedShift(static_cast<int64_t>(a) * b, 30); }
// a * 2^30 / b rounded; b = 0 saturates by the sign of a.
inline int32_t fracDiv(int32_t a, int32_t b) { return roundedDivide(static_cast<int64_t>(a) * (int64_t(1) << 30), b); }
// Square root of a 2.30 value as 2.30, rounded; a negative input gives 0x80000000.
int32_t fracSqrt(int32_t a);

// ---- Wide values ----

constexpr int64_t mul64(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }
// A 64-bit numerator over a 32-bit divisor, rounded and saturated.
inline int32_t wideDiv(int64_t numerator, int32_t divisor) { return roundedDivide(numerator, divisor); }
// Square root of a 64-bit value, rounded (the length of a 16.16 vector from its summed squares): a
// value with the top bit set gives 0x80000000, a result beyond 31 bits 0x7FFFFFFF.
int32_t wideSqrt(uint64_t value);

// ---- 2.14 and 26.6 ----

constexpr int32_t mul2Dot14(int32_t a, int32_t b) { return roundedShift(static_cast<int64_t>(a) * b, 14); }
constexpr int32_t mul26Dot6(int32_t a, int32_t b) { return roundedShift(static_cast<int64_t>(a) * b, 6); }
// (a * 64) / b truncated, saturated (b = 0 by the sign of a).
int32_t div26Dot6(int32_t a, int32_t b);
// (a * 16384) / b truncated to 16 bits (b = 0 by the sign of a).
int16_t div2Dot14(int32_t a, int32_t b);

struct Vector2Dot14 {
    int32_t x;
    int32_t y;
};
// The unit vector of (x, y) in 2.14; the zero vector gives (0x4000, 0).
Vector2Dot14 normalizeVector2Dot14(int32_t x, int32_t y);

// ---- Matrices ----

// A 16.16 (or, for font matrices, 2.30) matrix: (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct FixedMatrix {
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
    int32_t tx;
    int32_t ty;
};

// The 2.30 font matrix F times the 16.16 scale part S, as 16.16.
FixedMatrix concatFontMatrix(const FixedMatrix& font, const FixedMatrix& scale);

constexpr bool isIdentityMatrix(const FixedMatrix& m)
{
    return m.a == kFixedOne && m.b == 0 && m.c == 0 && m.d == kFixedOne;
}
constexpr bool isUniformPositiveScale(const FixedMatrix& m) { return m.a == m.d && m.a >= 0 && m.b == 0 && m.c == 0; }
constexpr bool isAxisAlignedPositive(const FixedMatrix& m) { return m.b == 0 && m.c == 0 && m.a >= 0 && m.d >= 0; }
constexpr bool isUnitDiagonal(const FixedMatrix& m)
{
    return m.b == 0 && m.c == 0 && (m.a == kFixedOne || m.a == -kFixedOne) && (m.d == kFixedOne || m.d == -kFixedOne);
}
constexpr bool matrixHasSkew(const FixedMatrix& m) { return (m.a != 0 || m.d != 0) && (m.b != 0 || m.c != 0); }
constexpr int64_t abs64(int64_t v) { return v < 0 ? -v : v; }
// A row whose absolute entries differ by less than 34.
constexpr bool isNear45Degrees(const FixedMatrix& m)
{
    return abs64(abs64(m.a) - abs64(m.b)) < 34 || abs64(abs64(m.c) - abs64(m.d)) < 34;
}
// 0 upright, 2 half turn, 1 and 3 quarter turns, 4 anything else.
constexpr int32_t quarterRotationClass(const FixedMatrix& m)
{
    if (m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0)
        return 0;
    if (m.b == 0 && m.c == 0 && m.a < 0 && m.d < 0)
        return 2;
    if (m.a == 0 && m.d == 0 && m.b > 0 && m.c < 0)
        return 1;
    if (m.a == 0 && m.d == 0 && m.b < 0 && m.c > 0)
        return 3;
    return 4;
}

// ---- Small helpers ----

// The bit index of a power of two; -1 for 0 and for other values.
constexpr int32_t log2Exact(uint32_t value)
{
    if (value == 0 || (value & (value - 1)) != 0)
        return -1;
    int32_t index = 0;
    while (value >>= 1)
        ++index;
    return index;
}
constexpr int32_t countTrailingZeros(uint32_t value)
{
    if (value == 0)
        return 32;
    int32_t count = 0;
    while (!(value & 1)) {
        value >>= 1;
        ++count;
    }
    return count;
}
constexpr int64_t maxAbs(int64_t a, int64_t b) { return abs64(a) > abs64(b) ? abs64(a) : abs64(b); }
constexpr int32_t floorToMultipleOf3(int32_t v) { return v >= 0 ? v - v % 3 : v - ((v % 3) + 3) % 3; }
constexpr int32_t ceilToMultipleOf3(int32_t v) { return -floorToMultipleOf3(-v); }
// floor and ceiling of a 16.16 value in whole units.
constexpr int32_t fixedFloor(int32_t v) { return v >> 16; }
constexpr int32_t fixedCeil(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 0xFFFF) >> 16); }

} // namespace tapestry::fonts
