// A V4L2 camera's 640 x 480 YUYV pictures (smooth pictures with a little noise) converted to BGRA
// bottom row first by the camera's converter, beside libswscale's sws_scale of the same pictures to
// BGRA (BT.601, point sampling, rows turned by a negative stride).
//
// And the camera path of a movie publishing the camera at 640 x 480 and 30 fps, one frame period per
// iteration on a virtual clock: each picture converted as the V4L2 capture thread converts it and
// handed to the platform camera (the camera core's pacing), then the player's pull of the newest
// frame into the camera's buffer and its Sorenson encoding for the publishing stream (and for the
// instance's own activity measure). The same path with libswscale converting stands beside it. At
// 30 pictures a second a case's share of one core is its time over 33.3 ms.
#include "platform/host/capture/HostCamera.h"
#include "platform/host/capture/V4l2FrameConverter.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/netstream/SorensonEncoder.h"
#include "runtime/rtmp/MediaMessage.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <linux/videodev2.h>
#include <memory>
#include <random>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr double kFps = 30;
// The pictures a camera path case cycles through: the pattern moves by a few pixels a picture and
// each has noise of its own, as a camera's pictures do.
constexpr int32_t kMovingPictures = 8;

std::vector<uint8_t> yuyvPicture(int32_t shift = 0, uint32_t seed = 7)
{
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 2);
    std::mt19937 random { seed };
    for (int32_t row = 0; row < kHeight; ++row) {
        for (int32_t pair = 0; pair < kWidth / 2; ++pair) {
            uint8_t* at = picture.data() + (size_t(row) * kWidth + size_t(pair) * 2) * 2;
            const int32_t x = pair + shift;
            at[0] = uint8_t(40 + (x / 4 + row / 6 + random() % 8) % 160);
            at[1] = uint8_t(100 + (x / 16 + random() % 6) % 56);
            at[2] = uint8_t(40 + (x / 4 + row / 6 + random() % 8) % 160);
            at[3] = uint8_t(100 + (row / 8 + random() % 6) % 56);
        }
    }
    return picture;
}

std::vector<std::vector<uint8_t>> movingPictures()
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int32_t i = 0; i < kMovingPictures; ++i)
        pictures.push_back(yuyvPicture(i * 3, uint32_t(11 + i)));
    return pictures;
}

// libswscale's YUYV to BGRA, bottom row first: the last row written first, moving up.
class SwscaleConverter {
public:
    SwscaleConverter()
        : m_context(sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT,
            nullptr, nullptr, nullptr))
    {
    }
    ~SwscaleConverter() { sws_freeContext(m_context); }
    SwscaleConverter(const SwscaleConverter&) = delete;
    SwscaleConverter& operator=(const SwscaleConverter&) = delete;

    void convert(const uint8_t* picture, uint8_t* out)
    {
        const uint8_t* source[4] = { picture, nullptr, nullptr, nullptr };
        const int sourceStride[4] = { kWidth * 2, 0, 0, 0 };
        uint8_t* destination[4] = { out + size_t(kHeight - 1) * kWidth * 4, nullptr, nullptr, nullptr };
        const int destinationStride[4] = { -kWidth * 4, 0, 0, 0 };
        sws_scale(m_context, source, sourceStride, 0, kHeight, destination, destinationStride);
    }

private:
    SwsContext* m_context;
};

