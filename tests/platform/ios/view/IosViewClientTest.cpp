#include "platform/ios/view/IosViewClient.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/UserDefaults.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/view/CTPlayerConfiguration.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/TextEditController.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/stage/GLStagePlane.h"
#include "runtime/stage/StageVideoEntry.h"
#include "runtime/stage/SystemVideoPlane.h"
#include "runtime/text/NativeTextInput.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"
#include "tests/platform/ios/view/StageViewTestSupport.h"
#include "tests/runtime/stage/StageVideoTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tapestry::test {
namespace {

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// A 384 x 512 point stage view in portrait, shown through the shell's client on a scale-2 device.
class IosViewClientTest : public ViewFixture {
protected:
    explicit IosViewClientTest(int32_t contentVersion = 21, int32_t renderMode = CorePlayer::RenderCpu)
        : ViewFixture(contentVersion, renderMode)
    {
        offer({});
    }
    // The view's client is made again with the GL displays given.
    void offer(GLDisplayOffer gl)
    {
        auto ios = std::make_unique<IosViewClient>(view.get(), &stageView, std::move(gl));
        client = ios.get();
        view->setClient(std::move(ios));
    }
    // GL displays over the opened device, chosen by the engine type.
    static GLDisplayOffer eglDisplays(host::EglDevice* opened, int32_t engineType)
    {
        GLDisplayOffer gl;
        gl.makeSurface = [opened](GLSurfaceOwner* owner) {
            return std::make_unique<host::EglPlatformSurface>(owner, *opened, DeviceProfile {});
        };
        gl.engineType = engineType;
        return gl;
    }

    ActiveDescriptor descriptor;
    CTStageView stageView { 384, 512 };
    IosViewClient* client = nullptr;
};

class DirectModeClientTest : public IosViewClientTest {
protected:
    DirectModeClientTest()
        : IosViewClientTest(21, CorePlayer::RenderDirect)
    {
    }
};

TEST(IosViewClientAspectRatioTest, ARequestedAspectRatioTurnsTheStageByContentVersion)
{
    struct Case {
        const char* name;
        int32_t version;
        const char* request;
        // The orientation a turn under way leads to; 0 for none.
        int32_t pending;
        int32_t aspectRatio;
        bool turns;
        int32_t orientation;
    };
    const Case cases[] = {
        { "portrait pending portrait at 21", 21, "portrait", 1, 1, false, 1 },
        { "portrait pending upside down at 21", 21, "portrait", 2, 1, false, 2 },
        { "portrait pending portrait at 20", 20, "portrait", 1, 1, true, 1 },
        { "portrait pending landscape at 21", 21, "portrait", 4, 1, true, 1 },
        { "landscape pending portrait at 21", 21, "landscape", 1, 2, true, 3 },
        { "landscape pending landscape at 21", 21, "landscape", 4, 2, false, 4 },
        { "landscape pending landscape at 20", 20, "landscape", 4, 2, true, 3 },
        { "any at 20", 20, "any", 4, 3, false, 4 },
        { "any at 21", 21, "any", 1, 3, false, 1 },
        { "unknown name", 21, "square", 1, 3, false, 1 },
    };
    for (const Case& c : cases) {
        tbgc::test::ScopedHeap heap;
        ASyncManager registry;
        TestPlayer player { &registry };
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>(24, c.version));
        testing::TestRasterHost rasterHost;
        DisplayList stage { &player, &rasterHost };
        View view(&player, &stage);
        CTStageView stageView(384, 512);
        IosViewClient client(&view, &stageView);
        int32_t turnsBefore = stageView.turnCount();
        stageView.beginReorienting(c.pending);

        client.setAspectRatio(c.request);
        EXPECT_EQ(stageView.aspectRatio(), c.aspectRatio) << c.name;
        EXPECT_EQ(stageView.turnCount() > turnsBefore, c.turns) << c.name;
        EXPECT_EQ(stageView.pendingOrientation(), c.orientation) << c.name;
    }
}

