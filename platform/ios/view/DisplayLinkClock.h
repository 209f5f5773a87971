#pragma once

#include "runtime/stage/FrameClock.h"

#include <cstdint>

namespace tapestry {

class HostBackend;
class RunLoop;

// The clock of the stage's display as the shell keeps it: each refresh of the host's display link is
// a tick, or, when there is no display link (a system below "3.1") or while the tick is reduced to
// one every 0.25 s, each firing of a repeating timer of the host's run loop. Main thread only.
class DisplayLinkClock final : public FrameClock {
public:
    // The fixed timer periods of the tick: 1/60 s without a display link, 0.25 s reduced (each times
    // the frame interval).
    static constexpr double kTimerIntervalSeconds = 0.016666666666666666;
    static constexpr double kReducedIntervalSeconds = 0.25;
    // The oldest system with a display link.
    static constexpr const char* kDisplayLinkSystemVersion = "3.1";

    // A clock over the host (none: it never ticks) at the screen's refresh; it does not tick until
    // started.
    explicit DisplayLinkClock(HostBackend* host, double refreshIntervalMs = 1000.0 / 60);
    // Stops the tick.
    ~DisplayLinkClock();

    // Starts ticking when no tick runs: the display link unless reduced or not supported, else a
    // timer.
    void start(bool reduced);
    void stop();
    // Switches the tick: reduced, a timer every 0.25 s; otherwise the display link at the refresh.
    void restart(bool reduced);

    bool displayLinkRunning() const { return m_displayLink; }
    bool timerRunning() const { return m_timer != 0; }
    // The running timer's period in milliseconds (0 without one).
    int32_t timerIntervalMs() const { return m_timerIntervalMs; }
    bool displayLinkSupported() const { return m_displayLinkSupported; }
    int32_t frameInterval() const { return m_frameInterval; }
    double refreshIntervalMs() const { return m_refreshIntervalMs; }

private:
    RunLoop* runLoop() const;

    HostBackend* m_host;
    double m_refreshIntervalMs;
    bool m_displayLinkSupported;
    int32_t m_frameInterval = 1;
    bool m_displayLink = false;
    uint64_t m_timer = 0;
    int32_t m_timerIntervalMs = 0;
};

} // namespace tapestry
