#pragma once

#include "runtime/media/SoundFormat.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/media/SoundMixing.h"
#include "runtime/media/SoundRateConverter.h"
#include "runtime/media/TempoFilter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tapestry {

class SecurityContext;
class SoundDecoder;
class StreamBlockDecoder;

// Where a channel's samples come from when something else decodes them (a net stream's audio): the
// mixer asks for each buffer's frames in the source's own format and plays what it gives.
// A stream's block state as the mixer plays it: the frames left in the block being played, the pulls
// without samples it may still make, whether that block is silence, the stream ended (nothing more
// waits and its source said so) and drained (an ended stream's buffer came back without samples of
// it). A stream that has not had its first block waits for its start.
struct StreamBlockState {
    static constexpr int32_t kRetriesAfterSamples = 32;

    int64_t samplesLeft = 0;
    int32_t retries = 0;
    bool silence = false;
    bool started = false;
    bool ended = false;
    bool drained = false;
};

// The rate converter of a channel whose decoder gives frames at a rate that is not a power of two
// of the device's, with the converted frames that did not fit into the last buffer (8,192 bytes).
struct ChannelRateConversion {
    static constexpr int32_t kHoldSamples = 4096;
    // The decoder is asked for frames in steps of this many.
    static constexpr int32_t kDecoderStep = 64;

    SoundRateConverter converter;
    int16_t held[kHoldSamples] = {};
    // The first held frame not yet played, and the frames held.
    int32_t readAt = 0;
    int32_t count = 0;
};

// A pulled channel's rate-change state (made by its owner at the first catch-up request, kept
// until the channel goes): the source's 16-bit frames pass through the channel's speed-up filter
// with the channel's catch-up interval n, so that its sound plays n / (n - 1) faster at its pitch
// (at its own speed once the interval is gone); the frames that did not fit into the last buffer
// wait for the next.
struct ChannelRateChange {
    static constexpr int32_t kHoldFrames = 4096;

    // For the source's format bits (rate index, 16-bit, stereo).
    explicit ChannelRateChange(uint8_t formatBits);

    uint8_t format;
    TempoFilter filter;
    int16_t held[kHoldFrames * 2] = {};
    int32_t heldFrames = 0;
};

class SoundChannel;

class SoundSource {
public:
    virtual ~SoundSource() = default;
    // The mixer starts the channel the source belongs to: the source keeps the channel and its
    // format record, then its own start runs (onStart). Both stay until the source goes.
    void start(SoundChannel& channel, const SoundFormat& format)
    {
        m_channel = &channel;
        m_format = &format;
        onStart();
    }
    // Null until started.
    SoundChannel* channel() const { return m_channel; }
    const SoundFormat* format() const { return m_format; }
    // The format bits of the frames it gives: rate index, 16-bit, stereo.
    virtual uint8_t formatBits() const = 0;
    // Writes up to `frames` frames into destination and answers how many it wrote.
    virtual uint32_t fill(uint8_t* destination, uint32_t frames) = 0;
    // Now on the clock of whoever reads the channel's pull times (SoundChannel::pullTimeMs), in
    // milliseconds; below 0 when the source keeps no clock (no pull times are noted).
    virtual int64_t clockMs() const { return -1; }

protected:
    virtual void onStart() { }

private:
    SoundChannel* m_channel = nullptr;
    const SoundFormat* m_format = nullptr;
};

// One sound the mixer plays: an event sound of a movie or the stream sound of a timeline. Reference
// counted: the creator holds the first reference, the mixer takes its own while the channel plays.
class SoundChannel {
public:
    // Called by the mixer whenever a stream channel needs more data: 1 when data up to a frame
    // boundary (or the end) was given, 0 when none can be given now.
    using RefillCallback = int32_t (*)(void* timeline);

    SoundChannel(void* player, SecurityContext* context);
    ~SoundChannel();
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    // Called by the mixer when a pulled channel has played its sample budget: 1 gives it a new
    // budget and it plays on; any other answer (or none) finishes it.
    using ResetCallback = int32_t (*)(SoundChannel& channel, void* owner);
    static constexpr int32_t kDefaultSampleBudget = 1048576;

    void retain() { ++m_refCount; }
    // Deletes the channel when the last reference goes.
    void release();
    int32_t refCount() const { return m_refCount; }

