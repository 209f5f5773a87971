// The stage's render pass into pixels that live in a GPU texture, on the machine's own GL driver: the
// tree is offered to the texture's compositing interface, and what the pass leaves in the texture
// matches what it paints into memory; a solid rectangle the render pass would fill straight into the
// texture is not lost under the upload of the rasterized pixels.
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLTextureBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/render/raster/IGPUCompositing.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tapestry::test::gpu_texture_target {
namespace {

constexpr int32_t kSide = 64;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kTeal = 0xFF208080;

// A 64 x 64 pixel stage at factor 2 drawn by the stage renderer, first into a memory screen, then into
// a render texture of the GPU engine (whose renderer is made, so that the texture can draw fills).
class GpuTextureTargetTest : public DisplayNodeFixture {
protected:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        gpu = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, kSide, kSide);
        ASSERT_TRUE(gpu->initialise());
        ASSERT_NE(gpu->acquireGPURenderer(), nullptr);
        texture.reset(dynamic_cast<GLRenderTexture*>(
            gpu->createPixelBuffer(kSide, kSide, PixelBuffer::kARGB32, kBufferRenderable)));
        ASSERT_NE(texture, nullptr);

        player.setRootMovieVersion(10);
        ASSERT_TRUE(memory.initialise());
        stage.setGpuRenderer(&memory);
        stage.setRenderer(&renderer);
        stage.setBackgroundColor(static_cast<int32_t>(kWhite), -1);
        stage.setBoundsDirty(false);
        stage.raster()->attachTarget(memory.getScreenBuffer(), nullptr, 0);
    }
    void TearDown() override
    {
        if (stage.getRoot()) {
            for (SObject* n = stage.getRoot()->firstChild(); n; n = n->nextSibling())
                n->freeRenderObjects();
        }
        stage.mainSurface()->setPixelBuffer(nullptr);
        stage.setGpuRenderer(nullptr);
        texture.reset();
        gpu.reset();
        device.reset();
    }

    // A visible child of the root filled with the colour over the rectangle (raster units): two
    // straight vertical edges over one solid fill, which the render pass may fill as a rectangle.
    SObject* rectNode(SRECT r, uint32_t argb)
    {
        SObject* n = node();
        n->setVisible(true);
        auto* fill = new RColor();
        fill->setSolid(nullptr, (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff, argb >> 24);
        fill->buildCache(stage.raster());
        n->fills = fill;
        side(n, r.xmax, r.ymax, r.ymin, fill, -1);
        side(n, r.xmin, r.ymin, r.ymax, fill, 1);
        n->setBoundsCache(r);
        append(stage.getRoot(), n);
        return n;
    }
    void side(SObject* n, int32_t x, int32_t y0, int32_t y1, RColor* fill, int8_t dir)
    {
        REdge* e = playerEdgeAllocator(&player)->allocateEdge();
        *e = {};
        e->anchor1x = e->controlx = e->anchor2x = x;
        e->anchor1y = std::min(y0, y1);
        e->anchor2y = std::max(y0, y1);
        e->controly = (e->anchor1y + e->anchor2y) / 2;
        e->isLine = 1;
        e->rule = REdge::kNonZero;
        e->dir = dir;
        e->fill1 = fill;
        e->next = n->edges;
        n->edges = e;
    }

    // The whole stage painted into memory, then into the texture; both as rows of 0xAARRGGBB.
    std::vector<uint32_t> paintIntoMemory()
    {
        stage.mainSurface()->setPixelBuffer(memory.getScreenBuffer());
        stage.paint();
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
                pixels.push_back(memory.getScreenBuffer()->pixelAt(x, y));
        return pixels;
    }
    std::vector<uint32_t> paintIntoTexture()
    {
        stage.mainSurface()->setPixelBuffer(texture.get());
        gpu->makeCurrent();
        stage.paint();
        // Read back top row first, as 0xAARRGGBB words.
        std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
        EXPECT_TRUE(texture->readPixels(reinterpret_cast<uint8_t*>(pixels.data()), kSide * 4, 0, 0, kSide, kSide));
        return pixels;
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, int32_t x, int32_t y)
    {
        return pixels[static_cast<size_t>(y) * kSide + x];
    }
    // The largest difference of one channel between the two images.
    static int32_t largestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        int32_t largest = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int32_t shift = 0; shift < 32; shift += 8)
                largest = std::max(largest,
                    std::abs(
                        static_cast<int32_t>((a[i] >> shift) & 0xff) - static_cast<int32_t>((b[i] >> shift) & 0xff)));
        return largest;
    }

    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { kSide, kSide };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> gpu;
    std::unique_ptr<GLRenderTexture> texture;
    testing::TestRasterHost rasterHost;
    MemoryDisplayContext memory { DisplayContext::Kind::CpuScreen, kSide, kSide, PixelBuffer::kARGB32 };
    DisplayList stage { &player, &rasterHost };
    StageRenderer renderer;
};

