#include "runtime/display/CachedSurfaces.h"

#include "runtime/display/DirtyPass.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/display/RenderPass.h"
#include "runtime/display/SurfaceBounds.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FillChain.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>

namespace tapestry {

namespace {

// A surface bitmap as a bitmap fill reads it: premultiplied 32-bit pixels, locked while the fill
// paints.
class SurfaceFillBitmap final : public FillBitmap {
public:
    SurfaceFillBitmap(PixelBuffer& buffer, int32_t width, int32_t height)
        : m_buffer(buffer)
        , m_width(width)
        , m_height(height)
    {
    }
    ~SurfaceFillBitmap() override
    {
        while (m_locks > 0)
            unlockBits();
    }

    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    bool hasAlpha() const override { return true; }
    int32_t format() const override { return 5; }
    int32_t rowBytes() const override { return m_rowBytes; }
    bool hasBits() const override { return true; }
    void lockBits(int32_t) override
    {
        if (m_locks++ == 0) {
            m_locked = m_buffer.lockPixels(nullptr, 0);
            m_pixels = m_locked ? m_buffer.pixelAddress({ 0, m_width, 0, m_height }, m_rowBytes) : nullptr;
        }
    }
    void unlockBits() override
    {
        if (m_locks > 0 && --m_locks == 0) {
            if (m_locked)
                m_buffer.unlockPixels(0);
            m_locked = false;
            m_pixels = nullptr;
        }
    }
    uint8_t* getPixels() override { return m_pixels; }
    RGBI fetchTexel(int32_t x, int32_t y) override
    {
        x = std::clamp(x, 0, m_width - 1);
        y = std::clamp(y, 0, m_height - 1);
        const uint32_t word = m_buffer.pixelAt(x, y);
        return RGBI::fromLanes(word & 0xff, word >> 8 & 0xff, word >> 16 & 0xff, word >> 24);
    }

private:
    PixelBuffer& m_buffer;
    int32_t m_width;
    int32_t m_height;
    int32_t m_rowBytes = 0;
    int32_t m_locks = 0;
    bool m_locked = false;
    uint8_t* m_pixels = nullptr;
};

// The render objects a cached node hands the raster for its surface, kept until the node is drawn
// again (the raster paints them with the rest of the frame): with the surface disabled, the clip
// fill over its scroll rectangle and its opaque background, both under the node's matrix; with it
// enabled, the bitmap fill that composites its pixels.
struct SurfaceRenderObjects final : DisplaySurface::RendererState {
    ~SurfaceRenderObjects() override { release(); }
    void release()
    {
        for (REdge** edges : { &clipEdges, &restoredClipEdges, &backgroundEdges, &compositeEdges }) {
            allocator.releaseEdges(*edges);
            *edges = nullptr;
        }
        for (RColor** fill : { &clip, &background, &composite }) {
            delete *fill;
            *fill = nullptr;
        }
        view.reset();
    }
    // The rectangle's four sides under the matrix, filled with the fill; corners beyond what an edge
    // holds are clamped to +-32,767.
    REdge* quad(const SRECT& rect, const MATRIX& matrix, RColor* fill)
    {
        SPOINT corners[4];
        for (int i = 0; i < 4; ++i) {
            matrix.transformPoint(rect.getPoint(i), corners[i]);
            corners[i].x = std::clamp(corners[i].x, -32767, 32767);
            corners[i].y = std::clamp(corners[i].y, -32767, 32767);
        }
        REdge* edges = nullptr;
        for (int i : { 0, 3, 2, 1 })
            REdge::addLine(corners[i], corners[(i + 3) & 3], fill, REdge::kNonZero, false, &edges, &allocator);
        return edges;
    }
    // The scroll clip over the rectangle (node space) under the matrix: a clip fill for the raster and
    // its quadrilateral. False when the fill cannot be made.
    bool buildClip(const SRECT& rect, const MATRIX& matrix, RRaster& raster)
    {
        allocator.releaseEdges(clipEdges);
        clipEdges = nullptr;
        delete clip;
        if (!(clip = new (std::nothrow) RColor()))
            return false;
        clip->setType(RColor::kClip);
        clip->order = 0;
        if (raster.target)
            clip->buildCache(&raster);
        clipEdges = quad(rect, matrix, clip);
        return true;
    }
    // Adds the built scroll clip to the raster as a clip layer inside the layer; answers the layer
    // what follows draws in.
    RColor* addClip(RRaster& raster, RColor* layer) const
    {
        raster.addShape(clipEdges, nullptr, nullptr);
        raster.addShape(nullptr, clip, layer && !RColor::isClipChainEnd(layer) ? layer : RColor::clipChainEnd());
        return clip;
    }
    // The opaque background of the mode over the rectangle under the matrix. False when the fill
    // cannot be made.
    bool buildBackground(const SurfaceMode& mode, const SRECT& rect, const MATRIX& matrix, RRaster& raster)
    {
        allocator.releaseEdges(backgroundEdges);
        backgroundEdges = nullptr;
        delete background;
        if (!(background = new (std::nothrow) RColor()))
            return false;
        background->setSolid(nullptr, mode.red, mode.green, mode.blue, 255);
        if (raster.target)
            background->buildCache(&raster);
        backgroundEdges = quad(rect, matrix, background);
        return true;
    }
    void addBackground(RRaster& raster, RColor* layer) const
    {
        raster.addShape(backgroundEdges, background, layer, nullptr);
    }
    static SurfaceRenderObjects& of(DisplaySurface& surface)
    {
        auto* objects = dynamic_cast<SurfaceRenderObjects*>(surface.rendererState.get());
        if (!objects) {
            surface.rendererState = std::make_unique<SurfaceRenderObjects>();
            objects = static_cast<SurfaceRenderObjects*>(surface.rendererState.get());
        }
        return *objects;
    }

