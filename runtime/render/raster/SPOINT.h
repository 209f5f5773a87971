#pragma once

#include <cstdint>

namespace tapestry {

// An integer point, in twips in the movie and display list and in raster units in the rasterizer.
struct SPOINT {
    int32_t x;
    int32_t y;

    // Vector measures for the curve primitives and the stroke builder.
    // An octagonal estimate of the length: |x| + |y| - min(|x|, |y|) / 2.
    static int32_t approxLength(const SPOINT& v);
    // The length in single precision, truncated.
    static int32_t length(const SPOINT& v);
    static int32_t approxDistance(const SPOINT& p, const SPOINT& q);
    static int32_t distance(const SPOINT& p, const SPOINT& q);
    // The direction from o to p in degrees, 16.16.
    static int32_t angleFrom(const SPOINT& p, const SPOINT& o);
    // o plus the vector of radius r at the angle a (degrees, 16.16).
    static void fromPolar(SPOINT& out, int32_t r, int32_t a, const SPOINT& o);
    // Scales v to length n (rounded); a zero vector stays and gives 0. Returns the new x.
    static int32_t normalizeTo(SPOINT& v, int32_t n);
};

} // namespace tapestry
