// libFuzzer target: a course's stored resume text checked and applied by the course controller.
// The input is the resume text (UTF-8; a byte that starts no valid sequence stands for itself)
// over a course made once per process: two windows, three action links, course variables of
// every type, two scenes (plain objects over a spare controller's operations), a quiz and an aggregate over it weighed
// by the course scoring, the global clock on a fixed time. A fresh controller per input makes its quizzes and scoring,
// takes the text as the record store hands it over, validates it and restores it (viewed slides, variables, scene
// texts, quizzes and the course status, viewed links, window records) whatever the validation answered. Every input
// must end in traces only: no script error, no crash, no read outside the text, no hang. A player core with the builtin
// and platform libraries is made and the course player library loaded once per process.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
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

constexpr const char* kCourse
    = "<content qxversion='3' projectid='fuzz' entrypoint='s1'>"
      "<display><windows><window id='w1'/><window id='w2'/></windows></display>"
      "<actionlinks><actionlink id='a'/><actionlink id='b'/><actionlink id='c'/></actionlinks>"
      "<variables><v name='n' type='number' value='1' resume='true'/><v name='t' type='string' value='x' "
      "resume='true'/><v name='f' type='boolean' value='false' resume='true'/><v name='k' type='number' "
      "value='2'/></variables><quizzes><quiz id='agg' passpercent='50'><quizrefs><quizref id='qa' weight='1'/>"
      "</quizrefs></quiz><quiz id='qa' passpercent='80'/></quizzes><scoring type='quiz' passpercent='50'><scorerefs>"
      "<scoreref type='quiz' ref='agg' weight='1'/></scorerefs></scoring></content>";

// The course's objects, made once. They are kept alive by the counted list `held` (a root alone
// does not keep reference-counted objects from being reaped).
struct Course {
    BaseObject* content = nullptr;
    BaseObject* clock = nullptr;
    BaseObject* spare = nullptr;
    BaseObject* scenes[2] = { nullptr, nullptr };
};

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Course data;
    AtomList* held = nullptr;
    std::unique_ptr<tbgc::GCRoot> heldRoot;
};

Started* started = nullptr;

Atom text(const char* utf8) { return stringAtom(started->core->newStringUTF8(utf8, -1)); }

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

// A scene as the controller reads it until scenes are built: its id and index, taking its text
// and answering its slides by index through the operations of a spare controller (its text store keeps
// the text, its variable lookups (it has no variables) name no slide, its frame call without a frame ends the scene).
Atom scene(Toplevel* toplevel, Atom spare, int index)
{
    ClassClosure* objectClass = toplevel->builtinClass(kClassObject);
    Atom argv[1] = { objectClass->toAtom() };
    Atom made = objectClass->construct(0, argv);
    toplevel->setPublicProperty(made, "SetResumeData", toplevel->getPublicProperty(spare, "SetLMSResumeData"));
    toplevel->setPublicProperty(made, "GetSlideByIndex", toplevel->getPublicProperty(spare, "GetVar"));
    toplevel->setPublicProperty(made, "GetDrawSlideByIndex", toplevel->getPublicProperty(spare, "SetVar"));
    toplevel->setPublicProperty(made, "Destroy", toplevel->getPublicProperty(spare, "SuspendFrameRender"));
    toplevel->setPublicProperty(made, "Id", text(index == 0 ? "sc0" : "sc1"));
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    namespace N = courseplayer::ClassNumber;
    Course& data = started->data;
    started->held = new AtomList(started->gc);
    started->heldRoot = std::make_unique<tbgc::GCRoot>(started->gc, started->held, sizeof(*started->held));
    auto keep = [](Atom atom) {
        started->held->add(atom);
        return atomObject(atom);
    };
    Atom utils = started->courseClass(N::qxUtils)->toAtom();
    toplevel->setPublicProperty(
        started->courseClass(N::qxGlobalClock)->toAtom(), "ClockSource", intAtom(started->core.get(), 0));
    data.clock = keep(make(toplevel, N::qxGlobalClock, {}));
    toplevel->setPublicProperty(utils, "GlobalClock", data.clock->toAtom());
    ClassClosure* xmlClass = toplevel->builtinClass(kClassXML);
    Atom xmlArgv[2] = { xmlClass->toAtom(), text(kCourse) };
    Atom xml = xmlClass->construct(1, xmlArgv);
    data.content = keep(make(toplevel, N::qdContent, { xml }));
    data.spare = keep(make(toplevel, N::qxActionHandler, {}));
    for (int i = 0; i < 2; ++i)
        data.scenes[i] = keep(scene(toplevel, data.spare->toAtom(), i));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    String* resume = core->newStringUTF8(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(size));
    if (!resume)
        return 0;
    namespace N = courseplayer::ClassNumber;
    Course& data = started->data;
    bool ended = tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        Atom handler = make(toplevel, N::qxActionHandler,
            { nullObjectAtom, data.content->toAtom(), falseAtom, text(""), text(""), text("fuzz") });
        for (BaseObject* each : data.scenes)
            callWith(toplevel, handler, "RegisterScene", { each->toAtom() });
        Atom content = data.content->toAtom();
        callWith(toplevel, handler, "CreateQuizzes", { toplevel->getPublicProperty(content, "quizzes") });
        callWith(toplevel, handler, "CreateScoreObject", { toplevel->getPublicProperty(content, "scoring") });
        callWith(toplevel, handler, "SetLMSResumeData", { stringAtom(resume) });
        callWith(toplevel, handler, "ValidateResumeData", {});
        callWith(toplevel, handler, "RestoreResumeData", {});
        callWith(toplevel, handler, "Destroy", {});
    });
    if (!ended) {
        Exception* thrown = core->currentException();
        String* message = thrown ? atomToString(core, thrown->atom()) : nullptr;
        Utf8StringBuffer text(message ? message : core->newStringUTF8("?", -1));
        fprintf(stderr, "resume data ended in a script error: %s\n", text.data());
        __builtin_trap();
    }
    return 0;
}
