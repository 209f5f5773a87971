#pragma once

#include "runtime/render/raster/RGBI.h"

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;

// The span model's pixel operations and the painters of solid and erasing fills. Spans are RGBI
// pixels (premultiplied lanes 0..255); runs and spans address pixels x0..x1-1 of the raster's current
// row (x + rowOffset indexes the row).

// Packs a span into the current row: 5-5-5 (ordered dither while the raster's dither byte is set),
// or 32-bit alpha << 24 | red << 16 | green << 8 | blue (alpha forced to 255 by the flag).
void packSpan555(RRaster* raster, int32_t x0, int32_t x1, const RGBI* span, int flag);
void packSpan32(RRaster* raster, int32_t x0, int32_t x1, const RGBI* span, int flag);
// The words packSpan32 (without the flag) writes for a span of one colour.
void fillSpan32(RRaster* raster, int32_t x0, int32_t x1, RGBI colour);
// Reads the current row: 5-5-5 widened through Expand5To8Table with alpha 255, or the four bytes of
// a 32-bit pixel (alpha 255 for an xRGB target while the raster reads the target for its painting).
void unpackSpan555(RRaster* raster, int32_t x0, int32_t x1, RGBI* out);
void unpackSpan32(RRaster* raster, int32_t x0, int32_t x1, RGBI* out);
// Constant backgrounds: every lane 0, or every lane 255.
void readTransparent(RRaster* raster, int32_t x0, int32_t x1, RGBI* out);
void readOpaqueWhite(RRaster* raster, int32_t x0, int32_t x1, RGBI* out);

// dst = src over dst for count pixels; dst = colour over dst for n pixels. Per lane
// c = s + ((c * (256 - sa)) >> 8), kept to 8 bits.
void composeOverSpan(const RGBI* src, RGBI* dst, int32_t count);
void compositeColorOver(RGBI colour, RGBI* span, int32_t n);
// src over count 32-bit pixels of a row, the words unpackSpan32 (with alphaOr, 0 or 0xff000000,
// ORed into each pixel read), composeOverSpan and packSpan32 (without the flag) would leave: from
// span pixels, or from 32-bit premultiplied words (a word's bytes as the lanes of its span pixel).
void composeSpanOverRow32(const RGBI* src, uint32_t* row, int32_t count, uint32_t alphaOr);
void composeWordsOverRow32(const uint32_t* src, uint32_t* row, int32_t count, uint32_t alphaOr);
// colours[0], then colours[1] and so on over the 32-bit pixels x0..x1-1 of the current row in one
// pass: the words that unpackSpan32, compositeColorOver with each colour in turn and packSpan32
// (without the flag) would leave. With wide, long spans go eight pixels at a time in 256-bit
// registers where the processor has them; the words are the same either way.
void compositeColoursOverRow32(
    RRaster* raster, int32_t x0, int32_t x1, const RGBI* colours, int32_t count, bool wide = true);
inline RGBI composeOver(RGBI src, RGBI dst)
{
    uint32_t k = 256 - src.alpha();
    return { (src.blueGreen + ((dst.blueGreen * k) >> 8 & 0x00ff00ff)) & 0x00ff00ff,
        (src.redAlpha + ((dst.redAlpha * k) >> 8 & 0x00ff00ff)) & 0x00ff00ff };
}

// Solid fills: the dither pattern by row and column, or the colour word (alpha 255 with the flag).
void drawSolidRun555(RColor* fill, int32_t x0, int32_t x1, int flag);
void drawSolidRun32(RColor* fill, int32_t x0, int32_t x1, int flag);
void compositeSolidSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
// Erasing fills write or produce transparent black.
void eraseDrawRun(RColor* fill, int32_t x0, int32_t x1, int flag);
void eraseCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void eraseBuildPixel(RColor* fill, int32_t x);
// The painter of a fill that paints nothing.
void noOpPainter(RColor* fill, int32_t x0, int32_t x1, int flag);
void noOpCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);

} // namespace tapestry
