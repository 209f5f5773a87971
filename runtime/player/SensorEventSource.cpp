/*
 * Shares one sensor reading among registered listeners and runs updates only while there are some.
 * The first listener starts updates and the removal of the last one stops them, after which the
 * globals may delete the source. Listeners are held by plain pointer and are told when the source
 * goes away. The accelerometer and geolocation sources supply the reading and answer whether their
 * sensor is available.
 */
#include "runtime/player/SensorEventSource.h"

#include "runtime/player/CTGlobals.h"
#include "runtime/player/VirtualGlobals.h"

#include <algorithm>

namespace tapestry {

void AccelerometerReading::reset()
{
    SensorEventInfo::reset();
    x = y = z = kUnset;
}

void AccelerometerReading::copyFrom(const SensorEventInfo& other)
{
    SensorEventInfo::copyFrom(other);
    // A reading of another sensor type changes only the base fields; the axes keep their values.
    if (auto* reading = dynamic_cast<const AccelerometerReading*>(&other)) {
        x = reading->x;
        y = reading->y;
        z = reading->z;
    }
}

void GeolocationReading::reset()
{
    SensorEventInfo::reset();
    latitude = longitude = altitude = horizontalAccuracy = verticalAccuracy = speed = heading = kUnset;
}

void GeolocationReading::copyFrom(const SensorEventInfo& other)
{
    SensorEventInfo::copyFrom(other);
    if (auto* reading = dynamic_cast<const GeolocationReading*>(&other)) {
        latitude = reading->latitude;
        longitude = reading->longitude;
        altitude = reading->altitude;
        horizontalAccuracy = reading->horizontalAccuracy;
        verticalAccuracy = reading->verticalAccuracy;
        speed = reading->speed;
        heading = reading->heading;
    }
}

SensorEventSource::SensorEventSource(Kind kind, CTGlobals* globals, SensorEventInfo* reading)
    : m_kind(kind)
    , m_globals(globals)
    , m_reading(reading)
{
    m_listeners.reserve(kInitialCapacity);
}

SensorEventSource::~SensorEventSource()
{
    std::vector<SensorListener*> listeners;
    // The list is emptied before the calls, so a listener that removes itself from within
    // sourceGone finds nothing and returns early, and the loop's own list stays intact.
    listeners.swap(m_listeners);
    for (SensorListener* listener : listeners)
        listener->sourceGone(this);
}

void SensorEventSource::addListener(SensorListener* listener)
{
    // Capacity doubles up to 15 and then grows by half, for example 8, 16, 24, 36.
    if (m_listeners.size() == m_capacity) {
        if (m_capacity == 0)
            m_capacity = kInitialCapacity;
        else if (m_capacity <= 15)
            m_capacity *= 2;
        else
            m_capacity = m_capacity * 3 / 2;
        m_listeners.reserve(m_capacity);
    }
    m_listeners.push_back(listener);
    if (m_listeners.size() == 1) {
        // The interval is set before updates start, so they begin at the requested rate.
        recomputeInterval();
        startUpdates();
    }
}

bool SensorEventSource::isMuted() { return isRefusedByPlatform() || isUnavailable(); }

void SensorEventSource::removeListener(SensorListener* listener)
{
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found == m_listeners.end())
        return;
    m_listeners.erase(found);
    // Runs before the empty check, so removing the last listener puts the interval back to idle.
    recomputeInterval();
    if (!m_listeners.empty())
        return;
    stopUpdates();
    // Must stay the last step, as no member may be touched once the source could be gone.
    if (m_globals && m_globals->virtualGlobals())
        m_globals->virtualGlobals()->releaseEventSource(this); // may delete this source
}

void SensorEventSource::recomputeInterval()
{
    double least = kIdleIntervalMs;
    bool any = false;
    for (SensorListener* listener : m_listeners) {
        double requested = listener->requestedIntervalMs();
        // The first request replaces the idle value even when it is larger; after that the
        // smallest wins, so 100 and 40 give 40.
        if (!any || requested < least)
            least = requested;
        any = true;
    }
    m_interval = least;
    applyInterval();
}

void SensorEventSource::injectReading(const SensorEventInfo& reading) { m_reading->copyFrom(reading); }

bool SensorEventSource::runForFirstListener(const std::function<void()>& work)
{
    // Only the front listener is considered; without a player there, the work is not run.
    if (m_listeners.empty() || !m_listeners.front()->hasPlayer())
        return false;
    m_listeners.front()->runInPlayer(work);
    return true;
}

AccelerometerEventSource::AccelerometerEventSource(CTGlobals* globals)
    : SensorEventSource(Kind::Accelerometer, globals, &m_accelerometerReading)
{
}

AccelerometerEventSource::~AccelerometerEventSource() = default;

bool AccelerometerEventSource::isUnavailable()
{
    VirtualGlobals* hook = globals() ? globals()->virtualGlobals() : nullptr;
    return !hook || !hook->isAccelerometerSupported();
}

bool AccelerometerEventSource::isMuted()
{
    // 255 stands for no override and is also used without globals. Any other value decides alone:
    // 0 reports unmuted even when the sensor is unavailable.
    uint8_t setting = globals() ? globals()->settings().muteAccelerometer : 255;
    if (setting != 255)
        return setting != 0;
    if (isUnavailable())
        return true;
    return SensorEventSource::isMuted();
}

GeolocationEventSource::GeolocationEventSource(CTGlobals* globals)
    : SensorEventSource(Kind::Geolocation, globals, &m_geolocationReading)
{
}

GeolocationEventSource::~GeolocationEventSource() = default;

bool GeolocationEventSource::isUnavailable()
{
    VirtualGlobals* hook = globals() ? globals()->virtualGlobals() : nullptr;
    // Without globals or a platform hook the sensor counts as unavailable.
    return !hook || !hook->isGeolocationSupported();
}

} // namespace tapestry