TEST_F(IosViewClientTest, OrientationsMapBetweenTheStageAndThePlatform)
{
    const std::pair<int32_t, const char*> stageNames[] = {
        { 1, "default" },
        { 2, "upsideDown" },
        { 3, "rotatedRight" },
        { 4, "rotatedLeft" },
    };
    for (const auto& [number, name] : stageNames) {
        client->setOrientation(name);
        EXPECT_EQ(stageView.orientation(), number) << name;
        EXPECT_STREQ(client->getOrientation(), name);
    }
    EXPECT_STREQ(IosViewClient::stageOrientationName(0), "unknown");
    EXPECT_STREQ(IosViewClient::stageOrientationName(7), "default");
    EXPECT_EQ(IosViewClient::interfaceOrientationOf("unknown"), 0);
    EXPECT_EQ(IosViewClient::interfaceOrientationOf(nullptr), 0);

    // The device's landscape left is the stage's rotatedLeft; face up and face down read as default.
    const std::pair<int32_t, const char*> deviceNames[] = {
        { 0, "unknown" },
        { 1, "default" },
        { 2, "upsideDown" },
        { 3, "rotatedLeft" },
        { 4, "rotatedRight" },
        { 5, "default" },
        { 6, "default" },
    };
    for (const auto& [number, name] : deviceNames) {
        CTUtilities::setDeviceOrientation(number);
        EXPECT_STREQ(client->getDeviceOrientation(), name) << number;
    }
    CTUtilities::setDeviceOrientation(1);

    EXPECT_EQ(view->supportedOrientations(),
        (std::vector<std::string> { "default", "rotatedLeft", "rotatedRight", "upsideDown" }));
}

TEST_F(IosViewClientTest, TurningBetweenPortraitAndLandscapeSwapsTheContentSize)
{
    client->setOrientation("rotatedLeft");
    EXPECT_EQ(stageView.contentWidth(), 512);
    EXPECT_EQ(stageView.contentHeight(), 384);
    client->setOrientation("rotatedRight");
    EXPECT_EQ(stageView.contentWidth(), 512);
    // An unknown orientation leaves the stage as it is.
    client->setOrientation("sideways");
    EXPECT_EQ(stageView.orientation(), 3);
}

TEST(IosViewClientDescriptorTest, TheDescriptorsAspectRatioAndAutoOrientationApplyAtConstruction)
{
    ActiveDescriptor descriptor { { "CTAspectRatio", "landscape" }, { "CTAutoOrients", "YES" } };
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    TestPlayer player { &registry };
    player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>(24, 20));
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    View view(&player, &stage);
    CTStageView stageView(384, 512);
    IosViewClient client(&view, &stageView);
    EXPECT_EQ(stageView.aspectRatio(), 2);
    EXPECT_EQ(stageView.orientation(), 3);
    EXPECT_TRUE(client.getAutoOrients());
    EXPECT_TRUE(client.isInteractiveFullScreen() == false);
}

TEST_F(IosViewClientTest, TypedTextReachesTheFocusedFieldThroughTheNativeEditor)
{
    EditableField field;
    field.engine.setBounds({ 0, 2000, 0, 400 });
    client->onFocusEditText(&field);
    EXPECT_TRUE(client->activateSoftKeyboard());
    EXPECT_TRUE(client->isSoftKeyboardActive());
    ASSERT_NE(host::HostTextEditor::firstResponder(), nullptr);
    // The window's text input goes to the editor, which copies it into the field.
    stageView.insertText("hello");
    EXPECT_EQ(field.engine.getTextRange(0, field.engine.textLength(), "\n"), "hello");
    // The editor follows the field to a new place on the stage, 100 pixels further right.
    host::HostTextEditor* editor = host::HostTextEditor::firstResponder();
    const double x = editor->frame.x;
    NativeTextInput* native = client->nativeTextInput();
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(native->editsField(&field.engine));
    native->editRect(&field.engine, { 2000, 4000, 0, 400 });
    EXPECT_DOUBLE_EQ(editor->frame.x - x, 100 / CTUtilities::scale());
    EXPECT_TRUE(client->deactivateSoftKeyboard());
    EXPECT_EQ(host::HostTextEditor::firstResponder(), nullptr);
    EXPECT_FALSE(client->isSoftKeyboardActive());
    client->onFocusEditText(nullptr);
}

