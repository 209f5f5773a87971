/*
 * Keeps the stage's picture on a window: it makes, resizes and drops the display context, turns
 * the display list's dirty rectangles into painted areas, and presents the result. A paint lets
 * render listeners run, lays out stage videos, marks video areas dirty, collects the rectangles,
 * and then goes through `paintRects`, `paintRect` and `presentFrame`. The context pointer is
 * shared by nearly all of this and can vanish or be replaced inside `createOrResizeDisplay`, so it
 * is tested again after that call. System video planes are shown either by a GL plane under the
 * stage or by composing into a pixel buffer. Keyboard, IME, orientation and full screen requests
 * are forwarded to the client, with a fixed answer when there is none.
 */
#include "runtime/stage/View.h"

#include "runtime/stage/SystemVideoPlane.h"

#include "runtime/stage/GLStagePlane.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MouseClickTracker.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/TouchPointTracker.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/stage/DefaultViewClient.h"
#include "runtime/stage/IVideoPlane.h"
#include "runtime/stage/PointerDrag.h"
#include "runtime/stage/UString.h"
#include "runtime/stage/ViewClient.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr uint32_t kCompositionClauseCapacity = 128;

constexpr int32_t kMaxDirtyRects = 4;

// Tolerates a null player, so spans and events can be set up without a check at the call.
TelemetrySink* telemetryOf(const CorePlayer* player) { return player ? player->telemetry() : nullptr; }

} // namespace

// Maps modes 0 to 5 to their names: 3 gives "direct", while -1 or 6 gives an empty string, never
// null.
const char* View::renderModeName(int32_t mode)
{
    static const char* const names[] = { "auto", "cpu", "gpu", "direct", "windowless", "transparent" };
    return mode >= 0 && mode <= 5 ? names[mode] : "";
}

// The default client is in place from the start, so the view can answer before `setClient` is
// called. The render mode is copied from the player once here.
View::View(CorePlayer* player, DisplayList* displayList)
    : m_player(player)
    , m_displayList(displayList)
    , m_client(std::make_unique<DefaultViewClient>(this))
{
    if (m_player)
        m_renderMode = m_player->getRenderMode();
}

// The order matters. The GL plane goes first because it was built on references to the context and
// a system plane. The display context goes while player, display list and client are still set,
// since its release calls on all three.
View::~View()
{
    m_glStagePlane.reset();
    // A system player's plane may outlive the view (its stream is closed when the player core
    // goes, after the view): it must not reach the view from then on.
    for (SystemVideoPlane* plane : m_systemPlanes)
        plane->forgetView();
    m_systemPlanes.clear();
    // The stage videos are released (their objects go with the player's script objects).
    releaseStageVideos();
    releaseDisplayContext();
    m_player = nullptr;
    m_displayList = nullptr;
    m_client.reset();
    m_viewRect = SRECT::empty();
    m_compositionClauses.reset();
    m_compositionString.reset();
    m_rectValid = false;
    m_listeners.reset();
    m_cachedOrientations.reset();
}

// The orientation list came from the previous client, so it is dropped and asked for again on the
// next request.
void View::setClient(std::unique_ptr<ViewClient> client)
{
    m_client = std::move(client);
    m_cachedOrientations.reset();
}

// The old delegate is destroyed before the new one is stored, and the new one learns its owner
// only once it is in place. A null delegate just removes the old one.
void View::setDelegate(std::unique_ptr<WindowHostDelegate> delegate)
{
    m_delegate.reset();
    m_delegate = std::move(delegate);
    if (m_delegate)
        m_delegate->setOwner(this);
}

// Asks the client once and keeps the answer. Without a client an empty list is cached, which holds
// until `setClient` clears it; the returned reference is good only until then.
const std::vector<std::string>& View::supportedOrientations()
{
    if (!m_cachedOrientations)
        m_cachedOrientations = m_client ? m_client->getSupportedOrientations() : std::vector<std::string>();
    return *m_cachedOrientations;
}

// A missing player counts as closing. `createOrResizeDisplay` relies on this when it later uses
// `m_player` without a null check.
bool View::playerClosingOrQuitting() const
{
    return !m_player || m_player->isClosing() || m_player->isClosed() || m_player->quitRequested();
}

