#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/NetStreamCore.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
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
    channel->clockSamples = 158760000 - 100;
    f.pipeline->timeMs = 3600000 - 2;
    f.stream.pullAudio(f.buffer.data(), 441);
    EXPECT_EQ(f.stream.bufferManager.channelSampleCount, 341);
    EXPECT_EQ(channel->playedSamples, -100) << "the channel's played count moves with the counter";
    EXPECT_EQ(channel->clockSamples.load(), -100) << "and so does the count the stream clock reads";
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
    EXPECT_TRUE(g.stream.bufferManager.soundChannel()->finished.load());
    EXPECT_EQ(g.stream.audioClockMs, 1980);
    EXPECT_FALSE(g.stream.timeResync);
}

// A stream whose channel the mixer pulls through a device's buffers.
struct MixedPullFixture : PullFixture {
    MixedPullFixture()
    {
        mix.setDevice(&device);
        attach();
        BufferManager& b = stream.bufferManager;
        b.clockBase = 0;
        b.clockAccumulated = 0;
        b.playbackOffset = 0;
    }
    ~MixedPullFixture() { mix.setDevice(nullptr); }
    // The device asks for a buffer at the player's `at` ms.
    void pullAt(uint32_t at)
    {
        player.now = at;
        mix.fillBuffer(next++ & 1, false);
    }
    int32_t clockAt(uint32_t at)
    {
        player.now = at;
        return stream.bufferManager.clockMs();
    }
    BufferSinkDevice device;
    int32_t next = 0;
};

TEST(StreamAudioPull, TheClockRunsOnBetweenTheMixersPulls)
{
    tbgc::test::ScopedHeap heap;
    {
        // One buffer is 1024 frames, 23.2 ms: the clock counts what was mixed and the time since.
        MixedPullFixture f;
        EXPECT_EQ(f.clockAt(990), 0) << "not pulled yet: nothing to run on from";
        f.pullAt(1000);
        EXPECT_EQ(f.clockAt(1000), 23);
        EXPECT_EQ(f.clockAt(1010), 33);
        EXPECT_EQ(f.clockAt(1020), 43);
        f.pullAt(1023);
        EXPECT_EQ(f.clockAt(1023), 46);
        EXPECT_EQ(f.clockAt(1030), 53);
        // Paused with a media source the clock holds at what was mixed; without one it runs on.
        f.stream.paused = true;
        f.stream.mediaSource = reinterpret_cast<StreamMediaSource*>(&f.device);
        EXPECT_EQ(f.clockAt(1040), 46);
        f.stream.mediaSource = nullptr;
        EXPECT_EQ(f.clockAt(1040), 63);
        f.stream.paused = false;
        // The player's channels held by the mixer (or the device closed): no running on until the
        // pulls go on again.
        f.mix.setPlayerPaused(static_cast<StreamPlayer*>(&f.player), true);
        EXPECT_EQ(f.clockAt(1100), 46);
        f.mix.setPlayerPaused(static_cast<StreamPlayer*>(&f.player), false);
        f.pullAt(1110);
        EXPECT_EQ(f.clockAt(1120), 80);
        f.mix.closeOutput();
        EXPECT_EQ(f.clockAt(1200), 70);
    }
    {
        // A source that gives nothing notes no pull.
        MixedPullFixture f;
        f.pipeline->silent = true;
        f.stream.audioClockMs = 0;
        f.pullAt(1000);
        EXPECT_EQ(f.clockAt(1050), 0);
    }
}

TEST(StreamAudioPull, TheChannelsResetCallbackRenewsItsBudget)
{
    tbgc::test::ScopedHeap heap;
    MixedPullFixture f;
    SoundChannel* channel = f.stream.bufferManager.soundChannel();
    EXPECT_EQ(channel->sampleBudget.load(), 1048576);
    EXPECT_EQ(channel->resetOwner, &f.stream.bufferManager);
    // The mixer started the stream's source with the channel and its format record.
    ASSERT_NE(channel->source, nullptr);
    EXPECT_EQ(channel->source->channel(), channel);
    EXPECT_EQ(channel->source->format(), &channel->format);
    EXPECT_EQ(channel->source->formatBits(), 0x0F);
    f.pullAt(1000);
    EXPECT_EQ(channel->sampleBudget.load(), 1048576 - 1024);
    // The budget played: the buffer manager's callback clears the finished flag and gives a new
    // one, and the channel plays on.
    channel->sampleBudget = 1000;
    channel->finished = true;
    f.pullAt(1023);
    EXPECT_EQ(channel->sampleBudget.load(), 1048576);
    EXPECT_FALSE(channel->finished.load());
    EXPECT_FALSE(channel->stopped);
    f.pullAt(1046);
    EXPECT_EQ(f.device.samples.size(), size_t(3 * 2048));
}

