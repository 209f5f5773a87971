/*
 * Keeps a stream's media messages in four queues by kind until they are popped, and decides from
 * the time they span whether the stream is still buffering. Each message that passes enqueue's
 * filters triggers a new fullness test, and onEmpty puts the stream back into buffering. Played
 * messages are copied into back lists, which stepping reads together with the queues as one
 * sequence. State changes are recorded as flags and times, and dispatchNotifications later sends
 * them as status events. The code also attaches and detaches the sound channel and derives the
 * playback clock from it, or from a timer when the stream has no audio.
 */
#include "runtime/netstream/BufferManager.h"

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// Marks a time as not set. As the largest uint32_t it loses to real stamps in a minimum and sorts
// after them, which the bufferedSpanUnlocked scan and the Empty/Full order in
// dispatchNotifications rely on.
constexpr uint32_t kUnset = 0xFFFFFFFF;

bool isAudio(const MediaMessage* m) { return m->kind() == 0; }
bool isVideo(const MediaMessage* m) { return m->kind() == 1; }
// The type is the upper four bits of the first byte: 0x17 gives 1, a key frame. An empty message
// gives 0, which matches neither the key frame nor the command frame test.
int32_t frameType(const MediaMessage* m) { return m->length() ? m->data()[0] >> 4 : 0; }
bool isCommandFrame(const MediaMessage* m) { return isVideo(m) && m->length() >= 1 && frameType(m) == 5; }
bool isAvcSequenceHeader(const MediaMessage* m)
{
    return isVideo(m) && m->length() >= 2 && (m->data()[0] & 0x0F) == 7 && m->data()[1] == 0;
}

// next is read before release, because the message may be gone afterwards.
void releaseList(MediaMessage*& head, MediaMessage*& tail)
{
    MediaMessage* m = head;
    while (m) {
        MediaMessage* next = m->next;
        m->next = m->prev = nullptr;
        m->release();
        m = next;
    }
    head = tail = nullptr;
}

} // namespace

// Queue 0 holds audio, 1 video and 2 data. Unknown types land in 2, so the result is always a
// usable index for the four lists.
int32_t BufferManager::queueIndex(uint8_t type)
{
    switch (type) {
    case 8:
    case 40:
        return 0;
    case 9:
    case 41:
        return 1;
    case 23:
        return 3;
    default:
        return 2;
    }
}

// Packs a format as two rate bits, a 16-bit flag and a stereo flag. 22050 Hz, two channels, two
// bytes gives (2 << 2) | 2 | 1 = 11. A rate not listed counts as index 3, the same as 44100.
int32_t BufferManager::formatBits(int32_t rate, int32_t channels, int32_t bytesPerSample)
{
    int32_t index = (rate == 5512 || rate == 5513) ? 0 : rate == 11025 ? 1 : rate == 22050 ? 2 : 3;
    return (index << 2) | (bytesPerSample != 1 ? 2 : 0) | (channels != 1 ? 1 : 0);
}

BufferManager::BufferManager(StreamPlayer* player)
    : m_player(player)
{
    lastNotifyTime = now();
    reset(true, false);
}

BufferManager::~BufferManager() { reset(false, false); }

uint32_t BufferManager::now() const { return m_player ? m_player->timerMillis() : 0; }

void BufferManager::setOwner(NetStreamCore* owner)
{
    StreamLock held(lock);
    m_owner = owner;
}

bool BufferManager::inBufferSeekEnabled() const { return m_owner && m_owner->inBufferSeek; }

// A command frame stamped 1 is no real media time, so enqueue does not let it move the last
// timestamps and queueSpan measures from the message behind it.
bool BufferManager::isCommandFrameAtOne(const MediaMessage* m, int32_t index) const
{
    return index == 1 && isCommandFrame(m) && m->timestamp() == 1;
}

// Empties one queue. With keepAvcHeaders and an owner, AVC sequence headers are handed to the
// owner instead of being released here, so they must not be touched afterwards.
void BufferManager::releaseQueue(int32_t index, bool keepAvcHeaders)
{
    MediaMessage* m = m_heads[index];
    while (m) {
        MediaMessage* next = m->next;
        m->next = m->prev = nullptr;
        if (keepAvcHeaders && m_owner && isAvcSequenceHeader(m))
            m_owner->keepSavedAvcHeader(m);
        else
            m->release();
        m = next;
    }
    m_heads[index] = m_tails[index] = nullptr;
}

// With keepQueues the queued media stays and only the clock and sound state start over; without it
// the queues, back lists and saved headers are emptied and buffering begins again. The channel is
// detached before the buffer lock is taken, because the mixer holds its own lock while its pull
// asks for this one.
void BufferManager::reset(bool discardUntilBegin, bool keepQueues)
{
    detachSoundChannel();
    StreamLock held(lock);
    StreamLock media(m_player ? m_player->mediaLock() : nullptr);
    hasBeenFull = false;
    playbackOffset = 0;
    channelSampleCount = 0;
    channelRestart = false;
    trimAudioBeforeSeek = false;
    clockBase = -1;
    clockAccumulated = 0;
    if (keepQueues) {
        channelRestart = true;
        // Converts channelFormat[2] from the channel's rate to 44.1 kHz samples. Rate index 2
        // (22050) gives a shift of 1, so 1024 samples become 2048, and the playback times move on
        // by 2048 / 44.1, about 46.4 ms.
        int32_t shift = 3 - int32_t((channelFormat[0] >> 2) & 3);
        int32_t count = int32_t(channelFormat[2] << shift);
        channelSampleCount = count;
        playbackTime[0] += count / 44.1;
        playbackTime[1] += count / 44.1;
        if (discardUntilBegin) {
            flushPending = true;
            return;
        }
        // A stream that was already playing gets a new Full notice, unless it is paused, and a
        // waiting Empty notice is withdrawn.
        if (!buffering) {
            timeEmpty = kUnset;
            if (!m_owner || !m_owner->paused)
                timeFull = now();
        }
        if (inBufferSeekEnabled() && m_owner && m_owner->paused)
            flushPending = true;
        return;
    }
    lastVideoTimestamp = -1;
    // Video restarts at a key frame, since the frames that later ones refer to are dropped here.
    waitForKeyFrame = true;
    if (m_owner)
        m_owner->discardUntilBegin = discardUntilBegin;
    timeEmpty = timeFull = kUnset;
    buffering = true;
    endOfStream = false;
    flushPending = false;
    if (m_owner)
        m_owner->timeResync = true;
    bool keepAvc = m_player && m_player->contentVersion() < 15;
    for (int32_t i = 0; i < 4; ++i) {
        releaseQueue(i, keepAvc && i == 1);
        if (m_backHeads[i]) {
            // The saved messages are cleared if they are also nodes of a back list. Otherwise they
            // would be released once with the list and again below.
            for (MediaMessage* m = m_backHeads[i]; m; m = m->next) {
                if (m == savedAvcHeader)
                    savedAvcHeader = nullptr;
                if (m == savedMetaData)
                    savedMetaData = nullptr;
            }
            releaseList(m_backHeads[i], m_backTails[i]);
        }
    }
    if (savedAvcHeader)
        savedAvcHeader->release();
    if (savedMetaData)
        savedMetaData->release();
    savedAvcHeader = savedMetaData = nullptr;
    switchPending = false;
}

