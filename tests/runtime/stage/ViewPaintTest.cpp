/*
 * Drives a View through a fake window client and a recording screen surface to check when it
 * creates, resizes, releases, paints and presents its display. The client hands the view
 * RecordingContext objects that write to a PaintLog shared with the fixture, so call order and
 * deletions are visible from outside. A test creates the display through the view, changes public
 * switches on the client or the live context, calls the view again and reads the log. Creating a
 * display leaves the stage dirty, so tests that look at exact paints empty the dirty lists or the
 * log first.
 */
#include "runtime/player/PlayerServices.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/stage/VideoPlane.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "tests/runtime/stage/StageVideoTestSupport.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// Kept outside the contexts, so calls and deletions can still be read after the view has let a
// context go.
struct PaintLog {
    std::vector<std::string> calls;
    std::vector<SRECT> painted;
    int32_t deleted = 0;
};

// A screen surface over the fixture's screen buffer that records what the view asks of it.
class RecordingContext : public DisplayContext {
public:
    RecordingContext(PaintLog& log, PixelBuffer* pixels, int32_t width, int32_t height)
        : DisplayContext(Kind::CpuScreen)
        , m_log(log)
        , m_pixels(pixels)
        , width(width)
        , height(height)
    {
    }
    // The count is how a test sees that the view released a context, as the object itself can no
    // longer be asked.
    ~RecordingContext() override { ++m_log.deleted; }
    bool initialise() override { return true; }
    PixelBuffer* getScreenBuffer() override { return m_pixels; }
    bool hasSurface() override { return true; }
    bool surfaceValid() override { return valid; }
    int32_t surfaceWidth() override { return width; }
    int32_t surfaceHeight() override { return height; }
    // The base class's force flag makes an unchanged size count as a change. With a 100 x 100
    // surface and a 100 x 100 window, only that flag can make this answer true.
    bool needsResize(int32_t w, int32_t h, int32_t, int32_t) override
    {
        return forceResize() || w != width || h != height;
    }
    bool isContextLost() override { return lost; }
    bool hasGPURenderer() const override { return gpu; }
    // The call is logged before the outcome is known, so a failed attempt counts as well. On
    // failure the old width and height stay as they were.
    bool resize(int32_t w, int32_t h, int32_t, int32_t) override
    {
        m_log.calls.push_back("resize");
        if (!resizeWorks)
            return false;
        width = w;
        height = h;
        return true;
    }
    void paintRect(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        // Position and size become edges in SRECT order, xmin, xmax, ymin, ymax: x 90, y 0, w 10,
        // h 10 is stored as { 90, 100, 0, 10 }.
        m_log.painted.push_back({ x, x + w, y, y + h });
    }
    void present(int32_t) override { m_log.calls.push_back("present"); }
    bool bracketsFrames() override { return true; }
    void endFrameBracket() override { m_log.calls.push_back("endBracket"); }
    bool needsFullRedraw() override { return fullRedraw; }
    bool isRetainedBacking() const override { return retained; }
    bool canPresent() override { return presentable; }
    void didPresent() override { m_log.calls.push_back("didPresent"); }

    // Switches for a test to flip on the live context. The defaults describe a working software
    // screen that keeps its frame, so a test sets only what it varies. A replacement context
    // starts from these defaults again.
    bool retained = true;
    bool presentable = true;
    bool lost = false;
    bool gpu = false;
    bool valid = true;
    bool resizeWorks = true;
    bool fullRedraw = false;

private:
    PaintLog& m_log;
    PixelBuffer* m_pixels;

public:
    // Declared after the private members to match the constructor's initialiser list, since
    // members are initialised in the order of declaration.
    int32_t width;
    int32_t height;
};

// A window of the given size that paints and records the display kinds asked for; kinds it refuses
// answer null.
class PaintClient : public ViewClient {
public:
    PaintClient(View* view, PaintLog& log, PixelBuffer* pixels)
        : ViewClient(view)
        , m_log(log)
        , m_pixels(pixels)
    {
    }
    bool canPaint() override { return true; }
    bool surfaceReady() override { return true; }
    bool isFullScreen() override { return fullScreen; }
    void getClientSizeForDisplay(SRECT& out) override { out = window; }
    void getClientSize(SRECT& out) override { out = window; }
    // Each request is recorded before it may be refused, so refused kinds show up in the list too.
    // The new context passes to the view, which deletes it when it releases the display.
    DisplayContext* createDisplayContext(
        int32_t kind, int32_t mode, int32_t width, int32_t height, int32_t, int32_t) override
    {
        kinds.push_back(kind);
        modes.push_back(mode);
        if (kind == refusedKind)
            return nullptr;
        return new RecordingContext(m_log, m_pixels, width, height);
    }
    void invalidateDisplay(const SRECT& rect) override { invalidated.push_back(rect); }

