/*
 * Drives a system media player for a video texture and reports its progress to the texture's
 * stream as NetStream statuses. initAndPlayMovie opens the item on a later loop turn, and a timer
 * then runs observe, which polls the player and acts on changes in status, buffer and end. A
 * second timer stands in for a display link: while not paused it copies one picture into m_pixels,
 * pauses itself and waits for resumeDisplayLink. currentFrame hands out that copy, and stop
 * cancels both timers.
 */
#include "platform/ios/runtime/MediaVideoTextureController.h"

#include "platform/host/runloop/RunLoop.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/netstream/NetStreamCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace tapestry {

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The item a URL names: a local file by its file URL (which must exist), or an http or https URL.
bool itemOf(const std::string& url, SystemMediaItem& item)
{
    std::string path;
    if (LocalURLStreamProvider::filePathOf(url, std::string(), path)) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return false;
        item.location = path;
        return true;
    }
    // Both prefixes are needed, as "http:" does not match "https:" at its fifth character. Any
    // other scheme ends as a failed play.
    if (startsWithNoCase(url, "http:") || startsWithNoCase(url, "https:")) {
        item.location = url;
        item.network = true;
        return true;
    }
    return false;
}

} // namespace

MediaVideoTextureController::MediaVideoTextureController(
    SystemMediaPlayerFactory factory, RunLoop* loop, std::function<uint32_t()> now, double refreshIntervalMs)
    : m_factory(factory)
    , m_loop(loop)
    , m_now(std::move(now))
    , m_refreshMs(std::max(1, static_cast<int32_t>(std::lround(refreshIntervalMs))))
{
}

// Loads still posted to the loop hold only a weak reference to m_alive and do nothing from here
// on. The timer callbacks capture this without such a check, so cleanup has to cancel them.
MediaVideoTextureController::~MediaVideoTextureController()
{
    *m_alive = false;
    cleanup();
}

NetStreamCore* MediaVideoTextureController::stream() const
{
    // The cast is unchecked: the stream given to playUrl must have been a NetStreamCore pointer.
    return m_texture ? static_cast<NetStreamCore*>(m_texture->stream()) : nullptr;
}

void MediaVideoTextureController::sendNetStreamStatus(const char* code, const char* level)
{
    if (NetStreamCore* target = stream())
        target->sendStatus(code, level);
}

void MediaVideoTextureController::initAndPlayMovie(const std::string& url)
{
    // Clears m_haveItem, without which initializePlayer would turn the new item away.
    stop();
    if (!m_loop) {
        completeLoading(url);
        return;
    }
    // The item opens on a later turn of the loop, as an asynchronous load completes.
    std::weak_ptr<bool> alive = m_alive;
    m_loop->post([this, alive, url] {
        if (auto live = alive.lock(); live && *live)
            completeLoading(url);
    });
}

void MediaVideoTextureController::completeLoading(const std::string& url)
{
    // Cleared by setStartInitialization(false), which lets a stop cancel a load that is already
    // posted.
    if (!m_startInitialization)
        return;
    // The display link exists from now on, paused.
    invalidateLink();
    m_linkExists = true;
    m_linkPaused = true;
    if (m_loop)
        m_linkTimer = m_loop->addTimer(m_refreshMs, m_refreshMs, [this] {
            if (!m_linkPaused)
                displayLinkCallback();
        });
    SystemMediaItem item;
    std::unique_ptr<SystemMediaPlayer> made;
    if (itemOf(url, item) && m_factory)
        made = m_factory(item);
    if (!made) {
        // An item that cannot be opened fails as a failed item does.
        sendNetStreamStatus("NetStream.Play.Failed", "error");
        stop();
        return;
    }
    initializePlayer(std::move(made));
}

void MediaVideoTextureController::initializePlayer(std::unique_ptr<SystemMediaPlayer> item)
{
    if (m_haveItem)
        return;
    m_playState = kPlaying;
    m_haveItem = true;
    m_player = std::move(item);
    m_lastStatus = SystemMediaPlayer::ItemStatus::Loading;
    m_lastBufferFull = false;
    m_lastBufferEmpty = false;
    m_endSeen = false;
    m_playing = false;
    // The timer id is tested so that one item never gets two observers; stop sets it back to 0.
    if (m_loop && !m_observeTimer)
        m_observeTimer = m_loop->addTimer(m_refreshMs, m_refreshMs, [this] { observe(); });
}

