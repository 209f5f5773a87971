#include "runtime/media/VideoDecoder.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/media/ColourMatrix.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    const char* codecDescription() const override { return description; }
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
    const char* description = nullptr;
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

// A stage plane that records its size, conversion and liveness; sizes above maxSide fail.
struct FakePlane : DecoderVideoPlane {
    explicit FakePlane(std::vector<FakePlane*>* live = nullptr)
        : live(live)
    {
        if (live)
            live->push_back(this);
    }
    ~FakePlane() override
    {
        if (live)
            live->erase(std::find(live->begin(), live->end(), this));
    }
    int32_t width() const override { return w; }
    int32_t height() const override { return h; }
    bool initialise(int32_t width, int32_t height) override { return resize(width, height); }
    bool resize(int32_t width, int32_t height) override
    {
        if (width > maxSide || height > maxSide)
            return false;
        w = width;
        h = height;
        return true;
    }
    void setColorConversion(const float* matrix, int32_t offset, int32_t code) override
    {
        hasMatrix = matrix != nullptr;
        lumaOffset = offset;
        conversionCode = code;
    }
    void colorSpace(int32_t& type, bool& fullRange) const override
    {
        type = colourType;
        fullRange = colourFullRange;
    }
    bool nextBuffer() override
    {
        current = (current + 1) % 3;
        return hasBuffers;
    }
    bool uploadFrame(const YuvPlanes& frame, int32_t rows) override
    {
        uploads.push_back({ frame.width, rows });
        return true;
    }
    bool markedReady() const override { return ready; }
    bool hasBuffers = true;
    bool ready = false;
    int32_t current = 0;
    std::vector<std::pair<int32_t, int32_t>> uploads;
    std::vector<FakePlane*>* live;
    int32_t w = 0;
    int32_t h = 0;
    int32_t maxSide = 4096;
    bool hasMatrix = false;
    int32_t lumaOffset = -1;
    int32_t conversionCode = -1;
    int32_t colourType = 1;
    bool colourFullRange = true;
};

struct FakeStageVideo : DecoderStageVideo {
    DecoderVideoPlane* sourcePlane() const override { return source; }
    void setSourcePlane(DecoderVideoPlane* plane) override { source = plane; }
    void sendRenderState(int32_t status, int32_t colourSpace, const char* description) override
    {
        states.push_back({ status, colourSpace });
        descriptions.push_back(description ? description : "");
    }
    std::vector<std::string> descriptions;
    DecoderVideoPlane* source = nullptr;
    std::vector<std::pair<int32_t, int32_t>> states;
};

// A host whose object is shown by `mine` (when set), on a view with a second stage video `other`.
struct StageHost : Host {
    DecoderStageVideo* stageVideo() override { return hasStageVideo ? &mine : nullptr; }
    std::vector<DecoderStageVideo*> viewStageVideos() override { return { &mine, &other }; }
    std::unique_ptr<DecoderVideoPlane> makeStagePlane() override
    {
        ++planesMade;
        if (!canMakePlanes)
            return nullptr;
        auto plane = std::make_unique<FakePlane>(&live);
        plane->maxSide = maxSide;
        return plane;
    }
    void redrawView() override { ++redraws; }
    void invalidateDisplayList() override { ++invalidations; }
    FakeStageVideo mine;
    FakeStageVideo other;
    std::vector<FakePlane*> live;
    bool hasStageVideo = true;
    bool canMakePlanes = true;
    int32_t maxSide = 4096;
    int32_t planesMade = 0;
    int32_t redraws = 0;
    int32_t invalidations = 0;
};