    REdgeAllocator allocator;
    REdge* clipEdges = nullptr;
    // Copies of the scroll clip's edges added again after a paint in the middle of a frame.
    REdge* restoredClipEdges = nullptr;
    RColor* clip = nullptr;
    REdge* backgroundEdges = nullptr;
    RColor* background = nullptr;
    REdge* compositeEdges = nullptr;
    RColor* composite = nullptr;
    std::unique_ptr<SurfaceFillBitmap> view;
};

int32_t shiftOf(int32_t factor) { return std::countr_zero(static_cast<uint32_t>(std::max(factor, 1))); }

// The player's telemetry sink while it streams, else null.
TelemetrySink* activeTelemetry(const SObject* node)
{
    CorePlayer* player = node->player();
    TelemetrySink* sink = player ? player->telemetry() : nullptr;
    return sink && sink->enabled ? sink : nullptr;
}

// A render metric of a cached node: the time since start with the surface's snapped bounds (pixels).
void reportSurfaceMetric(TelemetrySink* sink, const char* label, uint64_t start, const DisplaySurface& surface)
{
    SRECT bounds = surface.snappedBounds;
    const int32_t k = surface.raster().factor;
    if (k > 1 && !bounds.isEmpty())
        bounds.shiftRight(k);
    const int32_t value[4] = { bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax };
    sink->reportSpanRect(label, start, value);
}

bool usedAsMask(const SObject* node) { return node->flags() & SObject::kIsMask; }

// The cached surface of the node's mask when it masks by its alpha: its mode is active, neither the
// mask nor the node asks for an opaque background, and its surface is enabled with pixels to give.
// Otherwise (null) the mask is drawn as a clip.
DisplaySurface* alphaMaskSurface(const SObject* node, const SObject* mask)
{
    DisplaySurface* surface = mask->filterSurface();
    const DisplaySurface* own = node->filterSurface();
    if (!surface || !surface->requestedMode().active() || !surface->enabled() || surface->mainWidth() <= 0
        || surface->mainHeight() <= 0)
        return nullptr;
    if ((surface->requestedMode().bits & SurfaceMode::kOpaqueBackground)
        || (own && (own->requestedMode().bits & SurfaceMode::kOpaqueBackground)))
        return nullptr;
    return surface;
}

bool isAncestorOf(const SObject* ancestor, const SObject* node)
{
    for (const SObject* above = node->parent(); above; above = above->parent()) {
        if (above == ancestor)
            return true;
    }
    return false;
}

bool cacheMatrixOf(const SObject* node) { return NodeMatrices::getCacheAsBitmapMatrix(node) != nullptr; }

// The rectangle of pixels a rectangle of raster units touches.
SRECT toPixelsShifted(const SRECT& rect, int32_t shift)
{
    const int32_t round = (1 << shift) - 1;
    return { rect.xmin >> shift, (rect.xmax + round) >> shift, rect.ymin >> shift, (rect.ymax + round) >> shift };
}

void moveBy(SRECT& rect, int32_t dx, int32_t dy)
{
    rect.xmin += dx;
    rect.xmax += dx;
    rect.ymin += dy;
    rect.ymax += dy;
}

void freeSubtreeRenderObjects(SObject* node)
{
    node->freeRenderObjects();
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        freeSubtreeRenderObjects(child);
}

// Every node drawing into the surface moves its stored position with the surface's scrolled pixels.
void shiftSurfaceTree(SObject* node, DisplaySurface* surface, int32_t dx, int32_t dy)
{
    if (node->surface() != surface)
        return;
    if (DisplaySurface* own = node->surfaceModeActive() ? node->filterSurface() : nullptr; own && own->enabled()) {
        own->shiftOrigin(dx, dy);
        node->setFlags(SObject::kNeedsRedraw);
    } else {
        SRECT bounds = node->boundsCache();
        if (!bounds.isEmpty()) {
            moveBy(bounds, dx, dy);
            node->setBoundsCache(bounds);
        }
    }
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        shiftSurfaceTree(child, surface, dx, dy);
}

// Runs the surface's filters from its main bitmap into its filter bitmap: the whole chain, or, for
// one filter and a few changed rectangles, only the output around them.
void runFilters(DisplaySurface& surface, const SRECT* dirty, int32_t dirtyCount, bool whole, TelemetrySink* sink)
{
    PixelBuffer* main = surface.pixelBuffer();
    PixelBuffer* output = surface.filterBitmap();
    if (!main || !output)
        return;
    const FilterScale stageScale = NodeMatrices::stageScale(&surface);
    const SRECT mainRect = { 0, surface.mainWidth(), 0, surface.mainHeight() };
    const FilterList& filters = surface.filters();
    if (!whole && filters.count == 1) {
        BitmapFilter* filter = filters.first;
        TelemetrySpanWithData span(sink, ".rend.surface.filter", false, filter->className());
        for (int32_t i = 0; i < dirtyCount; ++i) {
            SRECT out;
            filter->outputBounds(mainRect, dirty[i], out, 1, stageScale);
            filter->apply(main, dirty[i], output, out, mainRect, stageScale, nullptr);
        }
        return;
    }
    PixelBuffer* source = main;
    std::unique_ptr<PixelBuffer> intermediate;
    SRECT sourceRect = mainRect;
    for (BitmapFilter* filter = filters.first; filter; filter = filter->next) {
        TelemetrySpanWithData span(sink, ".rend.surface.filter", false, filter->className());
        SRECT out;
        filter->outputBounds(sourceRect, sourceRect, out, 1, stageScale);
        std::unique_ptr<PixelBuffer> next;
        PixelBuffer* destination = output;
        if (filter->next) {
            next.reset(new (std::nothrow) PixelBuffer(
                std::max(out.xmax - out.xmin, 1), std::max(out.ymax - out.ymin, 1), PixelBuffer::kARGB32));
            if (!next || !next->isValid())
                return;
            destination = next.get();
        } else {
            output->clearRect(nullptr);
        }
        filter->apply(
            source, sourceRect, destination, out, { 0, source->width(), 0, source->height() }, stageScale, nullptr);
        intermediate = std::move(next);
        source = intermediate.get();
        sourceRect = { 0, out.xmax - out.xmin, 0, out.ymax - out.ymin };
    }
}

// The surface's pixels composited into the raster as a bitmap-filled quadrilateral, smoothed, with
// the compositing colour transform: over the snapped bounds, or, for a node with a cache-as-bitmap
// matrix, over the filter bounds taken through the parent matrix (the bitmap was drawn in the cache
// matrix's space, the parent matrix places it).
bool drawAsBitmapFill(DisplaySurface& surface, RRaster& raster, RenderContext& context, RColor* layer, bool cacheMatrix)
{
    const bool filtered = !surface.filters().empty();
    PixelBuffer* source = filtered ? surface.filterBitmap() : surface.pixelBuffer();
    if (!source)
        return false;
    SurfaceRenderObjects& objects = SurfaceRenderObjects::of(surface);
    objects.release();
    const int32_t width = filtered ? surface.filterWidth() : surface.mainWidth();
    const int32_t height = filtered ? surface.filterHeight() : surface.mainHeight();
    objects.view = std::make_unique<SurfaceFillBitmap>(*source, width, height);
    objects.composite = new (std::nothrow) RColor();
    RColor* fill = objects.composite;
    if (!fill)
        return false;
    const int32_t k = raster.factor;
    // The quadrilateral in raster units under quadMatrix, and the bitmap's pixels in the target's
    // (translation in 16.16 pixels).
    SRECT quad = surface.snappedBounds;
    MATRIX quadMatrix;
    quadMatrix.setIdentity(raster.host);
    MATRIX forward;
    forward.setFixedIdentity();
    if (cacheMatrix) {
        const SRECT& content = surface.contentBounds;
        const SRECT& filters = surface.filterBounds;
        quad = { filters.xmin - content.xmin, filters.xmax - content.xmin, filters.ymin - content.ymin,
            filters.ymax - content.ymin };
        if ((surface.requestedMode().bits & SurfaceMode::kOpaqueBackground) && !filtered)
            quad = { quad.xmin + 2 * k, quad.xmax - 2 * k, quad.ymin + 2 * k, quad.ymax - 2 * k };
        quadMatrix = surface.parentMatrix;
        // The main bitmap's pixel (0, 0) lies at the content bounds' top-left, the filter bitmap's at
        // the filter bounds'.
        MATRIX offset;
        offset.setTranslation(
            filtered ? filters.xmin - content.xmin : 0, filtered ? filters.ymin - content.ymin : 0, raster.host);
        MATRIX parent = surface.parentMatrix;
        MATRIX::concat(offset, parent, forward);
        forward.tx = static_cast<int32_t>(int64_t { forward.tx } * 65536 / k);
        forward.ty = static_cast<int32_t>(int64_t { forward.ty } * 65536 / k);
    } else {
        forward.tx = static_cast<int32_t>(static_cast<uint32_t>(quad.xmin / k) << 16);
        forward.ty = static_cast<int32_t>(static_cast<uint32_t>(quad.ymin / k) << 16);
    }
    MATRIX deviceToBitmap;
    if (!MATRIX::invert(forward, deviceToBitmap, raster.host))
        deviceToBitmap.setFixedIdentity();
    deviceToBitmap.toFixed();
    const ColorTransform* colour = surface.parentColorTransform.isIdentity() ? nullptr : &surface.parentColorTransform;
    fill->setBitmap(colour, objects.view.get(), forward, true, true);
    if (BitmapFillData* data = fill->type == RColor::kBitmap ? fill->bitmapData() : nullptr)
        data->textureMatrix = deviceToBitmap;
    fill->buildCache(&raster);
    objects.compositeEdges = objects.quad(quad, quadMatrix, fill);
    raster.addShape(objects.compositeEdges, fill, layer, context.blendStack.depth() ? &context.blendStack : nullptr);
    return true;
}

// The surface's pixels copied 1:1 (source over destination) into the raster's target bitmap inside
// the raster's clip, after what the raster holds so far is painted.
bool blitToTarget(DisplaySurface& surface, RRaster& raster, PixelBuffer& target)
{
    const bool filtered = !surface.filters().empty();
    PixelBuffer* source = filtered ? surface.filterBitmap() : surface.pixelBuffer();
    if (!source)
        return false;
    const int32_t shift = shiftOf(raster.factor);
    const int32_t px = surface.filterOriginX >> shift;
    const int32_t py = surface.filterOriginY >> shift;
    SRECT destination = { px, px + surface.filterWidth(), py, py + surface.filterHeight() };
    intersectRect(destination, toPixelsShifted(raster.clip, shift), destination);
    if (destination.isEmpty() || destination.xmin >= destination.xmax || destination.ymin >= destination.ymax)
        return true;
    // What the raster holds so far lies below the copy.
    if (raster.target->hasPixelBufferBacking())
        raster.paintDirtyArea();
    else
        raster.flushLayer();
    SRECT from = destination;
    moveBy(from, -px, -py);
    copyPixels(
        *source, target, from, { destination.xmin, destination.ymin }, nullptr, nullptr, false, nullptr, nullptr);
    return true;
}

// Clips what the node draws next to its scroll rectangle (the clip fill becomes the layer) and puts
// its opaque background below it.
void prepareUncachedDraw(
    SObject* node, DisplaySurface& surface, const RenderContext& context, RRaster& raster, RColor*& layer)
{
    SurfaceRenderObjects* state = &SurfaceRenderObjects::of(surface);
    state->release();
    const SurfaceMode& mode = surface.requestedMode();
    const SRECT scroll = { std::min(0, mode.scrollWidth), std::max(0, mode.scrollWidth), std::min(0, mode.scrollHeight),
        std::max(0, mode.scrollHeight) };
    if ((mode.bits & SurfaceMode::kScrollRect) && state->buildClip(scroll, context.matrix, raster))
        layer = state->addClip(raster, layer);
    if (mode.bits & SurfaceMode::kOpaqueBackground) {
        SRECT area = scroll;
        if (!(mode.bits & SurfaceMode::kScrollRect))
            node->getBounds(1, area);
        if (state->buildBackground(mode, area, context.matrix, raster))
            state->addBackground(raster, layer);
    }
}

} // namespace

bool CachedSurfaces::requestsSurfaceMode(const SObject* node)
{
    const DisplaySurface* own = node->filterSurface();
    return own && own->requestedMode().active() && !node->clipDepth();
}

CachedSurfaces::Layout CachedSurfaces::layoutNode(SObject* node, RenderContext& context, uint32_t inherited)
{
    Layout result;
    DisplaySurface* own = node->filterSurface();
    // The node draws into its parent's active surface.
    if (SObject* parent = node->parent()) {
        DisplaySurface* target = NodeMatrices::activeSurface(parent);
        if (target != node->surface()) {
            if (target)
                target->addRef();
            node->setSurface(target);
        }
    }
    DisplayList* list = node->getDisplayList();
    if (!own->host() && list)
        own->setHost(list->surfaceHost());
    if (own->raster().factor != DisplayList::getRasterScale(list))
        own->raster().factor = DisplayList::getRasterScale(list);

    const uint32_t flags = node->flags();
    const SCharacter* character = node->character();
    const int32_t kind = character ? character->type : -1;
    SurfaceLayoutNode facts;
    facts.cacheMatrix = cacheMatrixOf(node);
    facts.usedAsMask = usedAsMask(node);
    facts.contentChanged = flags & SObject::kChildNeedsRedraw;
    // A masked node is marked when its mask changes: the mask is drawn into its bitmap.
    facts.nodeRedraw = (flags & (SObject::kNeedsRedraw | DirtyPass::kBitmapPixelsChanged))
        && ((kind != SCharacter::kShape && kind != SCharacter::kSprite && kind != SCharacter::kMovieCopy)
            || (node->maskPartner() && !usedAsMask(node)));
    facts.spriteWithoutDrawing
        = (kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy) && !node->drawingCommandList();
    facts.drawingSuspended = list && list->exporting();
    facts.stageScale = NodeMatrices::stageScale(own);

    const bool wasEnabled = own->enabled();
    const bool visible
        = (flags & SObject::kVisible) && !(inherited & DirtyPass::kInheritedInvisible) && !facts.usedAsMask;
    MATRIX matrix = context.matrix;
    const bool redraw = own->layout(node->surface(), facts, matrix, context.colorTransform, visible);
    if (own->layoutShiftX() || own->layoutShiftY()) {
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            shiftSurfaceTree(child, own, own->layoutShiftX(), own->layoutShiftY());
    }
    context.matrix = matrix;
    context.colorTransform = own->contentColorTransform;
    if (!redraw) {
        node->clearFlags(SObject::kNeedsRedraw | DirtyPass::kContentChanged | DirtyPass::kBitmapPixelsChanged);
        if (!own->dirtyCount() && !(node->flags() & SObject::kChildNeedsRedraw)
            && !(inherited & DirtyPass::kWalkSubtree)) {
            node->clearFlags(DirtyPass::kSurfaceAreaChanged);
            finishNode(node, inherited);
            result.done = true;
        }
        return result;
    }
    result.redrew = own->enabled();
    if (wasEnabled || own->enabled())
        node->setFlags(SObject::kNeedsRedraw);
    return result;
}

void CachedSurfaces::finishNode(SObject* node, uint32_t inherited)
{
    DisplaySurface* own = node->filterSurface();
    DisplaySurface* target = node->surface();
    // The frame's changes of the surface are laid out.
    if (own)
        own->setContentChanged(false);
    if (!own || !target || !own->enabled() || !own->dirtyCount())
        return;
    if ((node->flags() & SObject::kVisible) && !(inherited & DirtyPass::kInheritedInvisible))
        own->propagateDirtyRects(*target, NodeMatrices::stageScale(own));
}

bool CachedSurfaces::updateSurface(
    SObject* node, RRaster& target, const RenderContext& context, const Scale9Mapping* scale9)
{
    DisplaySurface* own = node->filterSurface();
    if (!own || !own->enabled())
        return false;
    const bool cacheMatrix = cacheMatrixOf(node);
    const uint32_t bits = own->requestedMode().bits;
    if (!(bits & SurfaceMode::kBitmapMask) || own->mainWidth() <= 0 || own->mainHeight() <= 0)
        return false;
    if (!cacheMatrix && !usedAsMask(node) && !target.intersectsClipRects(own->visibleBounds))
        return false;
    DisplayList* list = node->getDisplayList();
    DisplaySurface* parent = node->surface();
    const bool filtered = !own->filters().empty();
    const bool skewed = DisplaySurface::rotatesOrSkews(context.matrix);
    TelemetrySink* sink = activeTelemetry(node);
    const uint64_t start = sink ? sink->currentTime() : 0;
    own->setUpdating(true);

    const bool wantMain = !filtered || own->pendingScrollX || own->pendingScrollY || own->dirtyCount()
        || !own->pixelBuffer() || (own->flags() & DisplaySurface::kFiltersMustRun);
    const int32_t kind = node->character() ? node->character()->type : 0;
    if (!own->allocateBitmaps(parent, kind, skewed, wantMain, filtered, 0x4101, 0x2101)) {
        if (!own->pixelBuffer())
            own->setEnabled(false);
        own->setUpdating(false);
        return false;
    }
    PixelBuffer* main = own->pixelBuffer();
    bool scrolled = false;
    if (own->pendingScrollX || own->pendingScrollY) {
        main->scrollPixels(own->pendingScrollX, own->pendingScrollY, own->mainHeight(), own->mainWidth());
        own->pendingScrollX = own->pendingScrollY = 0;
        scrolled = true;
    }

    const int32_t k = own->raster().factor;
    const int32_t shift = shiftOf(k);
    bool drawn = false;
    SRECT rects[DisplaySurface::kMaxDirtyRects];
    int32_t count = 0;
    SRECT failed[DisplaySurface::kMaxDirtyRects];
    int32_t failedCount = 0;
    SRECT drawnRects[DisplaySurface::kMaxDirtyRects];
    int32_t drawnCount = 0;
    if (own->dirtyCount() && main) {
        own->optimizeDirtyRects();
        const SRECT area = { 0, own->mainWidth(), 0, own->mainHeight() };
        for (int32_t i = 0; i < own->dirtyCount(); ++i) {
            SRECT rect = toPixelsShifted(own->dirtyRect(i), shift);
            intersectRect(rect, area, rect);
            if (!rect.isEmpty() && rect.xmin < rect.xmax && rect.ymin < rect.ymax)
                rects[count++] = rect;
        }
    }
    if (count || filtered)
        own->touchBitmaps();
    if (count) {
        RenderContext drawing;
        drawing.matrix = context.matrix;
        if (cacheMatrix) {
            drawing.matrix = own->contentMatrix;
        } else {
            MATRIX placement = own->placementMatrix;
            MATRIX device = context.matrix;
            MATRIX::concat(placement, device, drawing.matrix);
        }
        // The sub-pixel phase stays as it was while the pixels are kept.
        if (own->phaseLocked()) {
            drawing.matrix.tx = (drawing.matrix.tx & -k) | (own->phaseX & (k - 1));
            drawing.matrix.ty = (drawing.matrix.ty & -k) | (own->phaseY & (k - 1));
        } else {
            own->phaseX = drawing.matrix.tx & (k - 1);
            own->phaseY = drawing.matrix.ty & (k - 1);
            own->setPhaseLocked(true);
        }
        drawing.colorTransform = filtered ? ColorTransform::identity() : own->contentColorTransform;
        // The scale-9 mapping onto the bitmap: the target's, then the move of the target's raster
        // units into the bitmap's that the drawing matrix makes.
        Scale9Mapping surfaceScale9;
        Scale9Mapping* drawingScale9 = nullptr;
        if (scale9 && !cacheMatrix) {
            surfaceScale9 = *scale9;
            MATRIX move;
            move.setTranslation(
                drawing.matrix.tx - context.matrix.tx, drawing.matrix.ty - context.matrix.ty, target.host);
            MATRIX outer = scale9->outer;
            MATRIX::concat(outer, move, surfaceScale9.outer);
            drawingScale9 = &surfaceScale9;
        }
        const SurfaceMode& mode = own->requestedMode();
        // Under a turned or skewed matrix the bitmap is the box around the node's rectangle (its
        // scroll rectangle, or its bounds under an opaque background): the scroll clip and the
        // background are that rectangle's quadrilateral, under the matrix without the scroll offset,
        // and the rest of the box stays transparent.
        SurfaceRenderObjects* turned = nullptr;
        MATRIX unscrolled;
        if (DisplaySurface::rotatesOrSkews(drawing.matrix) && !own->contentScrollRect.isEmpty()
            && (mode.bits & (SurfaceMode::kScrollRect | SurfaceMode::kOpaqueBackground))) {
            turned = &SurfaceRenderObjects::of(*own);
            MATRIX scrollBack;
            MATRIX::invert(own->scrollOnlyMatrix, scrollBack, target.host);
            MATRIX matrix = drawing.matrix;
            MATRIX::concat(scrollBack, matrix, unscrolled);
        }
        bool turnedBuilt = false;
        bool turnedClip = false;
        bool turnedBackground = false;
        // A cached mask is brought up to date and masks by its alpha once the rectangles are drawn;
        // any other mask is drawn as a clip, its device matrix taken into the bitmap's space.
        SObject* mask = usedAsMask(node) ? nullptr : node->maskPartner();
        SObject* alphaMask = nullptr;
        DisplaySurface* alphaSurface = mask ? alphaMaskSurface(node, mask) : nullptr;
        if (alphaSurface) {
            alphaMask = mask;
            mask = nullptr;
            RenderContext maskDevice;
            NodeMatrices::concatenatedMatrixTo(alphaMask, alphaMask, maskDevice, false, false, false, false);
            MATRIX own = alphaMask->matrix();
            maskDevice.concat(own, &alphaMask->colorTransform());
            updateSurface(alphaMask, target, maskDevice);
            alphaSurface->setUpdating(true);
        }
        RenderContext maskContext;
        if (mask) {
            NodeMatrices::concatenatedMatrixTo(mask, mask, maskContext, false, false, false, false);
            MATRIX toBitmap;
            if (cacheMatrix)
                MATRIX::invert(own->parentMatrix, toBitmap, target.host);
            else
                toBitmap.setTranslation(-own->originX, -own->originY, target.host);
            MATRIX device = maskContext.matrix;
            MATRIX::concat(device, toBitmap, maskContext.matrix);
        }
        RRaster& raster = own->raster();
        raster.host = target.host;
        RRaster* previous = list ? list->swapRaster(&raster) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const SRECT& rect = rects[i];
            if (!main->lockPixels(&rect, 0)) {
                // Stays dirty for the next frame.
                failed[failedCount++] = rect;
                continue;
            }
            raster.attachTarget(main, &rect, k);
            raster.setClipRects(&rect, 1);
            raster.resetEdges();
            raster.qualityFlags = target.qualityFlags;
            if (turned && !turnedBuilt) {
                turnedBuilt = true;
                turnedClip = (mode.bits & SurfaceMode::kScrollRect)
                    && turned->buildClip(own->contentScrollRect, unscrolled, raster);
                turnedBackground = (mode.bits & SurfaceMode::kOpaqueBackground)
                    && turned->buildBackground(mode, own->contentScrollRect, unscrolled, raster);
            }
            // The rectangle starts as the opaque background or transparent; the content composes
            // over it.
            if ((mode.bits & SurfaceMode::kOpaqueBackground) && !turnedBackground)
                main->fillRect(
                    rect, 0xff000000u | uint32_t { mode.red } << 16 | uint32_t { mode.green } << 8 | mode.blue);
            else
                main->clearRect(&rect);
            raster.composite = 1;
            RColor* layer = nullptr;
            if (turnedClip)
                layer = turned->addClip(raster, layer);
            if (turnedBackground)
                turned->addBackground(raster, layer);
            // The node's mask clips what is drawn into the bitmap.
            if (mask) {
                // Its render objects are built again in the bitmap's space (and again for the
                // target when it is next drawn there).
                freeSubtreeRenderObjects(mask);
                RenderPass::applyMask(node, raster, mask, layer, &maskContext);
            }
            RenderPass::render(node, raster, drawing, layer, nullptr, drawingScale9, false);
            raster.flushLayer();
            main->unlockPixels(0);
            drawnRects[drawnCount++] = rect;
            drawn = true;
        }
        if (list)
            list->swapRaster(previous);
        raster.attachTarget(nullptr, nullptr, 0);
        if (mask)
            freeSubtreeRenderObjects(mask);
        if (alphaMask) {
            // Older content counts a mask above the node like any other.
            CorePlayer* player = node->player();
            const bool ancestor = (!player || player->getContentVersion() > 9) && isAncestorOf(alphaMask, node);
            own->applyAlphaMask(*alphaSurface, ancestor, drawnRects, drawnCount);
            alphaSurface->setUpdating(false);
        }
    }

