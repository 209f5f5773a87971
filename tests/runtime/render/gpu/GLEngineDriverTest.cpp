/*
 * Drives the GPU and CPU display contexts on a real EGL driver and checks render-texture fills,
 * scrolls, store syncs and video-layer draws by their pixels or counts. Drawing lands in the
 * fixture's texture, and syncToStore copies it into a MemoryStore when the GPU side is newer or
 * the store is empty. The store's public counters show which happened. Device, context, renderer
 * and texture have to be made in that order.
 */
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderTextureTarget.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

constexpr uint32_t kRed = 0xffff0000u;
constexpr uint32_t kGreen = 0xff00ff00u;
constexpr uint32_t kBlue = 0xff0000ffu;

// A bitmap store in memory: format 5 rows of width x 4 bytes, allocated on request.
class MemoryStore final : public PixelStore {
public:
    MemoryStore(int32_t width, int32_t height)
        : m_width(width)
        , m_height(height)
    {
    }
    bool allocate(int32_t format, int32_t width, int32_t height, const GifColourTable*, bool, bool) override
    {
        ++allocations;
        m_format = format;
        m_width = width;
        m_height = height;
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        return true;
    }
    bool hasBits() const override { return !pixels.empty(); }
    void lockBits(int32_t mode) override { lockedFor = mode; }
    void unlockBits() override { }
    // at() reads whole words, so on a little-endian machine red, 0xffff0000, has to be written
    // here as the bytes 00 00 ff ff.
    uint8_t* getPixels() override { return reinterpret_cast<uint8_t*>(pixels.data()); }
    void freeBits(int32_t) override { pixels.clear(); }
    int32_t format() const override { return m_format; }
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t rowBytes() const override { return m_width * 4; }
    bool hasAlpha() const override { return true; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t format) override { m_format = format; }
    void setSize(int32_t width, int32_t height, int32_t) override
    {
        m_width = width;
        m_height = height;
    }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }
    // Needs allocated pixels and coordinates inside the store, since nothing is checked: (2, 1) at
    // width 20 reads element 22.
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * m_width + x]; }

    std::vector<uint32_t> pixels;
    int32_t allocations = 0;
    int32_t lockedFor = -1;

private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_format = 0;
};

// A video layer that counts its draws.
class CountingVideoLayer final : public GLVideoLayer {
public:
    bool changed() const override { return picture; }
    SRECT rect() const override { return SRECT { 4, 20, 8, 16 }; }
    bool drawLayerTexture(GLDisplayContext&) override
    {
        ++draws;
        return true;
    }
    bool picture = true;
    int32_t draws = 0;
};

// The GPU engine on the machine's own driver with its renderer, and a 20 x 10 render texture made
// as the engine makes bitmaps.
class GLEngineDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        gpu = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, 64, 64);
        ASSERT_TRUE(gpu->initialise());
        ASSERT_NE(gpu->acquireGPURenderer(), nullptr);
        PixelBuffer* made = gpu->createPixelBuffer(20, 10, PixelBuffer::kARGB32, kBufferRenderable);
        // The cast gives null for a null buffer or any other kind of buffer, which the next line
        // turns into a failed set-up.
        texture.reset(dynamic_cast<GLRenderTextureTarget*>(made));
        ASSERT_NE(texture, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even after a failed SetUp, where resetting a null pointer does nothing.
        // The texture goes first because GL objects can be deleted only while their context
        // exists, and the context was built on the device.
        texture.reset();
        gpu.reset();
        device.reset();
    }
    // The texture as the bitmap store reads it (top row first, 0xAARRGGBB).
    MemoryStore readBack()
    {
        MemoryStore store(20, 10);
        // EXPECT is used because ASSERT returns without a value and would not compile in a
        // function that returns a store.
        EXPECT_TRUE(texture->syncToStore(store));
        return store;
    }

    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { 64, 64 };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> gpu;
    std::unique_ptr<GLRenderTextureTarget> texture;
};

TEST_F(GLEngineDriverTest, FillsGoThroughTheRendererAndTheStoreSyncsOnlyNewerDrawing)
{
    // Without a rectangle the whole texture is cleared; a rectangle is filled with y from the top.
    ASSERT_TRUE(texture->fill(nullptr, kRed));
    // SRECT lists xmin, xmax, ymin, ymax with exclusive maxima: this covers columns 2 to 5 and
    // rows 1 to 3, so (5, 3) is blue while (6, 3) and (5, 4) stay red.
    texture->fillRect(SRECT { 2, 6, 1, 4 }, kBlue);
    EXPECT_TRUE(texture->gpuNewer());
    MemoryStore store(20, 10);
    ASSERT_TRUE(texture->syncToStore(store));
    EXPECT_EQ(store.allocations, 1);
    EXPECT_EQ(store.format(), 5);
    EXPECT_EQ(store.lockedFor, 1);
    EXPECT_FALSE(texture->gpuNewer());
    EXPECT_EQ(store.at(0, 0), kRed);
    EXPECT_EQ(store.at(2, 1), kBlue);
    EXPECT_EQ(store.at(5, 3), kBlue);
    EXPECT_EQ(store.at(6, 3), kRed);
    EXPECT_EQ(store.at(5, 4), kRed);
    EXPECT_EQ(store.at(19, 9), kRed);

    // Nothing newer on the GPU: a store with pixels is left alone.
    store.pixels[0] = 0;
    // The zero written by hand is a marker: a copy would bring the red back.
    ASSERT_TRUE(texture->syncToStore(store));
    EXPECT_EQ(store.at(0, 0), 0u);
    EXPECT_EQ(store.allocations, 1);
    // A new fill makes the texture newer again.
    texture->fillRect(SRECT { 0, 1, 0, 1 }, kGreen);
    ASSERT_TRUE(texture->syncToStore(store));
    EXPECT_EQ(store.at(0, 0), kGreen);
    EXPECT_EQ(store.at(1, 0), kRed);
}