// Brings the display context in line with the window, then optionally redraws the stage, and
// answers whether the surface can be painted now. It first tries to resize the existing context;
// if that fails or its surface is no longer valid, the context is released and the creation step
// below makes a new one in the same call. Callers must read `m_displayContext` afresh afterwards.
bool View::createOrResizeDisplay(bool mustPaint)
{
    if (playerClosingOrQuitting() || !m_client)
        return false;
    SRECT window = { 0, 0, 0, 0 };
    m_client->getClientSizeForDisplay(window);

    if (DisplayContext* context = m_displayContext) {
        // A render still under way on this context is completed before its surface is examined or
        // resized.
        finishPendingRender();
        if (context->surfaceValid()) {
            int32_t width = window.xmax - window.xmin;
            int32_t height = window.ymax - window.ymin;
            // A window with no area, as 0 by 600, leaves the existing context untouched and
            // reports not ready.
            if (width < 1 || height < 1)
                return false;
            // The full size equals the window size except in full screen, where it is the screen's
            // extent. The screen rectangle starts out as the window's, so it is still usable if
            // the client leaves it unchanged.
            int32_t fullWidth = width;
            int32_t fullHeight = height;
            if (m_client->isFullScreen()) {
                int32_t origin[2] = { 0, 0 };
                SRECT screen = { 0, width, 0, height };
                m_client->getScreenSize(origin, screen);
                fullWidth = screen.xmax - screen.xmin;
                fullHeight = screen.ymax - screen.ymin;
            }
            // A lost display that already has a GPU renderer must be rebuilt: both force flags.
            if (context->hasGPURenderer() && context->isContextLost())
                context->setLost(true, true);
            if (context->needsResize(width, height, fullWidth, fullHeight)) {
                TelemetrySpan span(telemetryOf(m_player), ".rend.display.resize");
                if (context->resize(width, height, fullWidth, fullHeight)) {
                    context->setLost(false, false);
                    context->resetViewport(0, 0);
                    handContextToStage(context);
                    m_viewRect = window;
                    // Rectangles noted at the old size mean nothing on the resized surface, so the
                    // record restarts with the whole new surface.
                    m_painted.clear();
                    notePainted({ 0, context->surfaceWidth(), 0, context->surfaceHeight() });
                    fitStageToWindow();
                    if (m_displayList)
                        m_displayList->invalidateAll();
                } else {
                    // This nulls `m_displayContext`, which is what sends control into the creation
                    // block; the local `context` is dangling from here on.
                    releaseDisplayContext();
                }
            }
        } else {
            releaseDisplayContext();
        }
    }

    if (!m_displayContext) {
        TelemetrySpan span(telemetryOf(m_player), ".rend.display.create");
        DisplayContext* context = createDisplayContext(window);
        if (!context)
            return false;
        // This context was never attached, so `releaseDisplayContext` would not find it. The
        // client is told and the object is deleted here instead.
        if (!context->hasSurface() || !context->surfaceValid()) {
            m_client->displayReleased(context);
            delete context;
            return false;
        }
        m_viewRect = window;
        m_rectValid = true;
        attachDisplayContext(context);
    }

    // A software paint keeps the GPU interface away for its length, as a hit test does.
    bool suppressGpu = m_displayList && !m_displayList->getGPUInterface();
    // changeBusyCount raises the count for any value but 1 and lowers it for 1.
    if (suppressGpu)
        m_player->changeBusyCount(0);
    bool ready = false;
    if (m_client->canPaint()) {
        if (mustPaint)
            redrawStage();
        ready = m_client->surfaceReady();
    }
    // Balances the raise above. A return added between the two would leave the player's busy count
    // raised.
    if (suppressGpu)
        m_player->changeBusyCount(1);
    return ready;
}

// Lists the display kinds to try, in order of preference. Kind 1 comes first for mode 3, or for
// mode 0 in full screen, with 0 as the fallback; mode 0 in a window gives only 0.
std::vector<int32_t> View::displayKindsFor(int32_t mode, bool fullScreen) const
{
    // The window never suppresses direct mode on the phone.
    constexpr bool suppressDirect = false;
    if (!suppressDirect && m_directAllowed && (mode == 3 || (mode == 0 && fullScreen)))
        return { 1, 0 };
    return { 0 };
}

