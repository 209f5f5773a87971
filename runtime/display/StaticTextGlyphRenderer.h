#pragma once

#include "runtime/display/CrispGlyphPlacement.h"
#include "runtime/display/StaticTextRenderer.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/text/antialias/CSMTables.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class Crisp;
class RRaster;
class RasterHost;
struct MovieTextRenderer;

// The glyph renderer of static text drawn with advanced anti-aliasing: each glyph is placed through
// the distance-field engine as an item of one glyph render node over the text, which the raster
// paints or, on the GPU, the renderer's glyph atlas draws (one quad a glyph, the images uploaded once
// per atlas page).
class StaticTextGlyphRenderer final : public CachedGlyphRenderer {
public:
    // Whether the node's text goes through the distance-field engine (its text settings, its movie's,
    // the forcing flag, the raster's supersampling).
    static bool usesCachedGlyphs(SObject* node);
    // A renderer for a text of the node under the text-to-device matrix; null without a raster host.
    static std::unique_ptr<CachedGlyphRenderer> create(
        SObject* node, NodeTextField* field, const MATRIX& textToDevice, const RenderContext& context);
    static uint32_t fontKey(SCharacter* font, RasterHost& host);

    RColor* prepare(int32_t& order) override;
    float verticalScale() const override { return m_renderer.scaleY; }
    void drawGlyph(SCharacter* font, RColor** fills, uint32_t fontKey, uint16_t code, int32_t index, uint32_t color,
        int32_t deviceHeight, float penX, float penY) override;
    void finish() override;
    bool queueOnGpu(GPURenderer& gpu, RColor& fill) override;

private:
    StaticTextGlyphRenderer(SObject* node, RRaster* raster, RasterHost& host, const MATRIX& nodeToDevice);

    SObject* m_node;
    RRaster* m_raster;
    RasterHost& m_host;
    Crisp& m_crisp;
    // The node's own space to the device (the text's bounds are in it).
    MATRIX m_nodeToDevice;
    SCrispRenderer m_renderer;
    GlyphPlacementRequest m_request;
    CSMTextParams m_text;
    RColor* m_fill = nullptr;
};

} // namespace tapestry