    SRECT window { 0, 100, 0, 100 };
    bool fullScreen = false;
    // The tests see kinds 0 and 1 asked for, so -1 refuses nothing until a test sets it.
    int32_t refusedKind = -1;
    std::vector<int32_t> kinds;
    std::vector<int32_t> modes;
    std::vector<SRECT> invalidated;

private:
    PaintLog& m_log;
    PixelBuffer* m_pixels;
};

// A plane tied to no view that reports a shown frame at a fixed rectangle. The test links it into
// the view by hand.
class FakePlane : public VideoPlane {
public:
    FakePlane()
        : VideoPlane(nullptr)
    {
    }
    uint32_t placementFlags() const override { return 0; }
    void applyPlacement() override { }
    bool isShowingFrame() const override { return showing; }
    SRECT shownRect() const override { return rect; }
    bool showing = true;
    SRECT rect { 10, 20, 10, 20 };
};

// Refuses fill programs and draws nothing. The tests need only its presence as the stage's GPU
// interface, which changes how the view paints and what it does after a frame.
class NullGpu : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return false; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return false; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }
};

// Answers a bool instead of asserting, so that a test can also compare the answer with an expected
// truth value.
bool same(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

class ViewPaintTest : public ViewFixture {
protected:
    ViewPaintTest()
    {
        auto owned = std::make_unique<PaintClient>(view.get(), log, &screen);
        // Taken before the move, because the view owns the client afterwards. The pointer is good
        // only while this client is still the view's.
        client = owned.get();
        view->setClient(std::move(owned));
    }
    // The cast holds because PaintClient creates no other type of context. Ask again after each
    // call that may replace the display instead of keeping the pointer.
    RecordingContext* context() const { return static_cast<RecordingContext*>(view->displayContext()); }

    PaintLog log;
    PaintClient* client = nullptr;
};

TEST_F(ViewPaintTest, TheRenderModeChoosesTheDisplayKindsAskedFor)
{
    struct Case {
        int32_t mode;
        bool fullScreen;
        // The kinds in the order they are asked for: { 1, 0 } means kind 1 first, then kind 0 once
        // that is refused.
        std::vector<int32_t> kinds;
        // The mode that reaches the client with the last request. It can differ from the mode set
        // on the view: 2 arrives as 3.
        int32_t modeAsked;
    };
    // The client refuses the direct kind, so every kind the view would try is asked for.
    const Case cases[] = {
        { 2, false, { 1, 0 }, 3 },
        { 3, false, { 1, 0 }, 3 },
        { 1, false, { 0 }, 1 },
        { 0, false, { 0 }, 0 },
        { 0, true, { 1, 0 }, 0 },
        { 5, true, { 0 }, 5 },
    };
    for (const Case& c : cases) {
        // Without the release the view could keep the display of the previous case, and the client
        // would not be asked again.
        view->releaseDisplayContext();
        client->kinds.clear();
        client->modes.clear();
        client->refusedKind = 1;
        client->fullScreen = c.fullScreen;
        view->setRenderMode(c.mode);
        ASSERT_TRUE(view->createOrResizeDisplay(false)) << c.mode;
        EXPECT_EQ(client->kinds, c.kinds) << c.mode;
        EXPECT_EQ(client->modes.back(), c.modeAsked) << c.mode;
    }
    EXPECT_STREQ(View::renderModeName(2), "gpu");
    EXPECT_STREQ(View::renderModeName(6), "");
}

TEST_F(ViewPaintTest, AWindowWithoutAreaGetsNoDisplay)
{
    // The first window has no width. The second has ymin 50 above ymax 40, a height of -10, which
    // must count as no area too.
    for (SRECT window : { SRECT { 0, 0, 0, 100 }, SRECT { 0, 100, 50, 40 } }) {
        client->window = window;
        EXPECT_FALSE(view->createOrResizeDisplay(true));
        EXPECT_EQ(view->displayContext(), nullptr);
        EXPECT_EQ(view->createDisplayContext(window), nullptr);
    }
    // The size is checked before the client is asked, on both ways of creating a display.
    EXPECT_TRUE(client->kinds.empty());
}

TEST_F(ViewPaintTest, ANewDisplayBecomesTheStagesAndAResizeKeepsIt)
{
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    RecordingContext* first = context();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(stage.displayContext(), first);
    // A new display starts with the stage marked dirty, so the first paint has something to draw.
    EXPECT_GT(stage.mainSurface()->dirtyCount(), 0);

    client->window = { 0, 80, 0, 60 };
    EXPECT_TRUE(view->createOrResizeDisplay(true));
    EXPECT_EQ(context(), first);
    EXPECT_EQ(first->width, 80);
    // The whole log is compared, so this also shows that neither creating nor resizing the display
    // presented a frame.
    EXPECT_EQ(log.calls, std::vector<std::string> { "resize" });
    // The software paint kept the player busy only for its length: its ticks go on afterwards.
    EXPECT_EQ(player.busyCount(), 0);
}

TEST_F(ViewPaintTest, AFailedResizeReleasesTheDisplayAndTheNextPaintMakesANewOne)
{
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    context()->resizeWorks = false;
    client->window = { 0, 80, 0, 60 };
    // The failed context goes; a new one of the new size takes its place.
    EXPECT_TRUE(view->createOrResizeDisplay(false));
    // One call both deletes the failed context and creates its successor. The width of 80 below
    // comes from creation, because the failed resize returned before storing it.
    EXPECT_EQ(log.deleted, 1);
    ASSERT_NE(context(), nullptr);
    EXPECT_EQ(context()->width, 80);

    // A surface that went bad is released too; with no area left nothing replaces it.
    context()->valid = false;
    // An empty window keeps a successor from being made, so the release can be seen by itself.
    client->window = { 0, 0, 0, 0 };
    EXPECT_FALSE(view->createOrResizeDisplay(false));
    EXPECT_EQ(view->displayContext(), nullptr);
    EXPECT_EQ(log.deleted, 2);
    // The stage holds the same pointer as the view, so it has to be cleared along with it or it
    // would point at a deleted context.
    EXPECT_EQ(stage.displayContext(), nullptr);
}

TEST_F(ViewPaintTest, PaintingPaintsTheDirtyRectanglesClippedToTheSurfaceAndPresents)
{
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    // Drops what creating the display left dirty, so that only the rectangles passed in below
    // count.
    stage.mainSurface()->forgetDirtyRects();
    stage.clearScreenDirtyRects();
    log.calls.clear();

    // On the 100 x 100 surface xmax 130 is cut to 100 and ymin -5 is raised to 0, which gives {
    // 90, 100, 0, 10 }. The temporary vector lives until the call returns.
    view->paintRects(1, std::vector<SRECT> { { 90, 130, -5, 10 } }.data());
    ASSERT_EQ(log.painted.size(), 1u);
    EXPECT_TRUE(same(log.painted[0], { 90, 100, 0, 10 }));
    EXPECT_EQ(log.calls, (std::vector<std::string> { "present", "didPresent", "endBracket" }));

    // A rectangle wholly outside the surface paints and presents nothing.
    log.painted.clear();
    log.calls.clear();
    // From x 120 to 140 nothing is left after clipping at 100. The false result tells the caller
    // that nothing was painted.
    EXPECT_FALSE(view->paintRect(std::vector<SRECT> { { 120, 140, 0, 10 } }.data(), false));
    view->paintRects(1, std::vector<SRECT> { { 120, 140, 0, 10 } }.data());
    EXPECT_TRUE(log.painted.empty());
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ViewPaintTest, ThePaintEntryTakesTheStagesDirtyRectangles)
{
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    stage.mainSurface()->forgetDirtyRects();
    stage.clearScreenDirtyRects();
    log.painted.clear();

    // Nothing dirty: nothing painted.
    view->paint();
    EXPECT_TRUE(log.painted.empty());

    // Read as pixels, this rectangle would lie outside the 100 x 100 surface and be clipped away.
    // It is in stage coordinates, which the view converts before it clips.
    stage.invalidateRect({ 200, 400, 200, 400 });
    view->paint();
    ASSERT_FALSE(log.painted.empty());
    // The paint takes the rectangles out of both lists, so a second paint would not repeat them.
    EXPECT_EQ(stage.screenCount(), 0);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 0);

    // A shown video plane's rectangle is repainted too.
    FakePlane plane;
    // The stage is clean at this point, so the plane is the only reason for the next paint to
    // draw.
    view->setFirstPlane(&plane);
    log.painted.clear();
    view->paint();
    ASSERT_FALSE(log.painted.empty());
    // The plane lives on this test's stack, so the view has to let go of it before the test
    // returns.
    view->setFirstPlane(nullptr);
}

