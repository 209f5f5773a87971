#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/rtmp/MediaMessage.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/runtime/netstream/StreamSoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tapestry::nstest {
namespace {

// A pipeline that records what it is given, as "a0" (audio at 0 ms), "v40", "m1500" (marker),
// "f12" (video format change); it refuses everything once full.
class RecordingPipeline final : public MediaCodec {
public:
    int32_t pushMessage(MediaSample* sample, bool) override
    {
        if (full || (refuseVideo && sample->kind == MediaSample::kVideoData))
            return 0;
        const char* tag = sample->kind == MediaSample::kAudioData ? "a"
            : sample->kind == MediaSample::kVideoData             ? "v"
            : sample->kind == MediaSample::kMarker                ? "m"
                                                                  : "f";
        pushed.push_back(tag + std::to_string(sample->timeMs));
        if (sample->kind == MediaSample::kAudioData && sample->length)
            audio.push_back({ sample->data[0], sample->length });
        sample->release();
        return 1;
    }
    int32_t getCapabilities(void*, CodecCapabilities* caps) override
    {
        const int32_t video[] = { 7, 2, 4, 2048 };
        const int32_t audio[] = { 32, 160, 2048 };
        std::copy(std::begin(video), std::end(video), caps->videoCodecs);
        std::copy(std::begin(audio), std::end(audio), caps->audioFormats);
        caps->videoCount = 4;
        caps->audioCount = 3;
        return 1;
    }
    int32_t reconfigure(const StreamFormat*, void*) override { return inPlace ? 1 : 0; }
    void endOfInput() override { ++ends; }
    void seek(uint32_t ms) override { seeks.push_back(ms); }
    std::vector<std::string> pushed;
    // Each audio sample's first byte and length.
    std::vector<std::pair<uint8_t, uint32_t>> audio;
    std::vector<uint32_t> seeks;
    int ends = 0;
    bool full = false;
    bool refuseVideo = false;
    bool inPlace = false;
};

struct FeederFixture : StreamFixture {
    explicit FeederFixture(uint32_t bufferMs = 1000)
    {
        stream.mode = 2;
        stream.bufferTime = bufferMs;
        stream.bufferManager.setBufferTime(bufferMs);
        stream.bufferManager.reset(false, false);
        stream.decodePipeline = pipeline;
        // The formats the stream has settled on.
        stream.videoCodecId = stream.videoCodecIdSeen = 2;
        stream.audioTagByte = 0x2F;
        stream.audioCodecByte = 0x20;
    }
    ~FeederFixture() { stream.releaseDecodePipeline(); }
    void post(uint8_t type, uint32_t ts, std::vector<uint8_t> payload)
    {
        stream.postMessage(makeMessage(type, ts, std::move(payload)), false);
    }
    RecordingPipeline* pipeline = new RecordingPipeline();
};

TEST(DataFeeder, PushesAudioAndVideoInTimestampOrderVideoFirstOnTies)
{
    FeederFixture f;
    for (uint32_t t : { 0u, 40u, 80u })
        f.post(8, t, { 0x2F, 1 });
    f.post(9, 40, { 0x12, 1 });
    f.stream.feedingPass();
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "a0", "v40", "a40", "a80" }));
    EXPECT_EQ(f.stream.bufferManager.head(0), nullptr);
    EXPECT_EQ(f.stream.bufferManager.head(1), nullptr);
}

TEST(DataFeeder, ARefusedHeadStaysQueuedAndTheInputEndReachesThePipeline)
{
    FeederFixture f;
    f.post(8, 0, { 0x2F, 1 });
    f.pipeline->full = true;
    f.stream.feedingPass();
    EXPECT_TRUE(f.pipeline->pushed.empty());
    ASSERT_NE(f.stream.bufferManager.head(0), nullptr);
    f.pipeline->full = false;
    f.stream.inputEndedNet = true;
    f.stream.feedingPass();
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "a0" }));
    EXPECT_TRUE(f.stream.endOfDataSent);
    EXPECT_EQ(f.pipeline->ends, 1);
    f.stream.feedingPass();
    EXPECT_EQ(f.pipeline->ends, 1) << "told once";
}

