// The course root (qdContent) constructed from generated courses of 50,000 and 200,000 elements at
// data versions 1.1 (slide contents deferred) and 1.2 (read at once): wall time of parsing the text
// into an XML value and constructing the root, and the collector heap's high-water mark (a process
// figure: run one case per process for its own peak). Beside it, the floor: `xmllint --noout` on the
// same file, with the peak resident size of the child.

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

using namespace mvmplus;

// A course of about `elements` elements: scenes of ten slides, each slide with a timeline, a
// trigger with a nested condition and actions, and stage objects with content and states.
std::string generateCourse(int64_t elements, const char* version)
{
    std::ostringstream out;
    out << "<content id='bench' qxversion='" << version << "' courseid='bench'>";
    out << "<assetlib><asset id='0' mobileUrl='a.png'/></assetlib><scenes>";
    int64_t count = 3;
    for (int scene = 0; count < elements; ++scene) {
        out << "<scene id='sc" << scene << "'><slides>";
        count += 2;
        for (int slide = 0; slide < 10 && count < elements; ++slide) {
            out << "<slide id='s" << scene << '_' << slide << "' title='Slide' width='1024' height='768'>"
                << "<timeline duration='5000'><events><ontime time='100'><actions><show><objref type='string' "
                   "value='t0'/></show></actions></ontime></events></timeline>"
                << "<events><onslidestart><actions><if_action><condition><and><compare operator='eq' valuea='a' "
                   "typea='var' valueb='1' typeb='number'/></and></condition><then_actions><adjustvar "
                   "variable='a' operator='add'><value type='number' value='1'/></adjustvar></then_actions>"
                   "</if_action></actions></onslidestart></events><objects>";
            count += 21;
            for (int object = 0; object < 20 && count < elements; ++object) {
                out << "<textfield id='t" << object << "' xpos='" << object * 10 << "' ypos='20' width='300' "
                    << "height='40'><data><textdata id='x' type='vartext'><vartext>Text " << object
                    << "</vartext></textdata></data><states><state name='done'><data><imagedata assetId='0' "
                       "url='d.png'/></data></state></states></textfield>";
                count += 9;
            }
            out << "</objects></slide>";
        }
        out << "</slides></scene>";
    }
    out << "</scenes></content>";
    return out.str();
}

struct Course {
    std::string text;
    std::string path;
};

const Course& course(int64_t elements, int64_t tenths)
{
    static std::map<std::pair<int64_t, int64_t>, Course> made;
    Course& found = made[{ elements, tenths }];
    if (found.text.empty()) {
        found.text = generateCourse(elements, tenths == 11 ? "1.1" : "1.2");
        found.path = (std::filesystem::temp_directory_path()
            / ("coursemodel_bench_" + std::to_string(elements) + "_" + std::to_string(tenths) + ".xml"))
                         .string();
        std::ofstream(found.path) << found.text;
    }
    return found;
}

// A player core with the builtin and platform libraries: the engine's classes extend the platform
// library's event classes, so the course player library loads on top of it.
using QuietPlayer = tapestry::test::QuietTestPlayer;

struct Started {
    tbgc::test::GCFixture fixture;
    tapestry::ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<tapestry::PlayerMvmCore> playerCore;
    tapestry::PlayerToplevel* toplevel = nullptr;
    tapestry::LoadedCoursePlayerLibrary course;
    std::unique_ptr<tbgc::GCRoot> root;
    Started()
    {
        playerCore = std::make_unique<tapestry::PlayerMvmCore>(&player, false, tapestry::apiLibrary());
        toplevel = playerCore->createPlayerToplevel();
        tapestry::installCoursePlayerLibrary();
        course = tapestry::loadCoursePlayerLibrary(toplevel, playerCore->apiDomain(), toplevel->apiDomainEnv());
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, &course, sizeof(course));
    }
    MvmCore* core() { return playerCore.get(); }
};

Started& started()
{
    static Started* once = new Started();
    return *once;
}

void BM_ReadContent(benchmark::State& state)
{
    const Course& input = course(state.range(0), state.range(1));
    Started& s = started();
    Toplevel* toplevel = s.toplevel;
    MvmCore* core = s.core();
    ClassClosure* contentClass = toplevel->manifestClass(s.course.classes, courseplayer::ClassNumber::qdContent);
    ClassClosure* xmlClass = toplevel->builtinClass(kClassXML);
    for (auto _ : state) {
        ExceptionFrame frame(core);
        try {
            Atom xmlArgs[2] = { xmlClass->toAtom(),
                stringAtom(core->newStringUTF8(input.text.data(), static_cast<int32_t>(input.text.size()))) };
            Atom xml = xmlClass->construct(1, xmlArgs);
            Atom args[2] = { contentClass->toAtom(), xml };
            benchmark::DoNotOptimize(contentClass->construct(1, args));
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            state.SkipWithError("reading the course failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(input.text.size());
    state.counters["peak_heap_MB"] = static_cast<double>(tbgc::GCHeap::instance()->largestCommittedBytes()) / 1e6;
}
BENCHMARK(BM_ReadContent)
    ->ArgsProduct({ { 50000, 200000 }, { 11, 12 } })
    ->ArgNames({ "elements", "qxversion_x10" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: xmllint parsing the same file, in a child process.
void BM_XmllintNoout(benchmark::State& state)
{
    const Course& input = course(state.range(0), state.range(1));
    std::string command = "xmllint --noout " + input.path;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
    }
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["bytes"] = static_cast<double>(input.text.size());
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}
BENCHMARK(BM_XmllintNoout)
    ->ArgsProduct({ { 50000, 200000 }, { 12 } })
    ->ArgNames({ "elements", "qxversion_x10" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