TEST(VideoDecoderTest, StageVideoGetsOwnPlaneSizedToTheFrameAndResized)
{
    StageHost host;
    VideoBitmap bitmap;
    {
        GradientDecoder decoder(&host, 16, 16);
        ASSERT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
        FakePlane* plane = static_cast<FakePlane*>(decoder.ownPlane());
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->w, 64);
        EXPECT_EQ(plane->h, 32);
        EXPECT_EQ(host.mine.source, plane);
        // The colour matrix of BT.601 video range goes to the plane.
        EXPECT_TRUE(plane->hasMatrix);
        EXPECT_EQ(plane->lumaOffset, 16);
        EXPECT_EQ(plane->conversionCode, 0);
        // The stage video hears "software" (1) with the plane's colour space (BT.709 full range: 17);
        // the video object hears nothing while the stage video shows the plane.
        ASSERT_EQ(host.mine.states.size(), 1u);
        EXPECT_EQ(host.mine.states[0], std::make_pair(1, 17));
        EXPECT_EQ(host.renderStates, 0);
        EXPECT_TRUE(decoder.renderStatePending());
        EXPECT_FALSE(decoder.renderStateChanged());

        // The same size keeps the plane and sends nothing; a new size resizes it and says so again.
        ASSERT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
        EXPECT_EQ(host.mine.states.size(), 1u);
        plane->colourType = 7; // a type without a code reports 5
        ASSERT_TRUE(decoder.prepareOutput(bitmap, 80, 48, false));
        EXPECT_EQ(decoder.ownPlane(), plane);
        EXPECT_EQ(plane->w, 80);
        EXPECT_EQ(plane->h, 48);
        ASSERT_EQ(host.mine.states.size(), 2u);
        EXPECT_EQ(host.mine.states[1], std::make_pair(1, 5));
        EXPECT_EQ(host.planesMade, 1);

        // A transparent frame leaves the plane alone.
        ASSERT_TRUE(decoder.prepareOutput(bitmap, 96, 48, true));
        EXPECT_EQ(plane->w, 80);
    }
    // The decoder's end takes its plane off the stage video: nothing shows a plane that is gone.
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.mine.source, nullptr);
}

TEST(VideoDecoderTest, FailedStagePlaneSetsPlaneFailedAndClearsTheSource)
{
    struct Case {
        const char* what;
        bool canMake;
        int32_t firstSide; // the first frame's side (above 100 fails its initialisation)
        int32_t secondSide; // the next frame's side (above 100 fails the resize)
    };
    const Case cases[] = {
        { "no plane made", false, 64, 64 },
        { "initialisation fails", true, 200, 64 },
        { "resize fails", true, 64, 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageHost host;
        host.canMakePlanes = c.canMake;
        host.maxSide = 100;
        GradientDecoder decoder(&host, 16, 16);
        VideoBitmap bitmap;
        decoder.prepareOutput(bitmap, c.firstSide, c.firstSide, false);
        decoder.prepareOutput(bitmap, c.secondSide, c.secondSide, false);
        EXPECT_TRUE(decoder.planeFailed());
        EXPECT_EQ(decoder.ownPlane(), nullptr);
        EXPECT_TRUE(host.live.empty());
        EXPECT_EQ(host.mine.source, nullptr);
        // The bitmap goes on showing the frames, and once failed no other plane is tried.
        EXPECT_EQ(bitmap.width, c.secondSide);
        const int32_t made = host.planesMade;
        decoder.prepareOutput(bitmap, 32, 32, false);
        EXPECT_EQ(host.planesMade, made);
        // Without a plane the video object hears its "renderState" again.
        EXPECT_FALSE(decoder.renderStatePending());
        EXPECT_GE(host.renderStates, 1);
    }
}

TEST(VideoDecoderTest, SetStagePlaneAndDetachPlanes)
{
    StageHost host;
    GradientDecoder decoder(&host, 16, 16);
    VideoBitmap bitmap;
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
    ASSERT_EQ(host.live.size(), 1u);
    // The other stage video shows the own plane too: a given plane takes its place everywhere.
    host.other.source = decoder.ownPlane();
    FakePlane preview;
    const int32_t redraws = host.redraws;
    decoder.setStagePlane(&preview);
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(decoder.ownPlane(), nullptr);
    EXPECT_EQ(decoder.attachedPlane(), &preview);
    EXPECT_EQ(host.mine.source, nullptr);
    EXPECT_EQ(host.other.source, nullptr);
    EXPECT_EQ(host.redraws, redraws + 1);
    EXPECT_TRUE(decoder.renderStateChanged());
    // With a given plane the decoder makes none of its own; the stage video hears "unavailable".
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
    EXPECT_EQ(host.planesMade, 1);
    EXPECT_EQ(host.mine.states.back(), std::make_pair(0, 5));
    // The same plane again changes nothing; another one leaves the stage videos showing the first.
    decoder.setStagePlane(&preview);
    EXPECT_FALSE(decoder.renderStateChanged());
    host.mine.source = &preview;
    FakePlane second;
    decoder.setStagePlane(&second);
    EXPECT_EQ(host.mine.source, nullptr);
    EXPECT_EQ(decoder.attachedPlane(), &second);

    // detachPlanes clears the object's stage video and every stage video showing the plane.
    host.mine.source = &second;
    host.other.source = &preview;
    const int32_t before = host.redraws;
    decoder.detachPlanes(&preview);
    EXPECT_EQ(host.mine.source, nullptr);
    EXPECT_EQ(host.other.source, nullptr);
    EXPECT_EQ(host.redraws, before + 1);
    decoder.detachPlanes(&preview); // nothing left to clear: no redraw
    EXPECT_EQ(host.redraws, before + 1);

    // Without a stage video (no stage-video flag) the decoder makes no plane.
    StageHost plain;
    plain.hasStageVideo = false;
    GradientDecoder other(&plain, 16, 16);
    ASSERT_TRUE(other.prepareOutput(bitmap, 64, 32, false));
    EXPECT_EQ(plain.planesMade, 0);
    EXPECT_EQ(plain.renderStates, 1);
}

TEST(VideoDecoderTest, SwitchToSoftwareDetachesTheOwnPlane)
{
    StageHost host;
    GradientDecoder decoder(&host, 16, 16);
    VideoBitmap bitmap;
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
    ASSERT_NE(decoder.ownPlane(), nullptr);
    host.other.source = decoder.ownPlane();
    decoder.switchToSoftware();
    EXPECT_EQ(decoder.ownPlane(), nullptr);
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.mine.source, nullptr);
    EXPECT_EQ(host.other.source, nullptr);
    EXPECT_FALSE(decoder.planeFailed());
    EXPECT_FALSE(decoder.hardwareHandover());
    // The next frame makes a plane again.
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 64, 32, false));
    EXPECT_NE(decoder.ownPlane(), nullptr);
    EXPECT_EQ(host.planesMade, 2);
}

