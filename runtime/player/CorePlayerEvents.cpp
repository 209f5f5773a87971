// The player's lifecycle: its event listeners, its pause and throttle states and the media switch.
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

void CorePlayer::addEventListener(EventListener* listener)
{
    // Null is ignored, but duplicates are not filtered: a listener added twice gets each event
    // twice and has to be removed twice.
    if (listener)
        m_eventListeners.push_back(listener);
}

void CorePlayer::removeEventListener(EventListener* listener)
{
    auto found = std::find(m_eventListeners.begin(), m_eventListeners.end(), listener);
    if (found == m_eventListeners.end())
        return;
    m_eventListeners.erase(found);
    // Erasing keeps a vector's capacity; swapping with an empty one gives the memory back once the
    // last listener has gone.
    if (m_eventListeners.empty())
        std::vector<EventListener*>().swap(m_eventListeners);
}

void CorePlayer::sendLifecycleEvent(PlayerLifecycleEvent event)
{
    // A snapshot: a handler may add or remove listeners.
    std::vector<EventListener*> listeners = m_eventListeners;
    // The loop walks the copy, so a listener removed by an earlier handler still gets this event
    // and must stay alive until the round ends. One added by a handler first hears the next event.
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
        case PlayerLifecycleEvent::Tick:
            listener->onTick(*this);
            break;
        }
    }
}

// Stops the player in a fixed order: script is told first, while everything still runs, then
// sound, videos and timer stop, and the threads and media components come last. A second call does
// nothing.
void CorePlayer::pause()
{
    if (m_paused)
        return;
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("pause", 0);
    serveRenderFlush();
    if (m_soundOutput)
        m_soundOutput->pausePlayer(this);
    // Before the timer stops: the last active video leaving restarts the timer at the movie's rate.
    suspendEmbeddedVideos(false);
    stopTimer();
    logMessage(kLogPlayerLifeEvents, "Player paused [%s]\r\n", movieFileName().c_str());
    m_threads.suspendAll();
    m_mediaComponents.pauseAll();
    // Set last, so code called during the steps above still sees a player that is not paused.
    m_paused = true;
}

void CorePlayer::serveRenderFlush()
{
    // A memory warning's flush waits for a pause, a stop or the next tick's enter-frame phase.
    if (!m_renderFlushPending)
        return;
    releaseCaches();
    // Until the flag is raised again, further calls return at the top, so one request is served
    // once even when a pause and a tick both come by.
    m_renderFlushPending = false;
    if (m_globals)
        m_globals->releaseHeapMemory();
}

void CorePlayer::resume()
{
    if (!m_paused)
        return;
    // Cleared first, so whatever the steps below call already sees a running player.
    m_paused = false;
    // The videos come back before the timer restarts, the reverse of pause, so the timer starts
    // with the videos already resumed.
    suspendEmbeddedVideos(true);
    restartTimer();
    if (m_soundOutput)
        m_soundOutput->resumePlayer(this);
    logMessage(kLogPlayerLifeEvents, "Player resumed [%s]\r\n", movieFileName().c_str());
    // The broadcast carries the movie's own frame rate, or 0 when there is no root movie.
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("resume", m_rootMovie ? m_rootMovie->frameRate() : 0);
    m_threads.resumeAll();
    m_mediaComponents.resumeAll();
}

// Slows the player to four ticks a second. The rate told to script and the platform interval state
// the same speed, 1000 / 4 = 250 ms, so change them together.
void CorePlayer::throttle()
{
    if (m_throttled)
        return;
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("throttle", 4.0);
    m_throttled = true;
    m_throttleReported = 1;
    m_platform.platformThrottleBegin();
    m_platform.platformThrottleInterval(250, 400);
}

void CorePlayer::unthrottle()
{
    if (!m_throttled)
        return;
    m_throttled = false;
    m_throttleReported = 2;
    m_platform.platformThrottleBegin();
    // Rounded to the nearest millisecond: a period of 41.67 ms at 24 frames a second gives 42,
    // where a plain cast would give 41. Without a root movie the interval is 0.
    int32_t intervalMs = m_rootMovie ? static_cast<int32_t>(std::lround(m_rootMovie->framePeriod())) : 0;
    m_platform.platformThrottleInterval(intervalMs, 400);
    if (m_broadcasts)
        m_broadcasts->broadcastThrottle("resume", m_rootMovie ? m_rootMovie->frameRate() : 0);
}

// Counts one user more when start is 1 and one fewer for any other value. The count stops at 0, so
// a surplus release cannot make it negative.
void CorePlayer::changeDemand(int32_t start, std::atomic<int32_t>& count)
{
    {
        // The count is atomic for readers that take no lock, but load, test and store are separate
        // steps, so two writers need the lock to avoid losing a change. The inner block ends it
        // before updatePlayerActivity, which calls into the globals.
        CriticalSectionGuard guard(&m_demandLock);
        int32_t value = count.load();
        if (start == 1)
            count.store(value + 1);
        else if (value > 0)
            count.store(value - 1);
    }
    updatePlayerActivity();
}

void CorePlayer::updatePlayerActivity()
{
    if (m_globals)
        m_globals->updatePlayerActivity();
}

// Caps the frame rate at 20 while embedded video is in demand. At 30 frames a second the first
// video sets the cap and the last one leaving lifts it; both restart the timer. A movie at 12 is
// never capped, so its timer is left alone.
void CorePlayer::changeVideoDemand(int32_t start)
{
    changeDemand(start, m_videoDemand);
    // The fraction is cut off, so 20.9 counts as 20 and stays uncapped.
    int32_t rate = m_rootMovie ? static_cast<int32_t>(m_rootMovie->frameRate()) : 0;
    if (m_videoDemand.load() > 0 && rate >= 21)
        m_rateCap = 20;
    else if (m_videoDemand.load() == 0 && m_rateCap != 0)
        m_rateCap = 0;
    else
        return;
    stopTimer();
    restartTimer();
}

