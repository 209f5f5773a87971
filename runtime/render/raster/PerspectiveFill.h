#pragma once

#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/ColorLookupTable.h"

#include <cstdint>

namespace tapestry {

class FillBitmap;
class RColor;
class RRaster;
struct PerspectiveFillData;
struct RGBI;

// What preparation makes of a perspective bitmap fill (kept in its record's paint slot).
struct PerspectivePaintState {
    // Bit 0 smoothed, bit 1 content version 8 or later, bit 2 best-quality minification.
    uint8_t samplingMode = 0;
    FillBitmap* store = nullptr;
    bool hasLookup = false;
    ColorLookupTable lookup {};
    // Used for one-row bitmaps only.
    SampleSpanFn sampler = nullptr;
    SampleSpanFn direct = nullptr;
    BitmapSampler bitmapSampler {};
    RRaster* raster = nullptr;
};

// The projective walk along a row from pixel (x, y): u, v and w at the pixel and their steps per pixel.
struct PerspectiveSpan {
    float u, v, w;
    float du, dv, dw;
    int32_t width;
    int32_t height;
};

// u = u_x X + u_y Y + u_c (v and w likewise) with X = x + x offset, Y = y + y offset.
void setupPerspectiveSpan(const PerspectiveFillData& record, int32_t y, int32_t x, PerspectiveSpan& state);
// n span pixels from 32-bit or x555 texels; one division per pixel. A texel address at or past
// pixelsEnd stops the span (the remaining pixels are left as they are). repeating: the width word is
// at most 32,766 and the height word below 32,767.
void samplePerspective32(PerspectiveSpan& state, const uint8_t* pixels, int32_t rowBytes, int32_t n, RGBI* out,
    bool smoothed, bool repeating, const uint8_t* pixelsEnd);
void samplePerspective555(PerspectiveSpan& state, const uint8_t* pixels, int32_t rowBytes, int32_t n, RGBI* out,
    bool repeating, const uint8_t* pixelsEnd);

// The perspective step of RColor::buildCache. False when the fill turned into a solid fill of its
// current pixel, which the caller prepares again.
bool preparePerspectiveFill(RColor* fill, RRaster* raster);
void releasePerspectiveFill(PerspectiveFillData& data);

void perspectiveDrawRun(RColor* fill, int32_t x0, int32_t x1, int flag);
void perspectiveBuildSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void perspectiveCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void perspectiveBuildPixel(RColor* fill, int32_t x);

} // namespace tapestry
