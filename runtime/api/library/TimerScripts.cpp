// The scripted halves of the timers: Timer (its delay, repeat count and count, start, reset and the
// tick the native record calls), SetIntervalTimer with its registry of ids, the package functions
// setInterval, setTimeout, clearInterval and clearTimeout, and TimerEvent.

#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/SetIntervalTimer.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/Ids/TimerEvent.h"
#include "generated/api/ApiLibrary/Objects/SetIntervalTimer.h"
#include "generated/api/ApiLibrary/SetIntervalTimer.h"
#include "generated/api/ApiLibrary/Timer.h"
#include "generated/api/ApiLibrary/TimerEvent.h"
#include "generated/api/ApiLibraryScripts.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::api::compiled {

using events::constructApi;
using events::constructEvent;
using generated::SetIntervalTimerClass;
using generated::SetIntervalTimerObject;
using tapestry::EventObject;
using tapestry::TimerEventObject;
using tapestry::TimerObject;

namespace {

// A negative or non-finite delay is RangeError 2066.
void checkDelay(TimerObject* self, double delay)
{
    // NaN compares false with `< 0`, so the isfinite test is the one that refuses it, along with
    // both infinities. A delay of exactly 0 passes. Callers run this before they store the value,
    // so a refused delay never reaches m_delay.
    if (delay < 0 || !std::isfinite(delay)) {
        static_cast<tapestry::PlayerToplevel*>(self->toplevel())
            ->throwPlayerError(kClassRangeError, tapestry::kErrorTimerDelayOutOfRange, {});
    }
}

// The registry of SetIntervalTimer: the class initialiser leaves it null, so it is made empty on
// first use.
ArrayObject* intervalRegistry(BaseObject* anyObject)
{
    // The class is looked up through the toplevel of the object passed in, so every caller under
    // one toplevel shares one registry, and an id has meaning only there.
    auto* cls = static_cast<SetIntervalTimerClass*>(
        tapestry::PlayerToplevel::of(anyObject)->apiClass(ClassNumber::SetIntervalTimer));
    // The new array goes into the class slot before it is returned, so later calls find the same
    // array and the ids already handed out stay valid.
    if (!cls->m_slots.intervals)
        events::storeRef(cls->m_slots.intervals, ArrayClass::of(cls->toplevel())->newArrayWithCapacity(0));
    return cls->m_slots.intervals;
}

// A package function's receiver is its script's global object, whose toplevel is the one to use.
Toplevel* toplevelOf(Atom self, MethodEnv* env)
{
    // The environment's toplevel is the fallback for a receiver that is not an object, such as
    // null or undefined.
    return atomIsObject(self) ? atomObject(self)->toplevel() : env->toplevel();
}

// setInterval and setTimeout both end here and differ only in `repeats`. The SetIntervalTimer
// constructor does the real work: it starts the timer, enters it in the registry and fills in the
// id that is read back at the end.
uint32_t startIntervalTimer(
    Atom self, FunctionObject* closure, double delay, bool repeats, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    Toplevel* toplevel = toplevelOf(self, env);
    // The extra arguments are copied into an array because the timer hands them to the closure at
    // later ticks, after this call has returned.
    ArrayObject* arguments = ArrayClass::of(toplevel)->newArrayWithCapacity(restCount);
    for (uint32_t i = 0; i < restCount; ++i)
        arguments->setUintProperty(i, rest[i]);
    // A null closure is not refused here: it is passed on as the null atom, and a timer is still
    // made, started and numbered.
    Atom timer = constructApi(arguments, ClassNumber::SetIntervalTimer,
        { closure ? reinterpret_cast<BaseObject*>(closure)->toAtom() : nullObjectAtom,
            numberAtom(toplevel->core(), delay), booleanAtom(repeats), arguments->toAtom() });
    return static_cast<SetIntervalTimerObject*>(atomObject(timer))->m_slots.id;
}

} // namespace

// ---- Timer ----

void Timer_classInit(tapestry::TimerClass*, MethodEnv*) { }

// The repeat count is stored as given, with no range check; 0 means no limit.
void Timer_constructor(TimerObject* self, double delay, int32_t repeatCount, MethodEnv* env)
{
    // NaN marks the delay as not yet set. If checkDelay throws below, the object is left with NaN
    // rather than with the refused value.
    self->m_slots.m_delay = std::nan("");
    EventDispatcher_constructor(self, nullptr, env);
    checkDelay(self, delay);
    self->m_slots.m_delay = delay;
    self->m_slots.m_repeatCount = repeatCount;
}

double Timer_delay_get(TimerObject* self, MethodEnv*) { return self->m_slots.m_delay; }

