#pragma once

#include "runtime/render/raster/RGBI.h"

#include <array>
#include <cstdint>

namespace tapestry {

class GlyphStore;
class RColor;

// Gamma-space blending of glyph coverage: entry i of the first table is round(255 (i/255)^1.8),
// of the second round(255 (i/255)^(1/1.8)).
const std::array<uint8_t, 256>& glyphGammaTable();
const std::array<uint8_t, 256>& glyphGammaInverseTable();
// Seven coverage curves, [class * 256 + coverage]: each maps 0 to 0 and 255 to 255 and never
// decreases; row 0 thins coverage most, row 6 thickens it most.
const std::array<uint8_t, 7 * 256>& glyphContrastTable();

// The contrast class 1..7 of a text colour (0xAARRGGBB) from y = 3 red + 6 green + blue.
int32_t classifyTextColor(uint32_t colour);

// Composite the coverage of every glyph of the store crossing the raster's current row between x0
// and x1 onto span (pixel x at span[x - x0]): grey images (fill type 4) and sub-pixel images
// (type 3, colour lanes only).
void paintGrayGlyphSpan(GlyphStore& store, RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void paintLcdGlyphSpan(GlyphStore& store, RColor* fill, int32_t x0, int32_t x1, RGBI* span);

// The painter slots of glyph-run fills, installed by RColor::buildCache.
void grayGlyphCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void grayGlyphBuildPixel(RColor* fill, int32_t x);
void lcdGlyphCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span);
void lcdGlyphBuildPixel(RColor* fill, int32_t x);

} // namespace tapestry
