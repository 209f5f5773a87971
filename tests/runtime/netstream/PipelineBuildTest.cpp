#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tapestry::nstest {
namespace {

struct BuildFixture : StreamFixture {
    explicit BuildFixture(uint32_t bufferMs = 1000)
    {
        stream.mode = 2;
        stream.bufferTime = bufferMs;
        stream.bufferManager.setBufferTime(bufferMs);
        stream.bufferManager.reset(false, false);
    }
    ~BuildFixture() { stream.releaseDecodePipeline(); }
    void post(uint8_t type, uint32_t ts, std::vector<uint8_t> payload)
    {
        stream.postMessage(makeMessage(type, ts, std::move(payload)), true);
    }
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
        f.stream.audioConverterActive = c.converter && !c.supported;
        std::vector<int32_t> audio = c.audio;
        std::vector<int32_t> video = c.video;
        CodecCapabilities caps;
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
        EXPECT_EQ(f.stream.videoCodecId, 2u);
        EXPECT_EQ(f.stream.audioCodecByte, 0x20u);
        EXPECT_EQ(f.stream.renderPath, 2);
        EXPECT_EQ(f.stream.messageLimit, 650);
        EXPECT_EQ(f.stream.audioFormat.sampleRate, 44100);
        EXPECT_TRUE(f.stream.timeResync);
        EXPECT_TRUE(f.stream.pipelinePaused) << "paused until the buffer is full";
        EXPECT_TRUE(f.peer.statuses.empty());
    }
    {
        // No decode pipeline can be made: the null pipeline refuses the open.
        BuildFixture f(1000);
        f.post(9, 0, { 0x12, 1 });
        f.stream.buildPipeline();
        EXPECT_EQ(f.stream.decodePipeline, nullptr);
        EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Play.Failed", "NetStream.Play.Stop" }));
    }
    {
        // Nothing to play at all.
        BuildFixture f(1000);
        f.post(18, 0, { 2, 0, 1, 'x' });
        f.stream.buildPipeline();
        EXPECT_TRUE(f.stream.playbackFinished);
        EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Play.Stop" }));
    }
}

} // namespace
} // namespace tapestry::nstest