// A lost display with a GPU renderer gets both force flags, so the same size is resized too; a
// successful resize clears them.
TEST_F(ViewPaintTest, ALostGpuDisplayIsResizedAtTheSameSizeAndTheResizeClearsTheForceFlags)
{
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    log.calls.clear();
    context()->lost = true;
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    // Lost without a GPU renderer: nothing is forced.
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "resize"), 0);
    context()->gpu = true;
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    // The window is still 100 x 100, so this one resize comes from the force flag and not from a
    // change of size.
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "resize"), 1);
    EXPECT_FALSE(context()->forceResize());
    EXPECT_FALSE(context()->forceRecreate());
    // A resize that fails keeps them, and the view lets the display go.
    context()->resizeWorks = false;
    // The context is still marked lost, so the flags are raised again and a second resize is tried
    // at the same size. It is logged although it fails.
    view->createOrResizeDisplay(false);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "resize"), 2);
    EXPECT_EQ(log.deleted, 1);
}

// A screen that does not keep its frame is painted whole whenever anything changed; a display that
// cannot present is not presented, and one that was is told.
TEST_F(ViewPaintTest, AScreenWithoutRetainedBackingIsPaintedWholeAndPresentsAreAskedFirst)
{
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    stage.mainSurface()->forgetDirtyRects();
    stage.clearScreenDirtyRects();
    for (bool retained : { true, false }) {
        SCOPED_TRACE(retained ? "retained" : "not retained");
        context()->retained = retained;
        log.painted.clear();
        log.calls.clear();
        // With nothing dirty, even a screen that does not keep its frame is left alone.
        view->paint();
        EXPECT_TRUE(log.painted.empty());
        stage.invalidateRect({ 200, 400, 200, 400 });
        view->paint();
        ASSERT_EQ(log.painted.size(), 1u);
        // The retained screen gets only the part that changed, so its rectangle must differ from
        // the whole surface. The other one must get exactly the whole surface.
        EXPECT_EQ(same(log.painted[0], { 0, 100, 0, 100 }), !retained);
        ASSERT_GE(log.calls.size(), 3u);
        // Only the last three calls are compared, as others may come before them. The size check
        // above keeps end() - 3 inside the vector.
        EXPECT_EQ(std::vector<std::string>(log.calls.end() - 3, log.calls.end()),
            (std::vector<std::string> { "present", "didPresent", "endBracket" }));
    }
    context()->presentable = false;
    log.calls.clear();
    stage.invalidateRect({ 200, 400, 200, 400 });
    view->paint();
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "present"), 0);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "didPresent"), 0);
}

