// The buffer manager's seek inside what it holds: the back lists and the playback queues are
// rearranged around the target, with the set-up messages the new position needs put in front.

#include "runtime/netstream/BufferManager.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/rtmp/MediaMessage.h"

#include <cstdint>
#include <cstring>

namespace tapestry {

namespace buffer_seek {

constexpr int32_t kAudio = 0;
constexpr int32_t kVideo = 1;
constexpr int32_t kData = 2;

// The low four bits of the first byte are the FLV codec id, 7 for AVC. The length test lets
// callers read the second byte once this holds.
bool isAvc(const MediaMessage* m) { return m->type() == 9 && m->length() > 1 && (m->data()[0] & 0x0F) == 7; }

int32_t frameType(const MediaMessage* m) { return m->length() ? m->data()[0] >> 4 : 0; }

// The time a frame is shown: its timestamp plus, for AVC, the signed 24-bit composition offset in
// bytes 2 to 4. The sum is 64 bits wide, so a negative result or one past the 32-bit limit does
// not wrap.
int64_t presentationTime(const MediaMessage* m)
{
    int64_t time = m->timestamp();
    if (isAvc(m) && m->length() >= 5) {
        const uint8_t* p = m->data() + 2;
        int32_t offset = int32_t((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        // Sign extension from 24 bits: FF FF D8 reads as 16777176 and becomes -40, so a timestamp
        // of 1000 gives 960.
        if (offset & 0x800000)
            offset -= 0x1000000;
        time += offset;
    }
    return time;
}

bool isCommandFrame(const MediaMessage* m) { return m->type() == 9 && m->length() >= 2 && frameType(m) == 5; }

bool isKeyFrame(const MediaMessage* m) { return m->length() > 0 && frameType(m) == 1; }

bool isAvcSequenceHeader(const MediaMessage* m) { return isAvc(m) && m->data()[1] == 0 && frameType(m) != 5; }

// Such packets can carry the key frame type without holding a picture, so the video seek must rule
// them out as a starting point.
bool isAvcHeaderOrEnd(const MediaMessage* m) { return isAvc(m) && (m->data()[1] == 0 || m->data()[1] == 2); }

bool isAacSequenceHeader(const MediaMessage* m)
{
    return m->kind() == 0 && m->length() >= 2 && (m->data()[0] >> 4) == 10 && m->data()[1] == 0;
}

// A copy of a set-up message re-timed to time; its own time is kept as the pre-seek time.
MediaMessage* retimedCopy(const MediaMessage* m, uint32_t time)
{
    MediaMessage* copy = m->copy();
    copy->next = copy->prev = nullptr;
    copy->preSeekTime = static_cast<int32_t>(m->timestamp());
    copy->setTimestamp(time);
    return copy;
}

} // namespace buffer_seek

bool BufferManager::isOnMetaData(const MediaMessage* message)
{
    // The first value of the data body: an AMF0 string (or long string), or after the switch to AMF3
    // an inline AMF3 string.
    if (!message)
        return false;
    const uint8_t* p = message->data();
    uint32_t n = message->length();
    if (n && message->type() == 15 && p[0] == 0) {
        ++p;
        --n;
    }
    static const char kName[] = "onMetaData";
    constexpr uint32_t kNameLength = sizeof kName - 1;
    // The exact length is compared first, so a longer name with the same start fails, and the
    // bytes are read only when all of them lie inside the body.
    auto matches = [&](uint32_t at, uint64_t length) {
        return length == kNameLength && uint64_t(at) + length <= n && std::memcmp(p + at, kName, kNameLength) == 0;
    };
    if (n >= 3 && p[0] == 0x02)
        return matches(3, (uint32_t(p[1]) << 8) | p[2]);
    if (n >= 5 && p[0] == 0x0C)
        return matches(5, (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4]);
    if (n >= 3 && p[0] == 0x11 && p[1] == 0x06) {
        // A U29 whose low bit marks an inline string; the length is the rest.
        uint32_t at = 2;
        uint32_t value = 0;
        for (int32_t i = 0; i < 4 && at < n; ++i) {
            const uint8_t byte = p[at++];
            // The fourth byte gives all eight bits, the three before it seven each: 7 + 7 + 7 + 8
            // = 29.
            if (i == 3) {
                value = (value << 8) | byte;
                break;
            }
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80))
                break;
        }
        // For ten inline letters the U29 is 10 * 2 + 1 = 21. A clear low bit marks a reference to
        // an earlier string, which is not resolved and counts as no match.
        return (value & 1) && matches(at, value >> 1);
    }
    return false;
}

// Splices the back list in front of the queue without walking either, and leaves the back list
// empty, as moveToBackList needs.
void BufferManager::rejoinBackList(int32_t index)
{
    MediaMessage* backHead = m_backHeads[index];
    MediaMessage* backTail = m_backTails[index];
    if (!backHead)
        return;
    backTail->next = m_heads[index];
    if (m_heads[index])
        m_heads[index]->prev = backTail;
    else
        m_tails[index] = backTail;
    m_heads[index] = backHead;
    m_backHeads[index] = m_backTails[index] = nullptr;
}

// last must be in the queue. The back list's ends are overwritten, not released, so messages still
// in it would be lost.
void BufferManager::moveToBackList(int32_t index, MediaMessage* last)
{
    // The back list is empty after a rejoin: the queue's head up to last becomes it.
    if (!last)
        return;
    m_backHeads[index] = m_heads[index];
    m_backTails[index] = last;
    m_heads[index] = last->next;
    if (m_heads[index])
        m_heads[index]->prev = nullptr;
    else
        m_tails[index] = nullptr;
    last->next = nullptr;
}

// The place is found through anchor->prev, so the caller's walk must have set that link first. In
// an empty queue the message becomes both head and tail.
void BufferManager::insertBefore(int32_t index, MediaMessage* message, MediaMessage* anchor)
{
    message->next = anchor;
    message->prev = anchor ? anchor->prev : m_tails[index];
    if (message->prev)
        message->prev->next = message;
    else
        m_heads[index] = message;
    if (anchor)
        anchor->prev = message;
    else
        m_tails[index] = message;
}

// Walks the joined list up to the first message shown after time, noting the last key frame and
// AVC header on the way. With key frames at 0, 2000 and 4000 and a target of 3000 the queue
// restarts at 2000, because the frames up to 3000 need that key frame to decode.
void BufferManager::seekVideoInBuffer(uint32_t time)
{
    rejoinBackList(buffer_seek::kVideo);
    MediaMessage* keyFrame = nullptr;
    MediaMessage* header = nullptr;
    MediaMessage* beyond = nullptr;
    MediaMessage* previous = nullptr;
    for (MediaMessage* m = m_heads[buffer_seek::kVideo]; m;) {
        m->prev = previous;
        MediaMessage* next = m->next;
        if (buffer_seek::presentationTime(m) > int64_t(time)) {
            beyond = m;
            break;
        }
        if (buffer_seek::isCommandFrame(m)) {
            // Command frames of the played part steer nothing any more.
            if (previous)
                previous->next = next;
            else
                m_heads[buffer_seek::kVideo] = next;
            if (!next)
                m_tails[buffer_seek::kVideo] = previous;
            m->next = m->prev = nullptr;
            m->release();
            m = next;
            continue;
        }
        if (buffer_seek::isKeyFrame(m) && !buffer_seek::isAvcHeaderOrEnd(m))
            keyFrame = m;
        if (buffer_seek::isAvcSequenceHeader(m))
            header = m;
        previous = m;
        m = next;
    }
    if (previous)
        previous->next = beyond;
    // Without a key frame up to the target the queue starts at the first message beyond it. With
    // neither, the whole list lies behind the target and the queue ends up empty.
    MediaMessage* start = keyFrame ? keyFrame : beyond;
    if (!start) {
        moveToBackList(buffer_seek::kVideo, m_tails[buffer_seek::kVideo]);
        return;
    }
    // A header directly in front of the start is used as it stands; otherwise a copy is put there.
    MediaMessage* leading = start->prev == header && header ? header : nullptr;
    if (!leading) {
        if (const MediaMessage* source = header ? header : savedAvcHeader) {
            MediaMessage* copy = buffer_seek::retimedCopy(source, start->timestamp());
            // Clears the composition offset, so that the copy's presentation time equals its
            // timestamp.
            if (copy->length() >= 5)
                std::memset(copy->data() + 2, 0, 3);
            insertBefore(buffer_seek::kVideo, copy, start);
            leading = copy;
        }
    }
    moveToBackList(buffer_seek::kVideo, (leading ? leading : start)->prev);
}

// Cuts by timestamp; a message exactly at time stays in the queue. With a header at 0, frames at
// 23, 46 and 69 and a target of 50, the back list gets 0, 23 and 46, and the queue holds a header
// copy at 50, then 69.
void BufferManager::seekAudioInBuffer(uint32_t time)
{
    rejoinBackList(buffer_seek::kAudio);
    MediaMessage* header = nullptr;
    MediaMessage* previous = nullptr;
    MediaMessage* first = m_heads[buffer_seek::kAudio];
    for (; first && first->timestamp() < time; first = first->next) {
        first->prev = previous;
        if (buffer_seek::isAacSequenceHeader(first))
            header = first;
        previous = first;
    }
    if (!first) {
        moveToBackList(buffer_seek::kAudio, m_tails[buffer_seek::kAudio]);
        return;
    }
    first->prev = previous;
    if (header) {
        insertBefore(buffer_seek::kAudio, buffer_seek::retimedCopy(header, time), first);
        previous = first->prev->prev;
    }
    moveToBackList(buffer_seek::kAudio, previous);
}

// Cuts like the audio, but the metadata copy goes in even when no message follows the target: it
// is then appended at the tail and is all the queue holds.
void BufferManager::seekDataInBuffer(uint32_t time)
{
    rejoinBackList(buffer_seek::kData);
    const MediaMessage* metaData = nullptr;
    MediaMessage* previous = nullptr;
    MediaMessage* first = m_heads[buffer_seek::kData];
    for (; first && first->timestamp() < time; first = first->next) {
        first->prev = previous;
        if (isOnMetaData(first))
            metaData = first;
        previous = first;
    }
    if (first)
        first->prev = previous;
    if (!metaData)
        metaData = savedMetaData;
    // What was played before the target stays behind it; the newest metadata is given again there.
    if (metaData)
        insertBefore(buffer_seek::kData, buffer_seek::retimedCopy(metaData, time), first);
    moveToBackList(buffer_seek::kData, previous);
}

bool BufferManager::seekInBuffer(uint32_t time)
{
    // Held from the range check to the last list change, so that no other holder of the lock finds
    // the queues half rearranged.
    StreamLock held(lock);
    // The range runs from the oldest message of the back list to the newest of the queue, each end
    // falling back on the other list. With a back list from 1000 to 4000 and a queue from 4040 to
    // 9000, both 1000 and 9000 are covered.
    auto covers = [this, time](int32_t index) {
        const MediaMessage* first = m_backHeads[index] ? m_backHeads[index] : m_heads[index];
        const MediaMessage* last = m_tails[index] ? m_tails[index] : m_backTails[index];
        return first && last && first->timestamp() <= time && time <= last->timestamp();
    };
    // One covered stream is enough; the other may end with an empty queue.
    if (!covers(buffer_seek::kVideo) && !covers(buffer_seek::kAudio))
        return false;
    seekVideoInBuffer(time);
    if (m_owner)
        m_owner->time = time / 1000.0;
    seekAudioInBuffer(time);
    if (m_owner && m_owner->audioCodecByte != NetStreamCore::kNoCodec) {
        // An empty audio message restarts the audio at the target.
        MediaMessage* restart = MediaMessage::create(0);
        restart->setType(8);
        restart->setTimestamp(time);
        restart->preSeekTime = 0;
        if (const MediaMessage* head = m_heads[buffer_seek::kAudio])
            restart->setStreamId(head->streamId());
        // Inserted after the audio seek, hence in front of any header copy that seek placed at the
        // head.
        insertBefore(buffer_seek::kAudio, restart, m_heads[buffer_seek::kAudio]);
    }
    seekDataInBuffer(time);
    return true;
}

} // namespace tapestry
