/*
 * Cuts appended chunks of any size into whole media messages and posts them to a stream. An append
 * lends its bytes to the queue and then repeats readStep until a step yields nothing: the readers
 * first probe for a file header, then the chosen one delivers a message, whose timestamp is
 * shifted before it is posted. A message cut off by the end of a chunk stays half built in the
 * reader, and unread bytes move into the queue's own buffer, so the next append carries on from
 * there.
 */
#include "runtime/netstream/AppendBytesInput.h"

#include "runtime/netstream/NetStreamCore.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

// ---- AppendByteQueue ----

void AppendByteQueue::setInput(const uint8_t* bytes, uint32_t length)
{
    // Borrowed, not copied: keepRemainder must run before the caller's buffer goes away.
    m_input = bytes;
    m_inputLength = length;
    m_inputPos = 0;
}

uint64_t AppendByteQueue::available() const
{
    return uint64_t(m_held.size() - m_heldPos) + uint64_t(m_inputLength - m_inputPos);
}

bool AppendByteQueue::peek(uint8_t* out, uint32_t n) const
{
    if (available() < n)
        return false;
    // Held bytes are older than the input, so they go first: with 3 held and n = 9, 3 come from
    // the held buffer and 6 from the input.
    uint32_t fromHeld = std::min<uint32_t>(n, uint32_t(m_held.size() - m_heldPos));
    if (fromHeld)
        std::memcpy(out, m_held.data() + m_heldPos, fromHeld);
    if (n > fromHeld)
        std::memcpy(out + fromHeld, m_input + m_inputPos, n - fromHeld);
    return true;
}

uint32_t AppendByteQueue::readSome(uint8_t* out, uint32_t n)
{
    uint32_t taken = 0;
    uint32_t heldLeft = uint32_t(m_held.size() - m_heldPos);
    uint32_t fromHeld = std::min(n, heldLeft);
    if (fromHeld) {
        if (out)
            std::memcpy(out, m_held.data() + m_heldPos, fromHeld);
        m_heldPos += fromHeld;
        taken += fromHeld;
        if (m_heldPos == m_held.size()) {
            m_held.clear();
            m_heldPos = 0;
        }
    }
    uint32_t fromInput = std::min(n - taken, m_inputLength - m_inputPos);
    if (fromInput) {
        if (out)
            std::memcpy(out + taken, m_input + m_inputPos, fromInput);
        m_inputPos += fromInput;
        taken += fromInput;
    }
    // Dropped bytes count too, so the count stays a position in the stream.
    m_consumed += taken;
    return taken;
}

bool AppendByteQueue::read(uint8_t* out, uint32_t n)
{
    if (available() < n)
        return false;
    readSome(out, n);
    return true;
}

bool AppendByteQueue::skip(uint32_t n) { return read(nullptr, n); }

void AppendByteQueue::keepRemainder()
{
    if (available() == 0) {
        m_held.clear();
        m_held.shrink_to_fit();
        m_heldPos = 0;
    } else {
        // Built apart from m_held because part of it is copied from there; held bytes go before
        // input bytes to keep the stream order.
        std::vector<uint8_t> kept;
        kept.reserve(size_t(available()));
        kept.insert(kept.end(), m_held.begin() + m_heldPos, m_held.end());
        kept.insert(kept.end(), m_input + m_inputPos, m_input + m_inputLength);
        m_held = std::move(kept);
        m_heldPos = 0;
    }
    m_input = nullptr;
    m_inputLength = m_inputPos = 0;
}

// ---- FlvTagReader ----

FlvTagReader::FlvTagReader(AppendBytesInput& input, NetStreamCore* stream)
    : m_input(input)
    , m_stream(stream)
{
}

FlvTagReader::~FlvTagReader() { reset(); }