TEST(VideoDecoderTest, TheReplacingDecoderTakesTheStagePlane)
{
    StageHost host;
    VideoBitmap bitmap;
    auto first = std::make_unique<GradientDecoder>(&host, 16, 16);
    ASSERT_TRUE(first->prepareOutput(bitmap, 64, 32, false));
    FakePlane* plane = static_cast<FakePlane*>(first->ownPlane());
    ASSERT_NE(plane, nullptr);
    host.other.source = plane;
    GradientDecoder second(&host, 16, 16);
    second.takeOutputFrom(*first, false);
    EXPECT_EQ(first->ownPlane(), nullptr);
    EXPECT_EQ(second.ownPlane(), plane);
    EXPECT_EQ(host.mine.source, plane);
    EXPECT_EQ(host.other.source, nullptr);
    // Without allowGpu the plane shows RGB frames.
    EXPECT_FALSE(plane->hasMatrix);
    EXPECT_EQ(plane->conversionCode, 6);
    EXPECT_TRUE(second.renderStateChanged());
    // The previous decoder's end leaves the plane to the new one.
    first.reset();
    ASSERT_EQ(host.live.size(), 1u);
    EXPECT_EQ(host.mine.source, plane);
    // Same size: the plane is kept, and the stage video hears of the new decoder.
    const size_t states = host.mine.states.size();
    ASSERT_TRUE(second.prepareOutput(bitmap, 64, 32, false));
    EXPECT_EQ(second.ownPlane(), plane);
    EXPECT_EQ(host.planesMade, 1);
    ASSERT_EQ(host.mine.states.size(), states + 1);
    EXPECT_EQ(host.mine.states.back(), std::make_pair(1, 17));
}

TEST(VideoDecoderTest, PresentFrameUploadsIntoTheOwnPlanesNextBuffer)
{
    StageHost host;
    GradientDecoder decoder(&host, 16, 16);
    VideoBitmap bitmap;
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 16, 12, false));
    auto* plane = static_cast<FakePlane*>(decoder.ownPlane());
    ASSERT_NE(plane, nullptr);
    const int32_t redraws = host.redraws;
    decoder.presentFrame(bitmap);
    EXPECT_EQ(plane->current, 1);
    EXPECT_EQ(plane->uploads, (std::vector<std::pair<int32_t, int32_t>> { { 16, 12 } }));
    EXPECT_EQ(host.redraws, redraws + 1);
    // No frame, or no buffer: the ring moves (or not) and nothing is uploaded; the view is redrawn.
    decoder.hasFrame = false;
    decoder.presentFrame(bitmap);
    plane->hasBuffers = false;
    decoder.hasFrame = true;
    decoder.presentFrame(bitmap);
    EXPECT_EQ(plane->uploads.size(), 1u);
    EXPECT_EQ(host.redraws, redraws + 3);
    // Without a stage video nothing happens.
    host.hasStageVideo = false;
    plane->hasBuffers = true;
    decoder.presentFrame(bitmap);
    EXPECT_EQ(plane->uploads.size(), 1u);
    EXPECT_EQ(host.redraws, redraws + 3);
}