void MediaVideoTextureController::observe()
{
    if (!m_player || !m_haveItem)
        return;
    // The playhead moves on while the item plays, whether or not the link runs.
    if (m_playing && m_player->tick(m_now ? m_now() : 0))
        m_newPicture = true;
    const SystemMediaPlayer::ItemStatus status = m_player->status();
    if (status != m_lastStatus) {
        // Stored before the call because playerStatusChange reads it. That call can also stop the
        // item, hence the second check after it.
        m_lastStatus = status;
        playerStatusChange();
        if (!m_player || !m_haveItem)
            return;
    }
    const bool full = m_player->bufferFull();
    // Buffer statuses are sent on the change only: polls of false, true, true, false, true send
    // Full twice.
    if (full && !m_lastBufferFull) {
        // Catches an item that became ready while paused, which playerStatusChange did not start;
        // a buffer that fills after the pause is lifted starts it here.
        if (m_playState == kPlaying && !m_playing && m_lastStatus == SystemMediaPlayer::ItemStatus::Ready)
            startPlaying();
        sendNetStreamStatus("NetStream.Buffer.Full", "status");
    }
    m_lastBufferFull = full;
    const bool empty = m_player->bufferEmpty();
    if (empty && !m_lastBufferEmpty)
        sendNetStreamStatus("NetStream.Buffer.Empty", "status");
    m_lastBufferEmpty = empty;
    if (m_player->ended() && !m_endSeen) {
        // ended() may stay true over many polls, so the flag keeps the stop status from repeating.
        m_endSeen = true;
        playerItemDidReachEnd();
    }
}

void MediaVideoTextureController::playerStatusChange()
{
    if (!m_player)
        return;
    if (m_lastStatus == SystemMediaPlayer::ItemStatus::Failed) {
        sendNetStreamStatus("NetStream.Play.Failed", "error");
        stop();
        return;
    }
    if (m_lastStatus != SystemMediaPlayer::ItemStatus::Ready || m_playState != kPlaying)
        return;
    // Size and duration are taken once for each play, and the stream learns the size before
    // NetStream.Play.Start.
    if (!m_sentMetaData) {
        m_sentMetaData = true;
        m_durationMs = m_player->durationMs();
        m_width = static_cast<float>(m_player->naturalWidth());
        m_height = static_cast<float>(m_player->naturalHeight());
        m_videoTrack = m_width > 0 && m_height > 0;
        if (NetStreamCore* target = stream())
            target->systemVideoSize(static_cast<int32_t>(m_width), static_cast<int32_t>(m_height));
    }
    startPlaying();
}

// Reached from both the status change and the full buffer; m_playing makes the second call do
// nothing, so the start status goes out once.
void MediaVideoTextureController::startPlaying()
{
    if (!m_player || m_playing)
        return;
    m_playbackObserver = true;
    m_player->play();
    m_playing = true;
    setLinkPaused(false);
    if (NetStreamCore* target = stream()) {
        target->systemPlayerStarted();
        sendNetStreamStatus("NetStream.Play.Start", "status");
    }
    m_isTexValid = true;
}

void MediaVideoTextureController::displayLinkCallback()
{
    if (!m_player)
        return;
    // observe ticks the same player and may use up the change, so m_newPicture carries it over to
    // this callback.
    const bool changed = (m_playing && m_player->tick(m_now ? m_now() : 0)) || m_newPicture;
    if (!changed) {
        m_isTexValid = false;
        return;
    }
    m_newPicture = false;
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* picture = m_player->picture(width, height);
    if (!picture || width <= 0 || height <= 0) {
        m_isTexValid = false;
        return;
    }
    // Copied so that the frame does not depend on the player's own buffer. At 4 bytes a pixel, 320
    // by 240 takes 307200 bytes, and the cast makes the multiplication run in size_t.
    m_pixels.assign(reinterpret_cast<const uint8_t*>(picture),
        reinterpret_cast<const uint8_t*>(picture) + static_cast<size_t>(width) * height * 4);
    m_pixelWidth = width;
    m_pixelHeight = height;
    m_isTexValid = true;
    ++m_copies;
    if (NetStreamCore* target = stream())
        target->systemFrameShown();
    // One picture a resume.
    setLinkPaused(true);
}

