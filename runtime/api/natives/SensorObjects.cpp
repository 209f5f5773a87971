// The accelerometer and geolocation natives over the runtime globals' sensor sources.

#include "runtime/api/natives/SensorObjects.h"

#include "generated/api/ApiLibrary/Accelerometer.h"
#include "generated/api/ApiLibrary/Geolocation.h"
#include "generated/api/ApiLibrary/Ids/AccelerometerEvent.h"
#include "generated/api/ApiLibrary/Ids/GeolocationEvent.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/VirtualGlobals.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::String;

// The polling timer of a sensor object: a repeating timer of the player's interval manager, which
// owns it; the object and the timer forget each other when either goes.
class SensorTimer final : public ScriptTimer {
public:
    SensorTimer(double interval, CorePlayer* player, SensorObject* object)
        : ScriptTimer(interval, true, player, nullptr, nullptr)
        , m_player(player)
        , m_object(object)
    {
    }
    // The manager may destroy the timer first; clearing the object's pointer keeps stopTimer and
    // the object's destructor from touching a dead timer.
    ~SensorTimer() override
    {
        if (m_object)
            m_object->m_timer = nullptr;
    }
    void fire() override
    {
        // A timer that was told to forget its object may still come due before its manager drops
        // it.
        if (!m_object)
            return;
        m_lastTick = m_player->getTimerMillis();
        // Kept last: the sample's handlers may remove the listener, which cancels this very timer.
        m_object->deliverSample();
    }
    void forgetObject() { m_object = nullptr; }

private:
    CorePlayer* m_player;
    SensorObject* m_object;
    double m_lastTick = 0;
};

namespace {

CorePlayer* playerOf(SensorObject* object) { return PlayerMvmCore::corePlayerFromObject(object); }

// Null when the player, its globals or the hook is absent; the createSource methods then report no
// source.
VirtualGlobals* hookOf(CorePlayer* player)
{
    CTGlobals* globals = player ? player->globals() : nullptr;
    return globals ? globals->virtualGlobals() : nullptr;
}

bool isType(String* type, const char* name) { return type && type->equalsLatin1(name); }

} // namespace

SensorObject::SensorObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    // Remembers the code that created the object. Samples arrive from a timer, outside that code,
    // and deliverSample re-enters this context to dispatch them.
    m_codeContext = core()->currentCodeContext();
    captureCreationStack();
}

bool SensorObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The context is marked on the first step of a trace only; the later steps belong to the base
    // class.
    if (cursor == 0)
        gc->markObject(m_codeContext.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

mvmplus::CodeContext* SensorObject::codeContext() const { return m_codeContext.get(); }

SensorObject::~SensorObject()
{
    // Collected: the player may be going too, so the timer is only marked done for its manager's
    // sweep.
    if (SensorTimer* timer = std::exchange(m_timer, nullptr)) {
        // Both calls are needed: the first keeps a late tick and the timer's destructor away from
        // this object, the second lets the manager discard the timer.
        timer->forgetObject();
        timer->setDone();
    }
    // The field is cleared before the source is called, because removing the last listener may
    // delete the source.
    if (SensorEventSource* source = std::exchange(m_source, nullptr))
        source->removeListener(this);
}

// Drops the pointer to a source that is going away. The comparison leaves the field alone when the
// notice concerns a source this object no longer uses.
void SensorObject::sourceGone(SensorEventSource* source)
{
    if (m_source == source)
        m_source = nullptr;
}

// Lets only the application and runtime sandboxes construct a sensor object; other callers get a
// SecurityError.
void SensorObject::checkConstruction()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    SecurityContext* context = toplevel ? toplevel->currentSecurityContext() : nullptr;
    int32_t sandbox = context ? context->getSandboxType() : -1;
    if (sandbox != kSandboxApplication && sandbox != kSandboxRuntime)
        toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorApplicationSandboxOnly, {});
}

void SensorObject::setRequestedUpdateInterval(double interval)
{
    // NaN passes this test, since comparisons with it are false, and is turned into 0 below.
    if (interval < 0)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorInvalidArgumentValue, "interval");
    // Fractions are cut off and the value is capped at the 32-bit unsigned maximum, then raised to
    // the minimum: 250.7 becomes 250 before the floor applies, infinity becomes 4294967295, and
    // NaN ends at kMinimumIntervalMs.
    double whole = std::isnan(interval) ? 0 : std::trunc(std::min(interval, 4294967295.0));
    m_intervalMs = std::max(whole, kMinimumIntervalMs);
    // A timer's interval is fixed when it is made, so a running one is replaced. Without update
    // listeners none is started, and the new interval waits for the first of them.
    if (m_timer)
        stopTimer();
    if (m_updateListeners != 0)
        startTimer();
    // The source can serve several sensor objects, so it has to work out its interval again from
    // its listeners.
    if (m_source)
        m_source->recomputeInterval();
}

