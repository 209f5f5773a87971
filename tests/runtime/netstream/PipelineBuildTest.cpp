/*
 * Checks the way from queued messages to a running decode pipeline: formats are detected from the
 * first bytes of the queued audio and video, compared with what the platform can decode, and used
 * by buildPipeline to open the pipeline or to end the play with a status. BuildFixture posts the
 * messages, and small platform classes supply the decoders. A platform has to be set on the player
 * before the build and has to outlive the stream's pipeline, so tests declare it ahead of the
 * fixture. The rebuild cases start from state that an earlier pipeline left on the stream.
 */
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tapestry::nstest {
namespace {

struct BuildFixture : StreamFixture {
    explicit BuildFixture(uint32_t bufferMs = 1000)
    {
        stream.mode = 2;
        // The stream and its buffer manager each hold the buffer time, so both are set, and the
        // manager is reset only after it has the new value.
        stream.bufferTime = bufferMs;
        stream.bufferManager.setBufferTime(bufferMs);
        stream.bufferManager.reset(false, false);
    }
    // Releases the pipeline in this destructor, before the base class takes down the stream and
    // player it works with.
    ~BuildFixture() { stream.releaseDecodePipeline(); }
    void post(uint8_t type, uint32_t ts, std::vector<uint8_t> payload)
    {
        stream.postMessage(makeMessage(type, ts, std::move(payload)), true);
    }
    // Times of the marker samples waiting for the pipeline. They show where a gap before late
    // audio was bridged.
    std::vector<uint32_t> pendingMarkers()
    {
        std::vector<uint32_t> times;
        for (MediaSample* sample : stream.pendingSamples) {
            if (sample->kind == MediaSample::kMarker)
                times.push_back(sample->timeMs);
        }
        return times;
    }
};

// From 350 ms on, the limit is the buffer time less 350, held between 100 and 2000: 1000 gives
// 650, 451 gives 101, 400 would give 50 and is raised to 100, and 3000 is cut to 2000. Shorter
// buffers get the full 2000, and a buffer time of 0 gives 0.
TEST(PipelineBuild, MessageLimitFollowsTheBufferTime)
{
    const std::pair<uint32_t, int32_t> cases[] = {
        { 0, 0 },
        { 1, 2000 },
        { 200, 2000 },
        { 349, 2000 },
        { 350, 100 },
        { 400, 100 },
        { 451, 101 },
        { 1000, 650 },
        { 2350, 2000 },
        { 3000, 2000 },
    };
    for (const auto& [bufferMs, limit] : cases)
        EXPECT_EQ(NetStreamCore::messageLimitFor(bufferMs), limit) << bufferMs;
}

// The low four bits hold the format: two bits of rate, one of sample size, one for stereo. 0x06 is
// 0110, so rate index 1 (11025 Hz), 16 bits, mono; 0x09 is 1001, so index 2 (22050 Hz), 8 bits,
// stereo. The codec in the high bits plays no part, which is why 0x2F and 0xAF agree.
TEST(PipelineBuild, AudioFormatComesFromTheAudioByte)
{
    struct Case {
        uint32_t byte;
        int32_t rate;
        uint8_t channels;
        uint8_t bytes;
    };
    const Case cases[] = {
        { 0x2F, 44100, 2, 2 },
        { 0xAF, 44100, 2, 2 },
        { 0x06, 11025, 1, 2 },
        { 0x52, 5512, 1, 2 },
        { 0x09, 22050, 2, 1 },
    };
    for (const Case& c : cases) {
        AudioFormat format;
        NetStreamCore::fillAudioFormat(format, c.byte);
        EXPECT_EQ(format.sampleRate, c.rate) << c.byte;
        EXPECT_EQ(format.channels, c.channels) << c.byte;
        EXPECT_EQ(format.bytesPerSample, c.bytes) << c.byte;
    }
}

// Audio that starts up to 300 ms after the video still counts as present, and a marker at the
// video's start stands for the silence. At 1200 against 1000 the gap is 200 and is bridged; at
// 1400 it is 400, and the stream is treated as having no audio, reported as 2048.
TEST(PipelineBuild, LateAudioIsBridgedUpTo300MsAndAbsentAfter)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint32_t>> messages; // type 8 audio with data, 9 video
        bool emptyAudio;
        uint32_t tagByte;
        std::vector<uint32_t> markers;
    };
    const Case cases[] = {
        { "audio 200 ms after the video", { { 9, 1000 }, { 8, 1200 } }, false, 0x2F, { 1000 } },
        { "audio 400 ms after the video", { { 9, 1000 }, { 8, 1400 } }, false, 2048, {} },
        { "audio before the video", { { 9, 1000 }, { 8, 900 } }, false, 0x2F, {} },
        { "video only", { { 9, 1000 } }, false, 2048, {} },
        { "audio only", { { 8, 0 } }, false, 0x2F, {} },
        { "only an empty audio message", { { 8, 0 } }, true, 0x2F, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFixture f;
        for (const auto& [type, ts] : c.messages) {
            if (type == 9)
                f.post(9, ts, { 0x12, 1 });
            else
                f.post(8, ts, c.emptyAudio ? std::vector<uint8_t> {} : std::vector<uint8_t> { 0x2F, 1 });
        }
        EXPECT_EQ(f.stream.detectAudioTagByte(), c.tagByte);
        EXPECT_EQ(f.pendingMarkers(), c.markers);
    }
}

// Decides whether a pipeline can take the stream's formats, and whether the audio must first be
// turned into PCM. A pipeline that lists PCM alone (format 0) is usable for compressed audio only
// with the converter.
TEST(PipelineBuild, CodecsSupportedAndTheConverterRule)
{
    struct Case {
        const char* name;
        std::vector<int32_t> audio;
        std::vector<int32_t> video;
        uint32_t audioByte;
        uint32_t videoCodec;
        bool supported;
        bool converter;
    };
    const Case cases[] = {
        { "listed", { 32, 160 }, { 4, 2048 }, 160, 4, true, false },
        { "only PCM with video: through the converter", { 0 }, { 4 }, 32, 4, true, true },
        { "only PCM without video", { 0 }, { 4, 2048 }, 32, 2048, false, true },
        { "video not listed", { 32 }, { 4 }, 32, 7, false, false },
        { "empty audio list", {}, { 4 }, 2048, 4, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFixture f;
        // Only the row "only PCM without video" starts with the converter on, and it must still be
        // on afterwards. The row above it starts with it off, so there the call itself has to turn
        // it on.
        f.stream.audioConverterActive = c.converter && !c.supported;
        std::vector<int32_t> audio = c.audio;
        std::vector<int32_t> video = c.video;
        CodecCapabilities caps;
        // The capabilities only point into the local vectors, which therefore have to live until
        // codecsSupported returns.
        caps.audioFormats = audio.data();
        caps.audioCount = caps.audioCapacity = static_cast<uint32_t>(audio.size());
        caps.videoCodecs = video.data();
        caps.videoCount = caps.videoCapacity = static_cast<uint32_t>(video.size());
        StreamFormat format;
        format.audioCodecByte = c.audioByte;
        format.videoCodecId = c.videoCodec;
        EXPECT_EQ(f.stream.codecsSupported(caps, format), c.supported);
        EXPECT_EQ(f.stream.audioConverterActive, c.converter);
    }
}

// The software decoders a build is made with: they take every format.
class AcceptingCodec final : public MediaCodec {
public:
    int32_t open(const StreamFormat*, void* output) override
    {
        auto* out = static_cast<AudioFormat*>(output);
        // Fills in a rate only where none is known. One read from the audio byte, such as 44100,
        // must come through unchanged.
        if (out && out->sampleRate == 0)
            out->sampleRate = 8000;
        return 1;
    }
};

class AcceptingPlatform final : public DecodePlatform {
public:
    MediaCodec* createAudioDecoder() override { return new AcceptingCodec(); }
    MediaCodec* createSoftwareVideoDecoder(uint32_t) override { return new AcceptingCodec(); }
};

// Goes through the three ends of a build: a pipeline opens, none can be opened, or there is no
// media to open one for.
TEST(PipelineBuild, BuildOpensADecodePipelineOrFailsThePlay)
{
    tbgc::test::ScopedHeap heap;
    {
        AcceptingPlatform platform; // outlives the stream's pipeline
        BuildFixture f(1000);
        f.player.platform = &platform;
        f.post(9, 0, { 0x12, 1 });
        f.post(8, 0, { 0x2F, 1 });
        f.stream.buildPipeline();
        ASSERT_NE(dynamic_cast<DecodePipeline*>(f.stream.decodePipeline), nullptr);
        // The low four bits of the video byte 0x12 name the codec, 2. For audio the high four bits
        // stay in place, so 0x2F gives 0x20.
        EXPECT_EQ(f.stream.videoCodecId, 2u);
        EXPECT_EQ(f.stream.audioCodecByte, 0x20u);
        EXPECT_EQ(f.stream.renderPath, 2);
        // The 1000 ms buffer less 350.
        EXPECT_EQ(f.stream.messageLimit, 650);
        EXPECT_EQ(f.stream.audioFormat.sampleRate, 44100);
        EXPECT_TRUE(f.stream.timeResync);
        EXPECT_TRUE(f.stream.pipelinePaused) << "paused until the buffer is full";
        EXPECT_TRUE(f.peer.statuses.empty());
    }
    {
        // No decode pipeline can be made: the null pipeline refuses the open.
        BuildFixture f(1000);
        // The player was given no platform in this block, so there is nothing to take decoders
        // from.
        f.post(9, 0, { 0x12, 1 });
        f.stream.buildPipeline();
        EXPECT_EQ(f.stream.decodePipeline, nullptr);
        // The failure is reported first, and the stop still follows so that the play has an end.
        EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Play.Failed", "NetStream.Play.Stop" }));
    }
    {
        // Nothing to play at all.
        BuildFixture f(1000);
        // A data message is neither audio nor video. The play finishes with a plain stop and no
        // failure.
        f.post(18, 0, { 2, 0, 1, 'x' });
        f.stream.buildPipeline();
        EXPECT_TRUE(f.stream.playbackFinished);
        EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Play.Stop" }));
    }
}

// The samples waiting for the pipeline, as (kind, time, first payload bytes).
std::vector<std::vector<uint32_t>> pendingOf(NetStreamCore& stream)
{
    std::vector<std::vector<uint32_t>> out;
    for (MediaSample* sample : stream.pendingSamples) {
        std::vector<uint32_t> row { uint32_t(sample->kind), sample->timeMs };
        // At most two payload bytes, enough to tell a header from a frame; a shorter payload gives
        // a shorter row instead of reading past its end.
        for (uint32_t i = 0; i < std::min<uint32_t>(sample->length, 2); ++i)
            row.push_back(sample->data[i]);
        out.push_back(row);
    }
    return out;
}

MediaSample* keptSample(uint8_t type, uint32_t ts, std::vector<uint8_t> payload, int32_t kind, int32_t priority)
{
    MediaMessage* message = makeMessage(type, ts, std::move(payload));
    MediaSample* sample = MediaSample::fromMessage(message, kind);
    sample->priority = priority;
    // The sample stays usable after the message is released, and its reference goes to the caller.
    message->release();
    return sample;
}

// A new decoder knows nothing of the AAC header the old one received, so a build has to send the
// kept one again unless the queue already begins with a header. In AAC audio the second byte tells
// them apart: 0 is a header, 1 a frame.
TEST(PipelineBuild, ABuildSendsTheKeptAacHeaderAgainAndGivesThePipelineTheVolume)
{
    tbgc::test::ScopedHeap heap;
    AcceptingPlatform platform;
    struct Case {
        const char* name;
        std::vector<uint8_t> audioHead;
        std::vector<std::vector<uint32_t>> pending;
    };
    const Case cases[] = {
        { "a frame leads: the header goes ahead of it", { 0xAF, 1, 0x21 }, { { 8, 40, 0xAF, 0 } } },
        { "a header leads: nothing is sent again", { 0xAF, 0, 0x12, 0x10 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFixture f(1000);
        f.player.platform = &platform;
        f.player.globalVolume = 80;
        // The first entry, 50, is the stream's own volume in percent.
        const int32_t transform[5] = { 50, 100, 0, 0, 100 };
        f.stream.setSoundTransform(transform);
        // The stream holds the sample's only reference from here on; the test does not release it.
        f.stream.aacConfigSample
            = keptSample(8, 0, { 0xAF, 0, 0x12, 0x10 }, MediaSample::kAudioData, MediaSample::kConfiguration);
        f.post(8, 40, c.audioHead);
        f.stream.buildPipeline();
        ASSERT_NE(dynamic_cast<DecodePipeline*>(f.stream.decodePipeline), nullptr);
        EXPECT_EQ(f.stream.audioCodecByte, 0xA0u);
        EXPECT_EQ(pendingOf(f.stream), c.pending);
        EXPECT_EQ(f.stream.lastVolume, 40) << "50 % of the stream at 80 % of the player";
    }
}

TEST(PipelineBuild, ARebuildOverTheBackBufferKeepsItsFormatsAndReplaysItFromThePlayhead)
{
    tbgc::test::ScopedHeap heap;
    AcceptingPlatform platform;
    BuildFixture f(1000);
    f.player.platform = &platform;
    // What the last pipeline was fed: two key frame spans of Sorenson video, no audio.
    f.stream.videoCodecId = 2;
    f.stream.audioCodecByte = NetStreamCore::kNoCodec;
    // The frame type goes into the high four bits and codec 2 into the low ones: 1 gives 0x12, 2
    // gives 0x22.
    for (auto [ts, frameType] : { std::pair { 0u, 1 }, { 40u, 2 }, { 1000u, 1 }, { 1040u, 2 } }) {
        MediaSample* sample = keptSample(9, ts, { uint8_t(frameType << 4 | 2), 1 }, MediaSample::kVideoData, frameType);
        f.stream.backBuffer.add(sample, false);
        sample->release();
    }
    // The playhead lies in the span that starts at 1000, so the frames at 0 and 40 have been
    // played and only the second span is replayed.
    f.stream.playheadSnapshotMs = 1020;
    // The queues hold nothing to detect formats from.
    f.stream.buildPipeline();
    ASSERT_NE(dynamic_cast<DecodePipeline*>(f.stream.decodePipeline), nullptr);
    EXPECT_EQ(f.stream.videoCodecId, 2u);
    // Replay begins 20 ms before the playhead, since the frame at 1000 is needed to decode the one
    // at 1040.
    EXPECT_EQ(f.stream.resyncTargetMs, 1000) << "the kept span's first frame";
    EXPECT_EQ(pendingOf(f.stream), (std::vector<std::vector<uint32_t>> { { 9, 1000, 0x12, 1 }, { 9, 1040, 0x22, 1 } }));
    EXPECT_TRUE(f.peer.statuses.empty());
}

// A hardware surface is used for a stage video output or when the lowest bit of the control flags
// is set. Either one is enough, and the render path stays the same in both cases.
TEST(PipelineBuild, AStageVideoPlaneTakesTheSoftwarePathWithItsHardwareSurface)
{
    tbgc::test::ScopedHeap heap;
    AcceptingPlatform platform;
    struct Case {
        bool stageVideo;
        uint32_t controlFlags;
        bool hardwareSurface;
    };
    const Case cases[] = { { false, 0x80, false }, { true, 0x80, true }, { false, 0x81, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stageVideo ? "stage video" : c.controlFlags & 1 ? "the platform path flag" : "a Video");
        BuildFixture f(1000);
        f.player.platform = &platform;
        TestVideoOutput video;
        video.stageVideo = c.stageVideo;
        video.deblocking = 4;
        f.stream.videoOutputs.push_back(&video);
        f.stream.controlFlags = c.controlFlags;
        f.post(9, 0, { 0x12, 1 });
        f.stream.buildPipeline();
        ASSERT_NE(dynamic_cast<DecodePipeline*>(f.stream.decodePipeline), nullptr);
        // The decode pipeline has no hardware output surface of its own.
        EXPECT_EQ(f.stream.renderPath, 2);
        EXPECT_EQ(f.stream.hardwareSurface, c.hardwareSurface);
        // Stage video adds 0x40, and the 4 is the deblocking value of the output.
        EXPECT_EQ(f.stream.videoObjectFlags, (c.stageVideo ? 0x40 : 0) | 4);
        EXPECT_TRUE(f.stream.videoSizeDirty);
        // Only an output without a hardware surface is asked to redraw itself.
        EXPECT_EQ(video.invalidations, c.hardwareSurface ? 0 : 1);
        // The output is declared after the fixture and is destroyed first, so the stream has to
        // let go of it before the loop body ends.
        f.stream.releaseDecodePipeline();
        f.stream.videoOutputs.clear();
    }
}

class ConverterPlatform final : public DecodePlatform {
public:
    // The real audio codec is needed here: one that accepts everything could not show the refused
    // format.
    MediaCodec* createAudioDecoder() override { return new StreamAudioCodec(); }
    MediaCodec* createSoftwareVideoDecoder(uint32_t) override { return new AcceptingCodec(); }
};

// A successful open replaces the stream's audio format with that of the PCM it will produce. A
// failed one switches the converter off and leaves codec and rate as they were.
TEST(PipelineBuild, TheAudioConverterTurnsAudioIntoPcmOrIsGivenUp)
{
    ConverterPlatform platform;
    struct Case {
        uint32_t audioByte;
        bool converted;
        uint32_t codecAfter;
        int32_t rateAfter;
    };
    // G.711 at 8 kHz becomes 11,025 Hz PCM; a format no decoder takes keeps its byte.
    const Case cases[] = { { 0x72, true, 0, 11025 }, { 0xD2, false, 0xD0, 5512 } };
    for (const Case& c : cases) {
        BuildFixture f(1000);
        f.player.platform = &platform;
        f.stream.audioCodecByte = c.audioByte & 0xF0;
        // The rate bits of 0x72 and 0xD2 are both 0, so both start at 5512 Hz. The 11025 after the
        // open therefore comes from the converter.
        NetStreamCore::fillAudioFormat(f.stream.audioFormat, c.audioByte);
        f.stream.audioConverterActive = true;
        f.stream.openAudioConverter();
        EXPECT_EQ(f.stream.audioConverterActive, c.converted) << c.audioByte;
        EXPECT_EQ(f.stream.audioConverter != nullptr, c.converted) << c.audioByte;
        EXPECT_EQ(f.stream.audioCodecByte, c.codecAfter) << c.audioByte;
        EXPECT_EQ(f.stream.audioFormat.sampleRate, c.rateAfter) << c.audioByte;
        // Also called after the failed open, where there is no converter to release.
        f.stream.releaseAudioConverter();
    }
}

// A pipeline built again (after a format change waited for the old one to play out) has played
// nothing out: the old pipeline's drained report does not end the new playback.
TEST(PipelineBuild, ARebuiltPipelineDoesNotInheritTheOldOnesEnd)
{
    tbgc::test::ScopedHeap heap;
    AcceptingPlatform platform;
    BuildFixture f(1000);
    f.player.platform = &platform;
    f.stream.appendBytesMode = true;
    for (uint32_t t : { 0u, 40u, 80u, 120u })
        f.post(9, t, { uint8_t(t ? 0x22 : 0x12), 1 });
    // With the end of the stream marked, a drained report is what would complete the play, so a
    // leftover report could end it at once.
    f.stream.bufferManager.markEndOfStream();
    f.stream.pipelineStatus.noteDrained(9); // what the old pipeline reported
    // Makes decodeStep replace the pipeline, which must also discard the report above.
    f.stream.rebuildRequested = true;
    // Several steps with the clock moving, because the rebuild and a wrong end need not fall in
    // the same step.
    for (int32_t step = 0; step < 3; ++step) {
        f.player.now += 10;
        f.stream.decodeStep();
    }
    ASSERT_NE(dynamic_cast<DecodePipeline*>(f.stream.decodePipeline), nullptr);
    EXPECT_FALSE(f.stream.playCompletePending || f.stream.playbackFinished);
    // Stops the feeding that decodeStep may have started before the fixture and the platform go
    // away.
    f.stream.stopDataFeeder();
}

} // namespace
} // namespace tapestry::nstest
