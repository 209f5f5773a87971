#pragma once

#include "platform/host/net/CurlTransferSettings.h"

#include <cstdint>

namespace tapestry {

class CTPlayer;

// Turns run-loop events into player work: the play tick that the display link runs through the
// player (one frame tick, the stage view's didLoad once, the network objects' service, one software
// mixing step), an optional repeating play timer and the 10 ms network timer on the player's run loop.
// killTimers is final: afterwards neither tick does anything. Main thread only.
class CTPlayerTimerGlue {
public:
    static constexpr int32_t kNetworkIntervalMs = 10;

    // The player is not owned.
    // The player's network transfers go out with the settings given, over the process's proxy
    // settings.
    CTPlayerTimerGlue(CTPlayer* player, CurlTransferSettings network);
    // Stops both timers.
    ~CTPlayerTimerGlue();
    CTPlayerTimerGlue(const CTPlayerTimerGlue&) = delete;
    CTPlayerTimerGlue& operator=(const CTPlayerTimerGlue&) = delete;

    // Schedule a repeating timer on the player's run loop; false when the player has none.
    bool startNetworkTimer();
    // Replaces the play timer with one of ms milliseconds.
    bool startPlayTimerWithMilliseconds(int32_t ms);
    void stopNetworkTimer();
    void stopPlayTimer();
    void killTimers();
    bool didKillTimers() const { return m_didKillTimers; }
    bool networkTimerRunning() const { return m_doNetworkTimer != 0; }
    bool playTimerRunning() const { return m_doPlayTimer != 0; }

    // The play tick and the network tick.
    void doPlay();
    void doNetwork();
    // Moves the player's network transfers on (what arrived becomes the player's messages); with
    // waitMs, waits up to that long for one of them to have something when any is under way. The
    // network tick does this, and so does the play tick, which in the application is the one that
    // runs (nothing starts the network timer there).
    void serviceTransfers(int32_t waitMs = 0);

    // The tick statistics: the player's clock at the start of the previous tick (0 before the first),
    // the ticks that followed an earlier one and the sum of the intervals between them.
    int32_t lastDoPlayTimerStamp() const { return m_lastDoPlayTimerStamp; }
    int32_t doPlayInvocations() const { return m_doPlayInvocations; }
    double doPlayIntervalSum() const { return m_doPlayIntervalSum; }

private:
    CTPlayer* m_player;
    uint64_t m_doPlayTimer = 0;
    uint64_t m_doNetworkTimer = 0;
    int32_t m_lastDoPlayTimerStamp = 0;
    int32_t m_doPlayInvocations = 0;
    double m_doPlayIntervalSum = 0;
    bool m_didKillTimers = false;
};

} // namespace tapestry