// Asks the client for a context of each candidate kind until one is made. The result is not yet
// attached and belongs to the caller; it is null when the window has no area, there is no client,
// or no kind could be made.
DisplayContext* View::createDisplayContext(const SRECT& windowRect)
{
    int32_t width = windowRect.xmax - windowRect.xmin;
    int32_t height = windowRect.ymax - windowRect.ymin;
    if (width < 1 || height < 1 || !m_client)
        return nullptr;
    bool fullScreen = m_client->isFullScreen();
    m_directAllowed = true;
    int32_t origin[2] = { 0, 0 };
    SRECT screen = { 0, width, 0, height };
    m_client->getScreenSize(origin, screen);

    // Mode 2 is requested as 3, so a "gpu" window tries kind 1 and then 0, just as "direct" does.
    // The telemetry below still reports the configured mode, not this mapped one.
    int32_t mode = m_renderMode == 2 ? 3 : m_renderMode;
    int32_t fullWidth = fullScreen ? screen.xmax - screen.xmin : width;
    int32_t fullHeight = fullScreen ? screen.ymax - screen.ymin : height;
    DisplayContext* context = nullptr;
    for (int32_t kind : displayKindsFor(mode, fullScreen)) {
        context = m_client->createDisplayContext(kind, mode, width, height, fullWidth, fullHeight);
        if (context)
            break;
    }
    TelemetrySink* sink = telemetryOf(m_player);
    if (sink && sink->enabled)
        sink->reportEvent(".rend.display.mode", fullScreen ? "fullscreen" : renderModeName(m_renderMode));
    return context;
}

// Takes ownership of the context; `releaseDisplayContext` deletes it later. The GL plane is
// dropped first because it holds on to the context it was made with.
void View::attachDisplayContext(DisplayContext* context)
{
    m_glStagePlane.reset();
    {
        // The pointer and the stage's renderer change under one lock, so a thread holding it sees
        // both old or both new. Fitting the stage and invalidating it happen after the lock is
        // released.
        CriticalSectionGuard guard(&m_lock);
        m_displayContext = context;
        handContextToStage(context);
    }
    m_painted.clear();
    if (context)
        notePainted({ 0, context->surfaceWidth(), 0, context->surfaceHeight() });
    fitStageToWindow();
    if (m_displayList)
        m_displayList->invalidateAll();
}

void View::fitStageToWindow()
{
    if (PlayerDisplay* display = m_player ? m_player->stageDisplay() : nullptr)
        display->resizeToView(0);
}

// Gives the stage its renderer, and a GL context the current Stage3D layer, so a layer set before
// the context existed still reaches it. With null, the display list is detached and the cast
// yields null, so the second step is skipped.
void View::handContextToStage(DisplayContext* context)
{
    if (m_displayList)
        m_displayList->setGpuRenderer(context);
    if (auto* gl = dynamic_cast<GLDisplayContext*>(context))
        gl->setStage3DImage(m_stage3DLayer);
}

// Only index 0 is accepted. Setting the layer already in place succeeds without touching it, which
// keeps it from being marked as replaced by itself. A null layer removes the current one.
bool View::setStage3DLayer(int32_t index, std::shared_ptr<Stage3DImage> layer)
{
    if (index != 0)
        return false;
    if (m_stage3DLayer == layer)
        return true;
    // The outgoing layer is told before the view lets go of its share, as it may live on with
    // other owners.
    if (m_stage3DLayer)
        m_stage3DLayer->setReplaced(true);
    m_stage3DLayer = std::move(layer);
    if (m_displayList)
        m_displayList->setStage3DImage(m_stage3DLayer);
    if (auto* gl = dynamic_cast<GLDisplayContext*>(m_displayContext))
        gl->setStage3DImage(m_stage3DLayer);
    return true;
}

void View::finishPendingRender()
{
    if (m_displayContext)
        if (DisplayContext::PendingRender* pending = m_displayContext->getPendingRender())
            pending->finish();
}