TEST_F(GLEngineDriverTest, ShiftedRegionsAreDrawnFromACopyClippedToTheBuffer)
{
    texture->fillRect(SRECT { 0, 10, 0, 10 }, kRed);
    texture->fillRect(SRECT { 10, 20, 0, 10 }, kGreen);
    // Right 5 and down 2: columns 5 to 19 of rows 2 to 9 take what lay 5 left and 2 up.
    texture->scrollPixels(5, 2, 10, 20);
    MemoryStore shifted = readBack();
    // (12, 5) takes (7, 3) and (14, 9) takes (9, 7), both red; (15, 5) takes (10, 3), the first
    // green column. Column 2 lies left of the shifted area and keeps its red.
    EXPECT_EQ(shifted.at(12, 5), kRed);
    EXPECT_EQ(shifted.at(14, 9), kRed);
    EXPECT_EQ(shifted.at(15, 5), kGreen);
    EXPECT_EQ(shifted.at(12, 1), kGreen) << "rows above the shifted area keep their pixels";
    EXPECT_EQ(shifted.at(2, 5), kRed);

    // Left 5: the destination starts at column 0 with the source 5 further right.
    texture->fillRect(SRECT { 0, 10, 0, 10 }, kRed);
    texture->fillRect(SRECT { 10, 20, 0, 10 }, kGreen);
    texture->scrollPixels(-5, 0, 10, 20);
    MemoryStore left = readBack();
    // Column x takes column x + 5: 4 reads 9, 5 reads 10 and 14 reads 19. Column 17 would need 22,
    // outside the buffer, so it keeps its green.
    EXPECT_EQ(left.at(4, 3), kRed);
    EXPECT_EQ(left.at(5, 3), kGreen);
    EXPECT_EQ(left.at(14, 3), kGreen);
    EXPECT_EQ(left.at(17, 3), kGreen);
    EXPECT_GE(gpu->scratchWidth(), 20);
}

TEST_F(GLEngineDriverTest, AStoreWithoutPixelsIsAllocatedAndFilledEvenWithNothingNewer)
{
    texture->fill(nullptr, kBlue);
    MemoryStore first = readBack();
    EXPECT_EQ(first.at(10, 5), kBlue);
    // The first read-back has already cleared the newer flag, so only the missing pixels of this
    // store can cause the copy.
    MemoryStore second(20, 10);
    ASSERT_TRUE(texture->syncToStore(second));
    EXPECT_EQ(second.allocations, 1);
    EXPECT_EQ(second.at(19, 9), kBlue);
}

TEST_F(GLEngineDriverTest, TheVideoLayerIsCompositedOncePerFrameAndCountedOnce)
{
    CountingVideoLayer layer;
    gpu->drawLayers();
    EXPECT_TRUE(gpu->setVideoLayer(&layer, 0));
    EXPECT_TRUE(gpu->setVideoLayer(&layer, 0));
    EXPECT_EQ(gpu->videoLayerCount(), 1);
    EXPECT_TRUE(gpu->hasCompositingLayers());
    layer.picture = false;
    EXPECT_FALSE(gpu->hasCompositingLayers());
    // With picture false the layer is still drawn, and this is its first draw: the call at the
    // start of the test ran before any layer was set.
    gpu->drawLayers();
    EXPECT_EQ(layer.draws, 1);
    // The context outlives this local layer, so the pointer is taken out before the test returns.
    EXPECT_TRUE(gpu->setVideoLayer(nullptr, 0));
    EXPECT_EQ(gpu->videoLayerCount(), 0);
    gpu->drawLayers();
    EXPECT_EQ(layer.draws, 1);
}

TEST_F(GLEngineDriverTest, OnTheCpuEngineRenderTexturesDrawNothingAndTheLayerGoesBelowTheStage)
{
    auto cpuOwner = std::make_unique<testing::TestSurfaceOwner>(32, 32);
    GLCPUDisplayContext cpu(
        std::make_unique<host::EglPlatformSurface>(cpuOwner.get(), *device, profile), &host, 32, 32);
    ASSERT_TRUE(cpu.initialise());
    GLRenderTextureTarget onCpu(cpu, 8, 8, kBufferRenderable);
    ASSERT_TRUE(onCpu.restoreGL());
    EXPECT_FALSE(onCpu.fill(nullptr, kRed));
    EXPECT_FALSE(onCpu.drawShifted(1, 1, 8, 8));
    // The CPU engine's compositing: a layer with a picture is drawn below the stage.
    CountingVideoLayer layer;
    cpu.setVideoLayer(&layer, 0);
    cpu.present(0);
    EXPECT_EQ(layer.draws, 1);
    // Locals are destroyed in reverse order, so the layer dies before the context and has to be
    // detached first.
    cpu.setVideoLayer(nullptr, 0);
}

} // namespace
} // namespace tapestry
