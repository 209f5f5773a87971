#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/player/SensorEventSource.h"

#include <cstdint>

namespace mvmplus {
class CodeContext;
}

namespace tapestry {

class SensorTimer;

class AccelerometerClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class GeolocationClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native base of lumen.sensors::Accelerometer and Geolocation: registered with its kind's event
// source while it has listeners of any type, and polling the source's latest reading on a timer of
// its requested interval while it has "update" listeners; a reading is dispatched once, when it is
// newer than the last one delivered, with timestamps on the script clock, as the code that made the
// object.
class SensorObject : public EventDispatcherObject, public SensorListener {
public:
    // The least interval a script may ask for, in milliseconds.
    static constexpr double kMinimumIntervalMs = 15;
    static constexpr double kDefaultIntervalMs = 100;

    // Keeps the running code's context, and the stack of its making while a debugger is attached.
    SensorObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SensorObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // SecurityError 3205 for code outside the application sandboxes.
    void checkConstruction();
    // ArgumentError 1508 for a negative interval; at least the minimum, truncated to whole
    // milliseconds.
    void setRequestedUpdateInterval(double interval);
    // True without a source (the source is made on first use).
    bool muted();

    // ---- the source's listener ----
    double requestedIntervalMs() const override { return m_intervalMs; }
    void reportMuted(bool muted) override;
    bool hasPlayer() const override;
    // Inside the player's entry bracket.
    void runInPlayer(const std::function<void()>& work) override;
    // The globals tore down with the source: the object no longer reaches it.
    void sourceGone(SensorEventSource* source) override;

    // The timer's tick.
    void deliverSample();

    void listenerAdded(mvmplus::String* type) override;
    void listenerRemoved(mvmplus::String* type) override;

    SensorEventSource* source() const { return m_source; }
    bool timerRunning() const { return m_timer != nullptr; }
    double timerId() const { return m_timerId; }
    int32_t statusListeners() const { return m_statusListeners; }
    int32_t updateListeners() const { return m_updateListeners; }
    // The code context that was running when the object was made; its samples are dispatched in it.
    mvmplus::CodeContext* codeContext() const;

protected:
    virtual void dispatchSample(const SensorEventInfo& sample, double timestamp) = 0;
    virtual SensorEventSource* createSource() = 0;
    virtual const char* mutedCode(bool muted) const = 0;

private:
    friend class SensorTimer;
    void startTimer();
    void stopTimer();

    SensorEventSource* m_source = nullptr;
    SensorTimer* m_timer = nullptr;
    tbgc::GCMember<mvmplus::CodeContext> m_codeContext;
    double m_timerId = 0;
    double m_baseScriptTime = 0;
    double m_intervalMs = kDefaultIntervalMs;
    double m_baseRawTime = 0;
    double m_lastRawTime = 0;
    int32_t m_statusListeners = 0;
    int32_t m_updateListeners = 0;
    bool m_firstSample = true;
};

// A lumen.sensors::Accelerometer: AccelerometerEvent "update" with the acceleration in g.
class AccelerometerObject final : public SensorObject {
public:
    using SensorObject::SensorObject;

protected:
    void dispatchSample(const SensorEventInfo& sample, double timestamp) override;
    SensorEventSource* createSource() override;
    const char* mutedCode(bool muted) const override { return muted ? "Accelerometer.Muted" : "Accelerometer.Unmuted"; }
};

// A lumen.sensors::Geolocation: GeolocationEvent "update" with the position.
class GeolocationObject final : public SensorObject {
public:
    using SensorObject::SensorObject;

protected:
    void dispatchSample(const SensorEventInfo& sample, double timestamp) override;
    SensorEventSource* createSource() override;
    const char* mutedCode(bool muted) const override { return muted ? "Geolocation.Muted" : "Geolocation.Unmuted"; }
};

} // namespace tapestry
