/*
 * Sends the client's half of the handshake, then interleaves the messages of several sources as
 * RTMP chunks. A call to produce advances the handshake or writes at most one chunk; schedule
 * picks the source by weight, beginChunk chooses the shortest header the peer can decode, and
 * writeChunk resumes wherever the write callback last stopped taking bytes. Protocol control
 * travels through a source of its own on chunk stream 2, fed by two queues. Events from the
 * reading side arrive through onReaderEvent, which supplies the second handshake block, queues
 * acknowledgements and adjusts the send limit. The shared state is guarded by m_lock.
 */
#include "runtime/rtmp/RtmpChunkWriter.h"

#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace tapestry {

namespace {

constexpr int32_t kControlChunkStream = 2;
constexpr uint32_t kControlWeight = 1000;
constexpr int32_t kHighestChunkStream = 65599;
constexpr uint8_t kSetChunkSize = 1;
constexpr uint8_t kAbortMessage = 2;
constexpr uint8_t kAcknowledgement = 3;
constexpr uint8_t kWindowAcknowledgementSize = 5;
// An audio message in progress raises the outgoing chunk size up to this.
constexpr uint32_t kAudioChunkSize = 1024;
constexpr int32_t kMinimumWindow = 1000;

void releaseAll(std::deque<MediaMessage*>& queue)
{
    for (MediaMessage* message : queue)
        message->release();
    queue.clear();
}

// The out parameters are left alone when there is no message; schedule sets them to 0 beforehand
// and ignores them in that case.
MediaMessage* produceFromChannel(void* user, int32_t, uint32_t* streamId, uint32_t* timestamp)
{
    MediaMessage* message = static_cast<MessageChannel*>(user)->produce();
    if (message) {
        *streamId = message->streamId();
        *timestamp = message->timestamp();
    }
    return message;
}

} // namespace

// The source keeps a bare pointer to the channel, so the channel has to outlive it.
std::unique_ptr<ChunkStream> makeChannelSource(MessageChannel& channel)
{
    return std::make_unique<ChunkStream>(&produceFromChannel, &channel);
}

RtmpChunkWriter::RtmpChunkWriter(StreamConnection* clock, uint32_t startTime, WriteCallback write, void* user)
    : m_clock(clock)
    , m_startTime(startTime)
    , m_write(write)
    , m_user(user)
{
    auto control = std::make_unique<ChunkStream>(&produceControl, this);
    control->csid = kControlChunkStream;
    m_controlSource = addSource(std::move(control), kControlWeight, 0);
}

RtmpChunkWriter::~RtmpChunkWriter()
{
    // reset takes the same lock again, as do other nested calls here such as queueControl under
    // onReaderEvent, so TMutex has to be recursive.
    std::lock_guard<TMutex> held(m_lock);
    reset();
    while (ChunkStream* source = m_sources) {
        m_sources = source->next;
        delete source;
    }
}

uint32_t RtmpChunkWriter::clockMs() const { return m_clock ? m_clock->clockMs() : 0; }

void RtmpChunkWriter::setClock(StreamConnection* clock)
{
    std::lock_guard<TMutex> held(m_lock);
    m_clock = clock;
}

// User control messages go out only while no protocol control is waiting. The popped message
// passes to the scheduler with the reference the queue held.
MediaMessage* RtmpChunkWriter::produceControl(void* user, int32_t, uint32_t* streamId, uint32_t* timestamp)
{
    auto* writer = static_cast<RtmpChunkWriter*>(user);
    std::deque<MediaMessage*>& queue
        = writer->m_controlQueue.empty() ? writer->m_userControlQueue : writer->m_controlQueue;
    if (queue.empty())
        return nullptr;
    MediaMessage* message = queue.front();
    queue.pop_front();
    *streamId = message->streamId();
    *timestamp = message->timestamp();
    return message;
}

