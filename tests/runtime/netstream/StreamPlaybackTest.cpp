#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/netstream/AvcVideoDecoder.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "runtime/netstream/YuvFrame.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include "runtime/foundation/platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace tapestry::nstest {
namespace {

// The planes of a picture, rows packed, as ffmpeg writes raw 4:2:0 video.
std::vector<uint8_t> packedPlanes(const YuvFrame& frame)
{
    std::vector<uint8_t> out;
    for (int32_t plane = 0; plane < 3; ++plane) {
        const int32_t rowBytes = plane == 0 ? frame.width : (frame.width + 1) / 2;
        for (int32_t row = 0; row < frame.planeHeight(plane); ++row) {
            const uint8_t* start = frame.planes[plane] + int64_t(row) * frame.stride[plane];
            out.insert(out.end(), start, start + rowBytes);
        }
    }
    return out;
}

// ffmpeg's own decode of the first picture of a file.
std::vector<uint8_t> referenceFirstPicture(const std::string& flv)
{
    const std::string raw = flv + ".first.yuv";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + flv
        + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + raw + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return readFile(raw);
}

// An FLV of H.264 (no B-pictures, a key picture every `keyInterval`) and stereo AAC made by ffmpeg
// from its synthetic video and sound sources; false when ffmpeg cannot make it.
bool makeAvcAacFlv(
    const std::string& flv, const std::string& video, const std::string& sound, int seconds, int keyInterval)
{
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + video + " -f lavfi -i " + sound
        + " -t " + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -g " + std::to_string(keyInterval)
        + " -bf 0 -pix_fmt yuv420p -c:a aac -ac 2 " + flv + " 2>/dev/null";
    return std::system(make.c_str()) == 0;
}

struct PlaybackFixture : StreamFixture {
    PlaybackFixture()
    {
        player.platform = &platform;
        stream.appendBytesMode = true;
        stream.mode = 2;
        stream.setBufferTime(1000);
    }
    ~PlaybackFixture()
    {
        stream.stopDataFeeder();
        stream.releaseCurrentFrame();
        stream.releaseDecodePipeline();
    }
    StreamDecodePlatform platform;
};

TEST(StreamPlayback, AnAvcFileWithAacPlaysToItsEndOnTheVirtualClock)
{
    tbgc::test::ScopedHeap heap;
    const std::string flv = fixtureDirectory() + "/playback-avc-aac.flv";
    if (!makeAvcAacFlv(flv, "testsrc=size=64x48:rate=25", "sine=frequency=440:sample_rate=44100", 2, 10))
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::vector<uint8_t> file = readFile(flv);
    std::vector<uint32_t> videoTimes;
    for (const FlvTag& tag : readFlvTags(file)) {
        if (tag.type == 9 && tag.payload.size() > 1 && tag.payload[1] == 1)
            videoTimes.push_back(tag.time);
    }
    ASSERT_GT(videoTimes.size(), 40u);
    const std::vector<uint8_t> reference = referenceFirstPicture(flv);
    ASSERT_EQ(reference.size(), 64u * 48 * 3 / 2);

    PlaybackFixture f;
    ASSERT_EQ(f.stream.appendBytes(file.data(), uint32_t(file.size())), 0);
    f.stream.appendBytesAction("endSequence");
    f.stream.rebuildRequested = true; // as play does
    std::vector<uint8_t> firstPicture;
    std::vector<uint32_t> shown;
    for (int tick = 0; tick < 1000 && !f.stream.playbackFinished; ++tick) {
        f.player.now += 10;
        if (f.stream.decodeStep()) {
            shown.push_back(f.stream.currentFrame.timestamp);
            if (firstPicture.empty() && f.stream.currentFrame.yuvFrame)
                firstPicture = packedPlanes(*f.stream.currentFrame.yuvFrame);
        }
        // The decode threads run between ticks.
        sleepMs(2);
    }
    EXPECT_TRUE(f.stream.playbackFinished) << "the end was reached";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), videoTimes.front());
    EXPECT_EQ(shown.back(), videoTimes.back());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.size(), videoTimes.size() / 2) << "most pictures were shown, the late ones dropped";
    EXPECT_EQ(f.stream.videoWidth, 64);
    EXPECT_EQ(f.stream.videoHeight, 48);
    EXPECT_TRUE(firstPicture == reference) << "the first picture is the reference decoder's";
    // The first picture's size is announced; whether before or after the buffer reports full
    // depends on how fast the decode threads run.
    EXPECT_EQ(std::count(f.peer.statuses.begin(), f.peer.statuses.end(), "NetStream.Video.DimensionChange"), 1);
}

