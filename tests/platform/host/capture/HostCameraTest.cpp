// The camera devices of this system: the newest picture copied into the camera's buffers (cut to
// the centre, centred with a border, turned by position and orientation), the mode list from the
// source's sizes, one device capturing at a time, and the synthetic camera's frames reaching a
// player's camera object.
#include "platform/host/capture/HostCamera.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "runtime/netstream/CameraInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// A source whose pictures the test hands over; pixel value = the picture's own numbering.
class HandSource final : public CaptureSource {
public:
    explicit HandSource(Position position = kFront, std::vector<Size> sizes = { { 4, 2 } })
        : m_position(position)
        , m_sizes(std::move(sizes))
    {
    }
    std::string name() const override { return "hand"; }
    Position position() const override { return m_position; }
    std::vector<Size> sizes() const override { return m_sizes; }
    bool start(int32_t width, int32_t height, int32_t fps, FrameSink sink) override
    {
        ++starts;
        started = { width, height };
        startedFps = fps;
        m_sink = std::move(sink);
        return !refuse;
    }
    void stop() override
    {
        ++stops;
        m_sink = nullptr;
    }
    // A picture whose pixel at (x, y) is y * 100 + x + 1 in every byte's word.
    void give(int32_t width, int32_t height)
    {
        CaptureFrame frame;
        frame.width = width;
        frame.height = height;
        frame.rowBytes = width * 4;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t value = uint32_t(y * 100 + x + 1);
                const uint8_t bytes[4] = { uint8_t(value), uint8_t(value >> 8), 0, 0xFF };
                frame.pixels.insert(frame.pixels.end(), bytes, bytes + 4);
            }
        }
        if (m_sink)
            m_sink(std::move(frame));
    }
    bool refuse = false;
    int starts = 0;
    int stops = 0;
    Size started { 0, 0 };
    int32_t startedFps = 0;

private:
    Position m_position;
    std::vector<Size> m_sizes;
    FrameSink m_sink;
};

// The copy's pixels as their numbers (0 where the buffer kept its fill).
std::vector<uint32_t> numbers(const std::vector<uint8_t>& buffer)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 < buffer.size(); i += 4)
        out.push_back(uint32_t(buffer[i]) | (uint32_t(buffer[i + 1]) << 8));
    return out;
}

HostCamera& capturing(HostCamera& camera)
{
    camera.core().addUsers(1);
    return camera;
}

TEST(HostCamera, ALargerPictureIsCutToItsCentreAndASmallerOneCentred)
{
    auto* source = new HandSource();
    HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    capturing(camera);
    ASSERT_TRUE(camera.capturing());
    source->give(4, 4);
    std::vector<uint8_t> buffer(2 * 2 * 4, 0);
    ASSERT_TRUE(camera.copyNewestFrame(buffer.data(), 2, 2));
    EXPECT_EQ(numbers(buffer), (std::vector<uint32_t> { 102, 103, 202, 203 }));
    // A smaller picture: centred, the border keeps what the buffer held.
    source->give(2, 1);
    std::vector<uint8_t> wide(4 * 3 * 4, 0);
    ASSERT_TRUE(camera.copyNewestFrame(wide.data(), 4, 3));
    EXPECT_EQ(numbers(wide), (std::vector<uint32_t> { 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0 }));
}

// A source's picture whose rows do not fit its bytes is dropped; the one before stays the newest.
TEST(HostCamera, APictureWhoseRowsDoNotFitItsBytesIsDropped)
{
    class RawSource final : public CaptureSource {
    public:
        std::string name() const override { return "raw"; }
        std::vector<Size> sizes() const override { return { { 2, 2 } }; }
        bool start(int32_t, int32_t, int32_t, FrameSink given) override
        {
            sink = std::move(given);
            return true;
        }
        void stop() override { sink = nullptr; }
        FrameSink sink;
    };
    auto* source = new RawSource();
    HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    capturing(camera);
    CaptureFrame good { 2, 2, 8, std::vector<uint8_t>(16, 7) };
    source->sink(std::move(good));
    const CaptureFrame bad[] = {
        { 2, 2, 4, std::vector<uint8_t>(16, 9) },
        { 2, 3, 8, std::vector<uint8_t>(16, 9) },
        { -2, 2, 8, std::vector<uint8_t>(16, 9) },
        { 2, 2, 8, {} },
    };
    for (const CaptureFrame& frame : bad) {
        CaptureFrame copy = frame;
        source->sink(std::move(copy));
    }
    std::vector<uint8_t> buffer(16, 0);
    ASSERT_TRUE(camera.copyNewestFrame(buffer.data(), 2, 2));
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 7));
}

