#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/rtmp/ChunkStream.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace tapestry {

class MediaMessage;
class MessageChannel;
class StreamConnection;

// The outgoing side of an RTMP connection: the client's handshake (C0, C1, C2), then the chunks of
// the messages its sources hand over, one chunk per produce call, chosen by a weighted scheduler
// over the last 100 picks, with header compression per chunk stream and flow control by the peer's
// acknowledgements and bandwidth. Chunk stream 2 (weight 1000) carries the protocol-control and
// user-control messages. Bytes go out through the write callback. Every operation takes the
// writer lock; sources' producers are called under it.
class RtmpChunkWriter {
public:
    // Takes up to count bytes into the connection's output and answers how many it took.
    using WriteCallback = int32_t (*)(void* user, const uint8_t* bytes, int32_t count);

    static constexpr int32_t kHandshakeBlockSize = 1536;
    static constexpr int32_t kHistorySize = 100;

    // startTime: the player clock when the connection was made; outgoing timestamps count from it.
    // The connection's clock stamps C1 and times acknowledgements (null: always 0).
    RtmpChunkWriter(StreamConnection* clock, uint32_t startTime, WriteCallback write, void* user);
    ~RtmpChunkWriter();
    RtmpChunkWriter(const RtmpChunkWriter&) = delete;
    RtmpChunkWriter& operator=(const RtmpChunkWriter&) = delete;

    // Takes the source: one of chunk stream id 2 goes first, any other gets the lowest free id from 3
    // on. Null when no id is free.
    ChunkStream* addSource(std::unique_ptr<ChunkStream> source, uint32_t weight, int32_t parameter);
    // The source is removed (and freed) before the next pick; a message it has in progress is aborted
    // on the wire. Its producer is not called again.
    void markForRemoval(ChunkStream* source);
    // One step of the handshake, or one chunk (or what is left of one). Returns the message whose last
    // chunk was written (the caller releases it), else null; producedBytes: the bytes written.
    MediaMessage* produce(int32_t* producedBytes);
    // For transports that take whole messages: the next scheduled message (the caller owns it), with
    // its stream id and timestamp relative to the start time.
    MediaMessage* pickNext(uint32_t* streamId, int32_t* timestamp);
    // Takes the message for chunk stream 2, stamped with the player clock.
    void queueControl(MediaMessage* message);
    void queueUserControl(MediaMessage* message);
    // Drops the chunk in progress, releases the queued control messages and forgets the picks.
    void reset();
    // Under the writer lock: the clock (null: always 0) is the one the next operations read.
    void setClock(StreamConnection* clock);

    void onAcknowledgement(uint32_t ack);
    void onPeerBandwidth(int32_t window, uint8_t limitType);
    // The reader's events that are the writer's (acknowledgements, handshake, bandwidth); false for
    // any other, and for a peer version of 2 or below.
    bool onReaderEvent(ChunkEvent event, void* argument, uint32_t value);

    uint8_t handshakeState() const { return m_handshakeState; }
    bool c0c1Sent() const { return m_c0c1Sent; }
    int32_t chunkSize() const { return m_chunkSize; }
    int32_t window() const { return m_window; }
    uint32_t sent() const { return m_sent; }
    uint32_t sendLimit() const { return m_sendLimit; }
    bool ackPending() const { return m_ackPending; }
    uint32_t startTime() const { return m_startTime; }

private:
    void handshakeStep(int32_t& produced);
    MediaMessage* writeChunk(int32_t& produced);
    // Writes what is left of bytes from offset; false when the output took less.
    bool writeOut(const uint8_t* bytes, int32_t length, int32_t& offset, int32_t& produced);
    // The chunk's format and basic header, after the header compression of a new message.
    void beginChunk(ChunkStream& source);
    ChunkStream* schedule();
    void removeMarked();
    void countPick(ChunkStream& source);
    void resetPicks();
    void queueControlValue(uint8_t type, uint32_t value);
    uint32_t clockMs() const;
    static MediaMessage* produceControl(void* user, int32_t parameter, uint32_t* streamId, uint32_t* timestamp);

    TMutex m_lock;
    StreamConnection* m_clock;
    uint32_t m_startTime;
    WriteCallback m_write;
    void* m_user;

    ChunkStream* m_sources = nullptr;
    ChunkStream* m_current = nullptr;
    ChunkStream* m_controlSource = nullptr;
    int32_t m_history[kHistorySize] {};
    int32_t m_historyIndex = 0;
    int32_t m_totalWeight = 0;

    // The chunk in progress: what is being written, its encoded basic header and format, the
    // position within the current field and the payload bytes left.
    enum State : uint8_t { kBasicHeader = 2, kMessageHeader = 3, kExtendedTimestamp = 4, kPayload = 5 };
    State m_state = kBasicHeader;
    uint8_t m_basicHeader[3] {};
    int32_t m_basicHeaderLength = 0;
    int32_t m_format = 0;
    int32_t m_position = 0;
    int32_t m_remaining = 0;
    int32_t m_chunkSize = 128;

    std::deque<MediaMessage*> m_controlQueue;
    std::deque<MediaMessage*> m_userControlQueue;

    uint8_t m_handshakeState = 1;
    uint8_t m_version = 3;
    bool m_c0Sent = false;
    bool m_c0c1Sent = false;
    std::unique_ptr<uint8_t[]> m_c1Block;
    int32_t m_c1Offset = 0;
    std::unique_ptr<uint8_t[]> m_c2Block;
    int32_t m_c2Offset = 0;

    bool m_flowControl = true;
    int32_t m_window = 250000;
    uint32_t m_lastAck = 0;
    uint32_t m_sent = 0;
    uint32_t m_sentAtLastAck = 0;
    uint32_t m_sendLimit = 250000;
    uint32_t m_lastAckTime = 0;
    bool m_ackPending = false;
    bool m_lastLimitHard = false;
};

// A source that hands over what the channel produces, for addSource.
std::unique_ptr<ChunkStream> makeChannelSource(MessageChannel& channel);

} // namespace tapestry
