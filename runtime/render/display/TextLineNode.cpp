/*
 * Draws one line of laid-out text as a display node. Device glyphs go straight onto the raster's
 * target when the text device can draw there, and otherwise through a private surface that is
 * painted as a bitmap; embedded glyphs become render objects kept on the node. Control enters
 * through the render pass hook into renderUpdate, which first computes m_deviceBounds, the
 * rectangle the later steps rely on, then draws the glyphs and then the children. The surface, its
 * pixel store, its fill and its cache item live and die together in releaseBitmap.
 */
#include "runtime/render/display/TextLineNode.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/display/RenderObjectBuilder.h"
#include "runtime/render/display/RenderPass.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/glyphdraw/CrispGlyphNode.h"

#include <cstdio>
#include <new>
#include <vector>

namespace tapestry {

namespace {

constexpr const char* kUpdateLabel = ".rend.update.object.text";
constexpr int64_t kNodeBytes = 204;
constexpr int64_t kBitmapBitsBytes = 248;
constexpr int64_t kBitmapFillBytes = 84;
constexpr int64_t kEdgeBufferBytes = 192;
constexpr int32_t kEdgeBufferEdges = 4;

// Null when the node is in no display list or the list has no GPU interface; callers then take the
// software path.
GPURenderer* textGpuOf(const SObject* node)
{
    DisplayList* displayList = node->getDisplayList();
    return displayList ? displayList->getGPUInterface() : nullptr;
}

// A rectangle in pixels divided from raster units (rounding outward).
SRECT toPixels(const SRECT& r, int32_t factor)
{
    if (r.isEmpty() || factor <= 1)
        return r;
    // Integer division truncates towards zero, so negative values are handled apart to keep the
    // rounding outward. With factor 4, a side from -5 to 5 becomes -2 to 2, and one from 5 to 9
    // becomes 1 to 3.
    auto down = [factor](int32_t v) { return v >= 0 ? v / factor : -((-v + factor - 1) / factor); };
    auto up = [factor](int32_t v) { return v >= 0 ? (v + factor - 1) / factor : -(-v / factor); };
    return { down(r.xmin), up(r.xmax), down(r.ymin), up(r.ymax) };
}

// The line's runs of device glyphs handed to the text device.
class DeviceRuns final : public TextLineRunSink {
public:
    DeviceRuns(TextLineDevice& device, const TextLineDrawing& drawing)
        : m_device(device)
        , m_drawing(drawing)
    {
    }
    void drawRun(const GlyphRunDescriptor& run, int32_t rotation, const TextLineItem* items, int32_t count) override
    {
        m_device.drawGlyphRun(m_drawing, run, rotation, items, count);
    }

private:
    TextLineDevice& m_device;
    const TextLineDrawing& m_drawing;
};

// The node's shape nodes by colour while its runs are drawn as outlines.
class NodeShapes final : public TextLineShapeTarget {
public:
    NodeShapes(SObject& node, int32_t& order)
        : m_node(node)
        , m_order(order)
    {
    }
    RColor* shapeNode(uint32_t colour, REdgeBuilder& builder) override
    {
        RColor* fill = nullptr;
        // Each colour is entered once, so at most one entry matches and runs of equal colour share
        // one fill.
        for (const auto& [c, f] : m_fills) {
            if (c == colour)
                fill = f;
        }
        if (!fill) {
            fill = m_node.addSolidFill(colour, nullptr, m_order);
            if (!fill)
                return nullptr;
            m_fills.emplace_back(colour, fill);
        }
        // The builder is set up on each call, also for a fill found again, so that the edges that
        // follow join the node's own list.
        builder.init(m_node.getVersion(), playerEdgeAllocator(m_node.player()), &m_node.edges);
        return fill;
    }

private:
    SObject& m_node;
    int32_t& m_order;
    std::vector<std::pair<uint32_t, RColor*>> m_fills;
};

// Draws the line's device glyphs through the device on a target with a clip (pixels).
void drawThroughDevice(TextLineDevice& device, RasterTarget& target, const TextLineRecord& line,
    const TextLineDrawing& drawing, const SRECT& clip)
{
    // A device that refuses the target draws nothing, and end is not called for it.
    if (!device.begin(target))
        return;
    device.setClipRect(clip.xmin, clip.ymin, clip.xmax, clip.ymax);
    DeviceRuns runs(device, drawing);
    TextLineGlyphBatch::drawDeviceGlyphs(line, runs, 0, 0);
    device.end();
}

void renderTextLineHook(SObject* node, RRaster& raster, RenderContext& context, RColor* layer, bool surfaceOnly)
{
    // The cast relies on the render pass calling this hook for text line nodes alone.
    static_cast<TextLineNode*>(node)->renderUpdate(raster, context, layer, false, surfaceOnly);
}

} // namespace

// The node's surface in the player's bitmap cache: purging it frees the surface, which the next
// update that needs it makes again.
class TextLineCacheItem final : public BitmapCacheItem {
public:
    TextLineCacheItem(BitmapCache* cache, TextLineNode& node)
        : BitmapCacheItem(cache, TextLineNode::kCacheKind)
        , m_node(node)
    {
    }
    // Leaves the cache while its size can still be read.
    ~TextLineCacheItem() override { detach(); }
    TextLineCacheItem(const TextLineCacheItem&) = delete;
    TextLineCacheItem& operator=(const TextLineCacheItem&) = delete;
    int64_t byteSize() const override
    {
        // The size is read from the node at the time of the call, so it follows the surface and is
        // 0 once that is gone.
        PixelBuffer* surface = m_node.deviceBitmap();
        return surface ? surface->byteSize() : 0;
    }
    // Without a host nothing can forbid the purge, so it is allowed.
    bool canPurge() const override { return !m_node.host() || !m_node.host()->purgingForbidden(); }
    // Ends this item with the surface.
    void purge() override { m_node.releaseBitmap(); }
    void rebuild() override { }

private:
    TextLineNode& m_node;
};

TextLineNode* TextLineNode::create(CorePlayer* player, TextLineRecord* line, TextLineHost* host)
{
    return new (player->gc(), tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) TextLineNode(player, line, host);
}

TextLineNode::TextLineNode(CorePlayer* player, TextLineRecord* line, TextLineHost* host)
    : SObject(player)
    , m_line(line)
    , m_host(host)
{
    if (host)
        m_device = host->createDevice();
    // The node owns a character of the text line kind, so that it has kind 14.
    if (auto* character = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero))) {
        character->type = SCharacter::kTextLine;
        character->bounds.setEmpty();
        character->edgeBounds.setEmpty();
        setCharacter(character);
        setFlags(kOwnsCharacter);
    }
    setFlags(kVisible);
    xScale = 100.0;
    yScale = 100.0;
    setFocusRect(-1);
    if (player) {
        // The longest result, "instance" and an eleven-character number, takes 20 bytes with its
        // terminator, so it fits.
        char name[24];
        std::snprintf(name, sizeof(name), "instance%d", player->nextInstanceNumber());
        setInstanceName(name);
        setFlags(DisplayListOperations::kAutoNamed);
    }
}

