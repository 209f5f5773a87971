// The Timer natives: the record the player's interval manager fires for a running Timer, the "timer"
// event it sends, and TimerEvent's updateAfterEvent.

#include "runtime/api/natives/TimerObject.h"

#include "generated/api/ApiLibrary/Timer.h"
#include "generated/api/ApiLibrary/TimerEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;

// The interval manager's record of a running Timer. It points back at its Timer until the Timer
// stops it or is collected; a record without a Timer does nothing when it fires.
class TimerTick final : public ScriptTimer {
public:
    // The owner is held as a plain pointer, so the record does not keep its Timer alive. Whichever
    // of the two goes first has to clear the other's pointer: detach() does it from the Timer's
    // side, the destructor below from the record's.
    TimerTick(TimerObject* owner, double interval, CorePlayer* player, const void* movie, SecurityContext* context)
        : ScriptTimer(interval, true, player, movie, context)
        , m_owner(owner)
    {
    }
    ~TimerTick() override
    {
        // The Timer's pointer is cleared only while it still names this record. A record destroyed
        // before start() has stored it finds null there and leaves the Timer as it is.
        if (m_owner && m_owner->m_scriptTimer == this)
            m_owner->m_scriptTimer = nullptr;
    }

    // From here on fire() and onCancel() return early, and the destructor no longer touches the
    // Timer.
    void detach() { m_owner = nullptr; }

    // The tick closure with the global object of its toplevel as receiver; what it throws is the
    // Timer's uncaught error, and the timer keeps running.
    void fire() override
    {
        // Kept in a local because the closure may call stop(), which clears m_owner through
        // detach() while the code after the call still needs the Timer.
        TimerObject* owner = m_owner;
        BaseObject* closure = owner ? owner->tickClosure() : nullptr;
        if (!closure)
            return;
        mvmplus::MvmCore* core = owner->core();
        // The script may drop its last references to the Timer or the closure during the call.
        // These two counts hold both until the call has ended, and are given back on the normal
        // and the exception path alike.
        owner->incrementRef();
        closure->incrementRef();
        mvmplus::ExceptionFrame frame(core);
        try {
            mvmplus::MethodEnv* scriptEnv = closure->toplevel()->builtinClasses()->scriptEnv();
            auto* script = static_cast<mvmplus::ScriptEnv*>(scriptEnv);
            // argv[0] is the receiver and is not counted, hence the argument count of 0. Without a
            // script environment or global object the receiver is null.
            Atom argv[1] = { script && script->global() ? script->global()->toAtom() : mvmplus::nullObjectAtom };
            closure->call(0, argv);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            if (auto* player = dynamic_cast<PlayerMvmCore*>(core))
                player->handleUncaughtExceptionForObject(core->currentException(), owner);
        }
        closure->decrementRef();
        owner->decrementRef();
    }

    // The movie is being stopped: the Timer's package-internal clearArrayEntry, when it has one, runs
    // (what it throws is dropped).
    void onCancel() override
    {
        TimerObject* owner = m_owner;
        if (!owner)
            return;
        mvmplus::MvmCore* core = owner->core();
        mvmplus::ExceptionFrame frame(core);
        try {
            // The name is qualified with the package-internal namespace of lumen.utils, so a
            // public clearArrayEntry of a subclass is not meant by it.
            mvmplus::Namespace* internal = core->internNamespace(
                core->newNamespace(core->internConstantString("lumen.utils"), mvmplus::Namespace::kPackageInternal));
            mvmplus::Multiname name(internal, core->internConstantString("clearArrayEntry"));
            mvmplus::Toplevel* top = owner->toplevel();
            Atom function = top->lookupGetProperty(owner->toAtom(), &name, owner->vtable());
            // A property that is not a function is passed over; a lookup that throws ends in the
            // catch block below.
            if (mvmplus::atomIsObject(function) && top->isFunctionObject(mvmplus::atomObject(function))) {
                Atom argv[1] = { owner->toAtom() };
                mvmplus::atomObject(function)->call(0, argv);
            }
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
    }

private:
    TimerObject* m_owner;
};

TimerObject::TimerObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

TimerObject::~TimerObject()
{
    // The interval manager owns the record, so it is cut loose and marked done here, not deleted.
    if (m_scriptTimer) {
        m_scriptTimer->detach();
        m_scriptTimer->setDone();
        m_scriptTimer = nullptr;
    }
    m_tickClosure = nullptr;
}

bool TimerObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The closure is marked once, on the first step; the base class receives every cursor value.
    // The record is no garbage-collected object and is not marked.
    if (cursor == 0)
        gc->markObject(m_tickClosure.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

ScriptTimer* TimerObject::scriptTimer() const { return m_scriptTimer; }

void TimerObject::start(double delay, BaseObject* closure)
{
    // A second start while running changes nothing: the first delay and closure stay in force.
    if (m_scriptTimer)
        return;
    auto* top = static_cast<PlayerToplevel*>(toplevel());
    // This comes before any member is changed, so an error thrown here leaves the Timer stopped.
    ScriptPlayer* movie = top->currentSecurityContext()->getScriptPlayer();
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player || !player->intervals())
        return;
    m_tickClosure = closure;
    // The movie is that of the code running now, while the security context is the Timer's own.
    auto tick = std::make_unique<TimerTick>(this, delay, player, movie, securityContext());
    // The raw pointer is taken before the move, which leaves tick empty.
    TimerTick* record = tick.get();
    double id = 0;
    // Only an accepted record makes isRunning() true. The id is not kept, as stop() works through
    // the record itself.
    if (player->intervals()->addTimer(std::move(tick), id))
        m_scriptTimer = record;
}

void TimerObject::stop()
{
    if (!m_scriptTimer)
        return;
    // This can run inside the record's own fire(), when the closure stops its Timer. m_tickClosure
    // is left set until the next start() replaces it.
    m_scriptTimer->detach();
    m_scriptTimer->setDone();
    m_scriptTimer = nullptr;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::TimerObject;

bool Timer_running_get(TimerObject* self) { return self->isRunning(); }

void Timer__start(TimerObject* self, double delay, FunctionObject* closure)
{
    self->start(delay, reinterpret_cast<BaseObject*>(closure));
}

void Timer__timerDispatch(TimerObject* self)
{
    auto* player = dynamic_cast<tapestry::PlayerMvmCore*>(self->core());
    if (!player)
        return;
    self->dispatchTimerEvent(player->newStringLatin1("timer"), false, false);
}

void Timer_stop(TimerObject* self) { self->stop(); }

void TimerEvent_updateAfterEvent(tapestry::TimerEventObject* self)
{
    // Only a flag is set on the player; nothing is drawn here.
    if (tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self))
        player->pointerSettings().updateAfterEvent = true;
}

} // namespace mvmplus::api::native