// The list is sorted by id, and a new source gets the lowest free one from 3 up. With 2, 3 and 5
// in use, the walk steps over 2, moves on to 4 at 3, stops at 5 and inserts 4 before it. The
// control source arrives with its id set and goes to the front. When no id is left the source is
// destroyed and null returned.
ChunkStream* RtmpChunkWriter::addSource(std::unique_ptr<ChunkStream> source, uint32_t weight, int32_t parameter)
{
    std::lock_guard<TMutex> held(m_lock);
    source->weight = weight;
    source->parameter = parameter;
    ChunkStream** link = &m_sources;
    if (source->csid != kControlChunkStream) {
        int32_t csid = 3;
        while (*link && (*link)->csid <= csid) {
            if ((*link)->csid == csid)
                ++csid;
            link = &(*link)->next;
        }
        if (csid > kHighestChunkStream)
            return nullptr;
        source->csid = csid;
    }
    ChunkStream* added = source.release();
    added->next = *link;
    *link = added;
    m_totalWeight += int32_t(weight);
    // Everyone starts level again; otherwise a newcomer with no picks would win round after round
    // until it caught up.
    resetPicks();
    return added;
}

// Only sets a flag, because the source may be in the middle of a chunk; removeMarked deletes it
// when the scheduler next runs. The control source is refused, since aborts and acknowledgements
// travel through it.
void RtmpChunkWriter::markForRemoval(ChunkStream* source)
{
    std::lock_guard<TMutex> held(m_lock);
    if (source && source != m_controlSource)
        source->removing = true;
}

// Takes over the caller's reference: the message is stamped with the time of queueing and released
// by reset if it is never sent.
void RtmpChunkWriter::queueControl(MediaMessage* message)
{
    std::lock_guard<TMutex> held(m_lock);
    message->setTimestamp(clockMs());
    m_controlQueue.push_back(message);
}

void RtmpChunkWriter::queueUserControl(MediaMessage* message)
{
    std::lock_guard<TMutex> held(m_lock);
    message->setTimestamp(clockMs());
    m_userControlQueue.push_back(message);
}

void RtmpChunkWriter::queueControlValue(uint8_t type, uint32_t value)
{
    MediaMessage* message = nullptr;
    try {
        message = MediaMessage::create(4);
    } catch (const std::bad_alloc&) {
        return;
    }
    message->setType(type);
    ChunkStream::write32(message->data(), value);
    queueControl(message);
}

// Drops queued control messages and the position within a chunk; the sources, the handshake state
// and the byte counters stay as they are.
void RtmpChunkWriter::reset()
{
    std::lock_guard<TMutex> held(m_lock);
    m_current = nullptr;
    m_state = kBasicHeader;
    m_basicHeaderLength = m_position = m_remaining = 0;
    releaseAll(m_controlQueue);
    releaseAll(m_userControlQueue);
    resetPicks();
}

void RtmpChunkWriter::resetPicks()
{
    for (ChunkStream* source = m_sources; source; source = source->next)
        source->picks = 0;
    std::fill(std::begin(m_history), std::end(m_history), 0);
    m_historyIndex = 0;
}

// Advances offset by what was accepted, so a caller that keeps offset can repeat the call after
// false and send no byte twice. m_sent counts handshake bytes as well, and flow control compares
// against it.
bool RtmpChunkWriter::writeOut(const uint8_t* bytes, int32_t length, int32_t& offset, int32_t& produced)
{
    while (offset < length) {
        int32_t taken = m_write ? m_write(m_user, bytes + offset, length - offset) : 0;
        if (taken <= 0)
            return false;
        taken = std::min(taken, length - offset);
        offset += taken;
        produced += taken;
        m_sent += uint32_t(taken);
    }
    return true;
}

// Null does not mean that nothing happened: a handshake step or an unfinished message also gives
// null, and producedBytes tells whether any bytes went out.
MediaMessage* RtmpChunkWriter::produce(int32_t* producedBytes)
{
    std::lock_guard<TMutex> held(m_lock);
    int32_t produced = 0;
    MediaMessage* complete = nullptr;
    if (m_handshakeState != 3)
        handshakeStep(produced);
    else
        complete = writeChunk(produced);
    if (producedBytes)
        *producedBytes = produced;
    return complete;
}