// Takes over the message: each path either links it into a queue or releases it, so the caller
// must not use it afterwards unless it holds its own reference. force skips the discard and buffer
// time test and the timestamp tracking, but not the other filters.
void BufferManager::enqueue(MediaMessage* message, bool force)
{
    if (!message)
        return;
    StreamLock held(lock);
    message->next = message->prev = nullptr;
    NetStreamCore* owner = m_owner;
    uint32_t ts = message->timestamp();
    int32_t index = queueIndex(message->type());
    bool hasSource = owner && owner->mediaSource;
    auto drop = [message] { message->release(); };
    if (!force) {
        bool discarding = owner && owner->discardUntilBegin;
        // Without force, a buffer time of 0 refuses everything. While discarding, and with no
        // media source, a message still gets in if it carries the stamp of the last accepted
        // video.
        bool accepted = (!discarding && m_bufferTime != 0)
            || (discarding && m_bufferTime != 0 && !hasSource && lastVideoTimestamp != -1
                && ts == uint32_t(lastVideoTimestamp));
        if (!accepted)
            return drop();
    }
    // After truncate, audio that was already played may arrive again. With audio played up to
    // 5000, a message at 4980 is dropped, while one at 5000 passes and ends the trimming. AAC
    // headers pass regardless, since the decoder needs them for the audio that follows.
    if (trimAudioBeforeSeek && isAudio(message) && owner) {
        if (ts < uint32_t(owner->lastAudioTimeMs)) {
            bool aacHeader = message->length() >= 2 && (message->data()[0] >> 4) == 10 && message->data()[1] == 0;
            if (!aacHeader)
                return drop();
        } else {
            trimAudioBeforeSeek = false;
        }
    }
    // With in-buffer seek on, stamps in a queue must not go backwards and an exact repeat of the
    // tail is dropped. Two different messages with the same stamp are both kept. Lengths are
    // compared first, so memcmp stays inside both buffers.
    if (inBufferSeekEnabled() && m_tails[index]) {
        MediaMessage* tail = m_tails[index];
        if (ts < tail->timestamp())
            return drop();
        if (ts == tail->timestamp() && tail->length() == message->length()
            && std::memcmp(tail->data(), message->data(), message->length()) == 0)
            return drop();
    }
    // Once a video stamp is known, only video moves lastTimestamp; until then the other kinds do.
    if (!force && !hasSource) {
        if (isVideo(message)) {
            if (!isCommandFrameAtOne(message, index)) {
                lastTimestamp = ts;
                lastVideoTimestamp = int32_t(ts);
            }
        } else if (lastVideoTimestamp == -1) {
            lastTimestamp = ts;
        }
    }
    if (isAudio(message)) {
        if (owner && owner->audioUnavailable)
            return drop();
        // Audio with no bytes is let through without a format test, because isFull can take it as
        // a reason to end buffering early. Otherwise the upper four bits must be 0 to 8, 10 or 11.
        if (message->length() != 0) {
            int32_t format = message->data()[0] >> 4;
            if (!(format <= 8 || format == 10 || format == 11))
                return drop();
        }
    } else if (isVideo(message) && message->length() != 0 && waitForKeyFrame) {
        // Frames before the first key frame cannot be decoded, so they are dropped. Command frames
        // (type 5) pass but do not end the wait.
        int32_t type = frameType(message);
        if (type == 1)
            waitForKeyFrame = false;
        else if (type != 5)
            return drop();
    }
    if (m_tails[index])
        m_tails[index]->next = message;
    else
        m_heads[index] = message;
    m_tails[index] = message;
    onEnqueued(message);
}

// Puts a type 18 message straight at the end of the data queue, past enqueue's filters and without
// a new fullness test. When it returns false the message was not taken and stays with the caller.
bool BufferManager::appendDataMessage(MediaMessage* message)
{
    if (!message || message->type() != 18)
        return false;
    StreamLock held(lock);
    message->next = message->prev = nullptr;
    if (m_tails[2])
        m_tails[2]->next = message;
    else
        m_heads[2] = message;
    m_tails[2] = message;
    return true;
}

// The caller must hold the lock and becomes responsible for releasing the message. Its next
// pointer still leads to the new head; recordPlayed looks through that link of the message it is
// given.
MediaMessage* BufferManager::popHeadUnlocked(int32_t index)
{
    MediaMessage* m = m_heads[index];
    if (!m)
        return nullptr;
    m_heads[index] = m->next;
    if (m_heads[index])
        m_heads[index]->prev = nullptr;
    else
        m_tails[index] = nullptr;
    return m;
}

