/*
 * Carries rectangles through an affine transform in doubles and rounds only at the end, when they
 * return to SRECT's integers.
 */
#include "platform/ios/DoubleRect.h"

#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/MATRIX.h"

namespace tapestry {

DoubleMatrix DoubleMatrix::fromMatrix(const MATRIX& m)
{
    double tx = m.tx;
    double ty = m.ty;
    if (m.isFloatForm())
        return { m._fp.a, m._fp.b, m._fp.c, m._fp.d, tx, ty };
    // 65536 is 1.0 in 16.16 form, so an entry of 98304 becomes 1.5.
    return { m._fixed.a / 65536.0, m._fixed.b / 65536.0, m._fixed.c / 65536.0, m._fixed.d / 65536.0, tx, ty };
}

DoublePoint DoubleRect::corner(int index) const
{
    switch (index & 3) {
    case 0:
        return { xmin, ymin };
    case 1:
        return { xmax, ymin };
    case 2:
        return { xmax, ymax };
    default:
        return { xmin, ymax };
    }
}

void DoubleRect::include(DoublePoint point)
{
    // The first point must replace the marker values; otherwise kEmpty would remain as the
    // maximum.
    if (isEmpty()) {
        *this = { point.x, point.y, point.x, point.y };
        return;
    }
    if (point.x < xmin)
        xmin = point.x;
    if (point.x > xmax)
        xmax = point.x;
    if (point.y < ymin)
        ymin = point.y;
    if (point.y > ymax)
        ymax = point.y;
}

DoubleRect DoubleRect::transformBounds(const DoubleMatrix& m, const DoubleRect& rect)
{
    DoubleRect bounds = empty();
    if (rect.isEmpty())
        return bounds;
    // All four corners are needed, because under a rotation or skew any of them can become an
    // extreme.
    for (int i = 0; i < 4; ++i) {
        DoublePoint p = rect.corner(i);
        bounds.include({ m.tx + p.x * m.a + p.y * m.c, m.ty + p.x * m.b + p.y * m.d });
    }
    return bounds;
}

SRECT DoubleRect::toSRECT() const
{
    // SRECT takes both x values first. kEmpty is a whole number within int32 range, so an empty
    // rectangle stays marked empty.
    return { roundToInt32(xmin), roundToInt32(xmax), roundToInt32(ymin), roundToInt32(ymax) };
}

} // namespace tapestry