TEST_F(GpuTextureTargetTest, TheTreeIsOfferedAndTheTextureMatchesTheSoftwarePixels)
{
    SObject* red = rectNode({ 20, 60, 20, 60 }, kRed);
    SObject* teal = rectNode({ 70, 110, 10, 90 }, kTeal);
    const std::vector<uint32_t> software = paintIntoMemory();
    EXPECT_EQ(at(software, 15, 15), kRed);
    EXPECT_FALSE(red->compositingMark());

    const std::vector<uint32_t> drawn = paintIntoTexture();
    // Every node was accepted by the texture's compositing interface.
    EXPECT_TRUE(red->compositingMark());
    EXPECT_TRUE(teal->compositingMark());
    // The solid rectangles are there, over the background: the texture refused to fill them while
    // the rasterized copy of the area waited for its upload, so the rasterizer drew them.
    EXPECT_EQ(at(drawn, 15, 15), kRed);
    EXPECT_EQ(at(drawn, 45, 30), kTeal);
    EXPECT_EQ(at(drawn, 5, 5), kWhite);
    EXPECT_LE(largestDifference(software, drawn), 2);
    EXPECT_EQ(texture->lockCount(), 0);
    EXPECT_EQ(texture->drawingInterface(), texture.get());
}

TEST_F(GpuTextureTargetTest, ATreeTheTextureCannotTakeIsRasterizedWithTheInterfaceWithdrawn)
{
    // A node with blend mode 9 cannot be drawn straight into the texture: the whole tree is
    // rasterized, and the interface is offered again after the pass.
    SObject* blended = rectNode({ 20, 60, 20, 60 }, kRed);
    blended->setBlendMode(9);
    rectNode({ 70, 110, 10, 90 }, kTeal);
    const std::vector<uint32_t> software = paintIntoMemory();
    const std::vector<uint32_t> drawn = paintIntoTexture();
    EXPECT_FALSE(blended->compositingMark());
    EXPECT_EQ(at(drawn, 45, 30), kTeal);
    EXPECT_LE(largestDifference(software, drawn), 2);
    EXPECT_EQ(texture->drawingInterface(), texture.get());
}

TEST_F(GpuTextureTargetTest, TheRenderModeIndicatorTellsWhetherTheTreeWentStraightIntoTheTexture)
{
    struct Case {
        uint8_t blendMode;
        uint32_t inner;
        uint32_t rect;
    };
    // Blend mode 9 over white shows the rectangle's difference from white.
    const Case cases[] = { { 0, 0xFF00FF00u, kRed }, { 9, 0xFF0000FFu, 0xFF00FFFFu } };
    SObject* n = rectNode({ 60, 100, 60, 100 }, kRed);
    stage.setShowRenderMode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blendMode);
        n->setBlendMode(c.blendMode);
        const std::vector<uint32_t> drawn = paintIntoTexture();
        EXPECT_EQ(at(drawn, 3, 3), 0xFF000000u);
        EXPECT_EQ(at(drawn, 10, 10), 0xFF000000u);
        EXPECT_EQ(at(drawn, 6, 6), c.inner);
        EXPECT_EQ(at(drawn, 11, 11), kWhite);
        // The texture draws the indicator over what was uploaded.
        EXPECT_EQ(at(drawn, 40, 40), c.rect);
    }
    // The memory screen of a software display shows none.
    const std::vector<uint32_t> software = paintIntoMemory();
    EXPECT_EQ(at(software, 6, 6), kWhite);
}

TEST_F(GpuTextureTargetTest, TheFocusRectangleAndRedrawOutlineAreDrawnOverTheUpload)
{
    rectNode({ 20, 60, 20, 60 }, kTeal);
    SObject* button = node();
    button->setSurface(stage.mainSurface());
    stage.mainSurface()->addRef();
    stage.tracker(0).button = button;
    stage.setFocusRect(button, { 80, 120, 80, 120 });
    player.showRedrawRegions = true;
    const std::vector<uint32_t> software = paintIntoMemory();
    const std::vector<uint32_t> drawn = paintIntoTexture();
    // Pixels: the outline one pixel wide inside the stage, the focus rectangle three wide from 40
    // to 60, the same as in memory.
    struct Probe {
        int32_t x, y;
        uint32_t argb;
    };
    const Probe probes[] = { { 0, 32, kRed }, { 63, 32, kRed }, { 32, 0, kRed }, { 32, 63, kRed }, { 1, 32, kWhite },
        { 40, 50, 0xFFFFFF00u }, { 42, 50, 0xFFFFFF00u }, { 43, 50, kWhite }, { 50, 59, 0xFFFFFF00u } };
    for (const Probe& p : probes) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(at(software, p.x, p.y), p.argb);
        EXPECT_EQ(at(drawn, p.x, p.y), p.argb);
    }
    stage.tracker(0).button = nullptr;
    button->setSurface(nullptr);
}

TEST_F(GpuTextureTargetTest, RasterizedAndRendererDrawnPixelsLandInTheSamePlaceAndColour)
{
    // A red rectangle in the top left corner over white, once written by the CPU into the texture's
    // locked copy and uploaded, once filled by the GPU renderer: both read back alike, red at the
    // top left.
    const SRECT corner { 0, 24, 0, 10 };
    auto readBack = [&] {
        std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
        EXPECT_TRUE(texture->readPixels(reinterpret_cast<uint8_t*>(pixels.data()), kSide * 4, 0, 0, kSide, kSide));
        return pixels;
    };
    gpu->makeCurrent();
    ASSERT_TRUE(texture->fill(nullptr, kWhite));
    ASSERT_TRUE(texture->lockPixels(&corner, 1));
    for (int32_t y = corner.ymin; y < corner.ymax; ++y)
        for (int32_t x = corner.xmin; x < corner.xmax; ++x)
            std::memcpy(texture->baseAddress() + static_cast<ptrdiff_t>(y) * texture->rowBytes() + x * 4, &kRed, 4);
    texture->unlockPixels(0);
    const std::vector<uint32_t> rasterized = readBack();

    ASSERT_TRUE(texture->fill(nullptr, kWhite));
    ASSERT_TRUE(texture->fill(&corner, kRed));
    const std::vector<uint32_t> rendered = readBack();

    struct Probe {
        int32_t x, y;
        uint32_t argb;
    };
    const Probe probes[] = { { 0, 0, kRed }, { 23, 9, kRed }, { 24, 9, kWhite }, { 23, 10, kWhite }, { 0, 63, kWhite },
        { 63, 0, kWhite }, { 63, 63, kWhite } };
    for (const Probe& p : probes) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(at(rendered, p.x, p.y), p.argb);
        EXPECT_EQ(at(rasterized, p.x, p.y), p.argb);
    }
    EXPECT_EQ(rasterized, rendered);
}

} // namespace
} // namespace tapestry::test::gpu_texture_target