MediaMessage* BufferManager::popHead(int32_t index)
{
    StreamLock held(lock);
    return popHeadUnlocked(index);
}

int32_t BufferManager::queueLength(int32_t index)
{
    StreamLock held(lock);
    int32_t n = 0;
    for (MediaMessage* m = m_heads[index]; m; m = m->next)
        ++n;
    return n;
}

double BufferManager::queuedBytes(int32_t index)
{
    StreamLock held(lock);
    double total = 0;
    for (MediaMessage* m = m_heads[index]; m; m = m->next)
        total += m->length();
    return total;
}

// Time from head to tail in milliseconds: 1000 to 1400 gives 400. A queue with messages but no
// measurable span gives 1, so that 0 is left to mean empty.
double BufferManager::queueSpan(int32_t index)
{
    StreamLock held(lock);
    MediaMessage* head = m_heads[index];
    if (!head)
        return 0;
    if (isCommandFrameAtOne(head, index)) {
        if (!head->next)
            return 1;
        head = head->next;
    }
    uint32_t first = head->timestamp();
    uint32_t last = m_tails[index]->timestamp();
    if (first == last || first == kUnset)
        return 1;
    return double(last) - double(first);
}

uint32_t BufferManager::bufferedSpan(int32_t mode)
{
    StreamLock held(lock);
    return bufferedSpanUnlocked(mode);
}

// The caller holds the lock. Mode 0 measures the queued messages alone; other modes start at the
// playhead if that is earlier and also count what was already taken out for playing. With the time
// at 2000, playback up to 2200 and queued stamps from 2300 to 5000, mode 0 gives 2700 and mode 1
// gives 3000. A result of 1 means there is media without a measurable span.
uint32_t BufferManager::bufferedSpanUnlocked(int32_t mode)
{
    bool any = false;
    uint32_t smallestHead = kUnset;
    uint32_t largestTail = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (!m_heads[i])
            continue;
        any = true;
        smallestHead = std::min(smallestHead, m_heads[i]->timestamp());
        largestTail = std::max(largestTail, m_tails[i]->timestamp());
    }
    uint32_t start;
    uint32_t end;
    NetStreamCore* owner = m_owner;
    if (mode == 0 || !owner || owner->playbackFinished) {
        if (!any)
            return 0;
        end = largestTail;
        start = smallestHead;
    } else {
        // While a resync is pending the owner's time is not yet valid for the new position, so the
        // resync target stands in for it.
        uint32_t nowMs = owner->timeResync ? uint32_t(owner->resyncTargetMs) : uint32_t(owner->time * 1000);
        start = smallestHead;
        if (nowMs != kUnset && nowMs < start)
            start = nowMs;
        int32_t played = std::max(owner->lastAudioTimeMs, owner->lastVideoTimeMs);
        end = uint32_t(played);
        if (any && largestTail >= end)
            end = largestTail;
        if (!any && end <= start)
            return 0;
    }
    if (end < start)
        return 0;
    if (end == start || start == kUnset)
        return 1;
    return end - start;
}

uint32_t BufferManager::latestTailTime()
{
    StreamLock held(lock);
    uint32_t a = m_tails[0] ? m_tails[0]->timestamp() : 0;
    uint32_t v = m_tails[1] ? m_tails[1]->timestamp() : 0;
    return std::max(a, v);
}

// Cuts each queue at its first message stamped at or after time and releases everything from there
// on. With time 3000 and stamps 2900, 3000, 2990, the last one goes too, as the scan stops at the
// first match. Queues wholly before time stay as they are.
void BufferManager::truncate(uint32_t time, bool addEndOfSequence)
{
    StreamLock held(lock);
    trimAudioBeforeSeek = true;
    for (int32_t i = 0; i < 4; ++i) {
        MediaMessage* before = nullptr;
        MediaMessage* m = m_heads[i];
        while (m && m->timestamp() < time) {
            before = m;
            m = m->next;
        }
        if (!m)
            continue;
        if (before) {
            before->next = nullptr;
            m_tails[i] = before;
        } else {
            m_heads[i] = m_tails[i] = nullptr;
        }
        while (m) {
            MediaMessage* next = m->next;
            m->next = m->prev = nullptr;
            m->release();
            m = next;
        }
    }
    MediaMessage* tail = m_tails[1];
    if (addEndOfSequence && tail && (tail->data()[0] & 0x0F) == 7 && tail->length() > 1) {
        static const uint8_t kEnd[6] = { 0x17, 0x02, 0, 0, 0, 0 };
        MediaMessage* end = MediaMessage::create(6);
        end->setType(9);
        std::memcpy(end->data(), kEnd, 6);
        end->setStreamId(tail->streamId());
        end->setTimestamp(time);
        // The flag lets readers tell this message from one that arrived with the stream.
        end->flags |= MediaMessage::kAddedEndOfSequence;
        tail->next = end;
        m_tails[1] = end;
        // With no last video stamp, enqueue admits nothing on a matching stamp while discarding,
        // and other kinds may move lastTimestamp again.
        lastVideoTimestamp = -1;
    }
}

// Prefers the video back list and falls back to audio. The message still belongs to the list, so
// recordPlayed may release it when it trims.
MediaMessage* BufferManager::firstReplayMessage()
{
    StreamLock held(lock);
    if (!inBufferSeekEnabled())
        return nullptr;
    return m_backHeads[1] ? m_backHeads[1] : m_backHeads[0];
}

// ---- buffering state ----

namespace {

// An AVC message's timestamp plus its signed 24-bit composition offset.
int64_t presentationTimeOf(const MediaMessage* m)
{
    int64_t t = m->timestamp();
    if (m->kind() == 1 && m->length() >= 5 && (m->data()[0] & 0x0F) == 7) {
        int32_t offset = (int32_t(m->data()[2]) << 16) | (int32_t(m->data()[3]) << 8) | m->data()[4];
        // Extends the sign of the 24-bit value: 0xFFFFD8 is 16777176, and subtracting 0x1000000
        // leaves -40. The sum is 64-bit, so it may fall below zero without wrapping.
        if (offset & 0x800000)
            offset -= 0x1000000;
        t += offset;
    }
    return t;
}

// These messages carry no picture, so stepTarget must not count them as frames.
bool isAvcHeaderOrEnd(const MediaMessage* m)
{
    return m->kind() == 1 && m->length() > 1 && (m->data()[0] & 0x0F) == 7 && (m->data()[1] == 0 || m->data()[1] == 2);
}

} // namespace