// A running timer takes up a new delay by being stopped and started again. With a delay of 1000
// and a count of 3, setting 200 restarts it at 200, and nothing in this setter clears the count.
void Timer_delay_set(TimerObject* self, double value, MethodEnv* env)
{
    checkDelay(self, value);
    self->m_slots.m_delay = value;
    if (self->isRunning()) {
        // The stop has to come first, because Timer_start returns at once for a running timer and
        // the old delay would stay in force.
        native::Timer_stop(self);
        Timer_start(self, env);
    }
}

int32_t Timer_repeatCount_get(TimerObject* self, MethodEnv*) { return self->m_slots.m_repeatCount; }

// Lowering the limit to or below the ticks already counted stops the timer at once: with 5 ticks
// counted, a new value of 3 stops it, while 0 removes the limit. No "timerComplete" is sent from
// here; that event comes only from Timer_tick.
void Timer_repeatCount_set(TimerObject* self, int32_t value, MethodEnv*)
{
    self->m_slots.m_repeatCount = value;
    if (self->isRunning() && value != 0 && self->m_slots.m_iteration >= value)
        native::Timer_stop(self);
}

int32_t Timer_currentCount_get(TimerObject* self, MethodEnv*) { return self->m_slots.m_iteration; }

// _start with the delay and `tick` bound to this timer (a closure of its own, which does not keep the
// timer alive: a running Timer nobody holds is collected).
void Timer_start(TimerObject* self, MethodEnv*)
{
    // A second start while running does nothing, so the current run keeps its delay and its bound
    // tick.
    if (self->isRunning())
        return;
    // The tick is taken from the object's own vtable, so the lookup follows the actual class of
    // the timer, including SetIntervalTimer.
    MethodEnv* tick = self->vtable()->requireMethodEnv(Dispatch::Timer_tick);
    MethodClosure* bound = MethodClosure::newUnsharedMethodClosure(self->toplevel(), tick, self->toAtom());
    native::Timer__start(self, self->m_slots.m_delay, reinterpret_cast<FunctionObject*>(bound));
}

// The delay and the repeat count survive a reset; only the run and the tick count are dropped, so
// a later start counts from 1 again.
void Timer_reset(TimerObject* self, MethodEnv*)
{
    if (self->isRunning())
        native::Timer_stop(self);
    self->m_slots.m_iteration = 0;
}

// One tick: count, "timer", then, once repeatCount ticks have run, stop and "timerComplete".
void Timer_tick(TimerObject* self, MethodEnv*)
{
    // The count goes up before the event is sent, so a "timer" listener that reads currentCount
    // sees the present tick included: 1 on the first.
    self->m_slots.m_iteration += 1;
    native::Timer__timerDispatch(self);
    // The limit is read only after the listeners have run, so a change they make to repeatCount,
    // or a reset that puts the count back to 0, decides what happens next. With a limit of 3,
    // ticks 1 and 2 end here and tick 3 goes on to completion.
    int32_t repeatCount = self->m_slots.m_repeatCount;
    if (repeatCount != 0 && self->m_slots.m_iteration >= repeatCount) {
        // Stopping comes before "timerComplete", so a listener for that event finds the timer idle
        // and may start it again; Timer_start would ignore the call on a running one.
        native::Timer_stop(self);
        Atom type = stringAtom(self->core()->internConstantString("timerComplete"));
        EventObject* complete
            = EventObject::fromAtom(constructApi(self, ClassNumber::TimerEvent, { type, falseAtom, falseAtom }));
        self->dispatchEventFunction(complete);
    }
}

// ---- SetIntervalTimer ----

void SetIntervalTimer_constructor(SetIntervalTimerObject* self, FunctionObject* closure, double delay, bool repeats,
    ArrayObject* rest_, MethodEnv* env)
{
    // An interval gets repeat count 0 and runs without limit; a timeout gets 1. A bad delay throws
    // here, before anything is started or registered, so it uses up no id.
    Timer_constructor(self, delay, repeats ? 0 : 1, env);
    // The closure and its arguments are stored before the timer starts, since
    // SetIntervalTimer_onTimer reads them at each tick.
    events::storeRef(self->m_slots.closure, closure);
    events::storeRef(self->m_slots.rest, rest_);
    MethodEnv* onTimer = self->vtable()->requireMethodEnv(Dispatch::SetIntervalTimer_onTimer);
    // The timer listens to its own "timer" event. The last argument of addEventListener asks for a
    // strong reference, which matters because this bound closure is made only for this call.
    MethodClosure* listener = MethodClosure::newUnsharedMethodClosure(self->toplevel(), onTimer, self->toAtom());
    native::EventDispatcher_addEventListener(self, self->core()->internConstantString("timer"),
        reinterpret_cast<FunctionObject*>(listener), false, 0, false);
    Timer_start(self, env);
    ArrayObject* registry = intervalRegistry(self);
    // An id is the registry index plus one, so 0 is not given out as the first id: with two
    // entries in the registry, the new timer gets id 3 and sits at index 2. The registry entry
    // also keeps the running timer from being collected when the script holds only the number.
    self->m_slots.id = registry->getLength() + 1;
    registry->setUintProperty(registry->getLength(), self->toAtom());
}

