#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/RectArray.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/IGPUCompositing.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/display/RenderPassTestSupport.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/movie/RecordingShellServices.h"
#include "tests/support/TestRasterHost.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

std::string text(const SRECT& r)
{
    return "{" + std::to_string(r.xmin) + "," + std::to_string(r.xmax) + "," + std::to_string(r.ymin) + ","
        + std::to_string(r.ymax) + "}";
}

// A display context over a screen buffer that records the driver's calls.
class RecordingContext : public DisplayContext {
public:
    explicit RecordingContext(PixelBuffer* screen, Kind kind = Kind::CpuScreen)
        : DisplayContext(kind)
        , m_screen(screen)
    {
    }
    bool initialise() override { return true; }
    PixelBuffer* getScreenBuffer() override { return m_screen; }
    bool prepareRender(int32_t) override { return ready; }
    void finishRender() override { ++finishRenders; }
    bool isCompositing() const override { return compositing; }
    GPURenderer* acquireGPURenderer() override { return renderer; }
    GPURenderer* currentGPURenderer() const override { return renderer; }

    // The GPU renderer the display makes and holds.
    GPURenderer* renderer = nullptr;
    bool ready = true;
    bool compositing = false;
    int finishRenders = 0;

private:
    PixelBuffer* m_screen;
};

// Counts bounds passes and the rectangles it is asked to draw, and notes what is in force meanwhile.
class CountingRenderer : public DisplayRenderer {
public:
    CountingRenderer(CorePlayer& player, DisplayContext& context)
        : shell(player)
        , m_player(player)
        , m_context(context)
    {
    }
    void updateBounds(DisplayList& displayList) override
    {
        ++boundsPasses;
        if (!changed.isEmpty())
            displayList.invalidateRect(changed);
    }
    void globalBounds(SObject&, SRECT& out) override { out.setEmpty(); }
    void renderTree(DisplayList&, RRaster& raster) override
    {
        SRECT clip = raster.clipRects[0];
        clip.shiftRight(raster.factor);
        drawn.push_back(text(clip));
        clipCounts.push_back(static_cast<int32_t>(raster.clipRectCount));
        if (marks)
            marks->push_back("tree");
        lockedWhileDrawing = lockedWhileDrawing && m_context.isLocked();
        nesting = m_player.renderNesting;
        const SRECT* scope = shell.currentClip();
        scopes.push_back(scope ? text(*scope) : "none");
        if (abortAfter && static_cast<int>(drawn.size()) == abortAfter)
            m_player.requestAbort();
    }

    int boundsPasses = 0;
    // An area the bounds pass finds changed (raster units).
    SRECT changed = SRECT::empty();
    std::vector<std::string> drawn;
    std::vector<std::string> scopes;
    bool lockedWhileDrawing = true;
    int32_t nesting = 0;
    int abortAfter = 0;
    std::vector<int32_t> clipCounts;
    // A call list that is told where the tree was drawn.
    std::vector<std::string>* marks = nullptr;
    test::RecordingShellServices shell;

private:
    CorePlayer& m_player;
    DisplayContext& m_context;
};

// A telemetry sink streaming to a peer that records frames and rectangle values.
class RecordingSink : public TelemetrySink {
public:
    RecordingSink() { enabled = 1; }
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char*, uint64_t, bool, int) override { }
    void frameBegin() override { events.push_back("begin"); }
    void frameEnd() override { events.push_back("end"); }
    void reportSpanRect(const char* label, uint64_t, const int32_t rect[4]) override
    {
        events.push_back(std::string(label) + " " + text({ rect[0], rect[1], rect[2], rect[3] }));
    }

    std::vector<std::string> events;
};

// A 100 x 100 pixel stage at factor 2 painted through a recording context.
class RenderDriverTest : public DisplayNodeFixture {
protected:
    RenderDriverTest()
    {
        player.setRootMovieVersion(10);
        stage.setGpuRenderer(&context);
        stage.setRenderer(&renderer);
    }
    ~RenderDriverTest() override { player.setTelemetry(nullptr); }