void CorePlayer::changeSoundDemand(int32_t start)
{
    // A new sound ends a throttle before it is counted. For a release the count is read before it
    // drops, so "at most 1" means that this is the last sound; an inactive player then slows down.
    if (start == 1) {
        if (m_throttled)
            unthrottle();
    } else if (m_soundDemand.load() <= 1 && isInactive() && !m_throttled) {
        throttle();
    }
    changeDemand(start, m_soundDemand);
}

// The first switch holds the events the player handles itself, and its cases return. The rest fall
// through to the second, which only passes them on to the listeners; an unknown type does nothing.
void CorePlayer::onPlatformEvent(int32_t type, const int32_t* data)
{
    switch (type) {
    case 3:
        m_hidden = true;
        if (isOffscreen())
            throttle();
        return;
    case 4:
        m_hidden = false;
        return;
    case 9: {
        const char* url = m_rootMovie ? m_rootMovie->url() : nullptr;
        if (!data || !url || !*url || !m_capabilitiesWriter)
            return;
        // data must point to at least two values, the width and then the height.
        m_capabilitiesWriter->setNumber("screenResolutionX", data[0]);
        m_capabilitiesWriter->setNumber("screenResolutionY", data[1]);
        return;
    }
    case 13:
        // Without data the event is meant for the player itself and ends a pause; with data only
        // the listeners are told, and the player's state is not changed here.
        if (!data) {
            if (m_paused) {
                logMessage(kLogPlayerLifeEvents, "Player kEventPlayerResume event [%s] non selective \r\n",
                    movieFileName().c_str());
                setMediaActive(true);
                resume();
            }
            updatePlayerActivity();
            return;
        }
        sendLifecycleEvent(PlayerLifecycleEvent::PlayerResume);
        return;
    default:
        break;
    }
    switch (type) {
    case 5:
        sendLifecycleEvent(PlayerLifecycleEvent::Background);
        break;
    case 6:
        sendLifecycleEvent(PlayerLifecycleEvent::Foreground);
        break;
    case 7:
        sendLifecycleEvent(PlayerLifecycleEvent::Offscreen);
        break;
    case 8:
        sendLifecycleEvent(PlayerLifecycleEvent::Onscreen);
        break;
    case 10:
        sendLifecycleEvent(PlayerLifecycleEvent::ForcedPause);
        break;
    case 11:
        sendLifecycleEvent(PlayerLifecycleEvent::ForcedResume);
        break;
    case 12:
        sendLifecycleEvent(PlayerLifecycleEvent::PlayerPause);
        break;
    default:
        break;
    }
}

void CorePlayer::setMediaActive(bool on)
{
    m_mediaActive = on;
    if (m_rootMovie)
        m_rootMovie->setMediaActive(on);
    // The entries are used without a null test, so only existing movies may be put into
    // m_levelMovies.
    for (const std::unique_ptr<PlayerMovie>& movie : m_levelMovies)
        movie->setMediaActive(on);
}

void CorePlayer::queueRenderState(RenderStateNotice* notice)
{
    // A notice is queued at most once, however often its state changes before delivery. The queue
    // holds plain pointers, so a notice must be cancelled before it is destroyed.
    if (notice
        && std::find(m_renderStateNotices.begin(), m_renderStateNotices.end(), notice) == m_renderStateNotices.end())
        m_renderStateNotices.push_back(notice);
}

void CorePlayer::cancelRenderState(RenderStateNotice* notice)
{
    m_renderStateNotices.erase(
        std::remove(m_renderStateNotices.begin(), m_renderStateNotices.end(), notice), m_renderStateNotices.end());
}

void CorePlayer::deliverRenderStates()
{
    // One at a time from the front, at most as many as were queued: a listener may destroy a video
    // whose notice is still queued (its cancel takes it out) or queue one again.
    for (size_t n = m_renderStateNotices.size(); n > 0 && !m_renderStateNotices.empty(); --n) {
        RenderStateNotice* notice = m_renderStateNotices.front();
        // Taken out before the call, because queueRenderState ignores a notice that is still in
        // the list and one queued again from its own handler would be lost. With two queued, a
        // first that queues itself again waits for the next delivery.
        m_renderStateNotices.erase(m_renderStateNotices.begin());
        notice->deliverRenderState();
    }
}

void CorePlayer::suspendEmbeddedVideos(bool resume)
{
    if (m_rootMovie)
        m_rootMovie->suspendEmbeddedVideo(resume);
    for (const std::unique_ptr<PlayerMovie>& movie : m_levelMovies)
        movie->suspendEmbeddedVideo(resume);
}

void CorePlayer::releaseCaches()
{
    if (m_stage)
        m_stage->releaseCaches();
}

std::string CorePlayer::movieFileName() const
{
    const char* rootUrl = m_rootMovie ? m_rootMovie->url() : nullptr;
    std::string url = rootUrl && *rootUrl ? std::string(rootUrl) : m_movieUrl;
    size_t slash = url.rfind('/');
    // "movies/intro.swf" gives "intro.swf", while a bare "intro.swf" has no slash and gives
    // "Unknown". The last slash counts even when it stands in a query.
    return slash == std::string::npos ? std::string("Unknown") : url.substr(slash + 1);
}

} // namespace tapestry
