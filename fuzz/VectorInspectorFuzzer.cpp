// libFuzzer target: the vector inspector taking apart a shape whose command string comes from the
// input. The first byte is a mask of the boxes to uncheck (box i when bit i % 8 is set), the rest
// the command string, a byte to a character. The shape is made on a slide by the slide engine and
// drawn; the inspector lists its commands, unchecks the boxes of the mask one by one (each a
// redraw from the commands still checked, so the factory reads every recombination), reverts the
// shape and discards its boxes. Every input must end in traces only: a script error, a crash or a
// hang is a finding.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdContent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxActionHandler.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxActionRouter.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxGlobalClock.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxObjectSprite.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSlide.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVectorInspector.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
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
#include <string>

namespace {

using namespace mvmplus;
namespace N = courseplayer::ClassNumber;

struct Engine {
    Atom handler = nullObjectAtom;
    Atom scene = nullObjectAtom;
    Atom clock = nullObjectAtom;
};

void installInspectorHooks() { tapestry::DrawingCommandList::installHooks(); }

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/CoursePlayer.swf", installInspectorHooks)
    {
    }
    Engine engine;
    std::unique_ptr<tbgc::GCRoot> engineRoot;
};

Started* started = nullptr;

Atom text(const std::string& utf8) { return tapestry::fuzz::text(started->core.get(), utf8); }

Atom field(Atom object, const char* name)
{
    return atomIsObject(object) && !atomIsNullOrUndefined(object) ? started->toplevel->getPublicProperty(object, name)
                                                                  : nullObjectAtom;
}

// The command string as XML character data: markup characters as references, characters XML
// cannot carry dropped, bytes above 0x7F as the Latin-1 characters they name.
std::string commandText(const uint8_t* bytes, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = bytes[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c >= 0x80) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c >= 0x20 || c == '\t' || c == '\n')
            out += char(c);
    }
    return out;
}

std::string course(const std::string& path)
{
    return "<content qxversion='3' projectid='fuzz'><scenes><scene id='sc'><slides><slide id='s1' width='400' "
           "height='300'><objects><vectorshape id='v' xscale='100' yscale='100' alpha='100' width='120' height='60'>"
           "<data><vectordata><path>"
        + path + "</path></vectordata></data></vectorshape></objects></slide></slides></scene></scenes></content>";
}

void clickBox(Atom box)
{
    ClassClosure* mouseClass = started->toplevel->apiClass(api::ClassNumber::MouseEvent);
    Atom argv[3] = { mouseClass->toAtom(), text("click"), trueAtom };
    Atom click = mouseClass->construct(2, argv);
    started->callWith(field(box, "m_spCheckBorder"), "dispatchEvent", { click });
}

void inspect(uint8_t mask, const std::string& path)
{
    Engine& engine = started->engine;
    Atom xmlClass = started->toplevel->builtinClass(kClassXML)->toAtom();
    Atom argv[2] = { xmlClass, text(course(path)) };
    Atom root = started->make(N::qdContent, { atomObject(xmlClass)->construct(1, argv) });
    Atom data = tapestry::fuzz::item(field(tapestry::fuzz::item(field(root, "scenes"), 0), "slides"), 0);
    started->callWith(data, "ParseXMLElements");
    Atom slide = started->make(N::qxSlide, { engine.handler, data, engine.scene });
    started->callWith(slide, "InitSlideObjectData");
    started->callWith(slide, "ShowSlide", { nullObjectAtom, nullObjectAtom, falseAtom });
    Atom shape = started->callWith(slide, "GetObjectByIndex", { intAtom(started->core.get(), 0) });
    if (atomIsObject(shape) && !atomIsNullOrUndefined(shape)) {
        started->callWith(shape, "Redraw");
        Atom inspector = started->make(N::qxVectorInspector, {});
        Atom info = started->callWith(shape, "GetVectorInfo", { text("_default") });
        // A shape without a default drawing has nothing to inspect (its list is null).
        if (atomIsObject(info) && !atomIsNullOrUndefined(info)) {
            started->callWith(inspector, "SetVectorObject", { shape });
            Atom boxes = field(inspector, "m_arrVectorCommands");
            uint32_t count = atomToUint32(field(boxes, "length"));
            for (uint32_t i = 0; i < count; ++i) {
                if (mask & (1u << (i % 8)))
                    clickBox(tapestry::fuzz::item(boxes, i));
            }
            started->callWith(inspector, "Revert");
            started->callWith(inspector, "DestroyCheckboxes");
        }
    }
    started->callWith(slide, "KillSlideDisplay");
    started->callWith(slide, "Destroy");
    started->callWith(engine.scene, "RemoveChildObject", { slide });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    Engine& engine = started->engine;
    started->engineRoot = std::make_unique<tbgc::GCRoot>(started->gc, &engine, sizeof(engine));
    Atom utils = started->courseClass(N::qxUtils)->toAtom();
    toplevel->setPublicProperty(
        started->courseClass(N::qxGlobalClock)->toAtom(), "ClockSource", intAtom(started->core.get(), 0));
    bool made = tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        engine.clock = started->make(N::qxGlobalClock, {});
        toplevel->setPublicProperty(utils, "GlobalClock", engine.clock);
        engine.handler = started->make(N::qxActionHandler, {});
        ClassClosure* objectClass = toplevel->builtinClass(kClassObject);
        Atom objectArgv[1] = { objectClass->toAtom() };
        Atom router = started->make(N::qxActionRouter, { engine.handler, objectClass->construct(0, objectArgv) });
        toplevel->setPublicProperty(engine.handler, "ActionRouter", router);
        engine.scene = started->make(N::qxObjectSprite,
            { engine.handler, engine.handler, nullObjectAtom, trueAtom,
                stringAtom(started->core->newStringUTF8("scene", -1)) });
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
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    bool ended
        = tapestry::fuzz::scriptErrorsOnly(*started, [&] { inspect(bytes[0], commandText(bytes + 1, size - 1)); });
    if (!ended) {
        Exception* thrown = core->currentException();
        String* message = thrown ? atomToString(core, thrown->atom()) : nullptr;
        Utf8StringBuffer out(message ? message : core->newStringUTF8("?", -1));
        fprintf(stderr, "the inspected shape ended in a script error: %s\n", out.data());
        __builtin_trap();
    }
    return 0;
}
