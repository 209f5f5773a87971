#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/rtmp/ChunkStream.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class MediaMessage;
class NetStreamCore;
class StreamConnection;

// The audio and video messages of a publishing stream with a bufferTime above 0, waiting for the
// connection's audio and video senders. When the network falls behind, the queue drops frames in
// steps so that the delay stays near bufferTime; Buffer.Full and Buffer.Empty are told at most once
// a second. Times are the connection's clock.
class PublishQueue {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit PublishQueue(StreamConnection* connection);
    ~PublishQueue();
    PublishQueue(const PublishQueue&) = delete;
    PublishQueue& operator=(const PublishQueue&) = delete;

    // Drops everything queued and waits for the next key frame.
    void reset();
    // 0 turns queueing off; 1 to 500 ms become 500.
    void setBufferTime(uint32_t ms);
    bool isEnabled();
    void setStreamId(uint32_t id);
    void setConnection(StreamConnection* newConnection);

    // Takes ownership: queued, or released when queueing is off, the stream has no id or the
    // drop steps throw it away.
    void push(MediaMessage* message);
    // The senders' pulls (the caller owns the message, stamped with the stream id); null when none.
    MediaMessage* pullAudio() { return pull(0); }
    MediaMessage* pullVideo() { return pull(1); }
    // A chunk source for the connection's writer whose producer pulls the audio (0) or video (1)
    // list (null for another index). The writer owns it; it must mark it for removal before this
    // queue goes.
    std::unique_ptr<ChunkStream> makeSource(int32_t index);
    // The producer of such a source, whose user is the queue (null for another index).
    static ChunkStream::Producer producer(int32_t index);
    // Buffer.Empty and Buffer.Full through the stream's status, at most once a second.
    void notify(NetStreamCore& stream);

    uint32_t span();
    double queuedBytes(int32_t index);
    double queueSpan(int32_t index);

    uint32_t timeEmpty = kNone;
    uint32_t timeFull = kNone;
    uint32_t bufferTime = 0;
    uint32_t lastNotifyTime = 0;
    StreamConnection* connection;
    TMutex lock;
    MediaMessage* heads[2] = {};
    MediaMessage* tails[2] = {};
    uint32_t streamId = 0;
    NetStreamCore* peerStream = nullptr;
    bool waitForKeyFrame = true;

private:
    uint32_t clockMs() const;
    MediaMessage* pull(int32_t index);
    static MediaMessage* produceQueued(PublishQueue* queue, int32_t index, uint32_t* streamId, uint32_t* timestamp);
};

} // namespace tapestry
