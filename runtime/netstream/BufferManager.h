#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <atomic>
#include <cstdint>

namespace tapestry {

class MediaMessage;
class NetStreamCore;
class SoundChannel;
class StreamPlayer;

// The playback buffers of one stream: four queues of media messages (0 audio, 1 video, 2 data and
// commands, 3 type 23) filled by the data path and drained by the data feeder, the rules by which a
// message is accepted or dropped, the buffering state (full, empty, flush), the stream clock, the
// stream's sound channel and the buffer's status notifications. Every field is guarded by `lock`
// (recursive); status events are sent after it is released.
class BufferManager {
public:
    explicit BufferManager(StreamPlayer* player);
    ~BufferManager();
    BufferManager(const BufferManager&) = delete;
    BufferManager& operator=(const BufferManager&) = delete;

    // The queue index of a message type.
    static int32_t queueIndex(uint8_t type);

    void setOwner(NetStreamCore* owner);
    NetStreamCore* owner() const { return m_owner; }

    // A hard reset (keepQueues false) empties everything and waits for a key frame; a soft reset
    // keeps the queues and restarts the buffering state.
    void reset(bool discardUntilBegin, bool keepQueues);
    // Accepts the message (the manager then owns it) or releases it.
    void enqueue(MediaMessage* message, bool force);
    // A type-18 message appended to queue 2 without checks; other types stay the caller's (false).
    bool appendDataMessage(MediaMessage* message);
    MediaMessage* popHead(int32_t index);
    MediaMessage* popHeadUnlocked(int32_t index);
    double queuedBytes(int32_t index);
    double queueSpan(int32_t index);
    // Mode 1: the playback view used by buffering decisions; mode 0: the plain queue view.
    uint32_t bufferedSpan(int32_t mode);
    uint32_t bufferedSpanUnlocked(int32_t mode);
    uint32_t latestTailTime();
    void truncate(uint32_t time, bool addEndOfSequence);
    MediaMessage* firstReplayMessage();
    // The presentation time of the frame a step of frames (backwards when negative) shows, from the
    // played back list and the queue of the stream's video (its audio without video); -1 when the
    // buffered frames do not reach.
    int32_t stepTarget(int32_t frames);
    // The number of messages in the longer of the audio and video back lists.
    uint32_t longestBackList();
    // Keeps a copy of a message taken from a playback queue in its back list (the message stays the
    // caller's), then trims the back lists to the owner's backBufferTime: video from a key frame,
    // the audio and data of the same span; the newest AAC header stays in front of the audio.
    void recordPlayed(const MediaMessage* message);
    // A seek or step served from what is buffered: when the target lies inside the video or audio
    // range (back lists and queues together), the queues restart at it (video at the last key frame
    // before it, behind its AVC header; audio behind its AAC header and an empty restart message;
    // data behind the newest metadata) and what lies before moves to the back lists. False, with
    // nothing changed, for a target outside both ranges.
    bool seekInBuffer(uint32_t timeMs);
    // Whether a data message's first value is the name "onMetaData".
    static bool isOnMetaData(const MediaMessage* message);
    // The time the audio and video back lists cover, in ms.
    double backBufferSpan();
    MediaMessage* backHead(int32_t index) const { return m_backHeads[index]; }
    MediaMessage* backTail(int32_t index) const { return m_backTails[index]; }
    // The number of messages in a queue.
    int32_t queueLength(int32_t index);
    MediaMessage* head(int32_t index) const { return m_heads[index]; }
    MediaMessage* tail(int32_t index) const { return m_tails[index]; }

    // Buffering state.
    void setBufferTime(uint32_t ms);
    uint32_t bufferTime() const { return m_bufferTime; }
    bool isFull(const MediaMessage* message);
    void onEnqueued(const MediaMessage* message);
    void onEmpty();
    void markEndOfStream();
    void markSeekNotify(int32_t time);
    void markStepNotify();
    void markPauseNotify() { pausePending = true; }
    void markUnpauseNotify() { unpausePending = true; }
    void dispatchNotifications(NetStreamCore& stream);
    int32_t clockMs();
    int32_t silentClockMs();
    int32_t catchUpInterval();
    // The sound channel gets its rate-change state (for the channel's format).
    void ensureCatchUpResampler();
    // The catch-up interval the mixer applies to the sound channel (0: none).
    void setChannelCatchUp(int32_t interval);
    void attachSoundChannel();
    void detachSoundChannel();
    SoundChannel* soundChannel() const { return m_soundChannel; }

