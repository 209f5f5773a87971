#include "platform/ios/view/DisplayLinkClock.h"

#include "platform/host/window/HostBackend.h"
#include "platform/ios/CTUtilities.h"

#include <cmath>

namespace tapestry {

namespace {

// A timer period in whole milliseconds (the run loop's unit), at least 1.
int32_t timerMs(double seconds)
{
    double ms = static_cast<double>(std::lround(seconds * 1000.0));
    return static_cast<int32_t>(ms < 1 ? 1 : (ms > 1e6 ? 1e6 : ms));
}

} // namespace

DisplayLinkClock::DisplayLinkClock(HostBackend* host, double refreshIntervalMs)
    : m_host(host)
    , m_refreshIntervalMs(refreshIntervalMs > 0 ? refreshIntervalMs : 1000.0 / 60)
    , m_displayLinkSupported(host && CTUtilities::systemVersionAtLeast(kDisplayLinkSystemVersion))
{
}

DisplayLinkClock::~DisplayLinkClock() { stop(); }

RunLoop* DisplayLinkClock::runLoop() const { return m_host ? &m_host->runLoop() : nullptr; }

void DisplayLinkClock::start(bool reduced)
{
    if (m_displayLink || m_timer)
        return;
    if (!reduced && m_displayLinkSupported) {
        m_host->startDisplayLink(m_refreshIntervalMs * m_frameInterval, [this] { tick(); });
        m_displayLink = m_host->displayLinkRunning();
        return;
    }
    RunLoop* loop = runLoop();
    if (!loop)
        return;
    double seconds = (reduced ? kReducedIntervalSeconds : kTimerIntervalSeconds) * m_frameInterval;
    m_timerIntervalMs = timerMs(seconds);
    m_timer = loop->addTimer(m_timerIntervalMs, m_timerIntervalMs, [this] { tick(); });
}

void DisplayLinkClock::stop()
{
    if (m_displayLink && m_host)
        m_host->stopDisplayLink();
    m_displayLink = false;
    if (m_timer) {
        if (RunLoop* loop = runLoop())
            loop->cancelTimer(m_timer);
    }
    m_timer = 0;
    m_timerIntervalMs = 0;
}

void DisplayLinkClock::restart(bool reduced)
{
    stop();
    start(reduced);
}

} // namespace tapestry
