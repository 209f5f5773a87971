#pragma once

#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;

// The drawing device of a text field: the field engine measures and draws its runs, underlines,
// backgrounds and borders through it, whether the text comes from the movie's embedded font
// outlines or from the platform's device fonts (a subclass). This holds what both share: the nesting
// of begin and end with the choice of mode, the solid fills of run colours, and the arithmetic of
// embedded fonts' advances.
class TextDrawContext {
public:
    enum Mode : int32_t {
        kIdle = 0,
        kDeviceFonts = 1,
        kEmbeddedFonts = 2,
    };
    // Glyph index of a character the font does not have.
    static constexpr uint16_t kNoGlyph = 0xffff;

    // embedsFonts: the field draws with its movie's embedded fonts.
    explicit TextDrawContext(bool embedsFonts);
    virtual ~TextDrawContext();
    TextDrawContext(const TextDrawContext&) = delete;
    TextDrawContext& operator=(const TextDrawContext&) = delete;

    // Remembers the target and rectangle (when given) and nests one level deeper; the outermost
    // begin chooses the mode, and for device fonts starts the subclass's drawing.
    void begin(void* target, const SRECT* rect);
    // One level out: true when the outermost level ended (the subclass then flushes its drawing).
    bool end();
    Mode mode() const { return m_mode; }
    int32_t depth() const { return m_depth; }

    // The solid fill of a colour (0xAARRGGBB) in a fill list: the colour passed through the field's
    // colour transform when it has one; an equal fill of the list, or a new one at its head with the
    // next id (premultiplied unless opaque, its paint built for the raster when that has a target).
    // None when the list's owner is not drawable or memory ran out.
    static RColor* solidFill(
        uint32_t argb, const ColorTransform* transform, RColor** list, bool drawable, RRaster* raster);

    // Embedded fonts' em squares: 20480 units for outlines of definition tag 75, else 1024.
    static int32_t emSquare(bool tag75) { return tag75 ? 20480 : 1024; }
    // An advance in font units as twips at the font size (its magnitude).
    static int32_t advanceTwips(int32_t advance, int32_t fontSize, int32_t em);
    // Pixel-aligned fonts: advances round up to whole pixels (20 twips); a run's start drops a
    // remainder below 10 twips and otherwise rounds up to the next pixel.
    static int32_t pixelAlignedAdvance(int32_t twips);
    static int32_t pixelAlignedStart(int32_t twips);
    // The width in twips of a run of glyph indices with embedded fonts: each glyph's advance from
    // the table (16-bit values, count entries), scaled to the font size, kerned by the pair
    // adjustments (font units, one per glyph, may be null) and letter spacing, and rounded to whole
    // pixels when the font asks; glyphs the font does not have add nothing.
    static int32_t embeddedRunWidth(const uint16_t* glyphs, int32_t count, const int16_t* advances,
        int32_t advanceCount, const int16_t* kerning, int32_t fontSize, int32_t em, int32_t letterSpacing,
        bool pixelAligned);

protected:
    // Device fonts: the drawing starts on the target, and ends (flushed) at the outermost end.
    virtual void deviceBegin(void* target) = 0;
    virtual void deviceEnd() { }

private:
    bool m_embedsFonts;
    Mode m_mode = kIdle;
    int32_t m_depth = 0;
    void* m_target = nullptr;
    SRECT m_targetRect = SRECT::empty();
};

} // namespace tapestry