    // The player's milliseconds, the clock of the buffering state and of the sound channel's pulls.
    uint32_t now() const;

    // The 44.1 kHz samples of a channel format's pending count for a rate index.
    static int32_t formatBits(int32_t rate, int32_t channels, int32_t bytesPerSample);

    TMutex lock;

    bool resumeInBuffer = false;
    bool hasBeenFull = false;
    int32_t pendingPauseNotices = 0;
    bool trimAudioBeforeSeek = false;
    uint32_t lastTimestamp = 0xFFFFFFFF;
    int32_t lastVideoTimestamp = -1;
    bool pausePending = false;
    bool unpausePending = false;
    bool playStartPending = false;
    bool serverStopped = false;
    bool seekNotifyPending = false;
    int32_t seekTime = 0;
    uint32_t switchPointMs = 0;
    MediaMessage* savedAvcHeader = nullptr;
    MediaMessage* savedMetaData = nullptr;
    bool stepNotifyPending = false;
    bool switchPending = false;
    int32_t channelSampleCount = 0;
    bool recorded = false;
    // Atomic: the connection's receive thread changes it (under lock) as the server's media fills
    // the queues, while the decode step reads it without taking the lock.
    std::atomic<bool> buffering { false };
    bool endOfStream = false;
    bool flushPending = false;
    bool waitForKeyFrame = false;
    bool channelRestart = false;
    double playbackOffset = 0;
    double playbackTime[2] = { 0, 0 };
    uint32_t timeEmpty = 0xFFFFFFFF;
    uint32_t timeFull = 0xFFFFFFFF;
    uint32_t lastNotifyTime = 0;
    int32_t clockBase = -1;
    int32_t clockAccumulated = 0;
    double lastClockValue = 0;
    double lastClockTime = 0;
    // The channel's format: the FLV-style format bits (rate index in bits 2-3, 16-bit in bit 1,
    // stereo in bit 0), then its sample counters; the third word is the samples pending in it.
    uint32_t channelFormat[4] = { 0, 0, 0, 0 };
    uint32_t catchUpTickTime = 0;

private:
    // Gives the mixer the attached channel; one it refuses is let go and the stream plays silent.
    void addSoundChannel(SoundChannel* channel, int32_t version);
    void releaseQueue(int32_t index, bool keepAvcHeaders);
    // Unlinks the back list's messages before stop (all with null) and returns the first of them.
    MediaMessage* cutBackList(int32_t index, MediaMessage* stop);
    uint32_t backNow() const;
    bool inBufferSeekEnabled() const;
    bool isCommandFrameAtOne(const MediaMessage* message, int32_t index) const;
    // The channel's reset callback: a new sample budget, and it plays on.
    static int32_t renewChannel(SoundChannel& channel, void* owner);
    // The in-buffer seek's list work: the back list goes back in front of its queue; the queue's
    // messages up to last become the (empty) back list; a message goes in before anchor (null: at
    // the tail).
    void rejoinBackList(int32_t index);
    void moveToBackList(int32_t index, MediaMessage* last);
    void insertBefore(int32_t index, MediaMessage* message, MediaMessage* anchor);
    void seekVideoInBuffer(uint32_t timeMs);
    void seekAudioInBuffer(uint32_t timeMs);
    void seekDataInBuffer(uint32_t timeMs);

    uint32_t m_bufferTime = 0;
    MediaMessage* m_heads[4] = {};
    MediaMessage* m_tails[4] = {};
    MediaMessage* m_backHeads[4] = {};
    MediaMessage* m_backTails[4] = {};
    NetStreamCore* m_owner = nullptr;
    StreamPlayer* m_player;
    SoundChannel* m_soundChannel = nullptr;
};

} // namespace tapestry
