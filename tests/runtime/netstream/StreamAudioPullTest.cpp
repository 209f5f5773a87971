#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/NetStreamCore.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry::nstest {
namespace {

// A pipeline whose audio is as many bytes as asked, stamped with a time the test sets.
class PcmPipeline final : public MediaCodec {
public:
    int32_t readAudio(void* raw) override
    {
        auto* request = static_cast<AudioReadRequest*>(raw);
        requested.push_back(request->length);
        request->written = silent ? 0 : request->length;
        request->timeMs = timeMs;
        return request->written ? 1 : 0;
    }
    std::vector<uint32_t> requested;
    int32_t timeMs = 0;
    bool silent = false;
};

struct PullFixture : StreamFixture {
    PullFixture()
    {
        player.mix = &mix;
        stream.mode = 2;
        stream.bufferTime = 1000;
        stream.bufferManager.setBufferTime(1000);
        pipeline = new PcmPipeline();
        stream.decodePipeline = pipeline;
        stream.timeResync = false;
        stream.audioCodecByte = 0xA0;
        stream.audioTagByte = 0xAF;
        stream.audioFormat.sampleRate = 44100;
        stream.audioFormat.channels = 2;
        stream.audioFormat.bytesPerSample = 2;
    }
    ~PullFixture()
    {
        stream.bufferManager.detachSoundChannel();
        stream.releaseDecodePipeline();
    }
    void attach()
    {
        stream.bufferManager.attachSoundChannel();
        ASSERT_NE(stream.bufferManager.soundChannel(), nullptr);
    }
    SoundMix mix;
    PcmPipeline* pipeline;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16);
};

TEST(StreamAudioPull, RequestsWholeFramesOfTheChannelFormat)
{
    tbgc::test::ScopedHeap heap;
    PullFixture f;
    EXPECT_EQ(f.stream.pullAudio(f.buffer.data(), 1024), 1024u);
    EXPECT_EQ(f.pipeline->requested, (std::vector<uint32_t> { 4096 }));
    // Nothing while the clock restarts or the stream is paused.
    f.stream.timeResync = true;
    EXPECT_EQ(f.stream.pullAudio(f.buffer.data(), 1024), 0u);
    f.stream.timeResync = false;
    f.stream.paused = true;
    EXPECT_EQ(f.stream.pullAudio(f.buffer.data(), 1024), 0u);
    EXPECT_EQ(f.pipeline->requested.size(), 1u);
    // A G.711 channel plays the decoder's 11,025 Hz, not the 5.5 kHz of its audio byte: 441 frames
    // count as 1764 samples at 44.1 kHz.
    PullFixture g;
    g.stream.audioTagByte = 0x72;
    g.stream.audioFormat.sampleRate = 11025;
    g.stream.audioFormat.channels = 1;
    g.attach();
    EXPECT_EQ(g.stream.bufferManager.channelFormat[0], 0x06u);
    g.stream.bufferManager.channelSampleCount = 0;
    EXPECT_EQ(g.stream.pullAudio(g.buffer.data(), 441), 441u);
    EXPECT_EQ(g.pipeline->requested, (std::vector<uint32_t> { 882 }));
    EXPECT_EQ(g.stream.bufferManager.channelSampleCount, 1764);
}

TEST(StreamAudioPull, ADriftAbove50MsMovesTheBufferClock)
{
    tbgc::test::ScopedHeap heap;
    for (auto [drift, moved] : std::vector<std::pair<int32_t, int32_t>> { { 40, 0 }, { 60, 60 }, { -60, -60 } }) {
        PullFixture f;
        f.attach();
        f.stream.bufferManager.clockAccumulated = 1000;
        f.stream.bufferManager.channelSampleCount = 44100; // 1000 ms played
        f.pipeline->timeMs = 2000 + drift;
        f.stream.pullAudio(f.buffer.data(), 441);
        EXPECT_EQ(f.stream.audioClockMs, 2000 + drift);
        EXPECT_EQ(f.stream.bufferManager.clockAccumulated, 1000 + moved) << drift;
        EXPECT_EQ(f.stream.bufferManager.channelSampleCount, 44100 + 441);
    }
}

TEST(StreamAudioPull, AnHourOfSamplesWrapsTheCounterAndKeepsTheTime)
{
    tbgc::test::ScopedHeap heap;
    PullFixture f;
    f.attach();
    SoundChannel* channel = f.stream.bufferManager.soundChannel();
    f.stream.bufferManager.clockAccumulated = 0;
    f.stream.bufferManager.channelSampleCount = 158760000 - 100;
    channel->playedSamples = 158760000 - 100;
    f.pipeline->timeMs = 3600000 - 2;
    f.stream.pullAudio(f.buffer.data(), 441);
    EXPECT_EQ(f.stream.bufferManager.channelSampleCount, 341);
    EXPECT_EQ(channel->playedSamples, -100) << "the channel's played count moves with the counter";
    EXPECT_EQ(f.stream.bufferManager.clockAccumulated, 3600000);
    // The clock the stream reports, the played samples plus the accumulated time, does not jump.
    const double before = (158760000.0 - 100) / 44.1;
    EXPECT_NEAR(double(channel->playedSamples) / 44.1 + f.stream.bufferManager.clockAccumulated, before, 0.01);
}

TEST(StreamAudioPull, AnUnderrunRestartsTheClockAndTheEndStopsTheChannel)
{
    tbgc::test::ScopedHeap heap;
    PullFixture f;
    f.attach();
    f.stream.audioClockMs = 500;
    f.pipeline->silent = true;
    EXPECT_EQ(f.stream.pullAudio(f.buffer.data(), 441), 0u);
    EXPECT_TRUE(f.stream.timeResync);
    EXPECT_TRUE(f.stream.bufferManager.buffering);
    // At the end nothing more comes: the channel finishes at the last audio time.
    PullFixture g;
    g.attach();
    g.pipeline->silent = true;
    g.stream.bufferManager.endOfStream = true;
    g.stream.lastAudioTimeMs = 1980;
    g.stream.pipelineStatus.drained = true;
    g.stream.pullAudio(g.buffer.data(), 441);
    EXPECT_TRUE(g.stream.bufferManager.soundChannel()->stopped);
    EXPECT_EQ(g.stream.audioClockMs, 1980);
    EXPECT_FALSE(g.stream.timeResync);
}

} // namespace
} // namespace tapestry::nstest
