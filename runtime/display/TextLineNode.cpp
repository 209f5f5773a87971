/*
 * Draws one text engine line as a display object, in software or through the GPU renderer. Each
 * update first refreshes the device bounds that the drawing methods share, then draws the
 * device-font glyphs, then the embedded-font glyphs, then the children. Device glyphs go through
 * the text device, either straight onto the raster's target or into the node's own surface, which
 * is then composited. Embedded glyphs are turned into render objects once and reused by later
 * updates until those objects are gone. On the GPU the same step also fills a list of outline
 * glyphs, which is drawn after the atlas glyphs.
 */
#include "runtime/display/TextLineNode.h"

#include "runtime/display/CachedSurfaces.h"
#include "runtime/display/CrispAtlasGlyph.h"
#include "runtime/display/CrispGlyphNode.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/display/RenderPass.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/GlyphAtlas.h"
#include "runtime/render/gpu/PathBuilder.h"
#include "runtime/render/gpu/ShapePath.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

namespace tapestry {

namespace {

constexpr const char* kUpdateLabel = ".rend.update.object.text";
// A fixed figure for the node itself, not sizeof(TextLineNode), so adding a field does not change
// what memorySize reports.
constexpr int64_t kNodeBytes = 204;

// Null when the node is on no display list or its list has no GPU interface; the callers here take
// null to mean software drawing.
GPURenderer* textGpuOf(const SObject* node)
{
    DisplayList* displayList = node->getDisplayList();
    return displayList ? displayList->getGPUInterface() : nullptr;
}

// Draws the object's glyph nodes through the renderer's glyph atlas: the atlas's batches are drawn
// at once, in their place among the other primitives.
void drawGlyphNodesOnGpu(SObject& object, GPURenderer& gpu, RasterHost& host)
{
    GlyphAtlas* atlas = gpu.geometryCache();
    if (!atlas)
        return;
    bool queued = false;
    for (RColor* fill = object.fills; fill; fill = fill->next) {
        // The queue call stands before "|| queued" on purpose: the other way round, the first
        // success would short-circuit and the remaining glyph nodes would not be queued.
        if (CrispGlyphNode* glyphs = CrispGlyphNode::of(fill))
            queued = queueGlyphNodeOnAtlas(*glyphs, *atlas, host) || queued;
    }
    if (queued)
        gpu.flushGeometryCache();
}

// A glyph's outline as a shape of the GPU renderer, cached with its font character under the glyph
// index: loaded at a scale of 1024 (y down, twips) and filled non-zero. Null when the outline cannot
// be had or is empty.
ShapeCacheEntry* gpuOutlineShapeOf(GPURenderer& gpu, SCharacter* font, uint16_t glyph)
{
    if (ShapeCacheEntry* cached = SCharacter::findGpuObject(font, glyph))
        return cached;
    PathBuilder* builder = gpu.pathBuilder();
    if (!builder)
        return nullptr;
    ShapePath* path = nullptr;
    {
        // Held from loading the outline until the path is finished, because the segments are read
        // one by one from the font after loadGlyphOutline has set them up. The early return inside
        // the block releases it through the guard.
        std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
        MATRIX scale;
        scale.setFixedIdentity();
        // 0x4000000 is 1024 in 16.16 fixed point (1024 * 65536 = 67,108,864).
        scale.setScaleFixed(0x4000000, 0x4000000);
        if (!font->loadGlyphOutline(glyph, scale))
            return nullptr;
        builder->begin(1, 0);
        builder->setFill1(1, 0);
        EdgeSegment segment {};
        // Code 128 ends the outline and code 1 starts a contour; with any other code isLine tells
        // a straight edge from a curve with the one control point (cx, cy).
        for (;;) {
            const int32_t code = font->nextOutlineSegment(nullptr, segment);
            if (code == 128)
                break;
            if (code == 1)
                builder->moveTo(segment.x1, segment.y1);
            else if (segment.isLine)
                builder->lineTo(segment.x1, segment.y1);
            else
                builder->curveTo(segment.cx, segment.cy, segment.x1, segment.y1);
        }
        path = builder->finish();
    }
    if (!path)
        return nullptr;
    // Until the path is added to the group, each failing return has to delete it by hand. Nothing
    // is cached on these returns, so the next draw of the glyph loads its outline again.
    if (path->isEmpty()) {
        delete path;
        return nullptr;
    }
    auto* group = new (std::nothrow) ShapeGroup();
    if (!group) {
        delete path;
        return nullptr;
    }
    group->add(path);
    return SCharacter::cacheGpuObject(font, gpu.shapeCache(), glyph, group) ? group : nullptr;
}

// Draws the glyphs of the line's outline runs through the GPU renderer, each under its matrix in
// its colour (which went through the line's colour transform when it was kept).
void drawOutlineGlyphsOnGpu(
    const std::vector<TextLineNode::GpuOutlineGlyph>& glyphs, GPURenderer& gpu, const RenderContext& context)
{
    // A copy, so that the caller's matrix and colour transform are left as they were.
    RenderContext glyphContext = context;
    // The kept colours already include the line's transform; applying it again would, for example,
    // turn an alpha factor of one half into a quarter.
    glyphContext.colorTransform.setIdentity();
    for (const TextLineNode::GpuOutlineGlyph& glyph : glyphs) {
        ShapeCacheEntry* shape = gpuOutlineShapeOf(gpu, glyph.font, glyph.glyph);
        if (!shape)
            continue;
        // Replaces the line's matrix instead of being combined with it, since a kept glyph matrix
        // already leads all the way to the raster's sub-pixels.
        glyphContext.matrix = glyph.matrix;
        shape->renderFilled(&gpu, glyphContext, nullptr, glyph.colour);
    }
}

// The line's runs of device glyphs handed to the text device.
class DeviceRuns final : public TextLineRunSink {
public:
    // Keeps references only, so the device and the drawing must outlive the replay;
    // drawThroughDevice holds both for that long.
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
    // order refers to the caller's counter, so shape nodes are numbered on from the glyph node,
    // which took 0. A null gpuGlyphs means software drawing, where outlines become edges instead.
    NodeShapes(SObject& node, int32_t& order, std::vector<TextLineNode::GpuOutlineGlyph>* gpuGlyphs)
        : m_node(node)
        , m_order(order)
        , m_gpuGlyphs(gpuGlyphs)
    {
    }
    bool gpuGlyph(SCharacter* font, uint16_t glyph, const MATRIX& matrix, uint32_t colour) override
    {
        if (!m_gpuGlyphs)
            return false;
        m_gpuGlyphs->push_back({ font, glyph, matrix, colour });
        return true;
    }
    RColor* shapeNode(uint32_t colour, REdgeBuilder& builder) override
    {
        RColor* fill = nullptr;
        // A colour is added only after this search has failed, so at most one entry matches and
        // running on to the end does no harm.
        for (const auto& [c, f] : m_fills) {
            if (c == colour)
                fill = f;
        }
        if (!fill) {
            fill = m_node.addSolidFill(colour, nullptr, m_order);
            // A failed fill is not remembered, so the next run in this colour tries again.
            if (!fill)
                return nullptr;
            m_fills.emplace_back(colour, fill);
        }
        // Done for a found fill as well as a new one, because the builder belongs to the caller
        // and has to be pointed at the node's edge chain on each request. All colours share that
        // one chain.
        builder.init(m_node.getVersion(), playerEdgeAllocator(m_node.player()), &m_node.edges);
        return fill;
    }

private:
    SObject& m_node;
    int32_t& m_order;
    std::vector<TextLineNode::GpuOutlineGlyph>* m_gpuGlyphs;
    std::vector<std::pair<uint32_t, RColor*>> m_fills;
};

// Draws the line's device glyphs through the device on a target with a clip (pixels).
void drawThroughDevice(TextLineDevice& device, RasterTarget& target, const TextLineRecord& line,
    const TextLineDrawing& drawing, const SRECT& clip)
{
    // When begin fails nothing was opened, so end is not called.
    if (!device.begin(target))
        return;
    // Passed field by field because SRECT is ordered xmin, xmax, ymin, ymax, while setClipRect
    // takes both minimums first.
    device.setClipRect(clip.xmin, clip.ymin, clip.xmax, clip.ymax);
    DeviceRuns runs(device, drawing);
    // The pen starts at 0, 0; the line's place on the target comes entirely from the drawing's
    // matrix.
    TextLineGlyphBatch::drawDeviceGlyphs(line, runs, 0, 0);
    device.end();
}

} // namespace

TextLineNode* TextLineNode::create(CorePlayer* player, TextLineRecord* line, TextLineHost* host)
{
    // Needs a player, whose collector supplies the memory, although the constructor itself checks
    // for null before naming the node.
    return new (player->gc(), tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) TextLineNode(player, line, host);
}

TextLineNode::TextLineNode(CorePlayer* player, TextLineRecord* line, TextLineHost* host)
    : SObject(player)
    , m_line(line)
    , m_host(host)
    , m_bitmap(host)
{
    if (host)
        m_device = host->createDevice();
    // The node owns a character of the text line kind, so that it has kind 14.
    if (auto* character = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero))) {
        // The memory arrives zeroed and no constructor runs, so fields not set here stay zero. If
        // the allocation fails, the node goes without a character and without the ownership flag.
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
        // The longest result is 8 letters, 11 characters of a negative int and the terminator, 20
        // in all, so 24 is enough.
        char name[24];
        std::snprintf(name, sizeof(name), "instance%d", player->nextInstanceNumber());
        setInstanceName(name);
        setFlags(DisplayListOperations::kAutoNamed);
    }
}

