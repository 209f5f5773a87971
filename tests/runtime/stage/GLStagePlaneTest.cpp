// A system player's plane on a GL display, on the machine's own GL driver: the view hands the plane
// to the display, which composites its picture under the stage; the frame presented equals the
// stage drawn alone with the picture composed under it in memory, as the view does for software
// displays.
#include "runtime/stage/GLStagePlane.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/stage/SystemVideoPlane.h"
#include "runtime/stage/View.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace tapestry::test {
namespace {

constexpr int32_t kStageSize = 64;

// The stage over the plane, drawn by the GPU engine's renderer: opaque green over the plane's right
// edge, translucent white over its top-left corner, and nothing over the rest. The CPU engine's
// stage stays empty (transparent).
class StageOverPlane final : public DisplayRenderer {
public:
    void updateBounds(DisplayList&) override { }
    void globalBounds(SObject&, SRECT& out) override { out.setEmpty(); }
    void renderTree(DisplayList& displayList, RRaster& raster) override
    {
        GPURenderer* gpu = displayList.getGPUInterface();
        if (!gpu)
            return;
        const float f = static_cast<float>(raster.factor);
        RenderContext placed;
        placed.matrix.setFromDoubles(f, 0, 0, f, 0, 0);
        if (gpu->setFillProgram(PaintColor { 0xff00ff00u }, placed))
            gpu->drawRect(30, 10, 50, 20);
        if (gpu->setFillProgram(PaintColor { 0x80ffffffu }, placed))
            gpu->drawRect(2, 2, 14, 14);
    }
};

// The stage's root over a GL engine's screen (the parameter is the engine's render kind: 2 the GPU
// engine, 1 the CPU engine), and the player's view, which owns the display.
class GLStagePlaneTest : public ::testing::TestWithParam<int32_t> {
protected:
    GLStagePlaneTest()
    {
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>(24, 21));
        player.setRenderMode(CorePlayer::RenderGpu);
        view = std::make_unique<View>(&player, &stage);
    }
    ~GLStagePlaneTest() override
    {
        view.reset();
        stageOwner.reset();
        fixture.gc->destroyAllObjects();
    }
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        auto surface = std::make_unique<host::EglPlatformSurface>(&owner, *device, profile);
        std::unique_ptr<GLDisplayContext> context;
        if (GetParam() == 2)
            context = std::make_unique<GLGPUDisplayContext>(std::move(surface), &host, kStageSize, kStageSize);
        else
            context = std::make_unique<GLCPUDisplayContext>(std::move(surface), &host, kStageSize, kStageSize);
        ASSERT_TRUE(context->initialise());
        gpu = context.get();
        view->attachDisplayContext(context.release());
        ASSERT_EQ(gpu->renderKind(), GetParam());
        ASSERT_EQ(stage.getGPUInterface() != nullptr, GetParam() == 2);
        stage.setRenderer(&tree);
        // A 32 x 24 picture of distinct pixels.
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 32; ++x)
                picture.push_back(0xff000000u | uint32_t(x * 8) << 16 | uint32_t(y * 10) << 8 | uint32_t((x + y) * 3));
    }
    void TearDown() override
    {
        view->releaseDisplayContext();
        stage.setRenderer(nullptr);
    }
    // Paints the whole stage through the view and answers the presented frame, top row first.
    std::vector<uint32_t> paintFrame(bool whole = true)
    {
        if (whole)
            stage.invalidateAll();
        view->paint();
        gpu->present(0);
        int32_t w = 0;
        int32_t h = 0;
        const uint32_t* frame = gpu->glSurface()->presentedFrame(w, h);
        if (!frame || w != kStageSize || h != kStageSize)
            return {};
        return std::vector<uint32_t>(frame, frame + static_cast<size_t>(w) * h);
    }
    // The frame's pixels composed over the plane in memory.
    std::vector<uint32_t> composedInMemory(std::vector<uint32_t> frame, const SystemVideoPlane& plane)
    {
        PixelBuffer pixels(kStageSize, kStageSize, PixelBuffer::kARGB32);
        pixels.lockPixels(nullptr, 0);
        for (int32_t y = 0; y < kStageSize; ++y)
            for (int32_t x = 0; x < kStageSize; ++x)
                reinterpret_cast<uint32_t*>(pixels.row(y))[x] = frame[size_t(y) * kStageSize + x];
        pixels.unlockPixels(0);
        plane.composeUnder(pixels);
        pixels.lockPixels(nullptr, 0);
        for (int32_t y = 0; y < kStageSize; ++y)
            for (int32_t x = 0; x < kStageSize; ++x)
                frame[size_t(y) * kStageSize + x] = reinterpret_cast<uint32_t*>(pixels.row(y))[x];
        pixels.unlockPixels(0);
        return frame;
    }
    // Pixels of the two frames inside the area (the whole frame by default) differing by more than
    // a level in a channel.
    static int32_t differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
        const SRECT& area = { 0, kStageSize, 0, kStageSize })
    {
        int32_t count = 0;
        for (int32_t y = area.ymin; y < area.ymax; ++y)
            for (int32_t x = area.xmin; x < area.xmax; ++x) {
                const size_t i = size_t(y) * kStageSize + x;
                for (int shift = 0; shift < 32; shift += 8)
                    if (std::abs(int32_t(a[i] >> shift & 0xff) - int32_t(b[i] >> shift & 0xff)) > 1) {
                        ++count;
                        break;
                    }
            }
        return count;
    }

    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    TestPlayer player { &registry, fixture.gc };
    testing::TestRasterHost rasterHost;
    // The stage goes before the collector's objects (its root is one of them).
    std::unique_ptr<DisplayList> stageOwner = std::make_unique<DisplayList>(&player, &rasterHost);
    DisplayList& stage = *stageOwner;
    std::unique_ptr<View> view;
    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { kStageSize, kStageSize };
    DeviceProfile profile;
    testing::TestHost host;
    GLDisplayContext* gpu = nullptr;
    StageOverPlane tree;
    std::vector<uint32_t> picture;
};

