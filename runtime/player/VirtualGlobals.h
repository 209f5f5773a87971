#pragma once

#include "runtime/player/SensorEventSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class CTGlobals;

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

    // The owned source, else the platform's, else (when the sensor is supported) a source of the kind
    // that delivers nothing by itself; null when there is none.
    SensorEventSource* getAccelerometerSource();
    SensorEventSource* getGeolocationSource();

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
};

} // namespace tapestry
