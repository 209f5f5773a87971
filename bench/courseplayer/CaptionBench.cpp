// The caption reader over generated 2,000-cue SRT and WebVTT files, and one second (30 frames) of
// the caption overlay over the WebVTT cues of one medium whose play position moves 33 ms a frame.
// Beside them, the npm readers webvtt-parser (WebVTT) and subsrt (SRT) parsing the same files in
// node in the same run (the time of one parse, from node's own clock, after a warm-up parse).

#include "bench/courseplayer/CourseBenchSupport.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "generated/courseplayer/media/Ids/qxCaptionManager.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

using namespace mvmplus;

std::string clock(long ms, char separator)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld%c%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
        separator, ms % 1000);
    return text;
}

// 2,000 cues of one or two lines, some with markup, 2.5 s apart.
const std::string& captionFile(bool vtt)
{
    static std::string files[2];
    std::string& file = files[vtt];
    if (file.empty()) {
        file = vtt ? "WEBVTT\n\n" : "";
        for (int i = 0; i < 2000; ++i) {
            long start = 1000 + i * 2500L, end = start + 2000;
            file += std::to_string(i + 1) + "\n" + clock(start, vtt ? '.' : ',') + " --> " + clock(end, vtt ? '.' : ',')
                + "\n";
            file += (i % 4 == 0 ? "<b>Caption</b> number " : "Caption number ") + std::to_string(i)
                + (i % 3 ? "\nand a second line & more" : "") + "\n\n";
        }
    }
    return file;
}

std::string filePath(bool vtt)
{
    std::string path
        = (std::filesystem::temp_directory_path() / (vtt ? "caption_bench.vtt" : "caption_bench.srt")).string();
    std::ofstream(path, std::ios::binary) << captionFile(vtt);
    return path;
}

// A callable that answers one value: the caption layer of the bench's slide. The object holds no
// field (the function's dynamic properties follow the base object's fields): the value is kept aside.
class Answer final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom*) override { return values().at(this); }
    static std::unordered_map<const Answer*, Atom>& values()
    {
        static std::unordered_map<const Answer*, Atom> kept;
        return kept;
    }
};

using Started = tapestry::bench::StartedCourse;
Started& started() { return tapestry::bench::startedCourse(); }
ClassClosure* parser(Started& s) { return s.courseClass(courseplayer::ClassNumber::CaptionParser); }

void BM_CaptionParse(benchmark::State& state)
{
    Started& s = started();
    bool vtt = state.range(0) == 1;
    Atom file = s.text(captionFile(vtt));
    ExceptionFrame frame(s.core());
    try {
        for (auto _ : state) {
            Atom cues = s.call(parser(s)->toAtom(), "parseCaptionData", { file });
            if (atomObject(cues)->getLength() != 2000) {
                state.SkipWithError("not every cue was read");
                break;
            }
        }
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        state.SkipWithError("the caption reader failed");
    }
    state.counters["bytes"] = static_cast<double>(captionFile(vtt).size());
}
BENCHMARK(BM_CaptionParse)->Arg(0)->Arg(1)->ArgName("webvtt")->Unit(benchmark::kMillisecond)->UseRealTime();

// One second of overlay frames: 30 frames, the medium's position 33 ms further each frame.
void BM_CaptionOverlaySecond(benchmark::State& state)
{
    Started& s = started();
    Toplevel* top = s.toplevel;
    ExceptionFrame frame(s.core());
    try {
        Atom layer = s.make(s.toplevel->apiClass(api::ClassNumber::Sprite));
        VTable* vtable = top->functionClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(Answer), vtable->traits()->totalSize());
        auto* answer = ::new (BaseObject::allocate(s.core()->gc(), size)) Answer(vtable, nullptr);
        Answer::values()[answer] = layer;
        Atom slide = s.make(top->objectClass());
        top->setPublicProperty(slide, "GetCaptionLayer", answer->toAtom());
        top->setPublicProperty(slide, "width", intAtom(s.core(), 1024));
        top->setPublicProperty(slide, "height", intAtom(s.core(), 768));
        Atom handler = s.make(top->objectClass());
        top->setPublicProperty(handler, "DisplayCaptions", trueAtom);
        Atom media = s.make(top->objectClass());
        top->setPublicProperty(media, "Id", s.text("video1"));
        top->setPublicProperty(media, "DisplayCaptions", trueAtom);
        ClassClosure* managers = top->manifestClass(s.course.classes, courseplayer::ClassNumber::qxCaptionManager);
        Atom argv[3] = { managers->toAtom(), handler, slide };
        Atom manager = managers->construct(2, argv);
        s.call(manager, "RegisterCaptionObject", { media, s.text(captionFile(true)) });
        int32_t position = 0;
        for (auto _ : state) {
            for (int f = 0; f < 30; ++f) {
                position = (position + 33) % 5000000;
                top->setPublicProperty(media, "PlayheadTime", intAtom(s.core(), position));
                s.call(manager, "UpdateCaptions");
            }
        }
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        state.SkipWithError("the caption overlay failed");
    }
}
BENCHMARK(BM_CaptionOverlaySecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peers, in node: the time of one parse of the same file.
void BM_PeerParse(benchmark::State& state)
{
    bool vtt = state.range(0) == 1;
    std::string path = filePath(vtt);
    std::string command = "NODE_PATH=\"$(npm root -g 2>/dev/null)\" node '" TAPESTRY_CAPTION_PEERS "' "
        + std::string(vtt ? "vtt" : "srt") + " '" + path + "' 20 2>/dev/null";
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        std::optional<double> measured = tapestry::bench::peerNumber(command);
        if (!measured) {
            state.SkipWithError("node with webvtt-parser and subsrt is not installed");
            break;
        }
        double ms = *measured;
        state.SetIterationTime(ms / 1000);
        total += ms;
        ++runs;
    }
    if (runs)
        state.counters["parse_ms"] = total / runs;
}
BENCHMARK(BM_PeerParse)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("webvtt")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
