#pragma once

#include "runtime/text/distancefield/CrispRecords.h"

namespace tapestry {

// The distance-field glyph renderer: turns a glyph outline into a small grey or sub-pixel coverage
// image by sampling the signed distance to the outline in a band and mapping it to coverage
// between two cutoffs. Around that it places glyphs on the pixel grid, measures fonts for
// alignment and grid-fits outlines. It holds no state besides the client pointer, so images may
// be made on any thread; records come from sysAlloc and a failed allocation gives no record.
class CrispContext {
public:
    // The client's glyph lookup during font analysis: the outline of a character, or null.
    using GlyphCallback = const CrispOutline* (*)(void* clientData, void* client, uint32_t charCode);
    // Called after each use of an outline the lookup gave.
    using ReleaseCallback = void (*)(void* clientData, void* client, uint32_t charCode, const CrispOutline* outline);

    static CrispContext* create(void* clientData);
    static void destroy(CrispContext* context);
    static void* clientData(const CrispContext* context) { return context ? context->m_clientData : nullptr; }

    // The normalised copy of an outline, or null for a null outline or no memory.
    CrispGlyph* buildGlyph(const CrispOutline* outline, uint32_t ignored = 0);
    // Frees any record made by the renderer (null allowed).
    void freeRecord(void* record);

    // Measures a font's reference glyphs; null when memory runs out.
    CrispFontAlignment* analyzeFont(void* client, GlyphCallback getGlyph, ReleaseCallback release);
    void freeFontAlignment(CrispFontAlignment* alignment);
    // Fills the outline's alignment block (flag word 0 without a font alignment or memory).
    void alignGlyph(const CrispFontAlignment* alignment, CrispOutline* outline);

    // Where the glyph's image goes, how big it is and the matrix it is drawn with. versionFlag is 1
    // for movies of file version 9 and above. A null glyph only sets the placement size to 0.
    void placeGlyph(const CrispGlyph* glyph, const CrispTextParams& text, CrispRenderParams& render,
        CrispPlacement& placement, CrispScales& scales, CrispPlacementMetrics* metrics, int32_t versionFlag);
    // placeGlyph on the header of the outline's normalised glyph.
    void placeOutline(const CrispOutline* outline, const CrispTextParams& text, CrispRenderParams& render,
        CrispPlacement& placement, CrispScales& scales, CrispPlacementMetrics* metrics, int32_t versionFlag);
    // The position-dependent part of placement for a cached image: origin, phase and scales.
    void placeCachedGlyph(const CrispTextParams& text, const CrispPlacementMetrics& stored, CrispPlacement& placement,
        CrispScales& scales, int32_t versionFlag);

    // A new image with refCount 0 and uncleared pixels, or null.
    CrispImage* createImage(bool colour, uint16_t width, uint16_t height, uint16_t wordCount);
    void freeImage(CrispImage* image);
    // Clears the image, then draws the glyph into it (nothing more for a glyph without the magic).
    void renderGlyph(const CrispGlyph* glyph, const CrispRenderParams& render, CrispImage* image);

private:
    explicit CrispContext(void* clientData)
        : m_clientData(clientData)
    {
    }

    void* m_clientData;
};

} // namespace tapestry
