// The camera device of the process: its settings and their clamps, the choice of a native mode for a
// request, the start and stop of the device by its users, the pacing of arriving frames at a rate
// that follows the processor load, the buffers' try-locks and the row mirroring.
#include "runtime/media/CoreCamera.h"
#include "runtime/foundation/platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// A device with the native modes it is given; it records what it was told.
class FakeDevice final : public PlatformCamera {
public:
    explicit FakeDevice(std::vector<CameraMode> modes = {})
        : m_modes(std::move(modes))
    {
    }
    void start() override { ++starts; }
    void idle() override { ++idles; }
    void beginCapture() override { ++begins; }
    void stop(bool) override { ++stops; }
    void requestMode(const CameraModeRequest& request, std::vector<CameraMode>& nativeModes) override
    {
        requests.push_back(request);
        nativeModes = m_modes;
    }
    bool copyNewestFrame(uint8_t*, int32_t, int32_t) override { return false; }
    int32_t processorLoad() override { return load; }

    int starts = 0;
    int idles = 0;
    int begins = 0;
    int stops = 0;
    int32_t load = 1;
    std::vector<CameraModeRequest> requests;

private:
    std::vector<CameraMode> m_modes;
};

const std::vector<CameraMode> kWebcamModes = { { 160, 120, 15 }, { 640, 480, 30 }, { 1280, 720, 30 } };

TEST(CoreCamera, ANewCameraHasTheDefaultSettings)
{
    FakeDevice device(kWebcamModes);
    CoreCamera camera("0");
    camera.init(&device);
    EXPECT_EQ(camera.width(), 160);
    EXPECT_EQ(camera.height(), 120);
    EXPECT_EQ(camera.fps(), 15);
    EXPECT_EQ(camera.bandwidth(), 16384);
    EXPECT_EQ(camera.quality(), 0);
    EXPECT_EQ(camera.motionLevel(), 50);
    EXPECT_EQ(camera.motionTimeout(), 2000);
    EXPECT_EQ(camera.keyFrameInterval(), 15);
    EXPECT_FALSE(camera.loopback());
    EXPECT_FALSE(camera.muted());
    EXPECT_FALSE(camera.capturing());
    EXPECT_EQ(device.idles, 1);
    EXPECT_EQ(camera.indexName(), "0");

    // A device whose modes do not reach 15 fps gives less.
    FakeDevice slow({ { 160, 120, 10 } });
    CoreCamera slowCamera("1");
    slowCamera.init(&slow);
    EXPECT_EQ(slowCamera.fps(), 10);
    // Without native modes only the device hears the request.
    FakeDevice none;
    CoreCamera bare("2");
    bare.init(&none);
    ASSERT_EQ(none.requests.size(), 1u);
    EXPECT_EQ(bare.width(), -1);
    EXPECT_EQ(bare.fps(), -1);
}

