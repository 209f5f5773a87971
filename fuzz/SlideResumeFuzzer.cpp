// libFuzzer target: resume texts handed to the slide engine's owners of resume state. The first
// byte picks the reader, the rest is the text (UTF-8; a byte that starts no valid sequence stands
// for itself): a scene's SetResumeData (its variables, slide chunks and draw chunks), a shuffled
// slide draw's SetResumeData (its order chunk, slide chunks and variables), a slide's
// SetResumeData (its questions part) followed by a rebuild of its text, or the frame window's
// RestoreSlideHistory (slide references looked up through the course controller's scenes) with
// its resume text written back. The course (a slide bank of six slides, one scene with two slides
// and a draw of three over the bank) is made once per process. Every input must end in traces
// only: no script error, no crash, no hang, and the draw always holds slides afterwards.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdScene.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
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

constexpr const char* kContent = "<content qxversion='3' projectid='fuzz'><slidebank><slides>"
                                 "<slide id='b0'/><slide id='b1' resume='true'/><slide id='b2'/>"
                                 "<slide id='b3'/><slide id='b4' resume='true'/><slide id='b5'/>"
                                 "</slides></slidebank></content>";
constexpr const char* kScene
    = "<scene id='sc'><slides><slide id='p' resume='true'/><slide id='q'/></slides>"
      "<slidedraws><slidedraw id='d' shuffle='true' shufflecount='3'><sliderefs>"
      "<slideref id='b0' linkprev='true'/><slideref id='b1'/><slideref id='b2' shuffleinclude='true'/>"
      "<slideref id='b3' linknext='true'/><slideref id='b4'/><slideref id='b5'/><slideref id='missing'/>"
      "</sliderefs></slidedraw></slidedraws></scene>";

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Atom handler = nullObjectAtom;
    Atom scene = nullObjectAtom;
    Atom draw = nullObjectAtom;
    Atom slide = nullObjectAtom;
    Atom window = nullObjectAtom;
};

Started* started = nullptr;

Atom text(const char* utf8) { return stringAtom(started->core->newStringUTF8(utf8, -1)); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    namespace N = courseplayer::ClassNumber;
    Atom utils = started->courseClass(N::qxUtils)->toAtom();
    toplevel->setPublicProperty(
        started->courseClass(N::qxGlobalClock)->toAtom(), "ClockSource", intAtom(started->core.get(), 0));
    toplevel->setPublicProperty(utils, "GlobalClock", started->keep(started->make(N::qxGlobalClock, {})));
    bool made = tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        Atom content = started->keep(started->make(N::qdContent, { started->xml(kContent) }));
        started->handler = started->keep(started->make(N::qxActionHandler, {}));
        toplevel->setPublicProperty(started->handler, "m_dataContent", content);
        started->scene = started->keep(started->make(
            N::qxScene, { started->handler, started->keep(started->make(N::qdScene, { started->xml(kScene) })) }));
        started->draw
            = started->keep(tapestry::fuzz::item(toplevel->getPublicProperty(started->scene, "m_arrSlideDraws"), 0));
        started->slide
            = started->keep(tapestry::fuzz::item(toplevel->getPublicProperty(started->scene, "m_arrSlides"), 0));
        Atom frame = started->keep(started->make(N::qdWindow, {}));
        toplevel->setPublicProperty(frame, "id", text("_frame"));
        started->window = started->keep(
            started->make(N::qxWindow, { started->handler, nullObjectAtom, frame, intAtom(started->core.get(), 0) }));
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
        switch (bytes[0] % 4) {
        case 0:
            started->callWith(started->scene, "SetResumeData", { stringAtom(resume) });
            started->callWith(started->scene, "BuildResumeData", {});
            break;
        case 1:
            started->callWith(started->draw, "SetResumeData", { stringAtom(resume) });
            started->callWith(started->draw, "BuildAndUpdate", {});
            break;
        case 2:
            started->callWith(started->slide, "SetResumeData", { stringAtom(resume) });
            toplevel->setPublicProperty(started->slide, "m_bViewed", trueAtom);
            started->callWith(started->slide, "BuildResumeData", {});
            break;
        default:
            started->callWith(started->window, "RestoreSlideHistory", { stringAtom(resume) });
            started->callWith(started->window, "GetResumeData", {});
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
    if (atomToInt32(toplevel->getPublicProperty(started->draw, "SlideCount")) == 0) {
        fprintf(stderr, "a resume text left the slide draw without slides\n");
        __builtin_trap();
    }
    return 0;
}