// State 1 sends the version byte and the first block, state 2 waits for the peer's block and
// echoes it, and state 3 lets chunks through. The offsets are members, so a short write resumes in
// the same block.
void RtmpChunkWriter::handshakeStep(int32_t& produced)
{
    if (m_handshakeState == 1) {
        if (!m_c0Sent) {
            int32_t offset = 0;
            if (!writeOut(&m_version, 1, offset, produced))
                return;
            m_c0Sent = true;
        }
        if (m_version >= 3) {
            // Built once and kept until it is fully sent, so that a resumed write continues the
            // same bytes and not a block with a newer time.
            if (!m_c1Block) {
                m_c1Block.reset(new uint8_t[kHandshakeBlockSize]());
                uint32_t now = clockMs();
                ChunkStream::write32(m_c1Block.get(), now);
                // The odd offsets stay zero.
                uint8_t x = uint8_t(now);
                for (int32_t i = 8; i < kHandshakeBlockSize; i += 2) {
                    // The arithmetic wraps at 256: a clock of 0 gives 1, 118, 239 at offsets 8, 10
                    // and 12.
                    x = uint8_t(117 * x + 1);
                    m_c1Block[i] = x;
                }
            }
            if (!writeOut(m_c1Block.get(), kHandshakeBlockSize, m_c1Offset, produced))
                return;
            m_c1Block.reset();
        }
        m_c0c1Sent = true;
        m_handshakeState = 2;
        return;
    }
    // The block appears when the reader raises HandshakeBlock1; until then this returns with
    // nothing written.
    if (!m_c2Block || !writeOut(m_c2Block.get(), kHandshakeBlockSize, m_c2Offset, produced))
        return;
    m_c2Block.reset();
    m_handshakeState = 3;
}

MediaMessage* RtmpChunkWriter::writeChunk(int32_t& produced)
{
    // With a limit of 100000 and a window of 50000, sending pauses above 600000 bytes. A pending
    // acknowledgement lifts the pause, as the peer may itself be waiting for it before it sends
    // more.
    if (m_flowControl && !m_ackPending && m_sent > m_sendLimit + 10u * uint32_t(m_window))
        return nullptr;
    // A source is chosen only between chunks; once its header has begun, the chunk must be
    // finished before another stream may write.
    if (!m_current) {
        ChunkStream* source = schedule();
        if (!source)
            return nullptr;
        m_current = source;
        beginChunk(*source);
    }
    ChunkStream& source = *m_current;
    MediaMessage& message = *source.message;
    if (m_state == kBasicHeader) {
        if (!writeOut(m_basicHeader, m_basicHeaderLength, m_position, produced))
            return nullptr;
        m_state = kMessageHeader;
        m_position = 0;
    }
    if (m_state == kMessageHeader) {
        // The saved header as it travels; a shorter format sends only its leading fields.
        uint8_t header[11];
        std::memcpy(header, source.tsField, 3);
        std::memcpy(header + 3, source.lengthField, 3);
        header[6] = source.typeField;
        std::memcpy(header + 7, source.streamIdField, 4);
        if (!writeOut(header, ChunkStream::messageHeaderLength(m_format), m_position, produced))
            return nullptr;
        // Continuation chunks repeat the extended timestamp too, because the saved header still
        // asks for it.
        m_state = source.hasExtendedTimestamp() ? kExtendedTimestamp : kPayload;
        m_position = 0;
    }
    if (m_state == kExtendedTimestamp) {
        if (!writeOut(source.extendedTimestamp, 4, m_position, produced))
            return nullptr;
        m_state = kPayload;
    }
    // Payload progress is counted in source.done, not m_position. If 128 bytes are due from offset
    // 128 and 50 are taken, done becomes 178 and m_remaining 78.
    int32_t end = source.done + m_remaining;
    bool whole = writeOut(message.data(), end, source.done, produced);
    m_remaining = end - source.done;
    if (!whole)
        return nullptr;
    m_current = nullptr;
    m_state = kBasicHeader;
    if (uint32_t(source.done) < message.length()) {
        if (message.kind() == 0) {
            uint32_t wanted = std::min(message.length(), kAudioChunkSize);
            // This only queues the request. m_chunkSize changes once that control message has gone
            // out in full, so chunks sent before it keep the size the peer still expects.
            if (uint32_t(m_chunkSize) < wanted)
                queueControlValue(kSetChunkSize, wanted);
        }
        return nullptr;
    }
    // Moved forward only when the message is complete, as the next message's delta is measured
    // from the last one sent.
    source.prevTimestamp = source.nextTimestamp;
    source.message = nullptr;
    source.done = 0;
    if (source.csid == kControlChunkStream) {
        if (message.type() == kSetChunkSize)
            m_chunkSize = int32_t(ChunkStream::read32(message.data()));
        else if (message.type() == kAcknowledgement)
            m_ackPending = false;
    }
    return &message;
}

