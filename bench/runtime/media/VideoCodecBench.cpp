// The software video decoders beside libavcodec's decoders of the same streams, made by ffmpeg at
// start: a 640 x 480 Sorenson H.263 stream (48 pictures, a key picture every 12) and a 1280 x 720
// Screen Video 2 stream (12 pictures, a key picture every 6), and a 640 x 480 VP6 stream of the test
// kit's writer (48 frames, a key frame every 12, Huffman coefficients every other frame, profile 3 with
// the loop filter and four-tap filters). Each iteration decodes the whole stream; ours includes
// writing the screen grid into a 32-bit image and publishing each VP6 picture, libavcodec its own
// output.
#include "runtime/media/H263Bits.h"
#include "runtime/media/ScreenVideoDecoder.h"
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/media/Vp6Core.h"
#include "tests/support/VideoFixtures.h"
#include "tests/support/Vp6Writer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <mutex>
#include <vector>

namespace tapestry {
namespace {

const std::vector<testing::FlvVideoTag>& sorensonStream()
{
    static const auto tags = testing::flvVideoTags(testing::ffmpegOutput(
        ".flv", "-f lavfi -i testsrc=size=640x480:rate=25 -frames:v 48 -an -c:v flv -g 12 -q:v 4 -f flv"));
    return tags;
}

const std::vector<testing::FlvVideoTag>& screenStream()
{
    static const auto tags = testing::flvVideoTags(testing::ffmpegOutput(
        ".flv", "-f lavfi -i testsrc=size=1280x720:rate=10 -frames:v 12 -an -c:v flashsv2 -g 6 -f flv"));
    return tags;
}

// The writer's frames as FLV tag payloads (the tag byte, then the bare frame as libavcodec's vp6f decoder
// takes it).
const std::vector<testing::FlvVideoTag>& vp6Stream()
{
    static const auto tags = [] {
        testing::Vp6StreamWriter writer(40, 30, 8, 3, true, 5);
        std::vector<testing::FlvVideoTag> out;
        for (int32_t i = 0; i < 48; ++i) {
            testing::Vp6FrameOptions o;
            o.keyFrame = i % 12 == 0;
            o.huffman = i % 2 == 0;
            o.quantiser = 24;
            o.loopFilter = 2;
            o.setFilter = i == 1;
            o.filterMode = 2;
            o.maxVectorExponent = 3;
            o.filterSelect = 6;
            testing::FlvVideoTag tag;
            tag.timestamp = uint32_t(40 * i);
            tag.payload.push_back(o.keyFrame ? 0x14 : 0x24);
            const std::vector<uint8_t> frame = writer.frame(o);
            tag.payload.insert(tag.payload.end(), frame.begin(), frame.end());
            out.push_back(std::move(tag));
        }
        return out;
    }();
    return tags;
}

void libavcodecDecode(benchmark::State& state, AVCodecID id, const std::vector<testing::FlvVideoTag>& tags)
{
    if (tags.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(id);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        int pictures = 0;
        for (const auto& tag : tags) {
            packet->data = const_cast<uint8_t*>(tag.payload.data() + 1);
            packet->size = int(tag.payload.size() - 1);
            // The screen decoders take a packet's key mark from its flags (frame type 1).
            packet->flags = (tag.payload[0] >> 4) == 1 ? AV_PKT_FLAG_KEY : 0;
            if (avcodec_send_packet(context, packet) == 0)
                while (avcodec_receive_frame(context, frame) == 0)
                    ++pictures;
        }
        avcodec_free_context(&context);
        benchmark::DoNotOptimize(pictures);
        if (pictures != int(tags.size())) {
            state.SkipWithError("libavcodec refused pictures");
            break;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

void BM_SorensonOurs(benchmark::State& state)
{
    const auto& tags = sorensonStream();
    if (tags.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        DequantTable::acquire();
    }
    for (auto _ : state) {
        auto handle = SoftwareDecoderHandle::create(640, 480);
        int pictures = 0;
        for (const auto& tag : tags)
            pictures += handle->decode(tag.payload.data() + 1, uint32_t(tag.payload.size() - 1)) == kH263Ok;
        benchmark::DoNotOptimize(pictures);
    }
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    DequantTable::release();
}
BENCHMARK(BM_SorensonOurs)->Unit(benchmark::kMillisecond);

void BM_SorensonLibavcodec(benchmark::State& state) { libavcodecDecode(state, AV_CODEC_ID_FLV1, sorensonStream()); }
BENCHMARK(BM_SorensonLibavcodec)->Unit(benchmark::kMillisecond);

void BM_ScreenVideo2Ours(benchmark::State& state)
{
    const auto& tags = screenStream();
    if (tags.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    std::vector<uint8_t> image(1280 * 720 * 4);
    for (auto _ : state) {
        ZlibScreenVideoDecoder decoder;
        int pictures = 0;
        for (const auto& tag : tags) {
            ScreenVideoPacketHeader header;
            ScreenVideoDecoder::readHeader(tag.payload.data(), uint32_t(tag.payload.size()), &header);
            decoder.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight);
            if (decoder.decodePacket(tag.payload.data(), uint32_t(tag.payload.size()), header.codec) >= 0) {
                decoder.copyToImage(image.data(), 1280 * 4, 1280, 720);
                ++pictures;
            }
        }
        benchmark::DoNotOptimize(pictures);
    }
}
BENCHMARK(BM_ScreenVideo2Ours)->Unit(benchmark::kMillisecond);

void BM_ScreenVideo2Libavcodec(benchmark::State& state)
{
    libavcodecDecode(state, AV_CODEC_ID_FLASHSV2, screenStream());
}
BENCHMARK(BM_ScreenVideo2Libavcodec)->Unit(benchmark::kMillisecond);

void BM_Vp6Ours(benchmark::State& state)
{
    const auto& tags = vp6Stream();
    for (auto _ : state) {
        auto handle = SoftwareDecoderHandle::vp6Create();
        int pictures = 0;
        for (const auto& tag : tags) {
            if (handle->vp6Decode(tag.payload.data() + 1, uint32_t(tag.payload.size() - 1)) == kVp6Ok)
                pictures += handle->vp6FinishPicture(nullptr, 640, 480) == kVp6Ok;
        }
        benchmark::DoNotOptimize(pictures);
        if (pictures != int(tags.size())) {
            state.SkipWithError("the decoder refused frames");
            break;
        }
    }
}
BENCHMARK(BM_Vp6Ours)->Unit(benchmark::kMillisecond);

void BM_Vp6Libavcodec(benchmark::State& state) { libavcodecDecode(state, AV_CODEC_ID_VP6F, vp6Stream()); }
BENCHMARK(BM_Vp6Libavcodec)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
