// Appending a 100 MB FLV (H.263 video at 1280x720 and MP3 audio, made with ffmpeg at start-up) to a
// stream in 64 KB pieces, as a script's appendBytes calls do, into a buffer manager that is drained
// after every piece, beside libavformat's FLV demuxer reading the same bytes from memory
// (av_read_frame until the end). Both count the audio and video messages they produce.
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include "tests/support/AvformatPackets.h"
#include "tests/support/FfmpegOutput.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <algorithm>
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

// The file is made on the first call and kept for the process, so both benchmarks read identical
// bytes. The callers fetch it before their timed loops and skip the run when it is empty.
const std::vector<uint8_t>& hundredMegabytes()
{
    static const std::vector<uint8_t> bytes = testing::ffmpegOutput(".flv",
        "-f lavfi -i testsrc2=s=1280x720:r=30 -f lavfi -i sine=sample_rate=44100 -t 60 -c:v flv -q:v 2 -g 30 "
        "-c:a libmp3lame -b:a 128k");
    return bytes;
}

// The clock stands still at 0, so no playing time passes for the stream during the run.
class BenchPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return 0; }
    int32_t contentVersion() override { return 30; }
    PlatformCriticalSection* mediaLock() override { return &m_lock; }

private:
    TMutex m_lock;
};

void BM_AppendBytesIntoBufferManager(benchmark::State& state)
{
    const std::vector<uint8_t>& file = hundredMegabytes();
    if (file.empty()) {
        state.SkipWithError("ffmpeg with the FLV and MP3 encoders is needed");
        return;
    }
    constexpr size_t kPiece = 64 * 1024;
    int64_t messages = 0;
    for (auto _ : state) {
        // Each iteration starts with a new player, connection and stream. The stream is declared
        // last because it holds pointers to the other two, and so it is destroyed first.
        BenchPlayer player;
        StreamConnection connection(true, "null");
        NetStreamApiCore stream(&player, nullptr, &connection, nullptr);
        stream.appendBytesMode = true;
        stream.mode = 2;
        stream.bufferTime = 3600000;
        // The buffer manager is given the same time as the stream's own field, so the two agree.
        stream.bufferManager.setBufferTime(stream.bufferTime);
        // Reset for each iteration, so the counter reports one pass over the file and not a
        // running sum.
        messages = 0;
        // The last piece may be short: 150000 bytes would go in as 65536, 65536 and 18928.
        for (size_t at = 0; at < file.size(); at += kPiece) {
            stream.appendBytes(file.data() + at, uint32_t(std::min(kPiece, file.size() - at)));
            // All four queues are emptied so that nothing piles up between pieces, but only
            // messages from queues 0 and 1 add to the count. A popped message belongs to this
            // loop, which must release it.
            for (int32_t q = 0; q < 4; ++q) {
                while (MediaMessage* message = stream.bufferManager.popHead(q)) {
                    messages += q < 2;
                    message->release();
                }
            }
        }
    }
    state.counters["messages"] = double(messages);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// Borrows the file's bytes and remembers the read position; a new one starting at 0 is made for
// each iteration.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

// Read callback for libavformat. It may return fewer bytes than asked for, and the end must be
// reported as AVERROR_EOF, not 0: with 10 bytes left and 4096 requested it returns 10, then
// AVERROR_EOF on the next call.
int readMemory(void* opaque, uint8_t* buffer, int size)
{
    auto* reader = static_cast<MemoryReader*>(opaque);
    size_t left = reader->bytes->size() - reader->at;
    if (left == 0)
        return AVERROR_EOF;
    size_t n = std::min(left, size_t(size));
    std::memcpy(buffer, reader->bytes->data() + reader->at, n);
    reader->at += n;
    return int(n);
}

void BM_LibavformatFlvDemuxer(benchmark::State& state)
{
    const std::vector<uint8_t>& file = hundredMegabytes();
    if (file.empty()) {
        state.SkipWithError("ffmpeg with the FLV and MP3 encoders is needed");
        return;
    }
    const AVInputFormat* flv = av_find_input_format("flv");
    int64_t packets = 0;
    for (auto _ : state) {
        MemoryReader reader { &file, 0 };
        const int64_t read = testing::readPacketsFrom(flv, &reader, &readMemory);
        // A negative count signals failure, so it is kept out of packets and the run is marked as
        // skipped.
        if (read < 0) {
            state.SkipWithError("libavformat refused the file");
            break;
        }
        packets = read;
    }
    // Uses the same counter name as the append benchmark, so the two counts can be compared
    // directly.
    state.counters["messages"] = double(packets);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// One iteration covers the whole file and is slow, so a minimum of two seconds is set for
// collecting iterations.
BENCHMARK(BM_AppendBytesIntoBufferManager)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibavformatFlvDemuxer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace tapestry
