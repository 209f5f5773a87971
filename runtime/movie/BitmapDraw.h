#pragma once

#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class BitmapBits;
class BitmapDataSurface;
class PixelBuffer;
class RasterHost;

// How a bitmap is drawn into pixels: the matrix (twips of the bitmap to twips of the target), the
// colour transform and, when hasBlendMode is set, a blend mode (1 is normal).
struct DrawTransform {
    MATRIX matrix;
    ColorTransform colorTransform;
    bool hasBlendMode = false;
    int32_t blendMode = 1;

    // The identity matrix chosen by the host's rules, the identity colour transform, no blend mode.
    static DrawTransform identity(const RasterHost* host);
};

// The rendering settings of a drawWithQuality quality string: "low" 1, "medium" 2, "high" 4, "best" 4
// (best: smoothing gains 4 and the raster the best quality flags), "8x8" and "8x8linear" 8, "16x16" and
// "16x16linear" 16 (linear: resolved in linear light). False for any other string.
struct DrawQuality {
    int32_t rasterScale = 0;
    bool best = false;
    bool linear = false;
};
bool drawQualityFor(const char* quality, DrawQuality& out);

// The matrix from twips to raster units at the supersample factor: a, b, c, d times factor / 20, the
// translation times factor / 20 in integers.
MATRIX toRasterUnits(const MATRIX& matrix, int32_t factor);

// Points a store at a locked-for-life pixel buffer's memory (its size, 32-bit or 16-bit format and
// transparency), so that the buffer draws like any bitmap; false when the buffer cannot be locked.
bool describePixels(PixelBuffer& pixels, BitmapBits& view);

// Draws a bitmap store into a pixel buffer (clip in target pixels). A 16- or 32-bit store drawn
// unchanged (identity matrix and colour transform, normal blend, clip equal to its rectangle) is
// copied exactly; anything else is painted through the rasterizer at the supersample factor
// rasterScale as a bitmap-filled polygon (smoothed when smoothing is non-zero).
void drawBitsToPixelBuffer(PixelBuffer& target, BitmapBits& bits, const DrawTransform& transform, const SRECT& clip,
    int32_t smoothing, int32_t rasterScale, RasterHost& host);

// Draws a bitmap surface into another surface's pixels (a library bitmap not copied yet is drawn from
// the movie bitmap itself) and marks the area the draw covers changed on the target. Nothing when
// either has no image.
void drawBitmapSurface(BitmapDataSurface& target, BitmapDataSurface& source, const DrawTransform& transform,
    const SRECT& clip, int32_t smoothing, int32_t rasterScale, RasterHost& host);

} // namespace tapestry