// Returns the presentation time that lies the given number of frames after (positive) or before
// (negative) the current picture, or -1 if it is not held. Messages are stored in decode order, so
// nearby times have to be sorted: with 1000 showing and 1000, 1120, 1040, 1080 stored, one step
// forward must give 1040, not 1120.
int32_t BufferManager::stepTarget(int32_t frames)
{
    StreamLock held(lock);
    NetStreamCore* owner = m_owner;
    if (!owner || frames == 0)
        return -1;
    const int64_t current = owner->lastPresentedMs != -1 ? int64_t(owner->lastPresentedMs) : int64_t(owner->timeMs());
    // Without video the step goes by audio messages instead.
    const int32_t index = owner->videoCodecId == NetStreamCore::kNoCodec ? 0 : 1;
    const int32_t direction = frames >= 1 ? 1 : -1;
    // Widened before negation, since the smallest int32_t has no positive counterpart.
    int64_t count = frames >= 1 ? frames : -int64_t(frames);
    std::vector<MediaMessage*> sequence;
    for (MediaMessage* m = m_backHeads[index]; m; m = m->next)
        sequence.push_back(m);
    for (MediaMessage* m = m_heads[index]; m; m = m->next)
        sequence.push_back(m);
    const int64_t n = int64_t(sequence.size());
    // Searches from the newest end for a message presented no later than the current picture;
    // without one there is no place to start.
    int64_t pos = n - 1;
    while (pos >= 0 && presentationTimeOf(sequence[size_t(pos)]) > current)
        --pos;
    if (pos < 0)
        return -1;
    auto beyond = [&](int64_t at) {
        const MediaMessage* m = sequence[size_t(at)];
        const int64_t t = presentationTimeOf(m);
        return !isAvcHeaderOrEnd(m) && (direction > 0 ? t > current : t < current);
    };
    // Starts five messages on the far side of the current one, because reordering can store a
    // wanted picture before it.
    pos = std::clamp<int64_t>(pos - 5 * direction, 0, n - 1);
    bool moved = false;
    // Long steps are counted in stored order until five remain, and only those are resolved by
    // sorting. For 8 frames the loop uses up three later pictures and leaves five to find among
    // the next ten at most.
    while (count > 5) {
        pos += direction;
        if (pos < 0 || pos >= n)
            return -1;
        moved = true;
        if (beyond(pos))
            --count;
    }
    std::vector<int64_t> times;
    for (int64_t at = moved ? pos + direction : pos; at >= 0 && at < n && times.size() < 10; at += direction) {
        if (!isAvcHeaderOrEnd(sequence[size_t(at)]))
            times.push_back(presentationTimeOf(sequence[size_t(at)]));
    }
    if (direction > 0)
        std::sort(times.begin(), times.end());
    else
        std::sort(times.begin(), times.end(), std::greater<int64_t>());
    for (int64_t t : times) {
        if (direction > 0 ? t > current : t < current) {
            if (--count == 0)
                return int32_t(t);
        }
    }
    return -1;
}

namespace {

// Stricter than isCommandFrame: it asks for two bytes, so callers may read the command in the
// second one.
bool playedCommandFrame(const MediaMessage* m)
{
    return m->kind() == 1 && m->length() >= 2 && (m->data()[0] >> 4) == 5;
}

bool playedKeyFrame(const MediaMessage* m) { return m->length() > 0 && (m->data()[0] >> 4) == 1; }

bool playedAvcHeader(const MediaMessage* m)
{
    return m->kind() == 1 && m->length() > 1 && (m->data()[0] & 0x0F) == 7 && m->data()[1] == 0
        && (m->data()[0] >> 4) != 5;
}

bool playedAacHeader(const MediaMessage* m)
{
    return m->kind() == 0 && m->length() >= 2 && (m->data()[0] >> 4) == 10 && m->data()[1] == 0;
}

bool samePlayedMessage(const MediaMessage* a, const MediaMessage* b)
{
    return a->timestamp() == b->timestamp() && a->length() == b->length()
        && (a->length() == 0 || std::memcmp(a->data(), b->data(), a->length()) == 0);
}

// The bytes are not terminated text, so this searches by length and never reads past the end.
bool bytesContainText(const uint8_t* bytes, uint32_t length, const char* text)
{
    const size_t n = std::strlen(text);
    if (!bytes || length < n)
        return false;
    return std::search(bytes, bytes + length, text, text + n) != bytes + length;
}

} // namespace

// 0xFFFFFFFF means that the playhead is unknown.
uint32_t BufferManager::backNow() const
{
    NetStreamCore* owner = m_owner;
    if (!owner)
        return 0xFFFFFFFF;
    if (owner->timeResync)
        return static_cast<uint32_t>(owner->resyncTargetMs);
    return static_cast<uint32_t>(owner->timeMs());
}

// Detaches everything before stop and returns it as a chain ending in null, which the caller must
// release. A null stop takes the whole list, and a stop that is already the head takes nothing. It
// depends on the prev links, which are kept up in the back lists but not in the queues.
MediaMessage* BufferManager::cutBackList(int32_t index, MediaMessage* stop)
{
    MediaMessage* first = m_backHeads[index];
    if (!first || first == stop)
        return nullptr;
    MediaMessage* last = stop ? stop->prev : m_backTails[index];
    if (stop) {
        stop->prev = nullptr;
        m_backHeads[index] = stop;
    } else {
        m_backHeads[index] = m_backTails[index] = nullptr;
    }
    if (last)
        last->next = nullptr;
    return first;
}

