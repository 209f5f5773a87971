#include "runtime/display/StaticTextRenderer.h"

#include "runtime/display/StaticTextGlyphRenderer.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/StaticText.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RenderContext.h"

#include <new>
#include <optional>

namespace tapestry {

namespace {

constexpr uint8_t kWideOffsets = 0x08;
constexpr uint8_t kWideCodes = 0x04;
// Glyphs drawn taller than this (device twips) are drawn as outlines, not from the glyph cache.
constexpr float kMaxCachedGlyphHeight = 5120.0f;
// The widest bit field of a glyph entry.
constexpr int32_t kMaxFieldBits = 32;
// Highlight rectangles stand this far (glyph units) outside a selected glyph's bounds.
constexpr int32_t kSelectionOutset = 32;

// How a text build ends: a fill that could not be made stops it quietly, malformed data asks the
// player to abort.
enum Status : int32_t {
    kOk = 0,
    kNoFill = 1,
    kMalformed = 5,
};

// The colour through the transform (alpha first, each channel clamped).
uint32_t applyToPixel(const ColorTransform& transform, uint32_t argb)
{
    RGBI pixel = RGBI::fromLanes(argb & 0xff, argb >> 8 & 0xff, argb >> 16 & 0xff, argb >> 24);
    transform.applyToColors(&pixel, 1);
    return pixel.alpha() << 24 | pixel.red() << 16 | pixel.green() << 8 | pixel.blue();
}

// Red, green and blue times (alpha + 1) >> 8 when alpha is not 255.
uint32_t premultiplied(uint32_t argb)
{
    const uint32_t alpha = argb >> 24;
    if (alpha == 255)
        return argb;
    auto lane = [alpha](uint32_t v) { return (v * (alpha + 1)) >> 8; };
    return alpha << 24 | lane(argb >> 16 & 0xff) << 16 | lane(argb >> 8 & 0xff) << 8 | lane(argb & 0xff);
}

// Whether the node or an ancestor is a clip layer or another node's mask: their glyphs must be
// edges.
bool clipOrMaskOnPath(const SObject* node)
{
    for (const SObject* n = node; n; n = n->parent()) {
        if (n->clipDepth() || (n->maskPartner() && (n->flags() & SObject::kIsMask)))
            return true;
    }
    return false;
}

class TextBuild {
public:
    explicit TextBuild(const RenderObjectBuilder::BuildRequest& request)
        : m_node(request.node)
        , m_context(*request.context)
        , m_scale9(request.scale9)
        , m_renderer(request.renderer)
        , m_geometryOnly(request.geometryOnly)
        , m_forMask(request.forMask)
        , m_player(request.node->player())
        , m_list(request.node->getDisplayList())
        , m_raster(request.node->getRaster())
    {
        if (m_raster)
            m_host = m_raster->host;
        else if (m_list && m_list->raster())
            m_host = m_list->raster()->host;
    }

    Status run();
    // The end of the text: the cached-glyph fill is made ready for painting, or on the GPU its glyphs
    // are drawn through the renderer's glyph atlas and the node's render objects, made for this draw
    // only, are freed. Also after a text that stopped early: the glyphs built so far stay.
    void finish();

private:
    // The glyph data of the current font and the place of a glyph's shape in it; kMalformed when the
    // offset table or the offset lies outside the data.
    Status glyphShape(int32_t index, int32_t& offset) const;
    Status drawOutline(int32_t index, const MATRIX& glyphMatrix);
    // The glyph's shape decoded for the GPU renderer once per font and index, drawn under the glyph
    // matrix in the colour; a glyph that decodes to nothing is not drawn. Under a scale-9 grid the
    // glyph's place in the text (place, then the text matrix) goes before the grid's mapping.
    Status drawGpuOutline(int32_t index, const MATRIX& place, const MATRIX& glyphMatrix, uint32_t color);
    // A selected glyph's highlight: its bounds grown on every side, under its glyph matrix.
    void drawHighlight(const SRECT& glyphBounds, const MATRIX& glyphMatrix, RColor* fill, uint32_t color);
    // The character code of a glyph from the font's code table; kMalformed outside the glyph data. A
    // DefineFont's codes are in its font info: found false when it has none for the glyph.
    Status glyphCode(int32_t index, uint16_t& code, bool& found) const;
    // The glyph renderer for the text under T, when its glyphs may come from the glyph cache.
    std::unique_ptr<CachedGlyphRenderer> makeGlyphRenderer(const MATRIX& toDevice, bool clipLayer, bool exporting);
    RColor* clipFill();

