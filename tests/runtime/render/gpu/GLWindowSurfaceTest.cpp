#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLEngines.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// The window system's header last: it defines macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// An X11 window with the GL display's EGL surface on it; skipped without a display (run the program
// under xvfb-run to test it).
class GLWindowSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            GTEST_SKIP() << "no X display: the window surface is tested under an X server (xvfb-run)";
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, 0);
    }
    void TearDown() override
    {
        if (!display)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // The window's pixel as 0xRRGGBB.
    uint32_t windowPixel(int32_t x, int32_t y)
    {
        XSync(display, 0);
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xdeadbeefu;
        const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffffu;
        XDestroyImage(image);
        return pixel;
    }

    Display* display = nullptr;
    Window window = 0;
    testing::TestSurfaceOwner owner { kWidth, kHeight };
    DeviceProfile profile;
    testing::TestHost host;
};

TEST_F(GLWindowSurfaceTest, TheCpuEnginesFrameIsSwappedIntoTheWindow)
{
    auto opened = host::EglDevice::open(static_cast<uintptr_t>(window), display);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    std::unique_ptr<host::EglDevice> device = std::move(*opened);
    EXPECT_TRUE(device->onScreen());
    host.hasStageColour = true;
    host.stage = 0x336699;
    {
        GLCPUDisplayContext cpu(
            std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, kWidth, kHeight);
        ASSERT_TRUE(cpu.initialise());
        ASSERT_NE(cpu.glSurface(), nullptr);
        EXPECT_TRUE(cpu.glSurface()->presentsOnScreen());
        // The stage's top half red, its bottom half left transparent black.
        PixelBuffer* screen = cpu.getScreenBuffer();
        ASSERT_NE(screen, nullptr);
        screen->fillRect(SRECT { 0, kWidth, 0, kHeight / 2 }, 0xffff0000u);
        cpu.present(0);
        EXPECT_EQ(windowPixel(10, 5), 0xff0000u);
        EXPECT_EQ(windowPixel(50, 20), 0xff0000u);
        EXPECT_EQ(windowPixel(10, 40), 0x000000u);
        // A second frame replaces the first in the window.
        screen->fillRect(SRECT { 0, kWidth, 0, kHeight }, 0xff00ff00u);
        cpu.present(0);
        EXPECT_EQ(windowPixel(10, 40), 0x00ff00u);
        // No frame was read back: the window shows it.
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_EQ(cpu.glSurface()->presentedFrame(width, height), nullptr);
        // Unless asked for, as a windowed run that writes its frames asks.
        cpu.glSurface()->readBackNextPresent();
        cpu.present(0);
        const uint32_t* frame = cpu.glSurface()->presentedFrame(width, height);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(frame[static_cast<size_t>(40) * kWidth + 10], 0xff00ff00u);
    }
}

// A window wider than the frame shows it centred with its shape kept, on black.
TEST_F(GLWindowSurfaceTest, AFrameFillsAWiderWindowCentredOnBlack)
{
    XResizeWindow(display, window, 2 * kWidth, kHeight);
    XSync(display, 0);
    auto opened = host::EglDevice::open(static_cast<uintptr_t>(window), display);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    std::unique_ptr<host::EglDevice> device = std::move(*opened);
    GLCPUDisplayContext cpu(
        std::make_unique<host::EglPlatformSurface>(&owner, *device, profile), &host, kWidth, kHeight);
    ASSERT_TRUE(cpu.initialise());
    cpu.getScreenBuffer()->fillRect(SRECT { 0, kWidth, 0, kHeight }, 0xff0000ffu);
    cpu.present(0);
    EXPECT_EQ(windowPixel(10, 20), 0x000000u);
    EXPECT_EQ(windowPixel(kWidth / 2 + 2, 20), 0x0000ffu);
    EXPECT_EQ(windowPixel(kWidth + 20, 40), 0x0000ffu);
    EXPECT_EQ(windowPixel(2 * kWidth - 10, 20), 0x000000u);
}

} // namespace
} // namespace tapestry