// Fixes the format, the basic header and the payload size of one chunk. The saved header fields
// serve both as the bytes to send and as the memory of what the peer already knows, so they change
// only when the chosen format transmits them.
void RtmpChunkWriter::beginChunk(ChunkStream& source)
{
    MediaMessage& message = *source.message;
    m_format = 3;
    // A message that has already sent payload continues with format 3, which repeats nothing.
    if (source.done == 0) {
        int32_t timestamp = source.nextTimestamp;
        int32_t delta = int32_t(uint32_t(timestamp) - uint32_t(source.prevTimestamp));
        bool sameLength = message.length() == source.savedLength() && message.type() == source.typeField;
        // Without a usable earlier timestamp, with another stream id or with time running
        // backwards, the full header is needed. Otherwise, after an absolute 1000, an equal-sized
        // message of the same type at 1020 takes format 2 with delta 20, the next at 1040 takes
        // format 3, and one of another length at 1060 takes format 1.
        if (source.nextStreamId == source.savedStreamId() && delta >= 0 && source.prevTimestamp != 0) {
            // A format 3 right after a format 0 is read by some peers as a delta of 0 and by others as
            // the absolute timestamp again, so the first delta always goes in a header of its own.
            if (!sameLength)
                m_format = 1;
            else if (!source.savedIsDelta || uint32_t(delta) != source.savedTimestamp())
                m_format = 2;
            if (m_format != 3) {
                source.saveTimestamp(uint32_t(delta));
                source.savedIsDelta = true;
            }
        } else {
            m_format = 0;
            source.saveStreamId(source.nextStreamId);
            source.saveTimestamp(uint32_t(timestamp));
            source.savedIsDelta = false;
        }
        if (m_format <= 1) {
            source.saveLength(message.length());
            source.typeField = message.type();
        }
    }
    uint8_t formatBits = uint8_t(m_format << 6);
    int32_t csid = source.csid;
    if (csid < 64) {
        m_basicHeader[0] = uint8_t(formatBits | csid);
        m_basicHeaderLength = 1;
    } else if (csid < 320) {
        m_basicHeader[0] = formatBits;
        m_basicHeader[1] = uint8_t(csid - 64);
        m_basicHeaderLength = 2;
    } else {
        // The low byte comes first: id 400 leaves 336 after subtracting 64, stored as 80 and 1.
        m_basicHeader[0] = uint8_t(formatBits | 1);
        m_basicHeader[1] = uint8_t((csid - 64) % 256);
        m_basicHeader[2] = uint8_t((csid - 64) / 256);
        m_basicHeaderLength = 3;
    }
    m_state = kBasicHeader;
    m_position = 0;
    m_remaining = std::min(m_chunkSize, int32_t(message.length()) - source.done);
}

