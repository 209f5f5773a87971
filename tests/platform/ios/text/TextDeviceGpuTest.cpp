// The text device on a GPU stage, on the machine's own GL driver: a background, a run and an
// underline drawn through the GPU renderer show the pixels the device draws into memory, and a run
// drawn again comes from the run cache.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/text/DeviceTextRunCache.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 64;
constexpr uint32_t kBackdrop = 0xff506070u;
constexpr uint32_t kInk = 0xff1a2b3cu;
constexpr uint32_t kBackground = 0xf0e4d0u;

class TextDeviceGpuLayer final : public RenderTargetOwner {
public:
    RenderTarget* renderTarget(GLRenderer&) override { return &layer; }
    RenderLayer layer;
};

ECharFormat textDeviceGpuFormat(int32_t pixels)
{
    ECharFormat f;
    f.reset();
    f.font.face = "_sans";
    f.size = -pixels * 20;
    f.color = kInk;
    return f;
}

class TextDeviceGpuTest : public ::testing::Test {
protected:
    void SetUp() override { openStage(); }
    void TearDown() override { closeStage(); }

    // The GL display with its renderer, and the layer frames are drawn into.
    void openStage()
    {
        auto opened = host::EglDevice::open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        device = std::move(*opened);
        gpu = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, kWidth, kHeight);
        ASSERT_TRUE(gpu->initialise());
        ASSERT_NE(gpu->acquireGPURenderer(), nullptr);
        renderer = gpu->renderer();
        ASSERT_TRUE(gpu->makeCurrent());
        ASSERT_TRUE(target.layer.setSize(*gpu, kWidth, kHeight));
    }
    void closeStage()
    {
        if (gpu)
            gpu->makeCurrent();
        target.layer.releaseGL(true);
        gpu.reset();
        renderer = nullptr;
        device.reset();
    }

    // The field's drawing: a background, "Tapestry 42" and an underline below it.
    static void drawField(TextDevice& text)
    {
        text.setFormat(textDeviceGpuFormat(22), 10);
        text.fillRect(4, 4, 150, 44, kBackground);
        const std::u16string run = u"Tapestry 42";
        text.drawText(8, 30, reinterpret_cast<const uint16_t*>(run.data()), static_cast<int32_t>(run.size()), kInk, 10);
        text.strokeLine(8, 36, 120, 36, kInk);
    }
    // The field drawn into memory over the backdrop (0xAARRGGBB).
    std::vector<uint32_t> drawInMemory()
    {
        PixelBuffer pixels(kWidth, kHeight, PixelBuffer::kARGB32);
        EXPECT_TRUE(pixels.lockPixels(nullptr, 0));
        pixels.fillRect({ 0, kWidth, 0, kHeight }, kBackdrop);
        TextDevice text(nullptr, false);
        text.begin(&pixels, nullptr);
        drawField(text);
        text.end();
        std::vector<uint32_t> out(static_cast<size_t>(kWidth * kHeight));
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x)
                out[static_cast<size_t>(y * kWidth + x)] = pixels.pixelAt(x, y);
        }
        pixels.unlockPixels(0);
        return out;
    }
    // The field drawn by the device on a GPU stage over the backdrop, read back.
    std::vector<uint32_t> drawOnGpu(TextDevice& text, PixelBuffer& scratch)
    {
        const SRECT whole { 0, kWidth, 0, kHeight };
        EXPECT_TRUE(renderer->beginFrameRects(target, &whole, 1, kBackdrop));
        renderer->endFrame();
        EXPECT_TRUE(renderer->beginFrame(target, whole, false));
        const DeviceTextGpuTarget stage { renderer, &scratch, whole };
        text.setGpuTarget(&stage);
        text.begin(nullptr, nullptr);
        drawField(text);
        text.end();
        text.setGpuTarget(nullptr);
        renderer->endFrame();
        std::vector<uint8_t> rgba(static_cast<size_t>(kWidth * kHeight * 4));
        gpu->bindFramebuffer(target.layer.framebuffer());
        gl().ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> out(static_cast<size_t>(kWidth * kHeight));
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgba[static_cast<size_t>(((kHeight - 1 - y) * kWidth + x) * 4)];
                out[static_cast<size_t>(y * kWidth + x)]
                    = uint32_t { p[3] } << 24 | uint32_t { p[0] } << 16 | uint32_t { p[1] } << 8 | p[2];
            }
        }
        return out;
    }
    // Pixels off by more than two levels in a channel, and how many pixels the ink touched.
    static int32_t differences(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got, int32_t& inked)
    {
        int32_t different = 0;
        inked = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            if ((want[i] & 0xffffff) != kBackground && (want[i] & 0xffffff) != (kBackdrop & 0xffffff))
                ++inked;
            for (int32_t shift = 0; shift < 24; shift += 8) {
                if (std::abs(int32_t((want[i] >> shift) & 255) - int32_t((got[i] >> shift) & 255)) > 2) {
                    ++different;
                    break;
                }
            }
        }
        return different;
    }

    std::unique_ptr<host::EglDevice> device;
    testing::TestSurfaceOwner owner { kWidth, kHeight };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> gpu;
    GLRenderer* renderer = nullptr;
    TextDeviceGpuLayer target;
};

// The run, its background and its underline through the GPU renderer match the device's drawing
// into memory; drawn again the run is not rasterised, and the same pixels show.
TEST_F(TextDeviceGpuTest, DeviceTextOnAGpuStageShowsWhatTheDeviceDrawsInMemory)
{
    const std::vector<uint32_t> memory = drawInMemory();
    TextDevice text(nullptr, true);
    PixelBuffer scratch(kWidth, kHeight, PixelBuffer::kARGB32);
    const std::vector<uint32_t> first = drawOnGpu(text, scratch);
    int32_t inked = 0;
    EXPECT_EQ(differences(memory, first, inked), 0);
    EXPECT_GT(inked, 300) << "the run's ink and the underline";
    ASSERT_NE(text.runCache(), nullptr);
    EXPECT_EQ(text.runCache()->rasterizedRuns(), 1);

    const std::vector<uint32_t> second = drawOnGpu(text, scratch);
    EXPECT_EQ(text.runCache()->rasterizedRuns(), 1);
    EXPECT_EQ(differences(first, second, inked), 0);

    // The renderer's teardown takes the cache; the next GPU draw makes a new one.
    closeStage();
    EXPECT_EQ(text.runCache(), nullptr);
    openStage();
    ASSERT_NE(renderer, nullptr);
    const std::vector<uint32_t> third = drawOnGpu(text, scratch);
    ASSERT_NE(text.runCache(), nullptr);
    EXPECT_EQ(text.runCache()->rasterizedRuns(), 1);
    EXPECT_EQ(differences(memory, third, inked), 0);
}

} // namespace
} // namespace tapestry
