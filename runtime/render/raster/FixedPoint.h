#pragma once

#include <cstdint>

namespace tapestry {

// 16.16 fixed-point arithmetic of the geometry and the rasterizer. Their rounding is part of the
// visible output (a pixel off by one shows), so every caller goes through these two.

// The 16.16 product: the 64-bit product plus 0x8000, shifted right arithmetically by 16 and kept to
// 32 bits (rounds to nearest, halves toward +infinity).
inline int32_t FixMul(int32_t p, int32_t q)
{
    return static_cast<int32_t>((static_cast<int64_t>(p) * q + 0x8000) >> 16);
}

// The 16.16 quotient n * 65536 / d rounded to nearest with halves away from zero: the truncated
// quotient n * 2^17 / d is halved with the dropped bit as the rounding bit. Results outside the int32
// range saturate. Callers never divide by zero.
inline int32_t FixDiv(int32_t n, int32_t d)
{
    int64_t twice = static_cast<int64_t>(n) * (int64_t(1) << 17) / d;
    int64_t half = twice >= 0 ? (twice + 1) >> 1 : -((-twice + 1) >> 1);
    if (half > INT32_MAX)
        return INT32_MAX;
    if (half < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(half);
}

// 32-bit sums that wrap, as the geometry's integer sums do.
inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

} // namespace tapestry