bool SensorObject::muted()
{
    // An object keeps its source only while it is registered with it: the globals delete an
    // accelerometer source when its last listener goes, which may be another object's.
    SensorEventSource* source = m_source ? m_source : createSource();
    // Having no source counts as muted.
    return !source || source->isMuted();
}

void SensorObject::reportMuted(bool muted)
{
    String* status = core()->internConstantString("status");
    String* code = core()->internConstantString(mutedCode(muted));
    dispatchConstructedEvent(mvmplus::api::ClassNumber::StatusEvent,
        { mvmplus::stringAtom(status), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::stringAtom(code),
            mvmplus::stringAtom(status) });
}

bool SensorObject::hasPlayer() const { return playerOf(const_cast<SensorObject*>(this)) != nullptr; }

// Runs the work inside a player entry. Without a player the work is dropped silently, so callers
// that depend on it should ask hasPlayer first.
void SensorObject::runInPlayer(const std::function<void()>& work)
{
    CorePlayer* player = playerOf(this);
    if (!player)
        return;
    PlayerEntry entry(player, false);
    entry.run([&work] { work(); });
}

// Counts listeners by type. The first of either type registers the object with its source, and the
// first update listener starts the polling timer; status listeners alone need no timer.
void SensorObject::listenerAdded(String* type)
{
    // Decided before the counters change, as is the registration below; after the increment the
    // first listener could not be told from later ones this way.
    bool startsTimer = isType(type, "update") && m_updateListeners == 0;
    if (!m_source)
        m_source = createSource();
    if (m_source && m_statusListeners == 0 && m_updateListeners == 0)
        m_source->addListener(this);
    // Whatever is not status is counted as update, so the caller must pass only these two types,
    // here and in listenerRemoved.
    if (isType(type, "status"))
        ++m_statusListeners;
    else
        ++m_updateListeners;
    if (startsTimer)
        startTimer();
}

void SensorObject::listenerRemoved(String* type)
{
    if (!m_source)
        return;
    // A count of 1 before the decrement means that the last update listener is leaving.
    bool stopsTimer = isType(type, "update") && m_updateListeners == 1;
    if (isType(type, "status"))
        --m_statusListeners;
    else
        --m_updateListeners;
    if (stopsTimer)
        stopTimer();
    if (m_statusListeners == 0 && m_updateListeners == 0) {
        // With no listeners left the object gives up its source, and a later listener fetches one
        // again. The pointer is cleared first, as the source may not outlive the removal.
        SensorEventSource* source = std::exchange(m_source, nullptr);
        source->removeListener(this);
    }
}

// Callers make sure that no timer is running, because m_timer is simply overwritten. Without an
// interval manager nothing starts and no error is raised.
void SensorObject::startTimer()
{
    CorePlayer* player = playerOf(this);
    IntervalMgr* intervals = player ? player->intervals() : nullptr;
    if (!intervals)
        return;
    auto timer = std::make_unique<SensorTimer>(m_intervalMs, player, this);
    // The raw pointer is taken before the move that hands ownership to the manager. It is stored
    // only once the manager has accepted the timer.
    SensorTimer* made = timer.get();
    double id = 0;
    if (!intervals->addTimer(std::move(timer), id))
        return;
    m_timer = made;
    m_timerId = id;
}

void SensorObject::stopTimer()
{
    SensorTimer* timer = std::exchange(m_timer, nullptr);
    if (!timer)
        return;
    // The timer is detached and marked done before cancelTimer, after which the pointer must not
    // be used. If the player is already gone, these two calls alone end the timer.
    timer->forgetObject();
    timer->setDone();
    if (CorePlayer* player = playerOf(this)) {
        if (IntervalMgr* intervals = player->intervals())
            intervals->cancelTimer(m_timerId);
    }
    m_timerId = 0;
}

