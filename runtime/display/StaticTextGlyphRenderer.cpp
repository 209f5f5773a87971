/*
 * Collects the glyphs of one static text as items on a single glyph fill of its node. The create
 * step gathers what all the glyphs share, prepare makes the fill and its covering edges, and each
 * drawGlyph call then adds at most one item. The text build ends with finish in software or with
 * queueOnGpu under a GPU renderer. One placement request is reused throughout, so prepare has to
 * come before the first glyph.
 */
#include "runtime/display/StaticTextGlyphRenderer.h"

#include "runtime/display/CrispAtlasGlyph.h"
#include "runtime/display/CrispGlyphNode.h"
#include "runtime/display/GlyphOutlineBuilder.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/Crisp.h"

#include <algorithm>

namespace tapestry {

namespace {

// The cached-glyph fill stands this far (twips) outside the text's bounds.
constexpr int32_t kStaticTextGlyphCover = 60;

// The node's own raster wins; the display list's is the fallback, and null means neither exists.
RRaster* staticTextRasterOf(const SObject* node)
{
    if (RRaster* raster = node->getRaster())
        return raster;
    DisplayList* list = node->getDisplayList();
    return list ? list->raster() : nullptr;
}

} // namespace

bool StaticTextGlyphRenderer::usesCachedGlyphs(SObject* node) { return node && node->usesAdvancedAntiAliasing(); }

uint32_t StaticTextGlyphRenderer::fontKey(SCharacter* font, RasterHost& host) { return fontContentHash(font, host); }

std::unique_ptr<CachedGlyphRenderer> StaticTextGlyphRenderer::create(
    SObject* node, NodeTextField*, const MATRIX& textToDevice, const RenderContext& context)
{
    RRaster* raster = node ? staticTextRasterOf(node) : nullptr;
    if (!raster || !raster->host)
        return nullptr;
    // The host is kept as a reference, which is why its null check must come first.
    std::unique_ptr<StaticTextGlyphRenderer> renderer(
        new StaticTextGlyphRenderer(node, raster, *raster->host, context.matrix));
    // The raster's factor is raised to at least 1, so a factor of 0 is set up as 1.
    renderer->m_renderer.setup(textToDevice, std::max(1, raster->factor));
    renderer->m_renderer.lcdMode = renderer->m_crisp.displayMode();
    GlyphPlacementRequest& request = renderer->m_request;
    SCharacter* character = node->character();
    ScriptPlayer* movie = character ? character->owner : nullptr;
    request.movie = movie ? movie->textRendererIfSet() : nullptr;
    request.movieVersion = static_cast<uint8_t>(node->getVersion());
    CorePlayer* player = node->player();
    // Without a player the node's own version stands in for the content version.
    request.contentVersion = static_cast<uint8_t>(player ? player->getContentVersion() : node->getVersion());
    // A text forced to advanced anti-aliasing is not fitted to the grid.
    TextRenderSettings* settings = node->getTextRenderSettings();
    // The null test on the settings comes before they are dereferenced, so a text without settings
    // also gets 0.
    request.gridFit = node->advancedAntiAliasingForced() || !settings
        ? 0
        : getEffectiveGridFitType(*settings, renderer->m_crisp.defaultGridFitType());
    if (settings)
        renderer->m_text = CSMTextParams { settings->sharpness, settings->thickness };
    // The request points into this same object, so the renderer must not be copied or moved to
    // another address while the request is in use.
    request.text = &renderer->m_text;
    return renderer;
}

StaticTextGlyphRenderer::StaticTextGlyphRenderer(
    SObject* node, RRaster* raster, RasterHost& host, const MATRIX& nodeToDevice)
    : m_node(node)
    , m_raster(raster)
    , m_host(host)
    , m_crisp(Crisp::get())
    , m_nodeToDevice(nodeToDevice)
{
}

RColor* StaticTextGlyphRenderer::prepare(int32_t& order)
{
    bool created = false;
    // The caller's order advances even when no fill can be made.
    m_fill = prepareGlyphNode(*m_node, m_crisp, m_host, false, order++, created);
    if (!m_fill)
        return nullptr;
    // The bounds are in the node's space, hence the node matrix rather than the text matrix. A
    // side running from 0 to 1000 becomes -60 to 1060, leaving room for glyph pixels that spill
    // past the bounds.
    SRECT cover = m_node->character()->bounds;
    cover.outset(kStaticTextGlyphCover);
    RenderObjectBuilder::addTransformedRectEdges(
        cover, m_nodeToDevice, m_fill, m_node->getDisplayList(), &m_node->edges, nullptr, m_node->player(), nullptr);
    return m_fill;
}

void StaticTextGlyphRenderer::drawGlyph(SCharacter* font, RColor**, uint32_t fontKey, uint16_t code, int32_t,
    uint32_t color, int32_t deviceHeight, float penX, float penY)
{
    CrispGlyphNode* node = CrispGlyphNode::of(m_fill);
    if (!node)
        return;
    // Only the per-glyph fields are overwritten; the movie, versions, grid fitting and text
    // parameters set in create carry over from glyph to glyph.
    m_request.font = font;
    m_request.fontHash = fontKey;
    m_request.glyphCode = code;
    m_request.colour = color;
    m_request.sizeTwips = deviceHeight;
    m_request.gx = penX;
    m_request.gy = penY;
    CrispGlyphItem item;
    // A glyph that cannot be placed adds no item, and the text goes on with the next one.
    if (placeDistanceFieldGlyph(m_crisp, m_host, m_renderer, m_request, &item))
        node->addItem(*m_fill, item);
}

void StaticTextGlyphRenderer::finish()
{
    // The items are sorted for painting once they are all placed.
    if (m_fill && m_raster->target)
        m_fill->buildCache(m_raster);
}

// Works on the fill passed in, not the stored one, and answers false when it carries no glyph node
// or the renderer has no atlas.
bool StaticTextGlyphRenderer::queueOnGpu(GPURenderer& gpu, RColor& fill)
{
    CrispGlyphNode* node = CrispGlyphNode::of(&fill);
    GlyphAtlas* atlas = gpu.geometryCache();
    return node && atlas && queueGlyphNodeOnAtlas(*node, *atlas, m_host);
}

} // namespace tapestry