TEST_F(ViewPaintTest, EveryPaintFirstBroadcastsRenderForTheStage)
{
    class RenderLog final : public PlayerBroadcasts {
    public:
        void broadcastRender(tbgc::RCObject* stage) override { stages.push_back(stage); }
        std::vector<tbgc::RCObject*> stages;
    };
    auto owned = std::make_unique<RenderLog>();
    RenderLog* renders = owned.get();
    player.setBroadcasts(std::move(owned));
    // No display was created beforehand. The broadcast goes out once for each paint, whether or
    // not there was a surface to start with.
    view->paint();
    view->paint();
    // This stage has no script object to name.
    EXPECT_EQ(renders->stages, (std::vector<tbgc::RCObject*> { nullptr, nullptr }));
    player.setBroadcasts(nullptr);
}

TEST_F(ViewPaintTest, WithAGpuRendererTheDirtyRectanglesArePaintedAsTheirUnion)
{
    NullGpu gpu;
    stage.setGPUInterface(&gpu);
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    log.painted.clear();
    const SRECT rects[] = { { 0, 10, 0, 10 }, { 50, 60, 20, 30 }, { 5, 15, 70, 80 } };
    view->paintRects(3, rects);
    ASSERT_EQ(log.painted.size(), 1u);
    // The union takes the outermost edges: xmin 0 and xmax 60 from the first two rectangles, ymin
    // 0 from the first and ymax 80 from the third. The empty space between them is painted as
    // well.
    EXPECT_TRUE(same(log.painted[0], { 0, 60, 0, 80 }));
    // The stage holds the address of a local object, so it is taken back before that object goes.
    stage.setGPUInterface(nullptr);
}

