#include "runtime/media/SoundChannel.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"

#include <algorithm>
#include <cstdlib>

namespace tapestry {

namespace {

// Bytes per frame by the format's low two bits: mono 8-bit, stereo 8-bit, mono 16-bit, stereo
// 16-bit.
constexpr uint32_t kFrameBytes[4] = { 1, 2, 2, 4 };
constexpr int32_t kDriftLimitMs = 50;
constexpr int32_t kHourOfSamples = 158760000;
constexpr int32_t kHourMs = 3600000;
constexpr uint32_t kStarvedSpanMs = 199;

class StreamSoundSource final : public SoundSource {
public:
    explicit StreamSoundSource(NetStreamCore& stream)
        : m_stream(stream)
    {
    }
    // The format bits of the channel's format record as the mixer started the channel with it (the
    // buffer manager's channelFormat, written before the channel is added).
    uint8_t formatBits() const override { return format() ? uint8_t(format()->format & 0x0F) : 0; }
    uint32_t fill(uint8_t* destination, uint32_t frames) override { return m_stream.pullAudio(destination, frames); }
    // The pulls are timed on the clock the stream clock reads.
    int64_t clockMs() const override { return m_stream.bufferManager.now(); }

private:
    NetStreamCore& m_stream;
};

} // namespace

std::unique_ptr<SoundSource> makeStreamSoundSource(NetStreamCore& stream)
{
    return std::make_unique<StreamSoundSource>(stream);
}

uint32_t NetStreamCore::pullAudio(uint8_t* destination, uint32_t frames)
{
    StreamLock held(timeLock);
    if (!decodePipeline || paused || pipelineStatus.resetClock.load() || timeResync)
        return 0;
    SoundChannel* channel = bufferManager.soundChannel();
    const uint32_t format = channel
        ? bufferManager.channelFormat[0]
        : uint32_t(BufferManager::formatBits(audioFormat.sampleRate, audioFormat.channels, audioFormat.bytesPerSample));
    const uint32_t bytesPerFrame = kFrameBytes[format & 3];
    const int32_t rateShift = 3 - int32_t((format >> 2) & 3);
    AudioReadRequest request;
    request.buffer = destination;
    request.length = frames * bytesPerFrame;
    if (request.length)
        decodePipeline->readAudio(&request);
    const uint32_t bytes = request.written;
    const uint32_t delivered = bytes / bytesPerFrame;
    if (bytes && request.timeMs) {
        audioClockMs = request.timeMs;
        audioClockPlayerMs = static_cast<int32_t>(m_player ? m_player->timerMillis() : 0);
    }
    if (!channel)
        return delivered;
    bool starved = false;
    {
        StreamLock buffer(bufferManager.lock);
        if (bytes > 0) {
            const int64_t predicted
                = int64_t(bufferManager.clockAccumulated) + int64_t(bufferManager.channelSampleCount) * 10 / 441;
            const int64_t drift = predicted - audioClockMs;
            if (audioClockMs && std::llabs(drift) > kDriftLimitMs)
                bufferManager.clockAccumulated -= static_cast<int32_t>(drift);
            bufferManager.channelSampleCount += static_cast<int32_t>(delivered << rateShift);
            if (bufferManager.channelSampleCount > kHourOfSamples) {
                // The counter would overflow within a day: an hour moves into the accumulated time.
                bufferManager.channelSampleCount -= kHourOfSamples;
                channel->playedSamples -= kHourOfSamples;
                channel->clockSamples.fetch_sub(kHourOfSamples);
                bufferManager.clockAccumulated += kHourMs;
            }
        } else {
            if (audioClockMs && bufferTime && bufferManager.bufferedSpanUnlocked(1) <= kStarvedSpanMs
                && !bufferManager.endOfStream && !audioEnded)
                starved = true;
            if (pipelineStatus.drained.load()) {
                channel->pendingCount = 0;
                channel->finished.store(true);
                channel->stopped = true;
                audioClockMs = lastAudioTimeMs;
            }
        }
    }
    if (starved) {
        // The buffer manager's empty handling may change the buffer time (liveLock first): not
        // under its lock.
        bufferManager.onEmpty();
        timeResync = true;
    }
    return delivered;
}

void NetStreamCore::setSoundTransform(const int32_t (&percentages)[5])
{
    if (!soundTransform)
        soundTransform = std::make_unique<soundmixing::SoundTransform>();
    soundTransform->volume = percentages[0];
    soundTransform->leftFromLeft = percentages[1];
    soundTransform->leftFromRight = percentages[2];
    soundTransform->rightFromLeft = percentages[3];
    soundTransform->rightFromRight = percentages[4];
    StreamLock buffer(bufferManager.lock);
    if (SoundChannel* channel = bufferManager.soundChannel()) {
        channel->transform = *soundTransform;
        channel->hasTransform = true;
    }
}

} // namespace tapestry
