// The render driver of the stage root: the paint entry, the render pass over the dirty rectangles,
// the bounds step with the content regions, and the overlays drawn over the tree.
#include "runtime/movie/DisplayList.h"

#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/IGPUCompositing.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>
#include <memory>
#include <optional>

namespace tapestry {

// A few filled rectangles added to the raster over the tree: one solid fill and the two vertical
// edges of each rectangle. Freed after the raster has painted.
struct DisplayList::OverlayShape {
    static constexpr int32_t kMaxRects = 4;
    RColor fill;
    REdge edges[2 * kMaxRects] = {};
};

namespace {

// The player's telemetry sink while it streams to a peer, else null.
TelemetrySink* attachedSink(CorePlayer* player)
{
    TelemetrySink* sink = player ? player->telemetry() : nullptr;
    return sink && sink->enabled ? sink : nullptr;
}

void setVerticalEdge(REdge& edge, RColor* fill, int32_t x, int32_t top, int32_t bottom, int8_t dir)
{
    edge = {};
    edge.fill1 = fill;
    edge.anchor1x = edge.controlx = edge.anchor2x = x;
    edge.anchor1y = top;
    edge.anchor2y = bottom;
    edge.controly = top + ((bottom - top) >> 1);
    edge.isLine = 1;
    edge.rule = REdge::kNonZero;
    edge.dir = dir;
}

// A rectangle given as xmax < xmin or ymax < ymin counts as empty.
bool isInverted(const SRECT& rect) { return rect.isEmpty() || rect.xmax < rect.xmin || rect.ymax < rect.ymin; }

// Withdraws a GPU texture's drawing interface from its pixel buffer for a software render pass: the
// texture is in use and the buffer's pixels are opaque until the pass has painted them, then
// premultiplied again.
class WithdrawnInterface {
public:
    WithdrawnInterface() = default;
    ~WithdrawnInterface() { restore(); }
    WithdrawnInterface(const WithdrawnInterface&) = delete;
    WithdrawnInterface& operator=(const WithdrawnInterface&) = delete;
    void withdraw(IGPUCompositing* texture, PixelBuffer* buffer)
    {
        m_texture = texture;
        m_buffer = buffer;
        texture->setUnavailable(1);
        texture->addUse();
        buffer->setPixelFormat(PixelBuffer::kXRGB32);
    }
    // The pass painted (or was abandoned): the texture's use ends and the pixels are premultiplied.
    void restore()
    {
        if (!m_texture)
            return;
        m_texture->removeUse();
        m_buffer->setPixelFormat(PixelBuffer::kARGB32);
        m_texture->setUnavailable(0);
        m_texture = nullptr;
    }

private:
    IGPUCompositing* m_texture = nullptr;
    PixelBuffer* m_buffer = nullptr;
};

// Closed test: rectangles that share an edge meet.
bool meets(const SRECT& a, const SRECT& b)
{
    return !a.isEmpty() && !b.isEmpty() && a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

} // namespace

void DisplayList::getRasterMatrix(MATRIX& out) const
{
    MATRIX stage = m_stageMatrix;
    m_raster->toPixelMatrix(stage, out);
}

void DisplayList::getDeviceScale(double& x, double& y) const
{
    MATRIX m;
    getRasterMatrix(m);
    x = std::hypot(m.getA(), m.getB()) * 20.0;
    y = std::hypot(m.getC(), m.getD()) * 20.0;
    auto nearOne = [](double v) { return v >= 0.9999 && v <= 1.0001; };
    if (m_mainSurface->suspended() && (!nearOne(x) || !nearOne(y)))
        x = y = 1.0;
}

void DisplayList::setGpuRenderer(DisplayContext* context)
{
    // The GPU renderer of a GPU display draws the stage; one a previous display made goes with it.
    m_displayContext = context;
    m_mainSurface->setPixelBuffer(context ? context->getScreenBuffer() : nullptr);
    if (context && context->acquireGPURenderer()) {
        m_gpuFromDisplay = true;
        m_gpuRenderer = nullptr;
    } else if (m_gpuFromDisplay) {
        m_gpuFromDisplay = false;
    }
}

bool DisplayList::abortRequested() const { return m_player && m_player->abortRequested(); }

void DisplayList::paint()
{
    m_painting = true;
    if (TelemetrySink* sink = attachedSink(m_player))
        sink->frameBegin();
    // The render reports of this paint: nodes reported as changed lose their mark at its end.
    PlayerTelemetry* reports = m_player ? m_player->displayObjectCapture() : nullptr;
    if (reports)
        reports->beginPaint();

    calcBounds();

    DisplaySurface& surface = *m_mainSurface.get();
    const int32_t factor = m_raster->factor;
    if (m_displayContext && !m_displayContext->prepareRender(factor)) {
        // Everything stays dirty for the next paint.
        surface.forgetDirtyRects();
        InvalidateRect(surface, surface.bounds(), 1);
    } else {
        SRECT rects[DisplaySurface::kMaxDirtyRects];
        int32_t count = 0;
        if (surface.dirtyCount() > 0 && surface.pixelBuffer()) {
            surface.optimizeDirtyRects();
            for (int32_t i = 0; i < surface.dirtyCount(); ++i) {
                SRECT rect = surface.dirtyRect(i);
                if (factor != 1 && !rect.isEmpty())
                    rect.shiftRight(factor);
                // A rectangle narrower than a pixel is not rendered.
                if (rect.xmin < rect.xmax && rect.ymin < rect.ymax)
                    rects[count++] = rect;
            }
        }
        if (getGPUInterface()) {
            // The GPU renderer paints every rectangle in one pass.
            if (count > 0)
                renderUpdate(rects, count);
            for (int32_t i = 0; i < count; ++i)
                addScreenDirtyRect(rects[i]);
        } else {
            for (int32_t i = 0; i < count; ++i) {
                renderUpdate(&rects[i], 1);
                addScreenDirtyRect(rects[i]);
                if (abortRequested())
                    break;
            }
        }
        surface.clearDirtyRects();
        if (m_displayContext)
            m_displayContext->finishRender();
    }

    if (reports)
        reports->endPaint();
    if (TelemetrySink* sink = attachedSink(m_player))
        sink->frameEnd();
    m_painting = false;

    if (GPURenderer* gpu = getGPUInterface())
        if (GPUPendingWork* pending = gpu->pendingWork())
            pending->flush();
}

void DisplayList::calcBounds()
{
    if (GPURenderer* gpu = getGPUInterface())
        gpu->begin();
    TelemetrySpan span(m_player ? m_player->telemetry() : nullptr, ".rend.calc");
    if (m_boundsDirty) {
        if (m_renderer && m_root)
            m_renderer->updateBounds(*this);
        m_boundsDirty = false;
    }
    collectContentRegions();
}

// The end of a GPU pass: the focus rectangle, the render-mode indicator and the redraw regions as
// overlays, then the pass closed.
void DisplayList::finishGpuPass(GPURenderer& gpu, PixelBuffer& buffer, uint32_t modeColour)
{
    RRaster& raster = *m_raster;
    drawFocusRect(m_mainSurface.get());
    if (m_showRenderMode) {
        const int32_t f = raster.factor;
        gpu.fillOverlayRect({ 3 * f, 11 * f, 3 * f, 11 * f }, 0xFF000000u);
        gpu.fillOverlayRect({ 4 * f, 10 * f, 4 * f, 10 * f }, modeColour);
    }
    if (m_player && m_player->showRedrawRegions && !raster.clip.isEmpty()) {
        const SRECT& r = raster.clip;
        gpu.strokeOverlayRect(static_cast<float>(r.xmin), static_cast<float>(r.ymin), static_cast<float>(r.xmax - 1),
            static_cast<float>(r.ymax - 1), static_cast<float>(raster.factor), m_redrawRegionColor);
    }
    raster.resetEdges();
    buffer.unlockPixels(0);
    gpu.end();
}

// The end of a software pass: the overlays added as shapes (or, into a GPU texture, drawn over what
// the pass uploaded), the raster painted, and the display's lock let go of.
void DisplayList::finishSoftwarePass(PixelBuffer& buffer, DisplayContext* context, IGPUCompositing* texture,
    uint32_t modeColour, const std::function<void()>& painted)
{
    RRaster& raster = *m_raster;
    // Into a GPU texture the overlays are drawn over what the pass uploaded.
    OverlayShape* focus = texture ? nullptr : drawFocusRect(m_mainSurface.get());
    OverlayShape* outline = nullptr;
    if (!texture && m_player && m_player->showRedrawRegions)
        outline = buildRegionOutline(raster.clip);
    // A software pass into a GPU display's buffer in memory shows the software indicator.
    OverlayShape* indicator = nullptr;
    if (m_showRenderMode && !texture && context && context->renderKind() != 0) {
        const int32_t f = raster.factor;
        const SRECT square { 3 * f, 11 * f, 3 * f, 11 * f };
        indicator = addOverlay(&square, 1, 0xFFFF0000u);
    }
    raster.paint();
    freeOverlay(focus);
    freeOverlay(outline);
    freeOverlay(indicator);
    painted();
    if (m_backgroundColor != 0)
        raster.freeBackgroundCaches();
    buffer.unlockPixels(0);
    if (texture)
        drawTextureOverlays(buffer, raster.clip, raster.factor, modeColour);
    if (context)
        context->unlock();
}

void DisplayList::renderUpdate(const SRECT* rects, int32_t count)
{
    if (count <= 0)
        return;
    TelemetrySink* sink = attachedSink(m_player);
    const uint64_t startTime = sink ? sink->currentTime() : 0;

    // The GPU renderer brackets its pass itself; a software pass holds the display's lock.
    GPURenderer* gpu = getGPUInterface();
    DisplayContext* context = m_displayContext;
    if (gpu)
        gpu->begin();
    else if (context)
        context->lock();
    auto endPass = [gpu, context] {
        if (gpu)
            gpu->end();
        else if (context)
            context->unlock();
    };

    SRECT area = rects[0];
    for (int32_t i = 1; i < count; ++i)
        SRECT::unionOf(area, area, rects[i]);

    PixelBuffer* buffer = m_mainSurface->pixelBuffer();
    if (!buffer) {
        endPass();
        return;
    }
    // Pixels that live in a GPU texture: the tree is drawn straight into the texture when every node
    // of it can be. Otherwise the texture's drawing interface is withdrawn for the pass, so that the
    // rasterizer draws everything into the locked pixels.
    IGPUCompositing* texture = buffer->drawingInterface();
    bool direct = false;
    WithdrawnInterface withdrawn;
    if (texture) {
        direct = m_renderer && m_root ? m_renderer->offerToCompositor(*this, *texture) : true;
        if (!direct)
            withdrawn.withdraw(texture, buffer);
    }
    if (!buffer->lockPixels(&area, 0)) {
        endPass();
        return;
    }

    RRaster& raster = *m_raster;
    raster.attachTarget(buffer, &area, 0);
    raster.resetEdges();
    raster.setClipRects(rects, count);

    const int32_t background = m_transparent ? 0 : m_backgroundColor;
    raster.clearedForPaint = m_transparent && !gpu ? 1 : 0;
    if (gpu) {
        // The frame clears the rectangles to the background (transparent black for a transparent
        // stage); the raster's target is not painted.
        gpu->setSupersampleFactor(raster.factor);
        gpu->setBitmapSmoothing(raster.qualityFlags & 1);
        if (!gpu->beginFrame(buffer, rects, count, static_cast<uint32_t>(background))) {
            buffer->unlockPixels(0);
            endPass();
            return;
        }
        // Layers composited with the display (a stage video's plane) go under the stage's drawing.
        if (context)
            context->drawLayers();
    } else if (m_transparent) {
        buffer->clearRect(&area);
        addStage3DLayer(raster);
    } else if (texture && direct && texture->fill(&area, static_cast<uint32_t>(background))) {
        // The texture holds the background; the tree is drawn over it.
    } else {
        // The 3-D layer's rectangle is left out of the background: the layer shows there, from the
        // screen under the stage or from its copy drawn first.
        const Stage3DImage* layer = m_stage3DImage && m_stage3DImage->active() ? m_stage3DImage.get() : nullptr;
        const SRECT hole = layer ? layer->rect() : SRECT::empty();
        if (background != 0) {
            const auto colour = static_cast<uint32_t>(background);
            raster.addBackground(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                static_cast<uint8_t>(colour >> 16), false, layer ? &hole : nullptr, layer ? 1 : 0);
        } else if (context && context->clearsTransparent()) {
            buffer->clearRect(&area);
        }
        addStage3DLayer(raster);
    }

    if (m_player)
        ++m_player->renderNesting;
    {
        // Device text drawn into the stage stays inside the rectangle being painted; the sampler
        // counts that drawing under its own pseudo frame.
        std::unique_ptr<ShellClipScope> scope;
        std::optional<mvmplus::CallStackNode> preRender;
        if (m_deviceTextScope || m_hasTextFields) {
            if (mvmplus::MvmCore* core = mvmplus::MvmCore::currentCore())
                preRender.emplace(core, mvmplus::pseudoFrameName(core, "[pre-render]"));
            if (ShellServices* shell = m_player ? m_player->platformServices().shell : nullptr)
                scope = shell->openClipScope(raster.target, gpu ? nullptr : &area);
        }
        if (m_renderer && m_root)
            m_renderer->renderTree(*this, raster);
    }
    if (m_player)
        --m_player->renderNesting;

    if (abortRequested()) {
        // Nothing is painted; the edges handed over so far are let go of.
        raster.resetEdges();
        withdrawn.restore();
        endPass();
        buffer->unlockPixels(0);
        return;
    }

    // The render-mode indicator: black with green where the pass draws straight into a GPU texture,
    // with blue where it does not.
    const uint32_t modeColour = texture && direct ? 0xFF00FF00u : 0xFF0000FFu;
    if (gpu)
        finishGpuPass(*gpu, *buffer, modeColour);
    else
        finishSoftwarePass(*buffer, context, texture, modeColour, [&withdrawn] { withdrawn.restore(); });

    if (sink) {
        SRECT painted = raster.clip;
        if (raster.factor != 1 && !painted.isEmpty())
            painted.shiftRight(raster.factor);
        const int32_t value[4] = { painted.xmin, painted.xmax, painted.ymin, painted.ymax };
        sink->reportSpanRect(".rend.update", startTime, value);
    }
}

void DisplayList::addStage3DLayer(RRaster& raster)
{
    Stage3DImage* layer = m_stage3DImage.get();
    FillBitmap* bitmap = layer && layer->composes() ? layer->bitmap() : nullptr;
    if (!bitmap || bitmap->width() < 1 || bitmap->height() < 1)
        return;
    const SRECT& at = layer->rect();
    // The copy is drawn one to one from its top-left corner, however much of it the rectangle covers.
    const int32_t record[8] = { at.xmin, at.xmax, at.ymin, at.ymax, 0, at.xmax - at.xmin, 0, at.ymax - at.ymin };
    FillBitmap* bitmaps[1] = { bitmap };
    raster.addBitmapRects(record, bitmaps, 1, false);
}

void DisplayList::collectContentRegions()
{
    RectArray& regions = m_opaqueRegions;
    regions.clear();
    if (!m_raster || !m_displayContext || !m_displayContext->isCompositing())
        return;

    const int32_t factor = m_raster->factor;
    const SRECT& bounds = m_mainSurface->bounds();
    // Over an active 3-D layer everything is composed.
    bool abandon = m_stage3DImage && m_stage3DImage->active();

    // Parents before children; the root (depth 0) adds nothing of its own, and only visible children
    // are walked.
    SObject* node = m_root;
    int32_t depth = 0;
    while (node && !abandon) {
        if (regions.count() >= kMaxContentRegions) {
            abandon = true;
            break;
        }
        // A node the last render pass did not draw covers nothing.
        if (depth > 0 && !node->notDrawn()) {
            SRECT rect = node->boundsCache();
            if (!isInverted(rect)) {
                rect.outset(factor);
                if (meets(rect, bounds)) {
                    const int32_t last = regions.count() - 1;
                    if (last >= 0 && SRECT::touches(regions[last], rect))
                        SRECT::unionOf(regions[last], regions[last], rect);
                    else
                        regions.append(rect);
                }
            }
        }

        SObject* next = node->firstChild();
        while (next && !next->isVisible())
            next = next->nextSibling();
        if (next) {
            node = next;
            ++depth;
            continue;
        }
        while (node && node != m_root) {
            next = node->nextSibling();
            while (next && !next->isVisible())
                next = next->nextSibling();
            if (next)
                break;
            node = node->parent();
            --depth;
        }
        node = node && node != m_root ? next : nullptr;
    }

    if (!regions.count())
        regions.append(SRECT::empty());
    if (abandon) {
        regions.clear();
        return;
    }

    // Regions that touch become one; every merge starts the scan again.
    for (bool merged = true; merged;) {
        merged = false;
        for (int32_t i = 0; i < regions.count() && !merged; ++i) {
            if (regions[i].isEmpty())
                continue;
            for (int32_t j = i + 1; j < regions.count(); ++j) {
                if (regions[j].isEmpty() || !SRECT::touches(regions[i], regions[j]))
                    continue;
                SRECT::unionOf(regions[i], regions[i], regions[j]);
                regions[j] = SRECT::empty();
                merged = true;
                break;
            }
        }
    }
    if (factor != 1) {
        for (int32_t i = 0; i < regions.count(); ++i) {
            if (!regions[i].isEmpty())
                regions[i].shiftRight(factor);
        }
    }
}

DisplayList::OverlayShape* DisplayList::addOverlay(const SRECT* rects, int32_t count, uint32_t argb)
{
    auto* shape = new OverlayShape;
    RColor* fill = &shape->fill;
    fill->setSolid(nullptr, (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff, argb >> 24);
    fill->buildCache(m_raster);
    REdge* chain = nullptr;
    REdge** link = &chain;
    int32_t used = 0;
    for (int32_t i = 0; i < count && i < OverlayShape::kMaxRects; ++i) {
        const SRECT& r = rects[i];
        if (r.isEmpty() || r.xmin >= r.xmax || r.ymin >= r.ymax)
            continue;
        setVerticalEdge(shape->edges[used], fill, r.xmin, r.ymin, r.ymax, 1);
        setVerticalEdge(shape->edges[used + 1], fill, r.xmax, r.ymin, r.ymax, -1);
        *link = &shape->edges[used];
        shape->edges[used].next = &shape->edges[used + 1];
        link = &shape->edges[used + 1].next;
        used += 2;
    }
    if (chain)
        m_raster->addShape(chain, fill, nullptr);
    return shape;
}

void DisplayList::freeOverlay(OverlayShape* shape)
{
    if (!shape)
        return;
    shape->fill.freeCache();
    delete shape;
}

void DisplayList::drawTextureOverlays(PixelBuffer& buffer, const SRECT& dirty, int32_t factor, uint32_t modeColour)
{
    // The texture draws each rectangle (pixels), else the buffer's own pixels take it.
    auto outline = [&buffer](const SRECT& r, int32_t width, uint32_t argb) {
        if (r.isEmpty() || r.xmin >= r.xmax || r.ymin >= r.ymax)
            return;
        buffer.fillRect({ r.xmin, r.xmin + width, r.ymin, r.ymax }, argb);
        buffer.fillRect({ r.xmax - width, r.xmax, r.ymin, r.ymax }, argb);
        buffer.fillRect({ r.xmin, r.xmax, r.ymin, r.ymin + width }, argb);
        buffer.fillRect({ r.xmin, r.xmax, r.ymax - width, r.ymax }, argb);
    };
    auto toPixels = [factor](SRECT r) {
        if (factor != 1 && !r.isEmpty())
            r.shiftRight(factor);
        return r;
    };
    SRECT focus;
    if (focusRectFor(m_mainSurface.get(), focus))
        outline(toPixels(focus), 3, 0xFFFFFF00u);
    if (m_player && m_player->showRedrawRegions)
        outline(toPixels(dirty), 1, m_redrawRegionColor);
    if (m_showRenderMode) {
        buffer.fillRect({ 3, 11, 3, 11 }, 0xFF000000u);
        buffer.fillRect({ 4, 10, 4, 10 }, modeColour);
    }
}

DisplayList::OverlayShape* DisplayList::buildRegionOutline(const SRECT& rect)
{
    if (rect.isEmpty())
        return nullptr;
    const int32_t f = m_raster->factor;
    const SRECT strips[4] = {
        { rect.xmin, rect.xmin + f, rect.ymin, rect.ymax },
        { rect.xmax - f, rect.xmax, rect.ymin, rect.ymax },
        { rect.xmin, rect.xmax, rect.ymin, rect.ymin + f },
        { rect.xmin, rect.xmax, rect.ymax - f, rect.ymax },
    };
    return addOverlay(strips, 4, m_redrawRegionColor);
}

bool DisplayList::focusRectFor(DisplaySurface* surface, SRECT& out) const
{
    SObject* button = m_trackers[0].button;
    if (!button || button->surface() != surface || m_focusRect.isEmpty())
        return false;
    // A button's own focusRect setting, when it has one, decides over the stage's.
    const int32_t setting = button->focusRect();
    if (setting < 0 ? !m_showFocusRect : setting != 1)
        return false;
    out = m_focusRect;
    return true;
}

DisplayList::OverlayShape* DisplayList::drawFocusRect(DisplaySurface* surface)
{
    SRECT rect;
    if (!focusRectFor(surface, rect))
        return nullptr;
    const int32_t t = 3 * m_raster->factor;
    if (GPURenderer* gpu = getGPUInterface()) {
        gpu->strokeOverlayRect(static_cast<float>(rect.xmin), static_cast<float>(rect.ymin),
            static_cast<float>(rect.xmax), static_cast<float>(rect.ymax), static_cast<float>(t), 0xFFFFFF00u);
        return nullptr;
    }
    const SRECT strips[4] = {
        { rect.xmin, rect.xmin + t, rect.ymin, rect.ymax },
        { rect.xmax - t, rect.xmax, rect.ymin, rect.ymax },
        { rect.xmin, rect.xmax, rect.ymin, rect.ymin + t },
        { rect.xmin, rect.xmax, rect.ymax - t, rect.ymax },
    };
    return addOverlay(strips, 4, 0xFFFFFF00);
}

} // namespace tapestry
