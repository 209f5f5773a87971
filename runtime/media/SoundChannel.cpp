/*
 * Tracks how far one channel has played and when it goes away. Samples move from bufferSamples
 * into completedSamples as the device plays each buffer, and playPosition adds the time since the
 * last of them to that total. Pull times and the rate-change state are atomics because the owner's
 * thread and the mixer share them.
 */
#include "runtime/media/SoundChannel.h"

#include "runtime/media/SoundDecoder.h"
#include "runtime/media/StreamBlockDecoder.h"

#include <algorithm>

namespace tapestry {

SoundChannel::SoundChannel(void* owner, SecurityContext* context)
    : player(owner)
    , securityContext(context)
{
}

ChannelRateChange::ChannelRateChange(uint8_t formatBits)
    : format(formatBits)
{
    // Its stretchers are made here, on the owner's thread, not in the output's callback.
    filter.prepare(formatBits);
}

SoundChannel::~SoundChannel() { delete m_rateChange.load(); }

bool SoundChannel::ensureRateChange(uint8_t formatBits)
{
    if (!(formatBits & 0x02))
        return false;
    if (m_rateChange.load())
        return true;
    auto* made = new ChannelRateChange(uint8_t(formatBits & 0x0F));
    // The exchange succeeds only while the pointer is still null. If another call stored a state
    // first, that one stays, so a pointer already handed out remains valid.
    ChannelRateChange* none = nullptr;
    if (!m_rateChange.compare_exchange_strong(none, made))
        delete made;
    return true;
}

void SoundChannel::release()
{
    if (--m_refCount <= 0)
        delete this;
}

void SoundChannel::onBufferDone(int32_t index, double timeMs)
{
    if (index < 0 || index >= 8)
        return;
    const int64_t count = bufferSamples[index];
    completedSamples += count;
    if (count != 0) {
        // A negative time means the clock is not known: the samples still count, but the earlier
        // time is kept.
        if (timeMs >= 0)
            lastBufferDoneMs = timeMs;
        bufferSamples[index] = 0;
    } else if (stream.ended) {
        stream.drained = true;
    }
}

void SoundChannel::notePull(int64_t nowMs)
{
    if (nowMs < 0)
        return;
    // The older slot is filled first: from {100, 100} a pull at 120 leaves {120, 100}.
    pullTimeMs[1].store(pullTimeMs[0].load());
    pullTimeMs[0].store(nowMs);
}

void SoundChannel::holdPullClock() { pullTimeMs[1].store(pullTimeMs[0].load()); }

void SoundChannel::foldBufferCounts()
{
    // Zeroing keeps a later onBufferDone for the same buffer from counting its samples twice.
    for (int64_t& count : bufferSamples) {
        completedSamples += count;
        count = 0;
    }
}

int32_t SoundChannel::positionMs(double nowMs) const { return playPosition(nowMs, format.sampleRate / 1000, false); }

int32_t SoundChannel::playPosition(double nowMs, int64_t samples, bool fromStart) const
{
    if (!attached || samples <= 0)
        return 0;
    // The time since the last played buffer, at most 63 ms, in 44.1 kHz samples.
    int64_t extra = 0;
    if (!stream.ended && lastBufferDoneMs >= 0)
        extra = std::clamp<int64_t>(int64_t(nowMs - lastBufferDoneMs) * 44, 0, 2772);
    const int64_t played = completedSamples + (fromStart ? std::max<int64_t>(startSample, 0) : 0);
    const int shift = format.rateShift();
    // Half a unit is added to round to nearest. With shift 1, 44,100 played samples, no extra and
    // samples = 22, this is (22050 + 11) / 22 = 1002.
    return int32_t(((extra >> shift) + (played >> shift) + samples / 2) / samples);
}

void SoundChannel::setDecoder(std::unique_ptr<StreamBlockDecoder> decoder) { m_decoder = std::move(decoder); }

SoundChannel* newSoundObject(void* player, SecurityContext* context) { return new SoundChannel(player, context); }

} // namespace tapestry
