#pragma once

#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/SPOINT.h"

#include <cstdint>

namespace tapestry {

class RColor;
struct BitmapSampler;

// A bitmap store's pixels as the area sampler reads them, taken once from the store by its caller:
// format 3 (8-bit indexes into the palette of premultiplied ARGB words), 4 (16-bit 5-5-5, alpha
// 255) or 5 (32-bit premultiplied ARGB). Other formats contribute nothing.
struct AreaSampleBitmap {
    const uint8_t* pixels;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
    int32_t format;
    const uint32_t* palette;
    int32_t paletteCount;
};

// The averaging sampler of smoothed bitmap fills drawn smaller than the bitmap: each destination
// pixel is the weighted mean of the texels under its footprint (the larger of the row and column
// steps on each axis) instead of an interpolation between neighbours. The steps are 16.16 texels per
// destination pixel (dxu, dxv) and per destination row (dyu, dyv). A clipped fill clamps footprint
// texels to the bitmap, a repeating one wraps them. Texels with alpha 0 are left out for an opaque
// owning fill (blend mode 0).
struct BitmapAreaSampler {
    const RColor* fill;
    AreaSampleBitmap bitmap;
    bool clipped;
    int32_t dxu;
    int32_t dxv;
    int32_t dyu;
    int32_t dyv;

    // Samples count pixels from the 16.16 source point position, which advances by (dxu, dxv) per
    // pixel and is left after the last. Footprints of at most one texel on both axes are
    // point-sampled (at the texel under the point, clamped to the bitmap).
    void sampleArea(SPOINT& position, int32_t count, RGBI* out) const;
};

// The smoothed colour of one texel position (x, y) (16.16) of the bitmap, for a fill stepping as the
// sampler says (the pixels a clipped fill paints one at a time at its ends): bilinear between the
// texel and its right and lower neighbours (the edge texel repeated at the right and bottom, and
// shown alone outside the bitmap) when no step exceeds one texel or a translucent fill meets a
// bitmap with a transparent edge, else the weighted average of the texels under the footprint
// (texels outside the bitmap skipped; for an opaque fill so are transparent texels). Without
// readable pixels: opaque black.
RGBI sampleSmoothAt(
    const AreaSampleBitmap& bitmap, bool transparentEdge, int32_t x, int32_t y, const BitmapSampler& sampler);

} // namespace tapestry
