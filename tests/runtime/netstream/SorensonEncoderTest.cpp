#include "runtime/netstream/SorensonEncoder.h"
#include "runtime/media/H263Bits.h"
#include "runtime/media/H263Decoder.h"
#include "runtime/media/H263Encoder.h"
#include "runtime/rtmp/MediaMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

struct Camera {
    uint32_t clock = 1000;
    SorensonEncoder encoder { [this] { return clock; } };
    std::vector<uint8_t> pixels;

    CameraFrame frame(int32_t w, int32_t h, int32_t t, int32_t format = 4)
    {
        const int32_t bytes = format == 4 ? 4 : 3;
        pixels.assign(size_t(w) * h * bytes, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    pixels[(size_t(y) * w + x) * bytes + c] = uint8_t((x * (c + 1) + y * 2 + t * 7) & 255);
        CameraFrame f;
        f.width = w;
        f.height = h;
        f.pixels = pixels.data();
        f.pixelFormat = format;
        f.quality = 80;
        f.bandwidth = 0;
        f.keyFrameInterval = 15;
        return f;
    }
};

// With a key-frame interval of 15 the 1st, 16th and 31st frames are key frames (0x12); between them
// inter (0x22) and disposable inter (0x32) frames alternate. Each message is a video message timed
// by the player's clock, and our decoder reads every picture.
TEST(SorensonEncoderTest, KeyFramesFollowTheIntervalAndMessagesCarryTheirPictureType)
{
    Camera camera;
    EXPECT_EQ(camera.encoder.codecId(), 2);
    auto decoder = H263Decoder::create(64, 48);
    std::lock_guard<std::recursive_mutex> hold(codecTableLock());
    DequantTable::acquire();
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < 32; ++i) {
        camera.clock = 1000 + uint32_t(i) * 66;
        int32_t quality = -1;
        MediaMessage* message = camera.encoder.encode(camera.frame(64, 48, i), &quality);
        ASSERT_NE(message, nullptr) << i;
        EXPECT_EQ(message->type(), 9);
        EXPECT_EQ(message->timestamp(), camera.clock);
        EXPECT_EQ(message->codecId(), 2);
        const uint8_t first = message->data()[0];
        if (first == 0x12)
            keys.push_back(i + 1);
        else
            EXPECT_EQ(first, (i % 15) % 2 == 1 ? 0x32 : 0x22) << i;
        EXPECT_GE(quality, 0);
        EXPECT_LE(quality, 100);
        EXPECT_EQ(decoder->decode(message->data() + 1, message->length() - 1, nullptr, nullptr, nullptr), kH263Ok) << i;
        message->release();
    }
    DequantTable::release();
    EXPECT_EQ(keys, (std::vector<int32_t> { 1, 16, 31 }));
    const H263EncoderParams params = [&] {
        H263EncoderParams p;
        camera.encoder.handle()->getParams(&p);
        return p;
    }();
    EXPECT_EQ(params.disposableRun, 1);
    EXPECT_EQ(params.motionSearchOff, 1);
    EXPECT_EQ(params.keyFrameQuantMode, 1);
}

// The output block is 4 x width rounded up to 64 bytes, times the height rounded up to 16, plus
// 1024; a new frame size sets the encoder up again and starts with a key frame.
TEST(SorensonEncoderTest, TheOutputBlockFollowsTheFrameSizeAndANewSizeStartsWithAKeyFrame)
{
    Camera camera;
    struct Case {
        int32_t width, height;
        uint32_t capacity;
    };
    for (const Case& c : { Case { 320, 240, 1280 * 240 + 1024 }, Case { 176, 144, 704 * 144 + 1024 },
             Case { 100, 75, 448 * 80 + 1024 } }) {
        for (int i = 0; i < 2; ++i) {
            MediaMessage* message = camera.encoder.encode(camera.frame(c.width, c.height, i), nullptr);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->data()[0], i == 0 ? 0x12 : 0x32) << c.width;
            message->release();
        }
        EXPECT_EQ(camera.encoder.outputCapacity(), c.capacity) << c.width << "x" << c.height;
        EXPECT_EQ(camera.encoder.handle()->width(), c.width);
    }
    // 24-bit frames are a new setup too.
    MediaMessage* message = camera.encoder.encode(camera.frame(100, 75, 0, 3), nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->data()[0], 0x12);
    message->release();
    EXPECT_EQ(camera.encoder.encode(CameraFrame {}, nullptr), nullptr) << "a frame without pixels";
}

// Over the bandwidth the frame is dropped and the next frame sent is a key frame; in bandwidth mode
// (quality 0) the meter is not used and the encoder's own rate control keeps to the budget.
TEST(SorensonEncoderTest, AFrameOverTheBandwidthIsDroppedAndTheNextOneIsKey)
{
    Camera camera;
    CameraFrame frame = camera.frame(64, 48, 0);
    frame.bandwidth = 300;
    frame.quality = 90;
    MediaMessage* first = camera.encoder.encode(frame, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_GT(first->length(), 300u) << "the first frame alone is over the bandwidth";
    first->release();
    camera.clock += 66;
    frame = camera.frame(64, 48, 1);
    frame.bandwidth = 300;
    frame.quality = 90;
    EXPECT_EQ(camera.encoder.encode(frame, nullptr), nullptr) << "dropped";
    camera.clock += 1000;
    frame = camera.frame(64, 48, 2);
    frame.bandwidth = 300;
    frame.quality = 90;
    MediaMessage* next = camera.encoder.encode(frame, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->data()[0], 0x12);
    next->release();

    Camera budget;
    uint32_t total = 0;
    for (int32_t i = 0; i < 30; ++i) {
        CameraFrame f = budget.frame(64, 48, i);
        f.quality = 0;
        f.bandwidth = 3000;
        f.frameRate = 15;
        MediaMessage* m = budget.encoder.encode(f, nullptr);
        ASSERT_NE(m, nullptr) << i;
        total += m->length();
        m->release();
    }
    EXPECT_LT(total, 2u * 3000u * 2u) << "about two seconds at 3000 bytes a second";
}

TEST(SendRateMeterTest, CountsTheLastSecond)
{
    SendRateMeter meter;
    meter.record(100, 50);
    meter.record(600, 70);
    EXPECT_EQ(meter.rate(1099), 120u);
    EXPECT_EQ(meter.rate(1100), 70u);
    EXPECT_EQ(meter.rate(1600), 0u);
    meter.record(1700, 5);
    meter.reset();
    EXPECT_EQ(meter.rate(1700), 0u);
}

} // namespace
} // namespace tapestry
