/*
 * Supplies an accelerometer that polls an SDL sensor from a run loop timer, and a location service
 * that reports itself as disabled. Starting the accelerometer stores the handler and sets up a
 * repeating timer; each tick reads the sensor, converts the values and calls the handler. Stopping
 * cancels the timer and drops the handler. The timer refers back to the accelerometer, so the run
 * loop must still exist when the accelerometer is stopped or destroyed.
 */
#include "platform/host/window/HostSensors.h"

#include "platform/host/runloop/RunLoop.h"

#include <SDL.h>

#include <algorithm>

namespace tapestry {

namespace {

// SDL reports the reaction to gravity in m/s² (face up: z +9.8); the phone's motion service
// reports gravity's pull in g (face up: z -1).
class SdlAccelerometer final : public HostAccelerometer {
public:
    explicit SdlAccelerometer(RunLoop* runLoop)
        : m_runLoop(runLoop)
    {
        if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0)
            return;
        // SDL counts the starts of a subsystem, so the destructor may quit it only if this start
        // succeeded.
        m_subsystem = true;
        for (int index = 0; index < SDL_NumSensors(); ++index) {
            if (SDL_SensorGetDeviceType(index) == SDL_SENSOR_ACCEL) {
                m_sensor = SDL_SensorOpen(index);
                break;
            }
        }
    }
    ~SdlAccelerometer() override
    {
        stop();
        if (m_sensor)
            SDL_SensorClose(m_sensor);
        if (m_subsystem)
            SDL_QuitSubSystem(SDL_INIT_SENSOR);
    }

    bool available() const override { return m_sensor != nullptr; }

    void start(uint32_t intervalMs, SampleHandler handler) override
    {
        // The handler has to be in place first, because setInterval does nothing without one.
        m_handler = std::move(handler);
        setInterval(intervalMs);
    }

    // Replaces the running timer with one at the new interval. Before start, after stop or without
    // a sensor it returns at once, and the interval is not remembered.
    void setInterval(uint32_t intervalMs) override
    {
        if (!m_sensor || !m_runLoop || !m_handler)
            return;
        if (m_timer)
            m_runLoop->cancelTimer(m_timer);
        // An interval of 0 becomes 1 ms; the upper bound, one day in milliseconds, fits the signed
        // type.
        auto interval = static_cast<int32_t>(std::clamp<uint32_t>(intervalMs, 1, 86400000));
        m_timer = m_runLoop->addTimer(interval, interval, [this] { read(); });
    }

    void stop() override
    {
        if (m_timer && m_runLoop)
            m_runLoop->cancelTimer(m_timer);
        // Cleared so that a later start does not cancel a timer that is already gone.
        m_timer = 0;
        m_handler = nullptr;
    }

private:
    void read()
    {
        SDL_SensorUpdate();
        float data[3] = {};
        Uint64 micros = 0;
        // A failed read gives no sample for this tick; the timer keeps running and tries again at
        // the next.
        if (SDL_SensorGetDataWithTimestamp(m_sensor, &micros, data, 3) != 0 || !m_handler)
            return;
        HostAccelerationSample sample;
        sample.timestampSeconds = static_cast<double>(micros) / 1e6;
        // Negating turns the reaction into the pull, and dividing gives g: lying face up, data[2]
        // is about 9.8, so z becomes about -1.
        sample.x = -static_cast<double>(data[0]) / SDL_STANDARD_GRAVITY;
        sample.y = -static_cast<double>(data[1]) / SDL_STANDARD_GRAVITY;
        sample.z = -static_cast<double>(data[2]) / SDL_STANDARD_GRAVITY;
        m_handler(sample);
    }

    RunLoop* m_runLoop;
    bool m_subsystem = false;
    SDL_Sensor* m_sensor = nullptr;
    RunLoop::TimerId m_timer = 0;
    SampleHandler m_handler;
};

// Answers with fixed values and ignores requests; the delegate is not even stored, so no callback
// can come from here.
class UnsupportedLocationService final : public HostLocationService {
public:
    bool servicesEnabled() const override { return false; }
    bool reportsAuthorizationStatus() const override { return true; }
    int32_t authorizationStatus() const override { return 0; }
    bool headingAvailable() const override { return false; }
    void requestAlwaysAuthorization() override { }
    void requestWhenInUseAuthorization() override { }
    void setDelegate(HostLocationDelegate*) override { }
    void setAllowsBackgroundUpdates(bool) override { }
    void startUpdatingLocation() override { }
    void startUpdatingHeading() override { }
    void stopUpdatingLocation() override { }
    void stopUpdatingHeading() override { }
};

} // namespace

std::unique_ptr<HostAccelerometer> makeSdlAccelerometer(RunLoop* runLoop)
{
    return std::make_unique<SdlAccelerometer>(runLoop);
}

std::unique_ptr<HostLocationService> makeUnsupportedLocationService()
{
    return std::make_unique<UnsupportedLocationService>();
}

} // namespace tapestry