// Until the own plane is marked ready (it has a frame at its size) every output preparation paints
// all of the display list again; the stage video's render states carry the decoder's description.
TEST(VideoDecoderTest, APlaneNotYetReadyRepaintsAllAndTheStageVideoHearsTheDescription)
{
    StageHost host;
    GradientDecoder decoder(&host, 16, 16);
    decoder.description = "Software,Test,Maker,,";
    VideoBitmap bitmap;
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 16, 12, false));
    auto* plane = static_cast<FakePlane*>(decoder.ownPlane());
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(host.invalidations, 1);
    decoder.presentFrame(bitmap);
    EXPECT_EQ(host.invalidations, 2);
    plane->ready = true;
    decoder.presentFrame(bitmap);
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 16, 12, false));
    EXPECT_EQ(host.invalidations, 2);
    // A resized plane is not ready until its next frame.
    plane->ready = false;
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 24, 12, false));
    EXPECT_EQ(host.invalidations, 3);
    ASSERT_EQ(host.mine.descriptions.size(), 2u);
    EXPECT_EQ(host.mine.descriptions[0], "Software,Test,Maker,,");
    EXPECT_EQ(host.mine.descriptions[1], "Software,Test,Maker,,");
    // A decoder without a description gives none.
    decoder.description = nullptr;
    ASSERT_TRUE(decoder.prepareOutput(bitmap, 32, 12, false));
    EXPECT_EQ(host.mine.descriptions.back(), "");

    // Without a stage video (and so without a plane) nothing is repainted.
    StageHost plain;
    plain.hasStageVideo = false;
    GradientDecoder other(&plain, 16, 16);
    ASSERT_TRUE(other.prepareOutput(bitmap, 16, 12, false));
    EXPECT_EQ(plain.invalidations, 0);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The object's 3-D video texture: the sizes and conversions it was given.
struct RecordingTexture final : DecoderVideoTexture {
    bool hasSize() override { return width > 0; }
    void setSize(int32_t w, int32_t h) override
    {
        width = w;
        height = h;
        ++sizes;
    }
    void setColourConversion(const float* m, float offset, int32_t code) override
    {
        matrix = m != nullptr;
        lumaOffset = offset;
        colourSpace = code;
    }
    int32_t width = 0, height = 0, sizes = 0, colourSpace = -1;
    float lumaOffset = -1;
    bool matrix = false;
};

struct TextureHost : Host {
    RecordingTexture texture;
    DecoderVideoTexture* videoTexture() override { return &texture; }
};

// The texture follows the frame's size and gets the matrix, the luma offset and the colour-space
// code (the type below 4, else 0, plus 16 for full range).
TEST(VideoDecoderTest, TheObjectsVideoTextureTakesTheFramesSizeAndConversion)
{
    TextureHost host;
    VideoBitmap bitmap;
    GradientDecoder decoder(&host, 16, 16);
    struct Case {
        int32_t type;
        bool fullRange;
        int32_t code;
        float offset;
    };
    for (const Case& c : { Case { 1, false, 1, 16 }, Case { 2, true, 18, 0 }, Case { 7, false, 0, 16 } }) {
        decoder.setColorMatrix(c.type, c.fullRange);
        ASSERT_TRUE(decoder.prepareOutput(bitmap, 48, 32, false));
        EXPECT_EQ(host.texture.width, 48);
        EXPECT_EQ(host.texture.height, 32);
        EXPECT_TRUE(host.texture.matrix);
        EXPECT_EQ(host.texture.colourSpace, c.code) << c.type;
        EXPECT_EQ(host.texture.lumaOffset, c.offset) << c.type;
    }
    EXPECT_EQ(host.texture.sizes, 4) << "the first frame sized a texture without a size first";
}

} // namespace
} // namespace tapestry
