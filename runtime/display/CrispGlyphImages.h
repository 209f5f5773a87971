#pragma once

#include "runtime/render/raster/GlyphStore.h"
#include "runtime/text/distancefield/CrispRecords.h"

#include <cstdint>

namespace tapestry {

class Crisp;
class RasterHost;
struct SCharacter;

// One glyph drawn with advanced anti-aliasing, as placement leaves it for painting: the image
// rectangle in device pixels (x range 0 until the image exists; y grows upward, so rows are
// negated), the colour, the image (null until made; the item holds one reference) and what the
// image is made from.
struct CrispGlyphItem {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
    uint32_t colour = 0;
    CrispImage* image = nullptr;
    SCharacter* font = nullptr;
    float angle = 0;
    float scaleX = 1;
    float scaleY = 1;
    uint8_t lcdMode = 0;
    uint8_t gridFit = 0;
    uint16_t glyphCode = 0;
    uint32_t fontHash = 0;
    // The snapped origin in pixels (y negated).
    float x = 0;
    float y = 0;
    // Font size in quarter pixels.
    int16_t size = 0;
    // The effective cutoffs of the item's anti-aliasing record.
    float insideCutoff = 0.5f;
    float outsideCutoff = -0.56f;
    // The file version of the movie that holds the text, and its content version.
    uint8_t movieVersion = 10;
    uint8_t contentVersion = 10;
};

// The distance-field engine's request for a glyph: the fringe filter is on above content version
// 8 (strength 1.0 at version 9, else 0.5); rotated glyphs are not grid-fitted.
CrispTextParams fillTextParams(float x, float y, float sizePixels, float scaleX, float scaleY, float angle,
    int32_t lcdMode, int32_t gridFit, float insideCutoff, float outsideCutoff, int32_t contentVersion);
// The item's request (size E / 4 pixels).
CrispTextParams fillTextParams(const CrispGlyphItem& item);
// The eleven words of the glyph image cache key (reals in 16.16, rounded to nearest).
void glyphImageKey(const CrispGlyphItem& item, uint32_t key[11]);
// The resolution an engine font's outline is asked at: with grid fitting 1 or 2, the size times
// the vertical scale at multiples of 180 degrees and the horizontal scale at other multiples of
// 90; otherwise 1024.
float glyphResolution(int32_t sizeQuarterPixels, int32_t gridFit, float angle, float scaleX, float scaleY);
// Marks the uncovered pixels of a 32-bit image with the number of uncovered pixels that follow
// them in the row (255 when none is covered after them); covered pixels get top byte 0.
void encodeSkipCounts(CrispImage& image);
// Drops one reference; the image is freed with the last.
void releaseGlyphImage(Crisp& crisp, CrispImage* image);
// What an item holds when it is freed: its image reference (under the cache's spin lock).
void releaseGlyphItem(Crisp& crisp, CrispGlyphItem& item);

// Places the item on the main thread, before painting: its rows (its columns come with the
// image). The glyph's distance-field record is fetched or built and cached as for its image. False
// when the glyph has no outline or no pixels. scales, when given, receives the placement's scales.
bool placeGlyphItem(Crisp& crisp, RasterHost& host, CrispGlyphItem& item, CrispScales* scales = nullptr);
// Gives the item its image: from the glyph image cache, or made by the engine from the glyph's
// distance-field record (cached, or built from the font's outline) and cached. Rotated glyphs are
// cached only when gpu is set. Called with Crisp::spinLock() held; takes Crisp::lock() for the
// engine work. False when the glyph has no image (no outline, or 1024 pixels or more across).
bool renderDistanceFieldGlyphImage(Crisp& crisp, RasterHost& host, CrispGlyphItem& item, bool gpu = false);

// The rasterizer's glyph images from the process's glyph cache: a glyph entry's item is a
// CrispGlyphItem; its image is made on the painting thread when a row first needs it.
class CrispGlyphSource final : public GlyphImageSource {
public:
    CrispGlyphSource(Crisp& crisp, RasterHost& host)
        : m_crisp(crisp)
        , m_host(host)
    {
    }
    tbgc::SpinLock& spinLock() override;
    bool loadImage(GlyphEntry& entry) override;
    void releaseImage(GlyphEntry& entry) override;
    // The glyph entry placement of an item (its rows; its columns once it has an image).
    static GlyphImagePlacement placementOf(CrispGlyphItem& item);

private:
    Crisp& m_crisp;
    RasterHost& m_host;
};

} // namespace tapestry
