#pragma once

#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"

#include <cstdint>

namespace tapestry {

// The combined transform of a placed object: its matrix, its colour transform and a word that every
// combine clears.
struct PlacedTransform {
    MATRIX matrix;
    ColorTransform colorTransform;
    uint32_t extra;

    // out.matrix = matrix followed by inner.matrix (MATRIX::concat, which may convert either to float
    // in place); out.colorTransform = inner's combined with the given one, or inner's when none is
    // given; out.extra = 0. out may alias inner.
    static void combine(
        PlacedTransform& out, PlacedTransform& inner, MATRIX& matrix, const ColorTransform* colorTransform);
};

} // namespace tapestry
