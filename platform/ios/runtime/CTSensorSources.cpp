/*
 * Feeds the host's accelerometer and location reports into the runtime's sensor event sources. A
 * SensorPlatform carries the device makers and the permission facts, and IosVirtualGlobals passes
 * it to the sources it creates. Acceleration samples are converted, then turned to match the
 * stage; a shared list of live sources lets one stage rotation reach them all. Location reports go
 * through a companion delegate, which fills the reading and passes on changes of the muted state.
 */
#include "platform/ios/runtime/CTSensorSources.h"

#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/view/CTPlayerConfiguration.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tapestry {

namespace {

constexpr int32_t kAuthorizedAlways = 3;
constexpr int32_t kAuthorizedWhenInUse = 4;
constexpr int32_t kNotDetermined = 0;
constexpr int32_t kDeniedError = 1;

// The accelerometer sources that hear the stage's rotations (main thread only).
std::vector<CTAccelerometerEventSource*>& rotationObservers()
{
    // A function-local static is built on first use, so the list exists before the first source
    // registers.
    static std::vector<CTAccelerometerEventSource*> observers;
    return observers;
}

// Every other status, the undetermined one included, counts as not authorized.
bool isAuthorized(int32_t status) { return status == kAuthorizedAlways || status == kAuthorizedWhenInUse; }

bool infoHas(const CTAppDescriptor* descriptor, const char* key)
{
    return descriptor && descriptor->infoValue(key) != nullptr;
}

} // namespace

SensorPlatform SensorPlatform::host(RunLoop* runLoop)
{
    SensorPlatform platform;
    platform.makeAccelerometer = [runLoop] { return makeSdlAccelerometer(runLoop); };
    platform.makeLocationService = [] { return makeUnsupportedLocationService(); };
    // Support is found by making a throwaway accelerometer without a run loop; the maker above
    // creates the ones that sources use.
    platform.accelerometerSupported = makeSdlAccelerometer(nullptr)->available();
    platform.geolocationSupported = false;
    const CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    platform.hasAlwaysUsageDescription = infoHas(descriptor, "NSLocationAlwaysUsageDescription");
    platform.hasWhenInUseUsageDescription = infoHas(descriptor, "NSLocationWhenInUseUsageDescription");
    const InfoValue* modes = descriptor ? descriptor->infoValue("UIBackgroundModes") : nullptr;
    // A value of another kind is ignored, which leaves the background flag at its default.
    if (modes && modes->kind == InfoValue::Kind::StringArray) {
        for (const std::string& mode : modes->strings)
            platform.backgroundLocation = platform.backgroundLocation || mode == "location";
    }
    return platform;
}

// ---- accelerometer ----

uint32_t CTAccelerometerEventSource::orientationCodeOf(const char* orientation)
{
    if (!orientation)
        return 0;
    // The code is the index plus one: "rotatedRight" at index 2 gives 3. Null and unknown names
    // give 0, which rotate() leaves unturned just like 1.
    static constexpr const char* kNames[] = { "default", "upsideDown", "rotatedRight", "rotatedLeft" };
    for (uint32_t i = 0; i < 4; ++i) {
        if (std::strcmp(orientation, kNames[i]) == 0)
            return i + 1;
    }
    return 0;
}

CTAccelerometerEventSource::CTAccelerometerEventSource(CTGlobals* globals, const SensorPlatform& platform)
    : AccelerometerEventSource(globals)
    , m_platform(platform)
{
    // The orientation is read at once, because the list only brings later rotations.
    viewDidRotate();
    rotationObservers().push_back(this);
}

CTAccelerometerEventSource::~CTAccelerometerEventSource()
{
    // Off the list first, so that no rotation can reach a source that is being destroyed.
    std::erase(rotationObservers(), this);
    if (m_device)
        stopUpdates();
}

void CTAccelerometerEventSource::stageDidRotate()
{
    for (CTAccelerometerEventSource* source : rotationObservers())
        source->viewDidRotate();
}

void CTAccelerometerEventSource::viewDidRotate()
{
    // A missing callback and a null answer both end as code 1, while an unknown name ends as 0.
    const char* orientation = m_platform.stageOrientation ? m_platform.stageOrientation() : nullptr;
    // Without a player the device's own frame holds.
    m_orientation = m_platform.stageOrientation && orientation ? orientationCodeOf(orientation) : 1;
}

bool CTAccelerometerEventSource::isMuted()
{
    // The configuration can only add muting; when it does not mute, the base class decides.
    if (CTPlayerConfiguration::isAccelerometerMuted())
        return true;
    return AccelerometerEventSource::isMuted();
}