// Hands over the scheduled source's message whole, without writing chunks, and updates the source
// as if it had been sent.
MediaMessage* RtmpChunkWriter::pickNext(uint32_t* streamId, int32_t* timestamp)
{
    std::lock_guard<TMutex> held(m_lock);
    ChunkStream* source = schedule();
    if (!source)
        return nullptr;
    MediaMessage* message = source->message;
    source->message = nullptr;
    source->done = 0;
    source->prevTimestamp = source->nextTimestamp;
    if (streamId)
        *streamId = source->nextStreamId;
    if (timestamp)
        *timestamp = source->nextTimestamp;
    return message;
}

void RtmpChunkWriter::removeMarked()
{
    bool removed = false;
    for (ChunkStream** link = &m_sources; *link;) {
        ChunkStream* source = *link;
        if (!source->removing) {
            link = &source->next;
            continue;
        }
        // The peer may hold the first chunks of this message, so it is told to drop them.
        if (source->message)
            queueControlValue(kAbortMessage, uint32_t(source->csid));
        *link = source->next;
        m_totalWeight -= int32_t(source->weight);
        delete source;
        removed = true;
    }
    // The history may still name a deleted id, and a new source that received the same id would
    // lose picks for it.
    if (removed)
        resetPicks();
}

// Picks the source with the fewest recent picks relative to its share of the total weight. With
// one pick each, weights of 1000, 300 and 100 score 1.4, 4.67 and 14, so the first wins; a tie
// goes to the lower id. A source of weight 0 scores infinity and is served only when the weighted
// ones have nothing.
ChunkStream* RtmpChunkWriter::schedule()
{
    removeMarked();
    for (ChunkStream* source = m_sources; source; source = source->next)
        source->blocked = false;
    float total = float(m_totalWeight);
    for (;;) {
        ChunkStream* best = nullptr;
        float bestValue = 0;
        for (ChunkStream* source = m_sources; source; source = source->next) {
            if (source->blocked)
                continue;
            float share = float(source->weight) / total;
            float value = share > 0 ? float(source->picks) / share : std::numeric_limits<float>::infinity();
            if (!best || value < bestValue) {
                best = source;
                bestValue = value;
            }
        }
        if (!best)
            return nullptr;
        if (!best->message) {
            uint32_t streamId = 0;
            uint32_t timestamp = 0;
            MediaMessage* message = nullptr;
            if (!best->removing && best->produce)
                message = best->produce(best->user, best->parameter, &streamId, &timestamp);
            if (!message) {
                // Excluded for the rest of this call, so each round either returns a source or
                // leaves one fewer to try, and the loop ends.
                best->blocked = true;
                best->lock.lock();
                best->idle = true;
                best->lock.unlock();
                continue;
            }
            best->message = message;
            best->nextStreamId = streamId;
            // Times on the wire count from m_startTime.
            best->nextTimestamp = int32_t(timestamp - m_startTime);
            best->done = 0;
        }
        countPick(*best);
        return best;
    }
}

// Picks cover only the last kHistorySize choices: the new id replaces the oldest, whose source
// loses one. A 0 marks an unused slot, which no id can be confused with, as ids start at 2.
void RtmpChunkWriter::countPick(ChunkStream& source)
{
    ++source.picks;
    if (int32_t older = m_history[m_historyIndex]) {
        for (ChunkStream* s = m_sources; s; s = s->next) {
            if (s->csid == older) {
                --s->picks;
                break;
            }
        }
    }
    m_history[m_historyIndex] = source.csid;
    m_historyIndex = (m_historyIndex + 1) % kHistorySize;
}

