// libFuzzer target: the course data model's readers over arbitrary XML. The input text becomes an
// XML value, from which an action list, a displayed object (id, variables, action groups, triggers,
// size and background), a condition, a matrix segment, the course root (whose data version the
// input's "qxversion" sets; the deferred contents of its slides are then read as the slide engine
// would) and the xAPI activity definitions with their JSON forms are read.
// Every input must end in data objects or a script error (a parse error of the text, TypeError 1007
// or 1009 of the readers); deep nesting must end in the stack overflow error rather than a crash.
// The slides of the root's scenes are then built by the slide engine (the stage-object factory and
// the ready protocol), shown and torn down.
// A player core with the builtin and platform libraries is made and the course player library loaded
// (on the platform library, whose event classes the engine's classes extend) once per process.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdCondition.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdMatrixSegment.h"
#include "generated/courseplayer/model/Ids/qdTincan.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace mvmplus;

// The slide engine's course objects the slides are built under, made once per process: the
// course root stand-in with its router, the global clock and a scene-like parent.
struct Engine {
    Atom handler = nullObjectAtom;
    Atom scene = nullObjectAtom;
    Atom clock = nullObjectAtom;
};

// The player, its core and toplevel, and the loaded library's objects, held in a root: the
// collector runs between inputs.
struct Started : tapestry::fuzz::StartedCoursePlayer {
    Engine engine;
    std::unique_ptr<tbgc::GCRoot> engineRoot;
};

Started* started = nullptr;

Atom construct(ClassClosure* cls, Atom argument)
{
    Atom argv[2] = { cls->toAtom(), argument };
    return cls->construct(1, argv);
}

Atom field(Toplevel* toplevel, Atom object, const char* name)
{
    return atomIsObject(object) && !atomIsNullOrUndefined(object) ? toplevel->getPublicProperty(object, name)
                                                                  : nullObjectAtom;
}

uint32_t lengthOf(Atom vector)
{
    return atomIsObject(vector) && !atomIsNullOrUndefined(vector) ? atomObject(vector)->getLength() : 0;
}

Atom callMethod(Toplevel* toplevel, Atom object, const char* name)
{
    Atom argv[1] = { object };
    return toplevel->callObjectAtom(toplevel->getPublicProperty(object, name), 0, argv);
}

Atom make(Toplevel*, uint32_t number, std::initializer_list<Atom> arguments)
{
    ClassClosure* cls = started->courseClass(number);
    std::vector<Atom> argv { cls->toAtom() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return cls->construct(static_cast<int>(arguments.size()), argv.data());
}

void callWith(Toplevel* toplevel, Atom object, const char* name, std::initializer_list<Atom> arguments)
{
    std::vector<Atom> argv { object };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    toplevel->callObjectAtom(
        toplevel->getPublicProperty(object, name), static_cast<int>(arguments.size()), argv.data());
}

// The slide engine over a slide's data: the slide is made, its objects made by the factory and
// waited for (the ready protocol), it is shown and torn down again.
void buildSlide(Toplevel* toplevel, Atom data)
{
    namespace N = courseplayer::ClassNumber;
    Engine& engine = started->engine;
    tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        Atom slide = make(toplevel, N::qxSlide, { engine.handler, data, engine.scene });
        callMethod(toplevel, slide, "InitSlideObjectData");
        callWith(toplevel, slide, "ShowSlide", { nullObjectAtom, nullObjectAtom, falseAtom });
        callMethod(toplevel, slide, "KillSlideDisplay");
        callMethod(toplevel, slide, "Destroy");
        callMethod(toplevel, engine.scene, "RemoveChildObjects");
    });
}