// Each sample the pipeline takes is measured (body size, sample time, kind); the diagnostics meter
// takes the same samples at the player's time, only while diagnostics are on. A refused one is not.
TEST(DataFeeder, SamplesThePipelineTakesAreMetered)
{
    FeederFixture f;
    for (uint32_t t : { 0u, 40u, 80u })
        f.post(8, t, { 0x2F, 1, 2 });
    f.post(9, 40, { 0x12, 1, 2, 3, 4 });
    f.stream.feedingPass();
    const PlaybackMeter& pipeline = f.stream.statistics.pipeline;
    EXPECT_EQ(pipeline.count, 4u);
    EXPECT_DOUBLE_EQ(pipeline.total, 14);
    EXPECT_EQ(pipeline.minTime, 0u);
    EXPECT_EQ(pipeline.maxTime, 80u);
    EXPECT_EQ(pipeline.lastValue, MediaSample::kAudioData);
    EXPECT_DOUBLE_EQ(f.stream.statistics.playbackBytesPerSecond(), 14 * 1000.0 / 80);
    EXPECT_EQ(f.stream.statistics.diagnostics.count, 0u) << "diagnostics are off";

    f.player.diagnostics = true;
    f.player.now = 5000;
    f.post(9, 120, { 0x12, 1 });
    f.pipeline->refuseVideo = true;
    f.stream.feedingPass();
    EXPECT_EQ(pipeline.count, 4u) << "a refused sample is not measured";
    f.pipeline->refuseVideo = false;
    f.stream.feedingPass();
    EXPECT_EQ(pipeline.count, 5u);
    EXPECT_EQ(pipeline.lastValue, MediaSample::kVideoData);
    const PlaybackMeter& diagnostics = f.stream.statistics.diagnostics;
    EXPECT_EQ(diagnostics.count, 1u);
    EXPECT_DOUBLE_EQ(diagnostics.total, 2);
    EXPECT_EQ(diagnostics.minTime, f.stream.getPlayerTimeMs()) << "stamped with the player's time";
    // The process's CPU time and memory (whole pages) go beside each sample.
    EXPECT_EQ(diagnostics.sampleCount, 1u);
    EXPECT_GT(diagnostics.cpuSum, 0);
    EXPECT_GT(diagnostics.memorySum, 0);
    EXPECT_EQ(std::fmod(diagnostics.memorySum, 4096.0), 0);
    EXPECT_EQ(pipeline.sampleCount, 5u);
    EXPECT_GE(pipeline.cpuSum, diagnostics.cpuSum);
}

// The info numbers of the queues: bytes and spans while playing with a bufferTime, what is still
// pending added on request, and the loss rates the protocol layer stores.
TEST(StreamInfo, QueueNumbersAddWhatIsPendingOnRequest)
{
    FeederFixture f;
    f.post(9, 10000, { 0x12, 1, 2, 3 });
    f.post(9, 12000, { 0x22, 1, 2, 3 });
    f.post(8, 10000, { 0x2F, 1 });
    EXPECT_DOUBLE_EQ(f.stream.bufferLength(1, false), 2.0);
    f.stream.lastVideoTimeMs = 12000;
    f.stream.time = 11.5;
    EXPECT_DOUBLE_EQ(f.stream.bufferLength(1, true), 2.5);
    f.stream.time = 12.5;
    EXPECT_DOUBLE_EQ(f.stream.bufferLength(1, true), 2.0) << "a last message behind the stream adds nothing";
    EXPECT_DOUBLE_EQ(f.stream.bufferLength(0, true), f.stream.bufferLength(0, false)) << "no last audio time";

    const double queued = f.stream.bufferByteLength(1, false);
    EXPECT_GT(queued, 0);
    f.stream.pipelineVideoBytes = 700;
    EXPECT_DOUBLE_EQ(f.stream.bufferByteLength(1, true), queued + 700);
    EXPECT_DOUBLE_EQ(f.stream.bufferByteLength(2, true), 0.0);
    f.stream.heldPlayComplete = makeMessage(18, 0, std::vector<uint8_t>(33, 0));
    EXPECT_DOUBLE_EQ(f.stream.bufferByteLength(2, true), 33.0);
    EXPECT_DOUBLE_EQ(f.stream.bufferByteLength(2, false), 0.0);
    f.stream.mode = 1;
    EXPECT_DOUBLE_EQ(f.stream.bufferByteLength(1, false), 0.0) << "publishing has no queue here";
    EXPECT_DOUBLE_EQ(f.stream.bufferLength(1, false), 0.0);

    EXPECT_DOUBLE_EQ(f.stream.lossRate(9), 0.0);
    f.stream.setLossRate(9, 0.25);
    f.stream.setLossRate(7, 0.5);
    EXPECT_DOUBLE_EQ(f.stream.lossRate(9), 0.25);
    EXPECT_DOUBLE_EQ(f.stream.lossRate(8), 0.0);
    EXPECT_DOUBLE_EQ(f.stream.lossRate(7), 0.0);
    EXPECT_DOUBLE_EQ(f.stream.srtt(), 0.0);
}