void RtmpChunkWriter::onAcknowledgement(uint32_t ack)
{
    std::lock_guard<TMutex> held(m_lock);
    uint32_t previous = m_sentAtLastAck;
    m_sentAtLastAck = m_sent;
    uint32_t base = m_sent;
    // A smaller value than last time means the peer restarted its count, so the count of sent
    // bytes is moved down to match.
    if (ack < m_lastAck) {
        base = m_sent - m_lastAck;
        m_sent = base;
    }
    m_lastAck = ack;
    // What remains of the window after the bytes still unacknowledged: 500000 sent, 460000
    // acknowledged and a window of 100000 leave 60000.
    int32_t credit = int32_t(ack - base + uint32_t(m_window));
    uint32_t now = clockMs();
    uint32_t elapsed = now - m_lastAckTime;
    m_lastAckTime = now;
    if (credit < 0) {
        // More than a window is outstanding, so the limit is not raised past what was already
        // sent, and only the allowance in writeChunk remains.
        m_sendLimit = base;
        return;
    }
    // Bytes sent since the last acknowledgement beyond one window per second. With a window of
    // 100000, 50000 bytes in 200 ms overshoot by 30000 and reduce the new allowance to 70000; over
    // a full second there is no overshoot. The 64-bit product keeps window times elapsed from
    // overflowing.
    int64_t overshoot = int64_t(m_sent - previous) - int64_t(m_window) * int64_t(elapsed) / 1000;
    int64_t a = overshoot > 0 ? int64_t(m_window) - overshoot : int64_t(m_window);
    int64_t b = int64_t(credit) - m_window / 2 + 1;
    m_sendLimit = base + uint32_t(std::max(a, b));
}

void RtmpChunkWriter::onPeerBandwidth(int32_t window, uint8_t limitType)
{
    std::lock_guard<TMutex> held(m_lock);
    if (window < 1)
        return;
    window = std::max(window, kMinimumWindow);
    int32_t taken = m_window;
    // Type 0 always sets the window, type 1 can only lower it, and type 2 counts only if the last
    // of those two was type 0. From 50000, a type 1 of 80000 changes nothing, while a type 0 of
    // 80000 is taken, as is a type 2 of 60000 after it.
    if (limitType == 0 || limitType == 1) {
        m_lastLimitHard = limitType == 0;
        if (m_lastLimitHard || window < m_window)
            taken = window;
    } else if (limitType == 2 && window != m_window && m_lastLimitHard) {
        taken = window;
    }
    if (taken == m_window)
        return;
    m_window = taken;
    m_sendLimit += uint32_t(taken);
    queueControlValue(kWindowAcknowledgementSize, uint32_t(taken));
}

bool RtmpChunkWriter::onReaderEvent(ChunkEvent event, void* argument, uint32_t value)
{
    switch (event) {
    case ChunkEvent::AcknowledgementToSend: {
        auto* message = static_cast<MediaMessage*>(argument);
        if (!message)
            return false;
        std::lock_guard<TMutex> held(m_lock);
        // The reader releases its reference when this call returns, and the queue needs one of its
        // own.
        message->addRef();
        message->setType(kAcknowledgement);
        queueControl(message);
        m_ackPending = true;
        return true;
    }
    case ChunkEvent::AcknowledgementReceived:
        onAcknowledgement(value);
        return true;
    case ChunkEvent::PeerVersion:
        return value > 2;
    case ChunkEvent::HandshakeBlock1: {
        std::lock_guard<TMutex> held(m_lock);
        if (!m_c2Block && argument) {
            m_c2Block.reset(new uint8_t[kHandshakeBlockSize]);
            // Copied because the reader reuses its buffer for the next block. Bytes 4 to 7 of the
            // echo then carry the elapsed time the reader passed.
            std::memcpy(m_c2Block.get(), argument, kHandshakeBlockSize);
            ChunkStream::write32(m_c2Block.get() + 4, value);
            m_c2Offset = 0;
        }
        return true;
    }
    case ChunkEvent::HandshakeBlock2:
    case ChunkEvent::WindowAcknowledgementSize:
        return true;
    case ChunkEvent::PeerBandwidth:
        onPeerBandwidth(int32_t(value), argument ? *static_cast<const uint8_t*>(argument) : 0);
        return true;
    // UserControl ends up here and is reported as unhandled.
    default:
        return false;
    }
}

} // namespace tapestry