    SObject* m_node;
    RenderContext& m_context;
    const Scale9Mapping* m_scale9;
    MATRIX m_textMatrix;
    // Null for the software form.
    GPURenderer* m_renderer;
    bool m_geometryOnly;
    bool m_forMask;
    CorePlayer* m_player;
    DisplayList* m_list;
    RRaster* m_raster;
    RasterHost* m_host = nullptr;
    std::unique_ptr<CachedGlyphRenderer> m_glyphs;

    SCharacter* m_font = nullptr;
    RColor* m_colorFill = nullptr;
    int32_t m_order = 1;
    // Counted down across the glyphs: all of them build one node's edges.
    int32_t m_edgesLeft = REdgeBuilder::kMaxNodeEdges;
};

RColor* TextBuild::clipFill()
{
    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->setType(RColor::kClip);
    fill->blendMode = 1;
    fill->order = 0;
    fill->next = m_node->fills;
    m_node->fills = fill;
    if (m_raster && m_raster->target)
        fill->buildCache(m_raster);
    return fill;
}

Status TextBuild::glyphShape(int32_t index, int32_t& offset) const
{
    const FontCharacterData* font = fontData(m_font);
    const uint8_t* glyphs = fontGlyphData(m_font);
    if (!font || !glyphs)
        return kMalformed;
    const int64_t length = font->glyphDataLength;
    const bool wide = font->flags & kWideOffsets;
    const int64_t entry = static_cast<int64_t>(index) * (wide ? 4 : 2);
    if (entry + (wide ? 4 : 2) > length)
        return kMalformed;
    const uint8_t* p = glyphs + entry;
    int64_t value = wide ? static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                         : static_cast<int64_t>(p[0] | p[1] << 8);
    if (value < 0 || value >= length)
        return kMalformed;
    offset = static_cast<int32_t>(value);
    return kOk;
}

Status TextBuild::drawGpuOutline(int32_t index, const MATRIX& place, const MATRIX& glyphMatrix, uint32_t color)
{
    int32_t offset = 0;
    if (Status status = glyphShape(index, offset); status != kOk)
        return status;
    FontCharacterData* font = fontData(m_font);
    if (!font->gpuGlyphShapes) {
        font->gpuGlyphShapes.reset(new (std::nothrow) GpuGlyphShapes());
        if (!font->gpuGlyphShapes)
            return kNoFill;
    }
    auto& entries = font->gpuGlyphShapes->entries;
    ShapeCacheEntry* entry = nullptr;
    if (auto found = entries.find(index); found != entries.end()) {
        entry = found->second;
    } else {
        const RenderObjectBuilder::ShapeDecoder decode = RenderObjectBuilder::gpuShapeDecoders().glyph;
        const uint8_t* data = m_font->address(0);
        if (!decode || !data)
            return kOk;
        // Decoded in the font's units: the same shape serves every size and place.
        MATRIX units;
        units.setFixedIdentity();
        ShapeParser parser(m_host, m_font->owner, nullptr, data, font->glyphPosition + offset,
            font->glyphPosition + font->glyphDataLength, units);
        entry = decode(m_renderer, parser, false, false);
        if (parser.overrun())
            return kMalformed;
        if (!entry)
            return kOk;
        entry->setReleaseCallback(GpuGlyphShapes::forget, font->gpuGlyphShapes.get());
        entries[index] = entry;
        if (ShapeCache* cache = m_renderer->shapeCache())
            cache->add(entry);
    }
    RenderContext glyphContext = m_context;
    glyphContext.matrix = glyphMatrix;
    GPUScale9 grid;
    if (m_scale9) {
        MATRIX first = place;
        MATRIX second = m_textMatrix;
        MATRIX inText;
        MATRIX::concat(first, second, inText);
        m_scale9->toGpu(grid, &inText);
    }
    entry->renderFilled(m_renderer, glyphContext, m_scale9 ? &grid : nullptr, color);
    return kOk;
}

void TextBuild::drawHighlight(const SRECT& glyphBounds, const MATRIX& glyphMatrix, RColor* fill, uint32_t color)
{
    SRECT bounds = glyphBounds;
    bounds.outset(kSelectionOutset);
    if (!m_renderer) {
        RenderObjectBuilder::addTransformedRectEdges(
            bounds, glyphMatrix, fill, m_list, &m_node->edges, nullptr, m_player, nullptr);
        return;
    }
    RenderContext highlight;
    highlight.matrix = glyphMatrix;
    if (m_renderer->setFillProgram(PaintColor { color }, highlight))
        m_renderer->drawRect(static_cast<float>(bounds.xmin), static_cast<float>(bounds.ymin),
            static_cast<float>(bounds.xmax), static_cast<float>(bounds.ymax));
}

Status TextBuild::glyphCode(int32_t index, uint16_t& code, bool& found) const
{
    code = 0;
    found = true;
    // A DefineFont keeps its codes in its font info, not in the glyph data.
    if (m_font->tagCode == kDefineFont) {
        const std::optional<uint16_t> info = classicGlyphCode(m_font, index);
        found = info.has_value();
        code = info.value_or(0);
        return kOk;
    }
    const FontCharacterData* font = fontData(m_font);
    const uint8_t* glyphs = fontGlyphData(m_font);
    const uint32_t table = ScriptPlayer::codeTableOffset(m_font);
    if (!font || !glyphs || table == 0xffffffffu)
        return kMalformed;
    const bool wide = font->flags & kWideCodes;
    const int64_t at = int64_t { table } + int64_t { index } * (wide ? 2 : 1);
    if (index < 0 || at + (wide ? 2 : 1) > font->glyphDataLength)
        return kMalformed;
    code = wide ? static_cast<uint16_t>(glyphs[at] | glyphs[at + 1] << 8) : glyphs[at];
    return kOk;
}

std::unique_ptr<CachedGlyphRenderer> TextBuild::makeGlyphRenderer(
    const MATRIX& toDevice, bool clipLayer, bool exporting)
{
    const StaticTextRenderer::GlyphRendering& glyphs = StaticTextRenderer::glyphRendering();
    if (!glyphs.usesCachedGlyphs || !glyphs.create || !glyphs.usesCachedGlyphs(m_node) || m_node->getVersion() < 6
        || exporting || clipLayer || clipOrMaskOnPath(m_node))
        return nullptr;
    int32_t scales[2] = {};
    int32_t angle = 0;
    int32_t skewed = 0;
    MATRIX::decompose(toDevice, scales, &angle, &skewed, m_node->getVersion());
    if (scales[0] <= 0 || scales[1] <= 0 || skewed)
        return nullptr;
    std::unique_ptr<CachedGlyphRenderer> renderer = glyphs.create(m_node, m_node->richEdit(), toDevice, m_context);
    if (renderer)
        renderer->prepare(m_order);
    return renderer;
}

Status TextBuild::drawOutline(int32_t index, const MATRIX& glyphMatrix)
{
    int32_t offset = 0;
    if (Status status = glyphShape(index, offset); status != kOk)
        return status;
    const FontCharacterData* font = fontData(m_font);
    const uint8_t* data = m_font->address(0);
    if (!data || !m_player)
        return kMalformed;
    ShapeParser parser(m_host, m_font->owner, m_raster, data, font->glyphPosition + offset,
        font->glyphPosition + font->glyphDataLength, glyphMatrix);
    parser.setGlyphFill(m_colorFill);
    parser.buildCaches = !m_geometryOnly;
    ShapeEdgeTarget target;
    target.allocator = playerEdgeAllocator(m_player);
    target.edges = &m_node->edges;
    target.isMask = m_forMask;
    target.edgesLeft = &m_edgesLeft;
    if (!target.allocator)
        return kNoFill;
    const bool built = parser.buildEdges(target, false, false);
    // A new-styles record in the glyph made fills of its own that its edges paint with: the node
    // keeps them with its other fills.
    parser.fillList.moveInFront(m_node->fills);
    if (!built || parser.overrun())
        return kMalformed;
    return kOk;
}

Status TextBuild::run()
{
    SCharacter* text = m_node->character();
    TagReader reader;
    MATRIX textMatrix;
    if (!m_host || !openStaticText(text, reader, textMatrix))
        return kOk;
    MATRIX contextMatrix = m_context.matrix;
    MATRIX toDevice;
    m_textMatrix = textMatrix;
    MATRIX::concat(textMatrix, contextMatrix, toDevice);
    const int32_t glyphBits = reader.readU8();
    const int32_t advanceBits = reader.readU8();
    if (reader.overrun() || glyphBits > kMaxFieldBits || advanceBits > kMaxFieldBits)
        return kMalformed;

    const bool clipLayer = m_node->clipDepth() != 0;
    const bool exporting = m_list && m_list->exporting();
    if (clipLayer && !m_renderer) {
        m_colorFill = clipFill();
        if (!m_colorFill)
            return kNoFill;
    }
    const bool floatForm = m_player && m_player->usesVersion8Rules();
    MATRIX scale;
    if (floatForm)
        scale.setFloatIdentity();
    else
        scale.setFixedIdentity();

    // The selection of a text snapshot: one flag per glyph, drawn as highlights in its colour.
    const uint8_t* selected = nullptr;
    int32_t selectionLeft = 0;
    RColor* selectionFill = nullptr;
    const StaticTextSelection* selection = m_node->textSelection();
    if (selection && selection->selectedCount > 0 && !exporting) {
        selected = selection->flags;
        selectionLeft = selection->length;
        if (!m_renderer)
            selectionFill = m_node->addSolidFill(selection->color, nullptr, m_order);
    }
    m_glyphs = makeGlyphRenderer(toDevice, clipLayer, exporting);
    CachedGlyphRenderer* glyphRenderer = m_glyphs.get();
    uint32_t glyphColor = 0;
    int32_t deviceHeight = 0;

    const bool rgba = text->tagCode == kDefineText2;
    StaticTextRecord record;
    int32_t penX = 0;
    int32_t penY = 0;
    for (;;) {
        if (m_player && m_player->abortRequested())
            return kMalformed;
        if (!readStaticTextRecord(reader, rgba, record))
            return reader.overrun() ? kMalformed : kOk;
        const uint8_t flags = record.flags;
        if (flags & StaticTextRecord::kHasFont) {
            SCharacter* font = text->owner->findCharacter(record.fontId);
            m_font = font && font->type == SCharacter::kFont && font->tagCode != kDefineFont4 ? font : nullptr;
            const int32_t em = m_font && m_font->tagCode == kDefineFont3 ? 20480 : 1024;
            if (floatForm) {
                float s = static_cast<float>(record.height) / static_cast<float>(em);
                scale.setScaleFloat(s, s);
                deviceHeight = static_cast<int32_t>(static_cast<float>(em) * s);
            } else {
                int32_t s = (65536 / em) * record.height;
                scale.setScaleFixed(s, s);
                deviceHeight = static_cast<int32_t>((int64_t { s } * em + 0x8000) >> 16);
            }
        }
        if (flags & StaticTextRecord::kHasColor) {
            // The GPU's glyph program takes the colour as it is, under the context's blend stack.
            glyphColor = applyToPixel(m_context.colorTransform, record.color);
            if (!m_renderer)
                glyphColor = premultiplied(glyphColor);
            else if (glyphRenderer)
                m_renderer->setBlendStack(&m_context.blendStack, 1);
        }
        // Graphics data collected for export keeps one fill per record.
        if (!m_renderer && !clipLayer && ((flags & StaticTextRecord::kHasColor) || (exporting && m_colorFill))) {
            m_colorFill = m_node->addSolidFill(record.color, &m_context.colorTransform, m_order);
            if (!m_colorFill)
                return kNoFill;
        }
        if (flags & StaticTextRecord::kHasX)
            penX = record.x;
        if (flags & StaticTextRecord::kHasY)
            penY = record.y;
        if (record.glyphCount == 0)
            return kOk;

        const FontCharacterData* font = fontData(m_font);
        int32_t fontGlyphs = font ? font->glyphCount : 0;
        if (font && m_font->tagCode == kDefineFont) {
            // A DefineFont's glyph count is the size of its offset table.
            const uint8_t* glyphs = fontGlyphData(m_font);
            fontGlyphs = glyphs && font->glyphDataLength >= 2 ? (glyphs[0] | glyphs[1] << 8) / 2 : 0;
        }
        for (int32_t i = 0; i < record.glyphCount; ++i) {
            const int32_t index = static_cast<int32_t>(reader.getBits(glyphBits));
            const int32_t advance = reader.getSignedBits(advanceBits);
            if (reader.overrun())
                return kMalformed;
            if (!m_font) {
                penX += advance;
                continue;
            }
            if (fontGlyphs != 0 && index >= fontGlyphs)
                continue;
            MATRIX place = scale;
            place.tx = penX;
            place.ty = penY;
            MATRIX device = toDevice;
            MATRIX glyphMatrix;
            MATRIX::concat(place, device, glyphMatrix);
            if (selectionLeft > 0) {
                --selectionLeft;
                const bool on = *selected++ != 0;
                if (on && (selectionFill || m_renderer) && font->glyphBounds && index < font->glyphCount)
                    drawHighlight(
                        font->glyphBounds[static_cast<size_t>(index)], glyphMatrix, selectionFill, selection->color);
            }
            if (glyphRenderer
                && glyphRenderer->verticalScale() * static_cast<float>(deviceHeight) <= kMaxCachedGlyphHeight) {
                uint16_t code = 0;
                bool found = true;
                if (Status status = glyphCode(index, code, found); status != kOk)
                    return status;
                auto fontKey = StaticTextRenderer::glyphRendering().fontKey;
                if (found)
                    glyphRenderer->drawGlyph(m_font, &m_node->fills, fontKey ? fontKey(m_font, *m_host) : 0u, code,
                        index, glyphColor, deviceHeight, static_cast<float>(penX), static_cast<float>(penY));
                else if (Status status = m_renderer ? drawGpuOutline(index, place, glyphMatrix, record.color)
                                                    : drawOutline(index, glyphMatrix);
                         status != kOk)
                    return status;
            } else if (m_renderer) {
                if (Status status = drawGpuOutline(index, place, glyphMatrix, record.color); status != kOk)
                    return status;
            } else if (Status status = drawOutline(index, glyphMatrix); status != kOk) {
                return status;
            }
            penX += advance;
        }
    }
}

void TextBuild::finish()
{
    if (!m_glyphs)
        return;
    if (!m_renderer) {
        m_glyphs->finish();
        m_glyphs.reset();
        return;
    }
    if (RColor* first = m_node->fills; first && first->type == RColor::kGlyphGrey)
        m_glyphs->queueOnGpu(*m_renderer, *first);
    m_renderer->flushGeometryCache();
    // Other text draws in normal mode unless it says otherwise.
    m_renderer->setBlendStack(nullptr, 1);
    m_glyphs.reset();
    m_node->freeRenderObjects();
}

} // namespace

int32_t StaticTextRenderer::build(const RenderObjectBuilder::BuildRequest& request)
{
    if (!request.node || !request.context)
        return 0;
    TextBuild build(request);
    Status status = build.run();
    build.finish();
    if (status >= 2 && request.node->player())
        request.node->player()->requestAbort();
    return 0;
}

StaticTextRenderer::GlyphRendering& StaticTextRenderer::glyphRendering()
{
    static GlyphRendering rendering { StaticTextGlyphRenderer::usesCachedGlyphs, StaticTextGlyphRenderer::create,
        StaticTextGlyphRenderer::fontKey };
    return rendering;
}

RColor* StaticTextRenderer::makeCachedGlyphFill(SObject* node, int32_t& order, bool subpixel)
{
    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->setType(subpixel ? RColor::kGlyphSubpixel : RColor::kGlyphGrey);
    fill->blendMode = 1;
    fill->order = static_cast<uint32_t>(order++) & 0xffff;
    fill->next = node->fills;
    node->fills = fill;
    return fill;
}

} // namespace tapestry