// A file much longer than the buffer, its sound pulled by the mixer into a sink as a device would
// take it, one player frame at a time; each frame waits a while for the picture that falls due. The
// pictures keep coming as long as the sound plays, not only the first one.
TEST(StreamPlayback, ALongAvcFileShowsItsPicturesWhileItsSoundIsPulled)
{
    tbgc::test::ScopedHeap heap;
    const std::string flv = fixtureDirectory() + "/playback-long-avc-aac.flv";
    if (!makeAvcAacFlv(flv, "testsrc2=size=320x240:rate=30", "sine=sample_rate=44100", 30, 60))
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::vector<uint8_t> file = readFile(flv);

    // The mixer outlives the stream whose sound channel it holds.
    BufferSinkDevice sink;
    SoundMix mix;
    mix.setDevice(&sink);
    PlaybackFixture f;
    f.player.mix = &mix;
    ASSERT_EQ(f.stream.appendBytes(file.data(), uint32_t(file.size())), 0);
    f.stream.appendBytesAction("endSequence");
    f.stream.rebuildRequested = true;
    // Four seconds of player frames at 30 a second; the sink's buffers are mixed as the frames'
    // time covers them.
    constexpr int kFrames = 120;
    int64_t mixedFrames = 0;
    int32_t buffer = 0;
    std::vector<uint32_t> shown;
    for (int frame = 0; frame < kFrames && !f.stream.playbackFinished; ++frame) {
        f.player.now += 33;
        bool pictured = false;
        // A picture that cannot come within half a second never comes.
        for (int wait = 0; wait < 250 && !pictured; ++wait) {
            while (mix.isOutputOpen() && mixedFrames < int64_t(frame + 1) * 33 * 441 / 10) {
                mix.fillBuffer(buffer, false);
                buffer ^= 1;
                mixedFrames += BufferSinkDevice::kFrames;
            }
            pictured = f.stream.decodeStep();
            if (pictured)
                shown.push_back(f.stream.currentFrame.timestamp);
            else
                sleepMs(2);
        }
    }
    EXPECT_FALSE(f.stream.playbackFinished);
    EXPECT_GT(f.stream.audioClockMs, 3000) << "the sound played on";
    EXPECT_GE(shown.size(), size_t(kFrames) * 9 / 10) << "a picture a frame, after the first";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.back(), 3000u) << "the pictures kept up with the sound";
}

TEST(StreamPlayback, ThePlatformDecoderRefusingAvcFailsTheOpen)
{
    tbgc::test::ScopedHeap heap;
    PlaybackFixture f;
    // Hardware decoding is off: the table has no other H.264 entry.
    f.stream.allowHardwareDecode = false;
    f.stream.postMessage(makeMessage(9, 0, { 0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x0A }), false);
    f.stream.postMessage(makeMessage(8, 0, { 0xAF, 0, 0x12, 0x10 }), false);
    f.stream.buildPipeline();
    EXPECT_EQ(f.stream.decodePipeline, nullptr);
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Play.Failed", "NetStream.Play.Stop" }));
    // A VP6 stream never asks the host for a decoder.
    StreamOutputHost host;
    EXPECT_EQ(host.createPlatformDecoder(4, 2048), nullptr);
    MediaCodec* avc = host.createPlatformDecoder(7, 2048);
    ASSERT_NE(avc, nullptr);
    avc->release();
}

// A sequence header the decoder cannot take (here an empty one) is refused and stays the caller's: the pipeline keeps
// it for the next decoder and lets it go itself (it was let go twice when the decoder also released
// it).
TEST(StreamPlayback, ARefusedAvcHeaderStaysTheCallers)
{
    struct CountedSample final : MediaSample {
        void release() override { ++releases; }
        int32_t releases = 0;
    };
    StreamOutputHost host;
    MediaCodec* avc = host.createPlatformDecoder(7, 2048);
    ASSERT_NE(avc, nullptr);
    std::vector<uint8_t> header { 0x17, 0, 0, 0, 0 };
    CountedSample sample;
    sample.kind = MediaSample::kVideoData;
    sample.data = header.data();
    sample.length = static_cast<uint32_t>(header.size());
    EXPECT_EQ(avc->pushMessage(&sample, false), 0);
    EXPECT_EQ(sample.releases, 0);
    // An end-of-sequence message is taken (and let go by the decoder).
    std::vector<uint8_t> end { 0x17, 2, 0, 0, 0 };
    sample.data = end.data();
    sample.length = static_cast<uint32_t>(end.size());
    EXPECT_EQ(avc->pushMessage(&sample, false), 1);
    EXPECT_EQ(sample.releases, 1);
    avc->release();
}
} // namespace
} // namespace tapestry::nstest