// The paint entry lays the stage videos out when their layout is dirty, and after a frame the GPU
// drew each stage video keeps its stream's pipeline in step (none after a software frame).
TEST_F(ViewPaintTest, PaintingLaysTheStageVideosOutAndAGpuFramePlacesThemInSoftware)
{
    class OneVideo final : public StageVideoMaker {
    public:
        int32_t stageVideoPlaneCount() override { return 1; }
        // The same embedded video is handed out on each call, so it lives as long as the maker
        // does.
        void makeStageVideos(int32_t, std::vector<StageVideoEntry*>& made) override { made.push_back(&video); }
        test::TestStageVideo video;
    };
    auto maker = std::make_shared<OneVideo>();
    maker->video.request.presenting = true;
    // Entries 2 and 3 are the right and bottom edges. They have to lie beyond the left and top
    // ones, or the layout gives the video an empty rectangle.
    maker->video.request.viewport[2] = 10;
    maker->video.request.viewport[3] = 10;
    view->setStageVideoMaker(maker);
    ASSERT_TRUE(view->createOrResizeDisplay(false));
    // Marks the layout dirty. A clean layout would be skipped by the paint.
    view->invalidate(false);
    view->paint();
    EXPECT_FALSE(view->stageVideoDirty()) << "laid out by the paint";
    EXPECT_GT(maker->video.pixels.xmax, 0);
    const SRECT rects[] = { { 0, 10, 0, 10 } };
    view->paintRects(1, rects);
    EXPECT_EQ(maker->video.softwarePlacements, 0) << "a software frame";
    NullGpu gpu;
    stage.setGPUInterface(&gpu);
    // The same rectangles as before, so the GPU interface is the only difference between the two
    // counts.
    view->paintRects(1, rects);
    EXPECT_EQ(maker->video.softwarePlacements, 1) << "after a GPU frame, without a clip";
    stage.setGPUInterface(nullptr);
    // The stage video goes before the view (as a collected one says).
    *maker->video.alive = false;
}

TEST_F(ViewPaintTest, TheFirstPaintOfAClientThatPaintsItselfIsLeftToIt)
{
    // Claims the first paint for itself: the exchange answers true once and false from then on.
    class FirstPaintClient : public PaintClient {
    public:
        using PaintClient::PaintClient;
        bool paintRequested() override { return std::exchange(first, false); }
        void requestPaint() override { ++requests; }
        bool first = true;
        int requests = 0;
    };
    auto owned = std::make_unique<FirstPaintClient>(view.get(), log, &screen);
    FirstPaintClient* firstPaint = owned.get();
    view->setClient(std::move(owned));
    view->paint();
    EXPECT_EQ(firstPaint->requests, 1);
    // A paint left to the client ends before a display is created. The second paint goes on
    // without another request.
    EXPECT_EQ(view->displayContext(), nullptr);
    view->paint();
    EXPECT_EQ(firstPaint->requests, 1);
}

TEST_F(ViewPaintTest, NothingIsMadeOrPaintedWhileThePlayerQuits)
{
    player.setQuit();
    EXPECT_FALSE(view->createOrResizeDisplay(true));
    EXPECT_EQ(view->displayContext(), nullptr);
    EXPECT_TRUE(client->kinds.empty());
}

TEST_F(ViewPaintTest, InvalidatingTheWindowHandsTheDirtyRectanglesToTheClient)
{
    stage.mainSurface()->forgetDirtyRects();
    stage.invalidateRect({ 0, 100, 0, 100 });
    view->invalidateWindow();
    EXPECT_FALSE(client->invalidated.empty());
    // Handing the rectangles over also empties the stage's list, so the same area is not reported
    // twice.
    EXPECT_EQ(stage.screenCount(), 0);
}

} // namespace
} // namespace tapestry::test
