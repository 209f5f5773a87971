#pragma once

#include <cstdint>

namespace tapestry {

class BitmapBits;
struct BitmapSampler;
struct FetchedPixel;
struct MATRIX;

// The device-to-texel matrix of a bitmap fill: the inverse of the bitmap's placement on the device
// (the fill matrix maps texels into the shape, the object matrix the shape into raster units at
// supersampling factor `factor`), in 16.16 fixed form with 16.16 texel translations, so that it maps
// a device point (x << 16, y << 16) to texel coordinates. With float matrices (version-8 rules) it is
// computed in floating point and rounded once per value; a placement that cannot be inverted, or a
// value beyond the int32 range, gives the identity. Answers 1 for the float path, 0 for the fixed.
int bitmapFillTextureMatrix(
    const MATRIX& fillMatrix, const MATRIX& objectMatrix, int32_t factor, MATRIX& out, bool floatMatrices);

// The smoothed colour of the texel position (x, y) (16.16) of a store of format 3, 4 or 5, for a fill
// stepping as the sampler says: bilinear between the texel and its right and lower neighbours (the
// edge texel repeated at the right and bottom) when no step exceeds one texel or a translucent fill
// meets a store with a transparent edge, else the weighted average of the texels under the
// footprint (texels outside the store skipped; for an opaque fill so are transparent texels).
// Other formats give opaque black.
void sampleBitmapSmooth(BitmapBits& store, int32_t x, int32_t y, FetchedPixel& out, const BitmapSampler& sampler);

} // namespace tapestry
