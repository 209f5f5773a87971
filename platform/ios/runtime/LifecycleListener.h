#pragma once

#include "runtime/player/CorePlayer.h"
#include "runtime/stage/View.h"

namespace tapestry {

class CTGlobals;

// The process's listener of player lifecycle events. It keeps the player's state bits (offscreen,
// background, forced pause), pauses and resumes the player, throttles an offscreen player, reports
// ".foreground" and ".visible" to the player's telemetry, logs each change (category 2) and lets the
// globals recompute how busy the process is. The runtime globals make it (makeLifecycleListener, one of
// their services);
// every player made with them holds it from construction to destruction.
class LifecycleListener final : public CorePlayer::EventListener {
public:
    explicit LifecycleListener(CTGlobals* globals)
        : m_globals(globals)
    {
    }

    void attach(CorePlayer& player) { player.addEventListener(this); }
    // Leaves the player's view (when given) and the player.
    void detach(CorePlayer& player, View* view = nullptr)
    {
        if (view)
            view->removeListener(&m_viewListener);
        player.removeEventListener(this);
    }
    // The listener's face in a view's listener list.
    View::EventListener* viewListener() { return &m_viewListener; }

    void onBackground(CorePlayer& player) override;
    void onForeground(CorePlayer& player) override;
    void onOffscreen(CorePlayer& player) override;
    void onOnscreen(CorePlayer& player) override;
    void onForcedPause(CorePlayer& player) override;
    void onForcedResume(CorePlayer& player) override;
    void onPlayerPause(CorePlayer& player) override;
    void onPlayerResume(CorePlayer& player) override;

    // Pauses the player when it must not run (forced pause or background), or when it is offscreen
    // with nothing keeping it running.
    static void pauseIfNeeded(CorePlayer& player);
    // Resumes a paused player unless forced pause or background holds it.
    static void resumeIfPossible(CorePlayer& player);

private:
    void updateActivity(CorePlayer& player);

    CTGlobals* m_globals;
    View::EventListener m_viewListener;
};

// The process's lifecycle listener, as the globals' services make it.
PlayerEventListener* makeLifecycleListener(CTGlobals& globals);

} // namespace tapestry
