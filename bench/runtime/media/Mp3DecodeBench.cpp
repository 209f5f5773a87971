// Decoding a 10-minute 44.1 kHz stereo 128 kbit/s MP3 (a tone made with ffmpeg at start-up) to
// 16-bit samples: the runtime's decoder (its frame sync and buffering over libmad, fed the whole
// file) beside libmad's own decode loop and libmpg123 over the same bytes.
#include "runtime/media/Mp3Decoder.h"

#include "tests/support/FfmpegOutput.h"

#include <benchmark/benchmark.h>
#include <mad.h>
#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

const std::vector<uint8_t>& tenMinutes()
{
    // ffmpeg runs once, at the first call, and all three decoders share the result. An empty
    // vector is what the callers take as the sign that no file could be made.
    static const std::vector<uint8_t> bytes = testing::ffmpegOutput(
        ".mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 -ac 2 -c:a libmp3lame -b:a 128k");
    return bytes;
}

// The sample count is for one pass and counts each channel's values separately, so the decoders'
// totals can be set side by side: ten minutes is about 52.9 million. Throughput is measured in
// compressed bytes.
void report(benchmark::State& state, int64_t samples)
{
    state.counters["samples"] = double(samples);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tenMinutes().size()));
}

void BM_RuntimeMp3Decoder(benchmark::State& state)
{
    const std::vector<uint8_t>& file = tenMinutes();
    if (file.empty()) {
        state.SkipWithError("ffmpeg with an MP3 encoder is needed");
        return;
    }
    // Room for one stereo frame, 1,152 samples in each of two channels; decode is given the same
    // size in bytes, 4,608.
    std::vector<int16_t> out(2304);
    int64_t samples = 0;
    for (auto _ : state) {
        // A new decoder in each iteration starts without sync or buffered data from the pass
        // before.
        Mp3Decoder decoder;
        decoder.feed(int32_t(file.size()), file.data());
        samples = 0;
        for (;;) {
            int32_t written = 0, rate = 0, channels = 0;
            const int32_t status = decoder.decode(out.data(), 4608, written, rate, channels);
            // The count comes back in bytes, so 4,608 adds 2,304 samples. It is added before the
            // status is tested, so output that arrives with the final status still counts.
            samples += written / 2;
            // Any other status, errors included, goes round again; only running out of input ends
            // the pass.
            if (status == Mp3Decoder::kNeedMoreData)
                break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, samples);
}
BENCHMARK(BM_RuntimeMp3Decoder)->Unit(benchmark::kMillisecond);

void BM_LibmadLoop(benchmark::State& state)
{
    std::vector<uint8_t> file = tenMinutes();
    if (file.empty()) {
        state.SkipWithError("ffmpeg with an MP3 encoder is needed");
        return;
    }
    // libmad reads a little beyond a frame before it accepts it. Without these zero bytes the last
    // frame would be reported as incomplete, and they are why this benchmark works on a copy of
    // the file.
    file.resize(file.size() + MAD_BUFFER_GUARD, 0);
    std::vector<int16_t> out(2304);
    int64_t samples = 0;
    for (auto _ : state) {
        mad_stream stream;
        mad_frame frame;
        mad_synth synth;
        mad_stream_init(&stream);
        mad_frame_init(&frame);
        mad_synth_init(&synth);
        mad_stream_buffer(&stream, file.data(), file.size());
        samples = 0;
        for (;;) {
            if (mad_frame_decode(&frame, &stream) != 0) {
                // Recoverable errors, such as lost sync, move on to the next frame. The end of the
                // buffer is not recoverable and so ends the loop.
                if (MAD_RECOVERABLE(stream.error))
                    continue;
                break;
            }
            mad_synth_frame(&synth, &frame);
            // libmad gives each channel its own array of fixed-point samples. Sample i of channel
            // c lands at i * channels + c, so in stereo sample 10 of the second channel goes to
            // index 21.
            for (unsigned i = 0; i < synth.pcm.length; ++i)
                for (unsigned c = 0; c < synth.pcm.channels; ++c)
                    out[i * synth.pcm.channels + c] = Mp3Decoder::toPcm16(synth.pcm.samples[c][i]);
            samples += synth.pcm.length * synth.pcm.channels;
            benchmark::DoNotOptimize(out.data());
        }
        mad_synth_finish(&synth);
        mad_frame_finish(&frame);
        mad_stream_finish(&stream);
    }
    report(state, samples);
}
BENCHMARK(BM_LibmadLoop)->Unit(benchmark::kMillisecond);

void BM_Libmpg123(benchmark::State& state)
{
    const std::vector<uint8_t>& file = tenMinutes();
    if (file.empty()) {
        state.SkipWithError("ffmpeg with an MP3 encoder is needed");
        return;
    }
#if MPG123_API_VERSION < 46
    // Older library versions need this call before any handle is created; newer ones do not.
    mpg123_init();
#endif
    std::vector<int16_t> out(1 << 15);
    int64_t samples = 0;
    for (auto _ : state) {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET, 0);
        // Clears the accepted formats first, so that the one added on the next line is the only
        // output the decoder may choose.
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(handle);
        size_t done = 0;
        samples = 0;
        // The first call hands over the whole file. It can return a new-format notice with no
        // samples, which is not an end condition, so the loop below keeps draining with no further
        // input until the library asks for more.
        int result = mpg123_decode(
            handle, file.data(), file.size(), reinterpret_cast<unsigned char*>(out.data()), out.size() * 2, &done);
        samples += int64_t(done / 2);
        while (result != MPG123_ERR && result != MPG123_NEED_MORE) {
            result = mpg123_decode(
                handle, nullptr, 0, reinterpret_cast<unsigned char*>(out.data()), out.size() * 2, &done);
            samples += int64_t(done / 2);
        }
        benchmark::DoNotOptimize(out.data());
        mpg123_delete(handle);
    }
    report(state, samples);
}
BENCHMARK(BM_Libmpg123)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