// closure.apply(null, rest); a timer made by setTimeout then leaves the registry.
void SetIntervalTimer_onTimer(SetIntervalTimerObject* self, EventObject*, MethodEnv*)
{
    MvmCore* core = self->core();
    Toplevel* toplevel = self->toplevel();
    Atom closure
        = self->m_slots.closure ? reinterpret_cast<BaseObject*>(self->m_slots.closure)->toAtom() : nullObjectAtom;
    Atom rest = self->m_slots.rest ? self->m_slots.rest->toAtom() : nullObjectAtom;
    // Function's own apply (declared in the builtin library's namespace).
    Traits* functionTraits = toplevel->builtinClass(kClassFunction)->ivtable()->traits();
    Multiname apply = builtin::declaredName(core, functionTraits, "apply");
    // The first entry is the receiver of the call, the closure itself. The two counted arguments
    // follow: null as the `this` value and the saved argument array.
    Atom argv[3] = { closure, nullObjectAtom, rest };
    toplevel->callProperty(closure, &apply, 2, argv, toplevel->toVTable(closure));
    // A repeat count of 1 marks a timeout. An interval has 0 and keeps its entry until
    // clearInterval removes it.
    if (static_cast<TimerObject*>(self)->m_slots.m_repeatCount != 1)
        return;
    ArrayObject* registry = intervalRegistry(self);
    uint32_t index = self->m_slots.id - 1;
    // The closure may have cleared its own id while it ran, so the slot is emptied only if it
    // still holds this very timer.
    if (registry->getUintProperty(index) == self->toAtom())
        registry->delUintProperty(index);
}

// An id whose slot holds no SetIntervalTimer, such as one already cleared, is ignored without an
// error.
void SetIntervalTimer_static_clearInterval(SetIntervalTimerClass* self, uint32_t id, MethodEnv*)
{
    ArrayObject* registry = intervalRegistry(self);
    // Undoes the plus one of the constructor. For id 0 the unsigned subtraction wraps to
    // 4294967295, and the instance check below then decides whether there is anything to clear.
    uint32_t index = id - 1;
    Atom entry = registry->getUintProperty(index);
    if (!self->isInstance(entry))
        return;
    Toplevel* toplevel = self->toplevel();
    // The timer is stopped through its public `stop` property, looked up by name as a script call
    // would do it, with no arguments beyond the receiver.
    Multiname stop(self->core()->findPublicNamespace(), self->core()->internConstantString("stop"));
    Atom argv[1] = { entry };
    toplevel->callProperty(entry, &stop, 0, argv, toplevel->toVTable(entry));
    // Emptying the slot lets go of the registry's hold on the timer and makes a second clear with
    // the same id do nothing.
    registry->delUintProperty(index);
}

uint32_t lumen_utils_setInterval(
    Atom self, FunctionObject* closure, double delay, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // True becomes repeat count 0 in the constructor, so the closure runs until the id is cleared.
    return startIntervalTimer(self, closure, delay, true, rest, restCount, env);
}

uint32_t lumen_utils_setTimeout(
    Atom self, FunctionObject* closure, double delay, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // False becomes repeat count 1: the closure runs once, and the timer then takes itself out of
    // the registry.
    return startIntervalTimer(self, closure, delay, false, rest, restCount, env);
}

void lumen_utils_clearInterval(Atom self, uint32_t id, MethodEnv* env)
{
    // The class comes from the same toplevel rule that startIntervalTimer uses, so the id is
    // looked up in the registry that issued it.
    auto* cls = static_cast<SetIntervalTimerClass*>(
        static_cast<tapestry::PlayerToplevel*>(toplevelOf(self, env))->apiClass(ClassNumber::SetIntervalTimer));
    SetIntervalTimer_static_clearInterval(cls, id, env);
}

// Timeouts and intervals draw their ids from one registry, so either clearing function works on
// either kind.
void lumen_utils_clearTimeout(Atom self, uint32_t id, MethodEnv* env) { lumen_utils_clearInterval(self, id, env); }

// ---- TimerEvent ----

void TimerEvent_constructor(TimerEventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    Event_constructor(self, type, bubbles, cancelable, env);
}

// Only the type and the two flags carry over to the copy, which is a newly constructed event. A
// null type is passed on as the null atom.
EventObject* TimerEvent_clone(TimerEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::TimerEvent,
        { events::stringOrNull(self->type()), booleanAtom(self->bubbles()), booleanAtom(self->cancelable()) });
}

String* TimerEvent_toString(TimerEventObject* self, MethodEnv* env)
{
    return events::describe(self, "TimerEvent", { "type", "bubbles", "cancelable", "eventPhase" }, env);
}

} // namespace mvmplus::api::compiled
