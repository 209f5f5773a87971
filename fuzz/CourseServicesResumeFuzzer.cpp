// libFuzzer target: resume texts as they come back from the learning record store, handed to the
// course timers, the slide frames, the state groups and the expanding labels. The first byte picks the reader, the rest
// is the text (UTF-8; a byte that starts no valid sequence stands for itself): a course timer's SetResumeData (state
// digit and signed base-64 elapsed time), then its texts, a start, a frame's check and its resume
// text written back; or a slide frame's SetResumeData or SetResumeDataLimited (the shown slide's
// reference chunk, then the stage object's part) with its resume text written back; or a state
// group's SetResumeData or SetResumeDataLimited (its state index among them), then a redraw that
// runs the restored state's actions and its resume text written back; or an expanding label's
// SetResumeData or SetResumeDataLimited (its "_expanded" variable among its variables), a toggle of
// its content, its resume text written back and a reset. The course (a timer, a slide frame, a state
// group with one child and an expanding label on a slide) is made once per process. Every input must end in traces
// only: no script error, no crash, no hang.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Ids/qdObjSlideFrame.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdStateGroup.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/Ids/qxSlideFrame.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace mvmplus;

constexpr const char* kContent = "<content qxversion='3' projectid='fuzz'><timers>"
                                 "<timer id='t1' duration='10000'><events><timercomplete><actions>"
                                 "<exe_actiongroup id='done'/></actions></timercomplete></events></timer>"
                                 "</timers></content>";
constexpr const char* kSlide = "<slide id='s1' width='400' height='300' resume='true'/>";
constexpr const char* kFrame = "<slideframe id='f1' xscale='100' yscale='100' alpha='100' width='200' "
                               "height='100' startingslide='s2' resume='true'/>";
constexpr const char* kGroup
    = "<stategroup id='g1' xscale='100' yscale='100' alpha='100' width='200' height='100' resume='true'>"
      "<events><onrelease/></events><actionstates>"
      "<actionstate name='up'><actions><show/></actions><clickdef><ref type='string' value='c1'/></clickdef>"
      "</actionstate><actionstate name='down'><actions/></actionstate></actionstates></stategroup>";
constexpr const char* kLabel = "<expandinglabel id='e1' xscale='100' yscale='100' alpha='100' width='200' "
                               "height='150' arrowxpos='-10' arrowypos='-5' animationtype='full' resume='true'>"
                               "<data/></expandinglabel>";
constexpr const char* kChild = "<textfield id='c1' xscale='100' yscale='100' alpha='100' width='50' height='50'/>";

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/course.mov")
    {
    }
    Atom handler = nullObjectAtom;
    Atom timer = nullObjectAtom;
    Atom frame = nullObjectAtom;
    Atom group = nullObjectAtom;
    Atom label = nullObjectAtom;
    Atom clock = nullObjectAtom;
};

Started* started = nullptr;

Atom text(const char* utf8) { return stringAtom(started->core->newStringUTF8(utf8, -1)); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    namespace N = courseplayer::ClassNumber;
    // A clock the input moves: plain time in milliseconds.
    started->clock = started->keep(toplevel->builtinClass(kClassObject)->construct(0, nullptr));
    toplevel->setPublicProperty(started->clock, "Time", intAtom(started->core.get(), 100000));
    toplevel->setPublicProperty(started->courseClass(N::qxUtils)->toAtom(), "GlobalClock", started->clock);
    bool made = tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        started->handler = started->keep(started->make(N::qxActionHandler, {}));
        toplevel->setPublicProperty(
            started->handler, "m_dataContent", started->keep(started->make(N::qdContent, { started->xml(kContent) })));
        started->callWith(started->handler, "CreateTimers", {});
        started->timer
            = started->keep(tapestry::fuzz::item(toplevel->getPublicProperty(started->handler, "m_arrTimers"), 0));
        Atom scene = started->keep(started->make(
            N::qxObjectSprite, { started->handler, started->handler, nullObjectAtom, trueAtom, text("scene1") }));
        Atom base = started->keep(started->make(N::qxSlideBase,
            { started->handler, started->keep(started->make(N::qdSlide, { started->xml(kSlide) })), scene }));
        started->callWith(base, "InitSlideBase", {});
        started->callWith(base, "InitializeSlide", {});
        started->frame = started->keep(started->make(N::qxSlideFrame,
            { started->handler, base, started->keep(started->make(N::qdObjSlideFrame, { started->xml(kFrame) })),
                base }));
        started->group = started->keep(started->make(N::qxStateObject,
            { started->handler, base, started->keep(started->make(N::qdStateGroup, { started->xml(kGroup) })), base }));
        started->keep(started->make(N::qxStageObject,
            { started->handler, started->group, started->keep(started->make(N::qdObjText, { started->xml(kChild) })),
                base }));
        started->label = started->keep(started->make(N::qxExpandingLabel,
            { started->handler, base, started->keep(started->make(N::qdObjExpandingLabel, { started->xml(kLabel) })),
                base }));
    });
    if (!made) {
        fprintf(stderr, "the fuzz course could not be made\n");
        __builtin_trap();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    String* resume = core->newStringUTF8(reinterpret_cast<const char*>(bytes + 1), static_cast<int32_t>(size - 1));
    if (!resume)
        return 0;
    bool ended = tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        switch (bytes[0] % 7) {
        case 0: {
            Atom timer = started->timer;
            started->callWith(timer, "ResetTimer", {});
            started->callWith(timer, "SetResumeData", { stringAtom(resume) });
            for (const char* name : { "ElapsedTime", "TimeFormatElapsed", "TimeFormatRemaining" })
                toplevel->getPublicProperty(timer, name);
            started->callWith(timer, "StartTimer", {});
            // A frame far later: the timer completes if it runs.
            toplevel->setPublicProperty(started->clock, "Time", intAtom(core, 100000 + (bytes[0] >> 2) * 1000));
            started->callWith(timer, "CheckTime", { nullObjectAtom });
            started->callWith(timer, "GetResumeData", {});
            toplevel->setPublicProperty(started->clock, "Time", intAtom(core, 100000));
            break;
        }
        case 1:
            started->callWith(started->frame, "SetResumeData", { stringAtom(resume) });
            started->callWith(started->frame, "GetResumeData", { trueAtom });
            break;
        case 2:
            started->callWith(started->frame, "SetResumeDataLimited", { stringAtom(resume) });
            started->callWith(started->frame, "GetResumeData", { trueAtom });
            break;
        case 5:
        case 6:
            started->callWith(
                started->label, (bytes[0] % 7) == 5 ? "SetResumeData" : "SetResumeDataLimited", { stringAtom(resume) });
            started->callWith(started->label, "ToggleContent", {});
            started->callWith(started->label, "GetResumeData", { trueAtom });
            started->callWith(started->label, "ResetObject", { falseAtom });
            break;
        default:
            started->callWith(
                started->group, (bytes[0] % 7) == 3 ? "SetResumeData" : "SetResumeDataLimited", { stringAtom(resume) });
            started->callWith(started->group, "Redraw", {});
            started->callWith(started->group, "GetResumeData", { trueAtom });
            break;
        }
    });
    if (!ended) {
        Exception* thrown = core->currentException();
        String* message = thrown ? atomToString(core, thrown->atom()) : nullptr;
        Utf8StringBuffer out(message ? message : core->newStringUTF8("?", -1));
        fprintf(stderr, "a resume text ended in a script error: %s\n", out.data());
        __builtin_trap();
    }
    return 0;
}
