#pragma once

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerEntry.h"

namespace tapestry {

// The platform player of the application: the player core as the shell drives it. The play timer
// is the host run loop's business; until the stage exists it only records the request.
class CTPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;

    bool handleTabFocusChange() override { return true; }
    bool startPlayTimer(int32_t intervalMs, int32_t) override
    {
        m_playTimerInterval = intervalMs;
        return true;
    }
    void stopPlayTimer() override { m_playTimerInterval = 0; }
    int32_t handleFSCommand(const char*, const char*, int32_t) override { return 0; }

    int32_t playTimerInterval() const { return m_playTimerInterval; }

    // One tick of the display link: while the player plays, the frame tick (which runs a frame when
    // one is due at the movie's frame rate), then the network objects' service.
    void tickFromDisplayLink()
    {
        if (!isPlaying())
            return;
        PlayerEntry entry(this);
        entry.run([this] {
            DoPlay(this, true);
            serviceNetworkObjects();
        });
    }

private:
    int32_t m_playTimerInterval = 0;
};

} // namespace tapestry
