/*
 * Holds the base answers of the platform hook and owns up to two sensor event sources, which are
 * created on first request and kept until they are released or the hook is destroyed. Both getters
 * go through sourceFor, which lets a subclass supply the object before falling back to a generic
 * one. The screen resolution is not stored here but read from and written to the globals'
 * settings, so those calls need a non-null globals pointer.
 */
#include "runtime/player/VirtualGlobals.h"

#include "runtime/player/CTGlobals.h"

namespace tapestry {

VirtualGlobals::VirtualGlobals(CTGlobals* globals)
    : m_globals(globals)
{
}

VirtualGlobals::~VirtualGlobals() = default;

void VirtualGlobals::handleOemConfigKey(const char*, const char*, size_t) { }

void VirtualGlobals::releaseEventSource(SensorEventSource* source)
{
    if (!source)
        return;
    // A source found in neither slot is left alone. After a reset, the next getter call creates a
    // new source.
    if (m_accelerometer.get() == source)
        m_accelerometer.reset();
    else if (m_geolocation.get() == source)
        m_geolocation.reset();
}

int32_t VirtualGlobals::getScreenDPI() { return m_globals->settings().screenDpi; }

void VirtualGlobals::setScreenDPI(int32_t dpi) { m_globals->settings().screenDpi = dpi; }

SensorEventSource* VirtualGlobals::sourceFor(std::unique_ptr<SensorEventSource>& slot,
    SensorEventSource* (VirtualGlobals::*create)(), bool supported, SensorEventSource::Kind kind)
{
    // The create hook runs even when the sensor is reported as unsupported, and runs again on each
    // request while the slot stays empty. The slot takes ownership of what it returns.
    if (!slot)
        slot.reset((this->*create)());
    if (!slot && supported) {
        if (kind == SensorEventSource::Kind::Accelerometer)
            slot = std::make_unique<AccelerometerEventSource>(m_globals);
        else
            slot = std::make_unique<GeolocationEventSource>(m_globals);
    }
    return slot.get();
}

SensorEventSource* VirtualGlobals::getAccelerometerSource()
{
    return sourceFor(m_accelerometer, &VirtualGlobals::createAccelerometerSource, isAccelerometerSupported(),
        SensorEventSource::Kind::Accelerometer);
}

SensorEventSource* VirtualGlobals::getGeolocationSource()
{
    return sourceFor(m_geolocation, &VirtualGlobals::createGeolocationSource, isGeolocationSupported(),
        SensorEventSource::Kind::Geolocation);
}

} // namespace tapestry
