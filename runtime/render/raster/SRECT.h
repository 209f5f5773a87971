#pragma once

#include "runtime/render/raster/SPOINT.h"

#include <cstdint>

namespace tapestry {

struct FloatRect;

// An integer rectangle, fields in the order xmin, xmax, ymin, ymax. The empty rectangle has all four
// fields kEmpty and is recognised by xmin alone. Growing treats the bounds as closed; the rasterizer
// iterates rows half-open.
struct SRECT {
    static constexpr int32_t kEmpty = 0x7ffffff;

    int32_t xmin;
    int32_t xmax;
    int32_t ymin;
    int32_t ymax;

    static constexpr SRECT empty() { return { kEmpty, kEmpty, kEmpty, kEmpty }; }
    bool isEmpty() const { return xmin == kEmpty; }
    void setEmpty() { *this = empty(); }
    // The unbounded clip {-0x400000, 0x3fffff, -0x400000, 0x3fffff}.
    void setHuge();

    // 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin), 3 (xmin, ymin), 4 (midX, ymax), 5 (xmax, midY),
    // 6 (midX, ymin), 7 (xmin, midY), anything else the centre; mid = (min + max) >> 1.
    SPOINT getPoint(int index) const;

    // Grows to include the point; an empty rectangle becomes the point. The minimum is tested first: a
    // point left of xmin lowers xmin and is not compared with xmax (y likewise).
    void includePoint(SPOINT point);
    // Shrinks by n on every side (a negative n grows); an empty rectangle stays empty and a result
    // that turns inside out becomes empty.
    void inset(int32_t n);
    // Grows by n on every side; the same rules as inset.
    void outset(int32_t n);
    // The bounding box of a and b; an empty rectangle yields the other one. out may alias either.
    static void unionOf(SRECT& out, const SRECT& a, const SRECT& b);
    // Both empty, or neither empty and every field within tol of the other's.
    static bool nearlyEqual(const SRECT& a, const SRECT& b, int32_t tol);
    // a is not empty and the two meet, edges included (sharing an edge counts).
    static bool touches(const SRECT& a, const SRECT& b)
    {
        return !a.isEmpty() && b.xmax >= a.xmin && a.xmax >= b.xmin && b.ymax >= a.ymin && a.ymax >= b.ymin;
    }

    // Moves each edge by the movement of the same edge from `from` to `to`, scaled by this extent over
    // from's extent (1 when from's bounds are equal); truncating 32-bit integer arithmetic.
    void scaleGrowth(const SRECT& from, const SRECT& to);
    // For factor 2, 4, 8 or 16 shifts all four fields right by 1, 2, 3 or 4; any other factor changes
    // nothing.
    void shiftRight(int32_t factor);
    // All four fields times k, with no test for the empty rectangle.
    void multiplyAll(int32_t k);
    // All four edges times n (saturated to 32 bits); an empty rectangle stays empty and a result that
    // turns inside out (a negative n) becomes empty.
    void scaleBy(int32_t n);
    // For a non-empty rectangle and n a power of two: xmin and ymin down to multiples of n, xmax and
    // ymax up to multiples of n. An empty rectangle stays empty.
    void alignOut(int32_t n);
    // Each edge of the float rectangle rounded to the nearest integer (ties to even).
    void setFromFloatRect(const FloatRect& rect);
};

// The intersection of two rectangles (max of the minima, min of the maxima); an empty result is the
// empty rectangle. out may alias either input.
void intersectRect(const SRECT& a, const SRECT& b, SRECT& out);

} // namespace tapestry
