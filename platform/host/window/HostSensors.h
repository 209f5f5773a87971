#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tapestry {

class RunLoop;

// An accelerometer sample as a phone's motion service gives it: seconds on the device's clock and
// acceleration in g, with gravity pulling (a device lying face up reads z -1).
struct HostAccelerationSample {
    double timestampSeconds = 0;
    double x = 0, y = 0, z = 0;
};

// The device's accelerometer. Samples are delivered on the main thread while updates run.
class HostAccelerometer {
public:
    using SampleHandler = std::function<void(const HostAccelerationSample&)>;

    virtual ~HostAccelerometer() = default;
    virtual bool available() const = 0;
    virtual void start(uint32_t intervalMs, SampleHandler handler) = 0;
    virtual void setInterval(uint32_t intervalMs) = 0;
    virtual void stop() = 0;
};

// SDL's first accelerometer sensor, read on the run loop at the update interval; available only
// where SDL offers one (a desktop usually has none).
std::unique_ptr<HostAccelerometer> makeSdlAccelerometer(RunLoop* runLoop);

// A position fix as a location service reports it: seconds since 1 January 2001, degrees, metres.
struct HostLocation {
    double timestampSeconds = 0;
    double latitude = 0, longitude = 0, altitude = 0;
    double horizontalAccuracy = 0, verticalAccuracy = 0, speed = 0;
};

// What a location service tells its delegate, on the main thread.
class HostLocationDelegate {
public:
    virtual ~HostLocationDelegate() = default;
    virtual void locationUpdated(const HostLocation& location) = 0;
    virtual void headingUpdated(double timestampSeconds, double trueHeading) = 0;
    // Error code 1 is a denied access.
    virtual void locationFailed(int32_t code) = 0;
    // 0 not determined, 1 restricted, 2 denied, 3 always, 4 when in use.
    virtual void authorizationChanged(int32_t status) = 0;
};

// The device's location service. A desktop has none: its `servicesEnabled` is false and it never
// calls its delegate.
class HostLocationService {
public:
    virtual ~HostLocationService() = default;
    virtual bool servicesEnabled() const = 0;
    virtual bool reportsAuthorizationStatus() const = 0;
    virtual int32_t authorizationStatus() const = 0;
    virtual bool headingAvailable() const = 0;
    virtual void requestAlwaysAuthorization() = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void setDelegate(HostLocationDelegate* delegate) = 0;
    virtual void setAllowsBackgroundUpdates(bool allowed) = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void startUpdatingHeading() = 0;
    virtual void stopUpdatingLocation() = 0;
    virtual void stopUpdatingHeading() = 0;
};

std::unique_ptr<HostLocationService> makeUnsupportedLocationService();

} // namespace tapestry
