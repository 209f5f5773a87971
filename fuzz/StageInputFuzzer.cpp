// libFuzzer target: the stage objects' input drawing from outside input. The first byte picks the
// case: even: the rest is a hotlink id (an "@name:i,j" list of children of a library symbol, a plain
// symbol name, or anything else) of a stage object's state, whose size comes from the second byte; the
// object is built from its record and drawn, which builds its click area and hot area (a symbol the
// library lacks, an index that names no child or an instance that is no sprite falls back to the
// object's rectangle with a trace), then its hit test and click areas are asked for. Odd: the rest is a
// fill record of the course data (XML), read into a course fill (a record without colour stops is the
// fill's script error) and painted with by every drawing routine of the art library over sizes from the
// second byte (a Graphics refusing the fill's values is the drawing's script error). Every input ends
// with no crash and no hang; script errors other than those named end the run with a trap.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdFill.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;

// Display objects made by script belong to the running content: the application's. The objects
// draw through the drawing command lists.
struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov")
    {
    }
};

Started* started = nullptr;

Atom number(MvmCore* core, double value) { return numberAtom(core, value); }

std::string escaped(const std::string& raw)
{
    std::string out;
    for (char c : raw) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Characters XML cannot carry in an attribute are left out.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

void hotlinkCase(Toplevel* toplevel, const std::string& id, uint8_t control)
{
    Atom handler = started->construct(courseplayer::ClassNumber::qxActionHandler);
    std::string markup = "<textfield id='o' xscale='100' yscale='100' alpha='100' width='"
        + std::to_string(control & 0x0F) + "' height='" + std::to_string(control >> 4)
        + "'><events><onrelease/><onrollover/></events><data hotlinkid='" + escaped(id) + "'/></textfield>";
    Atom record = started->readRecord(courseplayer::ClassNumber::qdObjText, markup);
    if (atomIsNullOrUndefined(record))
        return;
    Atom object
        = started->construct(courseplayer::ClassNumber::qxStageObject, { handler, handler, record, nullObjectAtom });
    call(toplevel, object, "Redraw");
    call(toplevel, object, "Redraw");
    call(toplevel, object, "GetClickAreas");
    call(toplevel, object, "CheckHitArea");
    call(toplevel, object, "Destroy");
}

void fillCase(Toplevel* toplevel, const std::string& markup, uint8_t control)
{
    MvmCore* core = toplevel->core();
    Atom record = started->readRecord(courseplayer::ClassNumber::qdFill, markup);
    if (atomIsNullOrUndefined(record))
        return;
    Atom fill = started->construct(courseplayer::ClassNumber::qxFill);
    ExceptionFrame frame(core);
    try {
        call(toplevel, fill, "SetFillData", { record });
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        // Only the record without colour stops may raise.
        if (!atomIsNullOrUndefined(toplevel->getPublicProperty(record, "colors"))) {
            std::fprintf(stderr, "stage_input_fuzzer: a fill record with colour stops raised\n");
            __builtin_trap();
        }
        return;
    }
    for (const char* name : { "Color", "Alpha", "Colors", "Alphas", "Stops", "Rotation", "Type" })
        toplevel->getPublicProperty(fill, name);
    ClassClosure* spriteClass = started->toplevel->apiClass(api::ClassNumber::Sprite);
    Atom argv[1] = { spriteClass->toAtom() };
    Atom sprite = spriteClass->construct(0, argv);
    Atom g = toplevel->getPublicProperty(sprite, "graphics");
    Atom art = toplevel->manifestClass(started->course.classes, courseplayer::ClassNumber::qxArt)->toAtom();
    double w = control & 0x0F;
    double h = control >> 4;
    Atom r = intAtom(core, control % 9);
    Atom b = intAtom(core, control % 5);
    Atom t[4] = { control & 1 ? trueAtom : falseAtom, control & 2 ? trueAtom : falseAtom,
        control & 4 ? trueAtom : falseAtom, control & 8 ? trueAtom : falseAtom };
    ExceptionFrame draw(core);
    try {
        call(toplevel, art, "DrawFillCircle", { g, number(core, 3), number(core, 4), r, fill });
        call(toplevel, art, "DrawRoundFillRect",
            { g, number(core, 1), number(core, 2), number(core, w), number(core, h), r, fill });
        call(toplevel, art, "DrawRoundBorderFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), r, b, fill });
        call(toplevel, art, "DrawRoundCornerFillRect",
            { g, number(core, 0.5), number(core, 0), number(core, w), number(core, h), t[0], t[1], t[2], t[3], r,
                fill });
        call(toplevel, art, "DrawRoundCornerBorderFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), t[3], t[2], t[1], t[0], r, b,
                fill });
        call(toplevel, art, "DrawPillFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), fill });
        call(toplevel, art, "DrawPillBorderFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), b, fill });
        draw.endTryFrame();
    } catch (Exception*) {
        // A Graphics refusing the fill's values (an unknown gradient type, lists of other lengths).
        draw.beginCatchFrame();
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
        if (data[0] % 2 == 0)
            hotlinkCase(toplevel, rest, data[1]);
        else
            fillCase(toplevel, rest, data[1]);
        frame.endTryFrame();
    } catch (Exception* thrown) {
        frame.beginCatchFrame();
        String* message = atomToString(core, thrown->atom());
        if (message)
            std::fprintf(stderr, "stage_input_fuzzer: %s\n", utf8Text(message).c_str());
        __builtin_trap();
    } catch (const fuzz::StackOverflow&) {
    }
    return 0;
}
