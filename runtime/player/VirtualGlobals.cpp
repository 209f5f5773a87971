#include "runtime/player/VirtualGlobals.h"

#include "runtime/player/CTGlobals.h"

#include <algorithm>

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

NotificationRegistry* VirtualGlobals::getNotificationRegistry()
{
    if (!m_notifications)
        m_notifications.reset(createNotificationRegistry());
    if (!m_notifications)
        m_notifications = std::make_unique<NotificationRegistry>();
    return m_notifications.get();
}

void NotificationRegistry::add(void* listener)
{
    if (listeners.size() == listeners.capacity())
        listeners.reserve(listeners.capacity() + listeners.capacity() / 2 + 1);
    listeners.push_back(listener);
}

void NotificationRegistry::remove(void* listener)
{
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end())
        listeners.erase(found);
}

bool NotificationRegistry::contains(void* listener) const
{
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

bool NotificationRegistry::registerForRemoteNotifications(uint32_t types)
{
    lastRegisteredTypes = types;
    ++registrations;
    return false;
}

} // namespace tapestry
