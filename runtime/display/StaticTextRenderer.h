#pragma once

#include "runtime/display/RenderObjectBuilder.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class GPURenderer;
class NodeTextField;
class RasterHost;
class RColor;
class SObject;
struct MATRIX;
struct RenderContext;
struct SCharacter;

// What draws glyphs from the text subsystem's glyph cache into one cached-glyph fill over a text: made
// for one text build and destroyed at its end.
class CachedGlyphRenderer {
public:
    virtual ~CachedGlyphRenderer() = default;
    // Makes the cached-glyph fill that covers the text's bounds grown by 60 twips, with the next
    // order number, and answers it (null when there is none); subpixel glyphs only without a GPU
    // renderer and blend levels.
    virtual RColor* prepare(int32_t& order) = 0;
    // The vertical scale of the text-to-device matrix.
    virtual float verticalScale() const = 0;
    // Draws one glyph of the font (code and index) in the colour (ARGB, premultiplied in software)
    // at the pen position (twips), deviceHeight (twips) high, into the node's fills.
    virtual void drawGlyph(SCharacter* font, RColor** fills, uint32_t fontKey, uint16_t code, int32_t index,
        uint32_t color, int32_t deviceHeight, float penX, float penY)
        = 0;
    // Every glyph is drawn: the software fill is made ready for painting.
    virtual void finish() { }
    // Queues the glyphs of the text's cached-glyph fill on the GPU renderer's glyph atlas (the
    // caller flushes it); false when nothing was queued.
    virtual bool queueOnGpu(GPURenderer&, RColor&) { return false; }
};

// The render objects of static text (DefineText and DefineText2): every glyph of its text records is
// built from its embedded font's glyph shape into the node's edges, filled with its record's colour
// (a clip layer's glyphs with one clip fill), and selected glyphs of a text snapshot get a highlight
// rectangle under them. Glyphs of text drawn upright without skew, up to 5120 device twips high,
// come from the glyph cache when the text subsystem's glyph renderer is installed and the node uses
// cached glyphs; on the GPU they are drawn through the renderer's glyph atlas at the end of the text,
// and the node's render objects, made for that draw only, are freed. Fonts served by the font engine (DefineFont4) are
// not drawn here: their glyphs only move the pen.
class StaticTextRenderer {
public:
    // The render-object builder's hook for kind 4: builds the software form, or with a GPU renderer
    // draws each glyph's shape, decoded once per font and glyph (RenderObjectBuilder's glyph
    // decoder) and kept in the renderer's shape cache, in its record's colour. Answers 0.
    static int32_t build(const RenderObjectBuilder::BuildRequest& request);

    // The glyph renderer (StaticTextGlyphRenderer; a test may put its own in place): whether the node
    // draws its glyphs from the glyph cache (the font's rendering setting or the node's cached-glyph
    // flag, with a supersample factor below 5), a renderer for a text of the node under the
    // text-to-device matrix, and a font's glyph-cache key. Unset, every glyph is drawn as an outline.
    struct GlyphRendering {
        bool (*usesCachedGlyphs)(SObject* node) = nullptr;
        std::unique_ptr<CachedGlyphRenderer> (*create)(
            SObject* node, NodeTextField* field, const MATRIX& textToDevice, const RenderContext& context)
            = nullptr;
        uint32_t (*fontKey)(SCharacter* font, RasterHost& host) = nullptr;
    };
    static GlyphRendering& glyphRendering();

    // A new cached-glyph fill (kind 3 for subpixel glyphs, else 4) marked translucent and prepended
    // to the node's fills with the next order number; null when memory runs out.
    static RColor* makeCachedGlyphFill(SObject* node, int32_t& order, bool subpixel);
};

} // namespace tapestry