TextLineNode::~TextLineNode()
{
    // The surface goes while the rest of the node is intact, because the cache item reaches back
    // into the node as it detaches.
    releaseBitmap();
    m_edgeBuffer.reset();
    m_device.reset();
}

void TextLineNode::getBounds(int32_t, SRECT& out) const { out = m_line ? m_line->boundsRect() : SRECT::empty(); }

void TextLineNode::secondBounds(SRECT& out) const { out = m_line ? m_line->otherRect() : SRECT::empty(); }

void TextLineNode::getDeviceBounds(const MATRIX& matrix, SRECT& out) const
{
    SRECT local;
    getBounds(0, local);
    // An empty rectangle is passed on as empty rather than transformed, so a line without bounds
    // covers nothing under any matrix.
    if (local.isEmpty()) {
        out.setEmpty();
        return;
    }
    matrix.transformRect(local, out);
}

int64_t TextLineNode::memorySize() const
{
    int64_t bytes = kNodeBytes;
    // The width is widened first so that the product is computed in 64 bits. A 200 x 50 surface
    // with store, fill and edge buffer gives 204 + 40000 + 248 + 84 + 192 = 40728 bytes.
    if (m_surface)
        bytes += int64_t { m_surface->width() } * m_surface->height() * 4;
    if (m_bitmapBits)
        bytes += kBitmapBitsBytes;
    if (m_bitmapFill)
        bytes += kBitmapFillBytes;
    if (m_edgeBuffer)
        bytes += kEdgeBufferBytes;
    return bytes;
}

