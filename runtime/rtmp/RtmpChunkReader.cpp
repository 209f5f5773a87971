/*
 * Turns the server's byte stream into whole media messages, resuming wherever the last read ran
 * dry. readMessage finishes the handshake first, then drives a state machine that moves from basic
 * header to message header, optional extended timestamp and payload, once per chunk. Each chunk
 * stream keeps its own saved header and half-built message, so chunks of different streams may
 * interleave. Messages on chunk stream 2 are consumed by handleControl, which adjusts the parser
 * or raises events; the others go to the caller. A failure is final, since nothing clears
 * m_failed.
 */
#include "runtime/rtmp/RtmpChunkReader.h"

#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <new>

namespace tapestry {

namespace {

// A message's buffer is allocated whole up to this size; a longer one starts here and doubles as
// its chunks arrive, so that what a peer makes us hold follows what it actually sent.
constexpr uint32_t kWholeAllocation = 4096;

// A big-endian 32-bit value of a payload, zero past its end.
uint32_t payloadValue(const MediaMessage& message, uint32_t offset)
{
    uint8_t bytes[4] {};
    for (uint32_t i = 0; i < 4; ++i) {
        if (offset + i < message.length())
            bytes[i] = message.data()[offset + i];
    }
    return ChunkStream::read32(bytes);
}

} // namespace

RtmpChunkReader::RtmpChunkReader(StreamConnection* clock, ReadCallback read, EventCallback event, void* user)
    : m_clock(clock)
    , m_read(read)
    , m_event(event)
    , m_user(user)
    , m_handshakeBlock(new uint8_t[kHandshakeBlockSize])
{
}

RtmpChunkReader::~RtmpChunkReader()
{
    // The list owns the chunk streams; m_byId merely points at the same objects, so they are
    // deleted through the list alone.
    while (ChunkStream* stream = m_streams) {
        m_streams = stream->next;
        delete stream;
    }
}

uint32_t RtmpChunkReader::clockMs() const { return m_clock ? m_clock->clockMs() : 0; }

bool RtmpChunkReader::raise(ChunkEvent event, void* argument, uint32_t value)
{
    return m_event && m_event(m_user, event, argument, value);
}

void RtmpChunkReader::fail()
{
    m_failed = true;
    m_current = nullptr;
}

// On false, m_position keeps the number of bytes already stored, so the next call with the same
// dest and total carries on from there. On true it is back to 0 for the next field. A total of 0
// succeeds without reading, which is how a format 3 chunk passes the message header state.
bool RtmpChunkReader::fill(uint8_t* dest, int32_t total)
{
    while (m_position < total) {
        bool more = false;
        int32_t got = m_read ? m_read(m_user, dest + m_position, total - m_position, &more) : 0;
        if (got > 0) {
            m_position += std::min(got, total - m_position);
            m_received += uint32_t(got);
        }
        m_more = more;
        if (m_position < total && (got <= 0 || !more))
            return false;
    }
    m_position = 0;
    return true;
}

// Each stage is guarded by what is already done (m_versionRead, then m_handshakeRemaining at 3072,
// 1536 and 0), so a call that runs out of input can be repeated without raising an event twice.
bool RtmpChunkReader::readHandshake()
{
    if (!m_versionRead) {
        if (!fill(&m_peerVersion, 1))
            return false;
        m_versionRead = true;
        if (m_peerVersion == 1 || m_peerVersion == 2)
            m_acksEnabled = false;
        raise(ChunkEvent::PeerVersion, nullptr, m_peerVersion);
        if (m_peerVersion > 3) {
            fail();
            return false;
        }
        m_s1StartTime = clockMs();
    }
    if (m_handshakeRemaining > kHandshakeBlockSize) {
        if (!fill(m_handshakeBlock.get(), kHandshakeBlockSize))
            return false;
        m_handshakeRemaining = kHandshakeBlockSize;
        // The same buffer receives the second block next, so a handler that needs these bytes
        // later has to copy them during the call. The value is the milliseconds since the version
        // byte arrived.
        raise(ChunkEvent::HandshakeBlock1, m_handshakeBlock.get(), clockMs() - m_s1StartTime);
    }
    if (m_handshakeRemaining > 0) {
        if (!fill(m_handshakeBlock.get(), kHandshakeBlockSize))
            return false;
        m_handshakeRemaining = 0;
        raise(ChunkEvent::HandshakeBlock2, m_handshakeBlock.get(), 0);
        m_handshakeBlock.reset();
    }
    return true;
}

MediaMessage* RtmpChunkReader::readMessage(bool* moreAvailable)
{
    MediaMessage* message = nullptr;
    // From here on, stop means the input ran out, with m_state and m_position holding the place; a
    // finished control message leaves both stop and message unset, so the loop goes on to the next
    // chunk.
    bool stop = m_failed || (m_handshakeRemaining > 0 && !readHandshake());
    while (!stop && !message && !m_failed) {
        switch (m_state) {
        case kBasicHeader:
            stop = !readBasicHeader();
            break;
        case kExtraBasicHeader:
            if (!fill(m_basicHeader, m_remaining + 1))
                stop = true;
            else
                readExtraBasicHeader();
            break;
        case kMessageHeader:
            if (!fill(m_header, m_headerLength)) {
                stop = true;
                break;
            }
            saveHeader();
            // The saved header decides, not the bytes of this chunk, so a format 3 chunk is also
            // followed by the extended timestamp when its stream's last one was.
            if (m_current->hasExtendedTimestamp())
                m_state = kExtendedTimestamp;
            else
                beginPayload();
            break;
        case kExtendedTimestamp:
            if (!fill(m_current->extendedTimestamp, 4))
                stop = true;
            else
                beginPayload();
            break;
        case kPayload:
            message = readPayload(stop);
            break;
        }
    }
    if (moreAvailable)
        *moreAvailable = m_more && !m_failed;
    return message;
}

bool RtmpChunkReader::readBasicHeader()
{
    // readPayload clears m_current before it returns to this state, so a stream still set here
    // means the state is inconsistent.
    if (m_current) {
        fail();
        return false;
    }
    if (!fill(m_basicHeader, 1))
        return false;
    int32_t form = m_basicHeader[0] & 0x3F;
    m_remaining = form == 0 ? 1 : form == 1 ? 2 : 0;
    // The first byte is in; the extra bytes follow it.
    m_position = 1;
    m_state = kExtraBasicHeader;
    return true;
}

// Ids up to 63 sit in the first byte; 0 and 1 there announce one or two extra bytes. For example,
// a low part of 1 followed by the bytes 80 and 1 gives 80 + 256 + 64 = 400.
void RtmpChunkReader::readExtraBasicHeader()
{
    int32_t form = m_basicHeader[0] & 0x3F;
    int32_t csid = form;
    if (form == 0)
        csid = m_basicHeader[1] + 64;
    else if (form == 1)
        csid = m_basicHeader[1] + 256 * m_basicHeader[2] + 64;
    m_current = streamOf(csid);
    if (!m_current) {
        fail();
        return;
    }
    int32_t format = m_basicHeader[0] >> 6;
    m_headerLength = ChunkStream::messageHeaderLength(format);
    // A format 0 timestamp is absolute, and beginPayload adds the saved timestamp to
    // prevTimestamp, so the base has to be 0.
    if (format == 0)
        m_current->prevTimestamp = 0;
    m_state = kMessageHeader;
}

ChunkStream* RtmpChunkReader::streamOf(int32_t csid)
{
    auto found = m_byId.find(csid);
    if (found != m_byId.end())
        return found->second;
    ChunkStream* stream = nullptr;
    try {
        // The stream joins the list only after the index accepted it, so on a failed allocation
        // deleting it here leaves no dangling entry.
        stream = new ChunkStream();
        m_byId.emplace(csid, stream);
    } catch (const std::bad_alloc&) {
        delete stream;
        return nullptr;
    }
    stream->csid = csid;
    stream->next = m_streams;
    m_streams = stream;
    return stream;
}

// Header lengths of 11, 7, 3 and 0 nest, so fields that a shorter header omits keep the values of
// the stream's previous one.
void RtmpChunkReader::saveHeader()
{
    ChunkStream& s = *m_current;
    if (m_headerLength >= 3)
        std::copy(m_header, m_header + 3, s.tsField);
    if (m_headerLength >= 7) {
        std::copy(m_header + 3, m_header + 6, s.lengthField);
        s.typeField = m_header[6];
    }
    if (m_headerLength >= 11)
        std::copy(m_header + 7, m_header + 11, s.streamIdField);
}

void RtmpChunkReader::beginPayload()
{
    ChunkStream& s = *m_current;
    // A message already in progress means this is a continuation chunk, and its timestamp must not
    // be added a second time.
    if (!s.message) {
        uint32_t length = s.savedLength();
        if (length > kMaxMessageLength) {
            fail();
            return;
        }
        // For instance, an absolute 1000, then a delta of 20, then a format 3 header starting a
        // new message give 1000, 1020 and 1040.
        s.prevTimestamp = int32_t(uint32_t(s.prevTimestamp) + s.savedTimestamp());
        try {
            s.message = MediaMessage::create(std::min(length, kWholeAllocation));
        } catch (const std::bad_alloc&) {
            fail();
            return;
        }
        uint8_t header[MediaMessage::kHeaderSize] {};
        header[0] = s.typeField;
        ChunkStream::write24(header + 1, length);
        s.message->setHeader(header);
        s.message->setTimestamp(uint32_t(s.prevTimestamp));
        s.message->setStreamId(s.savedStreamId() & 0xFFFFFF);
        s.done = 0;
    }
    int32_t missing = int32_t(s.message->length()) - s.done;
    // A chunk size announced with its top bit set is negative here, which makes m_remaining
    // negative and fails the reader.
    m_remaining = std::min(m_chunkSize, missing);
    if (m_remaining < 0) {
        fail();
        return;
    }
    m_state = kPayload;
}

MediaMessage* RtmpChunkReader::readPayload(bool& stop)
{
    ChunkStream& s = *m_current;
    MediaMessage& message = *s.message;
    uint32_t needed = uint32_t(s.done) + uint32_t(m_remaining);
    // With 128-byte chunks and a 10000-byte message, the 33rd chunk needs 4224 bytes, so the
    // buffer grows from 4096 to 8192, and later to 10000 rather than 16384.
    if (needed > message.capacity()) {
        uint32_t wanted = std::min(std::max(needed, message.capacity() * 2), message.length());
        if (!message.grow(wanted)) {
            fail();
            return nullptr;
        }
    }
    m_position = 0;
    if (!fill(message.data() + s.done, m_remaining)) {
        // Partial progress moves into done and m_remaining, so the next call reads just the rest
        // of this chunk to the right place.
        s.done += m_position;
        m_remaining -= m_position;
        m_position = 0;
        stop = true;
        return nullptr;
    }
    s.done += m_remaining;
    m_remaining = 0;
    // Cleared before handleControl runs, because an abort spares the stream that is current.
    m_current = nullptr;
    m_state = kBasicHeader;
    if (uint32_t(s.done) < message.length())
        return nullptr;
    MediaMessage* complete = s.message;
    s.message = nullptr;
    s.done = 0;
    if (s.csid != 2)
        return complete;
    handleControl(complete);
    complete->release();
    return nullptr;
}

void RtmpChunkReader::handleControl(MediaMessage* message)
{
    uint32_t value = payloadValue(*message, 0);
    switch (message->type()) {
    case 1:
        // Takes effect from the next chunk, since beginPayload fixes the size of a chunk when it
        // starts.
        m_chunkSize = int32_t(value);
        break;
    case 2: {
        auto found = m_byId.find(int32_t(value));
        // When a message is handed in from outside, the current stream may be in mid-chunk, and
        // readPayload would then use the message released here.
        if (found != m_byId.end() && found->second->message && found->second != m_current) {
            found->second->message->release();
            found->second->message = nullptr;
            found->second->done = 0;
        }
        break;
    }
    case 3:
        raise(ChunkEvent::AcknowledgementReceived, nullptr, value);
        break;
    case 4:
        raise(ChunkEvent::UserControl, message, 0);
        break;
    case 5:
        m_ackWindow = value;
        raise(ChunkEvent::WindowAcknowledgementSize, nullptr, value);
        maybeAcknowledge(1);
        break;
    case 6: {
        uint8_t limitType = message->length() > 4 ? message->data()[4] : 0;
        raise(ChunkEvent::PeerBandwidth, &limitType, value);
        break;
    }
    default:
        fail();
        break;
    }
}

void RtmpChunkReader::maybeAcknowledge(int32_t shift)
{
    if (!m_acksEnabled || m_received - m_lastAcked <= (m_ackWindow >> shift))
        return;
    // Restarts the count before 32 bits overflow: 0xF0000010 received with 0xEFFE0010 acknowledged
    // becomes 0x20000. The acknowledged value thus drops below the previous one, which is the sign
    // of a restart.
    if (m_received >= 0xF0000000u)
        m_received -= m_lastAcked;
    m_lastAcked = m_received;
    MediaMessage* ack = nullptr;
    try {
        ack = MediaMessage::create(4);
    } catch (const std::bad_alloc&) {
        return;
    }
    ChunkStream::write32(ack->data(), m_lastAcked);
    // The message has no type yet and is released right after the call, so a handler that queues
    // it must set the type and add a reference.
    raise(ChunkEvent::AcknowledgementToSend, ack, m_lastAcked);
    ack->release();
}

} // namespace tapestry
