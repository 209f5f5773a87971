#pragma once

#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RasterTables.h"

#include <cstdint>

namespace tapestry {

class FillBitmap;
class RColor;
class RRaster;
struct BitmapFillData;
struct RGBI;

// What preparation makes of a bitmap fill (kept in its record's sampler slot): the level of the
// store it paints (mipLevels halvings below the fill's bitmap, locked and held while the fill is
// prepared), the device-to-texel matrix of that level, the colour table, the samplers and the
// sample offsets.
struct BitmapPaintState {
    // Bit 0 smoothed, bit 1 sample offsets in use (content version 8 or later), bit 2 best-quality
    // minification.
    uint8_t samplingMode = 0;
    uint8_t mipLevels = 0;
    // Pixels outside the bitmap take its nearest edge texel (else the bitmap repeats).
    bool clipped = false;
    FillBitmap* store = nullptr;
    MATRIX matrix {};
    bool hasLookup = false;
    ColorLookupTable lookup {};
    SampleSpanFn sampler = nullptr;
    SampleSpanFn direct = nullptr;
    BitmapSampler bitmapSampler {};
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    RRaster* raster = nullptr;
};

// Whether a device-to-bitmap matrix is a plain one-to-one placement, which is never smoothed: one
// texel a device pixel across (within 15/65536 below and 16/65536 above, either way round), no
// turn or skew and, by version 8 rules, at whole pixels. How far it stretches downwards does not
// count.
bool isPlainBitmapPlacement(const MATRIX& deviceToBitmap, bool version8);

// The bitmap step of RColor::buildCache: chooses the level, locks it, decides smoothing and the
// samplers and installs the painters. False when the fill turned into a transparent solid fill
// (nothing to paint), which the caller prepares again.
bool prepareBitmapFill(RColor* fill, RRaster* raster);
// Unlocks and lets go of what preparation took.
void releaseBitmapFill(BitmapFillData& data);

// Builds the fill's pixels of [x0, x1) with build and composes them over the span: over for
// blend modes below 2, else through the colour tables of the fill's layers and its blend mode.
void compositeBuiltSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span, CompositeSpanFn build);

void bitmapDrawRun(RColor* fill, int32_t x0, int32_t x1, int flag);
void bitmapBuildSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void bitmapCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
// Translucent 32-bit bitmaps at one texel per pixel: texels composed straight over the span.
void bitmapCompositeSpanUnscaled(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void bitmapBuildPixel(RColor* fill, int32_t x);
// The fill alone composed over the 32-bit pixels x0..x1-1 of raster's current row, which it reads
// (blend modes below 2, no layers): the words unpackSpan32, bitmapCompositeSpan and packSpan32
// (without the flag) leave, chunk by chunk as the span path takes them, with the unpacked span
// skipped and 32-bit texels sampled at one texel per pixel composed as words. False, with nothing
// written, where the fill is not one of these or cannot be sampled.
bool bitmapCompositeOverRow32(RRaster* raster, RColor* fill, int32_t x0, int32_t x1);

} // namespace tapestry
