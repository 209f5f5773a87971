#include "runtime/media/VideoDecoder.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/media/ColourMatrix.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

struct Host : VideoDecoderHost {
    int32_t active = 0;
    int32_t renderStates = 0;
    std::string trace;
    int64_t area = 1024 * 768;
    BackgroundThreadManager* pool = nullptr;
    void videoActivated() override { ++active; }
    void videoDeactivated() override { --active; }
    void writeTraceLine(const char* text) override { trace += text; }
    int64_t displayArea() const override { return area; }
    void dispatchRenderState(bool accelerated) override
    {
        EXPECT_FALSE(accelerated);
        ++renderStates;
    }
    BackgroundThreadManager* workers() override { return pool; }
};

// A decoder whose current frame is a fixed gradient picture.
struct GradientDecoder : VideoDecoder {
    GradientDecoder(Host* host, int32_t width, int32_t height)
        : VideoDecoder(host)
        , width(width)
        , height(height)
        , y(size_t(width) * size_t(height))
        , u(size_t((width + 1) / 2) * size_t((height + 1) / 2))
        , v(u.size())
    {
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + (i * 7) % 220);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(64 + (i * 3) % 128);
            v[i] = uint8_t(200 - (i * 5) % 128);
        }
    }
    bool currentFrame(YuvPlanes* frame) const override
    {
        if (!hasFrame)
            return false;
        frame->y = y.data();
        frame->u = u.data();
        frame->v = v.data();
        frame->lumaStride = width;
        frame->chromaStride = (width + 1) / 2;
        frame->width = width;
        frame->height = height;
        return true;
    }
    int32_t width;
    int32_t height;
    std::vector<uint8_t> y, u, v;
    bool hasFrame = true;
};

TEST(VideoDecoderTest, SizeGateAndSoftwareChoice)
{
    Host host;
    GradientDecoder decoder(&host, 16, 16);
    EXPECT_EQ(host.active, 1);
    decoder.selectHardwareDecoder(2);
    EXPECT_EQ(host.trace, "INFO: SW decoder(2) has been enabled\r\n");

    VideoBitmap bitmap;
    EXPECT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
    EXPECT_EQ(host.renderStates, 1);
    EXPECT_EQ(bitmap.rowBytes, 256);
    EXPECT_FALSE(decoder.renderStatePending());
    EXPECT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
    EXPECT_EQ(host.renderStates, 1); // same size: nothing rebuilt, nothing sent
    EXPECT_FALSE(decoder.prepareOutput(bitmap, 32767, 16, false));
    EXPECT_EQ(bitmap.pixels, nullptr);
    // 32,766 a side passes the gate (the size alone; no pixels are made for it here).
    VideoBitmap none;
    EXPECT_FALSE(decoder.prepareOutput(none, 16, 32767, false));
    EXPECT_TRUE(decoder.prepareOutput(bitmap, 32766, 1, false));
    EXPECT_EQ(bitmap.width, 32766);
}