TextLineNode::~TextLineNode()
{
    // Bitmap before device, the order in which the members would be destroyed anyway; spelling it
    // out keeps that order if the fields are rearranged.
    m_bitmap.release();
    m_device.reset();
}

void TextLineNode::getBounds(int32_t, SRECT& out) const { out = m_line ? m_line->boundsRect() : SRECT::empty(); }

void TextLineNode::secondBounds(SRECT& out) const { out = m_line ? m_line->otherRect() : SRECT::empty(); }

void TextLineNode::getDeviceBounds(const MATRIX& matrix, SRECT& out) const
{
    SRECT local;
    getBounds(0, local);
    // An empty rectangle skips the matrix, so the result stays empty whatever the transform would
    // make of its fields.
    if (local.isEmpty()) {
        out.setEmpty();
        return;
    }
    matrix.transformRect(local, out);
}

int64_t TextLineNode::memorySize() const { return kNodeBytes + m_bitmap.memorySize(); }

void TextLineNode::releaseBitmap() { m_bitmap.release(); }

void TextLineNode::renderUpdate(RRaster& raster, RenderContext& context, RColor* layer, bool forced, bool surfaceOnly)
{
    // Null when nothing is being captured or only surfaces are updated; the clock is then not read
    // and no metric is recorded.
    PlayerTelemetry* reports = player() && !surfaceOnly ? player()->displayObjectCapture() : nullptr;
    const uint64_t start = reports ? reports->currentTime() : 0;

    // Must come first: drawDeviceGlyphs and paintDeviceBitmap read m_deviceBounds instead of
    // computing it. It is refreshed even when the line itself is not drawn.
    getDeviceBounds(context.matrix, m_deviceBounds);
    const bool visible = raster.intersectsClipRects(m_deviceBounds);
    // A forced or surface-only update passes over the line's own glyphs and goes on to the
    // children.
    if (!forced && !surfaceOnly && m_line) {
        if (!visible) {
            // Outside the dirty area: the children's clip layers still need this node's number.
            if (firstChild() && !textGpuOf(this))
                raster.reserveLayer(context.blendStack.depth() ? &context.blendStack : nullptr);
        } else {
            drawDeviceGlyphs(raster, context, layer);
            // Device-font glyphs count here only when the line sends all glyphs to nodes. A line
            // with 5 device glyphs and no embedded ones otherwise needs no nodes, as the call
            // above has dealt with it.
            if (m_line->embeddedGlyphCount() > 0 || (m_line->allGlyphsToNodes() && m_line->deviceGlyphCount() > 0))
                buildEmbeddedGlyphNodes(raster, context, layer, true);
            setFlags(kDrawn);
        }
    }

    // Children are visited even when the line lies outside the dirty area. The loop has no step of
    // its own because renderClipBracket returns the child to continue with. An abort is tested
    // after each step, and the metric below is still recorded.
    for (SObject* child = firstChild(); child;) {
        if (child->clipDepth()) {
            child = RenderPass::renderClipBracket(child, raster, context, layer, nullptr, surfaceOnly);
        } else {
            RenderPass::renderChild(child, raster, context, layer, nullptr, nullptr, surfaceOnly);
            child = child->nextSibling();
        }
        if (player() && player()->abortRequested())
            break;
    }

    if (reports) {
        const int32_t rect[4] = { m_deviceBounds.xmin, m_deviceBounds.xmax, m_deviceBounds.ymin, m_deviceBounds.ymax };
        reports->recordRenderObjectMetric(kUpdateLabel, *this, rect, start);
    }
}

