// libFuzzer target: groups, hotspots and annotations built from outside input, and the art
// library's callouts and broken lines over outside numbers. The first byte picks the case:
//   0 mod 3: the rest is a course element (XML) read as a group (with two members of its own and a
//            member group), a hotspot or one of the three annotations by the second byte; the object is
//            drawn, its effects run at progress values from the second byte with every type code, its
//            input, resume and variable operations run (the rest as a resume string);
//   1 mod 3: the rest is read as numbers (eight bytes each: NaN, infinities and huge values come as
//            they are) for the eight callouts and the dashed and dotted lines;
//   2 mod 3: the rest is a group's member resume string, read back through nested groups.
// Every input ends with no crash, no sanitizer report and no hang; script errors are the course
// data's own and end the input.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdActAdjustVar.h"
#include "generated/courseplayer/model/Ids/qdAnnotation.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObjImageHotspot.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/Ids/qxImageHotspot.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;
namespace N = courseplayer::ClassNumber;

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov")
    {
    }
};

Started* started = nullptr;

Atom num(MvmCore* core, double v) { return numberAtom(core, v); }

struct Kind {
    uint32_t data;
    uint32_t object;
};
constexpr Kind kKinds[] = { { N::qdObjGroup, N::qxObjectGroup }, { N::qdObjImageHotspot, N::qxImageHotspot },
    { N::qdAnnotation, N::qxAnnotationRectangle }, { N::qdAnnotation, N::qxAnnotationSpotlight },
    { N::qdAnnotation, N::qxAnnotationArrow } };

Atom member(Atom handler, Atom owner, const char* id, uint32_t number, const char* element)
{
    std::string markup = std::string("<") + element + " id='" + id
        + "' xscale='100' yscale='100' alpha='100' width='20' height='10'><variables><variable name='Score' "
          "type='number' value='1'/></variables></"
        + element + ">";
    Atom record = started->readRecord(number == N::qxObjectGroup ? N::qdObjGroup : N::qdObjText, markup);
    return started->construct(number, { handler, owner, record, nullObjectAtom });
}

void objectCase(Toplevel* toplevel, const std::string& markup, uint8_t control)
{
    MvmCore* core = toplevel->core();
    const Kind& kind = kKinds[control % 5];
    Atom record = started->readRecord(kind.data, markup);
    if (atomIsNullOrUndefined(record))
        return;
    Atom handler = started->construct(N::qxActionHandler);
    Atom object = started->construct(kind.object, { handler, handler, record, nullObjectAtom });
    if (kind.object == N::qxObjectGroup) {
        member(handler, object, "a", N::qxStageObject, "textfield");
        Atom inner = member(handler, object, "inner", N::qxObjectGroup, "objgroup");
        member(handler, inner, "b", N::qxStageObject, "textfield");
    }
    call(toplevel, object, "Redraw");
    double progress[] = { 0, 1, (control >> 3) / 31.0, -1, 2 };
    bool annotation = kind.data == N::qdAnnotation;
    for (double p : progress) {
        for (int code : { 0, 1, 2, 4, 8, 9, 15 }) {
            if (annotation)
                call(toplevel, object, "UpdateTarget", { num(core, p), num(core, code) });
        }
    }
    call(toplevel, object, "Redraw");
    call(toplevel, object, "GetClickAreas");
    call(toplevel, object, "CheckHitArea");
    Atom resume = call(toplevel, object, "GetResumeData", { trueAtom });
    call(toplevel, object, "SetResumeData", { resume });
    call(toplevel, object, "SetResumeData", { text(core, markup) });
    if (kind.object == N::qxImageHotspot)
        toplevel->getPublicProperty(object, "SelectedItemData");
    if (kind.object == N::qxObjectGroup) {
        Atom adjust = started->readRecord(N::qdActAdjustVar,
            "<adjustvar variable='_children.Score' operator='add'><value type='number' value='1'/></adjustvar>");
        call(toplevel, object, "AdjustVarTemp", { adjust });
        call(toplevel, object, "GetVariable", { text(core, "_children.Score"), falseAtom });
    }
    call(toplevel, object, "Destroy");
}

