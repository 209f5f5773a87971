#include "runtime/stage/Stage.h"

#include "runtime/display/DisplayTreeMaintenance.h"
#include "runtime/display/HitTesting.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/movie/ClassicNodeLayer.h"
#include "runtime/movie/LibraryMovie.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/InputEventData.h"
#include "runtime/player/LumenKey.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "runtime/stage/FrameClock.h"
#include "runtime/stage/PointerDrag.h"
#include "runtime/stage/StageClient.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "runtime/stage/ViewDisplay.h"

#include <cstring>

namespace tapestry {

namespace {

// The input modes a player's touches come in: touch points, or gestures.
constexpr int32_t kTouchPointInput = 1;
constexpr int32_t kGestureInput = 2;

} // namespace

Stage::Stage(CorePlayer& player, const StageShell& shell)
    : m_player(player)
    , m_client(shell.client)
    , m_clock(shell.clock)
    , m_rasterHost(player)
    , m_displayList(&player, &m_rasterHost, &m_displayHost)
    , m_timelineHost(m_displayList, player)
    , m_view(std::make_unique<View>(&player, &m_displayList))
{
    m_displayList.setRenderer(&m_renderer);
    m_displayList.setBitmapCache(&m_bitmapCache);
    m_displayList.setBackgroundColor(kDefaultBackground, -1);
    player.displayListManager().add(&m_displayList);
    // The nodes the player's timelines place get their fields and decoders from the renderer.
    player.placedNodeMakers() = StageRenderer::placedNodeMakers();
    // The older model's display objects are the stage's nodes.
    player.setClassicDisplayLayer(&ClassicNodeLayer::shared());
    HitTesting::hooks().olderHitArea = &HitTesting::classicHitArea;
    // The libraries its movies import are loaded into layers of their own.
    player.setLibraryMovieMaker(&LibraryMovies::shared());
    // The older model's loads into levels and clips fill movies of this stage.
    if (!player.legacyRequestHost())
        player.setLegacyRequestHost(&m_classicLoads);
    // The player's movies draw their device text with the client's services while the stage lives.
    player.platformServices().shell = &m_client;
    // The stage's sound is the process's output under the mixer, made by the globals' services.
    if (!player.soundOutput() && player.globals())
        player.setSoundOutput(player.globals()->getSoundOutput());
    m_tickSubscription = m_clock.subscribe([this] { tick(); });
}

Stage::~Stage()
{
    m_clock.unsubscribe(m_tickSubscription);
    if (m_player.platformServices().shell == &m_client)
        m_player.platformServices().shell = nullptr;
    m_classicLoads.tearDown();
    if (m_player.legacyRequestHost() == &m_classicLoads)
        m_player.setLegacyRequestHost(nullptr);
    detachRootMovie();
    m_player.displayListManager().remove(&m_displayList);
    // The view releases its display while the display list is still there.
    m_view.reset();
}

bool Stage::DisplayHost::hasViewClient() { return m_stage.m_view && m_stage.m_view->client(); }

void Stage::DisplayHost::updateCursor()
{
    if (m_stage.m_view)
        m_stage.m_view->updateCursor();
}

bool Stage::DisplayHost::supportsSoftKeyboard()
{
    return m_stage.m_view && m_stage.m_view->client() && m_stage.m_view->client()->supportsSoftKeyboard();
}

bool Stage::DisplayHost::requestSoftKeyboard() { return m_stage.m_view && m_stage.m_view->requestSoftKeyboard(true); }

NativeTextInput* Stage::DisplayHost::nativeTextInput()
{
    return m_stage.m_view && m_stage.m_view->client() ? m_stage.m_view->client()->nativeTextInput() : nullptr;
}

bool Stage::DisplayHost::textEntryState(bool& input)
{
    if (!m_stage.m_view)
        return false;
    input = m_stage.m_view->textEntryInput();
    return true;
}

void Stage::DisplayHost::setTextEntryState(bool input)
{
    if (m_stage.m_view)
        m_stage.m_view->setTextEntryInput(input);
}

void Stage::DisplayHost::textFocusChanged(SObject* field)
{
    // The view is gone while the stage's display list is taken down.
    if (m_stage.m_view)
        m_stage.m_view->onFocusEditText(field ? field->richEdit() : nullptr);
}

bool Stage::DisplayHost::viewSize(int32_t& width, int32_t& height)
{
    m_stage.m_client.viewSizeInPixels(width, height);
    return true;
}

double Stage::DisplayHost::screenScale() { return m_stage.m_client.screenScale(); }

void Stage::DisplayHost::startDrag(SObject& node, int32_t touchPoint, bool lockCenter, bool hasBounds, int32_t left,
    int32_t top, int32_t right, int32_t bottom)
{
    if (!m_stage.m_view)
        return;
    PointerDrag& drag = m_stage.m_view->drag();
    drag.start(&node, m_stage.m_view->lastMousePoint(), lockCenter, hasBounds, left, top, right, bottom);
    drag.setTouchPoint(touchPoint);
}

void Stage::DisplayHost::stopDrag(int32_t touchPoint)
{
    if (!m_stage.m_view)
        return;
    PointerDrag& drag = m_stage.m_view->drag();
    if (!drag.active() || (touchPoint >= 0 && drag.touchPoint() != touchPoint))
        return;
    drag.updateDropTarget(m_stage.m_view->lastMousePoint());
    drag.stop();
}

RootMovieStatus Stage::playRootMovie(ScriptPlayer& movie, RootMovieFile& file, int32_t version)
{
    attachRootMovie(movie);
    RootMovieStatus status = file.deliver(movie, version);
    rootMovieLoaded();
    return status;
}

void Stage::rootMovieLoaded()
{
    // Once the first frame has loaded, its script objects are made (and its frame scripts run).
    if (PlayerBroadcasts* broadcasts = m_player.broadcasts())
        broadcasts->executeQueuedActions();
    resizeToView(0);
}

void Stage::attachRootMovie(ScriptPlayer& movie)
{
    detachRootMovie();
    m_rootMovie = &movie;
    m_displayList.initRootMovie(&movie);
    movie.setHost(&m_timelineHost);
    auto playerMovie = std::make_unique<ScriptPlayerMovie>(movie);
    m_rootPlayerMovie = playerMovie.get();
    m_rootStepsSeen = 0;
    m_player.attachStage(std::make_unique<ViewDisplay>(*m_view, this), std::move(playerMovie));
    m_player.setReadyToPlay(true);
}

int32_t Stage::rootMovieSteps() const
{
    if (!m_rootPlayerMovie)
        return 0;
    if (m_player.rootMovie() == m_rootPlayerMovie)
        m_rootStepsSeen = m_rootPlayerMovie->stepsRun();
    return m_rootStepsSeen;
}

void Stage::fitToView()
{
    if (!m_rootMovie || !m_rootMovie->headerParsed())
        return;
    const SRECT& frame = m_rootMovie->frameRect();
    m_client.setContentSize((frame.xmax - frame.xmin) / 20, (frame.ymax - frame.ymin) / 20);
    int32_t width = 0;
    int32_t height = 0;
    m_client.viewSizeInPixels(width, height);
    m_displayList.updateStageMatrix(
        frame, SRECT { 0, width, 0, height }, kSupersampleShift, m_displayList.scaleModeFlags());
}

void Stage::resizeToView(int32_t kind)
{
    onResize();
    fitToView();
    // The stage videos are laid out again at the next paint (their rectangles in view pixels follow
    // the stage's new matrix).
    m_view->invalidate(false);
    // The native views laid over the stage follow its new layout.
    if (PlayerBroadcasts* broadcasts = m_player.broadcasts()) {
        SObject* root = m_displayList.getRoot();
        broadcasts->updateNativeViewports(root ? root->getScriptObject() : nullptr);
    }
    if (kind == 1)
        m_view->paintRect(nullptr, true);
    else if (kind == 2)
        m_displayList.invalidateAll();
}

void Stage::onResize()
{
    if (!m_rootMovie || !m_rootMovie->headerParsed())
        return;
    bool noScale = (m_displayList.scaleModeFlags() & 0xf) == DisplayList::NoScale;
    if (m_player.getContentVersion() > 8 && !noScale) {
        const SRECT& frame = m_rootMovie->frameRect();
        m_stageWidth = (frame.xmax - frame.xmin) / 20;
        m_stageHeight = (frame.ymax - frame.ymin) / 20;
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    m_client.viewSizeInPixels(width, height);
    if ((m_stageWidth || m_stageHeight) && width == m_stageWidth && height == m_stageHeight)
        return;
    m_stageWidth = width;
    m_stageHeight = height;
    if (m_player.isResetting())
        return;
    if (PlayerBroadcasts* broadcasts = m_player.broadcasts()) {
        SObject* root = m_displayList.getRoot();
        broadcasts->broadcastResize(root ? root->getScriptObject() : nullptr);
    }
}

namespace {

// A node that script still holds outlives the stage and the movie that placed it: below the root,
// the nodes let go of their render objects (which may draw the movie's bitmaps) and the sprite
// timelines of their host (the stage's).
void releaseStageResources(SObject* node)
{
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        releaseStageResources(child);
        child->freeRenderObjects();
        if (ScriptThread* thread = child->thread(); thread && !thread->isMainThread())
            thread->setHost(nullptr);
    }
}

} // namespace

void Stage::takeDownStageTree(DisplayList& list)
{
    if (SObject* root = list.getRoot()) {
        releaseStageResources(root);
        DisplayTreeMaintenance::removeAllChildren(root, nullptr, true);
    }
}

void Stage::detachRootMovie()
{
    if (!m_rootMovie)
        return;
    if (m_rootPlayerMovie && m_player.rootMovie() == m_rootPlayerMovie) {
        m_player.setReadyToPlay(false);
        m_player.attachStage(nullptr, nullptr);
    }
    m_rootPlayerMovie = nullptr;
    m_rootStepsSeen = 0;
    takeDownStageTree(m_displayList);
    m_displayList.initRootMovie(nullptr);
    if (m_rootMovie->rootObject() == m_displayList.getRoot())
        m_rootMovie->setRootObject(nullptr);
    if (SObject* root = m_displayList.getRoot(); root && root->movie() == m_rootMovie)
        root->setMovie(nullptr);
    m_rootMovie->setHost(nullptr);
    m_rootMovie = nullptr;
}

PixelBuffer* Stage::paintNow()
{
    bool painted = m_view->paintRect(nullptr, true);
    DisplayContext* context = m_view->displayContext();
    // All of the display shows the stage as it is now: what was waiting to be painted is painted.
    if (painted && context)
        m_displayList.clearScreenDirtyRects();
    return context ? context->getScreenBuffer() : nullptr;
}

PixelBuffer* Stage::finishedFrame()
{
    PixelBuffer* painted = paintNow();
    DisplayContext* context = m_view->displayContext();
    // A GL display presents the painted stage; the frame is what its surface read back.
    if (GLPlatformSurface* surface = painted && context ? context->glSurface() : nullptr) {
        surface->readBackNextPresent();
        context->present(0);
        painted = readBackFrame(*surface);
    }
    return withNativeViews(painted);
}

void Stage::tick()
{
    m_player.tickFromDisplayLink();
    present();
    // A native view that changed since the window last showed it shows again over the stage.
    if (m_client.nativeViewsChanged()) {
        if (PixelBuffer* painted = paintNow())
            presentWhole(*painted);
    }
}

void Stage::present()
{
    std::vector<SRECT> rects = m_view->takePaintedRects();
    DisplayContext* context = m_view->displayContext();
    PixelBuffer* pixels = context ? context->getScreenBuffer() : nullptr;
    if (!pixels)
        return;
    const SRECT all = { 0, pixels->width(), 0, pixels->height() };
    if (m_fullPresentRequested)
        rects.assign(1, all);
    size_t kept = 0;
    for (const SRECT& rect : rects) {
        SRECT inside;
        intersectRect(rect, all, inside);
        if (!inside.isEmpty() && inside.xmin < inside.xmax && inside.ymin < inside.ymax)
            rects[kept++] = inside;
    }
    if (!kept)
        return;
    m_fullPresentRequested = false;
    bool whole = false;
    PixelBuffer* frame = windowFrame(pixels, whole);
    if (!frame)
        return;
    PixelBuffer* shown = withNativeViews(frame);
    if (whole || shown != frame) {
        // A frame read back or composed is shown again all of it.
        rects.assign(1, SRECT { 0, shown->width(), 0, shown->height() });
        kept = 1;
    }
    m_client.present(*shown, rects.data(), static_cast<int32_t>(kept));
}

void Stage::presentWhole(PixelBuffer& painted)
{
    bool whole = false;
    PixelBuffer* frame = windowFrame(&painted, whole);
    if (!frame)
        return;
    PixelBuffer* shown = withNativeViews(frame);
    const SRECT all = { 0, shown->width(), 0, shown->height() };
    m_client.present(*shown, &all, 1);
}

PixelBuffer* Stage::windowFrame(PixelBuffer* painted, bool& whole)
{
    // A GL display has presented the frame already: on the window's own GL surface it shows there;
    // off-screen the window shows the frame its surface read back, all of it.
    DisplayContext* context = m_view->displayContext();
    GLPlatformSurface* surface = context ? context->glSurface() : nullptr;
    if (!surface)
        return painted;
    if (surface->presentsOnScreen())
        return nullptr;
    if (PixelBuffer* readBack = readBackFrame(*surface)) {
        whole = true;
        return readBack;
    }
    return painted;
}

PixelBuffer* Stage::readBackFrame(GLPlatformSurface& surface)
{
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* frame = surface.presentedFrame(width, height);
    if (!frame || width < 1 || height < 1)
        return nullptr;
    if (!m_readBack || m_readBack->width() != width || m_readBack->height() != height)
        m_readBack = std::make_unique<PixelBuffer>(width, height, PixelBuffer::kARGB32);
    if (!m_readBack->isValid())
        return nullptr;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(m_readBack->row(y), frame + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    return m_readBack.get();
}

PixelBuffer* Stage::withNativeViews(PixelBuffer* frame)
{
    const bool planes = m_view->showsVideoPlane();
    const bool views = m_client.showsNativeViews();
    if (!frame || (!planes && !views) || !frame->lockPixels(nullptr, 0))
        return frame;
    const int32_t width = frame->width();
    const int32_t height = frame->height();
    if (!m_composed || m_composed->width() != width || m_composed->height() != height)
        m_composed = std::make_unique<PixelBuffer>(width, height, PixelBuffer::kARGB32);
    const bool copied = m_composed->isValid() && m_composed->lockPixels(nullptr, 0);
    for (int32_t y = 0; copied && y < height; ++y)
        std::memcpy(m_composed->row(y), frame->row(y), static_cast<size_t>(width) * 4);
    frame->unlockPixels(0);
    if (!copied)
        return frame;
    // The native views lie over the stage (and the planes under it).
    if (views)
        m_client.paintNativeViews(*m_composed);
    m_composed->unlockPixels(0);
    if (planes)
        m_view->composeVideoPlanes(*m_composed);
    return m_composed.get();
}

// ---- Input ----

bool Stage::input(const std::function<void()>& deliver)
{
    PlayerEntry entry(&m_player, false);
    return entry.run([&] {
        ++m_inputDepth;
        struct Leave {
            int32_t& depth;
            ~Leave() { --depth; }
        } leave { m_inputDepth };
        deliver();
    });
}

bool Stage::mouseEvent(Mouse kind, float x, float y)
{
    if (!inInput() || !m_view || !m_player.pointerSettings().mapTouchToMouse || kind < Mouse::Down
        || kind > Mouse::Move)
        return false;
    const int32_t ix = truncateToInt32Saturating(x);
    const int32_t iy = truncateToInt32Saturating(y);
    View& view = *m_view;
    if (kind == Mouse::Move) {
        view.onMouseMove(ix, iy, 0, 0);
    } else if (kind == Mouse::Up) {
        view.onMouseUp(ix, iy, 1);
    } else {
        view.onMouseMove(ix, iy, 1, 0);
        view.onMouseDown(ix, iy, 1);
    }
    return true;
}

bool Stage::doubleClick(float x, float y)
{
    if (!inInput() || !m_view)
        return false;
    m_view->onDoubleClick(truncateToInt32Saturating(x), truncateToInt32Saturating(y), 2);
    return true;
}

bool Stage::touchEvent(const TouchEventData& sample)
{
    if (!inInput() || !m_view || m_player.getInputMode() != kTouchPointInput)
        return false;
    m_view->onTouch(sample);
    return true;
}

bool Stage::gestureEvent(GestureEventData& record)
{
    if (!inInput() || !m_view || m_player.getInputMode() != kGestureInput)
        return false;
    record.continuesGesture = record.phase != GestureEventData::Begin && record.phase != GestureEventData::All;
    m_view->onGesture(record);
    return true;
}

bool Stage::keyEvent(const LumenKey& key, bool down)
{
    if (!inInput() || !m_view)
        return false;
    if (!down) {
        m_view->onKeyUp(key);
        return true;
    }
    m_view->onKeyDown(key);
    if (key.isSpecial)
        m_view->onKeyPress(key);
    return true;
}

bool Stage::keyPress(const LumenKey& key)
{
    if (!inInput() || !m_view)
        return false;
    m_view->onKeyPress(key);
    return true;
}

} // namespace tapestry
