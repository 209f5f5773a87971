// The render driver on the machine's own GL driver: a stage painted by the GPU engine's renderer
// into the screen, read back from what the surface presented.
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

constexpr int32_t kSize = 64;

// Draws a 4 x 4 bitmap stretched to 16 x 16 pixels at (8, 8) and a solid rectangle at (40, 40)
// through the stage's GPU renderer, as the character renderer does.
class BitmapTreeRenderer final : public DisplayRenderer {
public:
    void updateBounds(DisplayList&) override { }
    void globalBounds(SObject&, SRECT& out) override { out.setEmpty(); }
    void renderTree(DisplayList& displayList, RRaster& raster) override
    {
        GPURenderer* gpu = displayList.getGPUInterface();
        if (!gpu)
            return;
        ++passes;
        const float f = static_cast<float>(raster.factor);
        RenderContext placed;
        placed.matrix.setFromDoubles(f, 0, 0, f, 0, 0);
        if (gpu->setFillProgram(BitmapPaint { &bitmap, { 4, 0, 0, 4, 8, 8 } }, placed))
            gpu->drawRect(8, 8, 24, 24);
        if (gpu->setFillProgram(PaintColor { 0xff00ff00u }, placed))
            gpu->drawRect(40, 40, 56, 56);
    }

    testing::MemoryFillBitmap bitmap { 4, 4 };
    int passes = 0;
};

class RenderDriverGLTest : public DisplayNodeFixture {
protected:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        gpu = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, kSize, kSize);
        ASSERT_TRUE(gpu->initialise());
        for (int32_t i = 0; i < 16; ++i)
            tree.bitmap.set32(i % 4, i / 4, (i % 2) ? 0xffff0000u : 0xff0000ffu);
        player.setRootMovieVersion(10);
        stage.setGpuRenderer(gpu.get());
        stage.setRenderer(&tree);
        stage.setBackgroundColor(static_cast<int32_t>(0xff336699u), -1);
    }
    void TearDown() override
    {
        stage.setGpuRenderer(nullptr);
        gpu.reset();
        device.reset();
    }
    int32_t factor() { return stage.mainSurface()->raster().factor; }
    void dirty(const SRECT& pixels)
    {
        const int32_t f = factor();
        InvalidateRect(*stage.mainSurface(), { pixels.xmin * f, pixels.xmax * f, pixels.ymin * f, pixels.ymax * f }, 0);
    }
    // The presented pixel at (x, y) from the top, 0xAARRGGBB.
    uint32_t presented(int32_t x, int32_t y)
    {
        int32_t w = 0;
        int32_t h = 0;
        const uint32_t* frame = gpu->glSurface()->presentedFrame(w, h);
        if (!frame || x >= w || y >= h)
            return 0;
        return frame[static_cast<size_t>(y) * w + x];
    }

    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { kSize, kSize };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> gpu;
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    BitmapTreeRenderer tree;
};

TEST_F(RenderDriverGLTest, TheGpuEnginePaintsTheStageThroughItsRenderer)
{
    ASSERT_NE(stage.getGPUInterface(), nullptr);
    EXPECT_EQ(stage.getGPUInterface(), gpu->currentGPURenderer());
    dirty({ 0, kSize, 0, kSize });
    stage.paint();
    EXPECT_EQ(tree.passes, 1);
    gpu->present(0);
    EXPECT_EQ(presented(2, 2), 0xff336699u);
    EXPECT_EQ(presented(9, 9), 0xff0000ffu);
    EXPECT_EQ(presented(13, 9), 0xffff0000u);
    EXPECT_EQ(presented(30, 30), 0xff336699u);
    EXPECT_EQ(presented(45, 50), 0xff00ff00u);
    // The bitmap's texture stays for the next paint.
    auto* renderer = static_cast<GLRenderer*>(stage.getGPUInterface());
    EXPECT_EQ(renderer->bitmapTextureCount(), 1);

    // Two dirty rectangles are one pass. This driver's screen is cleared whole for each frame (its
    // surface is not kept between presents): the new background is everywhere and the whole tree
    // is drawn again.
    stage.setBackgroundColor(static_cast<int32_t>(0xffffffffu), -1);
    stage.mainSurface()->clearDirtyRects();
    dirty({ 0, 4, 0, 4 });
    dirty({ 44, 60, 44, 60 });
    stage.paint();
    EXPECT_EQ(tree.passes, 2);
    gpu->present(0);
    EXPECT_EQ(presented(2, 2), 0xffffffffu);
    EXPECT_EQ(presented(30, 30), 0xffffffffu);
    EXPECT_EQ(presented(50, 50), 0xff00ff00u);
    EXPECT_EQ(presented(9, 9), 0xff0000ffu);
    // The pass draws the whole tree under the frame's mask: the bitmap was drawn, its texture stays.
    EXPECT_EQ(renderer->bitmapTextureCount(), 1);
}

} // namespace
} // namespace tapestry::test