    // Asks the refill callback for data; 0 without one.
    int32_t refill() { return refillCallback ? refillCallback(refillTimeline) : 0; }
    // The channel owns its decoder (none until the decoders are built).
    void setDecoder(std::unique_ptr<StreamBlockDecoder> decoder);
    StreamBlockDecoder* decoder() const { return m_decoder.get(); }
    // The decoder of an event sound of a compressed codec, made by the mixer when the channel
    // starts; it reads this channel's format.
    std::unique_ptr<SoundDecoder> sampleDecoder;

    void* player;
    // The context of the sound's data (spectrum access), and of the code whose sound started the
    // channel (stops and access queries; null for a movie's own sounds).
    SecurityContext* securityContext;
    SecurityContext* ownerContext = nullptr;
    // Its sample data is found through the format's owner (the movie) at each read; a timeline's
    // channels leave the mixer when the timeline goes.
    SoundFormat format;
    // The timeline the sound comes from, and the movie that owns it.
    const void* sourceTimeline = nullptr;
    const void* ownerMovie = nullptr;
    // The sound (its character) this channel plays, for no-multiple and stop-sound starts.
    const void* sound = nullptr;
    // Below 8 for event sounds (at most 8 of them play at once); 8 and above for other kinds.
    int32_t kind = 0;
    // Where playing starts, in samples at 44.1 kHz.
    int64_t startSample = 0;
    int32_t loopCount = 0;
    // The older-model Sound object that hears of the sound's completion, and the position the mixer
    // last reported for it (44.1 kHz samples, after each rendered block; -1 before the first).
    void* target = nullptr;
    int64_t observedSamples = -1;
    RefillCallback refillCallback = nullptr;
    void* refillTimeline = nullptr;
    // A pulled channel's source; the mixer calls it under its lock, so whoever owns what it reads
    // stops the channel (SoundMix::stopChannel) before that goes.
    std::unique_ptr<SoundSource> source;
    SoundInfo info {};
    bool hasInfo = false;
    // The current MP3 block: its samples and seek count, and the mark that the data is MP3-framed.
    int32_t mp3SampleCount = 0;
    int32_t mp3SeekCount = 0;
    bool mp3Framed = false;
    // Samples handed over and not yet played (cleared when a block arrives without a decoder).
    int32_t pendingCount = 0;
    bool stopped = false;
    // It played to its end: once it leaves the mixer it waits in the mixer's completion list for
    // its player (when something hears of completions: a script's channel or an older-model
    // target).
    bool completionPending = false;
    // Set at creation: a stream's first buffer rises from silence.
    bool fadeIn = true;
    // Its player is paused: it keeps its place and gives nothing.
    bool paused = false;
    // Its player is muted: a stream's buffers are silence while its samples are used as usual.
    bool playerMuted = false;
    // The owner movie stopped streaming: the stream ends at its next buffer, its completion pending.
    bool ownerStoppedStreaming = false;
    // The stream's block state, and the rate converter of a codec at 8,000 or 16,000 frames a
    // second (made when the channel starts).
    StreamBlockState stream;
    std::unique_ptr<ChannelRateConversion> conversion;
    // Started by a script's Sound: once such a channel is added the mixer keeps a spectrum
    // snapshot of what it mixes.
    bool scriptChannel = false;
    // The record of a script's Sound that the channel follows while it plays (its data grows and
    // moves during a load, its format and count arrive late), and what keeps that record alive.
    // The channel's own format is refreshed from it before each buffer; a streaming channel waits
    // until the record has a format.
    SoundFormat* liveRecord = nullptr;
    std::shared_ptr<void> keepAlive;
    bool streaming = false;
    // The channel's own transform (when set) and the player's global one (five percentages in the
    // transform's order, or null), applied to each rendered buffer.
    soundmixing::SoundTransform transform;
    bool hasTransform = false;
    const int32_t* globalTransform = nullptr;
    // The display object the sound belongs to (a timeline's clip), or null. Such a sound takes the
    // sound transforms of that object and its ancestors instead of its own, combined in that order
    // (as the player thread last read them, SoundMix::refreshDisplayTransforms), then the player's.
    const void* ownerDisplay = nullptr;
    soundmixing::SoundTransform displayTransform;
    // The owning object's own transform when the player keeps it (every button's sounds share the
    // player's button sound transform), read at each buffer and combined before its ancestors'.
    const int32_t* ownerTransform = nullptr;
    // Once asked for, the peak-to-peak range of each side of the last rendered buffer.
    bool measurePeaks = false;
    int32_t leftPeak = 0;
    int32_t rightPeak = 0;

