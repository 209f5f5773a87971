// libFuzzer target: resume texts (they come back from the learning record store) restored into a
// stage object's drag controls. The first byte picks the control and its data: even, a drag path
// (a line, or a line then a curve, with or without snapping, rising or falling values); odd, a dial
// (rotation limits either side of 0, with or without snapping); bit 1 binds a course variable. The
// rest is the resume text (UTF-8; a byte that starts no valid sequence stands for itself) given to
// a fresh control's SetResumeData (over one stage object per kind of data, made once); then the
// control's text is written back, the object comes onto the stage (which places it by the restored
// state and the variable), its value is read and written back, and a drag follows. Every input
// ends with no script error, crash or hang.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/controls/Ids/qxDragPath.h"
#include "generated/courseplayer/controls/Ids/qxDragRotation.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;

// One course controller for every input, held in a root (a controller per input would keep the
// heap growing until a collection outlasts the time an input may take).
struct Started : tapestry::fuzz::StartedSlidePlayer {
    Started()
    {
        for (Atom& object : objects)
            object = nullObjectAtom;
        objectsRoot = std::make_unique<tbgc::GCRoot>(gc, objects, sizeof(objects));
    }
    // One stage object for each kind of control data (the first byte's low six bits), made on first use.
    Atom objects[64];
    std::unique_ptr<tbgc::GCRoot> objectsRoot;
};

Started* started = nullptr;

std::string controlData(uint8_t pick)
{
    bool bound = pick & 2;
    bool snap = pick & 4;
    std::string common = std::string(" increment='") + (pick & 8 ? "25" : "10") + "' snap='" + (snap ? "true" : "false")
        + "'" + (bound ? " bindto='level'" : "");
    if (pick % 2 == 0) {
        std::string values = pick & 16 ? "startvalue='100' endvalue='0'" : "startvalue='0' endvalue='100'";
        std::string path = "<segment type='line'><anchora x='0' y='0'/><anchorb x='200' y='40'/></segment>";
        if (pick & 32)
            path += "<segment type='cubic'><anchora x='200' y='40'/><controla x='220' y='90'/>"
                    "<controlb x='260' y='-20'/><anchorb x='300' y='40'/></segment>";
        return "<dragpath " + values + common + "><path>" + path + "</path></dragpath>";
    }
    std::string limits = pick & 16 ? "startrotation='-90' endrotation='90'" : "startrotation='0' endrotation='270'";
    return "<dragrotation startvalue='0' endvalue='100' rotatexpos='10' rotateypos='10' " + limits + common + "/>";
}

Atom point(Toplevel* toplevel, double x, double y)
{
    ClassClosure* cls = started->toplevel->apiClass(api::ClassNumber::Point);
    Atom argv[3] = { cls->toAtom(), numberAtom(toplevel->core(), x), numberAtom(toplevel->core(), y) };
    return cls->construct(2, argv);
}

void restore(Toplevel* toplevel, uint8_t pick, Atom resume)
{
    MvmCore* core = toplevel->core();
    namespace N = courseplayer::ClassNumber;
    bool path = pick % 2 == 0;
    Atom& object = started->objects[pick & 63];
    if (atomIsNullOrUndefined(object)) {
        std::string markup = "<textfield id='o' xscale='100' yscale='100' alpha='100' width='20' height='20'>"
            + controlData(pick)
            + "<variables><variable name='level' type='number' value='40'/></variables></textfield>";
        Atom record = started->recordOf(N::qdObjText, markup);
        object = started->construct(N::qxStageObject, { started->handler, started->handler, record, nullObjectAtom });
        if (atomIsNullOrUndefined(toplevel->getPublicProperty(object, path ? "m_oDragPath" : "m_oDragRotation"))) {
            std::fprintf(stderr, "drag_control_resume_fuzzer: the object made no drag control\n");
            __builtin_trap();
        }
    }
    // A fresh control over the object's data for every input.
    Atom record = toplevel->getPublicProperty(object, "m_dataStageObject");
    Atom control = started->construct(path ? N::qxDragPath : N::qxDragRotation,
        { object, toplevel->getPublicProperty(record, path ? "dragpath" : "dragrotation") });
    call(toplevel, control, "SetResumeData", { resume });
    call(toplevel, control, "GetResumeData");
    ClassClosure* eventClass = started->toplevel->apiClass(api::ClassNumber::Event);
    Atom eventArgv[2] = { eventClass->toAtom(), text(core, "addedToStage") };
    call(toplevel, object, "dispatchEvent", { eventClass->construct(1, eventArgv) });
    if (path)
        toplevel->setPublicProperty(control, "m_ptHidingPos", point(toplevel, 0, 0));
    call(toplevel, control, "UpdateValueToMatchLinkedVariable");
    Atom value = toplevel->getPublicProperty(control, "Value");
    toplevel->setPublicProperty(control, "Value", value);
    call(toplevel, control, "UpdateVariableValue");
    call(toplevel, control, "GetResumeData");
    if (path) {
        call(toplevel, control, "StartDrag", { point(toplevel, 5, 5) });
        call(toplevel, control, "StopDrag", { point(toplevel, 120, 30) });
    } else {
        call(toplevel, control, "StartDrag", { point(toplevel, 40, 10) });
        call(toplevel, control, "StopDrag", { point(toplevel, 10, 40) });
        call(toplevel, control, "GetAccValue");
    }
    call(toplevel, control, "Destroy");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MvmCore* core = started->core.get();
    return tapestry::fuzz::runLeadByteInput(core, data, size, [&](uint8_t pick, const uint8_t* rest, size_t restSize) {
        std::string resume(reinterpret_cast<const char*>(rest), restSize);
        tapestry::fuzz::expectNoScriptError(core, [&] { restore(started->toplevel, pick, text(core, resume)); });
    });
}