    DisplaySurface& surface() { return *stage.mainSurface(); }
    // Replaces the dirty list by exact rectangles given in pixels.
    void dirty(std::initializer_list<SRECT> pixelRects)
    {
        surface().clearDirtyRects();
        for (const SRECT& r : pixelRects)
            InvalidateRect(surface(), { r.xmin * 2, r.xmax * 2, r.ymin * 2, r.ymax * 2 }, 0);
    }
    std::vector<std::string> screenRects()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < stage.screenCount(); ++i)
            out.push_back(text(stage.screenRect(i)));
        return out;
    }

    testing::TestRasterHost rasterHost;
    PixelBuffer screen { 100, 100, PixelBuffer::kARGB32 };
    RecordingContext context { &screen };
    DisplayList stage { &player, &rasterHost };
    CountingRenderer renderer { player, context };
};

TEST_F(RenderDriverTest, EachDirtyRectangleIsRenderedAloneAndReported)
{
    dirty({ { 0, 10, 0, 10 }, { 40, 50, 40, 50 }, { 80, 90, 0, 10 } });
    stage.paint();
    EXPECT_EQ(renderer.drawn, (std::vector<std::string> { "{0,10,0,10}", "{40,50,40,50}", "{80,90,0,10}" }));
    EXPECT_EQ(screenRects(), renderer.drawn);
    EXPECT_EQ(surface().dirtyCount(), 0);
    EXPECT_TRUE(surface().dirtyUnion().isEmpty());
    EXPECT_EQ(context.finishRenders, 1);
    EXPECT_FALSE(stage.painting());
    // The display context is held while the tree is drawn; the nesting counter is raised meanwhile.
    EXPECT_TRUE(renderer.lockedWhileDrawing);
    EXPECT_FALSE(context.isLocked());
    EXPECT_EQ(renderer.nesting, 1);
    EXPECT_EQ(player.renderNesting, 0);
    EXPECT_EQ(screen.lockCount(), 0);
}

TEST_F(RenderDriverTest, EmptyDirtyListStillResetsTheUnionAndEndsThePaint)
{
    surface().forgetDirtyRects();
    ASSERT_FALSE(surface().dirtyUnion().isEmpty());
    stage.paint();
    EXPECT_TRUE(renderer.drawn.empty());
    EXPECT_TRUE(surface().dirtyUnion().isEmpty());
    EXPECT_EQ(context.finishRenders, 1);
    EXPECT_EQ(stage.screenCount(), 0);
}

TEST_F(RenderDriverTest, AbortAfterTheFirstOfThreeRectanglesRendersOne)
{
    dirty({ { 0, 10, 0, 10 }, { 40, 50, 40, 50 }, { 80, 90, 0, 10 } });
    renderer.abortAfter = 1;
    stage.paint();
    EXPECT_EQ(renderer.drawn, std::vector<std::string> { "{0,10,0,10}" });
    EXPECT_EQ(screenRects(), std::vector<std::string> { "{0,10,0,10}" });
    // The rest is dropped with the list; the paint still ends and nothing stays locked.
    EXPECT_EQ(surface().dirtyCount(), 0);
    EXPECT_EQ(context.finishRenders, 1);
    EXPECT_FALSE(context.isLocked());
    EXPECT_EQ(screen.lockCount(), 0);
}

TEST_F(RenderDriverTest, ContextNotReadyLeavesTheWholeStageDirty)
{
    dirty({ { 0, 10, 0, 10 } });
    context.ready = false;
    stage.paint();
    EXPECT_TRUE(renderer.drawn.empty());
    EXPECT_EQ(context.finishRenders, 0);
    ASSERT_EQ(surface().dirtyCount(), 1);
    EXPECT_EQ(text(surface().dirtyRect(0)), text(surface().bounds()));
}

TEST_F(RenderDriverTest, RectangleNarrowerThanAPixelIsNotRendered)
{
    surface().clearDirtyRects();
    InvalidateRect(surface(), { 20, 21, 20, 40 }, 0);
    stage.paint();
    EXPECT_TRUE(renderer.drawn.empty());
    EXPECT_EQ(context.finishRenders, 1);
}