    // Playback state the mixer keeps, in frames of the sound's own rate: where it plays, where it
    // ends, where a loop starts again and the loops left; the 44.1 kHz samples rendered (the
    // envelope's position) and the previous buffer's last frame.
    int64_t position = 0;
    int64_t end = 0;
    int64_t loopStart = 0;
    int32_t loopsLeft = 0;
    int64_t playedSamples = 0;
    soundmixing::PreviousFrame previousFrame;
    // In a mixer's list.
    bool attached = false;

    // A pulled channel as its owner reads it from another thread. clockSamples: the 44.1 kHz
    // samples rendered (playedSamples as of the last buffer). pullTimeMs: when the last two pulls
    // that gave samples happened, on the source's clock, newest first; equal before the first, and
    // made equal again while the channel is held (paused, or the device closed), so that a reader extrapolates from the
    // newest only while the pulls go on. finished: the source has given its last samples (its owner says so; a new
    // budget clears it). sampleBudget: the 44.1 kHz samples it may still play before the reset callback is asked.
    std::atomic<int64_t> clockSamples { 0 };
    std::atomic<int64_t> pullTimeMs[2] = { 0, 0 };
    std::atomic<bool> finished { false };
    std::atomic<int64_t> sampleBudget { kDefaultSampleBudget };
    ResetCallback resetCallback = nullptr;
    // What the reset callback is given (a stream's buffer manager).
    void* resetOwner = nullptr;
    // The catch-up interval its owner last gave (0: none; n: n frames' worth of sound play in the
    // time of n - 1), which the mixer applies through the rate-change state while both exist.
    std::atomic<int32_t> catchUpInterval { 0 };
    // Makes the rate-change state for a 16-bit source format once (false for 8-bit sound). Called
    // by the owner's thread; the mixer uses what it made under the mixer's lock.
    bool ensureRateChange(uint8_t formatBits);
    ChannelRateChange* rateChange() const { return m_rateChange.load(); }
    // The mixer's note of a pull that gave samples at `nowMs` (nothing for a time below 0).
    void notePull(int64_t nowMs);
    // The pull times are made equal: no extrapolation until two more pulls gave samples.
    void holdPullClock();

    // The 44.1 kHz samples of each mixer buffer not yet played, the samples of the buffers the
    // device played, and when the last buffer with samples of this channel was played (the
    // device's clock in milliseconds; below 0 when not known). An ended stream whose buffer comes
    // back without samples of it is drained.
    int64_t bufferSamples[8] = {};
    int64_t completedSamples = 0;
    double lastBufferDoneMs = -1;
    // The device played mixer buffer `index`, due at `timeMs`: its samples count as played.
    void onBufferDone(int32_t index, double timeMs);

    // The play position in milliseconds at `nowMs` on the device's clock: the samples of the played
    // buffers and the time since the last of them (at most 63 ms; none once the stream ended or
    // when that time is not known). 0 when not in a mixer, and 0 when the sound's samples per
    // millisecond is 0.
    int32_t positionMs(double nowMs) const;
    // The same count in units of `samples` of the sound's own samples (a stream's timeline reads it
    // in its frames), from the start sample when fromStart: a stream started at a frame of its
    // timeline is at that frame before it plays. 0 when not in a mixer or when samples is 0.
    int32_t playPosition(double nowMs, int64_t samples, bool fromStart) const;
    // The buffer counts go into the played total (a channel of a kind above 9 leaving the mixer).
    void foldBufferCounts();

private:
    int32_t m_refCount = 1;
    std::unique_ptr<StreamBlockDecoder> m_decoder;
    std::atomic<ChannelRateChange*> m_rateChange { nullptr };
};

// A new channel of the player with the security context, with one reference held by the caller.
SoundChannel* newSoundObject(void* player, SecurityContext* context);

} // namespace tapestry
