// An hour of HLS video (900 segments of 4 s, H.264 at 320 x 240 and AAC, made by ffmpeg from
// synthetic sources: 60 s of segments played over and over) demultiplexed by the course's HLS
// reader into FLV tags, segment by segment as the player hands them over, the tags written out
// and let go of after each segment as the player does once they are appended. Beside it, in the
// same run, libavformat's MPEG-TS demuxer reading the same segments, in the same order, into its
// packets.

#include "bench/courseplayer/CourseBenchSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/media/Ids/qxHLSVideoParser.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "tests/support/AvformatPackets.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
using Segment = std::vector<uint8_t>;

constexpr int kMadeSegments = 15;
constexpr int kHourSegments = 900;

// The 15 segments of 60 s, made once per process (empty when ffmpeg cannot make them).
const std::vector<Segment>& madeSegments()
{
    static const std::vector<Segment> segments = [] {
        std::vector<Segment> out;
        std::string dir = (std::filesystem::temp_directory_path() / "hlsdemux_bench").string();
        std::filesystem::create_directories(dir);
        std::string command = "cd '" + dir
            + "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
              "sine=frequency=440:sample_rate=44100 -t 60 -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p "
              "-b:v 600k -c:a aac -b:a 96k -f hls -hls_time 4 -hls_playlist_type vod -hls_segment_filename "
              "'seg%d.ts' index.m3u8";
        if (std::system(command.c_str()) != 0)
            return out;
        for (int i = 0; i < kMadeSegments; ++i) {
            std::ifstream in(dir + "/seg" + std::to_string(i) + ".ts", std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (out.back().empty())
                return std::vector<Segment>();
        }
        return out;
    }();
    return segments;
}

const Segment& hourSegment(int i) { return madeSegments()[size_t(i % kMadeSegments)]; }

int64_t hourBytes()
{
    int64_t total = 0;
    for (int i = 0; i < kHourSegments; ++i)
        total += int64_t(hourSegment(i).size());
    return total;
}

void BM_CourseHlsReaderOneHour(benchmark::State& state)
{
    if (madeSegments().empty()) {
        state.SkipWithError("ffmpeg with libx264 and aac is needed");
        return;
    }
    tapestry::bench::StartedCourse& s = tapestry::bench::startedCourse();
    MvmCore* core = s.core();
    ClassClosure* parsers = s.courseClass(courseplayer::ClassNumber::qxHLSVideoParser);
    ClassClosure* arrays = s.toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    ClassClosure* lists = s.toplevel->builtinClass(kClassArray);
    auto newArray = [&] {
        Atom argv[1] = { lists->toAtom() };
        return lists->construct(0, argv);
    };
    int64_t tags = 0;
    for (auto _ : state) {
        tags = 0;
        ExceptionFrame frame(core);
        try {
            Atom parser = s.make(parsers);
            tbgc::GCRoot held(s.fixture.gc, &parser, sizeof(parser));
            for (int i = 0; i < kHourSegments; ++i) {
                const Segment& segment = hourSegment(i);
                Atom none[1] = { arrays->toAtom() };
                auto* bytes = static_cast<ByteArrayObject*>(atomObject(arrays->construct(0, none)));
                bytes->buffer().write(segment.data(), uint32_t(segment.size()));
                bytes->buffer().setPosition(0);
                s.call(parser, "ParseData", { bytes->toAtom() });
                // The tags written out as the player appends them, then let go of with the
                // reader's packet records.
                Atom list = s.toplevel->getPublicProperty(parser, "FLVData");
                Atom flvTags = s.toplevel->getPublicProperty(list, "m_arrFLVTags");
                Atom out[1] = { arrays->toAtom() };
                Atom appended = arrays->construct(0, out);
                uint32_t n = atomToUint32(s.toplevel->getPublicProperty(flvTags, "length"));
                for (uint32_t t = 0; t < n; ++t)
                    s.call(atomObject(flvTags)->getUintProperty(t), "write", { appended });
                tags += n;
                s.toplevel->setPublicProperty(list, "m_arrFLVTags", newArray());
                s.toplevel->setPublicProperty(list, "m_arrKeyTags", newArray());
                s.toplevel->setPublicProperty(parser, "m_arrTags", newArray());
                Atom video = s.toplevel->getPublicProperty(parser, "m_oVideoManager");
                s.toplevel->setPublicProperty(video, "m_arrTags", newArray());
                s.toplevel->setPublicProperty(video, "m_arrSegments", newArray());
                Atom audio = s.toplevel->getPublicProperty(parser, "m_oAudioManager");
                s.toplevel->setPublicProperty(audio, "m_arrAudioSegments", newArray());
            }
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            state.SkipWithError("the reader raised a script error");
            break;
        }
    }
    state.counters["tags"] = double(tags);
    state.SetBytesProcessed(int64_t(state.iterations()) * hourBytes());
}

// The hour's segments one after another, as one stream.
struct SegmentReader {
    int segment = 0;
    size_t at = 0;
};

int readSegments(void* opaque, uint8_t* buffer, int size)
{
    auto* reader = static_cast<SegmentReader*>(opaque);
    while (reader->segment < kHourSegments && reader->at == hourSegment(reader->segment).size()) {
        ++reader->segment;
        reader->at = 0;
    }
    if (reader->segment >= kHourSegments)
        return AVERROR_EOF;
    const Segment& segment = hourSegment(reader->segment);
    size_t n = std::min(segment.size() - reader->at, size_t(size));
    std::memcpy(buffer, segment.data() + reader->at, n);
    reader->at += n;
    return int(n);
}

void BM_LibavformatMpegTsOneHour(benchmark::State& state)
{
    if (madeSegments().empty()) {
        state.SkipWithError("ffmpeg with libx264 and aac is needed");
        return;
    }
    // The hour repeats its minute, so its time stamps jump back every 60 s: not worth a line each.
    av_log_set_level(AV_LOG_QUIET);
    const AVInputFormat* mpegts = av_find_input_format("mpegts");
    int64_t packets = 0;
    for (auto _ : state) {
        SegmentReader reader;
        const int64_t read = tapestry::testing::readPacketsFrom(mpegts, &reader, &readSegments);
        if (read < 0) {
            state.SkipWithError("libavformat refused the segments");
            break;
        }
        packets = read;
    }
    state.counters["packets"] = double(packets);
    state.SetBytesProcessed(int64_t(state.iterations()) * hourBytes());
}

BENCHMARK(BM_CourseHlsReaderOneHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LibavformatMpegTsOneHour)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