// Consumes bytes only when it recognises the header, so a refusal leaves the queue intact for
// another reader.
void FlvTagReader::probe(bool* enoughData, bool* recognised)
{
    uint8_t header[9];
    *enoughData = m_input.queue.peek(header, 9);
    *recognised = false;
    if (!*enoughData || header[0] != 'F' || header[1] != 'L' || header[2] != 'V')
        return;
    uint32_t dataOffset
        = (uint32_t(header[5]) << 24) | (uint32_t(header[6]) << 16) | (uint32_t(header[7]) << 8) | header[8];
    // A header must at least cover its own 9 bytes; a smaller offset would make the skip below wrap
    // and swallow some 4 GB of the stream.
    if (dataOffset < 9)
        return;
    *recognised = true;
    m_videoSeen = header[4] & 1;
    // An offset of 9 leaves 9 - 5 = 4 bytes to skip, an offset of 13 leaves 8.
    m_input.queue.skip(9);
    // The rest of the header beyond 9 bytes plus the first previous-tag size.
    m_skipCount = uint64_t(dataOffset) - 5;
}

// The skip count, the partial message and its body count are members, so a null return at any
// stage loses nothing and the next call resumes there.
MediaMessage* FlvTagReader::nextMessage()
{
    AppendByteQueue& queue = m_input.queue;
    if (m_skipCount) {
        if (queue.available() < m_skipCount)
            return nullptr;
        while (m_skipCount) {
            uint32_t step = uint32_t(std::min<uint64_t>(m_skipCount, 0x40000000));
            queue.skip(step);
            m_skipCount -= step;
        }
    }
    if (!m_partial) {
        // Taken before the header is read, so that a seek point names the tag's first byte.
        uint64_t position = queue.consumed();
        uint8_t header[MediaMessage::kHeaderSize];
        if (!queue.read(header, MediaMessage::kHeaderSize))
            return nullptr;
        m_tagPosition = position;
        m_partialSize = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
        m_partial = MediaMessage::create(0);
        m_partial->setHeader(header);
        m_partial->setLength(0);
        m_bodyRead = 0;
    }
    // Copy what has arrived of the payload. The message grows with what arrives (doubling, so that
    // a payload given a byte at a time is not copied once per byte), never to the announced size
    // ahead of the bytes.
    uint32_t remaining = m_partialSize - m_bodyRead;
    uint32_t arrived = uint32_t(std::min<uint64_t>(remaining, queue.available()));
    if (arrived) {
        uint32_t needed = m_bodyRead + arrived;
        // With a capacity of 1000, 1001 bytes needed and 5000 announced, this grows to 2000.
        if (needed > m_partial->capacity()) {
            uint32_t doubled = m_partial->capacity() * 2;
            m_partial->grow(std::min(m_partialSize, std::max(needed, doubled)));
        }
        queue.readSome(m_partial->data() + m_bodyRead, arrived);
        m_bodyRead = needed;
        m_partial->setLength(needed);
    }
    if (m_bodyRead < m_partialSize)
        return nullptr;
    MediaMessage* message = m_partial;
    m_partial = nullptr;
    uint8_t type = message->type();
    bool seekPoint = false;
    // Until video turns up, each tag of another type is a seek point. After that only type 9 tags
    // with 1 in the upper half of their first byte (key frames) count: 0x17 does, 0x27 does not.
    if (!m_videoSeen) {
        if (type != 9 && type != 41)
            seekPoint = true;
        else
            m_videoSeen = true;
    }
    if (!seekPoint && m_videoSeen && type == 9 && message->length() > 0 && (message->data()[0] >> 4) == 1)
        seekPoint = true;
    if (seekPoint && m_stream)
        m_stream->callSeekPoint(double(message->timestamp()) / 1000.0, double(m_tagPosition));
    // The size field behind the tag is skipped at the next call, so a finished message does not
    // wait for those 4 bytes.
    m_skipCount = 4;
    return message;
}

// The next bytes are then taken as the start of a tag header.
void FlvTagReader::reset()
{
    m_skipCount = 0;
    if (m_partial) {
        m_partial->release();
        m_partial = nullptr;
    }
    m_bodyRead = 0;
}

// ---- AppendBytesInput ----

AppendBytesInput::AppendBytesInput(NetStreamCore* owner)
    : stream(owner)
{
    parsers.push_back(std::make_unique<FlvTagReader>(*this, owner));
}

AppendBytesInput::~AppendBytesInput() = default;

