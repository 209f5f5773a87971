// The Sorenson H.263 encoder beside libavcodec's flv encoder: 30 frames of ffmpeg's testsrc2 at
// 320 x 240 (a key picture every 15), coded at quantiser 10 (our quality 70). Ours runs as the
// camera sets it (no motion search, every second inter picture disposable) and with the search;
// libavcodec with no motion search and with its default one. Both take the same 4:2:0 frames; the
// camera row adds our RGB-to-YUV conversion of 32-bit frames.
#include "runtime/media/ColorConverter.h"
#include "runtime/media/H263Bits.h"
#include "runtime/media/H263Encoder.h"
#include "tests/support/FfmpegOutput.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <mutex>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFrames = 30;
constexpr int32_t kQuality = 70;
// Integer arithmetic: (3050 - 2100) / 100 is 9, plus 1 gives 10. This ties libavcodec's quantiser
// to kQuality, so a change of quality moves both encoders.
constexpr int32_t kQuantiser = (3050 - 30 * kQuality) / 100 + 1;

std::vector<std::vector<uint8_t>> frames(const char* format, size_t frameBytes)
{
    // The picture size is written out in the command, so it must change together with kWidth and
    // kHeight; otherwise the split below would cut frames in the wrong places.
    const auto raw = testing::ffmpegOutput(".raw",
        "-f lavfi -i testsrc2=size=320x240:rate=15 -frames:v " + std::to_string(kFrames) + " -pix_fmt "
            + std::string(format) + " -f rawvideo");
    std::vector<std::vector<uint8_t>> out;
    // Raw video is frames laid end to end, so equal slices recover them and a partial last frame
    // is dropped. A failed run shows up as a wrong frame count, which the benchmarks test.
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        out.emplace_back(raw.begin() + long(at), raw.begin() + long(at + frameBytes));
    return out;
}

const std::vector<std::vector<uint8_t>>& yuvFrames()
{
    // A 4:2:0 frame is a full luma plane and two quarter-size chroma planes: 76,800 * 3 / 2 =
    // 115,200 bytes.
    static const auto out = frames("yuv420p", size_t(kWidth) * kHeight * 3 / 2);
    return out;
}

const std::vector<std::vector<uint8_t>>& rgbFrames()
{
    static const auto out = frames("bgra", size_t(kWidth) * kHeight * 4);
    return out;
}

// Holds the shared codec tables for the life of a benchmark. The lock covers only the acquire and
// release calls, not the encoding in between. Declared ahead of the loop, it outlives the encoders
// made inside it.
struct Tables {
    Tables()
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        QuantTable::acquire();
        DequantTable::acquire();
    }
    ~Tables()
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        QuantTable::release();
        DequantTable::release();
    }
};

