#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/gpu3d/DisplayGLPlatformContext.h"
#include "runtime/gpu3d/GLRenderTarget.h"
#include "runtime/gpu3d/GLTextures3D.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/gpu/GLEngines.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

using testing::ThrowingErrors;

// A 32-bit bitmap store in memory.
class PixelsStore final : public PixelStore {
public:
    PixelsStore(int32_t width, int32_t height)
        : pixels(static_cast<size_t>(width) * height, 0)
        , m_width(width)
        , m_height(height)
    {
    }
    bool allocate(int32_t, int32_t, int32_t, const GifColourTable*, bool, bool) override { return true; }
    bool hasBits() const override { return true; }
    void lockBits(int32_t) override { }
    void unlockBits() override { }
    uint8_t* getPixels() override { return reinterpret_cast<uint8_t*>(pixels.data()); }
    void freeBits(int32_t) override { }
    int32_t format() const override { return 5; }
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t rowBytes() const override { return m_width * 4; }
    bool hasAlpha() const override { return true; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t) override { }
    void setSize(int32_t, int32_t, int32_t) override { }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }
    std::vector<uint32_t> pixels;

private:
    int32_t m_width;
    int32_t m_height;
};

// A Context3D on the display's GL context of Mesa's EGL (llvmpipe where there is no GPU).
class GLContext3DMesaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        egl = std::move(*opened);
        display = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *egl, profile), &host, 64, 64);
        ASSERT_TRUE(display->initialise());
        platform = std::make_unique<DisplayGLPlatformContext>(*display);
        device = std::make_unique<GLContext3D>(platform.get(), Context3DState::kAutomatic);
        ASSERT_TRUE(device->initialise());
    }
    void TearDown() override
    {
        device.reset();
        platform.reset();
        display.reset();
        egl.reset();
    }
    // Clears the back buffer, presents and reads it back.
    std::vector<uint32_t> frame(bool errorChecking, float red, float green, float blue)
    {
        EXPECT_TRUE(device->clear(0, 0, 0, 1, 1, 0, 7, errorChecking));
        EXPECT_TRUE(device->clear(red, green, blue, 1, 1, 0, 1, errorChecking));
        bool first = false;
        device->present(true, &errors, first);
        PixelsStore store(48, 40);
        EXPECT_TRUE(device->drawToBitmapData(&store));
        return store.pixels;
    }

    tbgc::test::ScopedHeap heap;
    std::unique_ptr<host::EglDevice> egl;
    testing::TestSurfaceOwner owner { 64, 64 };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> display;
    std::unique_ptr<DisplayGLPlatformContext> platform;
    std::unique_ptr<GLContext3D> device;
    ThrowingErrors errors;
};

TEST_F(GLContext3DMesaTest, TheProbeRunsOnTheDriverAndAClearedBackBufferReadsBackItsColour)
{
    const GLCapabilities& caps = device->capabilities();
    std::printf("Context3D on %s / %s: profile %d, GLES %d, max texture %d, max cube %d, compression 0x%x\n",
        reinterpret_cast<const char*>(gl().GetString(GL_VENDOR)),
        reinterpret_cast<const char*>(gl().GetString(GL_RENDERER)), device->profile(), platform->glesMajorVersion(),
        caps.maxTextureSize, caps.maxCubeTextureSize, caps.compressionFlags);
    EXPECT_GE(device->profile(), Context3DState::kBaseline);
    EXPECT_GE(caps.maxTextureSize, 2048);
    std::string info;
    device->driverInfo(info);
    EXPECT_EQ(info, "OpenGL");
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 0, true));
    const std::vector<uint32_t> pixels = frame(true, 1.0f, 0.5f, 0.25f);
    // 0xAARRGGBB as bgra bytes in memory: alpha 255, red 255, green 128 (or 127), blue 64 (or 63).
    for (uint32_t pixel : pixels) {
        ASSERT_EQ(pixel >> 24, 0xFFu);
        ASSERT_EQ((pixel >> 16) & 0xFF, 0xFFu);
        ASSERT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 128, 1);
        ASSERT_NEAR(static_cast<int>(pixel & 0xFF), 64, 1);
    }
    EXPECT_EQ(device->backBuffer()->allocatedWidth(), 64); // off-screen: a multiple of 32
}