// A picture with padded rows centred into a wider buffer: only its pixels are copied, the padding
// stays out of the buffer (it would have run past the row and, on the last row, the buffer).
TEST(HostCamera, APaddedPictureIsCopiedWithoutItsPadding)
{
    class PaddedSource final : public CaptureSource {
    public:
        std::string name() const override { return "padded"; }
        std::vector<Size> sizes() const override { return { { 4, 2 } }; }
        bool start(int32_t, int32_t, int32_t, FrameSink given) override
        {
            sink = std::move(given);
            return true;
        }
        void stop() override { sink = nullptr; }
        FrameSink sink;
    };
    auto* source = new PaddedSource();
    HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    capturing(camera);
    // Two pixels a row (1 and 2, then 3 and 4), each row padded to four pixels of 0xEE.
    CaptureFrame frame { 2, 2, 16, std::vector<uint8_t>(32, 0xEE) };
    for (int32_t i = 0; i < 4; ++i)
        std::memset(frame.pixels.data() + (i / 2) * 16 + (i % 2) * 4, i + 1, 4);
    source->sink(std::move(frame));
    std::vector<uint8_t> buffer(4 * 2 * 4 + 4, 0);
    ASSERT_TRUE(camera.copyNewestFrame(buffer.data(), 4, 2));
    const std::vector<uint8_t> row0 = { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0 };
    const std::vector<uint8_t> row1 = { 0, 0, 0, 0, 3, 3, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0 };
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16), row0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 16, buffer.begin() + 32), row1);
    // Nothing past the buffer's end.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 32, buffer.end()), std::vector<uint8_t>(4, 0));
}