void MediaVideoTextureController::resumeDisplayLink() { setLinkPaused(false); }

void MediaVideoTextureController::setLinkPaused(bool paused)
{
    // Without a link the request is dropped, so a resume before loading or after a stop leaves the
    // link paused.
    if (m_linkExists)
        m_linkPaused = paused;
}

void MediaVideoTextureController::invalidateLink()
{
    if (m_linkTimer && m_loop)
        m_loop->cancelTimer(m_linkTimer);
    m_linkTimer = 0;
    m_linkExists = false;
    m_linkPaused = true;
}

// The pointer is valid only until the next copy or cleanup. The last picture is still returned
// after a stop, and its rows have no padding: a width of 320 gives 1280 bytes.
bool MediaVideoTextureController::currentFrame(Frame& frame)
{
    if (m_pixels.empty()) {
        m_isTexValid = false;
        return false;
    }
    frame.pixels = m_pixels.data();
    frame.width = m_pixelWidth;
    frame.height = m_pixelHeight;
    frame.rowBytes = m_pixelWidth * 4;
    return true;
}

void MediaVideoTextureController::playerItemDidReachEnd()
{
    setLinkPaused(true);
    playComplete();
}

// Sends the stop status even when the state is already kStopped, which IOSGLVideoTexture::stop
// relies on by calling stop first. The status goes out after m_lock is released, because a handler
// calling back in here would deadlock on this non-recursive mutex.
void MediaVideoTextureController::playComplete()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_playState == kPlaying || m_playState == kPaused) {
            setVideoTrackStatus(false);
            m_playState = kStopped;
        }
    }
    sendNetStreamStatus("NetStream.Play.Stop", "status");
}

void MediaVideoTextureController::setVideoTrackStatus(bool enabled) { m_videoTracksEnabled = enabled; }

void MediaVideoTextureController::pause(bool paused)
{
    if (!m_player)
        return;
    // m_playing is left alone: it records that playback was started, not whether it is paused now.
    m_playState = paused ? kPaused : kPlaying;
    m_player->pause(paused);
    setLinkPaused(paused);
}

bool MediaVideoTextureController::seek(int32_t milliseconds)
{
    const uint32_t duration = m_player ? m_player->durationMs() : 0;
    // The valid range is 0 up to but not including the duration: with 5000 ms, 4999 is accepted
    // while 5000 and -1 report an invalid time. The sign is tested before the cast, which would
    // turn -1 into a huge number.
    if (m_player && milliseconds >= 0 && duration > static_cast<uint32_t>(milliseconds)) {
        // Reaching the end switched the video tracks off, so they are switched on again.
        if (m_playState == kStopped)
            setVideoTrackStatus(true);
        m_player->seek(static_cast<uint32_t>(milliseconds));
        // A paused movie moves its playhead but stays paused.
        if (m_playState != kPaused) {
            m_player->pause(false);
            setLinkPaused(false);
        }
        sendNetStreamStatus("NetStream.Seek.Notify", "status");
        return true;
    }
    sendNetStreamStatus("NetStream.Seek.InvalidTime", "error");
    return false;
}

// Milliseconds become seconds: 2500 gives 2.5.
double MediaVideoTextureController::time() { return m_player && m_haveItem ? m_player->currentMs() / 1000.0 : 0; }

int64_t MediaVideoTextureController::bytesTotal() { return m_player ? m_player->totalBytes() : 0; }

// Keeps the player and the last pixels, which only cleanup frees. A second call finds no item and
// no timers and just resets the flags again.
void MediaVideoTextureController::stop()
{
    if (m_player && m_haveItem) {
        m_haveItem = false;
        m_player->pause(true);
        m_playbackObserver = false;
    }
    if (m_observeTimer && m_loop)
        m_loop->cancelTimer(m_observeTimer);
    m_observeTimer = 0;
    m_playing = false;
    m_playState = kStopped;
    m_sentMetaData = false;
    m_videoTrack = false;
    invalidateLink();
}

void MediaVideoTextureController::urlError()
{
    sendNetStreamStatus("NetStream.Play.Failed", "error");
    stop();
}

void MediaVideoTextureController::cleanup()
{
    // Comes before the reset because stop still pauses the player.
    stop();
    m_player.reset();
    m_pixels.clear();
    m_pixels.shrink_to_fit();
}

} // namespace tapestry
