// The player's lifecycle: its event listeners, its pause and throttle states and the media switch.
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

void CorePlayer::addEventListener(EventListener* listener)
{
    if (listener)
        m_eventListeners.push_back(listener);
}

void CorePlayer::removeEventListener(EventListener* listener)
{
    auto found = std::find(m_eventListeners.begin(), m_eventListeners.end(), listener);
    if (found == m_eventListeners.end())
        return;
    m_eventListeners.erase(found);
    if (m_eventListeners.empty())
        std::vector<EventListener*>().swap(m_eventListeners);
}

void CorePlayer::sendLifecycleEvent(PlayerLifecycleEvent event)
{
    // A snapshot: a handler may add or remove listeners.
    std::vector<EventListener*> listeners = m_eventListeners;
    for (EventListener* listener : listeners) {
        switch (event) {
        case PlayerLifecycleEvent::Background:
            listener->onBackground(*this);
            break;
        case PlayerLifecycleEvent::Foreground:
            listener->onForeground(*this);
            break;
        case PlayerLifecycleEvent::Offscreen:
            listener->onOffscreen(*this);
            break;
        case PlayerLifecycleEvent::Onscreen:
            listener->onOnscreen(*this);
            break;
        case PlayerLifecycleEvent::ForcedPause:
            listener->onForcedPause(*this);
            break;
        case PlayerLifecycleEvent::ForcedResume:
            listener->onForcedResume(*this);
            break;
        case PlayerLifecycleEvent::PlayerPause:
            listener->onPlayerPause(*this);
            break;
        case PlayerLifecycleEvent::PlayerResume:
            listener->onPlayerResume(*this);
            break;
        }
    }
}

void CorePlayer::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("pause", 0);
}

void CorePlayer::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("resume", m_rootMovie ? m_rootMovie->frameRate() : 0);
}

void CorePlayer::throttle()
{
    if (m_throttled)
        return;
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("throttle", 4.0);
    m_throttled = true;
    m_throttleReported = 1;
    platformThrottleBegin();
    platformThrottleInterval(250, 400);
}

void CorePlayer::unthrottle()
{
    if (!m_throttled)
        return;
    m_throttled = false;
    m_throttleReported = 2;
    platformThrottleBegin();
    int32_t intervalMs = m_rootMovie ? static_cast<int32_t>(std::lround(m_rootMovie->framePeriod())) : 0;
    platformThrottleInterval(intervalMs, 400);
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("resume", m_rootMovie ? m_rootMovie->frameRate() : 0);
}

void CorePlayer::setMediaActive(bool on)
{
    m_mediaActive = on;
    if (m_rootMovie)
        m_rootMovie->setMediaActive(on);
    for (const std::unique_ptr<PlayerMovie>& movie : m_levelMovies)
        movie->setMediaActive(on);
}

void CorePlayer::releaseCaches()
{
    if (m_stage)
        m_stage->releaseCaches();
}

std::string CorePlayer::movieFileName() const
{
    size_t slash = m_movieUrl.rfind('/');
    return slash == std::string::npos ? m_movieUrl : m_movieUrl.substr(slash + 1);
}

} // namespace tapestry
