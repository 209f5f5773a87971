#pragma once

#include "generated/api/ApiLibrary/Slots/Timer.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/foundation/memory/GCMember.h"

namespace tapestry {

class ScriptTimer;
class TimerTick;

// The class object of lumen.utils::Timer: no static slots of its own; traced exactly.
class TimerClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native part of a lumen.utils::Timer (and of SetIntervalTimer): while running it has a
// TimerTick registered with the player's interval manager, which calls the tick closure (the
// scripted `tick`) at every due tick. The manager does not keep the Timer alive: a Timer collected
// while running detaches its record, which is then dropped without firing again.
class TimerObject : public EventDispatcherObject {
public:
    TimerObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TimerObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    bool isRunning() const { return m_scriptTimer != nullptr; }
    // Nothing when running; else registers a repeating record of `delay` ms for the running movie
    // (SecurityError 2000 when no code runs) that calls the closure.
    void start(double delay, mvmplus::BaseObject* closure);
    // The record is marked done (the manager drops it) and let go.
    void stop();
    mvmplus::BaseObject* tickClosure() const { return m_tickClosure.get(); }
    // The record while running.
    ScriptTimer* scriptTimer() const;

private:
    friend class TimerTick;
    TimerTick* m_scriptTimer = nullptr;
    tbgc::GCMember<mvmplus::BaseObject> m_tickClosure;

public:
    mvmplus::api::TimerInstanceSlots m_slots {};
};

// A lumen.events::TimerEvent: the Event part only (the event declares no slots of its own); traced
// exactly. Its class object is TimerEventClass (EventClassObjects.h).
class TimerEventObject final : public EventObject {
public:
    using EventObject::EventObject;
};

} // namespace tapestry
