// A movie file played into a Context3D video texture on Mesa: an MP4 that ffmpeg makes, opened by
// the system media player over FFmpeg through the video texture's movie player, its picture drawn
// on a quad through a VGAL program and read back; the read-back equals the media player's own
// picture, and the texture's stream hears the play start.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "platform/host/media/FfmpegMediaPlayer.h"
#include "platform/ios/runtime/MediaVideoTextureController.h"
#include "platform/ios/runtime/MovieVideoTextures.h"
#include "runtime/gpu3d/DisplayGLPlatformContext.h"
#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/gpu/GLEngines.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/gpu3d/PixelsStore.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/TexturedQuadDraw.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"
#include "tests/support/FfmpegOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

// Plays a one-second clip through a video texture and compares the drawn quad with the frame the
// controller holds. Two kinds of time meet here: the movie's clock is a variable that moves only
// when the test assigns it, while the decoder works in real time, so each stage is polled by
// eventually(). The fixture builds the display, platform and device in that order, each on top of
// the one before, and the test body then goes through play start, first picture, draw and
// comparison.
constexpr int32_t kWidth = 64, kHeight = 48;

using testing::PixelsStore;

// File-level state behind a plain function, because the installer takes the clock as a function
// pointer. Time stands still between assignments, however long a poll lasts.
uint32_t clockNow = 0;
uint32_t readClock() { return clockNow; }

class MovieVideoTextureMesaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("tapestry-movie-texture-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        file = (folder / "clip.mp4").string();
        // The size must agree with kWidth and kHeight. Ten pictures a second for one second give
        // ten pictures, and without B-frames they decode in the order they are shown.
        const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
            "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0");
        // The temporary stream closes at the end of this statement, so the clip is fully on disk
        // before a player opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        made = !bytes.empty();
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
        // Taken down in the reverse of the order in SetUp, since each object was built from a
        // pointer or reference to the next one here. This also runs when an assertion in SetUp
        // failed; resetting an empty pointer does nothing.
        device.reset();
        platform.reset();
        display.reset();
        egl.reset();
        std::filesystem::remove_all(folder);
    }
    // Runs the step until done answers true (at most five seconds; the decoder runs beside).
    static bool eventually(const std::function<void()>& step, const std::function<bool()>& done)
    {
        // The steady clock keeps the limit at five seconds even if the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            step();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    tbgc::test::ScopedHeap heap;
    std::filesystem::path folder;
    std::string file;
    bool made = false;
    std::unique_ptr<host::EglDevice> egl;
    testing::TestSurfaceOwner owner { 64, 64 };
    DeviceProfile profile;
    testing::TestHost host;
    std::unique_ptr<GLGPUDisplayContext> display;
    std::unique_ptr<DisplayGLPlatformContext> platform;
    std::unique_ptr<GLContext3D> device;
    testing::ThrowingErrors errors;
    nstest::StreamFixture fixture;
};

TEST_F(MovieVideoTextureMesaTest, AMoviePlaysIntoAVideoTextureDrawnOnAQuad)
{
    if (!made)
        GTEST_SKIP() << "ffmpeg cannot make the file";
    using namespace vgal;
    using namespace testing;
    // Installed before the texture is created, because the texture is expected to have its player
    // as soon as it exists.
    installMovieVideoTextures(*device, &createFfmpegMediaPlayer, nullptr, &readClock, nullptr);
    auto* video = dynamic_cast<IOSGLVideoTexture*>(device->createVideoTexture());
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->hasTexturePlayer());
    clockNow = 0;
    video->playUrl(("file://" + file).c_str(), &fixture.stream);
    auto* controller = dynamic_cast<MediaVideoTextureController*>(video->controller());
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(eventually([&] { controller->observe(); }, [&] { return !fixture.peer.statuses.empty(); }));
    EXPECT_EQ(fixture.peer.statuses.front(), "NetStream.Play.Start");
    EXPECT_EQ(controller->width(), float(kWidth));
    // The clock now stays at 300 for the rest of the test; the loop below only waits for the
    // decoder to deliver.
    clockNow = 300;
    ASSERT_TRUE(eventually(
        [&] {
            controller->observe();
            // The test stands in for the display link, so it holds back the tick while the
            // controller reports the link paused.
            if (!controller->displayLinkPaused())
                controller->displayLinkCallback();
        },
        [&] { return controller->picturesCopied() > 0; }));
    CTVideoTextureController::Frame frame;
    ASSERT_TRUE(controller->currentFrame(frame));
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    std::vector<uint32_t> expected(static_cast<size_t>(kWidth) * kHeight);
    // Copies 64 * 48 = 3072 pixels in one run, which takes the rows to lie without padding between
    // them. The test's own copy no longer depends on the frame's pointer during the draw.
    std::copy_n(reinterpret_cast<const uint32_t*>(frame.pixels), expected.size(), expected.begin());

    // The texture drawn over the whole back buffer, v down the picture.
    const std::vector<uint32_t> drawn = testing::drawTextureOverBackBuffer(*device, video, kWidth, kHeight, errors);
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(video->hasGLTexture());

    int32_t worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        for (int32_t shift : { 0, 8, 16 })
            worst = std::max(worst, std::abs(int32_t(drawn[i] >> shift & 0xFF) - int32_t(expected[i] >> shift & 0xFF)));
    EXPECT_LE(worst, 1) << "the quad shows the media player's picture";
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));

    video->stop();
    video->release();
}

} // namespace
} // namespace tapestry
