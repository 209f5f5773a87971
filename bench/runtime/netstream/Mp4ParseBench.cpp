// A two-hour MP4 of H.264 video and AAC audio (a 10 s clip made by ffmpeg, looped 720 times without
// re-encoding, at start-up): the runtime's MP4 parser over the file's bytes in memory, parsing the
// whole movie box and walking every descriptor of the time-ordered sample sequence; beside it,
// libavformat's MP4 demuxer opening the same file (from the page cache) and reading every packet
// without decoding. Both read the same samples: the counts are reported beside the times (the
// parser's descriptors also hold the configuration records and the end of the AVC sequence).
#include "runtime/media/Mp4Parser.h"

#include "tests/support/AvformatPackets.h"
#include "tests/support/FfmpegOutput.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

// The looped file: its path (kept for the run) and its bytes.
struct TwoHourFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

const TwoHourFile& twoHours()
{
    static const TwoHourFile file = [] {
        TwoHourFile made;
        const std::vector<uint8_t> clip = testing::ffmpegOutput(".mp4",
            "-f lavfi -i testsrc2=s=160x90:r=25 -f lavfi -i sine=sample_rate=44100 -t 10 -c:v libx264 -preset "
            "ultrafast -g 50 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k");
        if (clip.empty())
            return made;
        const std::string clipPath = "/tmp/tapestry-mp4-bench-clip.mp4";
        std::ofstream(clipPath, std::ios::binary).write(reinterpret_cast<const char*>(clip.data()), clip.size());
        made.bytes = testing::ffmpegOutput(".mp4", "-stream_loop 719 -i " + clipPath + " -c copy");
        std::remove(clipPath.c_str());
        made.path = "/tmp/tapestry-mp4-bench-" + std::to_string(::getpid()) + ".mp4";
        std::ofstream(made.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(made.bytes.data()), made.bytes.size());
        std::atexit([] { std::remove(twoHours().path.c_str()); });
        return made;
    }();
    return file;
}

class MemorySource final : public Mp4ByteSource {
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    bool seek(int64_t offset, int32_t origin) override
    {
        int64_t target = origin == 0 ? m_position + offset : offset;
        m_position = std::clamp<int64_t>(target, 0, int64_t(m_bytes.size()));
        return true;
    }
    bool read(void* destination, int64_t length, int64_t* count) override
    {
        int64_t n = std::min<int64_t>(length, int64_t(m_bytes.size()) - m_position);
        std::memcpy(destination, m_bytes.data() + m_position, size_t(n));
        m_position += n;
        *count = n;
        return true;
    }
    bool tell(int64_t* position) override
    {
        *position = m_position;
        return true;
    }
    bool available(int64_t* size) override
    {
        *size = int64_t(m_bytes.size());
        return true;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    int64_t m_position = 0;
};

void BM_Mp4ParserParseAndWalk(benchmark::State& state)
{
    const TwoHourFile& file = twoHours();
    if (file.bytes.empty()) {
        state.SkipWithError("ffmpeg cannot make the file");
        return;
    }
    int64_t samples = 0;
    int64_t media = 0;
    for (auto _ : state) {
        MemorySource source(file.bytes);
        Mp4Parser parser;
        if (!parser.parse(source, nullptr, int64_t(file.bytes.size()))) {
            state.SkipWithError("the parse failed");
            return;
        }
        Mp4SampleInfo info;
        samples = 0;
        media = 0;
        while (parser.nextSample(info)) {
            ++samples;
            media += info.kind == kMp4Avc || info.kind == kMp4Aac;
        }
        benchmark::DoNotOptimize(samples);
    }
    // The descriptors also carry the configuration records and the end of the AVC sequence; the
    // media samples are the demuxer's packets.
    state.counters["descriptors"] = double(samples);
    state.counters["samples"] = double(media);
    state.counters["MB"] = double(file.bytes.size()) / 1e6;
}
BENCHMARK(BM_Mp4ParserParseAndWalk)->Unit(benchmark::kMillisecond);

void BM_LibavformatOpenAndReadPackets(benchmark::State& state)
{
    const TwoHourFile& file = twoHours();
    if (file.bytes.empty()) {
        state.SkipWithError("ffmpeg cannot make the file");
        return;
    }
    int64_t packets = 0;
    for (auto _ : state) {
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, file.path.c_str(), nullptr, nullptr) != 0) {
            state.SkipWithError("libavformat cannot open the file");
            return;
        }
        packets = testing::readPacketsAndClose(context);
        benchmark::DoNotOptimize(packets);
    }
    state.counters["samples"] = double(packets);
}
BENCHMARK(BM_LibavformatOpenAndReadPackets)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