// Files a copy of a played message in its back list and then trims the lists; the message itself
// stays with the caller. Queue 3 has no back list.
void BufferManager::recordPlayed(const MediaMessage* message)
{
    StreamLock held(lock);
    NetStreamCore* owner = m_owner;
    if (!message || !owner)
        return;
    const int32_t index = queueIndex(message->type());
    if (index > 2)
        return;
    if (playedCommandFrame(message) && (message->data()[1] == 2 || message->data()[1] == 3))
        return;
    // A preSeekTime other than -1 is the stamp under which the copy is filed. Data and empty audio
    // with such a time are not recorded, nor are AVC headers whose stamp differs from it.
    if (message->preSeekTime != -1) {
        if (playedAvcHeader(message) && uint32_t(message->preSeekTime) != message->timestamp())
            return;
        if (index == 2 || (index == 0 && message->length() == 0))
            return;
    }
    // At the switch point, while a step is pending, only a command frame with command 1 or the
    // message directly in front of one is recorded.
    if (switchPointMs != 0 && owner->stepPending && message->timestamp() == switchPointMs) {
        const bool endCommand = (playedCommandFrame(message) && message->data()[1] == 1)
            || (message->next && playedCommandFrame(message->next) && message->next->data()[1] == 1);
        if (!endCommand)
            return;
    }
    MediaMessage* copy = message->copy();
    if (!copy)
        return;
    copy->next = copy->prev = nullptr;
    copy->flags = message->flags & 0x03;
    if (message->preSeekTime != -1)
        copy->setTimestamp(uint32_t(message->preSeekTime));
    copy->preSeekTime = -1;
    if (MediaMessage* tail = m_backTails[index]) {
        // Keeps stamps from going backwards and stops media that is played again from being filed
        // twice: with a tail at 5000, a replayed 4000 is dropped.
        if (copy->timestamp() < tail->timestamp() || samePlayedMessage(copy, tail)) {
            copy->release();
            return;
        }
        tail->next = copy;
        copy->prev = tail;
        m_backTails[index] = copy;
    } else {
        m_backHeads[index] = m_backTails[index] = copy;
    }

    // Trim to backBufferTime behind the playhead.
    const uint32_t now = backNow();
    const uint32_t stamp = copy->timestamp();
    // Age is measured from the earlier of playhead and new stamp, so messages handled ahead of
    // time do not push out history early. With the playhead at 10000, a stamp of 10500 and 3000 to
    // keep, only stamps below 7000 are too old.
    const int64_t reference = now == 0xFFFFFFFF ? int64_t(stamp) : std::min<int64_t>(now, stamp);
    const int64_t keep = owner->backBufferTime;
    // When even the newest recorded video is older than the kept span, cut stays null and the
    // whole video list goes.
    const bool videoStale = m_backTails[1] && int64_t(stamp) - int64_t(m_backTails[1]->timestamp()) > keep;
    MediaMessage* removedAudio = nullptr;
    MediaMessage* removedData = nullptr;
    if ((index == 1 && playedKeyFrame(copy)) || videoStale) {
        MediaMessage* cut = nullptr;
        bool trimmed = videoStale;
        if (!videoStale) {
            MediaMessage* lastKey = nullptr;
            // Finds the last key frame that is already too old, so the remaining list starts with
            // a decodable frame. With key frames at 1000, 3000 and 5000, a reference of 8000 and
            // 4000 to keep, the cut is at 3000. The list may therefore hold more than
            // backBufferTime.
            for (MediaMessage* m = m_backHeads[1]; m && reference - int64_t(m->timestamp()) > keep; m = m->next) {
                if (playedKeyFrame(m))
                    lastKey = m;
            }
            if (lastKey && lastKey != m_backHeads[1]) {
                cut = lastKey;
                trimmed = true;
            }
        }
        if (trimmed) {
            for (MediaMessage* m = cutBackList(1, cut); m;) {
                MediaMessage* next = m->next;
                m->next = m->prev = nullptr;
                // The newest trimmed AVC header is kept, replacing an earlier one, because the
                // remaining frames still depend on its configuration.
                if (playedAvcHeader(m)) {
                    if (savedAvcHeader && savedAvcHeader != m)
                        savedAvcHeader->release();
                    savedAvcHeader = m;
                } else {
                    m->release();
                }
                m = next;
            }
            if (cut) {
                // The audio and data of the dropped span go with it.
                MediaMessage* audioStop = m_backHeads[0];
                while (audioStop && audioStop->timestamp() < cut->timestamp())
                    audioStop = audioStop->next;
                removedAudio = cutBackList(0, audioStop);
                MediaMessage* dataStop = m_backHeads[2];
                while (dataStop && dataStop->timestamp() < cut->timestamp())
                    dataStop = dataStop->next;
                removedData = cutBackList(2, dataStop);
            }
        }
    } else if (index == 0 && !m_backHeads[1]) {
        // Without video there are no key frames to cut at, so audio is cut at its newest message
        // that is too old. With 1000, 2000 and 3000 recorded, a reference of 5500 and 3000 to
        // keep, 1000 is removed and 2000 stays, so the full span remains covered.
        MediaMessage* audioStop = m_backHeads[0];
        while (audioStop && audioStop->next && reference - int64_t(audioStop->next->timestamp()) > keep)
            audioStop = audioStop->next;
        if (audioStop && reference - int64_t(m_backHeads[0]->timestamp()) > keep && audioStop != m_backHeads[0])
            removedAudio = cutBackList(0, audioStop);
        MediaMessage* dataStop = m_backHeads[2];
        while (dataStop && dataStop->next && int64_t(stamp) - int64_t(dataStop->next->timestamp()) > keep)
            dataStop = dataStop->next;
        if (dataStop && dataStop != m_backHeads[2] && int64_t(stamp) - int64_t(m_backHeads[2]->timestamp()) > keep)
            removedData = cutBackList(2, dataStop);
    }
    // The newest removed AAC header goes back in front of the audio that remains.
    MediaMessage* aacHeader = nullptr;
    for (MediaMessage* m = removedAudio; m;) {
        MediaMessage* next = m->next;
        m->next = m->prev = nullptr;
        if (playedAacHeader(m)) {
            if (aacHeader)
                aacHeader->release();
            aacHeader = m;
        } else {
            m->release();
        }
        m = next;
    }
    if (aacHeader) {
        MediaMessage* head = m_backHeads[0];
        // The header is only put back in front of raw AAC data. It takes the stamp of that
        // message, so the list stays in time order.
        if (head && head->length() && (head->data()[0] >> 4) == 10 && !playedAacHeader(head)) {
            aacHeader->setTimestamp(head->timestamp());
            aacHeader->next = head;
            head->prev = aacHeader;
            m_backHeads[0] = aacHeader;
        } else {
            aacHeader->release();
        }
    }
    for (MediaMessage* m = removedData; m;) {
        MediaMessage* next = m->next;
        m->next = m->prev = nullptr;
        // The newest trimmed message that contains this name is kept as the saved metadata; the
        // other data is released.
        if (bytesContainText(m->data(), m->length(), "onMetaData")) {
            if (savedMetaData && savedMetaData != m)
                savedMetaData->release();
            savedMetaData = m;
        } else {
            m->release();
        }
        m = next;
    }
}