TEST_F(IosViewClientTest, FirstPaintFullScreenKeyboardAndPasswordMask)
{
    EXPECT_TRUE(client->paintRequested());
    EXPECT_FALSE(client->paintRequested());
    EXPECT_FALSE(client->paintRequested());

    client->setFullScreen(true, false);
    EXPECT_TRUE(stageView.isFullScreen());
    EXPECT_FALSE(client->isInteractiveFullScreen());
    // Already full screen: only the interactive flag changes.
    stageView.setFullScreen(true);
    client->setFullScreen(true, true);
    EXPECT_TRUE(client->isInteractiveFullScreen());
    client->setFullScreen(false, true);
    EXPECT_FALSE(stageView.isFullScreen());
    EXPECT_FALSE(client->isInteractiveFullScreen());

    EXPECT_TRUE(client->supportsSoftKeyboard());
    EXPECT_EQ(client->getSoftKeyboardKind(), 4);
    EXPECT_FALSE(client->isSoftKeyboardActive());
    // Without a focused text field the keyboard stays down.
    EXPECT_TRUE(client->activateSoftKeyboard());
    EXPECT_FALSE(client->isSoftKeyboardActive());
    EXPECT_TRUE(client->deactivateSoftKeyboard());
    EXPECT_FALSE(client->isSoftKeyboardActive());
    EXPECT_EQ(stageView.editingEnds(), 1);

    uint16_t text[] = { 'p', 'w', 'd', '!' };
    client->maskPasswordText(text, 3);
    EXPECT_EQ(text[0], 0x25CF);
    EXPECT_EQ(text[2], 0x25CF);
    EXPECT_EQ(text[3], '!');

    client->invalidateDisplay({ 0, 10, 0, 10 });
    EXPECT_EQ(stageView.redisplayRequests(), 1);
    EXPECT_FALSE(client->isLive());
    EXPECT_FALSE(client->isGpuRenderMode());
}

TEST_F(IosViewClientTest, TheClientSizeIsTheContentInPixelsOrTheFullScreenSource)
{
    SRECT size = SRECT::empty();
    client->getClientSize(size);
    EXPECT_TRUE(sameRect(size, { 0, 768, 0, 1024 }));
    stageView.setContentSize(100.7, 50.2);
    client->getClientSizeForDisplay(size);
    EXPECT_TRUE(sameRect(size, { 0, 201, 0, 100 }));

    // The full-screen source counts only while full screen.
    stage.setFullScreenSourceRect({ 10, 330, 20, 260 });
    client->getClientSize(size);
    EXPECT_TRUE(sameRect(size, { 0, 201, 0, 100 }));
    stageView.setFullScreen(true);
    client->getClientSize(size);
    EXPECT_TRUE(sameRect(size, { 0, 320, 0, 240 }));

    int32_t origin[2] = { 7, 7 };
    client->getScreenSize(origin, size);
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[1], 0);
    EXPECT_TRUE(sameRect(size, { 0, 201, 0, 100 }));
}

TEST_F(IosViewClientTest, TheViewMakesResizesAndReleasesItsDisplayThroughTheClient)
{
    ASSERT_TRUE(view->createOrResizeDisplay(true));
    auto* first = dynamic_cast<MemoryDisplayContext*>(view->displayContext());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind(), DisplayContext::Kind::CpuScreen);
    EXPECT_EQ(first->width(), 768);
    EXPECT_EQ(first->height(), 1024);
    EXPECT_EQ(first->pixelFormat(), 2u);
    EXPECT_NE(first->getScreenBuffer(), nullptr);
    EXPECT_EQ(stageView.displayContext(), first);
    EXPECT_TRUE(sameRect(view->viewRect(), { 0, 768, 0, 1024 }));

    // The same size keeps the display.
    EXPECT_TRUE(view->createOrResizeDisplay(false));
    EXPECT_EQ(view->displayContext(), first);

    // Turning the stage asks for a display of the new size.
    client->setOrientation("rotatedLeft");
    client->requestDisplayUpdate();
    auto* turned = dynamic_cast<MemoryDisplayContext*>(view->displayContext());
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->width(), 1024);
    EXPECT_EQ(stageView.displayContext(), turned);

    stage.mainSurface()->forgetDirtyRects();
    view->releaseDisplayContext();
    EXPECT_EQ(view->displayContext(), nullptr);
    EXPECT_EQ(stageView.displayContext(), nullptr);
    EXPECT_GT(stage.mainSurface()->dirtyCount(), 0);
}

