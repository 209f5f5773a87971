// A 60 s FLV of H.264 video at 1280x720 (30 fps) and AAC audio (made with ffmpeg at start-up)
// played through a stream's decode path: appended, fed by the data feeder, decoded on the
// pipeline's threads, each picture taken as it falls due on the player's clock (advanced one frame
// interval per step; the step waits until that picture is shown) and the audio pulled by the mixer
// into a buffer sink, one buffer as the step's clock covers it, as a device would take them. Beside
// it, a bare libavcodec send/receive loop over the same packets (one decoder thread each, as in the
// pipeline). The ratio of the two is the cost of the pipeline around the decoders.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/StreamConnection.h"

#include "tests/support/FfmpegOutput.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

const std::vector<uint8_t>& sixtySeconds()
{
    static const std::vector<uint8_t> bytes = testing::ffmpegOutput(".flv",
        "-f lavfi -i testsrc2=s=1280x720:r=30 -f lavfi -i sine=sample_rate=44100 -t 60 -c:v libx264 -preset "
        "veryfast -g 60 -bf 0 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k");
    return bytes;
}

class BenchPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return now; }
    int32_t contentVersion() override { return 10; }
    PlatformCriticalSection* mediaLock() override { return &lock; }
    SoundMix* soundMix() override { return &mix; }
    DecodePlatform* decodePlatform() override { return &platform; }

    uint32_t now = 1000;
    TMutex lock;
    // The sink outlives the mixer, the mixer the stream whose sound channel it holds.
    BufferSinkDevice sink;
    SoundMix mix;
    StreamDecodePlatform platform;
};

struct Quiet final : NetStreamApiPeer {
    void deliverStatus(const char*, const char*, const char*, const std::vector<StatusExtra>&) override { }
    void onSeekPoint(double, double) override { }
    void onMetaData(double, int32_t, int32_t) override { }
};

// Half the interval of the file's pictures (30 a second), rounded up.
constexpr int32_t kHalfInterval = 17;

double s_pipelineMs = 0;
double s_bareMs = 0;

// The runtime's threads (the data feeder, the decode threads) run their bodies only while the
// heap exists; the product makes it at start-up.
void ensureHeap()
{
    static const bool made = [] {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
        return true;
    }();
    (void)made;
}

void BM_PlayThroughTheDecodePipeline(benchmark::State& state)
{
    ensureHeap();
    const std::vector<uint8_t>& file = sixtySeconds();
    if (file.empty()) {
        state.SkipWithError("ffmpeg with libx264 and the AAC encoder is needed");
        return;
    }
    int64_t shown = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BenchPlayer player;
        player.mix.setDevice(&player.sink);
        StreamConnection connection(true, "null");
        NetStreamApiCore stream(&player, nullptr, &connection, nullptr);
        Quiet quiet;
        stream.setPeer(&quiet);
        stream.appendBytesMode = true;
        stream.mode = 2;
        stream.setBufferTime(1000);
        if (stream.appendBytes(file.data(), uint32_t(file.size())) != 0) {
            state.SkipWithError("the stream refused the file");
            return;
        }
        stream.appendBytesAction("endSequence");
        stream.rebuildRequested = true;
        shown = 0;
        int64_t mixedFrames = 0;
        int32_t buffer = 0;
        for (int step = 0; step < 4000 && !stream.playbackFinished; ++step) {
            player.now += 33;
            // The mixer's part: the buffers of sound (44.1 kHz stereo) the step's clock covers, no
            // more; mixed faster, the sound would run the stream's clock ahead of the pictures.
            const int64_t dueFrames = int64_t(step + 1) * 33 * 441 / 10;
            // The picture due now: the step waits (up to 50 ms) until it is shown; one the pipeline
            // could not decode in time is dropped as late, as in playback. A step whose clock has
            // not reached the next picture (the stream gives it from halfway between its time and
            // the last one's, pictures 33 or 34 ms apart) shows none and waits for nothing.
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            while (std::chrono::steady_clock::now() < due) {
                while (player.mix.isOutputOpen() && mixedFrames < dueFrames) {
                    player.mix.fillBuffer(buffer, false);
                    buffer ^= 1;
                    mixedFrames += BufferSinkDevice::kFrames;
                }
                player.sink.samples.clear();
                if (stream.decodeStep()) {
                    ++shown;
                    break;
                }
                if (stream.playbackFinished
                    || (stream.lastPresentedMs >= 0 && stream.playheadMs() < stream.lastPresentedMs + kHalfInterval))
                    break;
                sleepMs(0);
                threadYield();
            }
        }
        stream.stopDataFeeder();
        stream.releaseCurrentFrame();
        stream.releaseDecodePipeline();
        s_pipelineMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pictures"] = double(shown);
}

// The FLV tags of the file: type, payload.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> tagsOf(const std::vector<uint8_t>& file)
{
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> tags;
    size_t p = 13;
    while (p + 11 <= file.size()) {
        const uint32_t size = (uint32_t(file[p + 1]) << 16) | (uint32_t(file[p + 2]) << 8) | file[p + 3];
        if (p + 11 + size > file.size())
            break;
        tags.push_back(
            { file[p], std::vector<uint8_t>(file.begin() + long(p + 11), file.begin() + long(p + 11 + size)) });
        p += 11 + size + 4;
    }
    return tags;
}

AVCodecContext* openDecoder(AVCodecID id, const uint8_t* extra, size_t length)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, extra, length);
    context->extradata_size = int(length);
    avcodec_open2(context, codec, nullptr);
    return context;
}

int64_t decodeAll(AVCodecContext* context, AVPacket* packet, AVFrame* frame, const uint8_t* data, size_t length)
{
    av_new_packet(packet, int(length));
    std::memcpy(packet->data, data, length);
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    int64_t frames = 0;
    while (avcodec_receive_frame(context, frame) == 0) {
        ++frames;
        av_frame_unref(frame);
    }
    return frames;
}

void BM_BareLibavcodecLoop(benchmark::State& state)
{
    const std::vector<uint8_t>& file = sixtySeconds();
    if (file.empty()) {
        state.SkipWithError("ffmpeg with libx264 and the AAC encoder is needed");
        return;
    }
    const auto tags = tagsOf(file);
    int64_t pictures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        AVCodecContext* video = nullptr;
        AVCodecContext* audio = nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        pictures = 0;
        for (const auto& [type, payload] : tags) {
            if (type == 9 && payload.size() > 5) {
                if (payload[1] == 0 && !video)
                    video = openDecoder(AV_CODEC_ID_H264, payload.data() + 5, payload.size() - 5);
                else if (payload[1] == 1 && video)
                    pictures += decodeAll(video, packet, frame, payload.data() + 5, payload.size() - 5);
            } else if (type == 8 && payload.size() > 2) {
                if (payload[1] == 0 && !audio)
                    audio = openDecoder(AV_CODEC_ID_AAC, payload.data() + 2, payload.size() - 2);
                else if (payload[1] == 1 && audio)
                    decodeAll(audio, packet, frame, payload.data() + 2, payload.size() - 2);
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        s_bareMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pictures"] = double(pictures);
    if (s_pipelineMs > 0 && s_bareMs > 0)
        std::printf("pipeline / bare libavcodec: %.2f\n", s_pipelineMs / s_bareMs);
}

BENCHMARK(BM_PlayThroughTheDecodePipeline)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareLibavcodecLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace tapestry