// Tears down in stages: the GL plane, the pending render and the GPU resources go while the
// context is still attached, then the pointer is cleared, and only then is the object deleted.
// With no context it still detaches the stage and empties the view rectangle, so calling it twice
// does no harm.
void View::releaseDisplayContext()
{
    m_glStagePlane.reset();
    if (m_displayContext) {
        finishPendingRender();
        if (m_displayContext->hasGpuInterface())
            m_displayContext->releaseGpuResources();
    }
    if (m_player)
        m_player->platform().releaseRenderContext();
    // The pointer is moved to a local under the lock, so the client call and the deletion can run
    // outside it with the context already out of reach through the view.
    DisplayContext* taken;
    {
        CriticalSectionGuard guard(&m_lock);
        taken = m_displayContext;
        m_displayContext = nullptr;
        handContextToStage(nullptr);
        if (m_displayList)
            m_displayList->invalidateAll();
    }
    m_viewRect = SRECT::empty();
    m_painted.clear();
    if (taken && m_client)
        m_client->displayReleased(taken);
    delete taken;
}

// Paints the display list only when there is a context to paint to; the video plane is refreshed
// either way.
void View::redrawStage()
{
    // A paint outside the view's own (the shell's paintNow) takes the plane's newest picture too.
    updateGLStagePlane();
    if (m_displayList && m_displayContext)
        m_displayList->paint();
}

// Marks the area of the first plane dirty while it shows a frame, so the stage over the video is
// painted again.
void View::addPlaneRect()
{
    if (!m_firstPlane || !m_firstPlane->isShowingFrame() || !m_displayList)
        return;
    invalidatePixels(m_firstPlane->shownRect());
}

// Takes view pixels and converts them with the display list's raster scale before marking them
// dirty. An area that is empty after scaling is dropped.
void View::invalidatePixels(const SRECT& rect)
{
    if (!m_displayList)
        return;
    SRECT scaled = rect;
    scaled.scaleBy(DisplayList::getRasterScale(m_displayList));
    if (!scaled.isEmpty())
        m_displayList->invalidateRect(scaled);
}

// Everything that can mark areas dirty, from the render listeners to the GL plane, runs before the
// dirty rectangles are collected. Moving such a step below `getScreenDirtyRects` would delay its
// area to a later paint.
void View::paint()
{
    if (m_displayContext && m_displayContext->bracketsFrames()) {
        // The view renders without presenting: GL state is the view's until the next present.
        DisplayGPULockGuard guard(m_displayContext->gpuLock(), DisplayGPULock::kUpdate, this);
        m_displayContext->endFrameBracket();
    }
    if (!m_player || !m_client || !m_displayList)
        return;
    // While the client reports a paint as requested, the request is passed on again and nothing is
    // drawn; the dirty rectangles stay for the next call.
    if (m_client->paintRequested()) {
        m_client->requestPaint();
        return;
    }
    // The stage's render listeners run before it is painted.
    if (PlayerBroadcasts* broadcasts = m_player->broadcasts()) {
        SObject* root = m_displayList->getRoot();
        broadcasts->broadcastRender(root ? root->getScriptObject() : nullptr);
    }
    if (m_displayContext && m_displayContext->needsFullRedraw())
        m_displayContext->invalidateAll();
    layoutStageVideo();
    addPlaneRect();
    updateGLStagePlane();

    SRECT rects[DisplayList::kMaxScreenRects];
    int32_t count = m_displayList->getScreenDirtyRects(rects);
    // A screen that does not keep the previous frame is drawn whole at every paint.
    if (count > 0 && m_displayContext && !m_displayContext->isRetainedBacking()) {
        m_displayList->invalidateAll();
        count = m_displayList->getScreenDirtyRects(rects);
    }
    count = std::min(count, kMaxDirtyRects);
    if (count > 0) {
        paintRects(count, rects);
        return;
    }
    // Nothing is dirty, yet the context wants a full redraw: the display is brought up to date and
    // presented without painting areas. The context is tested again because the call may have
    // released it without making another.
    if (m_displayContext && m_displayContext->needsFullRedraw()) {
        createOrResizeDisplay(false);
        if (m_displayContext)
            presentFrame();
    }
}