// A group of two members and a member group of two, reading a member string from outside.
void resumeCase(Toplevel* toplevel, const std::string& resume)
{
    MvmCore* core = toplevel->core();
    Atom handler = started->construct(N::qxActionHandler);
    Atom record = started->readRecord(N::qdObjGroup,
        "<objgroup id='g' xscale='100' yscale='100' alpha='100'><variables><variable name='saved' type='string' "
        "value=''/></variables></objgroup>");
    Atom group = started->construct(N::qxObjectGroup, { handler, handler, record, nullObjectAtom });
    member(handler, group, "a", N::qxStageObject, "textfield");
    Atom inner = member(handler, group, "inner", N::qxObjectGroup, "objgroup");
    member(handler, inner, "b", N::qxStageObject, "textfield");
    member(handler, inner, "c", N::qxStageObject, "textfield");
    Atom saved = call(toplevel, group, "GetVariable", { text(core, "saved"), falseAtom });
    if (!atomIsNullOrUndefined(saved))
        toplevel->setPublicProperty(saved, "Value", text(core, resume));
    call(toplevel, group, "RestoreVarResumeData", { handler, text(core, "saved"), falseAtom, trueAtom });
    call(toplevel, group, "RestoreVarResumeData", { handler, text(core, "saved"), trueAtom, trueAtom });
    call(toplevel, group, "StoreVarResumeData", { handler, text(core, "saved"), trueAtom });
}

double numberAt(const std::string& bytes, size_t index)
{
    double v = 0;
    if ((index + 1) * 8 <= bytes.size())
        std::memcpy(&v, bytes.data() + index * 8, 8);
    return v;
}

void shapesCase(Toplevel* toplevel, const std::string& bytes)
{
    MvmCore* core = toplevel->core();
    ClassClosure* spriteClass = started->toplevel->apiClass(api::ClassNumber::Sprite);
    Atom argv[1] = { spriteClass->toAtom() };
    Atom g = toplevel->getPublicProperty(spriteClass->construct(0, argv), "graphics");
    Atom art = started->courseClass(N::qxArt)->toAtom();
    Atom fill = started->construct(N::qxFill, { intAtom(core, 0x336699) });
    auto n = [&](size_t i) { return num(core, numberAt(bytes, i)); };
    auto i32
        = [&](size_t i) { return intAtom(core, static_cast<int32_t>(doubleToInt32(numberAt(bytes, i)) % 100000)); };
    // The dashes and dots are this file's subject: no script error at all is expected of them.
    call(toplevel, art, "DrawDashedLine", { g, n(0), n(1), n(2), n(3), n(4), n(5), n(6), n(7) });
    call(toplevel, art, "DrawDashedRect", { g, n(1), n(2), n(3), n(4), n(0), n(5), n(6), n(7) });
    call(toplevel, art, "DrawDottedLine", { g, i32(0), i32(1), i32(2), i32(3), fill });
    for (const char* name : { "DrawTopCaption", "DrawBottomCaption", "DrawLeftCaption", "DrawRightCaption" }) {
        call(toplevel, art, name, { g, n(0), n(1), n(2), n(3), i32(4), fill, n(5), n(6) });
    }
    for (const char* name :
        { "DrawTopCaptionBorder", "DrawBottomCaptionBorder", "DrawLeftCaptionBorder", "DrawRightCaptionBorder" }) {
        call(toplevel, art, name, { g, n(0), n(1), n(2), n(3), i32(4), fill, n(5), n(6), i32(7) });
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    ExceptionFrame frame(core);
    try {
        switch (data[0] % 3) {
        case 0:
            objectCase(toplevel, rest, data[1]);
            break;
        case 1:
            shapesCase(toplevel, rest);
            break;
        default:
            resumeCase(toplevel, rest);
        }
        frame.endTryFrame();
    } catch (Exception*) {
        // The course data's own script errors end the input.
        frame.beginCatchFrame();
    } catch (const mvmplus::fuzz::StackOverflow&) {
    }
    return 0;
}
