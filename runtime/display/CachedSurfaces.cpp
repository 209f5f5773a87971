#include "runtime/display/CachedSurfaces.h"

#include "runtime/display/DirtyPass.h"
#include "runtime/display/Node3D.h"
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
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/Paint.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/text/TextCanvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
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
    ~SurfaceRenderObjects() override
    {
        release();
        allocator.releaseEdges(maskEdges);
    }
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
    // The closed polygon's sides (raster units, rounded to whole units), filled with the fill.
    REdge* polygon(const float (*points)[4], int32_t count, RColor* fill)
    {
        REdge* edges = nullptr;
        auto corner = [&](int32_t i) {
            return SPOINT { static_cast<int32_t>(std::lrint(std::clamp(points[i][0], -32767.0f, 32767.0f))),
                static_cast<int32_t>(std::lrint(std::clamp(points[i][1], -32767.0f, 32767.0f))) };
        };
        for (int32_t i = count - 1; i >= 0; --i)
            REdge::addLine(corner(i), corner((i + 1) % count), fill, REdge::kNonZero, false, &edges, &allocator);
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
    // The projected polygon of a plane that masks, under the mask's clip fill: kept until the mask
    // is built again (not by release, which the node's own drawing calls).
    REdge* maskEdges = nullptr;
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

// The creation flags of the GPU path's bitmaps (renderable, texture only) and the alpha blend.
constexpr uint32_t kGpuSurfaceFlags = 0x4010;
constexpr int32_t kAlphaBlendMode = 11;

int32_t shiftOf(int32_t factor) { return std::countr_zero(static_cast<uint32_t>(std::max(factor, 1))); }

// The player's telemetry sink while it streams, else null.
TelemetrySink* activeTelemetry(const SObject* node)
{
    CorePlayer* player = node->player();
    TelemetrySink* sink = player ? player->telemetry() : nullptr;
    return sink && sink->enabled ? sink : nullptr;
}

// The render report of a cached node's surface, with the surface's snapped bounds, while the front
// captures display objects.
void reportSurfaceMetric(SObject* node, const char* label, uint64_t start, const DisplaySurface& surface)
{
    CorePlayer* player = node->player();
    PlayerTelemetry* reports = player ? player->displayObjectCapture() : nullptr;
    if (!reports)
        return;
    const SRECT& bounds = surface.snappedBounds;
    const int32_t rect[4] = { bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax };
    reports->recordRenderObjectMetric(label, *node, rect, start);
}

// The surface's origin pushed to the front's render reports while the surface's content is drawn.
class SurfaceOriginScope {
public:
    SurfaceOriginScope(const SObject* node, const DisplaySurface& surface)
    {
        CorePlayer* player = node->player();
        m_reports = player ? player->displayObjectCapture() : nullptr;
        if (m_reports)
            m_reports->pushSurfaceOrigin(surface.originX, surface.originY);
    }
    ~SurfaceOriginScope()
    {
        if (m_reports)
            m_reports->popSurfaceOrigin();
    }
    SurfaceOriginScope(const SurfaceOriginScope&) = delete;
    SurfaceOriginScope& operator=(const SurfaceOriginScope&) = delete;

private:
    PlayerTelemetry* m_reports;
};

bool usedAsMask(const SObject* node) { return node->flags() & SObject::kIsMask; }

// The cached surface of the node's mask when it masks by its alpha: its mode is active, neither the
// mask nor the node asks for an opaque background, and its surface is enabled with pixels to give.
// Otherwise (null) the mask is drawn as a clip. A mask drawn as a projected plane is a clip of its
// polygon: its flat bitmap does not lie where it shows.
DisplaySurface* alphaMaskSurface(const SObject* node, const SObject* mask)
{
    DisplaySurface* surface = mask->filterSurface();
    const DisplaySurface* own = node->filterSurface();
    if (!surface || !surface->requestedMode().active() || !surface->enabled() || surface->mainWidth() <= 0
        || surface->mainHeight() <= 0 || Node3D::is3D(mask))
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

// An enabled filtered surface draws its content without its content colour transform and applies it
// to the filters' output (on the raster into the filter bitmap, on the GPU when the filter bitmap is
// composited), so that the cached nodes inside take it once.
bool colourAfterFilters(const DisplaySurface& own) { return own.enabled() && !own.filters().empty(); }

// The colour transform the surface's bitmap is composited with: the parent's, after the content's
// for a filtered surface on the GPU.
ColorTransform gpuCompositeColour(const DisplaySurface& own)
{
    if (!colourAfterFilters(own) || own.contentColorTransform.isIdentity())
        return own.parentColorTransform;
    ColorTransform out;
    ColorTransform::concat(own.contentColorTransform, own.parentColorTransform, out);
    return out;
}

// The matrix a surface's content is drawn into its bitmap with: the content matrix for a node with
// a cache-as-bitmap matrix, else the placement under the node's device matrix; the sub-pixel phase
// stays as it was while the pixels are kept.
MATRIX drawingMatrix(DisplaySurface& own, const RenderContext& context, bool cacheMatrix)
{
    const int32_t k = own.raster().factor;
    MATRIX matrix = own.contentMatrix;
    // A 3-D node's content is drawn flat, at the supersample factor, whatever its placement.
    if (own.record3D())
        return matrix;
    if (!cacheMatrix) {
        MATRIX placement = own.placementMatrix;
        MATRIX device = context.matrix;
        MATRIX::concat(placement, device, matrix);
    }
    if (own.phaseLocked()) {
        matrix.tx = (matrix.tx & -k) | (own.phaseX & (k - 1));
        matrix.ty = (matrix.ty & -k) | (own.phaseY & (k - 1));
    } else {
        own.phaseX = matrix.tx & (k - 1);
        own.phaseY = matrix.ty & (k - 1);
        own.setPhaseLocked(true);
    }
    return matrix;
}

// The scale-9 mapping onto the bitmap: the target's, then the move of the target's raster units
// into the bitmap's that the drawing matrix makes. A 3-D node is drawn flat at the supersample
// factor whatever its placement: its grid is laid out at the 3-D record's two grid scales and then
// drawn with the bitmap's drawing matrix.
Scale9Mapping* makeSurfaceScale9State(const DisplaySurface& own, const Scale9Mapping& scale9,
    const RenderContext& drawing, const RenderContext& context, const RRaster& target, Scale9Mapping& out)
{
    out = scale9;
    if (const ProjectedSurfaceRecord* record = own.record3D()) {
        MATRIX grid;
        grid.setFloatIdentity();
        grid.setA(record->gridScaleX);
        grid.setD(record->gridScaleY);
        MATRIX flat = drawing.matrix;
        MATRIX::concat(grid, flat, out.outer);
        return &out;
    }
    MATRIX move;
    move.setTranslation(drawing.matrix.tx - context.matrix.tx, drawing.matrix.ty - context.matrix.ty, target.host);
    MATRIX outer = scale9.outer;
    MATRIX::concat(outer, move, out.outer);
    return &out;
}

// A mask drawn as a clip into the bitmap: its device matrix taken into the bitmap's space.
void maskInBitmap(const DisplaySurface& own, SObject* mask, bool cacheMatrix, const RRaster& target, RenderContext& out)
{
    NodeMatrices::concatenatedMatrixTo(mask, mask, out, false, false, false, false);
    MATRIX toBitmap;
    if (cacheMatrix)
        MATRIX::invert(own.parentMatrix, toBitmap, target.host);
    else
        toBitmap.setTranslation(-own.originX, -own.originY, target.host);
    MATRIX device = out.matrix;
    MATRIX::concat(device, toBitmap, out.matrix);
}

// Under a turned or skewed drawing matrix the bitmap is the box around the node's rectangle (its
// scroll rectangle, or its bounds under an opaque background): the scroll clip and the background
// are that rectangle's quadrilateral under the matrix without the scroll offset (`unscrolled`), and
// the rest of the box stays transparent. False when the rectangle is upright (or there is none).
bool turnedRectangle(const DisplaySurface& own, const MATRIX& drawing, const RRaster& target, MATRIX& unscrolled)
{
    const SurfaceMode& mode = own.requestedMode();
    if (!DisplaySurface::rotatesOrSkews(drawing) || own.contentScrollRect.isEmpty()
        || !(mode.bits & (SurfaceMode::kScrollRect | SurfaceMode::kOpaqueBackground)))
        return false;
    MATRIX scrollBack;
    MATRIX::invert(own.scrollOnlyMatrix, scrollBack, target.host);
    MATRIX matrix = drawing;
    MATRIX::concat(scrollBack, matrix, unscrolled);
    return true;
}

// Older content counts a mask above the node like any other.
bool maskIsAncestor(const SObject* mask, const SObject* node)
{
    CorePlayer* player = node->player();
    return (!player || player->getContentVersion() > 9) && isAncestorOf(mask, node);
}

// A cached mask's surface brought up to date before the node it masks, under the mask's place in
// the tree.
void updateMaskSurface(SObject* mask, RRaster& target)
{
    RenderContext maskDevice;
    NodeMatrices::concatenatedMatrixTo(mask, mask, maskDevice, false, false, false, false);
    MATRIX own = mask->matrix();
    maskDevice.concat(own, &mask->colorTransform());
    CachedSurfaces::updateSurface(mask, target, maskDevice);
}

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
// one filter and a few changed rectangles, only the output around them. With colour, a content
// colour transform left out of the main bitmap, the whole chain runs and the transform is applied
// to its output.
void runFilters(DisplaySurface& surface, PixelBuffer* main, PixelBuffer* output, const SRECT* dirty, int32_t dirtyCount,
    bool whole, TelemetrySink* sink, const ColorTransform* colour = nullptr)
{
    if (!main || !output)
        return;
    if (colour && colour->isIdentity())
        colour = nullptr;
    const FilterScale stageScale = NodeMatrices::stageScale(&surface);
    const SRECT mainRect = { 0, surface.mainWidth(), 0, surface.mainHeight() };
    const FilterList& filters = surface.filters();
    if (!whole && !colour && filters.count == 1) {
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
    if (colour)
        colorTransformRect(*output, { 0, output->width(), 0, output->height() }, *colour, nullptr);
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

// The bitmap a projected plane shows: the filter bitmap with filters, else the main bitmap.
PixelBuffer* planeSource(DisplaySurface& surface, int32_t& width, int32_t& height)
{
    const bool filtered = !surface.filters().empty();
    width = filtered ? surface.filterWidth() : surface.mainWidth();
    height = filtered ? surface.filterHeight() : surface.mainHeight();
    return filtered ? surface.filterBitmap() : surface.pixelBuffer();
}

// A surface with a 3-D record drawn as its projected polygon through a perspective bitmap fill of
// its bitmap (smoothed, the compositing colour transform). False without pixels to show.
bool drawProjectedPlane(DisplaySurface& surface, RRaster& raster, RenderContext& context, RColor* layer)
{
    ProjectedSurfaceRecord& record = *surface.record3D();
    int32_t width, height;
    PixelBuffer* source = planeSource(surface, width, height);
    if (!source || width <= 0 || height <= 0 || record.pointCount < 3)
        return false;
    SurfaceRenderObjects& objects = SurfaceRenderObjects::of(surface);
    objects.release();
    objects.view = std::make_unique<SurfaceFillBitmap>(*source, width, height);
    objects.composite = new (std::nothrow) RColor();
    RColor* fill = objects.composite;
    if (!fill)
        return false;
    fill->setType(RColor::kPerspective);
    auto* data = static_cast<PerspectiveFillData*>(fill->typeData);
    if (!data)
        return false;
    data->style = 0x41;
    data->bits = objects.view.get();
    data->hasColorTransform = !surface.parentColorTransform.isIdentity();
    data->colorTransform = surface.parentColorTransform;
    data->factor = raster.factor;
    record.softwareFillRows(std::max(raster.factor, 1), width, height, *data);
    // The bitmap's pixels carry alpha.
    fill->blendMode = 1;
    fill->buildCache(&raster);
    objects.compositeEdges = objects.polygon(record.polygon, record.pointCount, fill);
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

// ---- The GPU path: the bitmaps are the renderer's surface buffers ----

GPURenderer* gpuOfNode(const SObject* node)
{
    DisplayList* list = node->getDisplayList();
    return list ? list->getGPUInterface() : nullptr;
}

uint32_t opaqueColour(const SurfaceMode& mode)
{
    return 0xff000000u | uint32_t { mode.red } << 16 | uint32_t { mode.green } << 8 | mode.blue;
}

// The opaque background of the mode over the rectangle under the matrix, drawn by the GPU.
void drawBackgroundOnGpu(GPURenderer& gpu, const SurfaceMode& mode, const SRECT& rect, const MATRIX& matrix)
{
    RenderContext placed;
    placed.matrix = matrix;
    if (gpu.setFillProgram(PaintColor { opaqueColour(mode) }, placed))
        gpu.drawRect(static_cast<float>(rect.xmin), static_cast<float>(rect.ymin), static_cast<float>(rect.xmax),
            static_cast<float>(rect.ymax));
}

// A node whose surface is disabled, drawn directly by the GPU: inside its scroll rectangle (a mask
// the caller pops after the node) and over its opaque background, both under its matrix.
void prepareUncachedDrawOnGpu(SObject* node, DisplaySurface& surface, GPURenderer& gpu, const RenderContext& context)
{
    const SurfaceMode& mode = surface.requestedMode();
    const SRECT scroll = { std::min(0, mode.scrollWidth), std::max(0, mode.scrollWidth), std::min(0, mode.scrollHeight),
        std::max(0, mode.scrollHeight) };
    if (mode.bits & SurfaceMode::kScrollRect)
        gpu.beginRectMask(scroll, &context.matrix);
    if (mode.bits & SurfaceMode::kOpaqueBackground) {
        SRECT area = scroll;
        if (!(mode.bits & SurfaceMode::kScrollRect))
            node->getBounds(1, area);
        if (!area.isEmpty())
            drawBackgroundOnGpu(gpu, mode, area, context.matrix);
    }
}

// The cached mask's alpha over the rectangle of the surface frame (pixels): the mask's bitmap
// drawn over their overlap with the alpha blend, the rest of the rectangle cleared.
bool applyAlphaMaskOnGpu(
    GPURenderer& gpu, const DisplaySurface& own, const DisplaySurface& mask, bool ancestor, const SRECT& rect)
{
    const SRECT maskRect = own.alphaMaskRect(mask, ancestor);
    PixelBuffer* source = mask.filters().empty() ? mask.pixelBuffer() : mask.filterBitmap();
    SRECT overlap = SRECT::empty();
    if (source && !maskRect.isEmpty())
        intersectRect(rect, maskRect, overlap);
    if (overlap.isEmpty() || overlap.xmin >= overlap.xmax || overlap.ymin >= overlap.ymax) {
        gpu.fillSurfaceRect(rect, 0);
        return true;
    }
    const int32_t k = std::max(own.raster().factor, 1);
    RenderContext placed;
    placed.matrix.setFixedIdentity();
    placed.matrix.tx = maskRect.xmin * k;
    placed.matrix.ty = maskRect.ymin * k;
    if (!gpu.drawSurfaceBuffer(
            *source, maskRect.xmax - maskRect.xmin, maskRect.ymax - maskRect.ymin, placed, kAlphaBlendMode))
        return false;
    const SRECT bands[4] = { { rect.xmin, rect.xmax, rect.ymin, overlap.ymin },
        { rect.xmin, rect.xmax, overlap.ymax, rect.ymax }, { rect.xmin, overlap.xmin, overlap.ymin, overlap.ymax },
        { overlap.xmax, rect.xmax, overlap.ymin, overlap.ymax } };
    for (const SRECT& band : bands) {
        if (band.xmin < band.xmax && band.ymin < band.ymax)
            gpu.fillSurfaceRect(band, 0);
    }
    return true;
}

// A bitmap of the surface is one of the renderer's surface buffers; one made for another path is
// dropped (with the other) so that the next allocation makes both again, and one whose GPU objects
// were lost must be drawn again.
void adoptSurfaceBuffers(GPURenderer& gpu, DisplaySurface& own)
{
    bool restored = false;
    for (PixelBuffer* buffer : { own.pixelBuffer(), own.filterBitmap() }) {
        if (!buffer)
            continue;
        if (!gpu.prepareSurfaceBuffer(*buffer, restored)) {
            own.reset(false);
            return;
        }
        if (restored && buffer == own.pixelBuffer())
            own.invalidateWholeArea();
        if (restored)
            own.setFlag(DisplaySurface::kFiltersMustRun, true);
    }
}

// A filter list the GPU cannot run (a filter without a GPU side, a pass that does not link) runs on
// the CPU: the main bitmap read back, the whole chain filtered in memory, the result put into the
// filter bitmap's texture.
bool filterOnCpu(GPURenderer& gpu, DisplaySurface& own, PixelBuffer& main, PixelBuffer& output, TelemetrySink* sink)
{
    PixelBuffer source(main.width(), main.height(), PixelBuffer::kARGB32);
    PixelBuffer result(output.width(), output.height(), PixelBuffer::kARGB32);
    if (!source.isValid() || !result.isValid() || !gpu.readSurfaceBuffer(main, source))
        return false;
    runFilters(own, &source, &result, nullptr, 0, true, sink);
    return gpu.writeSurfaceBuffer(output, result);
}

// The GPU side of a surface update: the changed rectangles' union drawn into the main bitmap in one
// surface frame (over the opaque background or transparent, inside a vector mask, then multiplied by
// a cached mask's alpha), then the filter chain into the filter bitmap. A frame or filter the GPU
// refuses marks the surface, whose node is then drawn directly.
bool updateSurfaceOnGpu(SObject* node, RRaster& target, const RenderContext& context, const Scale9Mapping* scale9,
    GPURenderer& gpu, TelemetrySink* sink, const RColor* clipChain)
{
    DisplaySurface* own = node->filterSurface();
    DisplayList* list = node->getDisplayList();
    const bool cacheMatrix = cacheMatrixOf(node);
    const bool filtered = !own->filters().empty();
    const uint64_t start = sink ? sink->currentTime() : 0;
    own->setFlag(DisplaySurface::kGpuPlayer, true);
    auto fail = [own] {
        own->setGpuUpdateFailed(true);
        own->setUpdating(false);
        return false;
    };

    // A cached mask masks by its alpha once its own surface is current; any other mask is drawn as a
    // clip into the bitmap. A mask the node is already clipped by is left out.
    SObject* mask = usedAsMask(node) ? nullptr : node->maskPartner();
    if (mask && CachedSurfaces::isMaskInClipChain(mask, clipChain))
        mask = nullptr;
    DisplaySurface* alphaSurface = mask ? alphaMaskSurface(node, mask) : nullptr;
    SObject* alphaMask = alphaSurface ? mask : nullptr;
    if (alphaSurface) {
        mask = nullptr;
        updateMaskSurface(alphaMask, target);
        if (alphaSurface->gpuUpdateFailed())
            return fail();
    }

    adoptSurfaceBuffers(gpu, *own);
    const int32_t kind = node->character() ? node->character()->type : 0;
    if (!own->allocateBitmaps(node->surface(), kind, DisplaySurface::rotatesOrSkews(context.matrix), true, filtered,
            kGpuSurfaceFlags, kGpuSurfaceFlags)) {
        if (!own->pixelBuffer())
            own->setEnabled(false);
        own->setUpdating(false);
        return false;
    }
    PixelBuffer* main = own->pixelBuffer();
    bool restored = false;
    if (!main || !gpu.prepareSurfaceBuffer(*main, restored))
        return fail();
    bool scrolled = false;
    if (own->pendingScrollX || own->pendingScrollY) {
        own->pendingScrollX = own->pendingScrollY = 0;
        own->invalidateWholeArea();
        scrolled = true;
    }

    const int32_t k = own->raster().factor;
    const int32_t shift = shiftOf(k);
    SRECT area = SRECT::empty();
    if (own->dirtyCount()) {
        own->optimizeDirtyRects();
        const SRECT whole = { 0, own->mainWidth(), 0, own->mainHeight() };
        for (int32_t i = 0; i < own->dirtyCount(); ++i) {
            SRECT rect = toPixelsShifted(own->dirtyRect(i), shift);
            intersectRect(rect, whole, rect);
            if (!rect.isEmpty() && rect.xmin < rect.xmax && rect.ymin < rect.ymax)
                SRECT::unionOf(area, area, rect);
        }
    }
    bool drawn = false;
    if (!area.isEmpty() || filtered)
        own->touchBitmaps();
    if (!area.isEmpty()) {
        RenderContext drawing;
        drawing.matrix = drawingMatrix(*own, context, cacheMatrix);
        drawing.colorTransform = filtered ? ColorTransform::identity() : own->contentColorTransform;
        Scale9Mapping surfaceScale9;
        Scale9Mapping* drawingScale9 = scale9 && !cacheMatrix
            ? makeSurfaceScale9State(*own, *scale9, drawing, context, target, surfaceScale9)
            : nullptr;
        RenderContext maskContext;
        if (mask)
            maskInBitmap(*own, mask, cacheMatrix, target, maskContext);
        if (!gpu.beginSurfaceFrame(*main, &area, 1))
            return fail();
        RRaster& raster = own->raster();
        raster.host = target.host;
        raster.attachTarget(main, &area, k);
        raster.setClipRects(&area, 1);
        raster.resetEdges();
        raster.qualityFlags = target.qualityFlags;
        RRaster* previous = list ? list->swapRaster(&raster) : nullptr;
        const SurfaceMode& mode = own->requestedMode();
        const int32_t maskDepth = gpu.maskDepth();
        MATRIX unscrolled;
        if (turnedRectangle(*own, drawing.matrix, target, unscrolled)) {
            if (mode.bits & SurfaceMode::kScrollRect)
                gpu.beginRectMask(own->contentScrollRect, &unscrolled);
            if (mode.bits & SurfaceMode::kOpaqueBackground)
                drawBackgroundOnGpu(gpu, mode, own->contentScrollRect, unscrolled);
        } else if (mode.bits & SurfaceMode::kOpaqueBackground) {
            gpu.fillSurfaceRect(area, opaqueColour(mode));
        }
        RColor* layer = nullptr;
        if (mask) {
            freeSubtreeRenderObjects(mask);
            RenderPass::applyMask(node, raster, mask, layer, &maskContext);
        }
        // Device-font text fields draw their runs into the surface's texture, as on the stage.
        TargetTextCanvas canvas(main, false);
        {
            SurfaceOriginScope origin(node, *own);
            RenderPass::render(node, raster, drawing, nullptr, &canvas, drawingScale9, false);
        }
        while (gpu.maskDepth() > maskDepth)
            gpu.popMask();
        if (mask)
            freeSubtreeRenderObjects(mask);
        const bool masked
            = !alphaMask || applyAlphaMaskOnGpu(gpu, *own, *alphaSurface, maskIsAncestor(alphaMask, node), area);
        gpu.endSurfaceFrame();
        if (list)
            list->swapRaster(previous);
        raster.attachTarget(nullptr, nullptr, 0);
        if (!masked)
            return fail();
        drawn = true;
    }

    if (filtered && ((own->flags() & DisplaySurface::kFiltersMustRun) || !area.isEmpty() || scrolled)) {
        PixelBuffer* output = own->filterBitmap();
        const SRECT whole = { 0, own->filterWidth(), 0, own->filterHeight() };
        if (!output || !gpu.prepareSurfaceBuffer(*output, restored) || !gpu.beginSurfaceFrame(*output, &whole, 1))
            return fail();
        // The main bitmap lies in the filter bitmap where the content bounds lie in the filter bounds.
        const SRECT source = { 0, own->mainWidth(), 0, own->mainHeight() };
        SRECT placedSource = source;
        moveBy(placedSource, (own->contentBounds.xmin - own->filterBounds.xmin) / k,
            (own->contentBounds.ymin - own->filterBounds.ymin) / k);
        RenderContext state;
        state.matrix = context.matrix;
        const FilterScale stageScale = NodeMatrices::stageScale(own);
        const bool filteredOk = gpu.filterSurfaceBuffer(*main, source, placedSource, own->filters().first, state,
            static_cast<float>(stageScale.x), static_cast<float>(stageScale.y));
        gpu.endSurfaceFrame();
        if (!filteredOk && !filterOnCpu(gpu, *own, *main, *output, sink))
            return fail();
        drawn = true;
    }
    if (sink && drawn)
        reportSurfaceMetric(node, ".rend.update.surface", start, *own);
    own->clearDirtyRects();
    own->setFlag(DisplaySurface::kFiltersMustRun, false);
    own->setUpdating(false);
    return drawn;
}

// The GPU side of compositing: the filter bitmap at the filter origin, or the main bitmap at the
// origin, drawn as a textured rectangle of the target (under the parent matrix with a cache-as-bitmap
// matrix) with the compositing colour transform and the node's blend levels.
bool compositeOnGpu(SObject* node, DisplaySurface& own, GPURenderer& gpu, const RenderContext& context)
{
    const bool filtered = !own.filters().empty();
    PixelBuffer* source = filtered ? own.filterBitmap() : own.pixelBuffer();
    if (!source)
        return false;
    const int32_t width = filtered ? own.filterWidth() : own.mainWidth();
    const int32_t height = filtered ? own.filterHeight() : own.mainHeight();
    RenderContext placed(context);
    placed.colorTransform = gpuCompositeColour(own);
    if (cacheMatrixOf(node)) {
        // The bitmap's pixel (0, 0) lies at the content bounds' top-left (the filter bounds' with
        // filters); the parent matrix places the bitmap's raster units.
        MATRIX offset;
        offset.setTranslation(filtered ? own.filterBounds.xmin - own.contentBounds.xmin : 0,
            filtered ? own.filterBounds.ymin - own.contentBounds.ymin : 0, nullptr);
        MATRIX parent = own.parentMatrix;
        MATRIX::concat(offset, parent, placed.matrix);
    } else {
        placed.matrix.setFixedIdentity();
        placed.matrix.tx = filtered ? own.filterOriginX : own.originX;
        placed.matrix.ty = filtered ? own.filterOriginY : own.originY;
    }
    const bool done = gpu.drawSurfaceBuffer(*source, width, height, placed, 1);
    placed.blendStack.release();
    return done;
}

// The GPU side of a projected plane: the polygon drawn with the surface buffer's texture through
// the projective mapping, evaluated where the ancestors' offset puts the polygon back (the buffer's
// rows run bottom-up: v is turned over).
bool drawProjectedPlaneOnGpu(DisplaySurface& own, GPURenderer& gpu, const RenderContext& context)
{
    const ProjectedSurfaceRecord& record = *own.record3D();
    int32_t width, height;
    PixelBuffer* source = planeSource(own, width, height);
    if (!source || record.pointCount < 3)
        return false;
    const float(*m)[3] = record.mapping;
    const float r1[3] = { m[2][0] - m[1][0], m[2][1] - m[1][1], m[2][2] - m[1][2] };
    const float* rows[3] = { m[0], r1, m[2] };
    const float k = static_cast<float>(std::max(own.raster().factor, 1));
    const float ex = record.extraOffsetX * k;
    const float ey = record.extraOffsetY * k;
    float matrix[16] = {};
    for (int32_t r = 0; r < 3; ++r) {
        matrix[r] = rows[r][0];
        matrix[4 + r] = rows[r][1];
        matrix[12 + r] = rows[r][0] * ex + rows[r][1] * ey + rows[r][2];
    }
    matrix[15] = 1;
    float points[2 * ProjectedSurfaceRecord::kMaxPoints];
    for (int32_t i = 0; i < record.pointCount; ++i) {
        points[2 * i] = record.polygon[i][0];
        points[2 * i + 1] = record.polygon[i][1];
    }
    RenderContext placed(context);
    placed.colorTransform = gpuCompositeColour(own);
    const bool done = gpu.drawPolygon(*source, placed, record.pointCount, points, matrix);
    placed.blendStack.release();
    return done;
}

} // namespace

bool CachedSurfaces::addPlaneToMask(SObject* node, RRaster& raster, RenderContext& context, RColor* clipFill)
{
    if (!Node3D::is3D(node) || node->clipDepth())
        return false;
    const ProjectedSurfaceRecord& record = *node->filterSurface()->record3D();
    GPURenderer* gpu = gpuOfNode(node);
    auto addOwnPlane = [&] {
        // The polygon lies where the layout put it: in the device space of the node's parents less
        // the origins of the enabled surfaces above. The mask may be built elsewhere (in a cached
        // node's bitmap): the points go through the parents' device matrix back to their space and
        // out again under the context.
        RenderContext laidOut;
        NodeMatrices::concatenatedMatrixTo(node, node, laidOut, false, false, false, false);
        const MATRIX& from = laidOut.matrix;
        const MATRIX& to = context.matrix;
        const double a = from.getA(), b = from.getB(), c = from.getC(), d = from.getD();
        const double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det))
            return;
        float points[2 * ProjectedSurfaceRecord::kMaxPoints];
        const int32_t count = record.pointCount;
        for (int32_t i = 0; i < count; ++i) {
            const double x = record.polygon[i][0] + record.ancestorOffsetX - from.tx;
            const double y = record.polygon[i][1] + record.ancestorOffsetY - from.ty;
            const double u = (d * x - c * y) / det;
            const double v = (a * y - b * x) / det;
            points[2 * i] = static_cast<float>(to.getA() * u + to.getC() * v + to.tx);
            points[2 * i + 1] = static_cast<float>(to.getB() * u + to.getD() * v + to.ty);
            // A plane that cannot be placed masks everything away.
            if (!std::isfinite(points[2 * i]) || !std::isfinite(points[2 * i + 1]))
                return;
        }
        if (gpu) {
            uint16_t indices[3 * (ProjectedSurfaceRecord::kMaxPoints - 2)];
            for (int32_t i = 0; i + 2 < count; ++i) {
                indices[3 * i] = 0;
                indices[3 * i + 1] = static_cast<uint16_t>(i + 1);
                indices[3 * i + 2] = static_cast<uint16_t>(i + 2);
            }
            RenderContext placed;
            placed.matrix.setFixedIdentity();
            ColorPaint paint;
            gpu->fillTriangles(placed, paint, points, indices, 3 * (count - 2), nullptr, nullptr);
        } else if (clipFill) {
            SurfaceRenderObjects& objects = SurfaceRenderObjects::of(*node->filterSurface());
            objects.allocator.releaseEdges(objects.maskEdges);
            objects.maskEdges = nullptr;
            auto corner = [&](int32_t i) {
                return SPOINT { static_cast<int32_t>(std::lrint(std::clamp(points[2 * i], -32767.0f, 32767.0f))),
                    static_cast<int32_t>(std::lrint(std::clamp(points[2 * i + 1], -32767.0f, 32767.0f))) };
            };
            for (int32_t i = count - 1; i >= 0; --i)
                REdge::addLine(corner(i), corner((i + 1) % count), clipFill, REdge::kNonZero, false, &objects.maskEdges,
                    &objects.allocator);
            if (objects.maskEdges)
                raster.addShape(objects.maskEdges, nullptr, nullptr);
        }
    };
    if (record.kind == ProjectedSurfaceRecord::kFlattened && record.inView() && record.pointCount >= 3)
        addOwnPlane();
    // Children projected one by one are planes of their own, as when the node is drawn.
    if (record.projectsChildren) {
        for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
            if (!child->clipDepth())
                RenderPass::buildMaskEdges(child, raster, context, clipFill);
        }
    }
    return true;
}

const REdge* CachedSurfaces::planeMaskEdges(const SObject* node, const RColor* clipFill)
{
    const DisplaySurface* own = node->filterSurface();
    const auto* objects = own ? dynamic_cast<const SurfaceRenderObjects*>(own->rendererState.get()) : nullptr;
    if (!clipFill || !objects || !objects->maskEdges || objects->maskEdges->fill1 != clipFill)
        return nullptr;
    return objects->maskEdges;
}

bool CachedSurfaces::requestsSurfaceMode(const SObject* node)
{
    const DisplaySurface* own = node->filterSurface();
    return own && own->requestedMode().active() && !node->clipDepth();
}

bool CachedSurfaces::cachedAsBitmapOnChain(const SObject* node)
{
    for (const SObject* n = node; n; n = n->parent()) {
        const DisplaySurface* own = n->ownsAuxiliary() ? n->filterSurface() : nullptr;
        if (own && (own->requestedMode().bits & SurfaceMode::kCacheAsBitmap))
            return true;
    }
    return false;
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
    facts.spriteWithoutDrawing = (kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy) && !node->drawing();
    facts.drawingSuspended = list && (list->exporting() || list->renderRoot());
    facts.stageScale = NodeMatrices::stageScale(own);
    if (own->record3D()) {
        // The enabled flat surfaces above draw the projected polygon at their own origins. A 3-D
        // ancestor whose children are planes of their own draws them into the target it draws into:
        // the surfaces above it count as well.
        for (SObject* above = node->parent(); above; above = above->parent()) {
            const DisplaySurface* surface = above->surfaceModeActive() ? above->filterSurface() : nullptr;
            if (!surface || !surface->enabled())
                continue;
            const ProjectedSurfaceRecord* record = surface->record3D();
            if (record && record->kind != ProjectedSurfaceRecord::kContainer)
                continue;
            facts.ancestorOffsetX += surface->originX;
            facts.ancestorOffsetY += surface->originY;
        }
    }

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
    // What draws into the surface takes its content colour transform, unless the surface is filtered:
    // the transform then goes onto the filters' output, and the cached nodes inside lay out without it.
    context.colorTransform = colourAfterFilters(*own) ? ColorTransform::identity() : own->contentColorTransform;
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

bool CachedSurfaces::isMaskInClipChain(const SObject* mask, const RColor* clipChain)
{
    if (!mask || !clipChain || RColor::isClipChainEnd(clipChain))
        return false;
    for (const RColor* fill = mask->fills; fill; fill = fill->next) {
        for (const RColor* clip = clipChain; clip && !RColor::isClipChainEnd(clip); clip = clip->clipChain) {
            if (clip == fill)
                return true;
        }
    }
    for (const SObject* child = mask->firstChild(); child; child = child->nextSibling()) {
        if (isMaskInClipChain(child, clipChain))
            return true;
    }
    return false;
}

namespace {

// The dirty rectangles of a node's surface (pixels, count of them) drawn into its main bitmap: each
// locked, started as the opaque background or transparent, clipped by the turned scroll rectangle and
// the node's mask, the node rendered into it; those that could not be locked go to failed. True when
// one was drawn.
bool drawDirtyRects(SObject* node, RRaster& target, const RenderContext& context, const Scale9Mapping* scale9,
    const RColor* clipChain, const SRECT* rects, int32_t count, SRECT* failed, int32_t& failedCount)
{
    DisplaySurface* own = node->filterSurface();
    const bool cacheMatrix = cacheMatrixOf(node);
    const bool filtered = !own->filters().empty();
    DisplayList* list = node->getDisplayList();
    PixelBuffer* main = own->pixelBuffer();
    const int32_t k = own->raster().factor;
    bool drawn = false;
    SRECT drawnRects[DisplaySurface::kMaxDirtyRects];
    int32_t drawnCount = 0;
    RenderContext drawing;
    drawing.matrix = drawingMatrix(*own, context, cacheMatrix);
    drawing.colorTransform = filtered ? ColorTransform::identity() : own->contentColorTransform;
    Scale9Mapping surfaceScale9;
    Scale9Mapping* drawingScale9 = scale9 && !cacheMatrix
        ? makeSurfaceScale9State(*own, *scale9, drawing, context, target, surfaceScale9)
        : nullptr;
    const SurfaceMode& mode = own->requestedMode();
    // Under a turned or skewed matrix the bitmap is the box around the node's rectangle (its
    // scroll rectangle, or its bounds under an opaque background): the scroll clip and the
    // background are that rectangle's quadrilateral, under the matrix without the scroll offset,
    // and the rest of the box stays transparent.
    MATRIX unscrolled;
    SurfaceRenderObjects* turned
        = turnedRectangle(*own, drawing.matrix, target, unscrolled) ? &SurfaceRenderObjects::of(*own) : nullptr;
    bool turnedBuilt = false;
    bool turnedClip = false;
    bool turnedBackground = false;
    // A cached mask is brought up to date and masks by its alpha once the rectangles are drawn;
    // any other mask is drawn as a clip, its device matrix taken into the bitmap's space. A mask
    // the node is already clipped by is left out.
    SObject* mask = usedAsMask(node) ? nullptr : node->maskPartner();
    if (mask && CachedSurfaces::isMaskInClipChain(mask, clipChain))
        mask = nullptr;
    SObject* alphaMask = nullptr;
    DisplaySurface* alphaSurface = mask ? alphaMaskSurface(node, mask) : nullptr;
    if (alphaSurface) {
        alphaMask = mask;
        mask = nullptr;
        updateMaskSurface(alphaMask, target);
        alphaSurface->setUpdating(true);
    }
    RenderContext maskContext;
    if (mask)
        maskInBitmap(*own, mask, cacheMatrix, target, maskContext);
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
            main->fillRect(rect, opaqueColour(mode));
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
        own->applyAlphaMask(*alphaSurface, maskIsAncestor(alphaMask, node), drawnRects, drawnCount);
        alphaSurface->setUpdating(false);
    }
    return drawn;
}

} // namespace

bool CachedSurfaces::updateSurface(
    SObject* node, RRaster& target, const RenderContext& context, const Scale9Mapping* scale9, const RColor* clipChain)
{
    DisplaySurface* own = node->filterSurface();
    if (!own || !own->enabled())
        return false;
    const bool cacheMatrix = cacheMatrixOf(node);
    const uint32_t bits = own->requestedMode().bits;
    if (!(bits & SurfaceMode::kBitmapMask) || own->mainWidth() <= 0 || own->mainHeight() <= 0)
        return false;
    if (!cacheMatrix && !usedAsMask(node) && !target.intersectsClipRects(own->visibleBounds)) {
        if (ProjectedSurfaceRecord* record = own->record3D())
            record->pendingDraw = false;
        return false;
    }
    if (ProjectedSurfaceRecord* record = own->record3D()) {
        // A flattened plane out of view draws nothing.
        if (record->kind == ProjectedSurfaceRecord::kFlattened && !record->inView()) {
            record->pendingDraw = false;
            return false;
        }
        record->plane = record->kind == ProjectedSurfaceRecord::kFlattened;
    }
    GPURenderer* gpu = gpuOfNode(node);
    if (gpu && own->gpuUpdateFailed())
        return false;
    DisplayList* list = node->getDisplayList();
    DisplaySurface* parent = node->surface();
    const bool filtered = !own->filters().empty();
    const bool skewed = DisplaySurface::rotatesOrSkews(context.matrix);
    TelemetrySink* sink = activeTelemetry(node);
    const uint64_t start = sink ? sink->currentTime() : 0;
    own->setUpdating(true);
    if (gpu)
        return updateSurfaceOnGpu(node, target, context, scale9, *gpu, sink, clipChain);
    if (own->flags() & DisplaySurface::kGpuPlayer) {
        // Drawn by the GPU until now: its bitmaps are textures the raster cannot paint into.
        own->setFlag(DisplaySurface::kGpuPlayer, false);
        own->reset(false);
    }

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
        // The content's reports lie in the surface's bitmap: the origin places them in the target.
        SurfaceOriginScope origin(node, *own);
        if (drawDirtyRects(node, target, context, scale9, clipChain, rects, count, failed, failedCount))
            drawn = true;
    }

    if (filtered && (own->flags() & DisplaySurface::kFiltersMustRun || count || scrolled)) {
        // The content's colour transform was left out of the main bitmap: it goes onto the output.
        runFilters(*own, own->pixelBuffer(), own->filterBitmap(), rects, count,
            scrolled || (own->flags() & DisplaySurface::kFiltersMustRun) || !count, sink, &own->contentColorTransform);
        drawn = true;
    }
    if (sink && drawn)
        reportSurfaceMetric(node, ".rend.update.surface", start, *own);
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
    GPURenderer* gpu = gpuOfNode(node);
    // A surface the GPU refused leaves the caller to draw the node directly, inside its mask.
    auto refusedByGpu = [&] {
        SObject* mask = node->maskPartner();
        if (mask && node->isVisible() && !usedAsMask(node))
            RenderPass::applyMask(node, raster, mask, layer, nullptr);
        return false;
    };
    if (gpu && own->gpuUpdateFailed())
        return refusedByGpu();
    const bool updated = updateSurface(node, raster, context, scale9, layer);
    if (gpu && own->gpuUpdateFailed())
        return refusedByGpu();
    if (!node->isVisible() || usedAsMask(node)) {
        if (ProjectedSurfaceRecord* record = own->record3D())
            record->pendingDraw = false;
        return true;
    }
    // A flat 3-D node wholly out of view (nearer than the near plane, or clipped away) shows nothing.
    if (const ProjectedSurfaceRecord* record = own->record3D();
        record && record->kind == ProjectedSurfaceRecord::kFlattened && !record->projectsChildren && !record->inView())
        return true;
    if (!own->enabled()) {
        // Drawn directly: inside its mask and its scroll rectangle, over its opaque background,
        // placed by the scroll offset. A mask drawn as a projected plane does not clip a node drawn
        // directly; the rest still applies.
        if (SObject* mask = node->maskPartner(); mask && !Node3D::is3D(mask)) {
            if (!gpu)
                freeSubtreeRenderObjects(mask);
            RenderPass::applyMask(node, raster, mask, layer, nullptr);
        }
        if (gpu)
            prepareUncachedDrawOnGpu(node, *own, *gpu, context);
        else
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
    // A 3-D container's bitmap holds its flat content and its children's planes: it is composited
    // flat, as a 2-D surface is.
    if (ProjectedSurfaceRecord* record = own->record3D();
        record && record->kind != ProjectedSurfaceRecord::kContainer) {
        bool drawn = true;
        if (record->inView()) {
            TelemetrySink* sink = updated ? nullptr : activeTelemetry(node);
            const uint64_t start = sink ? sink->currentTime() : 0;
            own->setUpdating(true);
            own->touchBitmaps();
            drawn
                = gpu ? drawProjectedPlaneOnGpu(*own, *gpu, context) : drawProjectedPlane(*own, raster, context, layer);
            record->plane = record->pendingDraw = false;
            if (sink)
                reportSurfaceMetric(node, ".rend.update.cached.surface", start, *own);
            own->setUpdating(false);
        }
        // Children projected one by one are drawn as their own planes over the node's. A clip layer
        // among them is flat content of no plane: it is not drawn, and the planes it would cover by
        // depth are drawn unclipped.
        if (record->projectsChildren) {
            for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
                if (!child->clipDepth())
                    RenderPass::renderChild(child, raster, context, layer, nullptr, nullptr, false);
            }
        }
        return drawn || !gpu || refusedByGpu();
    }
    // Compositing pixels the update did not draw is reported on its own.
    TelemetrySink* sink = updated ? nullptr : activeTelemetry(node);
    const uint64_t start = sink ? sink->currentTime() : 0;
    own->setUpdating(true);
    own->touchBitmaps();
    if (ProjectedSurfaceRecord* record = own->record3D())
        record->pendingDraw = false;
    if (gpu) {
        const bool composited = compositeOnGpu(node, *own, *gpu, context);
        if (sink)
            reportSurfaceMetric(node, ".rend.update.cached.surface", start, *own);
        own->setUpdating(false);
        return composited || refusedByGpu();
    }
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
    if (!copied) {
        // A blended node's level took its colour transform for a subtree drawn directly; composited,
        // the pixels carry the content's part and the fill the parent's, so the level applies none.
        BlendStack& levels = context.blendStack;
        if (levels.depth() && node->blendMode() > 1 && levels.colorTransform(levels.depth() - 1))
            levels.setColorTransform(levels.depth() - 1, nullptr, nullptr);
        drawAsBitmapFill(*own, raster, context, layer, cacheMatrix);
    }
    if (sink)
        reportSurfaceMetric(node, ".rend.update.cached.surface", start, *own);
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
    // Below a 3-D node drawn as a plane the stage rectangle is taken onto the plane: the bounding box
    // of its corners in the space the node's content is drawn in.
    SObject* plane = nullptr;
    for (SObject* ancestor = node->parent(); ancestor && !plane; ancestor = ancestor->parent()) {
        const DisplaySurface* own = ancestor->filterSurface();
        if (own && own->record3D() && own->currentMode().active() && own->enabled() && own->drawsAsPlane())
            plane = ancestor;
        if (ancestor == root)
            break;
    }
    if (plane && !rect.isEmpty()) {
        const ProjectedSurfaceRecord& record = *plane->filterSurface()->record3D();
        SRECT onPlane = SRECT::empty();
        for (int32_t i = 0; i < 4; ++i) {
            MATRIX inSurface;
            SPOINT point;
            SPOINT corner = rect.getPoint(i);
            corner.x -= record.ancestorOffsetX;
            corner.y -= record.ancestorOffsetY;
            if (Node3D::mapPointThroughProjection(record, plane, inSurface, point, corner, false))
                SRECT::unionOf(onPlane, onPlane, { point.x, point.x + 1, point.y, point.y + 1 });
        }
        rect = onPlane;
    }
    for (SObject* ancestor = node->parent(); ancestor && ancestor != plane; ancestor = ancestor->parent()) {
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