void oursOnYuv(benchmark::State& state, int32_t motionSearchOff)
{
    const auto& input = yuvFrames();
    if (input.size() != size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    Tables tables;
    // One buffer, 308,224 bytes, is reused for each picture; its size is passed along as the
    // output limit.
    std::vector<uint8_t> out(kWidth * kHeight * 4 + 1024);
    size_t bytes = 0;
    for (auto _ : state) {
        auto encoder = H263Encoder::create(kWidth, kHeight);
        // The fifth value is the motion search switch, 1 for off; the rest are the same for both
        // rows. A new encoder each iteration means no reference picture survives from the last
        // pass.
        encoder->setParams({ 28, 1, 0, 0, motionSearchOff, 0, 1 });
        bytes = 0;
        for (int32_t i = 0; i < kFrames; ++i) {
            const uint8_t* y = input[size_t(i)].data();
            // The chroma planes follow the luma directly, at 76,800 and at 96,000, which is five
            // quarters of the luma size.
            const uint8_t* planes[3] = { y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4 };
            H263EncodeResult result;
            // Pictures 0 and 15 are forced to be key pictures, matching libavcodec's gop_size of
            // 15.
            encoder->encode(planes, i % 15 == 0, 0, kQuality, 15, out.data(), uint32_t(out.size()), &result);
            bytes += result.bytes;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
}

void BM_SorensonEncodeOursCamera(benchmark::State& state) { oursOnYuv(state, 1); }
BENCHMARK(BM_SorensonEncodeOursCamera)->Unit(benchmark::kMillisecond);

void BM_SorensonEncodeOursSearch(benchmark::State& state) { oursOnYuv(state, 0); }
BENCHMARK(BM_SorensonEncodeOursSearch)->Unit(benchmark::kMillisecond);

// The camera's whole path: 32-bit frames converted and coded.
void BM_SorensonEncodeOursCameraFromRgb(benchmark::State& state)
{
    const auto& input = rgbFrames();
    if (input.size() != size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    Tables tables;
    std::vector<uint8_t> out(kWidth * kHeight * 4 + 1024);
    for (auto _ : state) {
        auto handle = H263EncoderHandle::create(kWidth, kHeight);
        // These are the values oursOnYuv uses with the search off, so the difference between the
        // two rows comes from taking 32-bit images instead of ready planes.
        handle->setParams({ 28, 1, 0, 0, 1, 0, 1 });
        size_t bytes = 0;
        for (int32_t i = 0; i < kFrames; ++i) {
            VideoImage image;
            image.format = 3;
            image.width = kWidth;
            image.height = kHeight;
            // Rows are packed without padding, 1,280 bytes each, as ffmpeg's raw output lays them
            // out.
            image.rowBytes = kWidth * 4;
            // The cast drops const from frames that later iterations use again, so the encoder
            // must leave the pixels unchanged.
            image.pixels = const_cast<uint8_t*>(input[size_t(i)].data());
            H263EncodeResult result;
            handle->encode(image, i % 15 == 0, 0, kQuality, 15, out.data(), uint32_t(out.size()), &result);
            bytes += result.bytes;
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SorensonEncodeOursCameraFromRgb)->Unit(benchmark::kMillisecond);

void libavcodecEncode(benchmark::State& state, const char* motion)
{
    const auto& input = yuvFrames();
    if (input.size() != size_t(kFrames)) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    size_t bytes = 0;
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->width = kWidth;
        context->height = kHeight;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = { 1, 15 };
        context->gop_size = 15;
        // One thread, so that the time is comparable with the encoder that runs on the calling
        // thread.
        context->thread_count = 1;
        // Selects a fixed quantiser instead of a target bit rate. The library expects it in lambda
        // units, hence the FF_QP2LAMBDA factor on the next line.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * kQuantiser;
        // The motion method is an option of the encoder's private data and has to be set before
        // the codec is opened.
        av_opt_set(context->priv_data, "motion_est", motion, 0);
        if (avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("libavcodec refused the settings");
            // The context is freed here because the break skips the call at the end of the loop;
            // the packet and frame are freed after it on either path.
            avcodec_free_context(&context);
            break;
        }
        bytes = 0;
        // One pass more than there are frames: the last sends a null frame, which puts the encoder
        // into draining so that packets it still holds are counted.
        for (int32_t i = 0; i <= kFrames; ++i) {
            int sent;
            if (i < kFrames) {
                frame->format = AV_PIX_FMT_YUV420P;
                frame->width = kWidth;
                frame->height = kHeight;
                uint8_t* y = const_cast<uint8_t*>(input[size_t(i)].data());
                // The frame only points into the shared input and owns no buffer, so av_frame_free
                // releases nothing of it. Chroma rows are half as long as luma rows.
                frame->data[0] = y;
                frame->data[1] = y + kWidth * kHeight;
                frame->data[2] = y + kWidth * kHeight * 5 / 4;
                frame->linesize[0] = kWidth;
                frame->linesize[1] = frame->linesize[2] = kWidth / 2;
                // Time stamps count in units of the 1/15 second time base, so consecutive frames
                // differ by one.
                frame->pts = i;
                frame->quality = context->global_quality;
                sent = avcodec_send_frame(context, frame);
            } else {
                sent = avcodec_send_frame(context, nullptr);
            }
            if (sent < 0)
                break;
            // One frame sent need not give exactly one packet, so all that are ready are taken.
            // Each is unreferenced once its size has been added.
            while (avcodec_receive_packet(context, packet) == 0) {
                bytes += size_t(packet->size);
                av_packet_unref(packet);
            }
        }
        avcodec_free_context(&context);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
    av_packet_free(&packet);
    av_frame_free(&frame);
}

// The "zero" method uses no motion search, which makes this the counterpart of the camera row;
// "epzs" below is the counterpart of the search row.
void BM_SorensonEncodeLibavcodecZero(benchmark::State& state) { libavcodecEncode(state, "zero"); }
BENCHMARK(BM_SorensonEncodeLibavcodecZero)->Unit(benchmark::kMillisecond);

void BM_SorensonEncodeLibavcodecSearch(benchmark::State& state) { libavcodecEncode(state, "epzs"); }
BENCHMARK(BM_SorensonEncodeLibavcodecSearch)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