// With no audio left to feed and the pipeline full of video, audio fed no more than 100 ms past the
// stream's time counts as ended: the stream drops it and restarts at its own time, playing on
// silently. Audio fed further ahead, or audio known to have ended, keeps the stream waiting.
TEST(DataFeeder, AudioThatStopsComingIsDroppedAndPlayRestartsAtTheStreamTime)
{
    struct Case {
        const char* name;
        double time;
        uint32_t lastAudio; // the last audio handed over
        bool audioEnded;
        bool dropped;
    };
    const Case cases[] = {
        { "audio fed 50 ms past the stream's time", 1.0, 1050, false, true },
        { "audio fed behind the stream's time", 2.5, 1020, false, true },
        { "audio fed 200 ms past the stream's time", 1.0, 1200, false, false },
        { "audio that ended", 1.0, 1050, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeederFixture f;
        f.stream.renderPath = 2;
        f.stream.time = c.time;
        f.post(9, 3000, { 0x12, 1 });
        f.stream.audioEnded = c.audioEnded;
        f.stream.lastAudioTimeMs = int32_t(c.lastAudio);
        f.pipeline->refuseVideo = true;
        f.stream.timeResync = false;
        f.stream.feedingPass();
        EXPECT_TRUE(f.pipeline->pushed.empty());
        EXPECT_EQ(f.stream.audioCodecByte == NetStreamCore::kNoCodec, c.dropped);
        EXPECT_EQ(f.stream.timeResync, c.dropped);
        EXPECT_EQ(f.stream.resyncTargetMs, c.dropped ? int32_t(c.time * 1000) : -1);
    }
}

TEST(DataFeeder, StartPointChoosesWherePlaybackRestarts)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint32_t>> queued;
        uint32_t audioByte;
        std::vector<std::string> markers;
        int32_t target;
    };
    const Case cases[] = {
        { "video from 0, audio from 2000", { { 9, 0 }, { 8, 2000 } }, 0x20, { "m1500" }, 1500 },
        { "video from 1800, audio from 2000", { { 9, 1800 }, { 8, 2000 } }, 0x20, { "m1800" }, 1800 },
        { "video only", { { 9, 300 } }, 2048, {}, 300 },
        { "video queued, no audio yet, buffer ready", { { 9, 700 } }, 0x20, { "m700" }, 700 },
        { "nothing queued", {}, 0x20, {}, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeederFixture f;
        f.stream.audioCodecByte = c.audioByte;
        for (const auto& [type, ts] : c.queued)
            f.post(type, ts, type == 9 ? std::vector<uint8_t> { 0x12, 1 } : std::vector<uint8_t> { 0x2F, 1 });
        f.stream.bufferManager.buffering = false;
        bool feedAllowed = true;
        f.stream.startPointPass(feedAllowed);
        EXPECT_EQ(f.pipeline->pushed, c.markers);
        EXPECT_EQ(feedAllowed, c.target >= 0);
        EXPECT_EQ(f.stream.resyncTargetMs, c.target);
        EXPECT_EQ(f.stream.audioEnded, !c.markers.empty());
    }
}

