// The compiled bodies of the worker tests' movie script. WorkerEcho, the movie's document class,
// runs in the worker: it takes the two channels its parent shared with it and answers every value
// that arrives on the first through the second (a number doubled, a string with " back" after it,
// anything else as it came). Some strings are requests instead: "accessibility" updates the
// accessibility properties and answers "updated"; "exit" calls System.exit(3); "counts" answers the
// enter-frame and timer events heard so far ("frames timers"); "stage" answers whether the document
// object is on a stage; "devices" answers how many microphones the worker's Microphone class names
// whether its Stage class may turn and whether its Mouse class may change the cursor ("N
// microphones, turns" or "fixed", then ", cursor" or ", no cursor"); "spin" answers "spinning" and loops until
// the worker is terminated, each pass entering a method as a script loop does (the entry's stack and interrupt check).

#include "generated/api/ApiLibrary/Ids/Accessibility.h"
#include "generated/api/ApiLibrary/Ids/Microphone.h"
#include "generated/api/ApiLibrary/Ids/Mouse.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "workerecho/WorkerEchoLibrary/Ids/WorkerEcho.h"
#include "workerecho/WorkerEchoLibrary/WorkerEcho.h"
#include "workerecho/WorkerEchoLibraryScripts.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace mvmplus::workerecho::compiled {

namespace {

using builtin::callPublicMethod;
using builtin::getOwnMember;
using builtin::setOwnMember;

Atom constantString(MethodEnv* env, const char* text) { return stringAtom(env->core()->internConstantString(text)); }

Atom apiClassAtom(MethodEnv* env, uint32_t number)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(number)->toAtom();
}

bool isText(MethodEnv* env, Atom value, const char* text)
{
    if (!atomIsString(value))
        return false;
    Utf8StringBuffer bytes(atomToString(env->core(), value));
    return std::string(bytes.data(), static_cast<size_t>(bytes.length())) == text;
}

// The answer to one value.
Atom answerTo(MethodEnv* env, Atom self, Atom value)
{
    MvmCore* core = env->core();
    if (isText(env, value, "counts")) {
        auto* object = atomObject(self);
        std::string counts = std::to_string(atomToInt32(getOwnMember(env, object, "m_frames"))) + " "
            + std::to_string(atomToInt32(getOwnMember(env, object, "m_timers")));
        return stringAtom(core->newStringFromCString(counts.c_str()));
    }
    if (isText(env, value, "stage")) {
        Atom stage = env->toplevel()->getPublicProperty(self, "stage");
        return constantString(env, atomIsObject(stage) && atomObject(stage) ? "on a stage" : "no stage");
    }
    if (isText(env, value, "devices")) {
        Toplevel* top = env->toplevel();
        Atom names = top->getPublicProperty(apiClassAtom(env, mvmplus::api::ClassNumber::Microphone), "names");
        Atom turns
            = top->getPublicProperty(apiClassAtom(env, mvmplus::api::ClassNumber::Stage), "supportsOrientationChange");
        Atom cursor = top->getPublicProperty(apiClassAtom(env, mvmplus::api::ClassNumber::Mouse), "supportsCursor");
        std::string devices = std::to_string(atomToInt32(top->getPublicProperty(names, "length"))) + " microphones, "
            + (atomToBoolean(turns) ? "turns" : "fixed") + (atomToBoolean(cursor) ? ", cursor" : ", no cursor");
        return stringAtom(core->newStringFromCString(devices.c_str()));
    }
    if (isText(env, value, "spin")) {
        callPublicMethod(
            env, getOwnMember(env, atomObject(self), "m_out"), "send", { constantString(env, "spinning") });
        for (;;)
            core->checkStackForEnv(env);
    }
    if (isText(env, value, "accessibility")) {
        callPublicMethod(env, apiClassAtom(env, mvmplus::api::ClassNumber::Accessibility), "updateProperties", {});
        return constantString(env, "updated");
    }
    if (isText(env, value, "exit")) {
        callPublicMethod(env, apiClassAtom(env, mvmplus::api::ClassNumber::System), "exit", { intAtom(core, 3) });
        return constantString(env, "still running");
    }
    if (atomIsNumber(value))
        return numberAtom(core, atomToNumber(value) * 2);
    if (atomIsString(value)) {
        String* back = concatStrings(atomToString(core, value), core->internConstantString(" back"));
        return stringAtom(back);
    }
    return value;
}

} // namespace

void script0_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::WorkerEcho }); }

void WorkerEcho_classInit(ClassClosure*, MethodEnv*) { }

void WorkerEcho_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    Toplevel* top = env->toplevel();
    Atom workerClass
        = static_cast<tapestry::PlayerToplevel*>(top)->apiClass(mvmplus::api::ClassNumber::Worker)->toAtom();
    Atom current = top->getPublicProperty(workerClass, "current");
    Atom in = callPublicMethod(env, current, "getSharedProperty", { constantString(env, "toWorker") });
    Atom out = callPublicMethod(env, current, "getSharedProperty", { constantString(env, "fromWorker") });
    setOwnMember(env, self, "m_in", in);
    setOwnMember(env, self, "m_out", out);
    Atom listener = getOwnMember(env, self, "onMessage");
    callPublicMethod(env, in, "addEventListener", { constantString(env, "channelMessage"), listener });
    // The worker's frames and a timer of its own, counted.
    setOwnMember(env, self, "m_frames", intAtom(env->core(), 0));
    setOwnMember(env, self, "m_timers", intAtom(env->core(), 0));
    callPublicMethod(env, self->toAtom(), "addEventListener",
        { constantString(env, "enterFrame"), getOwnMember(env, self, "onFrame") });
    ClassClosure* timers = static_cast<tapestry::PlayerToplevel*>(top)->apiClass(mvmplus::api::ClassNumber::Timer);
    Atom timerArgs[] = { timers->toAtom(), intAtom(env->core(), 10) };
    Atom timer = timers->construct(1, timerArgs);
    setOwnMember(env, self, "m_timer", timer);
    callPublicMethod(
        env, timer, "addEventListener", { constantString(env, "timer"), getOwnMember(env, self, "onTimer") });
    callPublicMethod(env, timer, "start", {});
}

void WorkerEcho_onFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom frames = getOwnMember(env, self, "m_frames");
    setOwnMember(env, self, "m_frames", intAtom(env->core(), atomToInt32(frames) + 1));
}

void WorkerEcho_onTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom timers = getOwnMember(env, self, "m_timers");
    setOwnMember(env, self, "m_timers", intAtom(env->core(), atomToInt32(timers) + 1));
}

void WorkerEcho_onMessage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Toplevel* top = env->toplevel();
    Atom in = getOwnMember(env, self, "m_in");
    Atom out = getOwnMember(env, self, "m_out");
    while (atomToBoolean(top->getPublicProperty(in, "messageAvailable"))) {
        Atom value = callPublicMethod(env, in, "receive", {});
        callPublicMethod(env, out, "send", { answerTo(env, self->toAtom(), value) });
    }
}

} // namespace mvmplus::workerecho::compiled