void TextLineNode::releaseBitmap()
{
    // The fill and the store read the surface's pixels: they go first.
    m_bitmapFill.reset();
    if (m_bitmapBits)
        BitmapBits::discard(m_bitmapBits.release());
    // When the cache purges the item, this line destroys the very object whose purge is running,
    // so purge must not touch its members after calling here.
    m_cacheItem.reset();
    // The pixel lock is held from one paint to the next and is given back here, before the surface
    // is deleted.
    if (m_surface && m_bitmapLocked)
        m_surface->unlockPixels(0);
    m_bitmapLocked = false;
    delete m_surface;
    m_surface = nullptr;
}

// With forced or surfaceOnly set, the line's own glyphs are skipped and just the children are
// rendered.
void TextLineNode::renderUpdate(RRaster& raster, RenderContext& context, RColor* layer, bool forced, bool surfaceOnly)
{
    TelemetrySink* sink = player() ? player()->telemetry() : nullptr;
    const bool timed = sink && sink->enabled && !surfaceOnly;
    const uint64_t start = timed ? sink->currentTime() : 0;

    // Computed before any test because the clip check, both device glyph paths and the telemetry
    // read it. It is in raster units, which toPixels divides by the raster's factor.
    getDeviceBounds(context.matrix, m_deviceBounds);
    const bool visible = raster.intersectsClipRects(m_deviceBounds);
    if (!forced && !surfaceOnly && m_line) {
        if (!visible) {
            // Outside the dirty area: the children's clip layers still need this node's number.
            if (firstChild() && !textGpuOf(this))
                raster.reserveLayer(context.blendStack.depth() ? &context.blendStack : nullptr);
        } else {
            drawDeviceGlyphs(raster, context, layer);
            // When all glyphs go to nodes, drawDeviceGlyphs has declined them, so this call must
            // also run for a line with device glyphs alone. The two paths therefore do not draw
            // the same glyph twice.
            if (m_line->embeddedGlyphCount() > 0 || (m_line->allGlyphsToNodes() && m_line->deviceGlyphCount() > 0))
                buildEmbeddedGlyphNodes(raster, context, layer, true);
            setFlags(kDrawn);
        }
    }

    for (SObject* child = firstChild(); child;) {
        if (child->clipDepth()) {
            // The bracket answers the child to go on from, so the loop must not step to the next
            // sibling itself.
            child = RenderPass::renderClipBracket(child, raster, context, layer, nullptr, surfaceOnly);
        } else {
            RenderPass::renderChild(child, raster, context, layer, nullptr, nullptr, surfaceOnly);
            child = child->nextSibling();
        }
        // Tested after each child, so an abort keeps what is drawn so far and the timing below is
        // still reported.
        if (player() && player()->abortRequested())
            break;
    }

    if (timed) {
        const SRECT pixels = toPixels(m_deviceBounds, raster.factor);
        const int32_t value[4] = { pixels.xmin, pixels.xmax, pixels.ymin, pixels.ymax };
        sink->reportSpanRect(kUpdateLabel, start, value);
    }
}