TEST(CoreCamera, SetModeLimitsTheRequestBeforeChoosing)
{
    FakeDevice device(kWebcamModes);
    CoreCamera camera("0");
    camera.init(&device);
    const struct {
        int32_t width, height;
        double fps;
        int32_t requestedWidth, requestedHeight, requestedFps;
    } cases[] = {
        { 3840, 2160, 30, 1920, 1080, 30 },
        { 100, 4000, 30, 48, 1920, 30 },
        { 640, 480, 100, 640, 480, 60 },
        { 0, -3, -5, 1, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        camera.setMode(c.width, c.height, c.fps, true);
        const CameraModeRequest& request = device.requests.back();
        EXPECT_EQ(request.width, c.requestedWidth);
        EXPECT_EQ(request.height, c.requestedHeight);
        EXPECT_EQ(request.fps, c.requestedFps);
    }
    // A negative rate is stored as 0: no frame is accepted.
    EXPECT_EQ(camera.fps(), 0);
    EXPECT_EQ(camera.effectiveFps(), 0);
    camera.addUsers(1);
    camera.frameArrived(false);
    EXPECT_TRUE(camera.frameStats().entries().empty());
    EXPECT_EQ(camera.frameStats().lastAcceptedMs.load(), 0);
    // 100 fps becomes 60, then the chosen mode's 30.
    camera.setMode(640, 480, 100, false);
    EXPECT_EQ(camera.fps(), 30);
    EXPECT_EQ(camera.modeRequests(), 6);
}

TEST(CoreCamera, TheModeNearestTheRequestIsChosenAndCroppedToItsRatio)
{
    FakeDevice device({ { 640, 480, 30 }, { 1280, 720, 30 } });
    CoreCamera camera("0");
    camera.init(&device);
    // By area first: the first mode cropped to 640 x 360 is exact, the second four times too large.
    camera.setMode(640, 360, 30, true);
    EXPECT_EQ(camera.chosenMode().width, 640);
    EXPECT_EQ(camera.width(), 640);
    EXPECT_EQ(camera.height(), 360);
    EXPECT_TRUE(camera.nativeModes()[1].excluded);
    EXPECT_TRUE(camera.favorArea());

    // By rate first: both reach 30 fps, then the area decides.
    FakeDevice rates({ { 320, 240, 15 }, { 640, 480, 30 }, { 1280, 960, 30 } });
    CoreCamera byRate("1");
    byRate.init(&rates);
    byRate.setMode(640, 480, 30, false);
    EXPECT_EQ(byRate.chosenMode().width, 640);
    EXPECT_EQ(byRate.width(), 640);
    EXPECT_EQ(byRate.height(), 480);
    // A request smaller than every mode: the mode's crop would be wider, so the request's size is
    // used.
    byRate.setMode(100, 75, 30, true);
    EXPECT_EQ(byRate.chosenMode().width, 320);
    EXPECT_EQ(byRate.width(), 100);
    EXPECT_EQ(byRate.height(), 75);
    EXPECT_EQ(byRate.fps(), 15);
}

TEST(CoreCamera, SettingsAreClamped)
{
    CoreCamera camera("0");
    camera.init(nullptr);
    camera.setQuality(0, 0);
    EXPECT_EQ(camera.bandwidth(), 16384);
    EXPECT_EQ(camera.quality(), 0);
    camera.setQuality(-5, 50);
    EXPECT_EQ(camera.bandwidth(), 0);
    EXPECT_EQ(camera.quality(), 50);
    camera.setQuality(8000, 300);
    EXPECT_EQ(camera.quality(), 100);
    camera.setMotionLevel(150);
    EXPECT_EQ(camera.motionLevel(), 100);
    EXPECT_EQ(camera.motionTimeout(), 2000);
    camera.setMotionLevel(10, -3);
    EXPECT_EQ(camera.motionTimeout(), 0);
    camera.setMotionLevel(-4, 500);
    EXPECT_EQ(camera.motionLevel(), 0);
    EXPECT_EQ(camera.motionTimeout(), 500);
    camera.setKeyFrameInterval(0);
    EXPECT_EQ(camera.keyFrameInterval(), 1);
    camera.setKeyFrameInterval(500);
    EXPECT_EQ(camera.keyFrameInterval(), 300);
    camera.setLoopback(true);
    EXPECT_TRUE(camera.loopback());
}

TEST(CoreCamera, TheDeviceRunsWhileItHasUsersAndAModeChangeStopsIt)
{
    FakeDevice device(kWebcamModes);
    CoreCamera camera("0");
    camera.init(&device);
    camera.addUsers(1);
    EXPECT_TRUE(camera.capturing());
    EXPECT_EQ(device.starts, 1);
    EXPECT_EQ(device.begins, 1);
    ASSERT_NE(camera.buffer(0), nullptr);
    ASSERT_NE(camera.buffer(1), nullptr);
    // A second user does not start it again.
    camera.addUsers(1);
    EXPECT_EQ(device.starts, 1);
    camera.addUsers(-1);
    EXPECT_TRUE(camera.capturing());
    camera.addUsers(-1);
    EXPECT_FALSE(camera.capturing());
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(camera.buffer(0), nullptr);
    EXPECT_EQ(device.idles, 2);
    // A mode change stops capture; the next user starts it at the new size.
    camera.addUsers(1);
    camera.setMode(640, 480, 30, true);
    EXPECT_FALSE(camera.capturing());
    EXPECT_EQ(device.stops, 2);
    camera.addUsers(0);
    EXPECT_TRUE(camera.capturing());
    EXPECT_EQ(device.starts, 3);
    // A device without native modes never starts.
    FakeDevice bare;
    CoreCamera none("1");
    none.init(&bare);
    none.addUsers(1);
    EXPECT_FALSE(none.capturing());
    EXPECT_EQ(bare.starts, 0);
}

TEST(CoreCamera, FramesArePacedToTheRateOnAverage)
{
    VirtualClock clock;
    FrameStats stats;
    // The first frame, then one a full interval later.
    EXPECT_TRUE(stats.accept(30));
    clock.advanceMs(34);
    EXPECT_TRUE(stats.accept(30));
    // 20 ms later the average of 34 and 20 is 27: too early.
    clock.advanceMs(20);
    EXPECT_FALSE(stats.accept(30));
    EXPECT_EQ(stats.entries().size(), 1u);
    // After two slow frames the average lets a fast one through: (50 + 50 + 34 + 20) / 4 > 33.3.
    clock.advanceMs(30);
    EXPECT_TRUE(stats.accept(30));
    clock.advanceMs(50);
    EXPECT_TRUE(stats.accept(30));
    clock.advanceMs(20);
    EXPECT_TRUE(stats.accept(30));
    EXPECT_EQ(stats.entries().front().sincePreviousMs, 20u);
    // The rates over the listed time: 4 frames in 154 ms.
    EXPECT_NEAR(stats.framesPerSecond(), 4 * 1000.0 / 154, 1e-9);
    EXPECT_NEAR(stats.bytesPerSecond(), 4 * 1000.0 / 154, 1e-9);
    stats.clear();
    EXPECT_EQ(stats.framesPerSecond(), 0);
}

TEST(CoreCamera, TheListEndsAtTheWindowOnceAFrameWasCounted)
{
    VirtualClock clock;
    FrameStats stats;
    stats.record(0, 2);
    for (int i = 0; i < 5; ++i) {
        clock.advanceMs(10);
        stats.record(i == 0 ? 7 : 0, 2);
    }
    // The newest four are drops: the list reaches back to the one with a value.
    ASSERT_EQ(stats.entries().size(), 5u);
    EXPECT_EQ(stats.entries().back().value, 7);
    clock.advanceMs(10);
    stats.record(9, 2);
    EXPECT_EQ(stats.entries().size(), 2u);
    EXPECT_NEAR(stats.bytesPerSecond(), 9 * 1000.0 / 20, 1e-9);
}

TEST(CoreCamera, TheEffectiveRateFollowsTheProcessorLoad)
{
    VirtualClock clock;
    FakeDevice device({ { 320, 240, 10 } });
    CoreCamera camera("0");
    camera.init(&device);
    camera.addUsers(1);
    ASSERT_EQ(camera.effectiveFps(), 10);
    device.load = 90;
    for (int i = 0; i < 20; ++i) {
        clock.advanceMs(200);
        camera.frameArrived(true);
    }
    EXPECT_EQ(camera.effectiveFps(), 5);
    EXPECT_NE(camera.frameStats().lastAcceptedMs.load(), 0);
    device.load = 75;
    camera.frameArrived(true);
    EXPECT_EQ(camera.effectiveFps(), 5);
    device.load = 50;
    for (int i = 0; i < 20; ++i)
        camera.frameArrived(true);
    EXPECT_EQ(camera.effectiveFps(), 10);
    // Without adaptation the rate is the requested one at once.
    device.load = 99;
    camera.frameArrived(true);
    EXPECT_EQ(camera.effectiveFps(), 9.5);
    camera.frameArrived(false);
    EXPECT_EQ(camera.effectiveFps(), 10);
    // A frame whose back buffer is held is skipped.
    ASSERT_TRUE(camera.tryLockBuffer(1 - camera.writeIndex(), false));
    size_t entries = camera.frameStats().entries().size();
    clock.advanceMs(500);
    camera.frameArrived(false);
    EXPECT_EQ(camera.frameStats().entries().size(), entries);
    camera.unlockBuffer(1 - camera.writeIndex(), false);
}

TEST(CoreCamera, BufferGuardsShareReadersAndRefuseWithoutWaiting)
{
    CoreCamera camera("0");
    EXPECT_TRUE(camera.tryLockBuffer(0, false));
    EXPECT_TRUE(camera.tryLockBuffer(0, false));
    EXPECT_FALSE(camera.tryLockBuffer(0, true));
    camera.unlockBuffer(0, false);
    EXPECT_FALSE(camera.tryLockBuffer(0, true));
    camera.unlockBuffer(0, false);
    EXPECT_TRUE(camera.tryLockBuffer(0, true));
    EXPECT_FALSE(camera.tryLockBuffer(0, false));
    EXPECT_FALSE(camera.tryLockBuffer(0, true));
    // The other buffer is apart.
    EXPECT_TRUE(camera.tryLockBuffer(1, true));
    camera.unlockBuffer(0, true);
    camera.unlockBuffer(1, true);
    EXPECT_TRUE(camera.tryLockBuffer(0, false));
    camera.unlockBuffer(0, false);
}

TEST(CoreCamera, RowsAreMirroredPixelByPixel)
{
    alignas(4) uint8_t source[13] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0 };
    const uint8_t mirrored[12] = { 9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4 };
    alignas(4) uint8_t aligned[12] = {};
    mirrorRow32(aligned, source, 12);
    EXPECT_EQ(std::memcmp(aligned, mirrored, 12), 0);
    // Unaligned addresses are copied byte by byte, to the same pixels; a partial pixel is left.
    alignas(4) uint8_t unaligned[14] = {};
    std::memmove(source + 1, source, 12);
    mirrorRow32(unaligned + 1, source + 1, 13);
    EXPECT_EQ(std::memcmp(unaligned + 1, mirrored, 12), 0);
    EXPECT_EQ(unaligned[13], 0);
    // In place, over a whole frame: turned by 180 degrees.
    alignas(4) uint8_t frame[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    mirrorRow32(frame, frame, 12);
    EXPECT_EQ(std::memcmp(frame, mirrored, 12), 0);
}

// A capture thread offers frames while the player thread takes the front buffer as a reader and
// changes the mode (which stops the device and frees the buffers): neither waits on the other.
TEST(CoreCamera, CameraCaptureThreadAndPlayerThreadNeverWaitOnEachOther)
{
    class ThreadedDevice final : public PlatformCamera {
    public:
        explicit ThreadedDevice(CoreCamera& camera)
            : m_camera(camera)
        {
        }
        ~ThreadedDevice() override { stop(false); }
        void start() override { }
        void idle() override { }
        void beginCapture() override
        {
            m_running = true;
            m_thread = std::thread([this] {
                while (m_running.load()) {
                    m_camera.frameArrived(true);
                    std::this_thread::yield();
                }
            });
        }
        void stop(bool) override
        {
            m_running = false;
            if (m_thread.joinable())
                m_thread.join();
        }
        void requestMode(const CameraModeRequest&, std::vector<CameraMode>& modes) override
        {
            modes = { { 64, 48, 30 } };
        }
        bool copyNewestFrame(uint8_t*, int32_t, int32_t) override { return false; }

    private:
        CoreCamera& m_camera;
        std::atomic<bool> m_running { false };
        std::thread m_thread;
    };
    CoreCamera camera("0");
    ThreadedDevice device(camera);
    camera.init(&device);
    for (int round = 0; round < 20; ++round) {
        camera.addUsers(1);
        for (int i = 0; i < 200; ++i) {
            const int32_t front = camera.writeIndex();
            if (camera.tryLockBuffer(front, false)) {
                EXPECT_NE(camera.buffer(front), nullptr);
                camera.unlockBuffer(front, false);
            }
            if (camera.tryLockBuffer(1 - front, true)) {
                camera.setWriteIndex(1 - front);
                camera.unlockBuffer(1 - front, true);
            }
        }
        camera.setMode(64, 48, 30, true);
        EXPECT_FALSE(camera.capturing());
        camera.addUsers(-1);
    }
}

// A 4 x 3 frame buffer whose pixel at x and y (y counted from the bottom: the buffer's first row)
// is 0x00YYXX00 | x | y << 16 with an alpha byte of 0x10.
std::vector<uint8_t> numberedFrame()
{
    std::vector<uint8_t> frame(4 * 3 * 4);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const uint32_t word = 0x10000000u | uint32_t(y) << 16 | uint32_t(x);
            std::memcpy(frame.data() + (y * 4 + x) * 4, &word, 4);
        }
    return frame;
}