// Passes the dirty rectangles to the client instead of painting them, then clears them. The
// closing test sits inside the loop because a client call may start the shutdown.
void View::invalidateWindow()
{
    if (!m_client || !m_displayList)
        return;
    if (m_displayContext && m_displayContext->needsFullRedraw() && m_client->paintRequested())
        m_displayContext->invalidateAll();
    addPlaneRect();
    SRECT rects[DisplayList::kMaxScreenRects];
    int32_t count = m_displayList->getScreenDirtyRects(rects);
    for (int32_t i = 0; i < count; ++i) {
        if (!playerClosingOrQuitting())
            m_client->invalidateDisplay(rects[i]);
    }
    m_displayList->clearScreenDirtyRects();
}

// Draws the stage once, paints the areas without flushing, and presents once at the end, so
// several areas appear in a single frame. The dirty rectangles are cleared afterwards, also when
// no area was painted.
void View::paintRects(int32_t count, const SRECT* rects)
{
    if (!m_client)
        return;
    // Declared outside the block because `rects` may point to it for the rest of the method. For
    // the GPU, x 0 to 10 and y 0 to 10 joined with x 50 to 60 and y 50 to 60 becomes 0 to 60 both
    // ways.
    SRECT merged;
    if (count > 0 && m_displayList && m_displayList->getGPUInterface()) {
        // The GPU renderer paints the union in one pass.
        merged = rects[0];
        for (int32_t i = 1; i < count; ++i)
            SRECT::unionOf(merged, merged, rects[i]);
        rects = &merged;
        count = 1;
    }
    m_client->beginPaint();
    if (count > 0) {
        if (!m_displayContext || !m_displayContext->defersPainting())
            redrawStage();
        bool painted = false;
        for (int32_t i = 0; i < count; ++i)
            painted |= paintRect(&rects[i], false);
        if (m_displayContext && painted)
            presentFrame();
        // After a frame the GPU drew, the stage videos' decode pipelines follow their zoom and pan.
        if (painted && m_displayList && m_displayList->getGPUInterface())
            updateStageVideoSoftwarePlacements();
    }
    if (m_displayList)
        m_displayList->clearScreenDirtyRects();
}

// A null rectangle means the whole surface. With `flush` the call stands alone, redrawing the
// stage first and presenting at the end; `paintRects` passes false and does both itself. False is
// returned only when the area has nothing on the surface; the client's own painting counts as
// painted.
bool View::paintRect(const SRECT* rect, bool flush)
{
    // Sounds waiting for their frame start as it is painted.
    if (SoundOutput* output = m_player ? m_player->soundOutput() : nullptr; output && output->isRunning())
        output->startPendingChannels();
    if (flush && (!m_displayContext || !m_displayContext->defersPainting()))
        redrawStage();
    if (createOrResizeDisplay(true) && m_displayContext) {
        // Read after `createOrResizeDisplay`, which may have changed the size or replaced the
        // context.
        int32_t width = m_displayContext->surfaceWidth();
        int32_t height = m_displayContext->surfaceHeight();
        SRECT area = rect ? *rect : SRECT { 0, width, 0, height };
        // Limits the area to the surface. On one of 800 by 600, x -10 to 50 and y 590 to 620
        // becomes x 0 to 50 and y 590 to 600, painted as origin 0, 590 with size 50 by 10.
        SRECT clipped = { std::max(area.xmin, 0), std::min(area.xmax, width), std::max(area.ymin, 0),
            std::min(area.ymax, height) };
        if (area.isEmpty() || clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax) {
            if (flush)
                presentFrame();
            return false;
        }
        m_displayContext->paintRect(
            clipped.xmin, clipped.ymin, clipped.xmax - clipped.xmin, clipped.ymax - clipped.ymin);
        notePainted(clipped);
    } else if (m_client && rect) {
        // Without a usable display the client paints the area itself, and nothing is added to the
        // painted record.
        m_client->paintArea(*rect);
    }
    if (flush)
        presentFrame();
    return true;
}