double BufferManager::backBufferSpan()
{
    StreamLock held(lock);
    uint32_t start = 0xFFFFFFFF;
    uint32_t end = 0;
    bool any = false;
    for (int32_t i = 0; i < 2; ++i) {
        if (!m_backHeads[i])
            continue;
        any = true;
        start = std::min(start, m_backHeads[i]->timestamp());
        end = std::max(end, m_backTails[i]->timestamp());
    }
    if (!any)
        return 0;
    const uint32_t now = backNow();
    // The span runs to the playhead, not to the newest copy: lists from 2000 to 9000 with the
    // playhead at 6000 give 4000. A playhead before the start is ignored and the tail counts.
    if (now != 0xFFFFFFFF && now >= start)
        end = now;
    if (start == 0xFFFFFFFF || start == end)
        return 1;
    return double(end) - double(start);
}

uint32_t BufferManager::longestBackList()
{
    StreamLock held(lock);
    uint32_t longest = 0;
    for (int32_t i = 0; i < 2; ++i) {
        uint32_t length = 0;
        for (MediaMessage* m = m_backHeads[i]; m; m = m->next)
            ++length;
        longest = std::max(longest, length);
    }
    return longest;
}

// Does not test for fullness itself; a lower value takes effect with the next enqueued message.
void BufferManager::setBufferTime(uint32_t ms)
{
    StreamLock held(lock);
    m_bufferTime = ms;
}

// Can only be true while buffering. The end of the stream ends buffering however little is queued.
// On a stream that is not recorded, an empty audio message is enough once 40 ms are held, even if
// the buffer time is 1000.
bool BufferManager::isFull(const MediaMessage* message)
{
    if (!buffering)
        return false;
    if (endOfStream)
        return true;
    uint32_t span = bufferedSpanUnlocked(1);
    if (span >= m_bufferTime)
        return true;
    return message && isAudio(message) && message->length() == 0 && span >= 40 && !recorded;
}

// enqueue calls this with the lock held and it is taken again here, so the lock has to be
// re-entrant.
void BufferManager::onEnqueued(const MediaMessage* message)
{
    StreamLock held(lock);
    if (!isFull(message))
        return;
    buffering = false;
    timeFull = now();
    if (m_player)
        m_player->startSoundOutput();
}

void BufferManager::onEmpty()
{
    NetStreamCore* owner = m_owner;
    if (buffering || (owner && owner->bufferTimeZero))
        return;
    if (owner) {
        uint32_t raised = owner->raiseMinLocalBufferTime();
        // The buffer time is only ever raised here, so that a stream that ran dry waits for more
        // media before it goes on.
        uint32_t wanted = std::max(raised, owner->bufferTime);
        if (wanted != owner->bufferTime)
            owner->setBufferTime(wanted);
    }
    // Empty is only reported after a Full notice has been sent, since dispatchNotifications is
    // what sets hasBeenFull.
    if (hasBeenFull)
        timeEmpty = now();
    if (owner) {
        if (!owner->pipelinePaused && owner->decodePipeline && owner->renderPath == 1 && !endOfStream) {
            owner->decodePipeline->pause();
            owner->pipelinePaused = true;
            owner->timeResync = true;
        }
        // Without audio the timer drives the clock and would run on while nothing plays. It is
        // stopped and the present time becomes the resync target: 12.5 s gives 12500.
        if (owner->audioCodecByte == NetStreamCore::kNoCodec) {
            clockBase = -1;
            clockAccumulated = 0;
            owner->resyncTargetMs = int32_t(owner->time * 1000);
            owner->timeResync = true;
        }
    }
    buffering = true;
}

void BufferManager::markEndOfStream()
{
    StreamLock held(lock);
    // The flush notice is requested only on the first call, until a full reset clears endOfStream.
    if (!endOfStream)
        flushPending = true;
    endOfStream = true;
}

void BufferManager::markSeekNotify(int32_t time)
{
    StreamLock held(lock);
    seekNotifyPending = true;
    playStartPending = true;
    seekTime = time;
}

void BufferManager::markStepNotify()
{
    StreamLock held(lock);
    stepNotifyPending = true;
    playStartPending = true;
}

