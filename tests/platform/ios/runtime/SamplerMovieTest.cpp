// A movie that samples itself, played headless through the application delegate as the tapestry
// program plays a bundle: in a debugging launch the player's VM core has its sampler, so the movie's
// lumen.sampler calls start sampling and read back the new-object samples of the objects it made,
// each with the stack it was made under and typed by its class; in a launch without debugging they answer as if there
// were no sampler.

#include "platform/host/app/InfoDictionary.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "sampleprobe/SampleProbeLibraryTables.h"
#include "tests/platform/ios/runtime/ProbeMovies.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tapestry {
namespace {

class SamplerMovie : public ::testing::TestWithParam<bool> {
protected:
    SamplerMovie()
        : m_previous(mvmplus::referencedAbcTable())
    {
        mvmplus::setReferencedAbcTable(&m_table);
        bundle = std::filesystem::temp_directory_path() / ("tapestry-sampler-movie-" + std::to_string(::getpid()));
        InfoDictionary info = testing::writeProbeBundle(
            bundle, testing::probeMovie(TAPESTRY_SAMPLE_PROBE_STUB, "sampleprobe", "sampleprobe.SampleProbe"));
        info.setString("DebugMode", GetParam() ? "1" : "0");
        descriptor = std::make_unique<CTAppDescriptor>(bundle.string(), "Sampler", info, DeviceProfile::pad());
    }
    ~SamplerMovie() override
    {
        std::filesystem::remove_all(bundle);
        mvmplus::setReferencedAbcTable(m_previous);
    }
    std::string probeText(const char* name) { return testing::probeText(runtime, name); }

    tbgc::test::ScopedHeap heap;
    RunLoop loop;
    HeadlessBackend backend { loop };
    std::filesystem::path bundle;
    std::unique_ptr<CTAppDescriptor> descriptor;
    ORBRuntime runtime;

private:
    mvmplus::AotInfoRecord* const m_records[1] = { &mvmplus::sampleprobe::aotInfo };
    const mvmplus::AotRecordTable m_table { 1, m_records };
    const mvmplus::AotRecordTable* m_previous;
};

TEST_P(SamplerMovie, TheMovieReadsItsOwnSamplesBack)
{
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    HostAppDelegate app(backend, runtime, *descriptor, options);
    std::string report;
    bool hasSampler = false;
    loop.addTimer(500, 0, [&] {
        report = probeText("report");
        hasSampler = runtime.core() && runtime.core()->vmSampler();
    });
    backend.script(600, HostInput::of(HostInput::Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    EXPECT_TRUE(app.vmEntered());

    EXPECT_EQ(hasSampler, GetParam());
    if (!GetParam()) {
        // No sampler: the samples are undefined.
        EXPECT_EQ(report, "none -1");
        return;
    }
    std::istringstream fields(report);
    uint32_t samples = 0;
    uint32_t ours = 0;
    std::string stack;
    std::string types;
    fields >> samples >> ours >> stack >> types;
    // The three Objects, each a new-object sample made under the frame handler (innermost first,
    // under the player's pseudo frame of frame events), and more samples besides.
    EXPECT_EQ(ours, 3u) << report;
    EXPECT_GT(samples, ours) << report;
    EXPECT_EQ(stack, "sampleprobe::SampleProbe/onFrame>[enterFrameEvent]") << report;
    // Each sample is typed by the class of what was made: three Objects, an Array, a Sprite, a String.
    EXPECT_EQ(types, "Object,Object,Object,Array,Sprite,String") << report;
}

INSTANTIATE_TEST_SUITE_P(Launches, SamplerMovie, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Debugging" : "WithoutDebugging"; });

} // namespace
} // namespace tapestry
