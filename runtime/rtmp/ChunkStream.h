#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>

namespace tapestry {

class MediaMessage;

// What the chunk reader tells its connection (the event callback's event numbers).
enum class ChunkEvent : int32_t {
    // Argument: a 4-byte message holding the byte count to acknowledge (borrowed).
    AcknowledgementToSend = 1,
    // Value: the peer's sequence number.
    AcknowledgementReceived = 2,
    NoHandshake = 3,
    // Argument: the User Control message (borrowed).
    UserControl = 5,
    // Value: the version byte the peer answered with; handled means a version above 2.
    PeerVersion = 6,
    // Argument: the peer's first 1536-byte block; value: the milliseconds it took to arrive.
    HandshakeBlock1 = 7,
    // Argument: the peer's second block.
    HandshakeBlock2 = 8,
    // Value: the window; argument: the limit type byte.
    PeerBandwidth = 9,
    // Value: the peer's acknowledgement window.
    WindowAcknowledgementSize = 10,
};

// One chunk stream id of the chunk layer, on either side. On the reader's side it is the state of a
// chunk stream the peer uses; on the writer's side it is a source of messages, owned by the writer
// from addSource on. The saved message header is kept as it travels: three-byte big-endian
// timestamp and length fields, the type byte, a little-endian stream id and the big-endian extended
// timestamp.
struct ChunkStream {
    // The next message of a source (the writer takes the reference), with its stream id and its
    // timestamp on the player clock; null when there is none.
    using Producer = MediaMessage* (*)(void* user, int32_t parameter, uint32_t* streamId, uint32_t* timestamp);

    ChunkStream() = default;
    ChunkStream(Producer producer, void* producerUser)
        : produce(producer)
        , user(producerUser)
    {
    }
    // Releases the message in progress.
    ~ChunkStream();
    ChunkStream(const ChunkStream&) = delete;
    ChunkStream& operator=(const ChunkStream&) = delete;

    ChunkStream* next = nullptr;
    Producer produce = nullptr;
    void* user = nullptr;
    int32_t parameter = 0;
    uint32_t weight = 1;
    // Picks within the writer's last 100.
    int32_t picks = 0;
    // No message on the current pick.
    bool blocked = false;
    bool removing = false;
    // Set when the producer had nothing; whoever feeds the source reads and clears it under lock.
    bool idle = false;
    TMutex lock;

    MediaMessage* message = nullptr;
    uint32_t nextStreamId = 0;
    int32_t nextTimestamp = 0;
    // Payload bytes of message already read or written.
    int32_t done = 0;
    int32_t csid = 0;
    // Reader: the running timestamp; writer: the timestamp of the last message sent.
    int32_t prevTimestamp = 0;

    uint8_t tsField[3] {};
    uint8_t lengthField[3] {};
    uint8_t typeField = 0;
    uint8_t streamIdField[4] {};
    uint8_t extendedTimestamp[4] {};
    // Writer: the saved timestamp is a delta (a format 1 or 2 header), not a format 0's absolute one.
    bool savedIsDelta = false;

    uint32_t savedTimestampField() const { return read24(tsField); }
    // The saved timestamp: the extended one when the field is 0xFFFFFF.
    uint32_t savedTimestamp() const;
    // Stores a timestamp or delta, with the extended form from 0xFFFFFF on.
    void saveTimestamp(uint32_t value);
    bool hasExtendedTimestamp() const { return savedTimestampField() == 0xFFFFFF; }
    uint32_t savedLength() const { return read24(lengthField); }
    void saveLength(uint32_t length) { write24(lengthField, length); }
    uint32_t savedStreamId() const;
    void saveStreamId(uint32_t id);

    // The message header's length in a chunk of the format (0 to 3): 11, 7, 3 or 0 bytes.
    static int32_t messageHeaderLength(int32_t format) { return format == 3 ? 0 : 11 - 4 * format; }

    static uint32_t read24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
    static void write24(uint8_t* p, uint32_t v)
    {
        p[0] = uint8_t(v >> 16);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v);
    }
    static uint32_t read32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | read24(p + 1); }
    static void write32(uint8_t* p, uint32_t v)
    {
        p[0] = uint8_t(v >> 24);
        write24(p + 1, v);
    }
};

} // namespace tapestry