// Flags and times are copied and cleared under the lock, and the events are sent after this scope
// lets it go. Anything marked while they are being sent waits for the next call.
void BufferManager::dispatchNotifications(NetStreamCore& stream)
{
    if (stream.bufferTimeZero)
        return;
    uint32_t nowMs = now();
    bool pause, unpause, seek, step, playStart, stopAgain = false, flush;
    bool empty = false, full = false, emptyFirst = false;
    int32_t seekAt;
    {
        StreamLock held(lock);
        // Limits notices to one round per 100 ms. After a round at 5000, a call at 5099 compares
        // 4999 and returns, while one at 5100 goes on. The pending flags stay set in the meantime.
        if (uint32_t(nowMs - 100) < lastNotifyTime)
            return;
        lastNotifyTime = nowMs;
        pause = pausePending;
        unpause = unpausePending;
        seek = seekNotifyPending;
        step = stepNotifyPending;
        playStart = playStartPending;
        pausePending = unpausePending = seekNotifyPending = stepNotifyPending = playStartPending = false;
        seekAt = seekTime;
        // If the server had already stopped, the Play.Start sent for a seek or step is followed by
        // Play.Stop and a flush, so the script sees the end again.
        if (playStart)
            stopAgain = serverStopped;
        uint32_t takenEmpty = timeEmpty;
        uint32_t takenFull = timeFull;
        if (takenEmpty != kUnset) {
            empty = true;
            timeEmpty = kUnset;
        }
        if (takenFull != kUnset) {
            full = true;
            timeFull = kUnset;
            hasBeenFull = true;
        }
        // The earlier event is sent first. If only one of them is set, its order has no effect, as
        // the other is not sent.
        emptyFirst = takenEmpty < takenFull;
        flush = flushPending || stopAgain;
        flushPending = false;
    }
    if (pause)
        stream.sendStatus("NetStream.Pause.Notify", "status");
    if (unpause)
        stream.sendStatus("NetStream.Unpause.Notify", "status");
    if (seek) {
        std::string description = "Seeking " + std::to_string(seekAt) + ";client-inBufferSeek";
        stream.sendStatus("NetStream.Seek.Notify", "status", description.c_str());
    }
    if (step)
        stream.sendStatus("NetStream.Step.Notify", "status");
    if (playStart) {
        if (!stream.mediaSource && !stream.appendBytesMode) {
            stream.playStarted = true;
            stream.inputEndedNet = false;
            if (stopAgain)
                stream.inputEndedNet = true;
        }
        stream.sendStatus("NetStream.Play.Start", "status");
    }
    if (stopAgain)
        stream.sendStatus("NetStream.Play.Stop", "status");
    const char* first = emptyFirst ? "NetStream.Buffer.Empty" : "NetStream.Buffer.Full";
    const char* second = emptyFirst ? "NetStream.Buffer.Full" : "NetStream.Buffer.Empty";
    bool firstTaken = emptyFirst ? empty : full;
    bool secondTaken = emptyFirst ? full : empty;
    if (firstTaken)
        stream.sendStatus(first, "status");
    if (secondTaken)
        stream.sendStatus(second, "status");
    if (flush)
        stream.sendStatus("NetStream.Buffer.Flush", "status");
}

// Time gathered earlier plus the time since clockBase: base 1000, now 1600 and 200 gathered gives
// 800. A base of -1 means that the timer is stopped.
int32_t BufferManager::silentClockMs()
{
    if (clockBase == -1)
        return clockAccumulated;
    int32_t elapsed = int32_t(now() - uint32_t(clockBase));
    return std::max(0, elapsed) + clockAccumulated;
}

// Picks the clock source: the timer for a stream without audio, the sound channel's played samples
// for one with audio, and the owner's own time while neither is ready.
int32_t BufferManager::clockMs()
{
    NetStreamCore* owner = m_owner;
    if (!owner)
        return 0;
    uint32_t nowMs = now();
    bool silent = owner->audioCodecByte == NetStreamCore::kNoCodec;
    if (silent && !m_soundChannel && clockBase != -1 && owner->bufferTimeMax != 0
        && bufferedSpan(1) > owner->bufferTimeMax) {
        uint32_t interval = uint32_t(catchUpInterval());
        // Each tick adds 1 ms, so at an interval of 16 the silent clock gains 1 ms for every 16
        // that pass and slowly works off the excess buffer.
        if (nowMs >= catchUpTickTime + interval) {
            clockAccumulated += 1;
            catchUpTickTime = nowMs;
        }
    }
    if (clockBase == -1)
        return int32_t(owner->time * 1000);
    if (silent)
        return silentClockMs();
    if (owner->timeResync || !m_soundChannel)
        return int32_t(owner->time * 1000);
    const SoundChannel& channel = *m_soundChannel;
    // clockSamples counts at 44.1 kHz whatever the source rate, so 441000 samples are 10000 ms.
    double b = double(channel.clockSamples.load()) / 44.1 + clockAccumulated - playbackOffset;
    // Between two pulls of the mixer the clock runs on from the newest (while the pulls go on).
    const int64_t lastPull = channel.pullTimeMs[0].load();
    // Equal pull times, such as the two zeros set on attaching, mean that no pull has followed
    // another yet, so nothing is added.
    if ((!owner->paused || !owner->mediaSource) && lastPull != channel.pullTimeMs[1].load())
        b += double(int32_t(nowMs - uint32_t(lastPull)));
    // Once the last audio is played the sample count stands still. The clock then runs on by the
    // timer from its last value, so video that outlasts the audio can still come due; max keeps it
    // from going back.
    if (endOfStream && channel.finished.load() && !m_heads[0]) {
        b = std::max(b, lastClockValue + (double(nowMs) - lastClockTime));
    } else {
        lastClockValue = b;
        lastClockTime = nowMs;
    }
    return int32_t(std::lround(b));
}

// Milliseconds between catch-up ticks, where smaller is faster and 0 means no catch-up. With a
// maximum of 3000 and a buffer time of 1000 the slack is 2000: a span of 3500 gives 64, 5500 gives
// 32 and 8000 gives 16.
int32_t BufferManager::catchUpInterval()
{
    NetStreamCore* owner = m_owner;
    if (!owner)
        return 0;
    if (!owner->appendBytesMode && (recorded || owner->mediaSource))
        return 0;
    uint32_t max;
    if ((owner->controlFlags & 0x20) && owner->bufferTimeZero) {
        max = 300;
    } else {
        max = owner->bufferTimeMax;
        if (max == 0)
            return 0;
    }
    uint32_t span = bufferedSpan(1);
    if (span < max)
        return 0;
    int64_t slack = std::max<int64_t>(0, int64_t(max) - int64_t(m_bufferTime));
    int64_t excess = int64_t(span) - int64_t(max);
    if (2 * slack < excess)
        return 16;
    if (slack < excess)
        return 32;
    return 64;
}

