// Ten seconds of 16-bit stereo converted to 44.1 kHz from 48 kHz, 32 kHz and 8 kHz: the mixer's
// rate converter (fed in 1,024-frame buffers' worth, as the mixer feeds it) beside libswresample's
// swr_convert with its default filter over the same input in the same pieces.
#include "runtime/media/SoundRateConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tapestry {
namespace {

constexpr int kOutRate = 44100;
constexpr int kSeconds = 10;
constexpr int kBufferFrames = 1024;

std::vector<int16_t> tones(int rate)
{
    // Two values per frame: the left channel holds 440 Hz and the right 1,250 Hz, both peaking at
    // 9,000, clear of the 16-bit limits.
    std::vector<int16_t> frames(size_t(rate) * kSeconds * 2);
    for (size_t i = 0; i < frames.size() / 2; ++i) {
        const double t = double(i) / rate;
        frames[2 * i] = int16_t(9000 * std::sin(2 * M_PI * 440 * t));
        frames[2 * i + 1] = int16_t(9000 * std::sin(2 * M_PI * 1250 * t));
    }
    return frames;
}

void oursConvert(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const std::vector<int16_t> in = tones(rate);
    // Because the input piece is rounded up, it can yield slightly more than 1,024 frames; the
    // extra 64 leave room for that.
    std::vector<int16_t> out(size_t(kBufferFrames + 64) * 2);
    const int frames = int(in.size() / 2);
    // Input frames needed for one output buffer, rounded up so a piece is not short: 48 kHz gives
    // 1114.56, so 1,115; 32 kHz gives 744 and 8 kHz gives 186.
    const int piece = int(std::ceil(double(kBufferFrames) * rate / kOutRate));
    for (auto _ : state) {
        // Made anew in each iteration, so no filter history or position carries over from the
        // previous pass.
        SoundRateConverter converter;
        converter.reset(rate, kOutRate);
        int64_t made = 0;
        for (int position = 0; position < frames;) {
            int32_t consumed = 0;
            made += converter.convert(in.data() + 2 * position, std::min(piece, frames - position), 2, out.data(),
                kBufferFrames + 64, 2, consumed);
            // The position moves by what the converter took, so frames it left are offered again.
            // Counting at least one keeps the loop from running forever if it takes none.
            position += std::max(consumed, 1);
        }
        benchmark::DoNotOptimize(made);
    }
    // Items are input frames, so the rates of different source frequencies are not in the same
    // unit of output.
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void swresampleConvert(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const std::vector<int16_t> in = tones(rate);
    // libswresample may hold samples back and release them with a later piece, so its output gets
    // a larger margin.
    std::vector<int16_t> out(size_t(kBufferFrames + 256) * 2);
    const int frames = int(in.size() / 2);
    const int piece = int(std::ceil(double(kBufferFrames) * rate / kOutRate));
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    for (auto _ : state) {
        SwrContext* context = nullptr;
        // Output layout, format and rate come before the input ones. The null context makes the
        // call allocate one, which swr_free releases at the end of the iteration.
        swr_alloc_set_opts2(
            &context, &stereo, AV_SAMPLE_FMT_S16, kOutRate, &stereo, AV_SAMPLE_FMT_S16, rate, 0, nullptr);
        swr_init(context);
        int64_t made = 0;
        // Steps by the whole piece, because swr_convert buffers inside the context any input it
        // cannot use yet.
        for (int position = 0; position < frames; position += piece) {
            const auto* input = reinterpret_cast<const uint8_t*>(in.data() + 2 * position);
            auto* output = reinterpret_cast<uint8_t*>(out.data());
            made += swr_convert(context, &output, kBufferFrames + 256, &input, std::min(piece, frames - position));
        }
        swr_free(&context);
        benchmark::DoNotOptimize(made);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

BENCHMARK(oursConvert)->Arg(48000)->Arg(32000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(swresampleConvert)->Arg(48000)->Arg(32000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
