// libFuzzer target: the zoom regions a recorded movie declares, as the zoom bridge reads them. The
// input is lines: the movie's "ZoomPan_Start" and "ZoomPan_End" texts, then its "ZoomPan_XPos",
// "ZoomPan_YPos", "ZoomPan_Width" and "ZoomPan_Height" values (as texts), then frame numbers
// (a missing line leaves that variable unset). A bridge is made over a fresh movie clip with those
// variables, then resynchronised at each frame, played, paused, and its regions started and
// ended. A movie that declares starts without ends may refuse the bridge (a script error at
// construction); everything after a bridge is made must end in events and traces only: no script
// error, no crash, no hang.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanBridge.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
namespace N = courseplayer::ClassNumber;

tapestry::fuzz::StartedCoursePlayer* started = nullptr;

// At most this many frames are visited an input.
constexpr size_t kMaxZoomFrames = 64;

std::vector<std::string> zoomLines(const uint8_t* bytes, size_t size)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(bytes[i]));
    }
    return lines;
}

Atom newApiObject(uint32_t number)
{
    ClassClosure* cls = static_cast<tapestry::PlayerToplevel*>(started->toplevel)->apiClass(number);
    Atom argv[1] = { cls->toAtom() };
    return cls->construct(0, argv);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedCoursePlayer("app:/main.mov");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    std::vector<std::string> lines = zoomLines(bytes, size);
    static const char* const names[]
        = { "ZoomPan_Start", "ZoomPan_End", "ZoomPan_XPos", "ZoomPan_YPos", "ZoomPan_Width", "ZoomPan_Height" };
    Atom movie = newApiObject(api::ClassNumber::MovieClip);
    Atom owner = newApiObject(api::ClassNumber::Sprite);
    for (size_t i = 0; i < 6 && i < lines.size(); ++i)
        toplevel->setPublicProperty(movie, names[i], tapestry::fuzz::text(core, lines[i]));

    Atom bridge = nullObjectAtom;
    {
        ExceptionFrame making(core);
        try {
            bridge = started->construct(N::qxZoomPanBridge, { owner, movie, intAtom(core, 640), intAtom(core, 480) });
            making.endTryFrame();
        } catch (Exception*) {
            making.beginCatchFrame();
            // Only a movie with starts and no ends may refuse the bridge.
            if (lines.size() >= 2)
                __builtin_trap();
            return 0;
        }
    }
    tapestry::fuzz::expectNoScriptError(core, [&] {
        for (size_t i = 6; i < lines.size() && i < 6 + kMaxZoomFrames; ++i) {
            Atom frame = intAtom(core, atomToInt32(tapestry::fuzz::text(core, lines[i])));
            tapestry::fuzz::call(toplevel, bridge, "UpdateZoomPan", { frame });
        }
        tapestry::fuzz::call(toplevel, bridge, "PlayVideo");
        tapestry::fuzz::call(toplevel, bridge, "StartZoom");
        tapestry::fuzz::call(toplevel, bridge, "NotifyZoomPan");
        tapestry::fuzz::call(toplevel, bridge, "EndZoom");
        tapestry::fuzz::call(toplevel, bridge, "PauseVideo");
    });
    return 0;
}