TEST(DataFeeder, CommandFramesAreNotDecoded)
{
    FeederFixture f;
    f.stream.audioCodecByte = 2048;
    f.post(9, 0, { 0x52, 0x05 });
    f.post(9, 40, { 0x12, 1 });
    f.stream.feedingPass();
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "v40" }));

    // A seek start followed by a frame: the pipeline restarts just after it.
    FeederFixture s;
    s.stream.audioCodecByte = 2048;
    s.stream.firstFramePending = true;
    s.post(9, 1000, { 0x52, 0x00 });
    s.post(9, 1000, { 0x12, 1 });
    s.post(9, 1000, { 0x52, 0x01 });
    s.stream.feedingPass();
    EXPECT_EQ(s.pipeline->seeks, (std::vector<uint32_t> { 1001 }));
    EXPECT_EQ(s.pipeline->pushed, (std::vector<std::string> { "v1001" })) << "moved on before the end command";
    EXPECT_FALSE(s.stream.seekFrameSequence);
}

TEST(DataFeeder, AnAvcSequenceHeaderChangesTheFormatOnlyWhenItDiffers)
{
    FeederFixture f;
    f.stream.audioCodecByte = 2048;
    f.stream.videoCodecId = f.stream.videoCodecIdSeen = 7;
    // The first header is the one the pipeline was built for, even where it could not be changed
    // in place: it is pushed as it is and kept.
    f.pipeline->inPlace = false;
    f.post(9, 0, { 0x17, 0, 0, 0, 0, 1, 0x64 });
    f.stream.feedingPass();
    ASSERT_NE(f.stream.avcConfigSample, nullptr);
    EXPECT_FALSE(f.stream.formatChanged);
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "v0" }));
    f.post(9, 40, { 0x17, 0, 0, 0, 0, 1, 0x64 });
    f.stream.feedingPass();
    EXPECT_FALSE(f.stream.formatChanged) << "the same header again";
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "v0", "v40" }));
    // A different header taken in place: a format change, then the header itself.
    f.pipeline->inPlace = true;
    f.post(9, 60, { 0x17, 0, 0, 0, 0, 1, 0x42 });
    f.stream.feedingPass();
    EXPECT_FALSE(f.stream.formatChanged);
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "v0", "v40", "f60", "v60" }));
    // A different header the pipeline cannot take in place needs a rebuild.
    f.pipeline->inPlace = false;
    f.post(9, 80, { 0x17, 0, 0, 0, 0, 1, 0x4D });
    f.stream.feedingPass();
    EXPECT_TRUE(f.stream.formatChanged);
    EXPECT_EQ(f.pipeline->pushed.size(), 4u) << "held back for the rebuild";
    EXPECT_NE(f.stream.bufferManager.head(1), nullptr);
    EXPECT_EQ(f.stream.avcConfigSample, nullptr) << "the old header no longer applies";
}

// What a restart sends again before the queued video: the kept AVC header at the head's time and,
// unless a key frame leads, the kept key frame at the stream time followed by an end of sequence.
TEST(DataFeeder, ARestartSendsTheKeptAvcConfigurationAgain)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> head;
        std::vector<std::string> pushed;
        bool endOfSequence;
    };
    const Case cases[] = {
        { "an inter frame leads", { 0x27, 1, 0, 0, 0 }, { "v400", "v300", "v400" }, true },
        { "a key frame leads", { 0x17, 1, 0, 0, 0 }, { "v400", "v400" }, false },
        { "a sequence header leads", { 0x17, 0, 0, 0, 0, 1 }, { "v400" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeederFixture f;
        f.stream.controlFlags = 0; // no back buffer: the key frame is kept for restarts
        f.stream.videoCodecId = f.stream.videoCodecIdSeen = 7;
        f.stream.audioCodecByte = NetStreamCore::kNoCodec;
        f.stream.time = 0.3;
        f.post(9, 100, { 0x17, 0, 0, 0, 0, 1 });
        f.post(9, 100, { 0x17, 1, 0, 0, 0 });
        f.stream.feedingPass();
        ASSERT_NE(f.stream.avcConfigSample, nullptr);
        ASSERT_NE(f.stream.keyFrameSample, nullptr);
        f.pipeline->pushed.clear();
        f.post(9, 400, c.head);
        f.stream.resendVideoConfig();
        MediaMessage* tail = f.stream.bufferManager.tail(1);
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(tail->length() == 6 && tail->data()[0] == 0x17 && tail->data()[1] == 2, c.endOfSequence);
        if (c.endOfSequence) {
            EXPECT_EQ(tail->timestamp(), 300u);
        }
        // What is resent goes ahead of the queued video.
        f.stream.feedingPass();
        EXPECT_EQ(std::vector<std::string>(f.pipeline->pushed.begin(),
                      f.pipeline->pushed.begin() + std::min(f.pipeline->pushed.size(), c.pushed.size())),
            c.pushed);
    }
}

// Audio the pipeline cannot take goes through the converter: the pipeline gets PCM samples of the
// converted format (its FLV audio byte first) at the packets' times; markers pass as they are.
TEST(DataFeeder, AudioThroughTheConverterReachesThePipelineAsPcm)
{
    FeederFixture f;
    f.stream.audioConverterActive = true;
    auto* converter = new StreamAudioCodec();
    StreamFormat config;
    config.audioCodecByte = 0x70;
    config.renderPath = 2;
    AudioFormat output;
    output.sampleRate = 5512;
    output.channels = 1;
    output.bytesPerSample = 2;
    ASSERT_EQ(converter->open(&config, &output), 1);
    f.stream.audioConverter = converter;
    f.stream.audioFormat = output; // 11,025 Hz mono 16-bit
    f.stream.audioTagByte = 0x72;
    f.stream.audioCodecByte = 0;
    f.stream.videoCodecId = NetStreamCore::kNoCodec;
    std::vector<uint8_t> packet(641, 0xD5);
    packet[0] = 0x72;
    f.post(8, 320, packet);
    f.post(8, 400, packet);
    f.post(8, 480, {}); // the end marker
    f.stream.feedingPass();
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "a320", "a400", "m480" }));
    // 640 frames at 8 kHz served as 882 at 11,025 Hz: 0x06 is 11 kHz, 16-bit, mono.
    const std::vector<std::pair<uint8_t, uint32_t>> pcm = { { 0x06, 1 + 882 * 2 }, { 0x06, 1 + 882 * 2 } };
    EXPECT_EQ(f.pipeline->audio, pcm);
    EXPECT_TRUE(f.stream.pendingSamples.empty());
    f.stream.releaseAudioConverter();
}

} // namespace
} // namespace tapestry::nstest

namespace tapestry::nstest {
namespace {

// In zero-buffer mode the protocol layer's messages wait in the live delay tracker, whose lists the
// feeder reads in place of the buffer manager's queues.
TEST(DataFeeder, ZeroBufferMessagesAreFedFromTheLiveDelayTracker)
{
    FeederFixture f(0);
    for (uint32_t t : { 0u, 40u })
        f.stream.pushLiveMessage(makeMessage(8, t, { 0x2F, 1 }));
    f.stream.pushLiveMessage(makeMessage(9, 20, { 0x12, 1 }));
    EXPECT_TRUE(f.stream.zeroBufferMode);
    EXPECT_EQ(f.stream.liveDelayTracker.span(), 40u) << "the messages wait in the tracker";
    EXPECT_EQ(f.stream.bufferManager.head(0), nullptr);
    f.stream.feedingPass();
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "a0", "v20", "a40" }));
    EXPECT_EQ(f.stream.liveDelayTracker.span(), 0u) << "each message fed leaves its list";
}

