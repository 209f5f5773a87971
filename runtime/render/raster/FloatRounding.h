#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

// Conversions of coordinates from float to integer. Values beyond the int32 range saturate and NaN
// gives 0, as the processor's saturating conversion does, so no conversion is undefined.

// Round to nearest, ties to even (the default rounding mode).
inline int32_t roundToInt32(float v)
{
    if (!(v > -2147483648.0f)) // also NaN
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return static_cast<int32_t>(std::nearbyint(v));
#endif
}

inline int32_t roundToInt32(double v)
{
    if (!(v > -2147483648.5))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.5)
        return INT32_MAX;
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(v));
#else
    return static_cast<int32_t>(std::nearbyint(v));
#endif
}

// Toward zero.
inline int32_t truncateToInt32(double v)
{
    if (!(v > -2147483649.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

} // namespace tapestry
