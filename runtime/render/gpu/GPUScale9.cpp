/*
 * Places points through a nine-slice grid and derives the matrices that undo the grid for paints.
 * A point goes through the composite matrix, then the matrix of the slice it falls in, then the
 * matrix to the root. The two scale9 mapping functions compare where the grid puts a shape's
 * bounds with where the plain matrix puts them, and give a matrix from the first placement to the
 * second. They return false when there is nothing to correct, so that callers can pass no mapping
 * at all.
 */
#include "runtime/render/gpu/GPURenderer.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

void applyMatrix(const MATRIX& m, double x, double y, double& outX, double& outY)
{
    const double a = m.getA(), b = m.getB(), c = m.getC(), d = m.getD();
    outX = a * x + c * y + m.tx;
    outY = b * x + d * y + m.ty;
}

int32_t clampToInt(double v)
{
    // NaN is the one value unequal to itself. It needs its own exit because clamp would let it
    // through to the integer cast, which is undefined for it.
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, -2147483647.0, 2147483647.0));
}

} // namespace

void GPUScale9::mapPoint(double x, double y, double& outX, double& outY) const
{
    double px, py;
    applyMatrix(composite, x, y, px, py);
    // Each edge passed adds one, so a point on an edge belongs to the slice after it. A point
    // right of inner.xmax and between the two y edges has row 1 and column 2, slice 5.
    int32_t row = (py >= inner.ymin ? 1 : 0) + (py >= inner.ymax ? 1 : 0);
    int32_t column = (px >= inner.xmin ? 1 : 0) + (px >= inner.xmax ? 1 : 0);
    double sx, sy;
    applyMatrix(slices[3 * row + column], px, py, sx, sy);
    applyMatrix(toRoot, sx, sy, outX, outY);
}

SRECT GPUScale9::mapRectBounds(const SRECT& rect) const
{
    if (rect.isEmpty())
        return SRECT::empty();
    const double xs[2] = { double(rect.xmin), double(rect.xmax) };
    const double ys[2] = { double(rect.ymin), double(rect.ymax) };
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        double x, y;
        mapPoint(xs[i & 1], ys[i >> 1], x, y);
        if (i == 0 || x < x0)
            x0 = x;
        if (i == 0 || x > x1)
            x1 = x;
        if (i == 0 || y < y0)
            y0 = y;
        if (i == 0 || y > y1)
            y1 = y;
    }
    SRECT out;
    // Rounded outwards, so that the integer rectangle still covers the four mapped corners.
    out.xmin = clampToInt(std::floor(x0));
    out.ymin = clampToInt(std::floor(y0));
    out.xmax = clampToInt(std::ceil(x1));
    out.ymax = clampToInt(std::ceil(y1));
    return out;
}

void GPUScale9::mapCorners(const SRECT& rect, SPOINT out[3]) const
{
    const double corners[3][2] = { { double(rect.xmin), double(rect.ymin) }, { double(rect.xmax), double(rect.ymin) },
        { double(rect.xmin), double(rect.ymax) } };
    for (int i = 0; i < 3; ++i) {
        double x, y;
        mapPoint(corners[i][0], corners[i][1], x, y);
        out[i].x = clampToInt(std::nearbyint(x));
        out[i].y = clampToInt(std::nearbyint(y));
    }
}

MATRIX rectToRectMapping(const SRECT& from, const SRECT& to)
{
    MATRIX m;
    m.setFloatIdentity();
    if (from.isEmpty() || to.isEmpty())
        return m;
    // Widened to double first, as the difference of two int32_t coordinates can overflow.
    const double fw = double(from.xmax) - from.xmin, fh = double(from.ymax) - from.ymin;
    if (fw <= 0 || fh <= 0)
        return m;
    const double a = (double(to.xmax) - to.xmin) / fw;
    const double d = (double(to.ymax) - to.ymin) / fh;
    // Example: x from 10..110 to 50..250 gives a = 2 and an offset of 50 - 2 * 10 = 30, so 10
    // lands on 50 and 110 on 250.
    m.setFromDoubles(a, 0, 0, d, clampToInt(std::nearbyint(to.xmin - a * from.xmin)),
        clampToInt(std::nearbyint(to.ymin - d * from.ymin)));
    return m;
}

bool scale9StrokeMapping(
    const GPUScale9& grid, const MATRIX& matrix, const SRECT& bounds, int32_t halfWidth, MATRIX& mapping)
{
    if (bounds.isEmpty())
        return false;
    SRECT transformed;
    matrix.transformRect(bounds, transformed);
    SRECT mapped = grid.mapRectBounds(bounds);
    // Both rectangles grow by the same half width after they are placed, so the stroke's own
    // thickness is not treated as stretched by the grid.
    transformed.outset(halfWidth);
    mapped.outset(halfWidth);
    mapping = rectToRectMapping(mapped, transformed);
    return !mapping.isIdentity();
}

bool scale9FillMapping(const GPUScale9& grid, const MATRIX& matrix, const SRECT& bounds, MATRIX& mapping)
{
    if (bounds.isEmpty())
        return false;
    SPOINT from[3];
    grid.mapCorners(bounds, from);
    // A grid that folds the corners onto a line has no mapping.
    const double cross = (double(from[1].x) - from[0].x) * (double(from[2].y) - from[0].y)
        - (double(from[1].y) - from[0].y) * (double(from[2].x) - from[0].x);
    if (cross == 0)
        return false;
    SPOINT to[3];
    const int32_t corners[4] = { bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax };
    matrix.transformTriangle(corners, to[0], to[1], to[2]);
    MATRIX::fromTriangles(from, to, mapping);
    return !mapping.isIdentity();
}

} // namespace tapestry