    if (filtered && (own->flags() & DisplaySurface::kFiltersMustRun || count || scrolled)) {
        runFilters(*own, rects, count, scrolled || (own->flags() & DisplaySurface::kFiltersMustRun) || !count, sink);
        drawn = true;
    }
    if (sink && drawn)
        reportSurfaceMetric(sink, ".rend.update.surface", start, *own);
    // A rectangle whose pixels could not be locked keeps its place in the list, and the next frame's
    // dirty pass visits the node to hand it on again.
    own->clearDirtyRects();
    for (int32_t i = 0; i < failedCount; ++i) {
        SRECT again = failed[i];
        again.multiplyAll(k);
        InvalidateRect(*own, again, 0);
    }
    if (failedCount) {
        node->invalidate(0);
        node->setFlags(SObject::kChildNeedsRedraw);
        if (list)
            list->markBoundsDirty();
    }
    own->setFlag(DisplaySurface::kFiltersMustRun, false);
    own->setUpdating(false);
    return drawn;
}

bool CachedSurfaces::drawCachedSurface(
    SObject* node, RRaster& raster, RenderContext& context, RColor*& layer, const Scale9Mapping* scale9)
{
    DisplaySurface* own = node->filterSurface();
    if (!own)
        return false;
    const bool updated = updateSurface(node, raster, context, scale9);
    if (!node->isVisible() || usedAsMask(node))
        return true;
    if (!own->enabled()) {
        // Drawn directly: inside its mask and its scroll rectangle, over its opaque background,
        // placed by the scroll offset.
        if (SObject* mask = node->maskPartner()) {
            freeSubtreeRenderObjects(mask);
            RenderPass::applyMask(node, raster, mask, layer, nullptr);
        }
        prepareUncachedDraw(node, *own, context, raster, layer);
        MATRIX scroll = own->scrollOnlyMatrix;
        MATRIX device = context.matrix;
        MATRIX::concat(scroll, device, context.matrix);
        return false;
    }
    CorePlayer* player = node->player();
    if (!raster.intersectsClipRects(own->visibleBounds) || own->mainWidth() <= 0
        || (player && player->abortRequested()))
        return true;
    // Compositing pixels the update did not draw is reported on its own.
    TelemetrySink* sink = updated ? nullptr : activeTelemetry(node);
    const uint64_t start = sink ? sink->currentTime() : 0;
    own->setUpdating(true);
    own->touchBitmaps();
    auto* target = dynamic_cast<PixelBuffer*>(raster.target);
    DisplaySurface::CompositeTarget facts;
    if (target)
        facts.format = static_cast<int32_t>(target->pixelFormat());
    MATRIX placed;
    MATRIX placement = own->placementMatrix;
    MATRIX device = context.matrix;
    MATRIX::concat(placement, device, placed);
    const bool cacheMatrix = cacheMatrixOf(node);
    const bool clipChain = layer && !RColor::isClipChainEnd(layer);
    bool copied = false;
    if (target && !raster.target->drawingInterface()
        && own->canBlitDirect(facts, cacheMatrix ? context.matrix : placed, context.colorTransform,
            context.blendStack.depth() > 0, clipChain, cacheMatrix))
        copied = blitToTarget(*own, raster, *target);
    if (!copied)
        drawAsBitmapFill(*own, raster, context, layer, cacheMatrix);
    if (sink)
        reportSurfaceMetric(sink, ".rend.update.cached.surface", start, *own);
    own->setUpdating(false);
    return true;
}