// Keeps a bounded record of what has been painted since it was last taken. A rectangle inside a
// noted one is skipped: 10 to 20 both ways adds nothing to 0 to 100. When the list is full, all of
// it and the new rectangle collapse into one union, which may cover more than was painted but
// never less.
void View::notePainted(const SRECT& rect)
{
    for (const SRECT& painted : m_painted) {
        if (painted.xmin <= rect.xmin && painted.xmax >= rect.xmax && painted.ymin <= rect.ymin
            && painted.ymax >= rect.ymax)
            return;
    }
    if (m_painted.size() < static_cast<size_t>(kMaxPaintedRects)) {
        m_painted.push_back(rect);
        return;
    }
    SRECT all = rect;
    for (const SRECT& painted : m_painted)
        SRECT::unionOf(all, all, painted);
    m_painted.assign(1, all);
}

// Swaps the record out, so the caller gets each entry once and the view starts again from an empty
// list.
std::vector<SRECT> View::takePaintedRects()
{
    std::vector<SRECT> taken;
    taken.swap(m_painted);
    return taken;
}

// Does nothing unless the surface is valid, the context brackets its frames and it can present
// now. The GPU lock is held for the present alone; the guard's block ends before the context is
// told and the bracket is closed.
void View::presentFrame()
{
    DisplayContext* context = m_displayContext;
    if (!context || !context->surfaceValid() || !context->bracketsFrames() || !context->canPresent())
        return;
    {
        DisplayGPULockGuard guard(context->gpuLock(), DisplayGPULock::kPresent, this);
        context->present(0);
    }
    context->didPresent();
    context->endFrameBracket();
}

// Stage videos are marked for layout in either case; without `redrawNow` no stage area is
// invalidated here.
void View::invalidate(bool redrawNow)
{
    m_stageVideoDirty = true;
    // The whole stage is drawn again with the next paint, which lays the stage videos out first.
    if (redrawNow && m_displayList)
        m_displayList->invalidateAll();
}

int32_t View::gpuRendererKind() const { return m_displayContext ? int32_t(m_displayContext->kind()) : 0; }

bool View::presentsInHardware() const { return m_displayContext && m_displayContext->isHardwareAccelerated() > 0; }

// An existing display context handles the request whatever the flags. Without one, only flags
// containing 0x100 reach the client, and other requests get null.
void* View::createSurfaceForFlags(int32_t a, int32_t b, int32_t c, int32_t flags)
{
    if (m_displayContext)
        return m_displayContext->createSurface(a, b, c, flags);
    if ((flags & 0x100) && m_client)
        return m_client->createSurface(a, b, c, flags);
    return nullptr;
}

// Acts only while a render is pending; otherwise the viewport is left alone.
void View::resetViewport()
{
    if (m_displayContext && m_displayContext->getPendingRender())
        m_displayContext->resetViewport(1, 1);
}

// The flag is set while the client switches, and the earlier value is restored instead of false,
// so a nested call does not clear it for the outer one.
void View::setFullScreen(bool on, bool interactive)
{
    bool saved = m_changingFullScreen;
    m_changingFullScreen = true;
    if (m_client)
        m_client->setFullScreen(on, interactive);
    m_changingFullScreen = saved;
}

// These forwarders need no client: without one they answer false, 0 or null, and the conversion
// mode is "UNKNOWN".
bool View::isImeEnabled() { return m_client && m_client->isImeEnabled(); }
bool View::setImeEnabled(bool on) { return m_client && m_client->setImeEnabled(on); }
const char* View::getImeConversionMode() { return m_client ? m_client->getImeConversionMode() : "UNKNOWN"; }
bool View::setImeConversionMode(const char* mode) { return m_client && m_client->setImeConversionMode(mode); }
bool View::setImeCompositionString(const char* text) { return m_client && m_client->setImeCompositionString(text); }
bool View::doImeConversion() { return m_client && m_client->doImeConversion(); }
bool View::isImeComposing() { return m_client && m_client->isImeComposing(); }
bool View::editTextNeedsNewGlobalBounds(NodeTextField* field)
{
    return m_client && m_client->editTextNeedsNewGlobalBounds(field);
}
bool View::isFullScreen() { return m_client && m_client->isFullScreen(); }
bool View::isFullScreenInteractive() { return m_client && m_client->isInteractiveFullScreen(); }
const char* View::getOrientation() { return m_client ? m_client->getOrientation() : nullptr; }
const char* View::getDeviceOrientation() { return m_client ? m_client->getDeviceOrientation() : nullptr; }
bool View::getAutoOrients() { return m_client && m_client->getAutoOrients(); }
int32_t View::queryPlatformA() { return m_client ? m_client->queryPlatformA() : 0; }
int32_t View::queryPlatformB() { return m_client ? m_client->queryPlatformB() : 0; }