TEST_F(RenderDriverTest, BoundsPassRunsOnlyWhenMarked)
{
    stage.paint();
    EXPECT_EQ(renderer.boundsPasses, 1);
    stage.paint();
    EXPECT_EQ(renderer.boundsPasses, 1);
    stage.markBoundsDirty();
    stage.paint();
    EXPECT_EQ(renderer.boundsPasses, 2);
}

TEST_F(RenderDriverTest, ScreenRectanglesIncludeWhatTheBoundsPassFinds)
{
    surface().clearDirtyRects();
    renderer.changed = { 40, 60, 40, 60 };
    SRECT out[DisplayList::kMaxScreenRects];
    ASSERT_EQ(stage.getScreenDirtyRects(out), 1);
    EXPECT_EQ(renderer.boundsPasses, 1);
    // Grown by two pixels, then halved.
    EXPECT_EQ(text(out[0]), "{18,32,18,32}");
}

TEST_F(RenderDriverTest, TextFieldsDrawInsideAClipScopeOfTheArea)
{
    dirty({ { 0, 10, 0, 10 } });
    stage.paint();
    stage.setHasTextFields();
    dirty({ { 40, 50, 40, 50 } });
    stage.paint();
    EXPECT_EQ(renderer.scopes, (std::vector<std::string> { "none", "{40,50,40,50}" }));
    EXPECT_EQ(renderer.shell.currentClip(), nullptr);
}

TEST_F(RenderDriverTest, WithoutShellServicesTextFieldsDrawWithoutAScope)
{
    player.platformServices().shell = nullptr;
    stage.setHasTextFields();
    dirty({ { 40, 50, 40, 50 } });
    stage.paint();
    EXPECT_EQ(renderer.drawn.size(), 1u);
    EXPECT_EQ(renderer.scopes, (std::vector<std::string> { "none" }));
}

TEST_F(RenderDriverTest, TelemetryGetsTheFrameAndEachUpdateInPixels)
{
    RecordingSink sink;
    player.setTelemetry(&sink);
    dirty({ { 0, 10, 0, 10 }, { 40, 50, 40, 50 } });
    stage.paint();
    EXPECT_EQ(sink.events,
        (std::vector<std::string> { "begin", ".rend.update {0,10,0,10}", ".rend.update {40,50,40,50}", "end" }));
}