TEST(DataFeeder, ZeroBufferPlaybackTakesItsTimeFromTheStreamSoundPlayer)
{
    FeederFixture f(0);
    soundtest::TestHost host;
    f.player.soundHost = &host;
    f.stream.renderPath = 2;
    f.stream.audioTagByte = 0x0E;
    f.stream.audioCodecByte = 0x00;
    f.stream.timeResync = false;
    f.stream.lastPresentedMs = 7;
    EXPECT_EQ(f.stream.playheadMs(), 7) << "no sound player: the last picture's time";
    f.stream.zeroBufferMode = true;
    f.stream.updateJitterBuffer();
    ASSERT_NE(f.stream.streamSound, nullptr);
    soundtest::fixTarget(*f.stream.streamSound, 100);
    for (uint32_t t : { 5000u, 5100u })
        f.stream.pushLiveMessage(makeMessage(8, t, soundtest::pcmMessage(0x0E, soundtest::tone(4410, 44100))));
    f.stream.feedingPass();
    f.stream.feedingPass();
    f.stream.submitLiveAudio();
    ASSERT_EQ(host.log.queued.size(), 2u);
    // Nothing played yet: the time of the audio handed to the player.
    EXPECT_EQ(f.stream.playheadMs(), f.stream.audioClockMs);
    EXPECT_EQ(f.stream.audioClockMs, 5100);
    // Once a buffer has played, where the player plays.
    f.stream.streamSound->bufferPlayed(*host.log.queued[0]);
    host.now += 30;
    EXPECT_EQ(f.stream.playheadMs(), f.stream.streamSound->playheadPosition());
    EXPECT_EQ(f.stream.playheadMs(), 5130);
    // Without audio the last picture's time again.
    f.stream.audioCodecByte = NetStreamCore::kNoCodec;
    EXPECT_EQ(f.stream.playheadMs(), 7);
    f.stream.dispose();
}

TEST(DataFeeder, ZeroBufferAudioPlaysThroughTheStreamSoundPlayer)
{
    FeederFixture f;
    soundtest::TestHost host;
    f.player.soundHost = &host;
    f.stream.renderPath = 2;
    f.stream.audioTagByte = 0x0E;
    f.stream.audioCodecByte = 0x00;
    f.stream.zeroBufferMode = true;
    f.stream.updateJitterBuffer();
    ASSERT_NE(f.stream.streamSound, nullptr);
    EXPECT_EQ(host.registry.count(), 1);
    soundtest::fixTarget(*f.stream.streamSound, 10000);
    std::vector<uint8_t> pcm = soundtest::pcmMessage(0x0E, soundtest::tone(441, 44100));
    f.stream.pushLiveMessage(makeMessage(8, 40, pcm));
    f.stream.pushLiveMessage(makeMessage(9, 40, { 0x12, 1 }));
    f.stream.feedingPass();
    // The video went to the pipeline, the audio waits for the feeder to leave its locks.
    EXPECT_EQ(f.pipeline->pushed, (std::vector<std::string> { "v40" }));
    EXPECT_EQ(f.stream.audioClockMs, 40);
    EXPECT_TRUE(host.log.queued.empty());
    f.stream.submitLiveAudio();
    ASSERT_EQ(host.log.queued.size(), 1u);
    EXPECT_EQ(host.log.queued[0]->frames(), 441);
    // An empty audio message ends the audio.
    f.stream.pushLiveMessage(makeMessage(8, 80, {}));
    f.stream.feedingPass();
    f.stream.submitLiveAudio();
    EXPECT_EQ(f.stream.audioCodecByte, NetStreamCore::kNoCodec);
    EXPECT_TRUE(f.stream.streamSound->ended());
    // Out of zero-buffer mode the player goes (once the feeder is out of the stream's locks).
    f.stream.zeroBufferMode = false;
    f.stream.updateJitterBuffer();
    EXPECT_EQ(f.stream.streamSound, nullptr);
    EXPECT_EQ(host.registry.count(), 1);
    f.stream.submitLiveAudio();
    EXPECT_EQ(host.registry.count(), 0);
    // Disposing of the stream lets its player go at once.
    f.stream.zeroBufferMode = true;
    f.stream.updateJitterBuffer();
    EXPECT_EQ(host.registry.count(), 1);
    f.stream.dispose();
    EXPECT_EQ(host.registry.count(), 0);
}