// The answer is the client's own for showing or hiding, and false without a client.
bool View::requestSoftKeyboard(bool show)
{
    if (!m_client)
        return false;
    return show ? m_client->activateSoftKeyboard() : m_client->deactivateSoftKeyboard();
}

void View::updateImeComposition(int32_t start, int32_t length)
{
    if (m_client)
        m_client->updateImeComposition(start, length);
}

void View::onStyledFieldFocused()
{
    if (m_client)
        m_client->onStyledFieldFocused();
}

void View::setTextFieldFocusState(bool focused)
{
    if (m_client)
        m_client->setTextFieldFocusState(focused);
}

void View::setTextEntryInput(bool input)
{
    m_textEntryInput = input;
    setTextFieldFocusState(input);
}

void View::onFocusEditText(NodeTextField* field)
{
    if (m_client)
        m_client->onFocusEditText(field);
}

void View::onEditTextGlobalBoundsChanged(NodeTextField* field, const SRECT& bounds)
{
    if (m_client)
        m_client->onEditTextGlobalBoundsChanged(field, bounds);
}

void View::onEditTextSelectionChanged(NodeTextField* field)
{
    if (m_client)
        m_client->onEditTextSelectionChanged(field);
}

void View::hideSoftKeyboard()
{
    if (m_client)
        m_client->deactivateSoftKeyboard();
}

void View::setSoftKeyboardType(int32_t type)
{
    if (m_client)
        m_client->setSoftKeyboardType(type);
}

// Zeroed first, so the caller gets an empty rectangle when there is no client to fill it.
void View::getViewRect(SRECT& out)
{
    out = { 0, 0, 0, 0 };
    if (m_client)
        m_client->getClientSize(out);
}

void View::setOrientation(const char* orientation)
{
    if (m_client)
        m_client->setOrientation(orientation);
}

void View::setAspectRatio(const char* aspectRatio)
{
    if (m_client)
        m_client->setAspectRatio(aspectRatio);
}

void View::setAutoOrients(bool on)
{
    if (m_client)
        m_client->setAutoOrients(on);
}

// Made on first use and then kept until the view is destroyed, so the reference stays good across
// calls.
mvmplus::UnmanagedPointerList<void>& View::ensureCompositionClauses()
{
    if (!m_compositionClauses) {
        m_compositionClauses = std::make_unique<mvmplus::UnmanagedPointerList<void>>(
            m_player ? m_player->gc() : nullptr, kCompositionClauseCapacity);
    }
    return *m_compositionClauses;
}

void View::setCompositionString(std::unique_ptr<UString> text) { m_compositionString = std::move(text); }

void View::addListener(EventListener* listener)
{
    if (!m_listeners)
        m_listeners = std::make_unique<mvmplus::UnmanagedPointerList<EventListener>>();
    m_listeners->add(listener);
}

// The list exists only from the first added listener until the last one leaves, so a null list
// means nobody listens. The answer tells whether the listener was found.
bool View::removeListener(EventListener* listener)
{
    if (!m_listeners)
        return false;
    bool found = mvmplus::removeListener(*m_listeners, listener);
    if (m_listeners->length() == 0) {
        m_listeners->destroy();
        m_listeners.reset();
    }
    return found;
}

// Null and already listed planes are ignored. The view does not own these pointers, so a plane
// must be taken out with `removeSystemPlane` before it is destroyed.
void View::addSystemPlane(SystemVideoPlane* plane)
{
    if (plane && std::find(m_systemPlanes.begin(), m_systemPlanes.end(), plane) == m_systemPlanes.end())
        m_systemPlanes.push_back(plane);
}