TEST(StreamAudioPull, ACatchUpIntervalMakesTheMixerPullFaster)
{
    tbgc::test::ScopedHeap heap;
    MixedPullFixture f;
    BufferManager& b = f.stream.bufferManager;
    // A live appendBytes stream 5.2 s behind with bufferTime 1 s and bufferTimeMax 2 s.
    f.stream.appendBytesMode = true;
    f.stream.bufferTimeMax = 2000;
    f.stream.postMessage(makeMessage(18, 0, { 2 }), true);
    f.stream.postMessage(makeMessage(18, 5200, { 2 }), true);
    ASSERT_EQ(b.catchUpInterval(), 16);
    b.ensureCatchUpResampler();
    b.setChannelCatchUp(b.catchUpInterval());
    ASSERT_NE(b.soundChannel()->rateChange(), nullptr);
    uint64_t asked = 0;
    for (int32_t i = 0; i < 400; ++i)
        f.pullAt(1000 + uint32_t(i) * 23);
    for (uint32_t length : f.pipeline->requested)
        asked += length / 4;
    const double played = 400.0 * BufferSinkDevice::kFrames;
    EXPECT_NEAR((double(asked) - b.soundChannel()->rateChange()->heldFrames) / played, 16.0 / 15, 0.01);
    // Interval 0: at its own speed again.
    b.setChannelCatchUp(0);
    f.pipeline->requested.clear();
    for (int32_t i = 0; i < 400; ++i)
        f.pullAt(20000 + uint32_t(i) * 23);
    asked = 0;
    for (uint32_t length : f.pipeline->requested)
        asked += length / 4;
    EXPECT_NEAR(double(asked) / played, 1.0, 0.01);
}

TEST(StreamAudioPull, TheMixersThreadPullsWhileTheStreamReadsItsClock)
{
    tbgc::test::ScopedHeap heap;
    MixedPullFixture f;
    BufferManager& b = f.stream.bufferManager;
    std::atomic<bool> done { false };
    std::thread mixer([&] {
        for (int32_t i = 0; i < 3000; ++i)
            f.mix.fillBuffer(i & 1, false);
        done = true;
    });
    int32_t reads = 0;
    while (!done) {
        f.player.now += 1;
        EXPECT_GE(f.stream.playheadMs(), 0);
        b.ensureCatchUpResampler();
        b.setChannelCatchUp(++reads % 3 ? 16 : 0);
    }
    mixer.join();
    EXPECT_GT(b.soundChannel()->clockSamples.load(), 0);
}

TEST(StreamAudioPull, TheChannelPlaysInTheContextOfItsMedia)
{
    tbgc::test::ScopedHeap heap;
    int urlToken = 0;
    int sourceToken = 0;
    auto* urlContext = reinterpret_cast<SecurityContext*>(&urlToken);
    auto* sourceContext = reinterpret_cast<SecurityContext*>(&sourceToken);
    // From a connection: the player's context of the connection's URL, its samples readable only
    // when the server granted audio sample access.
    for (bool granted : { true, false }) {
        PullFixture f;
        f.player.urlContext = urlContext;
        f.stream.audioSampleAccess = granted;
        f.attach();
        EXPECT_EQ(f.stream.bufferManager.soundChannel()->securityContext, urlContext);
        EXPECT_EQ(f.player.contextUrls, (std::vector<std::string> { "null" }));
        ASSERT_EQ(f.player.sampleAccessModes.size(), 1u);
        EXPECT_EQ(f.player.sampleAccessModes[0].first, urlContext);
        EXPECT_EQ(f.player.sampleAccessModes[0].second, granted ? 1 : 4);
    }
    // From a media source: the source's context, no mode set.
    PullFixture f;
    RecordingMediaSource source;
    source.context = sourceContext;
    f.player.urlContext = urlContext;
    f.stream.mediaSource = &source;
    f.attach();
    EXPECT_EQ(f.stream.bufferManager.soundChannel()->securityContext, sourceContext);
    EXPECT_TRUE(f.player.contextUrls.empty());
    EXPECT_TRUE(f.player.sampleAccessModes.empty());
    f.stream.mediaSource = nullptr;
    // A player that keeps no contexts leaves the stream's own.
    PullFixture g;
    g.attach();
    EXPECT_EQ(g.stream.bufferManager.soundChannel()->securityContext, g.stream.securityContext);
    EXPECT_TRUE(g.player.sampleAccessModes.empty());
}

TEST(StreamAudioPull, AttachingTheChannelStoresTheContentVersionAndMarksTheOutputOfAnApiObject)
{
    tbgc::test::ScopedHeap heap;
    // A stream with a script API object marks the sound output; one without does not. Either way
    // the stream keeps the player's content version, also when the mixer refuses the channel.
    for (bool withObject : { true, false }) {
        PullFixture f;
        f.player.version = 12;
        if (!withObject)
            f.stream.setPeer(nullptr);
        f.attach();
        EXPECT_EQ(f.player.newerModelMarks, withObject ? 1 : 0);
        EXPECT_EQ(f.stream.contentVersion, 12);
    }
    PullFixture g;
    g.player.version = 9;
    g.player.mix = nullptr;
    g.stream.bufferManager.attachSoundChannel();
    EXPECT_EQ(g.stream.bufferManager.soundChannel(), nullptr);
    EXPECT_EQ(g.stream.contentVersion, 9);
    EXPECT_EQ(g.player.newerModelMarks, 1);
}

} // namespace
} // namespace tapestry::nstest
