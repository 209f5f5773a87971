// A 60 s FLV (640x360 H.264 at 30 pictures a second, about 24 MB, with AAC) played from nginx's vod
// application over loopback, from the connect to the end of the stream: by our client (the
// connection core, its RTMP connection and one stream channel, every audio and video message taken
// off the channel and released), and beside it by ffmpeg's own RTMP client copying the stream to
// nothing (`-c copy -f null`). Both ask the server for a buffer of an hour, so that it sends as fast
// as the connection takes it rather than at the pace of the pictures. Skipped when nginx with its
// RTMP module or ffmpeg is missing.
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/rtmp/RtmpPlayback.h"
#include "tests/runtime/rtmp/RtmpSession.h"
#include "tests/support/NginxRtmp.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace mvmplus;
using tapestry::test::NginxRtmp;

constexpr uint32_t kBufferMs = 3600000;

// The server with the file, made once for the run.
NginxRtmp* server()
{
    static std::unique_ptr<NginxRtmp> made = [] {
        if (!NginxRtmp::available() || !test::ffmpegSpeaksRtmp())
            return std::unique_ptr<NginxRtmp>();
        auto running = std::make_unique<NginxRtmp>();
        const std::string command = "/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "testsrc2=size=640x360:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                                    "-t 60 -c:v libx264 -preset ultrafast -qp 12 -g 30 -pix_fmt yuv420p -c:a aac "
                                    "-shortest '"
            + (running->vodFolder() / "long.flv").string() + "' >/dev/null 2>&1";
        if (running->port() == 0 || std::system(command.c_str()) != 0)
            return std::unique_ptr<NginxRtmp>();
        return running;
    }();
    return made.get();
}

void BM_RtmpPlaybackOurClient(benchmark::State& state)
{
    NginxRtmp* nginx = server();
    if (!nginx) {
        state.SkipWithError("nginx with its RTMP module or ffmpeg is missing");
        return;
    }
    uint64_t bytes = 0;
    uint32_t messages = 0;
    for (auto _ : state) {
        tbgc::test::GCFixture f;
        test::RtmpSession session(f.gc);
        if (!session.open(nginx->url("vod"))) {
            state.SkipWithError("no connection");
            return;
        }
        const uint32_t id = session.createStream();
        session.setBufferLength(kBufferMs);
        session.streamCommand("play", { test::RtmpSession::string("long.flv") });
        test::PlayedStream played = test::receiveUntilEnd(session, id, std::chrono::seconds(120), false);
        if (!played.ended) {
            state.SkipWithError("the stream did not end");
            return;
        }
        bytes = played.mediaBytes;
        messages = played.mediaMessages;
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["messages"] = messages;
}
BENCHMARK(BM_RtmpPlaybackOurClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// ffmpeg copying its input (the words before and after "-i") to nothing, once an iteration.
void runFfmpeg(benchmark::State& state, const std::string& input)
{
    const std::string command
        = "/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error " + input + " -c copy -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

void BM_RtmpPlaybackFfmpegClient(benchmark::State& state)
{
    if (NginxRtmp* nginx = server())
        runFfmpeg(state, "-rtmp_buffer " + std::to_string(kBufferMs) + " -i '" + nginx->url("vod") + "/long.flv'");
    else
        state.SkipWithError("nginx with its RTMP module or ffmpeg is missing");
}
BENCHMARK(BM_RtmpPlaybackFfmpegClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// What the ffmpeg figure holds besides the network: the same command on the file itself (the
// process, its start and the FLV demuxer).
void BM_FfmpegCopiesTheFileItself(benchmark::State& state)
{
    if (NginxRtmp* nginx = server())
        runFfmpeg(state, "-i '" + (nginx->vodFolder() / "long.flv").string() + "'");
    else
        state.SkipWithError("nginx with its RTMP module or ffmpeg is missing");
}
BENCHMARK(BM_FfmpegCopiesTheFileItself)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace
