// A movie that lists the game controllers and reads their values, played headless through the
// application delegate as the tapestry program plays a bundle: SDL virtual pads stand in for real
// ones, on the same path through SDL's game controllers, the player's game input and the GameInput
// natives.

#include "padprobe/PadProbeLibraryTables.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/host/window/HostGameControllers.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "tests/platform/ios/runtime/ProbeMovies.h"
#include "tests/platform/ios/runtime/VirtualPads.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using testing::PadShape;
using testing::VirtualPad;

class GameInputMovie : public ::testing::Test {
protected:
    GameInputMovie()
        : m_previous(mvmplus::referencedAbcTable())
    {
        mvmplus::setReferencedAbcTable(&m_table);
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        started = controllers.start().ok();
        bundle = std::filesystem::temp_directory_path() / ("tapestry-pad-movie-" + std::to_string(::getpid()));
        InfoDictionary info = testing::writeProbeBundle(
            bundle, testing::probeMovie(TAPESTRY_PAD_PROBE_STUB, "padprobe", "padprobe.PadProbe"));
        descriptor = std::make_unique<CTAppDescriptor>(bundle.string(), "Pads", info, DeviceProfile::pad());
    }
    ~GameInputMovie() override
    {
        std::filesystem::remove_all(bundle);
        mvmplus::setReferencedAbcTable(m_previous);
    }
    std::string probeText(const char* name) { return testing::probeText(runtime, name); }

    HostGameControllers controllers;
    bool started = false;
    tbgc::test::ScopedHeap heap;
    RunLoop loop;
    HeadlessBackend backend { loop };
    std::filesystem::path bundle;
    std::unique_ptr<CTAppDescriptor> descriptor;
    ORBRuntime runtime;

private:
    mvmplus::AotInfoRecord* const m_records[1] = { &mvmplus::padprobe::aotInfo };
    const mvmplus::AotRecordTable m_table { 1, m_records };
    const mvmplus::AotRecordTable* m_previous;
};

// The program's run on the virtual clock: the movie's frames come at its rate (24 a second).
TEST_F(GameInputMovie, TheMovieListsThePadsAndReadsTheirValues)
{
    ASSERT_TRUE(started);
    VirtualPad pad(PadShape::Extended, "Course Pad");
    VirtualPad plain(PadShape::Neither, "Plain Pad");
    ASSERT_TRUE(pad.attached() && plain.attached());
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    HostAppDelegate app(backend, runtime, *descriptor, options);

    std::string added;
    std::string before;
    std::string after;
    loop.addTimer(500, 0, [&] {
        added = probeText("added");
        before = probeText("report");
        pad.moveAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
        pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    });
    loop.addTimer(1000, 0, [&] { after = probeText("report"); });
    backend.script(1100, HostInput::of(HostInput::Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    EXPECT_TRUE(app.vmEntered());

    EXPECT_EQ(added, "Course Pad;Plain Pad;");
    EXPECT_EQ(before, "2 Course Pad 18 0 0 Plain Pad 7 0 ");
    // The left stick fully up reads -1 on its y axis, the direction pad's left -1 although its range
    // is 0 to 1.
    EXPECT_EQ(after, "2 Course Pad 18 -1 -1 Plain Pad 7 0 ");
}

} // namespace
} // namespace tapestry
