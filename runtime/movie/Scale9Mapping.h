#pragma once

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class RasterHost;
class SObject;
struct GPUScale9;

// The piecewise-affine mapping of a node drawn with a scale-9 grid: the corners keep their size, the
// edges stretch in one direction and the centre in both. A point is mapped by the inner matrix, then
// by the matrix of the cell it falls in (cells row-major, 0-2 the top row), then by the outer
// matrix. Built on the stack by the renderer.
struct Scale9Mapping {
    // The grid in the node's local twips.
    SRECT grid;
    MATRIX cells[9];
    // Applied after the cell matrix (the parent's device matrix).
    MATRIX outer;
    // Applied before the cell is chosen (identity, or the matrices of children drawn under the grid).
    MATRIX inner;
    // Decides the matrix form of the identities and of the cell matrices.
    const RasterHost* host;

    // Empty grid, identity cells and inner matrix in the host's matrix form, the given outer matrix.
    void init(const RasterHost* rasterHost, const MATRIX& outerMatrix);
    // The cells that map the node's scale-9 bounds, cut by the grid, onto the node's scaled bounds
    // with the margins kept at their local size (shrunk in proportion when the object is narrower than
    // its two margins). False, leaving the mapping unusable, when the grid is inverted or empty, the
    // node's matrix is not nearly a positive scale, its bounds are empty or a margin is not positive.
    bool compute(const SObject& node, const SRECT& gridRect);

    // Row 0 at or above grid.ymin, 2 at or below grid.ymax, else 1; columns likewise; 3 * row + column.
    int32_t cellOf(SPOINT point) const;
    void mapPoint(SPOINT point, SPOINT& out) const;
    // The cell is chosen from the inner-mapped point rounded to the nearest integers.
    void mapPointFloat(FloatPoint point, FloatPoint& out) const;
    // The bounds of the four mapped corners; an empty rectangle stays empty.
    void mapRect(const SRECT& rect, SRECT& out) const;
    // Maps (xmin, ymin), (xmax, ymin) and (xmin, ymax).
    void mapThreePoints(const SRECT& rect, SPOINT& out1, SPOINT& out2, SPOINT& out3) const;
    // The length mapped by the inner matrix followed by the outer one.
    int32_t lengthScale(int32_t length) const;
    // The mapping in the GPU renderer's form. before, when given, carries the drawn geometry into the
    // coordinates the inner matrix takes (a glyph's place in its text).
    void toGpu(GPUScale9& out, const MATRIX* before = nullptr) const;
};

} // namespace tapestry
