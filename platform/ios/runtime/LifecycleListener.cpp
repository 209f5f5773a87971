/*
 * Turns player lifecycle events into state bits and pauses, resumes or throttles the player to
 * match. The background, forced-pause and screen handlers act only when their bit really changes,
 * and set it before calling pauseIfNeeded or resumeIfPossible, which read the bits to decide. The
 * player's own pause and resume events keep no bit and go by isPaused instead.
 */
#include "platform/ios/runtime/LifecycleListener.h"

#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerPlatformHooks.h"

namespace tapestry {

namespace {

// Either of these bits alone keeps a player paused. Offscreen is left out because an offscreen
// player may still have work to do.
constexpr uint32_t kHold = CorePlayer::kStateForcedPause | CorePlayer::kStateBackground;

void reportValue(CorePlayer& player, const char* label, bool value)
{
    TelemetrySink* telemetry = player.telemetry();
    if (telemetry && telemetry->enabled)
        telemetry->reportMetric(label, value ? 1 : 0);
}

// The format must contain exactly one %s, which receives the movie's file name.
void logChange(CorePlayer& player, const char* format)
{
    std::string name = player.movieFileName();
    logMessage(kLogPlayerLifeEvents, format, name.c_str());
}

void setBit(CorePlayer& player, uint32_t bit, bool on)
{
    uint32_t state = player.lifecycleState();
    player.setLifecycleState(on ? (state | bit) : (state & ~bit));
}

bool hasBit(const CorePlayer& player, uint32_t bit) { return (player.lifecycleState() & bit) != 0; }

} // namespace

void LifecycleListener::pauseIfNeeded(CorePlayer& player)
{
    if (player.lifecycleState() & kHold) {
        if (player.isPaused())
            return;
        player.setMediaActive(false);
        player.pause();
        return;
    }
    // Offscreen alone pauses only when keepRunning is false and neither count is positive; a
    // single count of 1 keeps the player going.
    if (hasBit(player, CorePlayer::kStateOffscreen) && !player.keepRunning() && player.activityCountA() <= 0
        && player.activityCountB() <= 0)
        player.pause();
}

void LifecycleListener::resumeIfPossible(CorePlayer& player)
{
    // Clearing one hold bit is not enough while the other is set: a player in the background and
    // forced to pause stays paused after onForcedResume and resumes at onForeground.
    if (player.lifecycleState() & kHold)
        return;
    if (player.isPaused()) {
        player.setMediaActive(true);
        player.resume();
    }
}

void LifecycleListener::updateActivity(CorePlayer& player)
{
    // The globals given at construction win; the player's own are used only when there were none.
    CTGlobals* globals = m_globals ? m_globals : player.globals();
    if (globals)
        globals->updateProcessActivity();
}

void LifecycleListener::onBackground(CorePlayer& player)
{
    if (!hasBit(player, CorePlayer::kStateBackground)) {
        reportValue(player, ".foreground", false);
        logChange(player, "Player in background [%s]\r\n");
        setBit(player, CorePlayer::kStateBackground, true);
        pauseIfNeeded(player);
        player.releaseCaches();
    }
    // Runs for a repeated event too, although the pause and the cache release are skipped then.
    updateActivity(player);
}

void LifecycleListener::onForeground(CorePlayer& player)
{
    if (hasBit(player, CorePlayer::kStateBackground)) {
        reportValue(player, ".foreground", true);
        logChange(player, "Player in foreground [%s]\r\n");
        setBit(player, CorePlayer::kStateBackground, false);
        resumeIfPossible(player);
    }
    updateActivity(player);
}

void LifecycleListener::onOffscreen(CorePlayer& player)
{
    // A second offscreen event changes nothing, not even the process's activity.
    if (hasBit(player, CorePlayer::kStateOffscreen))
        return;
    reportValue(player, ".visible", false);
    logChange(player, "Player offscreen [%s]\r\n");
    setBit(player, CorePlayer::kStateOffscreen, true);
    // A player whose first count is 1 or more keeps its full rate, unless secondaryPause says
    // otherwise.
    if (player.activityCountA() < 1 || player.secondaryPause())
        player.throttle();
    player.setMediaActive(false);
    updateActivity(player);
}

void LifecycleListener::onOnscreen(CorePlayer& player)
{
    if (!hasBit(player, CorePlayer::kStateOffscreen))
        return;
    reportValue(player, ".visible", true);
    logChange(player, "Player back onscreen [%s]\r\n");
    setBit(player, CorePlayer::kStateOffscreen, false);
    // Done even if onOffscreen did not throttle, since no record of that is kept.
    player.unthrottle();
    player.setMediaActive(true);
}

void LifecycleListener::onForcedPause(CorePlayer& player)
{
    // Full screen is left even when the player is already forced to pause, so this stands outside
    // the bit check.
    if (player.platform().isFullScreen())
        player.platform().leaveFullScreen();
    if (!hasBit(player, CorePlayer::kStateForcedPause)) {
        logChange(player, "Player forced to pause [%s]\r\n");
        setBit(player, CorePlayer::kStateForcedPause, true);
        pauseIfNeeded(player);
        player.releaseCaches();
    }
    updateActivity(player);
}

void LifecycleListener::onForcedResume(CorePlayer& player)
{
    if (hasBit(player, CorePlayer::kStateForcedPause)) {
        logChange(player, "Player forced to resume [%s]\r\n");
        setBit(player, CorePlayer::kStateForcedPause, false);
        resumeIfPossible(player);
    }
    updateActivity(player);
}

// No bit records this pause, so a later onForeground or onForcedResume that clears the last hold
// bit resumes the player.
void LifecycleListener::onPlayerPause(CorePlayer& player)
{
    if (!player.isPaused()) {
        logChange(player, "Player kEventPlayerPause event [%s]\r\n");
        player.setMediaActive(false);
        player.pause();
        player.releaseCaches();
    }
    updateActivity(player);
}

void LifecycleListener::onPlayerResume(CorePlayer& player)
{
    if (player.isPaused()) {
        // Logged before the hold bits are checked, so the line can appear for a player that stays
        // paused.
        logChange(player, "Player kEventPlayerResume event [%s] non selective \r\n");
        resumeIfPossible(player);
    }
    updateActivity(player);
}

PlayerEventListener* makeLifecycleListener(CTGlobals& globals) { return new LifecycleListener(&globals); }

} // namespace tapestry