// True means that the line had device glyphs to handle here, not that pixels were painted:
// paintDeviceBitmap can give up without a sign. False covers lines without such glyphs, a missing
// device and an empty region on the direct path.
bool TextLineNode::drawDeviceGlyphs(RRaster& raster, RenderContext& context, RColor* layer)
{
    if (!m_line || m_line->allGlyphsToNodes() || m_line->deviceGlyphCount() <= 0 || !m_device)
        return false;
    RasterTarget* target = raster.target;
    // Device text goes straight onto a target the device draws on, unless it is part of a clip.
    const bool inClip = layer && !RColor::isClipChainEnd(layer);
    if (!textGpuOf(this) && !inClip && target && m_device->drawsOnto(*target)) {
        SRECT region;
        intersectRect(m_deviceBounds, raster.clip, region);
        if (region.isEmpty())
            return false;
        // What lies below the text is painted first.
        raster.flushLayer();
        TextLineDrawing drawing;
        drawing.matrix = context.matrix;
        drawing.supersample = raster.factor;
        drawing.colorTransform = context.colorTransform.isIdentity() ? nullptr : &context.colorTransform;
        drawThroughDevice(*m_device, *target, *m_line, drawing, toPixels(region, raster.factor));
        return true;
    }
    paintDeviceBitmap(raster, context, layer);
    return true;
}

