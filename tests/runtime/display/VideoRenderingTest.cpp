/*
 * Checks video drawing from node to pixels: a placed video node with a small frame store is turned
 * into edges and fills, handed to the stage's raster, and the screen is read back. The fixture
 * locks the screen and attaches it to the raster before it places the node. Tests then change the
 * node's stream, clip depth or frame store, and look at the fills that a build leaves on it. The
 * video hole and the choice of a source are tested by direct calls to VideoRendering. Streams and
 * decoders live on a test's stack, so they are detached from the node before the test ends.
 */
#include "runtime/display/VideoRendering.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/media/VideoStream.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

// Decodes nothing: decodeFrame returns 1 without looking at its data, so a test steers the node
// through the stream's fields.
class SurfaceStream : public VideoStream {
public:
    SurfaceStream()
        : VideoStream(4)
    {
    }
    int32_t decodeFrame(SObject*, const uint8_t*, int32_t) override { return 1; }
    void restart(SObject*) override { ++restarts; }
    int restarts = 0;
};

// A 20 x 20 pixel video rectangle at the stage's origin over a 2 x 2 frame of four colours.
class VideoRenderingTest : public test::DisplayStageFixture {
protected:
    static constexpr uint32_t kColours[4] = { 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff };

    VideoRenderingTest()
    {
        player.placedNodeMakers() = StageRenderer::placedNodeMakers();
        // The lock lasts until the destructor: the raster draws into these pixels and the tests
        // read them.
        screen.lockPixels(nullptr, 1);
        raster().attachTarget(&screen, nullptr, 4);
        raster().resetEdges();
        SRECT all { 0, 100, 0, 100 };
        raster().setClipRects(&all, 1);
        context.matrix = stage.stageMatrix();

        // Character bounds are in twentieths of a pixel: 400 / 20 = 20 pixels a side.
        video = character(SCharacter::kVideo, { 0, 400, 0, 400 });
        n = place(video);
        auto* frame = new BitmapBits();
        frame->allocate(5, 2, 2, nullptr, false, true);
        frame->lockBits(1);
        uint8_t* pixels = frame->getPixels();
        // Colour i goes to row i / 2, column i % 2, so colour 2 starts the second row. Rows are
        // stepped by rowBytes(), which need not equal the 8 bytes of two pixels.
        for (int i = 0; i < 4; ++i)
            std::memcpy(pixels + (i / 2) * frame->rowBytes() + (i % 2) * 4, &kColours[i], 4);
        frame->unlockBits();
        n->setBitmapCore(frame);
    }
    ~VideoRenderingTest() override
    {
        // The node's fills hold its frame store: they go first.
        n->destroy();
        screen.unlockPixels();
    }

    RRaster& raster() { return *stage.raster(); }
    int32_t build(bool geometryOnly = false)
    {
        return RenderObjectBuilder::buildRenderObjects(n, context, nullptr, geometryOnly, false);
    }
    void paint(RColor* layer = nullptr)
    {
        // Needs an earlier build(): the edges and fills are taken from the node as they are.
        raster().addShape(n->edges, n->fills, layer);
        raster().flushLayer();
    }
    static int32_t count(const REdge* e)
    {
        int32_t c = 0;
        for (; e; e = e->next)
            ++c;
        return c;
    }

    RenderContext context;
    SCharacter* video;
    SObject* n;
};

TEST_F(VideoRenderingTest, TheFrameIsDrawnOverTheVideoRectangleWithoutSmoothing)
{
    build();
    ASSERT_NE(n->fills, nullptr);
    EXPECT_EQ(n->fills->type, RColor::kBitmap);
    EXPECT_EQ(n->fills->bitmapData()->style, 0x43);
    paint();
    // Two texels span 20 pixels, 10 each: x = 2 falls in column 0 and x = 17 in column 1.
    EXPECT_EQ(screen.pixelAt(2, 2), kColours[0]);
    EXPECT_EQ(screen.pixelAt(17, 2), kColours[1]);
    EXPECT_EQ(screen.pixelAt(2, 17), kColours[2]);
    EXPECT_EQ(screen.pixelAt(17, 17), kColours[3]);
    // Unsmoothed: the texel boundary stays sharp.
    EXPECT_EQ(screen.pixelAt(9, 2), kColours[0]);
    EXPECT_EQ(screen.pixelAt(10, 2), kColours[1]);
    EXPECT_EQ(screen.pixelAt(25, 25), 0u);

    // Built once: a second build while the fills exist adds nothing.
    RColor* fills = n->fills;
    build();
    EXPECT_EQ(n->fills, fills);
    EXPECT_EQ(fills->next, nullptr);
}

