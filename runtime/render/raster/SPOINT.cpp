/*
 * Measures, rotates and scales integer vectors, mixing single-precision lengths with 16.16 angles.
 * The distance functions and angleFrom first reduce two points to a difference vector.
 */
#include "runtime/render/raster/SPOINT.h"

#include "runtime/foundation/containers/NumericRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tapestry {

namespace {

float vectorLength(const SPOINT& v)
{
    auto x = static_cast<float>(v.x);
    auto y = static_cast<float>(v.y);
    return std::sqrt(x * x + y * y);
}

// 16.16 product, rounded by the bit below the cut.
int32_t fixedMul(int32_t a, int32_t b)
{
    // The product needs 64 bits. Halves round upwards: 3 times 0x8000 (one half) gives 2, and -3
    // gives -1.
    int64_t p = static_cast<int64_t>(a) * b;
    return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
}

SPOINT difference(const SPOINT& p, const SPOINT& q)
{
    // Subtracting in 64 bits avoids signed overflow; the cast then keeps the low 32 bits.
    return { static_cast<int32_t>(static_cast<int64_t>(p.x) - q.x),
        static_cast<int32_t>(static_cast<int64_t>(p.y) - q.y) };
}

} // namespace

int32_t SPOINT::approxLength(const SPOINT& v)
{
    // In 64 bits: the absolute value of INT32_MIN does not fit 32.
    int64_t a = std::llabs(static_cast<int64_t>(v.x));
    int64_t b = std::llabs(static_cast<int64_t>(v.y));
    // For (3, 4) this is 7 - 1 = 6, where the true length is 5.
    int64_t r = a + b - (std::min(a, b) >> 1);
    return static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
}

int32_t SPOINT::length(const SPOINT& v)
{
    float d = vectorLength(v);
    // 2147483520 is the largest float below 2^31; converting anything larger to int32_t would be
    // undefined.
    return d >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(d);
}

int32_t SPOINT::approxDistance(const SPOINT& p, const SPOINT& q) { return approxLength(difference(p, q)); }

int32_t SPOINT::distance(const SPOINT& p, const SPOINT& q) { return length(difference(p, q)); }

int32_t SPOINT::angleFrom(const SPOINT& p, const SPOINT& o)
{
    SPOINT d = difference(p, o);
    return fixedAtan2(d.y, d.x, 16, 16);
}

void SPOINT::fromPolar(SPOINT& out, int32_t r, int32_t a, const SPOINT& o)
{
    out.x = o.x + fixedMul(r, fixedCos(a, 16, 16));
    out.y = o.y + fixedMul(r, fixedSin(a, 16, 16));
}

int32_t SPOINT::normalizeTo(SPOINT& v, int32_t n)
{
    float d = vectorLength(v);
    if (!(d > 0))
        return 0;
    // Scaling (3, 4) to 10 gives k = 2 and (6, 8). A vertical vector also returns 0, so that
    // result alone does not mean a zero vector.
    float k = static_cast<float>(n) / d;
    v.x = static_cast<int32_t>(std::rint(static_cast<float>(v.x) * k));
    v.y = static_cast<int32_t>(std::rint(static_cast<float>(v.y) * k));
    return v.x;
}

} // namespace tapestry