// The pixels a paint leaves inside and outside the painted area.
TEST_F(RenderDriverTest, BackgroundFillsOnlyThePaintedArea)
{
    struct Case {
        const char* name;
        bool transparent;
        int32_t background;
        uint32_t inside;
    };
    const Case cases[] = {
        { "opaque red", false, static_cast<int32_t>(0xFFFF0000), 0xFFFF0000 },
        { "transparent stage", true, static_cast<int32_t>(0xFFFF0000), 0x00000000 },
        // Without a colour the display clears the area to transparent black.
        { "background 0", false, 0, 0x00000000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.fillRect({ 0, 100, 0, 100 }, 0xFF123456);
        stage.setTransparent(c.transparent);
        stage.setBackgroundColor(c.background, -1);
        dirty({ { 10, 20, 10, 20 } });
        stage.paint();
        EXPECT_EQ(screen.pixelAt(15, 15), c.inside);
        EXPECT_EQ(screen.pixelAt(10, 10), c.inside);
        EXPECT_EQ(screen.pixelAt(20, 15), 0xFF123456u);
        EXPECT_EQ(screen.pixelAt(5, 5), 0xFF123456u);
    }
}

TEST_F(RenderDriverTest, RedrawRegionsAndTheFocusRectangleAreOutlined)
{
    screen.fillRect({ 0, 100, 0, 100 }, 0xFF000000);
    stage.setBackgroundColor(static_cast<int32_t>(0xFFFFFFFF), -1);
    player.showRedrawRegions = true;
    dirty({ { 10, 30, 10, 30 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(10, 20), 0xFFFF0000u);
    EXPECT_EQ(screen.pixelAt(29, 20), 0xFFFF0000u);
    EXPECT_EQ(screen.pixelAt(20, 10), 0xFFFF0000u);
    EXPECT_EQ(screen.pixelAt(11, 20), 0xFFFFFFFFu);

    player.showRedrawRegions = false;
    SObject* button = node();
    button->setSurface(stage.mainSurface());
    stage.mainSurface()->addRef();
    stage.tracker(0).button = button;
    stage.setFocusRect(button, { 80, 120, 80, 120 }); // raster units: pixels 40 to 60
    dirty({ { 30, 70, 30, 70 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(40, 50), 0xFFFFFF00u);
    EXPECT_EQ(screen.pixelAt(42, 50), 0xFFFFFF00u);
    EXPECT_EQ(screen.pixelAt(43, 50), 0xFFFFFFFFu);
    EXPECT_EQ(screen.pixelAt(50, 59), 0xFFFFFF00u);
    EXPECT_EQ(screen.pixelAt(50, 50), 0xFFFFFFFFu);
    stage.tracker(0).button = nullptr;
    button->setSurface(nullptr);
}

TEST_F(RenderDriverTest, DeviceScaleIsScreenPixelsPerMoviePixel)
{
    // 550 x 400 pixels shown in 1100 x 800 at factor 2: two screen pixels per movie pixel.
    stage.updateStageMatrix({ 0, 11000, 0, 8000 }, { 0, 1100, 0, 800 }, 1, DisplayList::ShowAll);
    double x = 0;
    double y = 0;
    stage.getDeviceScale(x, y);
    EXPECT_NEAR(x, 2.0, 1e-6);
    EXPECT_NEAR(y, 2.0, 1e-6);
    // Drawn into a bitmap, the stage counts as unscaled.
    surface().setSuspended(true);
    stage.getDeviceScale(x, y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
    surface().setSuspended(false);
}

// ---- The GPU path ----

// A GPU renderer that records what the driver asks of it.
class RecordingGPU final : public GPURenderer {
public:
    class Pending final : public GPUPendingWork {
    public:
        explicit Pending(std::vector<std::string>& calls)
            : m_calls(calls)
        {
        }
        void flush() override { m_calls.push_back("flush"); }

    private:
        std::vector<std::string>& m_calls;
    };

    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return false; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return false; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }

    void begin() override { calls.push_back("begin"); }
    void end() override { calls.push_back("end"); }
    void setSupersampleFactor(int32_t f) override { calls.push_back("factor " + std::to_string(f)); }
    bool beginFrame(PixelBuffer*, const SRECT* rects, int32_t count, uint32_t background) override
    {
        std::string line = "frame";
        for (int32_t i = 0; i < count; ++i)
            line += " " + text(rects[i]);
        char colour[16];
        std::snprintf(colour, sizeof colour, " %08x", background);
        calls.push_back(line + colour);
        return frameAnswer;
    }
    void fillOverlayRect(const SRECT& r, uint32_t argb) override
    {
        char colour[16];
        std::snprintf(colour, sizeof colour, " %08x", argb);
        calls.push_back("fill " + text(r) + colour);
    }
    void strokeOverlayRect(float x0, float y0, float x1, float y1, float width, uint32_t argb) override
    {
        char line[96];
        std::snprintf(line, sizeof line, "stroke {%g,%g,%g,%g} %g %08x", x0, x1, y0, y1, width, argb);
        calls.push_back(line);
    }
    GPUPendingWork* pendingWork() override { return hasPending ? &pending : nullptr; }

    std::vector<std::string> calls;
    bool frameAnswer = true;
    bool hasPending = false;
    Pending pending { calls };
};

class RenderDriverGpuTest : public RenderDriverTest {
protected:
    RenderDriverGpuTest()
    {
        stage.setGPUInterface(&gpu);
        stage.setBackgroundColor(static_cast<int32_t>(0xFF336699), -1);
        renderer.marks = &gpu.calls;
    }
    RecordingGPU gpu;
};

TEST_F(RenderDriverGpuTest, OnePassDrawsEveryRectangleThroughTheRenderer)
{
    gpu.hasPending = true;
    dirty({ { 0, 10, 0, 10 }, { 40, 50, 40, 50 }, { 80, 90, 0, 10 } });
    stage.paint();
    // The bounds step opens the renderer; the pass opens it again, sets the factor, begins the frame
    // over all three rectangles (pixels) cleared to the background, and ends it; then the pending
    // work of the paint is flushed.
    EXPECT_EQ(gpu.calls,
        (std::vector<std::string> { "begin", "begin", "factor 2",
            "frame {0,10,0,10} {40,50,40,50} {80,90,0,10} ff336699", "tree", "end", "flush" }));
    EXPECT_EQ(renderer.drawn, std::vector<std::string> { "{0,10,0,10}" });
    EXPECT_EQ(renderer.clipCounts, std::vector<int32_t> { 3 });
    EXPECT_EQ(screenRects(), (std::vector<std::string> { "{0,10,0,10}", "{40,50,40,50}", "{80,90,0,10}" }));
    // The GPU pass does not hold the display's lock; nothing stays locked.
    EXPECT_FALSE(renderer.lockedWhileDrawing);
    EXPECT_EQ(screen.lockCount(), 0);
    EXPECT_EQ(surface().dirtyCount(), 0);
    EXPECT_EQ(context.finishRenders, 1);
}

TEST_F(RenderDriverGpuTest, AFrameTheRendererRefusesDrawsNothing)
{
    gpu.frameAnswer = false;
    stage.setTransparent(true);
    dirty({ { 0, 10, 0, 10 } });
    stage.paint();
    // A transparent stage clears to transparent black.
    EXPECT_EQ(
        gpu.calls, (std::vector<std::string> { "begin", "begin", "factor 2", "frame {0,10,0,10} 00000000", "end" }));
    EXPECT_TRUE(renderer.drawn.empty());
    EXPECT_EQ(screen.lockCount(), 0);
    EXPECT_EQ(context.finishRenders, 1);
}

TEST_F(RenderDriverGpuTest, OverlaysAreDrawnThroughTheRenderer)
{
    SObject* button = node();
    button->setSurface(stage.mainSurface());
    stage.mainSurface()->addRef();
    stage.tracker(0).button = button;
    stage.setFocusRect(button, { 80, 120, 80, 120 });
    player.showRedrawRegions = true;
    stage.setShowRenderMode(true);
    dirty({ { 30, 70, 30, 70 } });
    stage.paint();
    // Raster units (factor 2): the focus rectangle 3 pixels wide in yellow, the indicator square
    // in black and blue (the screen is not a GPU texture drawn into straight), the painted area
    // outlined one pixel wide inside its right and bottom edges in the redraw colour.
    EXPECT_EQ(gpu.calls,
        (std::vector<std::string> { "begin", "begin", "factor 2", "frame {30,70,30,70} ff336699", "tree",
            "stroke {80,120,80,120} 6 ffffff00", "fill {6,22,6,22} ff000000", "fill {8,20,8,20} ff0000ff",
            "stroke {60,139,60,139} 2 ffff0000", "end" }));
    stage.tracker(0).button = nullptr;
    button->setSurface(nullptr);
}

TEST_F(RenderDriverTest, TheStageDrawsWithItsDisplaysRendererWhileTheDisplayHasOne)
{
    RecordingGPU gpu;
    RecordingContext display { &screen, DisplayContext::Kind::GpuDirect };
    display.renderer = &gpu;
    stage.setGpuRenderer(&display);
    EXPECT_EQ(stage.getGPUInterface(), &gpu);
    // A display that tore its GL down has no renderer to draw with.
    display.renderer = nullptr;
    EXPECT_EQ(stage.getGPUInterface(), nullptr);
    display.renderer = &gpu;
    // A hit test keeps the renderer away; so does a software display handed over next.
    player.changeBusyCount(0);
    EXPECT_EQ(stage.getGPUInterface(), nullptr);
    player.changeBusyCount(1);
    EXPECT_EQ(stage.getGPUInterface(), &gpu);
    stage.setGpuRenderer(&context);
    EXPECT_EQ(stage.getGPUInterface(), nullptr);
}

TEST_F(RenderDriverTest, SoftwarePassIntoAGpuDisplayShowsTheRedIndicator)
{
    RecordingContext composited { &screen, DisplayContext::Kind::GpuComposited };
    stage.setGpuRenderer(&composited);
    screen.fillRect({ 0, 100, 0, 100 }, 0xFF000000);
    stage.setBackgroundColor(static_cast<int32_t>(0xFFFFFFFF), -1);
    dirty({ { 0, 20, 0, 20 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(5, 5), 0xFFFFFFFFu);
    stage.setShowRenderMode(true);
    dirty({ { 0, 20, 0, 20 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(3, 3), 0xFFFF0000u);
    EXPECT_EQ(screen.pixelAt(10, 10), 0xFFFF0000u);
    EXPECT_EQ(screen.pixelAt(11, 11), 0xFFFFFFFFu);
    EXPECT_EQ(screen.pixelAt(2, 5), 0xFFFFFFFFu);
    // A software screen shows no indicator.
    stage.setGpuRenderer(&context);
    dirty({ { 0, 20, 0, 20 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(5, 5), 0xFFFFFFFFu);
}

// A tree the renderer cannot hand to a GPU texture is drawn in software into its pixels: the
// texture is in use and the pixels are opaque while the pass draws, premultiplied and free again
// once it painted or was abandoned.
TEST_F(RenderDriverTest, ASoftwarePassIntoAGpuTextureHoldsItAndDrawsOpaquePixels)
{
    struct SeeingRenderer final : CountingRenderer {
        using CountingRenderer::CountingRenderer;
        void renderTree(DisplayList& displayList, RRaster& raster) override
        {
            uses.push_back(texture->useCount());
            formats.push_back(static_cast<int32_t>(buffer->pixelFormat()));
            CountingRenderer::renderTree(displayList, raster);
        }
        IGPUCompositing* texture = nullptr;
        PixelBuffer* buffer = nullptr;
        std::vector<int32_t> uses;
        std::vector<int32_t> formats;
    };
    RecordingCompositing texture;
    CompositingBuffer pixels(100, 100, &texture);
    RecordingContext display(&pixels);
    SeeingRenderer seeing(player, display);
    seeing.texture = &texture;
    seeing.buffer = &pixels;
    stage.setGpuRenderer(&display);
    stage.setRenderer(&seeing);
    dirty({ { 0, 10, 0, 10 } });
    stage.paint();
    // An abandoned pass gives the texture back too.
    seeing.abortAfter = 2;
    dirty({ { 0, 10, 0, 10 } });
    stage.paint();
    EXPECT_EQ(seeing.uses, (std::vector<int32_t> { 1, 1 }));
    EXPECT_EQ(seeing.formats, (std::vector<int32_t> { PixelBuffer::kXRGB32, PixelBuffer::kXRGB32 }));
    EXPECT_EQ(texture.useCount(), 0);
    EXPECT_EQ(pixels.pixelFormat(), static_cast<uint32_t>(PixelBuffer::kARGB32));
    EXPECT_FALSE(texture.unavailable());
    stage.setRenderer(&renderer);
    stage.setGpuRenderer(&context);
}

// The view's 3-D layer in a software pass: its rectangle is left out of the background and its copy
// of the back buffer, when it has one, is drawn there one to one under the stage's drawing; a layer
// without a copy (it presents to the screen under the stage) leaves its rectangle transparent.
TEST_F(RenderDriverTest, TheStage3DLayersCopyIsTheFirstLayerOfASoftwarePass)
{
    auto layer = std::make_shared<Stage3DImage>();
    layer->setRect({ 20, 30, 40, 46 });
    layer->setActive(true);
    stage.setStage3DImage(layer);
    stage.setBackgroundColor(static_cast<int32_t>(0xFFFF0000), -1);

    screen.fillRect({ 0, 100, 0, 100 }, 0xFF123456);
    dirty({ { 0, 50, 0, 50 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(25, 42), 0x00000000u);
    EXPECT_EQ(screen.pixelAt(19, 42), 0xFFFF0000u);
    EXPECT_EQ(screen.pixelAt(25, 46), 0xFFFF0000u);

    // A 12 x 8 copy: the rectangle shows its top-left 10 x 6 pixels, each where it lies.
    auto bits = std::make_unique<BitmapBits>();
    ASSERT_TRUE(bits->allocate(5, 12, 8, nullptr, false, true));
    bits->setHasAlpha(true);
    bits->lockBits(0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const uint32_t pixel = 0xFF000000u | static_cast<uint32_t>(x * 20) << 16 | static_cast<uint32_t>(y * 30);
            std::memcpy(bits->getPixels() + y * bits->rowBytes() + x * 4, &pixel, 4);
        }
    bits->unlockBits();
    layer->setBitmap(std::move(bits));
    dirty({ { 0, 50, 0, 50 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(20, 40), 0xFF000000u);
    EXPECT_EQ(screen.pixelAt(23, 42), 0xFF3C003Cu);
    EXPECT_EQ(screen.pixelAt(29, 45), 0xFFB40096u);
    EXPECT_EQ(screen.pixelAt(30, 45), 0xFFFF0000u);

    // An inactive layer is stage background again.
    layer->setActive(false);
    dirty({ { 0, 50, 0, 50 } });
    stage.paint();
    EXPECT_EQ(screen.pixelAt(25, 42), 0xFFFF0000u);
}

// ---- Content regions ----

class ContentRegionTest : public RenderDriverTest {
protected:
    ContentRegionTest() { context.compositing = true; }

    // A visible child of the root with cached bounds in raster units.
    SObject* child(const SRECT& bounds, SObject* parent = nullptr)
    {
        SObject* n = node();
        n->setVisible(true);
        n->setBoundsCache(bounds);
        append(parent ? parent : stage.getRoot(), n);
        return n;
    }
    std::vector<std::string> regions()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < stage.opaqueRegions().count(); ++i)
            out.push_back(text(stage.opaqueRegions()[i]));
        return out;
    }
    // n objects of 2 x 2 raster units, 10 units apart, in rows of 16.
    void separatedObjects(int n)
    {
        for (int i = 0; i < n; ++i) {
            const int32_t x = (i % 16) * 10;
            const int32_t y = (i / 16) * 10;
            child({ x, x + 2, y, y + 2 });
        }
    }
};

TEST_F(ContentRegionTest, SeparatedObjectsAreListedUpToTheCap)
{
    separatedObjects(256);
    stage.calcBounds();
    EXPECT_EQ(stage.opaqueRegions().count(), 256);
}

TEST_F(ContentRegionTest, TwoHundredFiftySevenSeparatedObjectsAbandonTheList)
{
    separatedObjects(257);
    stage.calcBounds();
    EXPECT_EQ(stage.opaqueRegions().count(), 0);
}

TEST_F(ContentRegionTest, RegionsAreGrownByAPixelAndTouchingOnesMerge)
{
    // Raster units at factor 2; each grows by 2 before the merge and the list is halved afterwards.
    SObject* group = child({ 0, 20, 0, 20 });
    child({ 24, 40, 0, 20 }, group); // touches the group once grown
    child({ 100, 120, 100, 120 });
    child({ 0, 20, 60, 80 });
    stage.calcBounds();
    EXPECT_EQ(regions(), (std::vector<std::string> { "{-1,21,-1,11}", "{49,61,49,61}", "{-1,11,29,41}" }));
}

TEST_F(ContentRegionTest, HiddenAndUndrawnNodesAddNothingAndOnlyACompositingContextGetsRegions)
{
    SObject* hidden = child({ 0, 20, 0, 20 });
    hidden->setVisible(false);
    child({ 40, 60, 40, 60 }, hidden);
    // A node the last pass did not draw (its colour transform made it invisible) covers nothing.
    child({ 80, 100, 80, 100 })->setNotDrawn(true);
    stage.calcBounds();
    // Nothing covers the stage: one empty rectangle.
    EXPECT_EQ(regions(), std::vector<std::string> { text(SRECT::empty()) });

    context.compositing = false;
    child({ 0, 20, 0, 20 });
    stage.calcBounds();
    EXPECT_TRUE(regions().empty());
}

TEST_F(ContentRegionTest, AnActive3DLayerAbandonsTheList)
{
    child({ 0, 20, 0, 20 });
    auto layer = std::make_shared<Stage3DImage>();
    layer->setRect({ 0, 10, 0, 10 });
    stage.setStage3DImage(layer);
    stage.calcBounds();
    EXPECT_EQ(regions().size(), 1u);
    layer->setActive(true);
    stage.calcBounds();
    EXPECT_TRUE(regions().empty());
}

} // namespace
} // namespace tapestry::test
