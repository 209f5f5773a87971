#pragma once

#include "runtime/render/raster/SRECT.h"

namespace tapestry {

struct MATRIX;

// A 2-D affine matrix of doubles, with MATRIX's meaning.
struct DoubleMatrix {
    double a;
    double b;
    double c;
    double d;
    double tx;
    double ty;

    // The float entries as they are, or the 16.16 entries divided by 65536; the translations as
    // integers.
    static DoubleMatrix fromMatrix(const MATRIX& m);
};

struct DoublePoint {
    double x;
    double y;
};

// A rectangle of doubles, empty when any value is kEmpty (SRECT's empty marker).
struct DoubleRect {
    static constexpr double kEmpty = 134217727.0;

    double xmin;
    double ymin;
    double xmax;
    double ymax;

    static constexpr DoubleRect empty() { return { kEmpty, kEmpty, kEmpty, kEmpty }; }
    bool isEmpty() const { return xmin == kEmpty || ymin == kEmpty || xmax == kEmpty || ymax == kEmpty; }
    // 0 (xmin, ymin), 1 (xmax, ymin), 2 (xmax, ymax), 3 (xmin, ymax); the index is taken modulo 4.
    DoublePoint corner(int index) const;
    // An empty rectangle becomes the point; otherwise each edge moves out to the point where it lies
    // outside.
    void include(DoublePoint point);
    // The bounds of the four corners mapped by x' = tx + x a + y c, y' = ty + x b + y d; an empty
    // rectangle gives the canonical empty one.
    static DoubleRect transformBounds(const DoubleMatrix& matrix, const DoubleRect& rect);
    // Each value to the nearest integer (saturating), as {xmin, xmax, ymin, ymax}.
    SRECT toSRECT() const;
};

} // namespace tapestry