TEST_F(DirectModeClientTest, AFailingGpuDisplayAnswersNullAndKeepsTheStageViewsDisplay)
{
    EXPECT_TRUE(client->isGpuRenderMode());
    DisplayContext* working = client->createDisplayContext(1, 3, 768, 1024, 768, 1024);
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(working->kind(), DisplayContext::Kind::GpuDirect);
    ASSERT_EQ(stageView.displayContext(), working);

    stageView.setContentSize(0, 0);
    EXPECT_EQ(client->createDisplayContext(1, 3, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(stageView.displayContext(), working);
    // The view cannot make a display of no size either.
    EXPECT_FALSE(view->createOrResizeDisplay(true));
    delete working;
}

// With GL displays offered the render engine type chooses the display: 3 the GPU engine, 4 the CPU
// engine, any other the screen context, each over the machine's own EGL driver.
TEST_F(IosViewClientTest, TheRenderEngineTypeChoosesTheGlDisplay)
{
    auto device = host::EglDevice::open();
    ASSERT_TRUE(device.ok()) << device.error().message;
    host::EglDevice* opened = device->get();
    SRECT size;
    client->getClientSize(size);
    const std::pair<int32_t, int32_t> cases[] = { { 3, 2 }, { 4, 1 }, { 0, 0 }, { 7, 0 } };
    for (auto [type, kind] : cases) {
        offer(eglDisplays(opened, type));
        std::unique_ptr<DisplayContext> display(
            client->createDisplayContext(0, 0, size.xmax, size.ymax, size.xmax, size.ymax));
        ASSERT_NE(display, nullptr) << type;
        EXPECT_EQ(display->renderKind(), kind) << type;
        EXPECT_NE(display->glSurface(), nullptr) << type;
        EXPECT_EQ(stageView.displayContext(), display.get());
        client->displayReleased(display.get());
    }
    offer({});
    std::unique_ptr<DisplayContext> memory(client->createDisplayContext(0, 0, size.xmax, size.ymax, 0, 0));
    EXPECT_NE(dynamic_cast<MemoryDisplayContext*>(memory.get()), nullptr);
    client->displayReleased(memory.get());
}

// A sink that records the spans and events it is given.
class RecordingTelemetry final : public TelemetrySink {
public:
    uint64_t currentTime() override { return ++now; }
    void reportSpan(const char* label, uint64_t startTime, bool, int) override
    {
        spans.push_back(std::string(label) + "@" + std::to_string(startTime));
    }
    void reportEvent(const char* label, const char* text) override
    {
        events.push_back(std::string(label) + "=" + text);
    }
    uint64_t now = 0;
    std::vector<std::string> spans;
    std::vector<std::string> events;
};

// What a GL display asks of the view through the client: telemetry of the player, the rectangles
// painted for its present, rectangles added to the display list's dirty region, the player's GPU
// failure report and the teardown dropping the GPU state of the player's video.
TEST_F(IosViewClientTest, TheGlDisplayReachesTheViewThroughItsHost)
{
    auto device = host::EglDevice::open();
    ASSERT_TRUE(device.ok()) << device.error().message;
    offer(eglDisplays(device->get(), 4));
    SRECT size;
    client->getClientSize(size);
    auto* display = dynamic_cast<GLDisplayContext*>(
        client->createDisplayContext(0, 0, size.xmax, size.ymax, size.xmax, size.ymax));
    ASSERT_NE(display, nullptr);
    GLDisplayHost* host = display->host();
    ASSERT_NE(host, nullptr);
    view->attachDisplayContext(display);

    // The rectangles painted since the shell took them; none once it did.
    const std::vector<SRECT> painted = host->dirtyRects();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_TRUE(sameRect(painted[0], { 0, size.xmax, 0, size.ymax }));
    view->takePaintedRects();
    EXPECT_TRUE(host->dirtyRects().empty());

    // A rectangle of pixels goes to the dirty region in raster units; asking for the stage check,
    // only while the stage has its root (this fixture's stage has none).
    DisplaySurface& surface = *stage.mainSurface();
    surface.forgetDirtyRects();
    ASSERT_EQ(stage.getRoot(), nullptr);
    host->invalidateRect({ 10, 20, 30, 40 }, true);
    EXPECT_EQ(surface.dirtyCount(), 0);
    host->invalidateRect({ 10, 20, 30, 40 }, false);
    ASSERT_EQ(surface.dirtyCount(), 1);
    const int32_t scale = DisplayList::getRasterScale(&stage);
    const SRECT dirty = surface.dirtyRect(0);
    EXPECT_TRUE(dirty.xmin <= 10 * scale && dirty.xmax >= 20 * scale && dirty.ymin <= 30 * scale
        && dirty.ymax >= 40 * scale && dirty.xmax - dirty.xmin < 20 * scale)
        << "the rectangle scaled to raster units (the region adds its margin)";

    // Telemetry only while the player's sink streams; spans close by name, innermost first.
    RecordingTelemetry telemetry;
    EXPECT_FALSE(host->telemetryActive()) << "no sink";
    player.setTelemetry(&telemetry);
    EXPECT_FALSE(host->telemetryActive()) << "a sink that does not stream";
    telemetry.enabled = 1;
    EXPECT_TRUE(host->telemetryActive());
    host->openSpan(".rend.screen");
    host->openSpan(".rend.gl.swap");
    EXPECT_EQ(telemetry.spanDepth, 2);
    host->closeSpan(".rend.gl.swap");
    host->closeSpan(".never.opened");
    host->closeSpan(".rend.screen");
    EXPECT_EQ(telemetry.spanDepth, 0);
    EXPECT_EQ(telemetry.spans, (std::vector<std::string> { ".rend.gl.swap@2", ".rend.screen@1" }));
    host->stringMetric(".platform.gpu.kind", "opengles2");
    EXPECT_EQ(telemetry.events, (std::vector<std::string> { ".platform.gpu.kind=opengles2" }));
    player.setTelemetry(nullptr);

    // The surface settings: 8 bits a channel, presents on, the view's full-screen answer (not full
    // screen) and the player's depth-and-stencil choice (none here) as bytes.
    EXPECT_EQ(display->settings().presents, 1);
    EXPECT_EQ(display->settings().redBits, 8);
    EXPECT_EQ(display->settings().renderer, 0);
    EXPECT_EQ(display->settings().spare, 0);
    stageView.setFullScreen(true);
    SurfaceSettings fullScreen;
    EXPECT_NE(display->platformSurface()->refreshSettings(fullScreen) & 0x10, 0) << "the full-screen byte changed";
    EXPECT_EQ(fullScreen.renderer, 1);
    stageView.setFullScreen(false);

    // The player's depth-and-stencil wish (none here) and its closing reach the display.
    EXPECT_FALSE(host->wantsDepthStencil());
    EXPECT_FALSE(host->playerShuttingDown());
    player.setClosing(true);
    EXPECT_TRUE(host->playerShuttingDown());
    player.setClosing(false);

    // The GPU failure reaches the player, which keeps it for its life.
    EXPECT_FALSE(player.gpuOutOfMemory());
    host->gpuFailure();
    EXPECT_TRUE(player.gpuOutOfMemory());
    EXPECT_FALSE(player.reportGpuOutOfMemory()) << "reported once";

    // A teardown drops the GL side of the shown plane; the next paint makes it again.
    const std::vector<uint32_t> picture(16, 0xff336699u);
    SystemVideoPlane plane(view.get());
    plane.setPicture(picture.data(), 4, 4);
    plane.setPlacement({ 0, 4, 0, 4 }, { 0, 4, 0, 4 });
    plane.setShown(true);
    view->addSystemPlane(&plane);
    view->updateGLStagePlane();
    ASSERT_NE(view->glStagePlane(), nullptr);
    EXPECT_EQ(display->videoLayer(), view->glStagePlane());
    host->dropGpuObjects();
    EXPECT_EQ(view->glStagePlane(), nullptr);
    EXPECT_EQ(display->videoLayer(), nullptr);
    view->updateGLStagePlane();
    EXPECT_NE(view->glStagePlane(), nullptr);
    view->removeSystemPlane(&plane);
    EXPECT_EQ(display->videoLayer(), nullptr);
    view->releaseDisplayContext();
}

// Stage-video holes on the CPU engine over the machine's EGL driver. The first stage video's plane
// is the display's video layer, drawn under the stage; the second is composed under the presented
// frame. While the first plane shows a frame, the screen clear leaves every stage video's rectangle
// transparent, so the second plane shows through its hole; a display list that forbids holes keeps
// the stage colour there.
TEST_F(IosViewClientTest, AStageVideoPlaneShowsThroughItsHoleInTheCpuEnginesFrame)
{
    auto device = host::EglDevice::open();
    ASSERT_TRUE(device.ok()) << device.error().message;
    offer(eglDisplays(device->get(), 4));
    SRECT size;
    client->getClientSize(size);
    auto* display = dynamic_cast<GLDisplayContext*>(
        client->createDisplayContext(0, 0, size.xmax, size.ymax, size.xmax, size.ymax));
    ASSERT_NE(display, nullptr);
    view->attachDisplayContext(display);
    GLDisplayHost* host = display->host();
    stage.setBackgroundColor(0x102030, -1);

    const std::vector<uint32_t> red(16, 0xffff0000u);
    const std::vector<uint32_t> green(16, 0xff00ff00u);
    SystemVideoPlane first(view.get());
    first.setPicture(red.data(), 4, 4);
    first.setPlacement({ 0, 40, 0, 40 }, { 0, 4, 0, 4 });
    first.setShown(true);
    SystemVideoPlane second(view.get());
    second.setPicture(green.data(), 4, 4);
    second.setPlacement({ 100, 160, 100, 160 }, { 0, 4, 0, 4 });
    second.setShown(true);
    view->addSystemPlane(&first);
    view->addSystemPlane(&second);
    view->updateGLStagePlane();
    ASSERT_EQ(display->videoLayer(), view->glStagePlane());

    // The view's two stage videos, bound to the planes.
    struct Maker final : StageVideoMaker {
        int32_t stageVideoPlaneCount() override { return 2; }
        void makeStageVideos(int32_t, std::vector<StageVideoEntry*>& made) override
        {
            for (auto& video : videos)
                made.push_back(&video);
        }
        test::TestStageVideo videos[2];
    };
    auto maker = std::make_shared<Maker>();
    maker->videos[0].plane = &first;
    maker->videos[1].plane = &second;
    view->setStageVideoMaker(maker);
    view->ensureStageVideoList();
    maker->videos[0].pixels = { 0, 40, 0, 40 };
    maker->videos[1].pixels = { 100, 160, 100, 160 };

    std::vector<SRECT> holes;
    ASSERT_TRUE(host->stageVideoHoles(holes));
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_TRUE(sameRect(holes[1], { 100, 160, 100, 160 }));

    // The stage painted transparent (as it is while a plane shows), then presented and read back,
    // the planes that are not the display's composed under the frame.
    PixelBuffer* screen = display->getScreenBuffer();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->lockPixels(nullptr, 0));
    screen->clearRect(nullptr);
    screen->unlockPixels(0);
    auto presented = [&](int32_t x, int32_t y) {
        display->present(0);
        int32_t width = 0;
        int32_t height = 0;
        const uint32_t* words = display->glSurface()->presentedFrame(width, height);
        EXPECT_NE(words, nullptr);
        if (!words || x >= width || y >= height)
            return 0u;
        PixelBuffer frame(width, height, PixelBuffer::kARGB32);
        EXPECT_TRUE(frame.lockPixels(nullptr, 0));
        for (int32_t row = 0; row < height; ++row)
            std::memcpy(frame.row(row), words + static_cast<size_t>(row) * width, static_cast<size_t>(width) * 4);
        frame.unlockPixels(0);
        view->composeVideoPlanes(frame);
        EXPECT_TRUE(frame.lockPixels(nullptr, 0));
        const uint32_t pixel = reinterpret_cast<const uint32_t*>(frame.row(y))[x];
        frame.unlockPixels(0);
        return pixel;
    };
    EXPECT_EQ(presented(130, 130), 0xff00ff00u) << "the second plane shows through its hole";
    EXPECT_EQ(presented(80, 80), 0xff102030u) << "the stage colour around the holes";

    stage.setAllowsStageVideoHoles(false);
    EXPECT_FALSE(host->stageVideoHoles(holes));
    EXPECT_EQ(presented(130, 130), 0xff102030u) << "no hole: the stage colour hides the plane";
    stage.setAllowsStageVideoHoles(true);

    // Without a frame on the first plane there are no holes at all.
    first.setPicture(nullptr, 0, 0);
    EXPECT_FALSE(first.isShowingFrame());
    EXPECT_FALSE(host->stageVideoHoles(holes));

    view->removeSystemPlane(&second);
    view->removeSystemPlane(&first);
    view->releaseDisplayContext();
}

TEST_F(IosViewClientTest, OffscreenDisplaysHaveTheRectanglesSize)
{
    std::unique_ptr<DisplayContext> offscreen(client->createOffscreenContext(10, 74, 0, 32));
    auto* memory = dynamic_cast<MemoryDisplayContext*>(offscreen.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->kind(), DisplayContext::Kind::Offscreen);
    EXPECT_EQ(memory->width(), 64);
    EXPECT_EQ(memory->height(), 32);
    EXPECT_EQ(client->createOffscreenContext(5, 5, 0, 10), nullptr);
    EXPECT_EQ(client->createOffscreenContext(INT32_MIN, INT32_MAX, 0, 10), nullptr);
    EXPECT_EQ(stageView.displayContext(), nullptr);
}

TEST(PlayerConfigurationTest, RenderingSettingsComeFromTheDescriptorAndTheUserDefaults)
{
    EXPECT_EQ(CTPlayerConfiguration::displayQuality(), 1);
    EXPECT_EQ(CTPlayerConfiguration::pixelFormat(), 2);
    EXPECT_EQ(CTPlayerConfiguration::renderingEngineType(), 1);
    EXPECT_EQ(CTPlayerConfiguration::textureUploadTracking(), 0);
    const std::pair<const char*, int32_t> modes[] = { { "direct", 4 }, { "gpu", 3 }, { "cpu", 1 }, { "auto", 1 } };
    for (const auto& [mode, engine] : modes) {
        ActiveDescriptor descriptor { { "renderMode", mode } };
        EXPECT_EQ(CTPlayerConfiguration::renderingEngineType(), engine) << mode;
    }
    {
        ActiveDescriptor descriptor { { "CTTextureUploadTracking", "YES" } };
        EXPECT_EQ(CTPlayerConfiguration::textureUploadTracking(), 1);
    }

    EXPECT_FALSE(CTPlayerConfiguration::isAccelerometerMuted());
    UserDefaults::standard().setBool("LPIsAccelerometerMuted", true);
    UserDefaults::standard().setBool("LPIsCoreSurfaceEnabled", true);
    EXPECT_TRUE(CTPlayerConfiguration::isAccelerometerMuted());
    EXPECT_TRUE(CTPlayerConfiguration::isCoreSurfaceEnabled());
    UserDefaults::standard().removeKey("LPIsAccelerometerMuted");
    UserDefaults::standard().removeKey("LPIsCoreSurfaceEnabled");
    EXPECT_FALSE(CTPlayerConfiguration::isCoreSurfaceEnabled());
}

} // namespace
} // namespace tapestry::test