// Runs on each timer tick and dispatches the source's current reading if it is newer than the last
// one delivered. Raw sensor times are shifted onto the player's clock for the event, then put
// back.
void SensorObject::deliverSample()
{
    SensorEventInfo* sample = m_source ? m_source->currentReading() : nullptr;
    // Polling can outpace the sensor, so a reading with an unchanged time is skipped. The negated
    // comparison also rejects a NaN time.
    if (!sample || !(sample->timestamp > m_lastRawTime))
        return;
    // Leaves before m_lastRawTime is updated, so a reading held back while muted can still be
    // delivered on a later tick.
    if (m_source->isMuted() || m_updateListeners == 0)
        return;
    m_lastRawTime = sample->timestamp;
    double timestamp;
    // The first sample pins raw time to the player's timer. With a first raw time of 5000 at timer
    // 1200, the event carries 1200; a raw time of 5100 then gives 1200 + (5100 - 5000) = 1300.
    if (m_firstSample) {
        m_firstSample = false;
        CorePlayer* player = playerOf(this);
        m_baseScriptTime = player ? player->getTimerMillis() : 0;
        m_baseRawTime = sample->timestamp;
        timestamp = m_baseScriptTime;
    } else {
        timestamp = m_baseScriptTime + (sample->timestamp - m_baseRawTime);
    }
    sample->timestamp = timestamp;
    {
        // The frame makes the creating code current while handlers run, and the inner block ends
        // it before the reading is restored. It stays empty when the object was created with no
        // code running.
        std::optional<mvmplus::MethodFrame> running;
        if (mvmplus::CodeContext* context = m_codeContext.get())
            running.emplace(core(), context);
        dispatchSample(*sample, timestamp);
    }
    // Handlers may have dropped the source, so source and reading are fetched anew. The raw time
    // must be restored: otherwise the next tick would compare a script time such as 1200 with a
    // raw 5000, and other objects on the same source would read the shifted time.
    if (m_source) {
        if (SensorEventInfo* still = m_source->currentReading())
            still->timestamp = m_lastRawTime;
    }
}

// ---- the two kinds ----

void AccelerometerObject::dispatchSample(const SensorEventInfo& sample, double timestamp)
{
    // A reading of another kind is ignored without an event; the same holds for geolocation.
    const auto* reading = dynamic_cast<const AccelerometerReading*>(&sample);
    if (!reading)
        return;
    mvmplus::MvmCore* vm = core();
    // These are the event constructor's arguments, so their order matters: here the timestamp
    // comes before the axes, whereas the geolocation event takes it last.
    dispatchConstructedEvent(mvmplus::api::ClassNumber::AccelerometerEvent,
        { mvmplus::stringAtom(vm->internConstantString("update")), mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::numberAtom(vm, timestamp), mvmplus::numberAtom(vm, reading->x),
            mvmplus::numberAtom(vm, reading->y), mvmplus::numberAtom(vm, reading->z) });
}

SensorEventSource* AccelerometerObject::createSource()
{
    VirtualGlobals* hook = hookOf(playerOf(this));
    return hook ? hook->getAccelerometerSource() : nullptr;
}

void GeolocationObject::dispatchSample(const SensorEventInfo& sample, double timestamp)
{
    const auto* reading = dynamic_cast<const GeolocationReading*>(&sample);
    if (!reading)
        return;
    mvmplus::MvmCore* vm = core();
    dispatchConstructedEvent(mvmplus::api::ClassNumber::GeolocationEvent,
        { mvmplus::stringAtom(vm->internConstantString("update")), mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::numberAtom(vm, reading->latitude), mvmplus::numberAtom(vm, reading->longitude),
            mvmplus::numberAtom(vm, reading->altitude), mvmplus::numberAtom(vm, reading->horizontalAccuracy),
            mvmplus::numberAtom(vm, reading->verticalAccuracy), mvmplus::numberAtom(vm, reading->speed),
            mvmplus::numberAtom(vm, reading->heading), mvmplus::numberAtom(vm, timestamp) });
}

SensorEventSource* GeolocationObject::createSource()
{
    VirtualGlobals* hook = hookOf(playerOf(this));
    return hook ? hook->getGeolocationSource() : nullptr;
}

} // namespace tapestry

namespace mvmplus::api::native {

namespace {

// The counterpart of hookOf for the static getters, which have only the class to find the player
// by. A missing link makes isSupported false rather than an error.
tapestry::VirtualGlobals* hookOfClass(ClassClosure* cls)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(cls);
    tapestry::CTGlobals* globals = player ? player->globals() : nullptr;
    return globals ? globals->virtualGlobals() : nullptr;
}

} // namespace

bool Accelerometer_static_isSupported_get(tapestry::AccelerometerClass* self)
{
    tapestry::VirtualGlobals* hook = hookOfClass(self);
    return hook && hook->isAccelerometerSupported();
}

void Accelerometer_setRequestedUpdateInterval(tapestry::AccelerometerObject* self, double interval)
{
    self->setRequestedUpdateInterval(interval);
}

bool Accelerometer_muted_get(tapestry::AccelerometerObject* self) { return self->muted(); }

bool Geolocation_static_isSupported_get(tapestry::GeolocationClass* self)
{
    tapestry::VirtualGlobals* hook = hookOfClass(self);
    return hook && hook->isGeolocationSupported();
}

void Geolocation_setRequestedUpdateInterval(tapestry::GeolocationObject* self, double interval)
{
    self->setRequestedUpdateInterval(interval);
}

bool Geolocation_muted_get(tapestry::GeolocationObject* self) { return self->muted(); }

} // namespace mvmplus::api::native