// Clears each reference the view holds before the plane can go, starting with the GL plane built
// on it. The erase must come before `videoPlaneShownChanged`, which would otherwise still count
// the plane as shown.
void View::removeSystemPlane(SystemVideoPlane* plane)
{
    if (m_glStagePlane && &m_glStagePlane->plane() == plane)
        m_glStagePlane.reset();
    if (m_firstPlane == static_cast<IVideoPlane*>(plane))
        m_firstPlane = nullptr;
    m_systemPlanes.erase(std::remove(m_systemPlanes.begin(), m_systemPlanes.end(), plane), m_systemPlanes.end());
    videoPlaneShownChanged();
}

bool View::showsVideoPlane() const
{
    return std::any_of(
        m_systemPlanes.begin(), m_systemPlanes.end(), [](const SystemVideoPlane* plane) { return plane->shown(); });
}

// Makes the stage transparent while a plane is shown, so the video under it can be seen. For an
// opaque stage, the first shown plane records false as the stage's own state and sets true; when
// the plane is hidden, false or false gives false and the stage is opaque again. Each change
// redraws the whole stage.
void View::videoPlaneShownChanged()
{
    const bool transparent = showsVideoPlane() || m_stageTransparentWithoutPlanes;
    if (!m_displayList || m_displayList->transparent() == transparent)
        return;
    if (!m_systemPlanesSeen) {
        m_systemPlanesSeen = true;
        m_stageTransparentWithoutPlanes = m_displayList->transparent();
    }
    m_displayList->setTransparent(transparent);
    m_displayList->invalidateAll();
}

// Composes the shown planes under the given pixels, leaving out the one the GL plane already
// draws, which would otherwise appear twice. The answer is true when at least one was composed.
bool View::composeVideoPlanes(PixelBuffer& pixels) const
{
    bool shown = false;
    for (const SystemVideoPlane* plane : m_systemPlanes) {
        if (!plane->shown() || (m_glStagePlane && &m_glStagePlane->plane() == plane))
            continue;
        plane->composeUnder(pixels);
        shown = true;
    }
    return shown;
}

void View::dropGLStagePlane() { m_glStagePlane.reset(); }

// Keeps one GL plane in step with the first shown system plane. It is dropped when nothing is
// shown or the context is not a GL one, and remade when another plane becomes the first shown,
// since it is bound to the plane it was built for.
void View::updateGLStagePlane()
{
    auto* context = dynamic_cast<GLDisplayContext*>(m_displayContext);
    SystemVideoPlane* shown = nullptr;
    for (SystemVideoPlane* plane : m_systemPlanes) {
        if (plane->shown()) {
            shown = plane;
            break;
        }
    }
    if (!context || !shown) {
        m_glStagePlane.reset();
        return;
    }
    if (m_glStagePlane && &m_glStagePlane->plane() != shown)
        m_glStagePlane.reset();
    const bool made = !m_glStagePlane;
    if (made) {
        // Needs the GL context current for the construction. If that fails, no plane is made and
        // the next call tries again.
        if (!context->makeCurrent())
            return;
        m_glStagePlane = std::make_unique<GLStagePlane>(*context, *shown);
    }
    // `takePicture` stands first so that it also runs for a new plane; with the operands swapped,
    // `made` would skip it.
    const bool changed = m_glStagePlane->takePicture() || made;
    // The layer is drawn whole under the stage: the stage over its rectangle is drawn again with it.
    const DisplaySurface* surface = m_displayList ? m_displayList->mainSurface() : nullptr;
    // An unchanged picture still needs its area drawn again when the stage surface has dirty
    // areas. With no new picture and a clean surface nothing is invalidated, so an idle video
    // causes no repaint.
    if (!m_displayList || !m_glStagePlane->isShowingFrame() || (!changed && (!surface || surface->dirtyCount() == 0)))
        return;
    invalidatePixels(m_glStagePlane->shownRect());
}

// False without a display context, in which case `code` is left untouched.
bool View::videoPlaneColorSpace(int32_t kind, int32_t& code) const
{
    return m_displayContext && m_displayContext->videoPlaneColorSpace(kind, code);
}

} // namespace tapestry
