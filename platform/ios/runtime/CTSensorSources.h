#pragma once

#include "platform/host/window/HostSensors.h"
#include "runtime/player/SensorEventSource.h"
#include "runtime/player/VirtualGlobals.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tapestry {

// What the shell's sensor sources are made over: the host's devices and the readings of the stage
// and the application's Info.plist that they need.
struct SensorPlatform {
    // The accelerometer behind a running accelerometer source (none: no updates).
    std::function<std::unique_ptr<HostAccelerometer>()> makeAccelerometer;
    // A location service (none: the unsupported one).
    std::function<std::unique_ptr<HostLocationService>()> makeLocationService;
    // The stage orientation of the first player's view ("default", "rotatedRight" ...; null without a
    // player).
    std::function<const char*()> stageOrientation;
    bool accelerometerSupported = false;
    bool geolocationSupported = false;
    // The Info.plist's "NSLocationAlwaysUsageDescription" and "NSLocationWhenInUseUsageDescription".
    bool hasAlwaysUsageDescription = false;
    bool hasWhenInUseUsageDescription = false;
    // "location" is in the Info.plist's "UIBackgroundModes".
    bool backgroundLocation = false;
    float systemMajorVersion = 9.0f;

    // The host's devices (SDL's accelerometer on the run loop, no location service) and the active
    // application descriptor's Info.plist.
    static SensorPlatform host(RunLoop* runLoop);
};

// The accelerometer source over the host's accelerometer: samples negated into the stage's frame
// and turned with the stage's orientation.
class CTAccelerometerEventSource final : public AccelerometerEventSource {
public:
    CTAccelerometerEventSource(CTGlobals* globals, const SensorPlatform& platform);
    ~CTAccelerometerEventSource() override;

    // The user default "LPIsAccelerometerMuted" mutes; else the accelerometer rule.
    bool isMuted() override;
    void startUpdates() override;
    void applyInterval() override;
    void stopUpdates() override;
    // Copies the reading, then turns its axes with the stage's orientation.
    void injectReading(const SensorEventInfo& reading) override;

    // A sample of the host's accelerometer, taken on the first listener's player.
    void processSample(const HostAccelerationSample& sample);
    // The stage turned: the orientation is read again.
    void viewDidRotate();
    // The stage view finished a rotation ("CTViewDidRotateNotification"): every accelerometer
    // source of the process reads the orientation again. Main thread only.
    static void stageDidRotate();
    uint32_t orientationCode() const { return m_orientation; }
    bool running() const { return m_device != nullptr; }

    // "default" 1, "upsideDown" 2, "rotatedRight" 3, "rotatedLeft" 4, anything else 0; 1 without a
    // player.
    static uint32_t orientationCodeOf(const char* orientation);

private:
    void rotate();

    SensorPlatform m_platform;
    uint32_t m_orientation = 1;
    std::unique_ptr<HostAccelerometer> m_device;
};

// The geolocation source over the host's location service: the cached muted state while it runs,
// changed by authorization answers, failures and fixes, which its listeners hear.
class CTGeolocationEventSource final : public GeolocationEventSource {
public:
    CTGeolocationEventSource(CTGlobals* globals, const SensorPlatform& platform);
    ~CTGeolocationEventSource() override;

    bool isUnavailable() override;
    void startUpdates() override;
    void applyInterval() override { }
    void stopUpdates() override;

    // The listeners hear the state when it changes, or always when forced.
    void statusChanged(bool muted, bool force);
    bool cachedMuted() const { return m_muted; }

private:
    class Companion;

    SensorPlatform m_platform;
    std::unique_ptr<HostLocationService> m_probe;
    std::unique_ptr<Companion> m_companion;
    bool m_muted = true;
    bool m_reportsAuthorization = false;
};

// The shell's hook of the runtime globals: its own sources (the accelerometer source is deleted with
// its last listener, the geolocation source is kept for reuse) and the device's screen density.
class IosVirtualGlobals final : public VirtualGlobals {
public:
    IosVirtualGlobals(CTGlobals* globals, SensorPlatform platform);

    // The device's screen density, whatever the ScreenDPI setting holds.
    int32_t getScreenDPI() override;
    bool isAccelerometerSupported() override { return m_platform.accelerometerSupported; }
    bool isGeolocationSupported() override { return m_platform.geolocationSupported; }
    void releaseEventSource(SensorEventSource* source) override;
    SensorEventSource* createAccelerometerSource() override;
    SensorEventSource* createGeolocationSource() override;

private:
    SensorPlatform m_platform;
};

} // namespace tapestry