void BM_YuyvToBgraOurs(benchmark::State& state)
{
    const std::vector<uint8_t> picture = yuyvPicture();
    V4l2FrameConverter converter;
    CaptureFrame frame;
    for (auto _ : state) {
        converter.convert(V4L2_PIX_FMT_YUYV, kWidth, kHeight, kWidth * 2, picture.data(), picture.size(), frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YuyvToBgraOurs)->Unit(benchmark::kMillisecond);

void BM_YuyvToBgraSwscale(benchmark::State& state)
{
    const std::vector<uint8_t> picture = yuyvPicture();
    SwscaleConverter converter;
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        converter.convert(picture.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YuyvToBgraSwscale)->Unit(benchmark::kMillisecond);

// Stands in for the V4L2 source's device and capture thread: it offers the one size and keeps the
// platform camera's sink, which the benchmark hands each converted picture to on its own thread.
class BenchSource final : public CaptureSource {
public:
    std::string name() const override { return "Bench Webcam"; }
    std::vector<Size> sizes() const override { return { { kWidth, kHeight } }; }
    bool start(int32_t, int32_t, int32_t, FrameSink given) override
    {
        sink = std::move(given);
        return true;
    }
    void stop() override { sink = nullptr; }
    FrameSink sink;
};

// A publishing net stream that takes every message and lets it go.
class CountingStream final : public CameraStreamSink {
public:
    bool isPublishing() override { return true; }
    bool readyToSend() override { return true; }
    uint32_t streamId() override { return 1; }
    bool canTakeData() override { return true; }
    bool hasReceivers() override { return true; }
    void flush() override { }
    uint32_t publishTime(uint32_t time) override { return time; }
    void queueVideo(MediaMessage* message) override
    {
        ++messages;
        bytes += message->length();
        message->release();
    }
    int64_t messages = 0;
    int64_t bytes = 0;
};

// Arg 0: the camera's default bandwidth (16384 bytes a second) and quality 0; arg 1: no bandwidth
// limit at quality 80.
template <bool kSwscale> void cameraPublishPath(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> pictures = movingPictures();
    VirtualClock clock;
    auto* source = new BenchSource;
    HostCamera device(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    device.core().setMode(kWidth, kHeight, kFps, true);
    if (state.range(0) == 1)
        device.core().setQuality(0, 80);
    CameraInstance instance(
        device.core(), false, nullptr, [] { return new SorensonEncoder([] { return uint32_t(getTimerMs()); }); });
    CountingStream stream;
    instance.attachStream(&stream);
    // The first pump starts the device.
    instance.pump();
    if (!source->sink || device.core().width() != kWidth || device.core().height() != kHeight) {
        state.SkipWithError("the camera did not start at 640 x 480");
        return;
    }
    V4l2FrameConverter converter;
    SwscaleConverter swscale;
    int64_t accepted = 0;
    int32_t lastAccepted = device.core().frameStats().lastAcceptedMs.load();
    size_t next = 0;
    for (auto _ : state) {
        clock.advanceMicros(uint64_t(1e6 / kFps));
        const std::vector<uint8_t>& picture = pictures[next];
        next = (next + 1) % pictures.size();
        // The capture thread: a new picture each time, handed on.
        CaptureFrame frame;
        if constexpr (kSwscale) {
            frame.width = kWidth;
            frame.height = kHeight;
            frame.rowBytes = kWidth * 4;
            frame.pixels.resize(size_t(kWidth) * kHeight * 4);
            swscale.convert(picture.data(), frame.pixels.data());
        } else {
            converter.convert(V4L2_PIX_FMT_YUYV, kWidth, kHeight, kWidth * 2, picture.data(), picture.size(), frame);
        }
        source->sink(std::move(frame));
        if (device.core().frameStats().lastAcceptedMs.load() != lastAccepted) {
            lastAccepted = device.core().frameStats().lastAcceptedMs.load();
            ++accepted;
        }
        // The player's tick.
        instance.pump();
    }
    instance.detachStream(&stream, false);
    const double iterations = double(state.iterations());
    // A frame period's share of pictures the pacing accepted, of messages sent, and bytes sent.
    state.counters["accepted"] = double(accepted) / iterations;
    state.counters["sent"] = double(stream.messages) / iterations;
    state.counters["bytes"] = double(stream.bytes) / iterations;
    state.SetItemsProcessed(state.iterations());
}

void BM_CameraPublishPath(benchmark::State& state) { cameraPublishPath<false>(state); }
BENCHMARK(BM_CameraPublishPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CameraPublishPathSwscale(benchmark::State& state) { cameraPublishPath<true>(state); }
BENCHMARK(BM_CameraPublishPathSwscale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