TEST_F(GLContext3DMesaTest, FramesThroughTheRenderThreadEqualDirectExecution)
{
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 2, true));
    const std::vector<uint32_t> direct = frame(true, 0.2f, 0.4f, 0.6f);
    ASSERT_TRUE(device->startRenderThread());
    const std::vector<uint32_t> ring = frame(false, 0.2f, 0.4f, 0.6f);
    device->stopRenderThread();
    EXPECT_EQ(ring, direct);
    // A multisampled back buffer still reads back after the thread is gone.
    const std::vector<uint32_t> again = frame(true, 0.2f, 0.4f, 0.6f);
    EXPECT_EQ(again, direct);
    std::printf("Back buffer with anti-alias 2: %s, %d samples\n",
        device->backBuffer()->multisampled() ? "multisampled" : "single-sampled", device->backBuffer()->samples());
}

TEST_F(GLContext3DMesaTest, ThePlayersHookMakesAGLBackEndOnlyForGLRenderModesOnAGPUDisplay)
{
    bool failed = false;
    EXPECT_EQ(createContext3DBackEnd(false, display.get(), 0, Context3DState::kBaseline, failed), nullptr);
    EXPECT_TRUE(failed);
    for (int32_t mode : { 1, 3 }) {
        EXPECT_EQ(createContext3DBackEnd(true, display.get(), mode, Context3DState::kBaseline, failed), nullptr);
        EXPECT_FALSE(failed);
    }
    device.reset();
    auto made = createContext3DBackEnd(true, display.get(), 4, Context3DState::kBaseline, failed);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->initialise());
    EXPECT_EQ(made->backEndKind(), 2);
}

TEST_F(GLContext3DMesaTest, TexturesAndBuffersAllocateOnTheDriver)
{
    auto* texture = device->createTexture(256, 128, 1, false, 2);
    std::vector<uint8_t> level(64 * 32 * 4, 0x40);
    auto* gl2d = static_cast<GLTexture2D*>(texture);
    gl2d->uploadLevel = 2;
    EXPECT_TRUE(gl2d->upload(level.data(), 64 * 4, 1, 64, 32, true, false));
    EXPECT_EQ(gl2d->glTextureCount(), 3);
    texture->release();
    auto* cube = device->createCubeTexture(64, 9, false, 0);
    std::vector<uint8_t> face(64 * 64 * 2, 0x11);
    auto* glCube = static_cast<GLCubeTexture*>(cube);
    EXPECT_TRUE(glCube->upload(face.data(), 128, 9, 64, 64, false, false));
    cube->release();
    IndexBufferBase* indices = device->createIndexBuffer(6, false);
    const uint16_t values[6] = { 0, 1, 2, 2, 1, 3 };
    EXPECT_TRUE(indices->isValid());
    EXPECT_TRUE(indices->uploadIndices(values, 0, 6));
    EXPECT_EQ(indices->maxIndex(), 3);
    indices->release();
    VertexBufferBase* vertices = device->createVertexBuffer(4, 3, true, 0);
    const double numbers[12] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    EXPECT_TRUE(vertices->uploadNumbers(numbers, 0, 4));
    EXPECT_TRUE(vertices->unwritten().empty());
    vertices->release();
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContext3DMesaTest, TextureTargetsAndCompressedUploadsRunOnTheDriver)
{
    ASSERT_TRUE(device->configureBackBuffer(48, 40, 0, true));
    // A texture drawn into (multisampled where the driver can), then the back buffer again.
    auto* target = device->createTexture(64, 64, 1, true, 0);
    ASSERT_TRUE(device->setRenderToTexture(target, true, 0, 2, 0));
    EXPECT_TRUE(device->clear(0, 1, 0, 1, 1, 0, 7, true));
    EXPECT_EQ(device->surfaceCount(), 1);
    ASSERT_TRUE(device->setRenderToBackBuffer());
    const std::vector<uint32_t> pixels = frame(true, 0, 0, 1);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    target->release();
    // DXT1 where the driver lists s3tc: an 8 x 8 level of four 8-byte blocks.
    if (device->capabilities().compressionFlags & 0x01) {
        auto* compressed = static_cast<GLTexture2D*>(device->createTexture(8, 8, 6, false, 0));
        compressed->setMode(TextureResource::kCompressed);
        std::vector<uint8_t> blocks(32, 0);
        EXPECT_TRUE(compressed->upload(blocks.data(), 16, 6, 8, 8, false, false));
        compressed->release();
    }
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace tapestry
