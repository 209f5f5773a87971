/*
 * Plays a scripted device against the accelerometer and geolocation event sources and checks
 * requested intervals, readings and mute state. The fixture fills s_platform with factories for a
 * fake accelerometer and a fake location service, and rewires the globals so that their hook
 * builds its sources over that platform. The fakes log what they are asked into the Feed behind
 * s_feed and keep the sample handler or delegate they are given. A test adds a Listener to a
 * source, then calls that handler or delegate itself to deliver a sample, a location, a failure or
 * an authorization answer. The fakes reach the feed through a global pointer, so it must be set
 * before the globals are acquired and stay set until they are released.
 */
#include "platform/ios/runtime/CTSensorSources.h"

#include "platform/host/app/UserDefaults.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "runtime/player/CTGlobals.h"
#include "tests/runtime/player/GlobalsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// The scripted feed behind the sources: what the test's devices were asked and what it delivers.
struct Feed {
    // Gets an entry from start() as well as from setInterval(), so back() is the interval in force
    // and size() tells whether the device was told anything new.
    std::vector<uint32_t> intervals;
    int starts = 0;
    int stops = 0;
    // Filled by start() and emptied by stop(), so a test can deliver samples only while the
    // accelerometer runs.
    HostAccelerometer::SampleHandler handler;

    bool servicesEnabled = true;
    // In these tests 0 makes the source start muted and ask for authorization, 3 and 4 leave it
    // unmuted, and an answer of 2 mutes it.
    int32_t status = 0;
    std::vector<std::string> calls;
    // Not owned. With two sources in one test it points to the one that called setDelegate() last.
    HostLocationDelegate* delegate = nullptr;
};
// Points to the running fixture's m_feed and is null between tests. The fakes dereference it
// unchecked, so none may be called after TearDown.
Feed* s_feed = nullptr;
// At namespace scope so that the factory lambdas for the virtual globals can use it without a
// capture.
SensorPlatform s_platform;

struct FeedAccelerometer final : HostAccelerometer {
    bool available() const override { return true; }
    void start(uint32_t intervalMs, SampleHandler handler) override
    {
        ++s_feed->starts;
        s_feed->intervals.push_back(intervalMs);
        s_feed->handler = std::move(handler);
    }
    void setInterval(uint32_t intervalMs) override { s_feed->intervals.push_back(intervalMs); }
    void stop() override
    {
        ++s_feed->stops;
        // Dropping the handler lets a later check for a handler prove that the accelerometer was
        // started again.
        s_feed->handler = nullptr;
    }
};

struct FeedLocationService final : HostLocationService {
    bool servicesEnabled() const override { return s_feed->servicesEnabled; }
    bool reportsAuthorizationStatus() const override { return true; }
    int32_t authorizationStatus() const override { return s_feed->status; }
    // Without a heading the exact call lists below contain no "start heading".
    bool headingAvailable() const override { return false; }
    void requestAlwaysAuthorization() override { s_feed->calls.push_back("request always"); }
    void requestWhenInUseAuthorization() override { s_feed->calls.push_back("request when in use"); }
    void setDelegate(HostLocationDelegate* delegate) override { s_feed->delegate = delegate; }
    void setAllowsBackgroundUpdates(bool allowed) override
    {
        s_feed->calls.push_back(allowed ? "background on" : "background off");
    }
    void startUpdatingLocation() override { s_feed->calls.push_back("start location"); }
    void startUpdatingHeading() override { s_feed->calls.push_back("start heading"); }
    void stopUpdatingLocation() override { s_feed->calls.push_back("stop location"); }
    void stopUpdatingHeading() override { s_feed->calls.push_back("stop heading"); }
};

// Asks for a fixed interval and logs mute reports as words. It lives on a test's stack and is
// registered by address, so the tests remove it before it goes out of scope.
struct Listener final : SensorListener {
    explicit Listener(double ms)
        : interval(ms)
    {
    }
    double requestedIntervalMs() const override { return interval; }
    void reportMuted(bool muted) override { reports.push_back(muted ? "Muted" : "Unmuted"); }
    double interval;
    std::vector<std::string> reports;
};

class CTSensorSourcesTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        GlobalsTest::SetUp();
        s_feed = &m_feed;
        // Starts from a fresh platform, because tests change its flags and the object outlives
        // them.
        s_platform = SensorPlatform {};
        s_platform.makeAccelerometer = [] { return std::make_unique<FeedAccelerometer>(); };
        s_platform.makeLocationService = [] { return std::make_unique<FeedLocationService>(); };
        s_platform.accelerometerSupported = true;
        s_platform.geolocationSupported = true;
        s_platform.hasWhenInUseUsageDescription = true;
        // Reads the member at the time of the call, so a test turns the stage by assigning
        // m_orientation. The member is static because this lambda captures no fixture.
        s_platform.stageOrientation = [] { return m_orientation; };
        m_orientation = "default";
        GlobalsServices services;
        services.virtualGlobals
            = [](CTGlobals* owner) -> VirtualGlobals* { return new IosVirtualGlobals(owner, s_platform); };
        // The services go in before acquire(), the same order the administrator test follows when
        // it rebuilds the globals.
        rewire(services);
        globals->acquire();
    }
    // The globals are released while s_feed is still set, since a source that ends may still call
    // its fake. The user default is removed here too: it lives in the process-wide store, and a
    // test that stopped early would leave the next one muted.
    void TearDown() override
    {
        globals->release();
        UserDefaults::standard().removeKey("LPIsAccelerometerMuted");
        GlobalsTest::TearDown();
        s_feed = nullptr;
    }
    VirtualGlobals* hook() { return globals->virtualGlobals(); }
    // Asks the hook anew at each call, since the source ends with its last listener and an older
    // pointer may be dead. The cast is unchecked and relies on the hook making this type.
    CTAccelerometerEventSource* accelerometer()
    {
        return static_cast<CTAccelerometerEventSource*>(hook()->getAccelerometerSource());
    }
    CTGeolocationEventSource* geolocation()
    {
        return static_cast<CTGeolocationEventSource*>(hook()->getGeolocationSource());
    }

    Feed m_feed;
    static inline const char* m_orientation = "default";
};

TEST_F(CTSensorSourcesTest, TheShortestRequestedIntervalRunsAndTheLastListenerEndsTheSource)
{
    Listener fast(50);
    Listener slow(200);
    Listener stranger(10);
    CTAccelerometerEventSource* source = accelerometer();
    // With no listener there is no request to take a minimum of, so the idle interval is answered.
    EXPECT_EQ(source->interval(), SensorEventSource::kIdleIntervalMs);
    source->addListener(&fast);
    source->addListener(&slow);
    EXPECT_EQ(m_feed.starts, 1);
    EXPECT_EQ(source->interval(), 50);
    EXPECT_EQ(m_feed.intervals.back(), 50u);

    source->removeListener(&stranger);
    EXPECT_EQ(source->listenerCount(), 2u);
    // Still the single entry from start(50): the slower listener left the minimum of 50 and 200
    // unchanged, and removing a listener that was never added did nothing.
    EXPECT_EQ(m_feed.intervals.size(), 1u);

    // Of the requests 50 and 200 only 200 remains. The device hears the new interval while stops
    // stays 0, so the change needs no stop.
    source->removeListener(&fast);
    EXPECT_EQ(source->interval(), 200);
    EXPECT_EQ(m_feed.intervals.back(), 200u);
    EXPECT_EQ(m_feed.stops, 0);

    // The source pointer must not be used after this call, so the checks go to the feed and to a
    // newly requested source.
    source->removeListener(&slow);
    EXPECT_EQ(m_feed.stops, 1);
    // The source went with its last listener: the next request makes a fresh one.
    CTAccelerometerEventSource* again = accelerometer();
    EXPECT_EQ(again->listenerCount(), 0u);
    EXPECT_FALSE(again->running());
}