// Draws the glyphs into the node's own surface, then paints that surface as a textured rectangle,
// on the GPU or as two edges in the raster. The caller has checked that m_line is set; it is used
// here without a test.
void TextLineNode::paintDeviceBitmap(RRaster& raster, RenderContext& context, RColor* layer)
{
    if (!m_device || !m_host)
        return;
    SRECT region = toPixels(m_deviceBounds, raster.factor);
    if (region.isEmpty())
        return;
    // The margin is added before the clip is applied, so the surface does not reach outside the
    // clip. Bounds of 10 to 50 with a clip of 0 to 30 give 9 to 30, a width of 21.
    region.outset(1);
    intersectRect(region, toPixels(raster.clip, raster.factor), region);
    if (region.isEmpty())
        return;
    const int32_t w = region.xmax - region.xmin;
    const int32_t h = region.ymax - region.ymin;

    // Only the size decides whether the surface is reused. Its old position does not matter, since
    // the contents are cleared and drawn again at each paint.
    if (!m_surface || m_surface->width() != w || m_surface->height() != h) {
        releaseBitmap();
        m_surface = m_host->createSurface(w, h, kSurfaceFormat, kSurfaceFlags);
        if (m_surface && m_host->bitmapCache()) {
            m_cacheItem = std::make_unique<TextLineCacheItem>(m_host->bitmapCache(), *this);
            m_cacheItem->attach();
        }
    }
    if (!m_surface || !m_surface->isValid()) {
        releaseBitmap();
        return;
    }
    if (m_cacheItem)
        m_cacheItem->touch();
    if (!m_bitmapLocked) {
        if (!m_surface->lockPixels(nullptr, 1)) {
            releaseBitmap();
            return;
        }
        m_bitmapLocked = true;
    }
    // A reused surface still holds the previous text, which would show through without this
    // clearing.
    m_surface->fillRect({ 0, w, 0, h }, 0);

    // The glyphs drawn with the record's translation moved to the surface's origin.
    TextLineDrawing drawing;
    drawing.matrix = context.matrix;
    // The region is in pixels and the matrix in raster units, hence the factor. With xmin 9 and
    // factor 4 the shift is 36, so a point at raster x 40 (pixel 10) lands at 4, which is pixel 1
    // of the surface.
    drawing.matrix.tx -= region.xmin * raster.factor;
    drawing.matrix.ty -= region.ymin * raster.factor;
    drawing.supersample = raster.factor;
    drawing.colorTransform = context.colorTransform.isIdentity() ? nullptr : &context.colorTransform;
    drawThroughDevice(*m_device, *m_surface, *m_line, drawing, { 0, w, 0, h });

    if (!m_bitmapBits)
        m_bitmapBits.reset(new (std::nothrow) BitmapBits());
    // The old fill refers to the pixel store, so it is dropped before the store is given its new
    // size and pixels.
    m_bitmapFill.reset();
    if (!m_bitmapBits)
        return;
    m_bitmapBits->setSize(w, h, m_surface->rowBytes());
    if (!m_surface->describeBits(*m_bitmapBits))
        return;
    m_bitmapBits->setHasAlpha(true);

    if (GPURenderer* gpu = textGpuOf(this)) {
        // Pixels as 20 twips each, under a matrix scaling twips to raster units and moving them to
        // the region; no colour transform (the device applied it).
        const int32_t s = raster.factor;
        RenderContext placed;
        placed.matrix.setFloatIdentity();
        // With factor 4 the scale is 0.2: a surface 21 pixels wide is drawn 420 twips wide, which
        // gives 84 raster units, again 21 pixels.
        placed.matrix.setFromDoubles(s / 20.0, 0, 0, s / 20.0, region.xmin * s, region.ymin * s);
        const BitmapPaint paint { m_bitmapBits.get(), { 20, 0, 0, 20, 0, 0 } };
        // The store stays locked while the GPU call reads it, and is unlocked even when the fill
        // program is refused.
        m_bitmapBits->lockBits(0);
        if (gpu->setFillProgram(paint, placed))
            gpu->drawRect(0, 0, static_cast<float>(w * 20), static_cast<float>(h * 20));
        m_bitmapBits->unlockBits();
        m_bitmapBits->touchCache();
        return;
    }

    // A bitmap fill placing the surface's pixels one to one at the region.
    m_bitmapFill.reset(new (std::nothrow) RColor());
    if (!m_bitmapFill)
        return;
    m_bitmapFill->setType(RColor::kBitmap);
    MATRIX forward;
    forward.setFixedIdentity();
    // The translation is a whole pixel count with 16 fraction bits. Shifting as unsigned avoids a
    // left shift of a negative number: -1 becomes 0xFFFF0000, which reads back as -65536.
    forward.tx = static_cast<int32_t>(static_cast<uint32_t>(region.xmin) << 16);
    forward.ty = static_cast<int32_t>(static_cast<uint32_t>(region.ymin) << 16);
    m_bitmapFill->setBitmap(nullptr, m_bitmapBits.get(), forward, true, false);
    // The type is tested again because the bitmap data may be read only if the fill is still a
    // bitmap after setBitmap.
    if (BitmapFillData* data = m_bitmapFill->type == RColor::kBitmap ? m_bitmapFill->bitmapData() : nullptr) {
        MATRIX inverse;
        if (!MATRIX::invert(forward, inverse, raster.host))
            inverse.setFixedIdentity();
        inverse.toFixed();
        // The texture matrix leads from the raster back to the bitmap, so it is the inverse of the
        // placement: a region at x 9 gives a translation of -9.
        data->textureMatrix = inverse;
    }
    m_bitmapFill->buildCache(&raster);

    // The region's two sides in raster units.
    if (!m_edgeBuffer)
        m_edgeBuffer.reset(new (std::nothrow) REdge[kEdgeBufferEdges]);
    if (!m_edgeBuffer)
        return;
    const int32_t s = raster.factor;
    auto side = [&](REdge& e, int32_t x, int8_t dir) {
        // Clears what an earlier paint left in the edge, its link to the next one included.
        e = {};
        e.anchor1x = x * s;
        e.anchor1y = region.ymin * s;
        e.anchor2x = x * s;
        e.anchor2y = region.ymax * s;
        e.controlx = x * s;
        // The control point of a straight side is its midpoint. For ymin 2, ymax 7 and factor 4
        // the ends are 8 and 28 and the control is 18.
        e.controly = (region.ymin + region.ymax) * s / 2;
        e.isLine = 1;
        e.rule = REdge::kNonZero;
        e.dir = dir;
        e.fill1 = m_bitmapFill.get();
    };
    // The sides run in opposite directions, so under the non-zero rule the winding is non-zero
    // between them and returns to 0 past the right one. The horizontal sides are left out, as they
    // cross no scanline.
    side(m_edgeBuffer[0], region.xmin, 1);
    side(m_edgeBuffer[1], region.xmax, -1);
    m_edgeBuffer[0].next = &m_edgeBuffer[1];
    m_edgeBuffer[1].next = nullptr;
    raster.addShape(
        &m_edgeBuffer[0], m_bitmapFill.get(), layer, context.blendStack.depth() ? &context.blendStack : nullptr);
}