TEST(HostCamera, PositionAndOrientationTurnTheCopy)
{
    const struct {
        CaptureSource::Position position;
        int32_t orientation;
        std::vector<uint32_t> copied;
    } cases[] = {
        // Front camera upright: as it came. Back camera, orientation 1 or 3: bottom-up.
        { CaptureSource::kFront, 1, { 1, 2, 101, 102 } },
        { CaptureSource::kBack, 1, { 101, 102, 1, 2 } },
        { CaptureSource::kBack, 3, { 101, 102, 1, 2 } },
        // Back camera, orientation 2 or 4: only mirrored. Front camera: half a turn.
        { CaptureSource::kBack, 2, { 2, 1, 102, 101 } },
        { CaptureSource::kBack, 4, { 2, 1, 102, 101 } },
        { CaptureSource::kFront, 4, { 102, 101, 2, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.orientation);
        auto* source = new HandSource(c.position, { { 2, 2 } });
        HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
        camera.stageOrientation = [&c] { return c.orientation; };
        capturing(camera);
        source->give(2, 2);
        std::vector<uint8_t> buffer(2 * 2 * 4, 0);
        ASSERT_TRUE(camera.copyNewestFrame(buffer.data(), 2, 2));
        EXPECT_EQ(numbers(buffer), c.copied);
    }
}

TEST(HostCamera, TheModeListComesFromTheSourceAndLaterRequestsSetTheirRate)
{
    auto* source = new HandSource(CaptureSource::kFront, { { 1280, 720 }, { 640, 480 }, { 160, 120 } });
    HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    for (const auto& [requested, rate] : std::vector<std::pair<int32_t, int32_t>> { { 2000, 1000 }, { -4, 15 } }) {
        std::vector<CameraMode> modes;
        camera.requestMode(CameraModeRequest { 640, 480, requested, true }, modes);
        ASSERT_EQ(modes.size(), 3u);
        // Added at the head each: the largest last.
        EXPECT_EQ(modes.front().width, 160);
        EXPECT_EQ(modes.back().width, 1280);
        EXPECT_EQ(modes.front().fps, rate);
        // A later request puts its rate on every mode, as it is.
        camera.requestMode(CameraModeRequest { 640, 480, 2000, true }, modes);
        EXPECT_EQ(modes.back().fps, 2000);
    }
    // The camera chose a mode from that list and starts the source at it.
    camera.core().setMode(640, 480, 30, true);
    capturing(camera);
    EXPECT_EQ(source->started.width, 640);
    EXPECT_EQ(source->started.height, 480);
    EXPECT_EQ(source->startedFps, 30);
    // A source that cannot start leaves the device idle.
    camera.core().addUsers(-1);
    source->refuse = true;
    camera.core().addUsers(1);
    EXPECT_FALSE(camera.capturing());
}

TEST(HostCamera, StartingOneDeviceSuspendsTheOtherUntilItStops)
{
    CaptureArbiter arbiter;
    auto* backSource = new HandSource(CaptureSource::kBack);
    auto* frontSource = new HandSource(CaptureSource::kFront);
    HostCamera back(std::unique_ptr<CaptureSource>(backSource), &arbiter, "0");
    HostCamera front(std::unique_ptr<CaptureSource>(frontSource), &arbiter, "1");
    capturing(back);
    ASSERT_TRUE(back.capturing());
    capturing(front);
    EXPECT_TRUE(front.capturing());
    EXPECT_FALSE(back.capturing());
    EXPECT_TRUE(back.suspended());
    // A suspended device ignores a start until it is resumed.
    back.beginCapture();
    EXPECT_FALSE(back.capturing());
    front.core().addUsers(-1);
    EXPECT_FALSE(front.capturing());
    EXPECT_TRUE(back.capturing());
    EXPECT_FALSE(back.suspended());
    EXPECT_EQ(backSource->starts, 2);
}

// A synthetic camera's frames, through the device and the camera's buffers, reach a player's camera
// object as the pattern made them.
TEST(SyntheticCamera, ItsFramesReachACameraObjectAsThePatternMadeThem)
{
    auto* source = new SyntheticCameraSource("Synthetic Camera", CaptureSource::kFront);
    source->setManualFrames(true);
    HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    camera.core().setMode(320, 240, 30, true);
    CameraInstance instance(camera.core(), false, nullptr, nullptr);
    struct Display final : CameraDisplaySink {
        bool showCameraFrame(const uint8_t* pixels, int32_t width, int32_t height, const MediaMessage*) override
        {
            shown.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
            return true;
        }
        std::vector<uint8_t> shown;
    } display;
    instance.attachDisplay(&display);
    EXPECT_FALSE(instance.pump());
    ASSERT_TRUE(camera.capturing());
    source->nextFrame();
    ASSERT_TRUE(instance.pump());
    const CaptureFrame expected = SyntheticCameraSource::patternFrame(0, 320, 240);
    ASSERT_EQ(display.shown.size(), expected.pixels.size());
    EXPECT_TRUE(display.shown == expected.pixels);
    instance.detachDisplay(&display);
    EXPECT_FALSE(camera.capturing());
}

// The synthetic camera's own thread feeds the device while the player thread pumps.
TEST(SyntheticCamera, CameraCaptureThreadFeedsTheCameraObjectWhileThePlayerPumps)
{
    auto* source = new SyntheticCameraSource();
    HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    camera.core().setMode(160, 120, 30, true);
    CameraInstance instance(camera.core(), false, nullptr, nullptr);
    struct Display final : CameraDisplaySink {
        bool showCameraFrame(const uint8_t*, int32_t, int32_t, const MediaMessage*) override { return ++shown > 0; }
        int shown = 0;
    } display;
    instance.attachDisplay(&display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (display.shown < 3 && std::chrono::steady_clock::now() < deadline) {
        instance.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(display.shown, 3);
    EXPECT_GE(source->framesMade(), 3);
    instance.detachDisplay(&display);
    EXPECT_FALSE(camera.capturing());
}

TEST(SyntheticCamera, ThePatternsBarsMoveEveryEightFrames)
{
    EXPECT_EQ(SyntheticCameraSource::patternPixel(0, 0, 127, 80), 0xFFFFFFFFu);
    EXPECT_EQ(SyntheticCameraSource::patternPixel(7, 0, 127, 80), 0xFFFFFFFFu);
    // Eight frames later the second bar has moved to the left edge.
    EXPECT_EQ(SyntheticCameraSource::patternPixel(8, 0, 127, 80), SyntheticCameraSource::patternPixel(0, 10, 127, 80));
    EXPECT_NE(SyntheticCameraSource::patternPixel(8, 0, 127, 80), SyntheticCameraSource::patternPixel(0, 0, 127, 80));
    // Darker towards the bottom row.
    EXPECT_LT(SyntheticCameraSource::patternPixel(0, 0, 0, 80) & 0xFF, 0xFFu);
}

} // namespace
} // namespace tapestry
