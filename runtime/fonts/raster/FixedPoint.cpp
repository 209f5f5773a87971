#include "runtime/fonts/raster/FontFixedPoint.h"

namespace tapestry::fonts {

namespace {

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// A non-negative magnitude with its sign, saturated.
int32_t signedResult(uint64_t value, bool negative)
{
    if (value > 0x7FFFFFFFu)
        return negative ? kFixedMin : kFixedMax;
    return negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
}

// The rounded integer square root of a 64-bit value (bit by bit).
uint64_t squareRootRounded(uint64_t value)
{
    uint64_t root = 0;
    uint64_t bit = uint64_t(1) << 62;
    uint64_t rest = value;
    while (bit > rest)
        bit >>= 2;
    while (bit) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    // root = floor(sqrt); round up when value - root^2 exceeds root (the midpoint is root + 1/2).
    return rest > root ? root + 1 : root;
}

} // namespace

int32_t roundedDivide(int64_t numerator, int64_t denominator)
{
    if (denominator == 0)
        return numerator >= 0 ? kFixedMax : kFixedMin;
    bool negative = (numerator < 0) != (denominator < 0) && numerator != 0;
    uint64_t divisor = magnitude(denominator);
    uint64_t half = negative ? (divisor - 1) / 2 : divisor / 2;
    uint64_t dividend = magnitude(numerator);
    // Without the addition overflowing: (dividend + half) / divisor.
    uint64_t quotient = dividend / divisor;
    uint64_t remainder = dividend % divisor;
    if (remainder + half >= divisor)
        ++quotient;
    return signedResult(quotient, negative);
}

int32_t fixedMulDiv(int32_t a, int32_t b, int32_t c)
{
    int64_t product = static_cast<int64_t>(a) * b;
    if (c == 0)
        return product >= 0 ? kFixedMax : kFixedMin;
    bool negative = product != 0 && ((product < 0) != (c < 0));
    uint64_t divisor = magnitude(c);
    uint64_t m = magnitude(product) + (negative ? (divisor - 1) / 2 : divisor / 2);
    uint64_t quotient = c == 0x400000 ? m >> 22 : m / divisor;
    return signedResult(quotient, negative);
}

int32_t fracSqrt(int32_t a)
{
    if (a < 0)
        return kFixedMin;
    return saturate32(static_cast<int64_t>(squareRootRounded(static_cast<uint64_t>(a) << 30)));
}

int32_t wideSqrt(uint64_t value)
{
    if (value >> 63)
        return kFixedMin;
    uint64_t root = squareRootRounded(value);
    return root > 0x7FFFFFFFu ? kFixedMax : static_cast<int32_t>(root);
}

int32_t div26Dot6(int32_t a, int32_t b)
{
    if (b == 0)
        return a >= 0 ? kFixedMax : kFixedMin;
    return saturate32(static_cast<int64_t>(a) * 64 / b);
}

int16_t div2Dot14(int32_t a, int32_t b)
{
    if (b == 0)
        return a >= 0 ? 0x7FFF : -0x8000;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(a) * 16384 / b)));
}

Vector2Dot14 normalizeVector2Dot14(int32_t x, int32_t y)
{
    if (x == 0 && y == 0)
        return Vector2Dot14 { 0x4000, 0 };
    int64_t vx = x;
    int64_t vy = y;
    // Scale so that the larger component lies in [2^14, 2^15): precise, and its squares add up below 2^31.
    while (maxAbs(vx, vy) >= (int64_t(1) << 15)) {
        vx /= 2;
        vy /= 2;
    }
    while (maxAbs(vx, vy) < (int64_t(1) << 14)) {
        vx *= 2;
        vy *= 2;
    }
    // The length as 2.30 of a value read as 2.30: sqrt(n) * 2^15.
    int32_t length = fracSqrt(static_cast<int32_t>(vx * vx + vy * vy));
    return Vector2Dot14 { roundedDivide(vx << 29, length), roundedDivide(vy << 29, length) };
}

FixedMatrix concatFontMatrix(const FixedMatrix& f, const FixedMatrix& s)
{
    auto sum = [](int32_t p, int32_t q) { return saturate32(static_cast<int64_t>(p) + q); };
    return FixedMatrix {
        sum(fracMul(f.a, s.a), fracMul(f.b, s.c)),
        sum(fracMul(f.a, s.b), fracMul(f.b, s.d)),
        sum(fracMul(f.c, s.a), fracMul(f.d, s.c)),
        sum(fracMul(f.c, s.b), fracMul(f.d, s.d)),
        sum(fracMul(f.tx, s.a), fracMul(f.ty, s.c)),
        sum(fracMul(f.tx, s.b), fracMul(f.ty, s.d)),
    };
}

} // namespace tapestry::fonts