bool TextLineNode::drawDeviceGlyphs(RRaster& raster, RenderContext& context, RColor* layer)
{
    // Lines that send all glyphs to nodes leave here, since buildEmbeddedGlyphNodes draws their
    // device glyphs too and they would otherwise appear twice.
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
        // The clip is converted to target pixels, while the matrix stays in raster units and
        // travels with the supersampling factor.
        drawThroughDevice(*m_device, *target, *m_line, drawing, DeviceTextBitmap::pixelsOf(region, raster.factor));
        return true;
    }
    paintDeviceBitmap(raster, context, layer);
    return true;
}

// Relies on its caller having checked the line and on renderUpdate having set the device bounds.
void TextLineNode::paintDeviceBitmap(RRaster& raster, RenderContext& context, RColor* layer)
{
    if (!m_device || !m_host)
        return;
    SRECT region = DeviceTextBitmap::pixelsOf(m_deviceBounds, raster.factor);
    // Tested before the outset, which would turn an empty region into one two pixels wide.
    if (region.isEmpty())
        return;
    // The extra pixel on each side keeps glyph coverage that spills just past the bounds. Clipping
    // follows, so the surface does not extend beyond the raster's clip.
    region.outset(1);
    intersectRect(region, DeviceTextBitmap::pixelsOf(raster.clip, raster.factor), region);
    if (region.isEmpty())
        return;
    const int32_t w = region.xmax - region.xmin;
    const int32_t h = region.ymax - region.ymin;
    PixelBuffer* surface = m_bitmap.prepare(w, h);
    if (!surface)
        return;
    // The glyphs drawn with the record's translation moved to the surface's origin.
    TextLineDrawing drawing;
    drawing.matrix = context.matrix;
    // The region is in pixels and the matrix in raster units, hence the factor: with xmin 30 and a
    // factor of 4, tx drops by 120 and what belonged at pixel 30 lands in column 0.
    drawing.matrix.tx -= region.xmin * raster.factor;
    drawing.matrix.ty -= region.ymin * raster.factor;
    drawing.supersample = raster.factor;
    drawing.colorTransform = context.colorTransform.isIdentity() ? nullptr : &context.colorTransform;
    // The braces follow SRECT's order, so this is x from 0 to w and y from 0 to h, the whole
    // surface.
    drawThroughDevice(*m_device, *surface, *m_line, drawing, { 0, w, 0, h });
    m_bitmap.composite(raster, context, layer, region, textGpuOf(this));
}

