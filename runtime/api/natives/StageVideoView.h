#pragma once

#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/netstream/StreamPlayer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class CorePlayer;
class NetStreamCore;
class SystemMediaPlayer;
class SystemVideoPlane;

// The stage video view of a stream played by the system media player: its plane in the player's
// view (placed from the stage video's viewport, composed under the stage), the URL handed to the
// media player port, and the player's progress told to the stream as status events and to the
// stage video as "renderState" events, each on the stream's tick. The stream's controller owns it;
// the stage video may go first.
class StageVideoView final : public SystemPlayerView, public StageVideoPlaneBinding {
public:
    StageVideoView(StageVideoObject& stageVideo, NetStreamCore& stream, CorePlayer* player);
    ~StageVideoView() override;
    StageVideoView(const StageVideoView&) = delete;
    StageVideoView& operator=(const StageVideoView&) = delete;

    // A "file:" URL plays its local file, and an "app:/" or "app-storage:/" URL the file a File of
    // that URL names in the application's folder or its storage folder (the file API's access guard
    // passed); "http:" and "https:" URLs play over the network; any other URL (and a local file that
    // does not exist) is "NetStream.Play.StreamNotFound" without opening the media player.
    void playUrl(const std::string& url) override;
    void stop() override;
    // "NetStream.Seek.Notify", or "NetStream.Seek.InvalidTime" at or beyond the duration.
    void seek(uint32_t ms) override;
    void pause(bool paused) override;
    void resume() override { pause(false); }
    double currentTime() override;
    double duration() override;
    // The media player's sample data in bytes (0 without one).
    uint64_t totalBytes() override;
    int32_t frameWidth() override { return m_frameWidth; }
    int32_t frameHeight() override { return m_frameHeight; }
    void serviceTick() override;
    // The whole display list of the plane's view is redrawn at once.
    void invalidateView() override;

    bool colorSpaceAt(int32_t& code, int32_t index) const override;
    SRECT planeSourceRect() const override;
    VideoPlane* videoPlane() const override;

    SystemVideoPlane* plane() const { return m_plane.get(); }

private:
    StageVideoObject* stageVideo() const { return m_stageVideoAlive && *m_stageVideoAlive ? m_stageVideo : nullptr; }
    void sendStatus(const char* code, const char* level);
    void setVisible(bool visible);
    void playbackStarted();
    void sendStopped();
    void reportFailure();
    // The view's layout placed the plane: an empty destination hides it.
    void placed();
    // The player's natural size: a new one is stored (the plane's frame and video size) and, while
    // playing, the view lays the stage videos out again at once.
    void setFrameSize(int32_t width, int32_t height);
    // The stream takes the size (its metadata follows on the controller's next tick).
    void reportVideoSize();

    StageVideoObject* m_stageVideo;
    std::shared_ptr<bool> m_stageVideoAlive;
    NetStreamCore& m_stream;
    CorePlayer* m_player;
    std::unique_ptr<SystemVideoPlane> m_plane;
    std::unique_ptr<SystemMediaPlayer> m_media;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    bool m_playing = false;
    bool m_paused = false;
    bool m_started = false;
    bool m_bufferFullSent = false;
    bool m_endReported = false;
};

} // namespace tapestry
