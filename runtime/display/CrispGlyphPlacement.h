#pragma once

#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/distancefield/CrispRecords.h"

#include <cstdint>

namespace tapestry {

class Crisp;
class RasterHost;
struct CrispGlyphItem;
struct MATRIX;
struct SCharacter;

// The numbers a text object drawn with advanced anti-aliasing places its glyphs with: its device
// matrix scaled to the rasterizer's pixels, the lengths of the matrix's columns in pixels per point,
// its rotation, and the scales the last glyph placement left (read by text measurement).
struct SCrispRenderer {
    FloatMatrix pixelMatrix = FloatMatrix::identity();
    float scaleX = 0;
    float scaleY = 0;
    float angle = 0;
    int32_t supersample = 1;
    // 7 after setup; the context's display mode (0, grey) once glyphs are drawn.
    int32_t lcdMode = 7;
    CrispScales placementScales;

    // Recomputes everything from the text's device matrix (twips to the rasterizer's sub-pixels)
    // and the rasterizer's supersampling factor (at least 1).
    void setup(const MATRIX& device, int32_t supersampleFactor);
};

// The colour type of the cutoff rows a colour (0xAARRGGBB) looks up: 1 (light) when
// 11 blue + 59 green + 30 red is above 20,000, else 0 (dark).
int32_t csmColorType(uint32_t colour);

// Snaps a glyph origin in pixels: only at multiples of 90 degrees (angle rounded with 3.141 for
// pi). Engine fonts upright: x to 1/8 pixel with grid fit 1, else 1/2; y whole with grid fitting,
// else 1/2. Engine fonts turned by 90 or 270: x whole with grid fitting, else 1/2; y to 1/2.
// Shape fonts: x to round(8x + 4) / 8 with grid fit 1, else 1/2; y whole with grid fitting, else 1/2.
void snapGlyphPosition(float& x, float& y, float angle, int32_t gridFit, bool engineFont);

// The grid-fit type a glyph is drawn with: Han and Hiragana characters asked for pixel fitting in
// movies of version 10 or later have their outlines fitted instead (their strokes are too dense
// for stem snapping).
int32_t outlineFitType(int32_t gridFit, uint16_t code, int32_t movieVersion);

// What the cutoff table lookup needs of a font character: its name (the font tag's name; a
// DefineFont4 font's stored name or "Builtin-Notdef"), style and table hint. False when the name
// in the font tag runs past its block (corrupt content).
bool fontCSMInfo(const SCharacter* font, CSMFontInfo& out);

// The cutoffs of a glyph of a colour at a pixel size: the rows of its colour type, else the other
// type, else the default row (16, dark, 0.5, -0.56, 1.0); the effective cutoffs adjusted by the
// text's settings when given, else the row's own.
CSMEntry resolveGlyphCutoffs(const FontCSMTable& table, const MovieTextRenderer* movie, const CSMTableList& builtin,
    float pixelSize, uint32_t colour, const CSMTextParams* text);

// One glyph to place: font, its hash in the caches, the character code, colour, font size in
// twips, the glyph's origin in the text's coordinates (twips), the grid-fit type, the movie's file
// and content versions, the movie's settings (or null) and the text's settings (or null: the
// default cutoffs row is used as it is).
struct GlyphPlacementRequest {
    SCharacter* font = nullptr;
    uint32_t fontHash = 0;
    uint16_t glyphCode = 0;
    uint32_t colour = 0;
    int32_t sizeTwips = 0;
    float gx = 0;
    float gy = 0;
    int32_t gridFit = 0;
    uint8_t movieVersion = 10;
    uint8_t contentVersion = 10;
    const MovieTextRenderer* movie = nullptr;
    const CSMTextParams* text = nullptr;
};

// Places one glyph of the renderer's text on the main thread: snaps its position, resolves its
// cutoffs from the font's table, and places the glyph's distance-field record (fetched or built
// and cached), leaving the placement's scales in the renderer. With item, fills it for painting;
// without, only measures. False when the font has no table or outline or the glyph no pixels.
bool placeDistanceFieldGlyph(Crisp& crisp, RasterHost& host, SCrispRenderer& renderer,
    const GlyphPlacementRequest& request, CrispGlyphItem* item);

} // namespace tapestry