void CTAccelerometerEventSource::startUpdates()
{
    // A second start while a device is open is ignored, so there is one device per source at a
    // time.
    if (m_device || !m_platform.makeAccelerometer)
        return;
    m_device = m_platform.makeAccelerometer();
    if (!m_device)
        return;
    // The callback holds this source, which is why the destructor stops a device that is still
    // open.
    m_device->start(
        static_cast<uint32_t>(interval()), [this](const HostAccelerationSample& sample) { processSample(sample); });
}

void CTAccelerometerEventSource::applyInterval()
{
    // Without a device nothing is lost: startUpdates() reads the interval afresh.
    if (m_device)
        m_device->setInterval(static_cast<uint32_t>(interval()));
}

void CTAccelerometerEventSource::stopUpdates()
{
    if (!m_device)
        return;
    m_device->stop();
    m_device.reset();
}

void CTAccelerometerEventSource::processSample(const HostAccelerationSample& sample)
{
    // The sample is captured by reference, so the function must have run before this call returns.
    runForFirstListener([this, &sample] {
        AccelerometerReading& now = reading();
        // Seconds become milliseconds, 12.5 to 12500, and all three axes change sign: a z of -1 is
        // stored as 1.
        now.timestamp = sample.timestampSeconds * 1000;
        now.x = -sample.x;
        now.y = -sample.y;
        now.z = -sample.z;
        rotate();
    });
}

void CTAccelerometerEventSource::injectReading(const SensorEventInfo& injected)
{
    // Injected values skip the scaling and sign change of processSample() but are still turned
    // with the stage.
    AccelerometerEventSource::injectReading(injected);
    rotate();
}

void CTAccelerometerEventSource::rotate()
{
    // Turns the reading in place about the z axis, so it must run once per reading. Both values
    // are copied first because each is computed from the other. With x 0.2 and y 0.9, code 2 gives
    // -0.2 and -0.9, code 3 gives -0.9 and 0.2, and code 4 gives 0.9 and -0.2.
    AccelerometerReading& now = reading();
    double x = now.x;
    double y = now.y;
    switch (m_orientation) {
    case 2:
        now.x = -x;
        now.y = -y;
        break;
    case 3:
        now.x = -y;
        now.y = x;
        break;
    case 4:
        now.x = y;
        now.y = -x;
        break;
    default:
        break;
    }
}

// ---- geolocation ----

// The location service's delegate while the source runs: the service and the last authorization
// status it reported.
class CTGeolocationEventSource::Companion final : public HostLocationDelegate {
public:
    Companion(CTGeolocationEventSource* source, std::unique_ptr<HostLocationService> service)
        : m_source(source)
        , m_service(std::move(service))
    {
        // The delegate is in place before authorization is requested, so an answer that comes at
        // once is not missed.
        m_service->setDelegate(this);
        if (m_service->reportsAuthorizationStatus())
            m_status = m_service->authorizationStatus();
        // Authorization is requested only while undecided. A service that does not report its
        // status stays undecided here, so it is asked too.
        if (m_status != kNotDetermined)
            return;
        const SensorPlatform& platform = source->m_platform;
        // With both descriptions present the wider, always-on authorization is requested; with
        // neither, no request is made.
        if (platform.hasAlwaysUsageDescription)
            m_service->requestAlwaysAuthorization();
        else if (platform.hasWhenInUseUsageDescription)
            m_service->requestWhenInUseAuthorization();
    }
    ~Companion() override
    {
        // Clearing the source makes any report that still arrives return early; the service then
        // lets go of this delegate before it is destroyed.
        m_source = nullptr;
        m_service->setDelegate(nullptr);
    }

    void startUpdating()
    {
        const SensorPlatform& platform = m_source->m_platform;
        // Background updates are switched on before updating starts, and need both system 9 or
        // later and the "location" background mode.
        if (platform.systemMajorVersion >= 9.0f && platform.backgroundLocation)
            m_service->setAllowsBackgroundUpdates(true);
        m_service->startUpdatingLocation();
        if (m_service->headingAvailable())
            m_service->startUpdatingHeading();
    }
    void stopUpdating()
    {
        m_service->stopUpdatingLocation();
        m_service->stopUpdatingHeading();
    }

