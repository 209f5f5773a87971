#pragma once

#include "runtime/rtmp/ChunkStream.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tapestry {

class MediaMessage;
class StreamConnection;

// The incoming side of an RTMP connection: the server's handshake (S0, S1, S2), then the chunk
// parser of every chunk stream the server uses, with the protocol-control messages of chunk stream
// 2 acted on here or handed on as events, and the acknowledgements of what was received. Bytes
// come through the read callback; runs on the connection's receive thread only.
class RtmpChunkReader {
public:
    // Copies up to count bytes of input into buffer and answers how many; moreAvailable tells
    // whether input is left after them.
    using ReadCallback = int32_t (*)(void* user, uint8_t* buffer, int32_t count, bool* moreAvailable);
    // An event for the connection (arguments are borrowed for the call); true when it was handled.
    using EventCallback = bool (*)(void* user, ChunkEvent event, void* argument, uint32_t value);

    static constexpr uint32_t kMaxMessageLength = 0xA00000;
    static constexpr int32_t kHandshakeBlockSize = 1536;

    // The connection's player clock times the handshake (null: always 0).
    RtmpChunkReader(StreamConnection* clock, ReadCallback read, EventCallback event, void* user);
    ~RtmpChunkReader();
    // The clock goes (null: always 0) where the caller's reads are serialised with this call.
    void setClock(StreamConnection* clock) { m_clock = clock; }
    RtmpChunkReader(const RtmpChunkReader&) = delete;
    RtmpChunkReader& operator=(const RtmpChunkReader&) = delete;

    // The next complete message that is not protocol control (the caller owns it), or null when the
    // input is used up or the reader failed; moreAvailable as the read callback last said.
    MediaMessage* readMessage(bool* moreAvailable);
    // Acknowledges when more than the window shifted right by shift was received since the last.
    void maybeAcknowledge(int32_t shift);
    // A protocol-control message (types 1 to 6) read here or handed in (borrowed); any other type
    // fails the reader.
    void handleControl(MediaMessage* message);

    bool failed() const { return m_failed; }
    int32_t chunkSize() const { return m_chunkSize; }
    uint32_t ackWindow() const { return m_ackWindow; }
    uint32_t received() const { return m_received; }
    uint32_t lastAcked() const { return m_lastAcked; }
    bool acksEnabled() const { return m_acksEnabled; }
    uint8_t peerVersion() const { return m_peerVersion; }
    int32_t handshakeRemaining() const { return m_handshakeRemaining; }

private:
    enum State : uint8_t {
        kBasicHeader = 1,
        kExtraBasicHeader = 2,
        kMessageHeader = 3,
        kExtendedTimestamp = 4,
        kPayload = 5
    };

    // Reads into dest from m_position until total bytes are there: true when they are.
    bool fill(uint8_t* dest, int32_t total);
    bool readHandshake();
    bool readBasicHeader();
    void readExtraBasicHeader();
    // The saved header of the current chunk stream from the header bytes read.
    void saveHeader();
    // Starts a message when none is in progress, then the chunk's payload.
    void beginPayload();
    // The payload bytes of the chunk: the message when it is complete and not protocol control.
    MediaMessage* readPayload(bool& stop);
    ChunkStream* streamOf(int32_t csid);
    void fail();
    uint32_t clockMs() const;
    bool raise(ChunkEvent event, void* argument, uint32_t value);

    StreamConnection* m_clock;
    ReadCallback m_read;
    EventCallback m_event;
    void* m_user;

    // The chunk streams, newest first, and an index of them by id.
    ChunkStream* m_streams = nullptr;
    std::unordered_map<int32_t, ChunkStream*> m_byId;
    ChunkStream* m_current = nullptr;
    State m_state = kBasicHeader;
    uint8_t m_basicHeader[3] {};
    uint8_t m_header[11] {};
    int32_t m_headerLength = 0;
    int32_t m_position = 0;
    int32_t m_remaining = 0;
    int32_t m_chunkSize = 128;
    bool m_more = false;

    uint8_t m_peerVersion = 0;
    bool m_versionRead = false;
    int32_t m_handshakeRemaining = 2 * kHandshakeBlockSize;
    std::unique_ptr<uint8_t[]> m_handshakeBlock;
    uint32_t m_s1StartTime = 0;

    uint32_t m_ackWindow = 250000;
    uint32_t m_lastAcked = 0;
    uint32_t m_received = 0;
    bool m_acksEnabled = true;
    bool m_failed = false;
};

} // namespace tapestry
