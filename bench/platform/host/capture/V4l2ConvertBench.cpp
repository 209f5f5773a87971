// A V4L2 camera's 640 x 480 YUYV pictures (smooth pictures with a little noise) converted to BGRA
// bottom row first by the camera's converter, beside libswscale's sws_scale of the same pictures to
// BGRA (BT.601, point sampling, rows turned by a negative stride). At 30 pictures a second a
// conversion's share of one core is its time over 33.3 ms.
#include "platform/host/capture/V4l2FrameConverter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <linux/videodev2.h>
#include <random>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

std::vector<uint8_t> yuyvPicture()
{
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 2);
    std::mt19937 random { 7 };
    for (int32_t row = 0; row < kHeight; ++row) {
        for (int32_t pair = 0; pair < kWidth / 2; ++pair) {
            uint8_t* at = picture.data() + (size_t(row) * kWidth + size_t(pair) * 2) * 2;
            at[0] = uint8_t(40 + (pair / 4 + row / 6 + random() % 8) % 160);
            at[1] = uint8_t(100 + (pair / 16 + random() % 6) % 56);
            at[2] = uint8_t(40 + (pair / 4 + row / 6 + random() % 8) % 160);
            at[3] = uint8_t(100 + (row / 8 + random() % 6) % 56);
        }
    }
    return picture;
}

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
    SwsContext* context = sws_getContext(
        kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
    const uint8_t* source[4] = { picture.data(), nullptr, nullptr, nullptr };
    const int sourceStride[4] = { kWidth * 2, 0, 0, 0 };
    // Bottom row first: the last row written first, moving up.
    uint8_t* destination[4] = { out.data() + size_t(kHeight - 1) * kWidth * 4, nullptr, nullptr, nullptr };
    const int destinationStride[4] = { -kWidth * 4, 0, 0, 0 };
    for (auto _ : state) {
        sws_scale(context, source, sourceStride, 0, kHeight, destination, destinationStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YuyvToBgraSwscale)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