    void locationUpdated(const HostLocation& location) override
    {
        if (!m_source)
            return;
        CTGeolocationEventSource* source = m_source;
        // The heading is left as it was; headingUpdated() fills it separately, and both write the
        // same timestamp.
        source->runForFirstListener([source, &location] {
            GeolocationReading& now = source->reading();
            now.timestamp = location.timestampSeconds * 1000;
            now.latitude = location.latitude;
            now.longitude = location.longitude;
            now.altitude = location.altitude;
            now.horizontalAccuracy = location.horizontalAccuracy;
            now.verticalAccuracy = location.verticalAccuracy;
            now.speed = location.speed;
        });
        // A delivered location shows that access works, so a muted source is unmuted; otherwise
        // this reports nothing.
        source->statusChanged(false, false);
    }
    void headingUpdated(double timestampSeconds, double trueHeading) override
    {
        if (!m_source)
            return;
        CTGeolocationEventSource* source = m_source;
        source->runForFirstListener([source, timestampSeconds, trueHeading] {
            source->reading().timestamp = timestampSeconds * 1000;
            source->reading().heading = trueHeading;
        });
    }
    void locationFailed(int32_t code) override
    {
        if (!m_source)
            return;
        CTGeolocationEventSource* source = m_source;
        // Only a denial mutes the source. Any failure, denial included, then resets the reading.
        if (code == kDeniedError)
            source->statusChanged(true, false);
        source->runForFirstListener([source] { source->reading().reset(); });
    }
    void authorizationChanged(int32_t status) override
    {
        if (!m_source)
            return;
        // The old status decides whether the report is forced. A first decision, such as 0 to 3,
        // always reaches the listeners; a change from 3 to 4 is passed on only if the source was
        // muted.
        int32_t previous = m_status;
        m_status = status;
        m_source->statusChanged(!isAuthorized(status), status != kNotDetermined && previous == kNotDetermined);
    }

private:
    CTGeolocationEventSource* m_source;
    std::unique_ptr<HostLocationService> m_service;
    int32_t m_status = kNotDetermined;
};

CTGeolocationEventSource::CTGeolocationEventSource(CTGlobals* globals, const SensorPlatform& platform)
    : GeolocationEventSource(globals)
    , m_platform(platform)
{
    // The probe only answers status questions; updates come from a second service owned by the
    // companion.
    m_probe = m_platform.makeLocationService ? m_platform.makeLocationService() : makeUnsupportedLocationService();
    m_reportsAuthorization = m_probe->reportsAuthorizationStatus();
    // Called for its side effect, which gives m_muted its first value.
    isUnavailable();
}

CTGeolocationEventSource::~CTGeolocationEventSource()
{
    // The companion's destructor only detaches the delegate, so updates have to be stopped here.
    if (m_companion)
        m_companion->stopUpdating();
    m_companion.reset();
}

bool CTGeolocationEventSource::isUnavailable()
{
    // With listeners the last reported state holds. Refreshing it here would make statusChanged()
    // see no difference and drop the report.
    if (hasListeners())
        return m_muted;
    // A service that does not report authorization is judged by whether its services are enabled.
    m_muted = !m_probe->servicesEnabled() || (m_reportsAuthorization && !isAuthorized(m_probe->authorizationStatus()));
    return m_muted;
}

void CTGeolocationEventSource::startUpdates()
{
    // The companion outlives stopUpdates(), so a restart reuses its service and does not request
    // authorization again.
    if (!m_companion) {
        std::unique_ptr<HostLocationService> service
            = m_platform.makeLocationService ? m_platform.makeLocationService() : makeUnsupportedLocationService();
        if (!service)
            return;
        m_companion = std::make_unique<Companion>(this, std::move(service));
    }
    m_companion->startUpdating();
}

void CTGeolocationEventSource::stopUpdates()
{
    if (m_companion)
        m_companion->stopUpdating();
}

void CTGeolocationEventSource::statusChanged(bool muted, bool force)
{
    runForFirstListener([this, muted, force] {
        // An unchanged state is dropped unless forced.
        if (!force && muted == m_muted)
            return;
        // Stored before the listeners are told, so one that asks isUnavailable() meanwhile gets
        // the new state.
        m_muted = muted;
        for (uint32_t i = 0; i < listenerCount(); ++i)
            listenerAt(i)->reportMuted(muted);
    });
}

// ---- the globals' hook ----

IosVirtualGlobals::IosVirtualGlobals(CTGlobals* globals, SensorPlatform platform)
    : VirtualGlobals(globals)
    , m_platform(std::move(platform))
{
}

int32_t IosVirtualGlobals::getScreenDPI() { return CTPlayer::deviceScreenDPI(); }

void IosVirtualGlobals::releaseEventSource(SensorEventSource* source)
{
    // For null and for sources of another kind this call does nothing.
    if (source && source->kind() == SensorEventSource::Kind::Accelerometer)
        VirtualGlobals::releaseEventSource(source);
}

SensorEventSource* IosVirtualGlobals::createAccelerometerSource()
{
    return new CTAccelerometerEventSource(globals(), m_platform);
}

SensorEventSource* IosVirtualGlobals::createGeolocationSource()
{
    return new CTGeolocationEventSource(globals(), m_platform);
}

} // namespace tapestry
