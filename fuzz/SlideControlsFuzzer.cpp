// libFuzzer target: the drop-down list, the sequence control and the text entry field built from
// fuzzed element XML (course data comes from outside) and restored from fuzzed resume texts (they
// come back from the learning record store). The first byte picks the control (its value modulo 3)
// and review mode (bit 2); the rest is the element's XML text, then, after the first NUL byte, the
// resume text. The element is read into the control's data record (a text that is no XML ends
// there), the control is made, drawn, restored, asked for its resume data, worked a little (opened,
// keyed, dragged, typed into) and destroyed. Script errors are allowed; a crash or a hang is a
// finding.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/Ids/qxSmoothTextInput.h"
#include "generated/courseplayer/model/Ids/qdObjDroplist.h"
#include "generated/courseplayer/model/Ids/qdObjSequenceControl.h"
#include "generated/courseplayer/model/Ids/qdObjTextInput.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;

// One course controller for every input, held in a root.
tapestry::fuzz::StartedSlidePlayer* started = nullptr;

struct Kind {
    uint32_t data;
    uint32_t control;
};

Atom key(Toplevel* toplevel, uint32_t code)
{
    ClassClosure* cls = started->toplevel->apiClass(api::ClassNumber::KeyboardEvent);
    Atom argv[2] = { cls->toAtom(), text(toplevel->core(), "keyDown") };
    Atom event = cls->construct(1, argv);
    toplevel->setPublicProperty(event, "keyCode", uintAtom(toplevel->core(), code));
    return event;
}

// What a learner does with each control, after it was restored.
void work(Toplevel* toplevel, uint8_t pick, Atom control)
{
    MvmCore* core = toplevel->core();
    switch (pick % 3) {
    case 0:
        call(toplevel, control, "ToggleExpand");
        call(toplevel, control, "HandleArrowKeys", { key(toplevel, 40) });
        call(toplevel, control, "HandleArrowKeys", { key(toplevel, 38) });
        call(toplevel, control, "Collapse");
        toplevel->getPublicProperty(control, "SelectedItemData");
        break;
    case 1: {
        Atom items = toplevel->getPublicProperty(control, "m_arrItems");
        if (atomIsObject(items) && !atomIsNullOrUndefined(items) && atomObject(items)->getLength() > 0) {
            call(toplevel, control, "StartSequenceDrag", { atomObject(items)->getUintProperty(0) });
            call(toplevel, control, "MoveCursor");
            call(toplevel, control, "EndSequenceDrag");
        }
        break;
    }
    default:
        toplevel->setPublicProperty(control, "Text", text(core, "12ab"));
        call(toplevel, control, "KeyboardTextChanged");
        call(toplevel, control, "AdjustScroll");
        call(toplevel, control, "UpdateBoundVar");
        toplevel->getPublicProperty(control, "Text");
        break;
    }
}

void run(Toplevel* toplevel, uint8_t pick, const std::string& element, const std::string& resume)
{
    namespace N = courseplayer::ClassNumber;
    static constexpr Kind kKinds[] = { { N::qdObjDroplist, N::qxSmoothDroplist },
        { N::qdObjSequenceControl, N::qxSmoothSequenceControl }, { N::qdObjTextInput, N::qxSmoothTextInput } };
    const Kind& kind = kKinds[pick % 3];
    MvmCore* core = toplevel->core();
    Atom record = nullObjectAtom;
    bool read = tapestry::fuzz::scriptErrorsOnly(*started, [&] { record = started->recordOf(kind.data, element); });
    if (!read)
        return;
    tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        Atom control = started->construct(kind.control, { started->handler, nullObjectAtom, record, nullObjectAtom });
        if (pick & 4)
            toplevel->setPublicProperty(control, "m_bReviewMode", trueAtom);
        call(toplevel, control, "Redraw");
        call(toplevel, control, "SetResumeData", { text(core, resume) });
        call(toplevel, control, "GetResumeData", { trueAtom });
        call(toplevel, control, "Redraw");
        work(toplevel, pick, control);
        call(toplevel, control, "Destroy");
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedSlidePlayer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MvmCore* core = started->core.get();
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    const char* body = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    const void* nul = std::memchr(body, 0, length);
    size_t split = nul ? static_cast<size_t>(static_cast<const char*>(nul) - body) : length;
    std::string element(body, split);
    std::string resume = nul ? std::string(body + split + 1, length - split - 1) : std::string();
    run(started->toplevel, data[0], element, resume);
    return 0;
}
