#include "runtime/netstream/SoftwareVideoCodecs.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "runtime/netstream/YuvFrame.h"
#include "tests/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

std::vector<testing::FlvVideoTag> ffmpegTags(
    const std::string& encoder, const std::string& size, int frames, const std::string& options = "")
{
    return testing::flvVideoTags(testing::ffmpegOutput(".flv",
        "-f lavfi -i testsrc=size=" + size + ":rate=10 -frames:v " + std::to_string(frames) + " -an -c:v " + encoder
            + " " + options + " -f flv"));
}

// Hands one FLV video payload to the codec and takes its picture (an empty one when none came).
DecodedPicture push(MediaCodec& codec, const std::vector<uint8_t>& payload, uint32_t time)
{
    MediaSample* sample = new MediaSample();
    sample->kind = MediaSample::kVideoData;
    sample->data = const_cast<uint8_t*>(payload.data());
    sample->length = uint32_t(payload.size());
    sample->codecClass = 1;
    sample->timeMs = time;
    EXPECT_EQ(codec.pushMessage(sample, false), 1);
    DecodedPicture picture;
    codec.getVideoFrame(time, &picture, false);
    return picture;
}

StreamFormat formatFor(uint32_t codec, StreamOutputHost* host, int32_t width = 0, int32_t height = 0)
{
    StreamFormat format;
    format.videoCodecId = codec;
    format.renderPath = 2;
    format.videoOutputHost = host;
    format.videoWidth = width;
    format.videoHeight = height;
    return format;
}

TEST(SoftwareVideoCodecsTest, SorensonPicturesFollowASizeChangeFromItsFirstSample)
{
    const auto small = ffmpegTags("flv", "320x240", 3);
    const auto large = ffmpegTags("flv", "640x480", 3);
    if (small.empty() || large.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    StreamOutputHost host;
    auto* codec = new SorensonVideoCodec(nullptr);
    const StreamFormat format = formatFor(2, &host, 320, 240);
    ASSERT_EQ(codec->open(&format, nullptr), 1);
    for (size_t i = 0; i < small.size(); ++i) {
        DecodedPicture picture = push(*codec, small[i].payload, uint32_t(i * 100));
        ASSERT_NE(picture.yuvFrame, nullptr);
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.timestamp, i * 100);
        codec->releaseVideoFrame(&picture);
    }
    DecodedPicture first = push(*codec, large[0].payload, 1000);
    ASSERT_NE(first.yuvFrame, nullptr);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_EQ(first.yuvFrame->width, 640);
    EXPECT_EQ(codec->core()->width(), 640);
    // The picture is the handle's: its top-left luma sample and last chroma row.
    EXPECT_EQ(first.yuvFrame->planes[0][0], codec->core()->planes().y[0]);
    EXPECT_EQ(first.yuvFrame->planes[2][size_t(239 * 320 + 319)],
        codec->core()->planes().v[239 * codec->core()->chromaStride() + 319]);
    codec->releaseVideoFrame(&first);
    EXPECT_EQ(codec->framesDecoded(), 4);

    char info[64] = {};
    EXPECT_EQ(codec->getInfo(info, sizeof info), 1);
    EXPECT_STREQ(info, "Software,Sorenson,Sorenson,,");

    // A frame type of 0 is refused; samples before the seek time decode without a picture.
    std::vector<uint8_t> typeZero = large[1].payload;
    typeZero[0] &= 0x0F;
    EXPECT_EQ(push(*codec, typeZero, 1100).yuvFrame, nullptr);
    EXPECT_EQ(codec->framesDecoded(), 4);
    codec->seek(5000);
    EXPECT_EQ(push(*codec, large[1].payload, 1200).yuvFrame, nullptr);
    EXPECT_EQ(codec->framesDecoded(), 5);
    codec->release();

    // Another codec id makes no core.
    auto* other = new SorensonVideoCodec(nullptr);
    const StreamFormat screen = formatFor(3, &host);
    EXPECT_EQ(other->open(&screen, nullptr), 0);
    other->release();
}

TEST(SoftwareVideoCodecsTest, ScreenVideoPicturesOfBothVersions)
{
    StreamOutputHost host;
    for (const char* encoder : { "flashsv", "flashsv2" }) {
        const auto tags = ffmpegTags(encoder, "100x70", 4, "-g 2");
        if (tags.empty())
            GTEST_SKIP() << "ffmpeg is not available";
        auto* codec = new ScreenVideoCodec(nullptr);
        const StreamFormat format = formatFor(tags[0].payload[0] & 15, &host);
        ASSERT_EQ(codec->open(&format, nullptr), 1) << encoder;
        for (size_t i = 0; i < tags.size(); ++i) {
            DecodedPicture picture = push(*codec, tags[i].payload, uint32_t(i * 100));
            ASSERT_NE(picture.yuvFrame, nullptr) << encoder << " " << i;
            EXPECT_EQ(picture.width, 100);
            EXPECT_EQ(picture.height, 70);
            codec->releaseVideoFrame(&picture);
        }
        EXPECT_EQ(codec->framesDecoded(), 4);
        // A 6-byte packet gives no picture.
        const std::vector<uint8_t> six(tags[0].payload.begin(), tags[0].payload.begin() + 6);
        EXPECT_EQ(push(*codec, six, 900).yuvFrame, nullptr);
        EXPECT_EQ(codec->framesDecoded(), 4);
        codec->release();
    }
}

TEST(SoftwareVideoCodecsTest, StreamPlatformMakesTheSoftwareCodecs)
{
    StreamDecodePlatform platform;
    for (uint32_t id : { 2u, 3u, 6u }) {
        MediaCodec* codec = platform.createSoftwareVideoDecoder(id);
        ASSERT_NE(codec, nullptr) << id;
        EXPECT_EQ(dynamic_cast<SoftwareVideoCodec*>(codec) != nullptr, true);
        codec->release();
    }
    EXPECT_EQ(platform.createSoftwareVideoDecoder(7), nullptr);
}

} // namespace
} // namespace tapestry
