#pragma once

#include "runtime/player/SensorEventSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class CTGlobals;

// The registry of the remote notifiers that listen for notification events, and the device's
// registration for remote notifications. This platform has no push service: a registration is kept
// as the last one asked for and goes nowhere.
struct NotificationRegistry {
    static constexpr size_t kInitialCapacity = 128;
    // The notification types of a registration.
    static constexpr uint32_t kBadge = 1;
    static constexpr uint32_t kSound = 2;
    static constexpr uint32_t kAlert = 4;

    NotificationRegistry() { listeners.reserve(kInitialCapacity); }

    // Grows by half when full.
    void add(void* listener);
    // The entries behind it move up; nothing when it is not there.
    void remove(void* listener);
    bool contains(void* listener) const;
    // Registers the device for the types (0: none); false here, where no push service exists.
    bool registerForRemoteNotifications(uint32_t types);

    uintptr_t owner = 0;
    std::vector<void*> listeners;
    uint32_t lastRegisteredTypes = 0;
    int32_t registrations = 0;
};

// The platform's hook object of the runtime globals: what the device offers (sensors, touch screen,
// screen resolution) and the keys of oem.cfg that the runtime itself does not know. This base answers
// for a device without sensors; the globals' creator may wire a subclass (GlobalsServices).
class VirtualGlobals {
public:
    explicit VirtualGlobals(CTGlobals* globals);
    // Deletes the event sources it still owns.
    virtual ~VirtualGlobals();
    VirtualGlobals(const VirtualGlobals&) = delete;
    VirtualGlobals& operator=(const VirtualGlobals&) = delete;

    // An oem.cfg line whose key the runtime does not know: the key's position and the whole text.
    // Ignored here.
    virtual void handleOemConfigKey(const char* key, const char* text, size_t length);
    virtual bool isAccelerometerSupported() { return m_accelerometerSupported; }
    virtual bool isGeolocationSupported() { return m_geolocationSupported; }
    virtual bool isTouchScreenSupported() { return m_touchScreenSupported; }
    // Forgets and deletes the source when this hook owns it.
    virtual void releaseEventSource(SensorEventSource* source);
    // The globals' ScreenDPI setting.
    virtual int32_t getScreenDPI();
    virtual void setScreenDPI(int32_t dpi);
    // The platform's own objects; none here.
    virtual SensorEventSource* createAccelerometerSource() { return nullptr; }
    virtual SensorEventSource* createGeolocationSource() { return nullptr; }
    virtual NotificationRegistry* createNotificationRegistry() { return nullptr; }

    // The owned source, else the platform's, else (when the sensor is supported) a source of the kind
    // that delivers nothing by itself; null when there is none.
    SensorEventSource* getAccelerometerSource();
    SensorEventSource* getGeolocationSource();
    // The registry, made on first use (the platform's, else a new one).
    NotificationRegistry* getNotificationRegistry();

    CTGlobals* globals() const { return m_globals; }

protected:
    bool m_accelerometerSupported = false;
    bool m_geolocationSupported = false;
    bool m_touchScreenSupported = false;

private:
    SensorEventSource* sourceFor(std::unique_ptr<SensorEventSource>& slot,
        SensorEventSource* (VirtualGlobals::*create)(), bool supported, SensorEventSource::Kind kind);

    CTGlobals* m_globals;
    std::unique_ptr<SensorEventSource> m_accelerometer;
    std::unique_ptr<SensorEventSource> m_geolocation;
    std::unique_ptr<NotificationRegistry> m_notifications;
};

} // namespace tapestry
