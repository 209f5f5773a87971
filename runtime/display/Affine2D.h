#pragma once

#include "runtime/render/raster/MATRIX.h"

#include <cmath>

namespace tapestry {

// A 2-D matrix as doubles: x' = a x + c y + tx, y' = b x + d y + ty, in the units of the MATRIX it
// was taken from.
struct Affine2D {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine2D of(const MATRIX& m)
    {
        return { m.getA(), m.getB(), m.getC(), m.getD(), double(m.tx), double(m.ty) };
    }
    // This matrix applied first, then outer.
    Affine2D then(const Affine2D& outer) const
    {
        return { a * outer.a + b * outer.c, a * outer.b + b * outer.d, c * outer.a + d * outer.c,
            c * outer.b + d * outer.d, tx * outer.a + ty * outer.c + outer.tx, tx * outer.b + ty * outer.d + outer.ty };
    }
    void apply(double x, double y, double& outX, double& outY) const
    {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
    // False for a singular matrix.
    bool invert(Affine2D& out) const
    {
        double det = a * d - b * c;
        if (det == 0 || std::isnan(det))
            return false;
        out.a = d / det;
        out.b = -b / det;
        out.c = -c / det;
        out.d = a / det;
        out.tx = -(out.a * tx + out.c * ty);
        out.ty = -(out.b * tx + out.d * ty);
        return true;
    }
};

} // namespace tapestry