uint32_t wordAt(const uint8_t* bytes, size_t index)
{
    uint32_t word;
    std::memcpy(&word, bytes + index * 4, 4);
    return word;
}

// The device's copies of a frame buffer start from its last row, the top of the picture: into a
// bitmap as many rows and pixels as both have, into a texture upwards through memory, and into
// pixel values with the alpha byte made opaque, cut to the frame.
TEST(PlatformCameraCopies, StartFromTheFramesLastRow)
{
    FakeDevice device;
    const std::vector<uint8_t> frame = numberedFrame();
    // A bitmap two rows high and three wide, with a padded row; the padding keeps its bytes.
    std::vector<uint8_t> bitmap(2 * 16, 0xEE);
    device.copyFrameToBitmap(frame.data(), 4, 3, bitmap.data(), 3, 2, 16);
    EXPECT_EQ(wordAt(bitmap.data(), 0), 0x10010000u) << "frame row 1 (N - 1) to bitmap row 0";
    EXPECT_EQ(wordAt(bitmap.data(), 2), 0x10010002u);
    EXPECT_EQ(wordAt(bitmap.data(), 3), 0xEEEEEEEEu);
    EXPECT_EQ(wordAt(bitmap.data(), 4), 0x10000000u);
    // A bitmap larger than the frame takes the whole frame, top row first.
    std::vector<uint8_t> large(6 * 5 * 4, 0);
    device.copyFrameToBitmap(frame.data(), 4, 3, large.data(), 6, 5, 24);
    EXPECT_EQ(wordAt(large.data(), 3), 0x10020003u);
    EXPECT_EQ(wordAt(large.data(), 6 * 2 + 1), 0x10000001u);
    EXPECT_EQ(wordAt(large.data(), 4), 0u);

    struct Texture final : CameraTextureTarget {
        int32_t uploadWithStride(const uint8_t* firstRow, int32_t width, int32_t height, int32_t stride) override
        {
            first = firstRow;
            size = { width, height };
            this->stride = stride;
            return 7;
        }
        const uint8_t* first = nullptr;
        std::pair<int32_t, int32_t> size;
        int32_t stride = 0;
    } texture;
    EXPECT_EQ(device.uploadFrameToTexture(frame.data(), 4, 3, texture), 7);
    EXPECT_EQ(texture.first, frame.data() + 2 * 16);
    EXPECT_EQ(texture.size, (std::pair<int32_t, int32_t> { 4, 3 }));
    EXPECT_EQ(texture.stride, -16);

    std::vector<uint32_t> values { 99 };
    EXPECT_EQ(device.copyFrameToPixels(frame.data(), 4, 3, CameraFrameRect { 2, 9, -1, 2 }, values), 1);
    EXPECT_EQ(values, (std::vector<uint32_t> { 99, 0xFF020002u, 0xFF020003u, 0xFF010002u, 0xFF010003u }));
    values.clear();
    device.copyFrameToPixels(frame.data(), 4, 3, CameraFrameRect { 5, 9, 0, 3 }, values);
    EXPECT_TRUE(values.empty()) << "a part outside the frame gives nothing";
}

} // namespace
} // namespace tapestry