TEST(VideoDecoderTest, ConversionInBandsEqualsOneThreadsResult)
{
    // Workers run their jobs inside the runtime, which needs a heap.
    tbgc::test::ScopedHeap heap;
    Host host;
    BackgroundThreadManager pool(4);
    // The four workers' threads start running.
    for (int i = 0; i < 2000 && pool.acquireThreads(15, nullptr, true) < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    struct Case {
        int32_t height;
        BackgroundThreadManager* pool;
        int32_t bands;
    };
    for (const Case& c : { Case { 480, &pool, 5 }, Case { 479, &pool, 1 }, Case { 480, nullptr, 1 } }) {
        GradientDecoder decoder(&host, 640, c.height);
        VideoBitmap alone;
        ASSERT_TRUE(decoder.prepareOutput(alone, 640, c.height, false));
        decoder.convertYuvToRgb(
            alone.pixels, alone.rowBytes, 640,
            [&] {
                YuvPlanes p;
                decoder.currentFrame(&p);
                return p;
            }(),
            0, c.height);
        host.pool = c.pool;
        VideoBitmap banded;
        ASSERT_TRUE(decoder.prepareOutput(banded, 640, c.height, false));
        ASSERT_EQ(decoder.fillBitmap32(banded), 1);
        EXPECT_EQ(decoder.lastBandCount(), c.bands) << c.height;
        EXPECT_EQ(std::memcmp(alone.pixels, banded.pixels, size_t(alone.rowBytes) * size_t(c.height)), 0) << c.height;
        // A bottom-up bitmap holds the same rows in reverse order.
        std::vector<uint8_t> flipped(size_t(banded.rowBytes) * size_t(c.height));
        decoder.convertYuvToRgb(
            flipped.data() + size_t(banded.rowBytes) * size_t(c.height - 1), -banded.rowBytes, 640,
            [&] {
                YuvPlanes p;
                decoder.currentFrame(&p);
                return p;
            }(),
            0, c.height);
        EXPECT_EQ(std::memcmp(flipped.data(), banded.pixels + size_t(banded.rowBytes) * size_t(c.height - 1),
                      size_t(banded.rowBytes)),
            0);
        decoder.hasFrame = false;
        EXPECT_EQ(decoder.fillBitmap32(banded), 0);
    }
}

TEST(VideoDecoderTest, ColourMatrixLargeFramesAndPixelAccess)
{
    Host host;
    GradientDecoder decoder(&host, 20, 10);
    float base[9];
    buildYuvMatrix(1, true, base);
    EXPECT_FLOAT_EQ(base[0], 1.0f);
    EXPECT_NEAR(base[1], 1.8556, 1e-6);
    buildYuvMatrix(0, true, base);
    EXPECT_FLOAT_EQ(base[0], 1.0f);
    EXPECT_NEAR(base[1], 1.772, 1e-6);
    decoder.setColorMatrix(1, true);
    float expected[9];
    buildColourMatrix(1, true, expected);
    EXPECT_EQ(std::memcmp(decoder.colorMatrix(), expected, sizeof expected), 0);
    EXPECT_EQ(decoder.lumaOffset(), 0);
    decoder.setColorMatrix(0, false);
    EXPECT_EQ(decoder.lumaOffset(), 16);

    EXPECT_FALSE(decoder.isLargeFrame(1000, 800, false));
    EXPECT_TRUE(decoder.isLargeFrame(1000, 900, false));
    EXPECT_TRUE(decoder.isLargeFrame(10, 10, true));

    uint32_t pixel = 0;
    EXPECT_EQ(decoder.fetchPixel32(20, 0, &pixel), 1);
    EXPECT_EQ(pixel, 0xFF000000u);
    uint32_t run[4];
    EXPECT_EQ(decoder.fetchRun32(16 << 16, 9 << 16, 4, run), 1);
    decoder.fetchPixel32(19, 9, &pixel);
    EXPECT_EQ(run[3], pixel);
    decoder.hasFrame = false;
    EXPECT_EQ(decoder.fetchPixel32(0, 0, &pixel), 0);

    ASSERT_NE(decoder.scratchBuffer(64, -1), nullptr);
    EXPECT_EQ(decoder.scratchValid(0x00050007, 8, -1), 1);
    EXPECT_EQ(decoder.scratchValid(0x00050007, 8, -1), 0);
    EXPECT_EQ(decoder.scratchValid(0x00050007, 9, -1), 1);
    decoder.scratchBuffer(128, -1); // a larger buffer forgets the row it held
    EXPECT_EQ(decoder.scratchValid(0x00050007, 9, -1), 1);
}

TEST(VideoDecoderTest, ActivityStatesKeepThePlayersCount)
{
    Host host;
    {
        VideoActivity activity(&host);
        EXPECT_EQ(host.active, 1);
        activity.setState(false, false);
        EXPECT_EQ(activity.state(), 2);
        EXPECT_EQ(host.active, 0);
        activity.setState(true, true);
        EXPECT_EQ(activity.state(), 0);
        EXPECT_EQ(host.active, 1);
        activity.pause();
        EXPECT_TRUE(activity.suspended());
        EXPECT_EQ(host.active, 0);
        activity.setState(false, false); // while suspended only the saved state moves
        EXPECT_EQ(activity.savedState(), 2);
        activity.setState(true, false);
        activity.resume();
        EXPECT_EQ(activity.state(), 0);
        EXPECT_EQ(host.active, 1);
        int decodes = 0;
        EXPECT_EQ(activity.prepareFrame([&] { return ++decodes > 0; }, false), 1);
        EXPECT_EQ(activity.state(), 1);
        activity.setState(false, false);
        activity.markShown(true);
        EXPECT_EQ(activity.state(), 3);
        EXPECT_EQ(activity.prepareFrame([&] { return ++decodes > 0; }, false), 0);
        EXPECT_EQ(activity.prepareFrame([&] { return ++decodes > 0; }, true), 1);
        EXPECT_EQ(decodes, 2);
    }
    EXPECT_EQ(host.active, 0);
}

} // namespace
} // namespace tapestry
