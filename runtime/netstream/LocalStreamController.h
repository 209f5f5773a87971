#pragma once

#include "runtime/netstream/StreamController.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ClassicPlayer;
class StreamPlayer;
class SystemPlayerView;
class VideoTexturePlayer;

// The controller of a stream whose connection was made with a null address: it classifies the play
// target (appended data, the system media player, or a local or progressive media source) and serves
// seek and pause locally. Nothing it handles goes to a server; publish is refused.
class LocalStreamController final : public StreamController {
public:
    enum class TargetClass { kMediaSource, kSystemPlayer };

    LocalStreamController(NetStreamCore& stream, StreamPlayer* player);
    ~LocalStreamController() override;

    // The path of a target (up to its first "?") goes to the system player when it names a playlist
    // (more than 5 characters ending in ".m3u8") or ends in one of the MP4-family extensions.
    static bool isSystemPlayerTarget(const std::string& target);

    bool play2(StreamCall& call) override;
    bool play(StreamCall& call) override;
    bool seek(StreamCall& call) override;
    bool pause(StreamCall& call) override;
    bool publish(StreamCall&) override { return false; }
    void close(bool disposing) override;
    void tick() override;
    bool isLocal() const override { return true; }
    LocalStreamController* asLocal() override { return this; }

    bool startSystemPlayer(const std::string& url, bool cancel);
    // The policy-file check of a play's URL has finished: the system player plays it, or the
    // download with the play's request flags is queued.
    void systemPlayerLoaded(const std::string& url, uint32_t flags);
    void stopSystemPlayer(bool release);
    void sendSystemMetaData();
    // The attached video texture's system player (null: none, or no video texture attached).
    VideoTexturePlayer* texturePlayer();
    void resetAppendParser();

    SystemPlayerView* systemPlayerView() const { return m_systemPlayerView; }
    bool usesSystemPlayer() const { return m_usesSystemPlayer; }
    int32_t seekCount() const { return m_seekCount; }
    bool metaDataPending = false;
    bool textureEventPending = false;
    bool textureStatePending = false;

private:
    StreamPlayer* m_player;
    SystemPlayerView* m_systemPlayerView = nullptr;
    bool m_usesSystemPlayer = false;
    int32_t m_seekCount = 0;
};

} // namespace tapestry