TEST_F(VideoRenderingTest, NothingIsBuiltWhileAFrameIsPendingOrWithoutAFrameStore)
{
    n->bitmapCore()->setFramePending(true);
    build();
    EXPECT_EQ(n->fills, nullptr);
    n->bitmapCore()->setFramePending(false);

    VideoHardwareDecoder* none = nullptr;
    SurfaceStream stream;
    // busy() answers false, so the pending flag alone must hold the build back.
    struct PendingDecoder : VideoHardwareDecoder {
        bool isKeyFrame(const uint8_t*, int32_t) override { return true; }
        void submit(const uint8_t*, int32_t, int32_t) override { }
        bool busy() const override { return false; }
        int32_t flush(SObject*, VideoStream*, int32_t*) override { return 0; }
    } decoder;
    decoder.pending = true;
    stream.hardwareDecoder = &decoder;
    n->setVideoStream(&stream);
    build();
    EXPECT_EQ(n->fills, nullptr);
    // The node outlives both locals, so the links to them are cut here.
    stream.hardwareDecoder = none;
    n->setVideoStream(nullptr);

    n->setBitmapCore(nullptr);
    build();
    EXPECT_EQ(n->fills, nullptr);
}

TEST_F(VideoRenderingTest, AClipLayerGetsAClipFill)
{
    n->setClipDepth(5);
    build();
    ASSERT_NE(n->fills, nullptr);
    EXPECT_EQ(n->fills->type, RColor::kClip);
    // Two edges, against four for the video hole, where the horizontal sides are kept.
    EXPECT_EQ(count(n->edges), 2);
}

TEST_F(VideoRenderingTest, TheVideoHolePunchesThroughAndIsReplacedEachTime)
{
    SRECT all { 0, 100, 0, 100 };
    // A grey ground makes the hole visible: cleared pixels read 0.
    screen.fillRect(all, 0xff808080);
    // 200 units are 10 pixels, so (5, 5) lies inside the hole and (15, 5) outside it.
    VideoRendering::addVideoHole(n, raster(), context, nullptr, { 0, 200, 0, 200 });
    ASSERT_NE(n->videoHoleFill, nullptr);
    EXPECT_EQ(n->videoHoleFill->type, RColor::kClear);
    // Horizontal sides are kept.
    EXPECT_EQ(count(n->videoEdges), 4);
    raster().flushLayer();
    EXPECT_EQ(screen.pixelAt(5, 5), 0u);
    EXPECT_EQ(screen.pixelAt(15, 5), 0xff808080u);

    RColor* first = n->videoHoleFill;
    VideoRendering::addVideoHole(n, raster(), context, nullptr, { 0, 100, 0, 100 });
    EXPECT_NE(n->videoHoleFill, nullptr);
    // Still four and not eight: the second hole's edges replace the first's.
    EXPECT_EQ(count(n->videoEdges), 4);
    (void)first;
    // The second hole was never flushed, so the raster drops its edges before the fixture destroys
    // the node.
    raster().resetEdges();
}

TEST_F(VideoRenderingTest, RenderVideoFindsItsSources)
{
    RRaster& r = raster();
    EXPECT_EQ(VideoRendering::renderVideo(n, r, context, nullptr, 0), 1);
    // With a last argument of 1 the frame store no longer counts: the result stays 0 until the
    // node has a stream with a surface provider.
    EXPECT_EQ(VideoRendering::renderVideo(n, r, context, nullptr, 1), 0);
    SurfaceStream stream;
    n->setVideoStream(&stream);
    EXPECT_EQ(VideoRendering::renderVideo(n, r, context, nullptr, 1), 0);
    int provider = 0;
    stream.surfaceProvider = &provider;
    EXPECT_EQ(VideoRendering::renderVideo(n, r, context, nullptr, 1), 1);
    n->setVideoStream(nullptr);
}

} // namespace
} // namespace tapestry
