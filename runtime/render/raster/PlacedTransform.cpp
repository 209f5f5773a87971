/*
 * Nests one placement in another by combining the matrices first and then the colours, carrying
 * the inner colours over when no others are given.
 */
#include "runtime/render/raster/PlacedTransform.h"

namespace tapestry {

void PlacedTransform::combine(
    PlacedTransform& out, PlacedTransform& inner, MATRIX& matrix, const ColorTransform* colorTransform)
{
    MATRIX::concat(matrix, inner.matrix, out.matrix);
    if (colorTransform)
        ColorTransform::concat(inner.colorTransform, *colorTransform, out.colorTransform);
    else
        out.colorTransform = inner.colorTransform;
    out.extra = 0;
}

} // namespace tapestry
