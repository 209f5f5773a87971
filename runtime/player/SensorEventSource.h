#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace tapestry {

class CTGlobals;

// A reading of a sensor source; every value starts as NaN.
struct SensorEventInfo {
    static constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

    virtual ~SensorEventInfo() = default;
    virtual void reset() { timestamp = kUnset; }
    virtual void copyFrom(const SensorEventInfo& other) { timestamp = other.timestamp; }

    // Milliseconds on the source's clock.
    double timestamp = kUnset;
};

// Acceleration in g.
struct AccelerometerReading final : SensorEventInfo {
    void reset() override;
    void copyFrom(const SensorEventInfo& other) override;

    double x = kUnset, y = kUnset, z = kUnset;
};

// A position (timestamp in milliseconds since 1 January 2001), in degrees, metres and metres per
// second.
struct GeolocationReading final : SensorEventInfo {
    void reset() override;
    void copyFrom(const SensorEventInfo& other) override;

    double latitude = kUnset, longitude = kUnset, altitude = kUnset;
    double horizontalAccuracy = kUnset, verticalAccuracy = kUnset;
    double speed = kUnset, heading = kUnset;
};

// A sensor object that listens to a source: the interval it asks for and what it hears of the
// user's permission.
class SensorEventSource;

class SensorListener {
public:
    virtual ~SensorListener() = default;
    virtual double requestedIntervalMs() const = 0;
    // The status event of the muted state ("status" with its muted or unmuted code).
    virtual void reportMuted(bool muted) = 0;
    // Whether the listener's player exists; platform samples are taken only while it does.
    virtual bool hasPlayer() const { return true; }
    // Runs platform work on the listener's player (inside its entry bracket).
    virtual void runInPlayer(const std::function<void()>& work) { work(); }
    // The source goes (its globals tore down) while the listener still listens: it lets go of it.
    virtual void sourceGone(SensorEventSource* source) { (void)source; }
};

// The process-wide source of one sensor kind: its listeners, the update interval (the least one a
// listener asks for, a day without listeners), the latest reading; updates run while a listener
// exists. The platform derives its sources from the two kinds below.
class SensorEventSource {
public:
    enum class Kind { Accelerometer, Geolocation };
    static constexpr double kIdleIntervalMs = 86400000.0;
    static constexpr uint32_t kInitialCapacity = 128;

    SensorEventSource(Kind kind, CTGlobals* globals, SensorEventInfo* reading);
    // Tells each listener still there that it goes.
    virtual ~SensorEventSource();
    SensorEventSource(const SensorEventSource&) = delete;
    SensorEventSource& operator=(const SensorEventSource&) = delete;

    Kind kind() const { return m_kind; }
    CTGlobals* globals() const { return m_globals; }

    // The first listener recomputes the interval and starts the updates.
    virtual void addListener(SensorListener* listener);
    virtual bool isMuted();
    virtual SensorEventInfo* currentReading() { return m_reading; }
    // Nothing at all for an object that does not listen. The last listener stops the updates and
    // hands the source back to the globals' hook, which may delete it.
    virtual void removeListener(SensorListener* listener);
    virtual void recomputeInterval();
    virtual void injectReading(const SensorEventInfo& reading);
    virtual void startUpdates() { }
    virtual void applyInterval() { }
    virtual bool isRefusedByPlatform() { return false; }
    virtual bool isUnavailable() = 0;
    virtual void stopUpdates() { }

    double interval() const { return m_interval; }
    uint32_t listenerCount() const { return static_cast<uint32_t>(m_listeners.size()); }
    uint32_t listenerCapacity() const { return m_capacity; }
    SensorListener* listenerAt(uint32_t index) const { return m_listeners[index]; }
    bool hasListeners() const { return !m_listeners.empty(); }

protected:
    // The platform's sample taken on the first listener's player when the source has listeners and
    // that player exists; false when it was dropped.
    bool runForFirstListener(const std::function<void()>& work);

private:
    Kind m_kind;
    CTGlobals* m_globals;
    std::vector<SensorListener*> m_listeners;
    uint32_t m_capacity = kInitialCapacity;
    double m_interval = kIdleIntervalMs;
    SensorEventInfo* m_reading;
};

class AccelerometerEventSource : public SensorEventSource {
public:
    explicit AccelerometerEventSource(CTGlobals* globals);
    ~AccelerometerEventSource() override;

    // The administrator's "MuteAccelerometer" decides while it is set; else a platform without an
    // accelerometer mutes; else the base rule.
    bool isMuted() override;
    // The platform offers no accelerometer.
    bool isUnavailable() override;

    AccelerometerReading& reading() { return m_accelerometerReading; }

private:
    AccelerometerReading m_accelerometerReading;
};

class GeolocationEventSource : public SensorEventSource {
public:
    explicit GeolocationEventSource(CTGlobals* globals);
    ~GeolocationEventSource() override;

    // The platform offers no geolocation.
    bool isUnavailable() override;

    GeolocationReading& reading() { return m_geolocationReading; }

private:
    GeolocationReading m_geolocationReading;
};

} // namespace tapestry