// Replaces the current channel with a new one that is set up completely under the lock and given
// to the mixer only afterwards, so the mixer never sees it half configured. Without an owner or a
// new channel the stream is left with none.
void BufferManager::attachSoundChannel()
{
    detachSoundChannel();
    buffering = false;
    SoundChannel* channel = nullptr;
    int32_t version = 0;
    {
        StreamLock held(lock);
        NetStreamCore* owner = m_owner;
        if (!owner)
            return;
        channel = newSoundObject(m_player, owner->securityContext);
        if (!channel)
            return;
        channelRestart = true;
        m_soundChannel = channel;
        if (m_player && owner->isApiStream() && static_cast<NetStreamApiCore*>(owner)->apiObject())
            m_player->setSoundOutputNewerModel();
        // The context of what it plays: the media source's; else the player's context of the
        // connection's URL, whose samples may be read when the server granted audio sample access.
        SecurityContext* context = nullptr;
        if (owner->mediaSource) {
            context = owner->mediaSource->securityContext();
        } else if (m_player && owner->connection) {
            context = m_player->contextForUrl(owner->connection->uri());
            if (context)
                m_player->setSampleAccessMode(context, owner->audioSampleAccess ? 1 : 4);
        }
        if (context)
            channel->securityContext = context;
        // The format bits: rate index, 16-bit, stereo.
        // The decoder's output format where it differs from the byte (G.711, Nellymoser 8 and 16 kHz,
        // Speex and AAC are stretched or resampled).
        const AudioFormat& decoded = owner->audioFormat;
        // The low four bits of the tag byte have the same layout as formatBits, so both sources
        // fit the field: 0xAF gives 15, which is 44.1 kHz, 16-bit, stereo.
        if (decoded.sampleRate > 0 && decoded.channels && decoded.bytesPerSample)
            channelFormat[0] = uint32_t(formatBits(decoded.sampleRate, decoded.channels, decoded.bytesPerSample));
        else
            channelFormat[0] = owner->audioTagByte != NetStreamCore::kNoCodec ? owner->audioTagByte & 0x0F : 0;
        channelFormat[1] = channelFormat[2] = channelFormat[3] = 0;
        playbackTime[0] = 0;
        channel->kind = SoundMix::kFirstOtherKind;
        channel->streaming = true;
        channel->format.format = uint8_t(channelFormat[0]);
        channel->finished.store(false);
        channel->sampleBudget.store(SoundChannel::kDefaultSampleBudget);
        channel->clockSamples.store(0);
        channel->pullTimeMs[0].store(0);
        channel->pullTimeMs[1].store(0);
        channel->resetCallback = &BufferManager::renewChannel;
        channel->resetOwner = this;
        // The mixer pulls the stream's decoded audio through the channel.
        if (!channel->source)
            channel->source = makeStreamSoundSource(*owner);
        version = m_player ? m_player->contentVersion() : 0;
        owner->contentVersion = version;
    }
    // Added outside the buffer lock and the stream's time lock: the mixer holds its own lock while
    // it pulls, and the pull takes both.
    NetStreamCore* owner = m_owner;
    if (owner)
        owner->timeLock.whenReleased([this, channel, version] { addSoundChannel(channel, version); });
    else
        addSoundChannel(channel, version);
}

void BufferManager::addSoundChannel(SoundChannel* channel, int32_t version)
{
    SoundMix* mix = m_player ? m_player->soundMix() : nullptr;
    if (mix && mix->addChannel(channel, version))
        return;
    StreamLock held(lock);
    // This may run later than attachSoundChannel, after the channel was detached or replaced.
    // detachSoundChannel then takes care of the release, and doing it here as well would release
    // it twice.
    if (m_soundChannel != channel)
        return;
    channel->release();
    m_soundChannel = nullptr;
    if (NetStreamCore* owner = m_owner) {
        // When the mixer refuses the channel the stream goes on as one without audio: enqueue
        // drops further audio, the clock changes to the timer, and the audio already queued is
        // released.
        owner->audioUnavailable = true;
        owner->audioCodecByte = NetStreamCore::kNoCodec;
    }
    releaseQueue(0, false);
}

void BufferManager::ensureCatchUpResampler()
{
    StreamLock held(lock);
    if (m_soundChannel)
        m_soundChannel->ensureRateChange(uint8_t(channelFormat[0] & 0x0F));
}

void BufferManager::setChannelCatchUp(int32_t interval)
{
    StreamLock held(lock);
    if (m_soundChannel)
        m_soundChannel->catchUpInterval.store(interval);
}

// Makes a finished channel playable again with a full sample budget; the second argument is not
// needed, as all the state lies in the channel.
int32_t BufferManager::renewChannel(SoundChannel& channel, void*)
{
    channel.finished.store(false);
    channel.sampleBudget.store(SoundChannel::kDefaultSampleBudget);
    return 1;
}

// The pointer is taken and cleared under the lock, so of several callers only one gets the channel
// and releases it.
void BufferManager::detachSoundChannel()
{
    SoundChannel* channel;
    {
        StreamLock held(lock);
        channel = m_soundChannel;
        m_soundChannel = nullptr;
    }
    if (!channel)
        return;
    // Stopped outside the stream's time lock, as a channel is added.
    auto stop = [player = m_player, channel] {
        if (SoundMix* mix = player ? player->soundMix() : nullptr)
            mix->stopChannel(channel);
        channel->release();
    };
    if (NetStreamCore* owner = m_owner)
        owner->timeLock.whenReleased(stop);
    else
        stop();
}

} // namespace tapestry