// Builds the glyph objects when the node has none and keeps them for later updates, which then
// just add them to the raster. What is built holds the matrix and colour transform of the context
// at that time. The add flag governs the raster alone, not the building.
void TextLineNode::buildEmbeddedGlyphNodes(RRaster& raster, RenderContext& context, RColor* layer, bool add)
{
    if (!m_line || !raster.host)
        return;
    GPURenderer* gpu = textGpuOf(this);
    if (!hasRenderObjects()) {
        Crisp& crisp = Crisp::get();
        int32_t order = 0;
        bool created = false;
        // The glyph node takes order 0 and the order counter moves on, so fills made later for
        // outline shapes are numbered after it.
        RColor* glyphNode = prepareGlyphNode(*this, crisp, *raster.host, false, order++, created);
        if (!glyphNode)
            return;
        const MATRIX& m = context.matrix;
        const float device[6]
            = { static_cast<float>(m.getA()), static_cast<float>(m.getB()), static_cast<float>(m.getC()),
                  static_cast<float>(m.getD()), static_cast<float>(m.tx), static_cast<float>(m.ty) };
        GlyphRunContext runs;
        runs.filtersDisabled = false;
        // The walk starts at the node itself, so its own cache matrix counts as well as those of
        // its ancestors.
        for (const SObject* n = this; n; n = n->parent()) {
            if (n->cacheAsBitmapMatrix())
                runs.cachedAncestor = true;
        }
        runs.gpu = gpu != nullptr;
        runs.advanced = m_line->advancedRendering();
        runs.a = device[0];
        runs.b = device[1];
        runs.c = device[2];
        runs.d = device[3];
        runs.supersample = raster.factor;
        // Only the low eight bits of the version are kept: 257 becomes 1.
        const auto version = static_cast<uint8_t>(getVersion());
        TextLineRunDrawer drawer(crisp, *glyphNode, runs, device, version, version);
        // The line's own settings (unset at first) take the advanced mark; their sharpness and
        // thickness adjust the cutoffs.
        TextRenderSettings* settings = getTextRenderSettings();
        drawer.setTextRenderSettings(settings);
        drawer.setDistanceField(raster.host, nullptr,
            settings ? CSMTextParams { settings->sharpness, settings->thickness } : CSMTextParams {});
        NodeShapes shapes(*this, order);
        drawer.setShapeTarget(&shapes, player());
        drawer.setColorTransform(context.colorTransform.isIdentity() ? nullptr : &context.colorTransform);
        TextLineGlyphBatch::buildGlyphNodes(*m_line, drawer, 0, 0);
        // The glyph node paints where its items are: it is covered by the line's bounds.
        if (CrispGlyphNode::of(glyphNode)->itemCount() > 0) {
            SRECT bounds;
            getBounds(0, bounds);
            RenderObjectBuilder::addTransformedRectEdges(
                bounds, context.matrix, glyphNode, getDisplayList(), &edges, nullptr, player(), nullptr);
        }
        for (RColor* fill = fills; fill; fill = fill->next) {
            // Fills that already have a raster are passed over, so a cache is not built twice.
            if (!fill->raster)
                fill->buildCache(&raster);
        }
    }
    // With a GPU nothing is added to the raster here. The edges are also null when the build
    // produced neither items nor outlines.
    if (add && !gpu && edges)
        raster.addShape(edges, fills, layer, context.blendStack.depth() ? &context.blendStack : nullptr);
}

// A plain assignment, so calling it again changes nothing.
void TextLineNode::installHooks() { RenderPass::hooks().renderTextLine = renderTextLineHook; }

} // namespace tapestry