// The jitter-buffer setting belongs to streams over a server connection: a local stream keeps none;
// a server stream's sound player takes it when it is made and when it changes, and then plays PCM
// through its jitter buffer (nothing queued; the output pulls).
TEST(DataFeeder, AServerStreamsJitterBufferSettingReachesItsSoundPlayer)
{
    FeederFixture f(0);
    f.stream.setUseJitterBuffer(true);
    EXPECT_FALSE(f.stream.usesJitterBuffer()) << "a local stream has no jitter buffer setting";
    f.connection.setLocal(false);
    f.stream.setUseJitterBuffer(true);
    EXPECT_TRUE(f.stream.usesJitterBuffer());
    soundtest::TestHost host;
    f.player.soundHost = &host;
    f.stream.renderPath = 2;
    f.stream.audioTagByte = 0x0E;
    f.stream.audioCodecByte = 0x00;
    f.stream.zeroBufferMode = true;
    f.stream.updateJitterBuffer();
    ASSERT_NE(f.stream.streamSound, nullptr);
    EXPECT_TRUE(f.stream.streamSound->usesJitterBuffer()) << "PCM through the jitter buffer";
    f.stream.pushLiveMessage(makeMessage(8, 40, soundtest::pcmMessage(0x0E, soundtest::tone(441, 44100))));
    f.stream.feedingPass();
    f.stream.submitLiveAudio();
    EXPECT_TRUE(host.log.queued.empty()) << "the output pulls from the jitter buffer";
    f.stream.setUseJitterBuffer(false);
    EXPECT_FALSE(f.stream.streamSound->usesJitterBuffer());
    f.stream.dispose();
}

// While the connection's receive thread is suspended with the player, the sound output of each of
// its streams goes, and a new one comes back when the thread resumes.
TEST(DataFeeder, AStreamsSoundOutputPausesWithItsConnectionsReceiveThread)
{
    FeederFixture f(0);
    soundtest::TestHost host;
    f.player.soundHost = &host;
    f.stream.renderPath = 2;
    f.stream.zeroBufferMode = true;
    f.stream.updateJitterBuffer();
    ASSERT_NE(f.stream.streamSound, nullptr);
    ASSERT_NE(f.stream.streamSound->output(), nullptr);
    const int made = host.outputsMade;
    f.connection.addStream(&f.stream);
    pauseStreamOutputs(f.connection, true);
    EXPECT_EQ(f.stream.streamSound->output(), nullptr);
    pauseStreamOutputs(f.connection, false);
    EXPECT_NE(f.stream.streamSound->output(), nullptr);
    EXPECT_EQ(host.outputsMade, made + 1);
    f.connection.removeStream(&f.stream);
    f.stream.dispose();
}

// A script thread that holds timeLock most of the time lets it go only briefly: the feeder tries
// again soon after a refusal instead of waiting for its next pass (15 ms), so that it meets the
// short gaps. Counted, not timed: 60 ms of a held lock see many more tries than four passes.
TEST(DataFeeder, TriesTheTimeLockAgainSoonAfterARefusal)
{
    // The feeder thread runs its body only while the heap exists.
    tbgc::test::ScopedHeap heap;
    FeederFixture f;
    f.stream.timeResync = false;
    f.stream.timeLock.lock();
    f.stream.startDataFeeder();
    f.stream.postMessage(makeMessage(8, 0, { 0x2F, 1 }), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const int32_t retries = f.stream.feederLockRetries.load();
    f.stream.timeLock.unlock();
    EXPECT_GT(retries, 12);
    // Let go, the lock is taken and the message fed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (f.stream.timeLock.tryLock()) {
            const bool fed = !f.pipeline->pushed.empty();
            f.stream.timeLock.unlock();
            if (fed)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f.stream.stopDataFeeder();
    EXPECT_EQ(f.pipeline->pushed.size(), 1u);
}

} // namespace
} // namespace tapestry::nstest
