#include "runtime/movie/Scale9Mapping.h"

#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/FixedPoint.h"

#include <cmath>

namespace tapestry {

void Scale9Mapping::init(const RasterHost* rasterHost, const MATRIX& outerMatrix)
{
    host = rasterHost;
    grid.setEmpty();
    for (MATRIX& cell : cells)
        cell.setIdentity(rasterHost);
    inner.setIdentity(rasterHost);
    outer = outerMatrix;
}

namespace {

// When the object is narrower (or shorter) than its two margins, the margins shrink in proportion so
// that they meet: edge1 = edge0 + f * low and edge2 = edge3 - f * high with f = extent / (low + high).
void fitMargins(int32_t edge0, int32_t& edge1, int32_t& edge2, int32_t edge3, int32_t low, int32_t high)
{
    edge1 = wrapAdd(edge0, low);
    edge2 = wrapSub(edge3, high);
    if (edge1 < edge2)
        return;
    int32_t f = FixDiv(wrapSub(edge3, edge0), wrapAdd(low, high));
    edge1 = wrapAdd(edge0, FixMul(f, low));
    edge2 = wrapSub(edge3, FixMul(f, high));
}

// A node in 3-D is drawn flat into its surface and then projected: its grid is laid out at the x and
// y scale of its 3-D placement (1 and 1 when the placement cannot be decomposed), and the surface
// keeps their reciprocals to draw the laid-out grid back into its flat bitmap, so that the margins
// keep their size once projected.
void takeScaleOf3DPlacement(const SObject& node, MATRIX& scale)
{
    DisplaySurface* surface = node.filterSurface();
    ProjectedSurfaceRecord* record = surface ? surface->record3D() : nullptr;
    if (!record || !(surface->currentMode().bits & SurfaceMode::k3D))
        return;
    double x = 1;
    double y = 1;
    Matrix4x4::Decomposition parts;
    if (Matrix4x4::orthonormalize(record->matrix, parts) && parts.scale[0] > 0 && parts.scale[1] > 0) {
        x = parts.scale[0];
        y = parts.scale[1];
    }
    scale.setA(x);
    scale.setD(y);
    record->gridScaleX = 1 / x;
    record->gridScaleY = 1 / y;
}

} // namespace

bool Scale9Mapping::compute(const SObject& node, const SRECT& gridRect)
{
    grid = gridRect;
    if (grid.isEmpty() || grid.xmin >= grid.xmax || grid.ymin >= grid.ymax)
        return false;
    MATRIX scale = node.matrix();
    if (!scale.isNearlyPositiveScale())
        return false;
    takeScaleOf3DPlacement(node, scale);
    SRECT bounds;
    node.getScale9Bounds(bounds);
    if (bounds.isEmpty())
        return false;
    // The node's scale without its (nearly zero) skew.
    if (scale.isFloatForm())
        scale._fp.b = scale._fp.c = 0;
    else
        scale._fixed.b = scale._fixed.c = 0;

    // Margins in 64 bits so that far-apart coordinates cannot wrap into a positive margin.
    int64_t left = int64_t(grid.xmin) - bounds.xmin;
    int64_t right = int64_t(bounds.xmax) - grid.xmax;
    int64_t top = int64_t(grid.ymin) - bounds.ymin;
    int64_t bottom = int64_t(bounds.ymax) - grid.ymax;
    if (left <= 0 || right <= 0 || top <= 0 || bottom <= 0 || left + right > INT32_MAX || top + bottom > INT32_MAX)
        return false;

    SPOINT first;
    SPOINT last;
    scale.transformPoint({ bounds.xmin, bounds.ymin }, first);
    scale.transformPoint({ bounds.xmax, bounds.ymax }, last);
    int32_t x[4] = { first.x, 0, 0, last.x };
    int32_t y[4] = { first.y, 0, 0, last.y };
    // The margins keep their local size: the node's own scale does not stretch them.
    fitMargins(x[0], x[1], x[2], x[3], int32_t(left), int32_t(right));
    fitMargins(y[0], y[1], y[2], y[3], int32_t(top), int32_t(bottom));

    const int32_t localX[4] = { bounds.xmin, grid.xmin, grid.xmax, bounds.xmax };
    const int32_t localY[4] = { bounds.ymin, grid.ymin, grid.ymax, bounds.ymax };
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            SRECT from { localX[column], localX[column + 1], localY[row], localY[row + 1] };
            SRECT to { x[column], x[column + 1], y[row], y[row + 1] };
            MATRIX::rectToRect(from, to, cells[3 * row + column], host);
        }
    }
    return true;
}

int32_t Scale9Mapping::cellOf(SPOINT point) const
{
    int32_t row = point.y <= grid.ymin ? 0 : point.y >= grid.ymax ? 2 : 1;
    int32_t column = point.x <= grid.xmin ? 0 : point.x >= grid.xmax ? 2 : 1;
    return 3 * row + column;
}

void Scale9Mapping::mapPoint(SPOINT point, SPOINT& out) const
{
    SPOINT p;
    inner.transformPoint(point, p);
    cells[cellOf(p)].transformPoint(p, p);
    outer.transformPoint(p, out);
}

void Scale9Mapping::mapPointFloat(FloatPoint point, FloatPoint& out) const
{
    FloatPoint p;
    inner.transformPointFloat(point, p);
    SPOINT nearest { static_cast<int32_t>(std::lrintf(p.x)), static_cast<int32_t>(std::lrintf(p.y)) };
    cells[cellOf(nearest)].transformPointFloat(p, p);
    outer.transformPointFloat(p, out);
}

void Scale9Mapping::mapRect(const SRECT& rect, SRECT& out) const
{
    // The empty rectangle's fields are a marker, not corners.
    if (rect.isEmpty()) {
        out.setEmpty();
        return;
    }
    const SPOINT corners[4]
        = { { rect.xmin, rect.ymin }, { rect.xmax, rect.ymin }, { rect.xmin, rect.ymax }, { rect.xmax, rect.ymax } };
    SRECT result = SRECT::empty();
    for (const SPOINT& corner : corners) {
        SPOINT mapped;
        mapPoint(corner, mapped);
        result.includePoint(mapped);
    }
    out = result;
}

void Scale9Mapping::mapThreePoints(const SRECT& rect, SPOINT& out1, SPOINT& out2, SPOINT& out3) const
{
    mapPoint({ rect.xmin, rect.ymin }, out1);
    mapPoint({ rect.xmax, rect.ymin }, out2);
    mapPoint({ rect.xmin, rect.ymax }, out3);
}

int32_t Scale9Mapping::lengthScale(int32_t length) const
{
    MATRIX first = inner;
    MATRIX second = outer;
    MATRIX combined;
    MATRIX::concat(first, second, combined);
    return combined.transformLength(length);
}

void Scale9Mapping::toGpu(GPUScale9& out, const MATRIX* before) const
{
    out.inner = grid;
    for (int32_t i = 0; i < 9; ++i)
        out.slices[i] = cells[i];
    out.toRoot = outer;
    if (before) {
        MATRIX first = *before;
        MATRIX second = inner;
        MATRIX::concat(first, second, out.composite);
    } else
        out.composite = inner;
}

} // namespace tapestry