TEST_F(CTSensorSourcesTest, SamplesAreNegatedAndTurnedWithTheStage)
{
    struct Case {
        const char* orientation;
        HostAccelerationSample sample;
        double x, y, z;
    };
    // The samples are seconds, x, y, z. Negating (0.5, 0.25) gives (-0.5, -0.25), which "faceUp"
    // keeps, while "upsideDown" turns it by half a circle to (0.5, 0.25). For the quarter turns x
    // moves to y: 0.5 becomes -0.5 when rotated right and 0.5 when rotated left.
    const Case cases[] = {
        { "default", { 1.5, 0, 0, -1 }, 0, 0, 1 },
        { "rotatedRight", { 1.5, 0.5, 0, 0 }, 0, -0.5, 0 },
        { "rotatedLeft", { 1.5, 0.5, 0, 0 }, 0, 0.5, 0 },
        { "upsideDown", { 1.5, 0.5, 0.25, 0 }, 0.5, 0.25, 0 },
        { "faceUp", { 1.5, 0.5, 0.25, 0 }, -0.5, -0.25, 0 },
    };
    for (const Case& test : cases) {
        // Must precede the request for the source, which reads the orientation at construction.
        // Removing the listener at the end of the pass ends that source, so the next case gets a
        // new one.
        m_orientation = test.orientation;
        Listener listener(100);
        CTAccelerometerEventSource* source = accelerometer();
        source->addListener(&listener);
        ASSERT_TRUE(m_feed.handler);
        m_feed.handler(test.sample);
        auto* reading = static_cast<AccelerometerReading*>(source->currentReading());
        // The sample's 1.5 seconds become 1500 milliseconds.
        EXPECT_EQ(reading->timestamp, 1500) << test.orientation;
        // Negating 0 gives -0.0, and adding 0.0 makes it a plain 0. The two compare equal anyway,
        // so this matters only for the text of a failure.
        EXPECT_EQ(reading->x + 0.0, test.x) << test.orientation;
        EXPECT_EQ(reading->y + 0.0, test.y) << test.orientation;
        EXPECT_EQ(reading->z + 0.0, test.z) << test.orientation;
        source->removeListener(&listener);
    }
}

TEST_F(CTSensorSourcesTest, ARunningSourceTurnsWithTheStageWhenItsRotationEnds)
{
    m_orientation = "default";
    Listener listener(100);
    CTAccelerometerEventSource* source = accelerometer();
    source->addListener(&listener);
    ASSERT_TRUE(m_feed.handler);
    m_orientation = "rotatedRight";
    // Read at construction and at each finished rotation only.
    EXPECT_EQ(source->orientationCode(), 1u);
    // A static call without a source: it has to find the running one itself. The code goes from 1
    // for "default" to 3 for "rotatedRight", and the next sample is turned accordingly.
    CTAccelerometerEventSource::stageDidRotate();
    EXPECT_EQ(source->orientationCode(), 3u);
    m_feed.handler({ 2, 0.5, 0, 0 });
    auto* reading = static_cast<AccelerometerReading*>(source->currentReading());
    EXPECT_EQ(reading->x + 0.0, 0);
    EXPECT_EQ(reading->y + 0.0, -0.5);
    source->removeListener(&listener);
    m_orientation = "default";
}

TEST_F(CTSensorSourcesTest, TheAdministratorSettingDecidesAndTheUserDefaultStillMutes)
{
    CTAccelerometerEventSource* source = accelerometer();
    EXPECT_FALSE(source->isMuted());
    s_platform.accelerometerSupported = false;
    // The globals are rebuilt so that the hook and its source are made with accelerometer support
    // off. The earlier source pointer is not used again.
    globals->release();
    rewire([] {
        GlobalsServices services;
        services.virtualGlobals
            = [](CTGlobals* owner) -> VirtualGlobals* { return new IosVirtualGlobals(owner, s_platform); };
        return services;
    }());
    globals->acquire();
    source = accelerometer();
    // Nothing has written the setting yet, so the missing support alone mutes the source.
    EXPECT_TRUE(source->isMuted());
    // A setting of 0 unmutes even though the platform still reports no support.
    globals->settings().muteAccelerometer = 0;
    EXPECT_FALSE(source->isMuted());
    // The setting is still 0 here, so the user default can mute on its own.
    UserDefaults::standard().setBool("LPIsAccelerometerMuted", true);
    EXPECT_TRUE(source->isMuted());
    // Removed first, so that the last check rests on the setting alone.
    UserDefaults::standard().removeKey("LPIsAccelerometerMuted");
    globals->settings().muteAccelerometer = 1;
    EXPECT_TRUE(source->isMuted());
}