bool CachedSurfaces::masksByAlpha(const SObject* node)
{
    const SObject* mask = node->maskPartner();
    return mask && !usedAsMask(node) && node->filterSurface() && node->filterSurface()->enabled()
        && alphaMaskSurface(node, mask);
}

void CachedSurfaces::addScrollClip(SObject* node, RRaster& raster)
{
    DisplaySurface* own = node->filterSurface();
    auto* state = own ? dynamic_cast<SurfaceRenderObjects*>(own->rendererState.get()) : nullptr;
    if (!state || !state->clipEdges || own->enabled() || !(own->requestedMode().bits & SurfaceMode::kScrollRect))
        return;
    REdge* copies = nullptr;
    REdge** tail = &copies;
    for (const REdge* edge = state->clipEdges; edge; edge = edge->next) {
        REdge* copy = state->allocator.allocateEdge();
        if (!copy)
            break;
        *copy = *edge;
        copy->next = nullptr;
        *tail = copy;
        tail = &copy->next;
    }
    if (!copies)
        return;
    raster.addShape(copies, nullptr, nullptr);
    // Kept with the surface's other render objects until they are released.
    *tail = state->restoredClipEdges;
    state->restoredClipEdges = copies;
}

void CachedSurfaces::invalidateThroughSurfaces(SObject* node, const SRECT& stageRect)
{
    SRECT rect = stageRect;
    DisplayList* list = node->getDisplayList();
    SObject* root = list ? list->getRoot() : nullptr;
    for (SObject* ancestor = node->parent(); ancestor; ancestor = ancestor->parent()) {
        const DisplaySurface* own = ancestor->filterSurface();
        if (own && own->currentMode().active() && own->enabled())
            moveBy(rect, -own->originX, -own->originY);
        if (ancestor == root)
            break;
    }
    if (DisplaySurface* target = node->surface())
        InvalidateRect(*target, rect, 0);
    node->invalidate(SObject::kNeedsRedraw);
}

bool CachedSurfaces::redrawSurfaceNow(SObject* node, RRaster& raster)
{
    DisplaySurface* own = node->filterSurface();
    if (!own || !cacheMatrixOf(node))
        return false;
    if (SObject* mask = node->maskPartner(); mask && !(node->flags() & SObject::kIsMask)) {
        bool ancestor = false;
        for (SObject* above = node->parent(); above && !ancestor; above = above->parent())
            ancestor = above == mask;
        if (!ancestor)
            return false;
    }
    RenderContext parent;
    NodeMatrices::parentRenderContext(node, parent, nullptr, false);
    SRECT bounds = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(node, parent.matrix, &bounds, nullptr, nullptr);
    DirtyPass::invalidateTree(node, parent, DirtyPass::kWalkSubtree);
    RenderContext context(parent);
    MATRIX matrix = node->matrix();
    context.concat(matrix, &node->colorTransform());
    return updateSurface(node, raster, context);
}

} // namespace tapestry