int32_t AppendBytesInput::append(const uint8_t* bytes, uint32_t length)
{
    // The append that discovers invalid input still returns 0; later ones are refused until
    // resetParserState clears the flag.
    if (invalid)
        return invalid;
    if (busy)
        return busy;
    // An append reached from within the pump is refused instead of replacing the input in use.
    busy = true;
    if (length)
        queue.setInput(bytes, length);
    while (readStep()) { }
    queue.keepRemainder();
    busy = false;
    return 0;
}

bool AppendBytesInput::readStep()
{
    if (needsProbe) {
        bool allEnough = true;
        for (auto& parser : parsers) {
            bool enough = false;
            bool recognised = false;
            parser->probe(&enough, &recognised);
            if (enough && recognised) {
                current = parser.get();
                needsProbe = false;
                break;
            }
            // Input is invalid only when each reader had enough bytes and none knew them;
            // otherwise the probe is repeated at the next append.
            allEnough = allEnough && enough;
        }
        if (needsProbe) {
            if (allEnough)
                invalid = true;
            return false;
        }
    }
    if (!current)
        return false;
    MediaMessage* message = current->nextMessage();
    if (!message)
        return false;
    uint32_t ts = message->timestamp();
    if (rebasePending) {
        // The first message after a reset lands on the last time put out. With a base of 5000 and
        // ts 20000 the offset is 15000, so a later ts of 20040 goes out as 5040.
        timestampOffset = int32_t(ts - uint32_t(rebaseBase));
        rebasePending = false;
    }
    // In 64 bits a time before the offset turns negative and is clamped to 0 instead of wrapping.
    int64_t out = int64_t(ts) - int64_t(timestampOffset);
    lastOutputTimestamp = out > 0 ? uint32_t(out) : 0;
    if (timestampOffset != 0)
        message->setTimestamp(lastOutputTimestamp);
    // Clearing bit 0x20 treats types 41 and 9 alike; endSequence needs both values.
    if ((message->type() & ~0x20) == 9) {
        lastVideoCodec = message->length() ? (message->data()[0] & 0x0F) : 0;
        lastVideoStreamId = message->streamId();
    }
    post(message);
    return true;
}

void AppendBytesInput::post(MediaMessage* message)
{
    if (stream)
        stream->postMessage(message, true);
    else
        message->release();
}

uint32_t AppendBytesInput::streamIdOfStream() const { return stream ? stream->streamId.load() : 0; }

void AppendBytesInput::resetParserState()
{
    // Must be tested before the count is zeroed below. If nothing was consumed since the last
    // reset, the earlier rebase stays as it is.
    if (queue.consumed() != 0) {
        rebasePending = true;
        rebaseBase = int32_t(lastOutputTimestamp);
    }
    if (current)
        current->reset();
    queue.setConsumed(0);
    invalid = false;
    MediaMessage* flush = MediaMessage::create(0);
    flush->setType(8);
    flush->setTimestamp(lastOutputTimestamp);
    flush->setStreamId(streamIdOfStream());
    flush->flags |= MediaMessage::kFlushMark;
    post(flush);
}

void AppendBytesInput::reset(bool begin)
{
    resetParserState();
    // After a seek the chosen reader goes straight on with tags; only a begin expects a file
    // header again.
    if (begin)
        needsProbe = true;
}

void AppendBytesInput::endSequence()
{
    if (invalid)
        return;
    // 0x17 is a key frame of codec 7, and the 2 after it is the end-of-sequence packet type, at
    // which AvcVideoDecoder gives out the pictures it still holds.
    if (lastVideoCodec == 7) {
        static const uint8_t kEnd[6] = { 0x17, 0x02, 0, 0, 0, 0 };
        MediaMessage* end = MediaMessage::create(6);
        end->setType(9);
        std::memcpy(end->data(), kEnd, 6);
        end->setTimestamp(lastOutputTimestamp);
        end->setStreamId(lastVideoStreamId);
        post(end);
    }
    MediaMessage* empty = MediaMessage::create(0);
    empty->setType(8);
    empty->setTimestamp(lastOutputTimestamp);
    empty->setStreamId(streamIdOfStream());
    post(empty);
    if (current)
        current->reset();
    if (stream)
        stream->bufferManager.markEndOfStream();
}

} // namespace tapestry