TEST_F(CTSensorSourcesTest, TheFirstAuthorizationAnswerIsAlwaysHeard)
{
    m_feed.status = 4;
    Listener listener(100);
    CTGeolocationEventSource* source = geolocation();
    EXPECT_FALSE(source->isMuted());
    source->addListener(&listener);
    ASSERT_NE(m_feed.delegate, nullptr);
    // Already authorized: no request.
    EXPECT_EQ(m_feed.calls, (std::vector<std::string> { "start location" }));
    // A repeated answer that changes nothing is not heard ...
    m_feed.delegate->authorizationChanged(4);
    EXPECT_TRUE(listener.reports.empty());
    source->removeListener(&listener);

    // ... but the first answer after "not determined" is, even when the state is unmuted already.
    m_feed.status = 0;
    m_feed.calls.clear();
    // Made directly instead of through the hook, so its lifetime belongs to this test and a source
    // with status 0 can be checked from its start.
    CTGeolocationEventSource fresh(globals, s_platform);
    EXPECT_TRUE(fresh.isMuted());
    Listener second(100);
    fresh.addListener(&second);
    EXPECT_EQ(m_feed.calls.front(), "request when in use");
    // A delivered location unmutes the source although no authorization answer has come yet, which
    // gives the first "Unmuted".
    m_feed.delegate->locationUpdated(HostLocation {});
    EXPECT_EQ(second.reports, (std::vector<std::string> { "Unmuted" }));
    // The state stays unmuted, yet a second "Unmuted" is reported because this is the first
    // answer. The later answer 2 is reported because it changes the state.
    m_feed.delegate->authorizationChanged(4);
    EXPECT_EQ(second.reports, (std::vector<std::string> { "Unmuted", "Unmuted" }));
    m_feed.delegate->authorizationChanged(2);
    EXPECT_EQ(second.reports, (std::vector<std::string> { "Unmuted", "Unmuted", "Muted" }));
    fresh.removeListener(&second);
}

TEST_F(CTSensorSourcesTest, FailuresResetTheReadingAndOnlyADenialMutes)
{
    m_feed.status = 3;
    Listener listener(100);
    CTGeolocationEventSource* source = geolocation();
    source->addListener(&listener);
    HostLocation fix;
    fix.timestampSeconds = 2;
    fix.latitude = 51.5;
    fix.longitude = -0.1;
    m_feed.delegate->locationUpdated(fix);
    auto* reading = static_cast<GeolocationReading*>(source->currentReading());
    // 2 seconds become 2000 milliseconds.
    EXPECT_EQ(reading->timestamp, 2000);
    EXPECT_EQ(reading->latitude, 51.5);
    EXPECT_TRUE(listener.reports.empty());

    // Code 0 clears the reading to NaN but leaves the mute state and the listener alone. NaN never
    // equals itself, hence the isnan checks.
    m_feed.delegate->locationFailed(0);
    EXPECT_TRUE(std::isnan(reading->latitude));
    EXPECT_TRUE(std::isnan(reading->timestamp));
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_FALSE(source->isMuted());

    // Code 1 is the failure that mutes, and the listener hears it once.
    m_feed.delegate->locationFailed(1);
    EXPECT_EQ(listener.reports, (std::vector<std::string> { "Muted" }));
    EXPECT_TRUE(source->isMuted());
    source->removeListener(&listener);
}

TEST_F(CTSensorSourcesTest, BackgroundUpdatesNeedTheLocationBackgroundMode)
{
    for (bool background : { false, true }) {
        s_platform.backgroundLocation = background;
        m_feed.calls.clear();
        m_feed.status = 0;
        // A new source for each pass, so that it is built with the flag and the status set just
        // above.
        CTGeolocationEventSource source(globals, s_platform);
        Listener listener(100);
        source.addListener(&listener);
        std::vector<std::string> expected = { "request when in use" };
        if (background)
            expected.push_back("background on");
        expected.push_back("start location");
        // Compares the whole list, so the order counts: request, background, start. With the flag
        // off there is not even a "background off" call.
        EXPECT_EQ(m_feed.calls, expected);
        source.removeListener(&listener);
    }
}

// The shell's hook answers the device's screen density, not the globals' ScreenDPI setting.
TEST_F(CTSensorSourcesTest, TheHookAnswersTheDevicesScreenDensity)
{
    // A value the device's density must differ from, otherwise the second check could not tell the
    // two apart.
    globals->settings().screenDpi = 72;
    EXPECT_EQ(hook()->getScreenDPI(), CTPlayer::deviceScreenDPI());
    EXPECT_NE(hook()->getScreenDPI(), 72);
}

} // namespace
} // namespace tapestry