// What the slide engine does with a root: every slide of its scenes and slide bank reads its
// deferred contents (each under its own catch point, as a failure leaves the other slides), and
// the slides of the scenes are built as slides.
void readSlides(Toplevel* toplevel, Atom root)
{
    std::vector<Atom> lists;
    Atom scenes = field(toplevel, root, "scenes");
    for (uint32_t i = 0; i < lengthOf(scenes); ++i)
        lists.push_back(field(toplevel, atomObject(scenes)->getUintProperty(i), "slides"));
    lists.push_back(field(toplevel, field(toplevel, root, "slidebank"), "slides"));
    for (Atom slides : lists) {
        for (uint32_t i = 0; i < lengthOf(slides); ++i) {
            Atom slide = atomObject(slides)->getUintProperty(i);
            tapestry::fuzz::scriptErrorsOnly(*started, [&] {
                callMethod(toplevel, slide, "ParseXMLElements");
                callMethod(toplevel, slide, "ParseXMLElements");
            });
            if (slides != lists.back())
                buildSlide(toplevel, slide);
        }
    }
}

// The course root's path libraries made by the action handler, so that the shapes of its slides
// draw through their path references; null takes them away again.
void usePathLibraries(Toplevel* toplevel, Atom root)
{
    Engine& engine = started->engine;
    toplevel->setPublicProperty(engine.handler, "m_dataContent", root);
    tapestry::fuzz::scriptErrorsOnly(*started, [&] { callMethod(toplevel, engine.handler, "CreatePathLibraries"); });
}

// The JSON form of every activity of an xAPI document.
void activityForms(Toplevel* toplevel, Atom document)
{
    Atom activities = field(toplevel, field(toplevel, document, "activities"), "activities");
    for (uint32_t i = 0; i < lengthOf(activities); ++i) {
        Atom activity = atomObject(activities)->getUintProperty(i);
        tapestry::fuzz::scriptErrorsOnly(*started, [&] { callMethod(toplevel, activity, "GetJSONObject"); });
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    // The engine's course objects: the clock on a fixed time, the course root with its router, a
    // parent for the slides.
    namespace N = courseplayer::ClassNumber;
    Engine& engine = started->engine;
    started->engineRoot = std::make_unique<tbgc::GCRoot>(started->gc, &engine, sizeof(engine));
    Atom utils = started->courseClass(N::qxUtils)->toAtom();
    toplevel->setPublicProperty(
        started->courseClass(N::qxGlobalClock)->toAtom(), "ClockSource", intAtom(started->core.get(), 0));
    engine.clock = make(toplevel, N::qxGlobalClock, {});
    toplevel->setPublicProperty(utils, "GlobalClock", engine.clock);
    engine.handler = make(toplevel, N::qxActionHandler, {});
    ClassClosure* objectClass = toplevel->builtinClass(kClassObject);
    Atom objectArgv[1] = { objectClass->toAtom() };
    Atom router = make(toplevel, N::qxActionRouter, { engine.handler, objectClass->construct(0, objectArgv) });
    toplevel->setPublicProperty(engine.handler, "m_oActionRouter", router);
    engine.scene = make(toplevel, N::qxObjectSprite,
        { engine.handler, engine.handler, nullObjectAtom, trueAtom,
            stringAtom(started->core->newStringUTF8("scene", -1)) });
    return 0;
}

// Input layout: the XML text as UTF-8 (a byte that starts no valid sequence stands for itself).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    // Room for the sanitizers' larger frames below the limit.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    String* text = core->newStringUTF8(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    if (!text)
        return 0;
    Atom xml = nullObjectAtom;
    tapestry::fuzz::scriptErrorsOnly(
        *started, [&] { xml = construct(toplevel->builtinClass(kClassXML), stringAtom(text)); });
    if (!atomIsObject(xml))
        return 0;
    namespace N = courseplayer::ClassNumber;
    for (uint32_t number : { N::qdActionList, N::qdDisplayObject, N::qdCondition, N::qdMatrixSegment }) {
        ClassClosure* cls = started->courseClass(number);
        tapestry::fuzz::scriptErrorsOnly(*started, [&] { construct(cls, xml); });
    }
    Atom root = nullObjectAtom;
    tapestry::fuzz::scriptErrorsOnly(*started, [&] { root = construct(started->courseClass(N::qdContent), xml); });
    usePathLibraries(toplevel, root);
    readSlides(toplevel, root);
    usePathLibraries(toplevel, nullObjectAtom);
    Atom document = nullObjectAtom;
    tapestry::fuzz::scriptErrorsOnly(*started, [&] { document = construct(started->courseClass(N::qdTincan), xml); });
    activityForms(toplevel, document);
    return 0;
}