TEST_P(GLStagePlaneTest, APictureOnAPlaneShowsInTheGLFrameAsInTheSoftwareOne)
{
    SystemVideoPlane plane(view.get());
    plane.setPicture(picture.data(), 32, 24);
    plane.setPlacement({ 4, 36, 6, 30 }, { 0, 32, 0, 24 });
    view->addSystemPlane(&plane);
    plane.setShown(true);
    view->videoPlaneShownChanged();
    ASSERT_TRUE(stage.transparent());

    const std::vector<uint32_t> drawn = paintFrame();
    ASSERT_EQ(drawn.size(), size_t(kStageSize * kStageSize));
    ASSERT_NE(view->glStagePlane(), nullptr) << "the GL display draws the plane";
    EXPECT_EQ(gpu->videoLayer(), view->glStagePlane());
    PixelBuffer probe(kStageSize, kStageSize, PixelBuffer::kARGB32);
    EXPECT_FALSE(view->composeVideoPlanes(probe)) << "the plane the display draws is not composed again";

    // A new picture alone makes the view repaint the plane's rectangle.
    std::vector<uint32_t> second(picture.rbegin(), picture.rend());
    plane.setPicture(second.data(), 32, 24);
    const std::vector<uint32_t> next = paintFrame(false);
    ASSERT_EQ(next.size(), drawn.size());
    EXPECT_EQ(next[size_t(20) * kStageSize + 20], second[size_t(14) * 32 + 16]);
    if (GetParam() == 2) {
        EXPECT_EQ(next[size_t(15) * kStageSize + 32], 0xff00ff00u) << "the stage is drawn over it again";
    }
    plane.setPicture(picture.data(), 32, 24);
    paintFrame(false);

    // Placed through the display's GL plane, the stage plane moves.
    displaygl::GLVideoPlane* glPlane = view->glStagePlane()->glPlane();
    ASSERT_NE(glPlane, nullptr);
    glPlane->setPlacement({ 24, 56, 30, 54 }, { 0, 32, 0, 24 });
    EXPECT_TRUE(glPlane->changed());
    EXPECT_EQ(plane.destRect().xmin, 24);
    EXPECT_TRUE(glPlane->isShowingFrame());
    const std::vector<uint32_t> moved = paintFrame();
    ASSERT_EQ(moved.size(), drawn.size());
    EXPECT_EQ(moved[size_t(44) * kStageSize + 40], picture[size_t(14) * 32 + 16]);
    EXPECT_FALSE(glPlane->changed()) << "drawn";

    // The same stage alone, the picture composed under it in memory.
    view->removeSystemPlane(&plane);
    EXPECT_EQ(view->glStagePlane(), nullptr);
    EXPECT_EQ(gpu->videoLayer(), nullptr);
    stage.setTransparent(true);
    const std::vector<uint32_t> alone = paintFrame();
    ASSERT_EQ(alone.size(), drawn.size());
    const std::vector<uint32_t> composed = composedInMemory(alone, plane);
    if (GetParam() == 2) {
        EXPECT_EQ(differences(moved, composed), 0);
    } else {
        // The CPU engine clears its screen opaque (here the surface's white) before it draws the
        // layer and the stage over it: the two agree over the plane.
        EXPECT_EQ(differences(moved, composed, { 24, 56, 30, 54 }), 0);
        EXPECT_EQ(drawn[size_t(40) * kStageSize + 40], 0xffffffffu);
    }
    EXPECT_EQ(drawn[size_t(20) * kStageSize + 20], picture[size_t(14) * 32 + 16]) << "the picture itself";
    if (GetParam() == 2) {
        EXPECT_EQ(drawn[size_t(15) * kStageSize + 32], 0xff00ff00u) << "the opaque stage over the picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, GLStagePlaneTest, ::testing::Values(2, 1),
    [](const ::testing::TestParamInfo<int32_t>& info) { return info.param == 2 ? "GpuEngine" : "CpuEngine"; });

} // namespace
} // namespace tapestry::test
