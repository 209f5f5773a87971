#pragma once

#include "platform/ios/runtime/IOSGLVideoTexture.h"
#include "runtime/media/SystemMediaPlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {

class NetStreamCore;
class RunLoop;

// The video texture's movie player over the system media player port: it plays a file or a network
// URL for one video texture and, driven by a display link (a timer of the run loop at the display's
// refresh), copies the newest picture as 32-bit pixels for the texture to take. The link runs only
// after a resume and pauses itself after each new picture, so one picture is copied per resume. The
// item's progress goes to the stream attached to the texture as NetStream status events ("Play.Start",
// "Play.Stop", "Play.Failed", "Seek.Notify", "Seek.InvalidTime", "Buffer.Full", "Buffer.Empty") and
// as the stream's system-player notices (size, start, new picture). Main thread only.
class MediaVideoTextureController final : public CTVideoTextureController {
public:
    enum PlayState : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

    // loop null: nothing runs by itself (the display link's and the observation's steps are the
    // caller's, as in tests); now: the player's clock in milliseconds.
    MediaVideoTextureController(SystemMediaPlayerFactory factory, RunLoop* loop, std::function<uint32_t()> now,
        double refreshIntervalMs = 1000.0 / 60);
    // cleanup.
    ~MediaVideoTextureController() override;
    MediaVideoTextureController(const MediaVideoTextureController&) = delete;
    MediaVideoTextureController& operator=(const MediaVideoTextureController&) = delete;

    void setVideoTexture(IOSGLVideoTexture* texture) override { m_texture = texture; }
    // A "file:" URL plays its local file, "http:" and "https:" URLs the network item; the item is
    // opened a loop turn later (at once without a loop) unless initialisation was switched off.
    void initAndPlayMovie(const std::string& url) override;
    // "NetStream.Play.Failed", then stop.
    void urlError() override;
    void resumeDisplayLink() override;
    // The last picture copied (kept when a tick found none new); false, marking the texture invalid,
    // before the first.
    bool currentFrame(Frame& frame) override;
    void setStartInitialization(bool start) override { m_startInitialization = start; }
    // Stops the item and the display link; the player is kept until cleanup.
    void stop() override;
    // In state 1 or 2 the visual tracks are switched off and the state becomes 0; "NetStream.Play.Stop"
    // in any state.
    void playComplete() override;
    // "NetStream.Seek.Notify" within the item's duration, else "NetStream.Seek.InvalidTime".
    bool seek(int32_t milliseconds) override;
    void pause(bool paused) override;
    double videoDuration() override { return m_durationMs / 1000.0; }
    float width() override { return m_width; }
    float height() override { return m_height; }
    double time() override;
    int64_t bytesTotal() override;

    // ---- the steps the run loop drives ----
    // The display link fired: the newest picture due is copied once, then the link pauses.
    void displayLinkCallback();
    // What the item reported since the last look (its status, buffer and end), as the key-value
    // observations of the item see it.
    void observe();
    void cleanup();

    bool isTexValid() const { return m_isTexValid; }
    bool displayLinkExists() const { return m_linkExists; }
    bool displayLinkPaused() const { return m_linkPaused; }
    int32_t playState() const { return m_playState; }
    bool videoTracksEnabled() const { return m_videoTracksEnabled; }
    // How many pictures the display link copied.
    int32_t picturesCopied() const { return m_copies; }
    SystemMediaPlayer* player() const { return m_player.get(); }

private:
    void completeLoading(const std::string& url);
    void initializePlayer(std::unique_ptr<SystemMediaPlayer> item);
    void playerStatusChange();
    void startPlaying();
    void playerItemDidReachEnd();
    void setVideoTrackStatus(bool enabled);
    void sendNetStreamStatus(const char* code, const char* level);
    void setLinkPaused(bool paused);
    void invalidateLink();
    NetStreamCore* stream() const;

    SystemMediaPlayerFactory m_factory;
    RunLoop* m_loop;
    std::function<uint32_t()> m_now;
    int32_t m_refreshMs;
    std::unique_ptr<SystemMediaPlayer> m_player;
    uint32_t m_durationMs = 0;
    IOSGLVideoTexture* m_texture = nullptr;
    std::vector<uint8_t> m_pixels;
    int32_t m_pixelWidth = 0;
    int32_t m_pixelHeight = 0;
    int32_t m_playState = kStopped;
    bool m_haveItem = false;
    bool m_sentMetaData = false;
    bool m_playbackObserver = false;
    bool m_videoTrack = false;
    bool m_videoTracksEnabled = true;
    float m_width = 0;
    float m_height = 0;
    bool m_isTexValid = false;
    bool m_startInitialization = true;
    bool m_playing = false;
    // The display link: a run-loop timer while it exists, firing only while not paused.
    bool m_linkExists = false;
    bool m_linkPaused = true;
    uint64_t m_linkTimer = 0;
    uint64_t m_observeTimer = 0;
    // What the observation saw last.
    SystemMediaPlayer::ItemStatus m_lastStatus = SystemMediaPlayer::ItemStatus::Loading;
    bool m_lastBufferFull = false;
    bool m_lastBufferEmpty = false;
    bool m_endSeen = false;
    // A new picture became current while the link was paused.
    bool m_newPicture = false;
    int32_t m_copies = 0;
    // Serialises playComplete.
    std::mutex m_lock;
    // Set while the object lives, for the loop's queued completion.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tapestry