void TextLineNode::buildEmbeddedGlyphNodes(RRaster& raster, RenderContext& context, RColor* layer, bool add)
{
    if (!m_line || !raster.host)
        return;
    GPURenderer* gpu = textGpuOf(this);
    // The matrix and colour transform of this update are built into the objects made below, so a
    // later change of either shows only after the node's render objects have been dropped and
    // built anew.
    if (!hasRenderObjects()) {
        // The list is refilled together with the render objects; leftovers would be drawn again
        // under their old matrices.
        m_gpuOutlines.clear();
        Crisp& crisp = Crisp::get();
        int32_t order = 0;
        bool created = false;
        RColor* glyphNode = prepareGlyphNode(*this, crisp, *raster.host, false, order++, created);
        if (!glyphNode)
            return;
        const MATRIX& m = context.matrix;
        const float device[6]
            = { static_cast<float>(m.getA()), static_cast<float>(m.getB()), static_cast<float>(m.getC()),
                  static_cast<float>(m.getD()), static_cast<float>(m.tx), static_cast<float>(m.ty) };
        GlyphRunContext runs;
        runs.filtersDisabled = false;
        runs.cachedAncestor = CachedSurfaces::cachedAsBitmapOnChain(this);
        runs.gpu = gpu != nullptr;
        runs.advanced = m_line->advancedRendering();
        runs.a = device[0];
        runs.b = device[1];
        runs.c = device[2];
        runs.d = device[3];
        runs.supersample = raster.factor;
        // The node's version, cut to 8 bits, serves as both the movie and the content version.
        const auto version = static_cast<uint8_t>(getVersion());
        TextLineRunDrawer drawer(crisp, *glyphNode, runs, device, version, version);
        // The line's own settings (unset at first) take the advanced mark; their sharpness and
        // thickness adjust the cutoffs.
        TextRenderSettings* settings = getTextRenderSettings();
        drawer.setTextRenderSettings(settings);
        drawer.setDistanceField(raster.host, nullptr,
            settings ? CSMTextParams { settings->sharpness, settings->thickness } : CSMTextParams {});
        // The list is handed over only for GPU drawing; otherwise outline runs end up as edges of
        // this node.
        NodeShapes shapes(*this, order, gpu ? &m_gpuOutlines : nullptr);
        drawer.setShapeTarget(&shapes, player());
        drawer.setColorTransform(context.colorTransform.isIdentity() ? nullptr : &context.colorTransform);
        // The replay calls drawRun before it returns, so every target, setting and transform has
        // to be on the drawer by now. It also lets drawer and shapes be locals.
        TextLineGlyphBatch::buildGlyphNodes(*m_line, drawer, 0, 0);
        // The glyph node paints where its items are: it is covered by the line's bounds.
        if (CrispGlyphNode::of(glyphNode)->itemCount() > 0) {
            SRECT bounds;
            getBounds(0, bounds);
            RenderObjectBuilder::addTransformedRectEdges(
                bounds, context.matrix, glyphNode, getDisplayList(), &edges, nullptr, player(), nullptr);
        }
        // Covers the glyph node and the shape nodes added during the replay; a fill that already
        // has a raster is left alone.
        for (RColor* fill = fills; fill; fill = fill->next) {
            if (!fill->raster)
                fill->buildCache(&raster);
        }
    }
    // Runs on every update that asks for it, whether the objects were built just now or earlier.
    // With add false the nodes are only prepared.
    if (add && gpu) {
        // The glyph batch draws under the blend levels of the line's drawing record; other text draws
        // in normal mode unless it says otherwise.
        gpu->setBlendStack(&context.blendStack, 1);
        drawGlyphNodesOnGpu(*this, *gpu, *raster.host);
        gpu->setBlendStack(nullptr, 1);
        drawOutlineGlyphsOnGpu(m_gpuOutlines, *gpu, context);
    } else if (add && edges)
        raster.addShape(edges, fills, layer, context.blendStack.depth() ? &context.blendStack : nullptr);
}

} // namespace tapestry
