#include "runtime/display/MovieVideoDecoder.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/display/VideoFrameDecoding.h"
#include "runtime/display/VideoRendering.h"
#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/DecoderStageVideos.h"
#include "runtime/media/H263Bits.h"
#include "runtime/media/Vp6Core.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/ScriptingTimelineHost.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/VideoFixtures.h"
#include "tests/support/Vp6Writer.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using namespace moviefile;

class MovieVideoDecoderTest : public ::testing::Test {
protected:
    ~MovieVideoDecoderTest() override
    {
        for (SObject* n : m_nodes)
            n->destroy();
        fixture.gc->destroyAllObjects();
    }

    // A video node placed over a stream of the codec whose frames are the given data, with its
    // decoder attached as the display list attaches it.
    SObject* videoNode(int32_t codec, const std::vector<std::vector<uint8_t>>& frames, int32_t width, int32_t height,
        uint8_t flags = 0)
    {
        TagList tags;
        tags.tag(kDefineVideoStream,
            defineVideoStreamBody(
                1, uint16_t(frames.size()), uint16_t(width), uint16_t(height), flags, uint8_t(codec)));
        for (size_t frame = 0; frame < frames.size(); ++frame)
            tags.tag(kVideoFrame, videoFrameBody(1, uint16_t(frame), frames[frame]));
        tags.showFrame();
        MovieFile file(10, SRECT { 0, width * 20, 0, height * 20 }, 24);
        file.tags().raw(tags.bytes()).end();
        std::vector<uint8_t> bytes = file.serialize();
        m_movies.push_back(std::make_unique<ScriptPlayer>(&player));
        ScriptPlayer* movie = m_movies.back().get();
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }

        SObject* n = SObject::create(&player);
        m_nodes.push_back(n);
        n->setCharacter(movie->findCharacter(1));
        attachMovieVideoDecoder(n, codec);
        return n;
    }
    // Shows the frame (as the node's ratio): the frames up to it are decoded into the node's store.
    static void show(SObject* n, int32_t frame)
    {
        n->setMorphRatio(static_cast<uint16_t>(frame));
        VideoFrameDecoding::update(n);
    }

    tbgc::test::GCFixture fixture;
    VirtualClock clock;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    std::vector<std::unique_ptr<ScriptPlayer>> m_movies;
    std::vector<SObject*> m_nodes;
};

// Peak signal-to-noise ratio of the store's colour channels against a B, G, R, A image.
double psnr(BitmapBits& store, const uint8_t* expected, int32_t width, int32_t height)
{
    store.lockBits(0);
    const uint8_t* pixels = store.getPixels();
    double squared = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t k = 0; k < 3; ++k) {
                const double d = double(pixels[y * store.rowBytes() + x * 4 + k]) - expected[(y * width + x) * 4 + k];
                squared += d * d;
            }
        }
    }
    store.unlockBits();
    const double mse = squared / (double(width) * height * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// An embedded Sorenson stream plays: every frame shown in the node's 32-bit store is close to
// ffmpeg's own decode of the stream. The decoder starts at 320 x 240, so the first picture of
// another size already re-makes its core.
TEST_F(MovieVideoDecoderTest, EmbeddedSorensonFramesShowInTheNodesStore)
{
    const auto flv = testing::ffmpegOutput(
        ".flv", "-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 12 -an -c:v flv -g 6 -q:v 3 -f flv");
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const auto theirs = testing::ffmpegOver(flv, ".flv", "-idct int", "-f rawvideo -pix_fmt bgra", ".raw");
    const auto tags = testing::flvVideoTags(flv);
    ASSERT_EQ(tags.size(), 12u);
    const size_t frameBytes = 176 * 144 * 4;
    ASSERT_EQ(theirs.size(), frameBytes * tags.size());
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& tag : tags)
        frames.emplace_back(tag.payload.begin() + 1, tag.payload.end());

    EXPECT_EQ(player.videoDemand(), 0);
    SObject* n = videoNode(2, frames, 176, 144);
    auto* decoder = dynamic_cast<MovieSorensonDecoder*>(n->videoStream());
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(player.videoDemand(), 1);
    EXPECT_TRUE(decoder->isKeyFrameData(frames[0].data(), int32_t(frames[0].size())));
    EXPECT_FALSE(decoder->isKeyFrameData(frames[1].data(), int32_t(frames[1].size())));
    for (int32_t frame = 0; frame < 12; ++frame) {
        show(n, frame);
        BitmapBits* store = n->bitmapCore();
        ASSERT_TRUE(store && store->hasBits()) << frame;
        ASSERT_EQ(store->format(), 5);
        ASSERT_EQ(store->getWidth(), 176);
        ASSERT_EQ(store->getHeight(), 144);
        EXPECT_GT(psnr(*store, theirs.data() + size_t(frame) * frameBytes, 176, 144), 30.0) << frame;
    }
    EXPECT_EQ(decoder->framesDecoded, 12);
    // A jump back decodes from the key frame below the target.
    show(n, 8);
    EXPECT_EQ(decoder->framesDecoded, 15);
    EXPECT_GT(psnr(*n->bitmapCore(), theirs.data() + 8 * frameBytes, 176, 144), 30.0);

    // A damaged frame leaves the last picture; the node's end takes its decoder and its demand.
    EXPECT_EQ(decoder->decode(n, frames[0].data(), 3, true, false), 0);
    // Out of memory the handle (with its hold on the decoder tables) goes at the next picture, which
    // is refused, as is every later one; the last picture stays.
    const int32_t tableUsers = h263DecoderTableUsers();
    decoder->memoryPressure().statusChanged(tbgc::HeapStatus::Normal, tbgc::HeapStatus::Aborting);
    EXPECT_EQ(decoder->decode(n, frames[0].data(), int32_t(frames[0].size()), true, false), 0);
    EXPECT_EQ(decoder->core(), nullptr);
    EXPECT_EQ(h263DecoderTableUsers(), tableUsers - 1);
    EXPECT_EQ(decoder->decode(n, frames[0].data(), int32_t(frames[0].size()), true, false), 0);
    EXPECT_TRUE(n->bitmapCore()->hasBits());
    m_nodes.clear();
    n->destroy();
    EXPECT_EQ(player.videoDemand(), 0);
}

// A frame larger than the display and a tenth, on a player drawing without a GPU, is kept as
// format 6: the store holds no pixels, the decoder is its pixel source (held by it), and the raster
// paints the frame through the decoder's pixel access: the picture of the 32-bit store of the same
// frame on a display that is large enough, converted alike.
TEST_F(MovieVideoDecoderTest, ALargeFrameIsPaintedFromTheDecodersFrames)
{
    const auto flv = testing::ffmpegOutput(
        ".flv", "-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 3 -an -c:v flv -g 6 -q:v 3 -f flv");
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& tag : testing::flvVideoTags(flv))
        frames.emplace_back(tag.payload.begin() + 1, tag.payload.end());
    ASSERT_EQ(frames.size(), 3u);

    constexpr int32_t kWidth = 176;
    constexpr int32_t kHeight = 144;
    player.placedNodeMakers() = StageRenderer::placedNodeMakers();
    testing::TestRasterHost rasterHost;
    DisplayList list { &player, &rasterHost };
    list.raster()->factor = 1;
    auto paint = [&](SObject* n) {
        PixelBuffer pixels(kWidth, kHeight, PixelBuffer::kARGB32);
        EXPECT_TRUE(pixels.lockPixels(nullptr, 0));
        RRaster& raster = *list.raster();
        raster.attachTarget(&pixels, nullptr, 1);
        raster.resetEdges();
        raster.addBackground(0, 0, 0, false, nullptr, 0);
        RenderContext context;
        context.matrix.setFixedIdentity();
        context.matrix.setA(0.05);
        context.matrix.setD(0.05);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        std::vector<uint32_t> image;
        if (n->edges) {
            raster.addShape(n->edges, n->fills, nullptr);
            raster.paint();
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x)
                    image.push_back(pixels.pixelAt(x, y));
            }
        }
        pixels.unlockPixels(0);
        raster.attachTarget(nullptr, nullptr, 1);
        n->freeRenderObjects();
        return image;
    };

    std::vector<uint32_t> images[2];
    MovieSorensonDecoder* decoder = nullptr;
    for (const bool large : { false, true }) {
        SCOPED_TRACE(large ? "large" : "small");
        // A display of 144 x 144 pixels makes the 176 x 144 frame large; without one none is.
        if (large)
            player.setViewRect(0, 144 * 20, 0, 144 * 20);
        SObject* n = videoNode(2, frames, kWidth, kHeight);
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        decoder = dynamic_cast<MovieSorensonDecoder*>(n->videoStream());
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->refCount(), 1);
        show(n, 2);
        BitmapBits* store = n->bitmapCore();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(decoder->largeFrame(), large);
        EXPECT_EQ(store->format(), large ? 6 : 5);
        EXPECT_EQ(store->hasBits(), !large);
        EXPECT_EQ(store->getWidth(), kWidth);
        EXPECT_EQ(store->pixelSource(), &decoder->frameSource());
        EXPECT_EQ(store->frameSource(), large ? &decoder->frameSource() : nullptr);
        EXPECT_EQ(decoder->refCount(), 2);
        images[large] = paint(n);
        ASSERT_EQ(images[large].size(), size_t(kWidth * kHeight));
    }
    player.setViewRect(0x7ffffff, 0, 0, 0);
    // The pixel access converts as the decoder's own bitmap conversion does; the raster's video
    // spans blend each texel with the next by the position's fraction, so a painted pixel lies
    // between the two converted texels it was taken from.
    VideoBitmap converted;
    converted.storage.reset(new uint8_t[size_t(kWidth) * kHeight * 4]());
    converted.pixels = converted.storage.get();
    converted.rowBytes = kWidth * 4;
    converted.width = kWidth;
    converted.height = kHeight;
    ASSERT_EQ(decoder->fillBitmap32(converted), 1);
    int32_t different = 0;
    int32_t coloured = 0;
    double squared = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t painted = images[1][size_t(y * kWidth + x)];
            const auto* row = reinterpret_cast<const uint32_t*>(converted.pixels + y * converted.rowBytes);
            const uint32_t own = row[x];
            const uint32_t next = row[std::min(x + 1, kWidth - 1)];
            const uint32_t store = images[0][size_t(y * kWidth + x)];
            coloured += (painted & 0xffffff) != 0;
            for (int32_t shift = 0; shift < 32; shift += 8) {
                const int32_t c = int32_t((painted >> shift) & 255);
                const int32_t c0 = int32_t((own >> shift) & 255);
                const int32_t c1 = int32_t((next >> shift) & 255);
                different += c < std::min(c0, c1) - 1 || c > std::max(c0, c1) + 1;
                const double d = double((painted >> shift) & 255) - double((store >> shift) & 255);
                squared += d * d;
            }
        }
    }
    EXPECT_GT(coloured, kWidth * kHeight / 2);
    EXPECT_EQ(different, 0);
    // The 32-bit store is painted texel for texel: the same picture, apart from the blend at the
    // test pattern's sharp colour edges.
    const double mse = squared / (double(kWidth) * kHeight * 4);
    EXPECT_GT(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 20.0);
}

// The node's decoder slot and its store's pixel-source slot each hold the decoder: the node's end
// gives back its hold first, and the decoder goes with the store (its player's video demand with it);
// a replacing decoder takes the store's slot from the one it replaces, which goes then.
TEST_F(MovieVideoDecoderTest, TheNodeAndItsStoreEachHoldTheDecoder)
{
    SObject* n = videoNode(2, { { 0x00 } }, 16, 16);
    auto* first = dynamic_cast<MovieSorensonDecoder*>(n->videoStream());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->refCount(), 1);
    ASSERT_TRUE(first->sizeNodeBitmap(n, 16, 16));
    BitmapBits* store = n->bitmapCore();
    EXPECT_EQ(store->pixelSource(), &first->frameSource());
    EXPECT_EQ(first->refCount(), 2);
    // Freeing the store's pixels gives its hold back; the next preparation takes it again.
    store->freeBits(0);
    EXPECT_EQ(store->pixelSource(), nullptr);
    EXPECT_EQ(first->refCount(), 1);
    ASSERT_TRUE(first->sizeNodeBitmap(n, 16, 16));
    EXPECT_EQ(first->refCount(), 2);
    // A side too large frees the pixels (and the hold) and shows nothing.
    EXPECT_FALSE(first->sizeNodeBitmap(n, 32767, 16));
    EXPECT_FALSE(store->hasBits());
    EXPECT_EQ(first->refCount(), 1);
    ASSERT_TRUE(first->sizeNodeBitmap(n, 16, 16));
    EXPECT_EQ(player.videoDemand(), 1);

    // A replacing decoder: the store names it, and the first decoder goes.
    attachMovieVideoDecoder(n, 2);
    auto* second = dynamic_cast<MovieSorensonDecoder*>(n->videoStream());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(store->pixelSource(), &second->frameSource());
    EXPECT_EQ(second->refCount(), 2);
    EXPECT_EQ(player.videoDemand(), 1);

    // The node's end: its slot lets go, then the store, and the decoder goes with it.
    m_nodes.clear();
    n->destroy();
    EXPECT_EQ(player.videoDemand(), 0);
}

// Screen Video streams of both versions play from their packets (each packet's own codec: a
// version 2 packet under a codec 3 character decodes as version 2) and equal their source frames
// (the version 2 encoder's 15-bit colours within their quantisation).
TEST_F(MovieVideoDecoderTest, EmbeddedScreenVideoShowsItsSourceFrames)
{
    for (const char* encoder : { "flashsv", "flashsv2" }) {
        const auto source = testing::ffmpegOutput(
            ".rgb", "-f lavfi -i testsrc=size=100x70:rate=10 -frames:v 6 -f rawvideo -pix_fmt bgr24");
        if (source.empty())
            GTEST_SKIP() << "ffmpeg is not available";
        const auto flv = testing::ffmpegOver(source, ".rgb", "-f rawvideo -pix_fmt bgr24 -s 100x70 -r 10",
            std::string("-c:v ") + encoder + " -g 3 -f flv", ".flv");
        const auto tags = testing::flvVideoTags(flv);
        ASSERT_EQ(tags.size(), 6u) << encoder;
        // The version 2 encoder stores near colours lossily: ffmpeg's decoder is the oracle there
        // (it fills the bits below a 15-bit colour's five, which stay 0 here).
        const bool version2 = std::string(encoder) == "flashsv2";
        const auto expectedFrames
            = version2 ? testing::ffmpegOver(flv, ".flv", "", "-f rawvideo -pix_fmt bgr24", ".rgb") : source;
        ASSERT_EQ(expectedFrames.size(), source.size());
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& tag : tags)
            frames.push_back(tag.payload);
        SObject* n = videoNode(3, frames, 100, 70);
        auto* decoder = dynamic_cast<MovieScreenVideoDecoder*>(n->videoStream());
        ASSERT_NE(decoder, nullptr);
        for (int32_t frame = 0; frame < 6; ++frame) {
            show(n, frame);
            BitmapBits* store = n->bitmapCore();
            ASSERT_TRUE(store && store->hasBits());
            ASSERT_EQ(store->getWidth(), 100);
            store->lockBits(0);
            int32_t worst = 0;
            for (int32_t y = 0; y < 70; ++y) {
                for (int32_t x = 0; x < 100; ++x) {
                    const uint8_t* ours = store->getPixels() + y * store->rowBytes() + x * 4;
                    const uint8_t* expected
                        = expectedFrames.data() + size_t(frame) * 100 * 70 * 3 + size_t(y * 100 + x) * 3;
                    ASSERT_EQ(ours[3], 255);
                    for (int32_t k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(int32_t(ours[k]) - expected[k]));
                }
            }
            store->unlockBits();
            EXPECT_LE(worst, version2 ? 7 : 0) << encoder << " frame " << frame;
        }
        EXPECT_EQ(decoder->framesDecoded, 6);
        EXPECT_EQ(decoder->screenDecoder().blockColumns(), 2);
    }
}

// The movie drives its videos' activity, which the player counts: a timeline's stop and play stop
// and start the decoders of its root object's children, and the player's pause suspends them with
// their states kept (a video stopped meanwhile stays stopped); the resume wants a first frame.
TEST_F(MovieVideoDecoderTest, TheMovieStartsStopsPausesAndResumesItsVideos)
{
    SObject* n = videoNode(3, { { 0x10 } }, 16, 16);
    ScriptPlayer* movie = m_movies.back().get();
    ScriptingTimelineHost host;
    movie->setHost(&host);
    SObject* root = SObject::create(&player);
    m_nodes.push_back(root);
    DisplayListOperations::linkBefore(root, n, nullptr);
    movie->setRootObject(root);
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<ScriptPlayerMovie>(*movie));
    VideoActivity* activity = n->videoStream()->videoActivity();
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->state(), 1);
    EXPECT_EQ(player.videoDemand(), 1);

    movie->stop();
    EXPECT_EQ(activity->state(), 2);
    EXPECT_EQ(player.videoDemand(), 0);
    movie->play(false);
    EXPECT_EQ(activity->state(), 1);
    EXPECT_EQ(player.videoDemand(), 1);

    player.pause();
    EXPECT_EQ(activity->state(), 2);
    EXPECT_TRUE(activity->suspended());
    EXPECT_EQ(player.videoDemand(), 0);
    player.resume();
    EXPECT_FALSE(activity->suspended());
    EXPECT_EQ(activity->state(), 0);
    EXPECT_EQ(player.videoDemand(), 1);

    // Stopped while paused: the stop is kept for the resume.
    player.pause();
    movie->stop();
    EXPECT_EQ(activity->savedState(), 2);
    player.resume();
    EXPECT_EQ(activity->state(), 2);
    EXPECT_EQ(player.videoDemand(), 0);

    DisplayListOperations::unlinkObject(&player, root, nullptr, nullptr);
    movie->setRootObject(nullptr);
    movie->setHost(nullptr);
    player.attachStage(nullptr, nullptr);
}

// The activity prepares each movie frame: a first frame due (state 0, as after the player's resume)
// is decoded without being shown, once, and the frames after it show; a hidden decode that fails
// leaves the first frame due; a paused video (state 2) shows its frames and stays paused (a looping
// timeline plays on with its videos paused by the End tag); a video in state 3 decodes nothing (the
// player keeps no state flags).
TEST_F(MovieVideoDecoderTest, TheActivityPreparesEachMovieFrame)
{
    SObject* n = videoNode(3, { { 0x10 } }, 16, 16);
    auto* decoder = dynamic_cast<MovieScreenVideoDecoder*>(n->videoStream());
    ASSERT_NE(decoder, nullptr);
    VideoActivity& activity = *decoder->videoActivity();
    const uint8_t frame[7] = { 0x13, 0x00, 16, 0x00, 16, 0, 0 };
    const uint8_t broken[1] = { 0x13 };
    auto firstByte = [n] {
        BitmapBits* store = n->bitmapCore();
        store->lockBits(0);
        const uint8_t value = store->getPixels()[0];
        store->unlockBits();
        return value;
    };
    auto markStore = [n] {
        BitmapBits* store = n->bitmapCore();
        store->lockBits(1);
        std::memset(store->getPixels(), 0x5A, size_t(store->rowBytes()) * size_t(store->getHeight()));
        store->unlockBits();
    };
    ASSERT_EQ(decoder->decodeFrame(n, frame, 7), 1);
    ASSERT_TRUE(n->bitmapCore() && n->bitmapCore()->hasBits());
    markStore();
    ASSERT_EQ(decoder->decodeFrame(n, frame, 7), 1);
    EXPECT_NE(firstByte(), 0x5A) << "active: decoded and shown";
    EXPECT_EQ(activity.state(), 1);

    activity.setState(false, false);
    activity.setState(true, true);
    ASSERT_EQ(activity.state(), 0);
    markStore();
    EXPECT_EQ(decoder->decodeFrame(n, frame, 7), 1);
    EXPECT_EQ(decoder->framesDecoded, 3) << "decoded once";
    EXPECT_EQ(firstByte(), 0x5A) << "not shown";
    EXPECT_EQ(activity.state(), 1);
    EXPECT_EQ(decoder->decodeFrame(n, frame, 7), 1);
    EXPECT_NE(firstByte(), 0x5A);

    activity.setState(false, false);
    activity.setState(true, true);
    EXPECT_EQ(decoder->decodeFrame(n, broken, 1), 0);
    EXPECT_EQ(activity.state(), 0) << "still due";

    activity.setState(false, false);
    for (int32_t i = 0; i < 2; ++i) {
        markStore();
        EXPECT_EQ(decoder->decodeFrame(n, frame, 7), 1);
        EXPECT_NE(firstByte(), 0x5A) << "paused: shown " << i;
        EXPECT_EQ(activity.state(), 2);
    }
    activity.markShown(true);
    ASSERT_EQ(activity.state(), 3);
    const int32_t decoded = decoder->framesDecoded;
    EXPECT_EQ(decoder->decodeFrame(n, frame, 7), 0);
    EXPECT_EQ(decoder->framesDecoded, decoded);
}

// A video object's script side that records its "renderState" events.
class RenderStateRecorder : public tbgc::RCObject, public NodeScriptObject {
public:
    void unbindNode() override { }
    void dispatchRenderState(const char* status, const char* codecInfo) override
    {
        events.push_back(std::string(status) + "|" + (codecInfo ? codecInfo : "null"));
    }
    std::vector<std::string> events;
};

// A frame store made anew (the first picture, a new size) makes a "renderState" due; found while
// decoding inside the render pass, it reaches the video object only when the player delivers it
// after the paint: "software" (no hardware decoder), without the codec description outside the
// player's own content. A decoder that goes away takes its queued event with it.
TEST_F(MovieVideoDecoderTest, RenderStateEventsGoOutAfterThePaint)
{
    SObject* n = videoNode(3, { { 0x10 } }, 16, 16);
    auto* recorder = new (fixture.gc) RenderStateRecorder();
    n->setScriptObject(recorder);
    VideoStream* decoder = n->videoStream();
    const uint8_t small[7] = { 0x13, 0x00, 16, 0x00, 16, 0, 0 };
    const uint8_t wide[9] = { 0x13, 0x00, 32, 0x00, 16, 0, 0, 0, 0 };
    ASSERT_EQ(decoder->decodeFrame(n, small, 7), 1);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(player.queuedRenderStates(), 1u);
    player.deliverRenderStates();
    EXPECT_EQ(recorder->events, std::vector<std::string> { "software|null" });
    EXPECT_EQ(player.queuedRenderStates(), 0u);

    // The same size again: nothing is due.
    ASSERT_EQ(decoder->decodeFrame(n, small, 7), 1);
    EXPECT_EQ(player.queuedRenderStates(), 0u);
    // Two pictures of new sizes before a paint: one event.
    ASSERT_EQ(decoder->decodeFrame(n, wide, 9), 1);
    ASSERT_EQ(decoder->decodeFrame(n, small, 7), 1);
    EXPECT_EQ(player.queuedRenderStates(), 1u);
    player.deliverRenderStates();
    EXPECT_EQ(recorder->events.size(), 2u);

    ASSERT_EQ(decoder->decodeFrame(n, wide, 9), 1);
    EXPECT_EQ(player.queuedRenderStates(), 1u);
    n->setVideoStream(nullptr);
    EXPECT_EQ(player.queuedRenderStates(), 0u);
    player.deliverRenderStates();
    EXPECT_EQ(recorder->events.size(), 2u);
    n->setScriptObject(nullptr);
}

// The stage video of a marked video node, as the stage's room would list it: the decoder gives it
// its own plane at the picture's size and tells it (not the node's object) the render state.
struct NodeStagePlane : DecoderVideoPlane {
    int32_t width() const override { return w; }
    int32_t height() const override { return h; }
    bool initialise(int32_t width, int32_t height) override { return resize(width, height); }
    bool resize(int32_t width, int32_t height) override
    {
        if (width > 24)
            return false;
        w = width;
        h = height;
        return true;
    }
    void setColorConversion(const float*, int32_t, int32_t code) override { conversionCode = code; }
    void colorSpace(int32_t& type, bool& fullRange) const override
    {
        type = 0;
        fullRange = false;
    }
    bool nextBuffer() override { return w > 0; }
    // Records the uploaded frame's width and the rows given.
    bool uploadFrame(const YuvPlanes& frame, int32_t rows) override
    {
        uploads.push_back({ frame.width, rows });
        return true;
    }
    int32_t w = 0;
    int32_t h = 0;
    int32_t conversionCode = -1;
    std::vector<std::pair<int32_t, int32_t>> uploads;
};

struct NodeStageVideo : DecoderStageVideo {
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
    static NodeStageVideo* current;
    static SObject* node;
};
NodeStageVideo* NodeStageVideo::current = nullptr;
SObject* NodeStageVideo::node = nullptr;

// The player's links to its views' stage videos: the test's one stage video, for its node, and the
// test's planes.
class NodeStageVideos final : public PlayerBroadcasts, public DecoderStageVideos {
public:
    DecoderStageVideos* stageVideos() override { return this; }
    DecoderStageVideo* stageVideoOf(SObject* n) override
    {
        return n == NodeStageVideo::node ? NodeStageVideo::current : nullptr;
    }
    std::vector<DecoderStageVideo*> viewStageVideos(SObject*) override { return { NodeStageVideo::current }; }
    std::unique_ptr<DecoderVideoPlane> makeStagePlane(SObject*) override { return std::make_unique<NodeStagePlane>(); }
    void redrawView(SObject*) override { }
};

TEST_F(MovieVideoDecoderTest, AStageVideosNodeGetsItsOwnPlaneAtThePicturesSize)
{
    NodeStageVideo stageVideo;
    NodeStageVideo::current = &stageVideo;
    player.setBroadcasts(std::make_unique<NodeStageVideos>());

    const uint8_t small[7] = { 0x13, 0x00, 16, 0x00, 16, 0, 0 };
    const uint8_t wide[9] = { 0x13, 0x00, 24, 0x00, 16, 0, 0, 0, 0 };
    const uint8_t wider[9] = { 0x13, 0x00, 32, 0x00, 16, 0, 0, 0, 0 };
    for (const bool marked : { true, false }) {
        SCOPED_TRACE(marked ? "stage-video mark" : "no mark");
        stageVideo = {};
        SObject* n = videoNode(3, { { 0x10 } }, 16, 16, marked ? SObject::kStageVideoMark : 0);
        NodeStageVideo::node = n;
        auto* recorder = new (fixture.gc) RenderStateRecorder();
        n->setScriptObject(recorder);
        auto* decoder = dynamic_cast<MovieVideoDecoder*>(n->videoStream());
        ASSERT_NE(decoder, nullptr);
        ASSERT_EQ(decoder->decodeFrame(n, small, 7), 1);
        if (!marked) {
            // Only a marked node has a stage video: it shows through its bitmap alone.
            EXPECT_EQ(decoder->ownPlane(), nullptr);
            EXPECT_EQ(player.queuedRenderStates(), 1u);
            player.deliverRenderStates();
            EXPECT_EQ(recorder->events.size(), 1u);
            n->setScriptObject(nullptr);
            break;
        }
        auto* plane = static_cast<NodeStagePlane*>(decoder->ownPlane());
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(stageVideo.source, plane);
        EXPECT_EQ(plane->w, 16);
        EXPECT_EQ(plane->h, 16);
        EXPECT_EQ(plane->conversionCode, 0);
        // "software" with BT.601 video range to the stage video (Screen Video has no codec
        // description); nothing to the node's object.
        EXPECT_EQ(stageVideo.states, (std::vector<std::pair<int32_t, int32_t>> { { 1, 0 } }));
        EXPECT_EQ(stageVideo.descriptions, std::vector<std::string> { "" });
        EXPECT_EQ(player.queuedRenderStates(), 0u);
        // While the plane shows the pictures the store keeps the size but no pixels of its own.
        EXPECT_EQ(n->bitmapCore()->getWidth(), 16);
        EXPECT_EQ(n->bitmapCore()->format(), 6);
        EXPECT_FALSE(n->bitmapCore()->hasBits());

        ASSERT_EQ(decoder->decodeFrame(n, wide, 9), 1);
        EXPECT_EQ(decoder->ownPlane(), plane);
        EXPECT_EQ(plane->w, 24);
        EXPECT_EQ(stageVideo.states.size(), 2u);

        // A decoder placed over the node in its place takes the plane with the output.
        ASSERT_NE(attachMovieVideoDecoder(n, 3), nullptr);
        decoder = dynamic_cast<MovieVideoDecoder*>(n->videoStream());
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->ownPlane(), plane);
        EXPECT_EQ(stageVideo.source, plane);
        ASSERT_EQ(decoder->decodeFrame(n, wide, 9), 1);
        EXPECT_EQ(decoder->ownPlane(), plane);
        EXPECT_EQ(stageVideo.states.size(), 3u);
        // A size the plane cannot take: the plane goes, the stage video shows nothing, and the
        // node's object hears of its software output.
        ASSERT_EQ(decoder->decodeFrame(n, wider, 9), 1);
        EXPECT_EQ(decoder->ownPlane(), nullptr);
        EXPECT_TRUE(decoder->planeFailed());
        EXPECT_EQ(stageVideo.source, nullptr);
        EXPECT_EQ(stageVideo.states.back(), std::make_pair(0, 5));
        EXPECT_EQ(n->bitmapCore()->getWidth(), 32);
        EXPECT_EQ(n->bitmapCore()->format(), 5) << "the store takes the pictures again";
        EXPECT_TRUE(n->bitmapCore()->hasBits());
        EXPECT_EQ(player.queuedRenderStates(), 1u);
        player.deliverRenderStates();
        EXPECT_EQ(recorder->events, std::vector<std::string> { "software|null" });
        n->setScriptObject(nullptr);
    }
    player.setBroadcasts(nullptr);
    NodeStageVideo::current = nullptr;
    NodeStageVideo::node = nullptr;
}

// A decoder placed over a stage video's node in another's place takes the previous decoder's plane
// with the output, unless its pictures are transparent (an alpha stream): then the plane goes with
// the previous decoder, the stage video shows nothing, and the store is the new decoder's.
TEST_F(MovieVideoDecoderTest, AReplacingDecoderTakesTheStagePlaneUnlessItsPicturesAreTransparent)
{
    NodeStageVideo stageVideo;
    NodeStageVideo::current = &stageVideo;
    player.setBroadcasts(std::make_unique<NodeStageVideos>());
    const uint8_t small[7] = { 0x13, 0x00, 16, 0x00, 16, 0, 0 };
    struct Case {
        int32_t codec;
        bool takesPlane;
    };
    for (const Case c : { Case { 3, true }, Case { 4, true }, Case { 5, false } }) {
        SCOPED_TRACE(c.codec);
        stageVideo = {};
        SObject* n = videoNode(3, { { 0x10 } }, 16, 16, SObject::kStageVideoMark);
        NodeStageVideo::node = n;
        auto* first = dynamic_cast<MovieVideoDecoder*>(n->videoStream());
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->decodeFrame(n, small, 7), 1);
        DecoderVideoPlane* plane = first->ownPlane();
        ASSERT_NE(plane, nullptr);
        ASSERT_EQ(stageVideo.source, plane);

        ASSERT_NE(attachMovieVideoDecoder(n, c.codec), nullptr);
        auto* next = dynamic_cast<MovieVideoDecoder*>(n->videoStream());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->ownPlane(), c.takesPlane ? plane : nullptr);
        EXPECT_EQ(stageVideo.source, c.takesPlane ? plane : nullptr);
        EXPECT_EQ(n->bitmapCore()->pixelSource(), &next->frameSource());
    }
    player.setBroadcasts(nullptr);
    NodeStageVideo::current = nullptr;
    NodeStageVideo::node = nullptr;
}

// A frame store made again for a picture of another size drops the node's render objects, which
// were made for the old store; a picture of the same size keeps them.
TEST_F(MovieVideoDecoderTest, ARebuiltFrameStoreDropsTheNodesRenderObjects)
{
    const uint8_t small[7] = { 0x13, 0x00, 16, 0x00, 16, 0, 0 };
    const uint8_t wide[9] = { 0x13, 0x00, 24, 0x00, 16, 0, 0, 0, 0 };
    SObject* n = videoNode(3, { { 0x10 } }, 16, 16);
    auto* decoder = dynamic_cast<MovieVideoDecoder*>(n->videoStream());
    ASSERT_NE(decoder, nullptr);
    int32_t order = 0;
    const struct {
        const uint8_t* packet;
        int32_t length;
        bool dropped;
    } cases[] = { { small, 7, true }, { small, 7, false }, { wide, 9, true }, { wide, 9, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_NE(n->addSolidFill(0xff00ff00u, nullptr, order), nullptr);
        ASSERT_EQ(decoder->decodeFrame(n, c.packet, c.length), 1);
        EXPECT_EQ(n->fills == nullptr, c.dropped);
        EXPECT_TRUE(n->bitmapCore()->hasBits());
        n->freeRenderObjects();
    }
}

TEST_F(MovieVideoDecoderTest, ScreenVideoPacketRules)
{
    const auto flv = testing::ffmpegOutput(
        ".flv", "-f lavfi -i testsrc=size=100x70:rate=10 -frames:v 2 -c:v flashsv2 -g 1 -f flv");
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    const auto tags = testing::flvVideoTags(flv);
    ASSERT_EQ(tags.size(), 2u);
    SObject* n = videoNode(3, { tags[0].payload, tags[1].payload }, 100, 70);
    auto* decoder = dynamic_cast<MovieScreenVideoDecoder*>(n->videoStream());
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->codecIdFor(false), 3);
    EXPECT_EQ(decoder->codecIdFor(true), 6);
    EXPECT_EQ(MovieScreenVideoDecoder::codecIdForKind(1), 6);
    EXPECT_EQ(MovieScreenVideoDecoder::codecIdForKind(2), -1);
    YuvPlanes planes;
    EXPECT_FALSE(decoder->currentFrame(&planes));

    // Six bytes or fewer are no frame, though five can start a key frame.
    const uint8_t shortPacket[6] = { 0x16, 0x30, 0x64, 0x30, 0x46, 0x00 };
    EXPECT_EQ(decoder->decode(n, shortPacket, 6, false), 0);
    EXPECT_TRUE(decoder->isKeyFrameData(shortPacket, 5));
    const uint8_t inter[5] = { 0x26, 0, 0, 0, 0 };
    EXPECT_FALSE(decoder->isKeyFrameData(inter, 5));
    EXPECT_FALSE(decoder->isKeyFrameData(shortPacket, 4));
    EXPECT_EQ(n->bitmapCore()->hasBits(), false);

    // With the copy suppressed the grid moves on and the store keeps its pixels.
    ASSERT_EQ(decoder->decode(n, tags[0].payload.data(), int32_t(tags[0].payload.size()), false), 1);
    BitmapBits* store = n->bitmapCore();
    ASSERT_TRUE(store->hasBits());
    auto pixels = [store] {
        store->lockBits(0);
        std::vector<uint8_t> copy(store->getPixels(), store->getPixels() + store->byteSize());
        store->unlockBits();
        return copy;
    };
    const std::vector<uint8_t> before = pixels();
    ASSERT_EQ(decoder->decode(n, tags[1].payload.data(), int32_t(tags[1].payload.size()), true), 1);
    EXPECT_EQ(pixels(), before);
    ASSERT_EQ(decoder->decode(n, tags[1].payload.data(), int32_t(tags[1].payload.size()), false), 1);
    EXPECT_NE(pixels(), before);
    EXPECT_EQ(decoder->framesDecoded, 3);
}

TEST_F(MovieVideoDecoderTest, EmbeddedVp6StreamsShowTheirFrames)
{
    // Codec 4 frames are bare VP6 frames; codec 5 frames carry the colour frame's length and the alpha frame.
    for (const int32_t codec : { 4, 5 }) {
        testing::Vp6StreamWriter colour(3, 2, 8, 0, true, 5);
        testing::Vp6StreamWriter alpha(3, 2, 8, 0, true, 9);
        std::vector<std::vector<uint8_t>> frames;
        for (int32_t i = 0; i < 3; ++i) {
            testing::Vp6FrameOptions o;
            o.keyFrame = i == 0;
            std::vector<uint8_t> frame = colour.frame(o);
            if (codec == 5) {
                const std::vector<uint8_t> a = alpha.frame(o);
                const uint32_t length = uint32_t(frame.size());
                frame.insert(frame.begin(), { uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length) });
                frame.insert(frame.end(), a.begin(), a.end());
            }
            frames.push_back(frame);
        }
        SObject* n = videoNode(codec, frames, 48, 32);
        auto* vp6 = dynamic_cast<MovieVp6Decoder*>(n->videoStream());
        ASSERT_NE(vp6, nullptr);
        show(n, 0);
        EXPECT_EQ(vp6->framesDecoded, 1) << codec;
        ASSERT_TRUE(n->bitmapCore()->hasBits()) << codec;
        BitmapBits* store = n->bitmapCore();
        store->lockBits(0);
        const std::vector<uint8_t> first(store->getPixels(), store->getPixels() + store->byteSize());
        store->unlockBits();
        show(n, 2);
        EXPECT_EQ(vp6->framesDecoded, 3) << codec;
        store = n->bitmapCore();
        store->lockBits(0);
        const std::vector<uint8_t> last(store->getPixels(), store->getPixels() + store->byteSize());
        store->unlockBits();
        EXPECT_NE(first, last) << codec;
        YuvPlanes planes;
        ASSERT_TRUE(vp6->currentFrame(&planes));
        EXPECT_EQ(planes.width, 48);
        EXPECT_EQ(planes.height, 32);
        EXPECT_EQ(planes.a != nullptr, codec == 5);
    }
}

TEST_F(MovieVideoDecoderTest, EachDecodableCodecGetsItsDecoder)
{
    for (int32_t codec : { 0, 1, 6, 7 }) {
        SObject* n = videoNode(codec, { { 0x00, 0x01 } }, 8, 8);
        EXPECT_EQ(n->videoStream(), nullptr) << codec;
    }
    // A VP6 stream that starts with an inter frame is refused.
    for (int32_t codec : { 4, 5 }) {
        const std::vector<uint8_t> inter = codec == 4
            ? std::vector<uint8_t> { 0x80, 0x01, 0x02, 0x03 }
            : std::vector<uint8_t> { 0x00, 0x00, 0x01, 0x80, 0x81, 0x02, 0x03 };
        SObject* n = videoNode(codec, { inter }, 8, 8);
        auto* vp6 = dynamic_cast<MovieVp6Decoder*>(n->videoStream());
        ASSERT_NE(vp6, nullptr) << codec;
        EXPECT_EQ(vp6->codec(), codec);
        show(n, 0);
        EXPECT_EQ(vp6->framesDecoded, 0);
        EXPECT_FALSE(n->bitmapCore()->hasBits());
    }
    EXPECT_EQ(createMovieVideoDecoder(nullptr, 9), nullptr);
    // The software choice goes to the runtime's trace category 1.
    static std::string traced;
    traced.clear();
    setLogMessageService([](int category, const char* format, va_list arguments) {
        char line[128];
        std::vsnprintf(line, sizeof line, format, arguments);
        traced += std::to_string(category) + ":" + line;
    });
    auto sorenson = createMovieVideoDecoder(nullptr, 2);
    createMovieVideoDecoder(nullptr, 5);
    setLogMessageService(nullptr);
    EXPECT_EQ(traced, "1:INFO: SW decoder(2) has been enabled\r\n1:INFO: SW decoder(4) has been enabled\r\n");
    ASSERT_NE(sorenson, nullptr);
    // The codec of each variant value: 0 plain, 1 alpha, anything else none.
    auto vp6 = createMovieVideoDecoder(nullptr, 4);
    auto screen = createMovieVideoDecoder(nullptr, 3);
    const struct {
        const MovieVideoDecoder* decoder;
        int32_t plain, alpha, other;
    } variants[] = { { sorenson.get(), 2, -1, -1 }, { vp6.get(), 4, 5, -1 }, { screen.get(), 3, 6, -1 } };
    for (const auto& v : variants) {
        EXPECT_EQ(v.decoder->codecIdFor(0), v.plain) << v.plain;
        EXPECT_EQ(v.decoder->codecIdFor(1), v.alpha) << v.plain;
        EXPECT_EQ(v.decoder->codecIdFor(2), v.other) << v.plain;
        EXPECT_EQ(v.decoder->codecIdFor(-1), v.other) << v.plain;
    }
    EXPECT_EQ(sorenson->colorType(), 0);
    EXPECT_FALSE(sorenson->fullRange());
    char info[64] = {};
    EXPECT_EQ(sorenson->getInfo(info, sizeof info), 1);
    EXPECT_STREQ(info, "Software,Sorenson,Sorenson,,");
    EXPECT_EQ(createMovieVideoDecoder(nullptr, 4)->getInfo(info, sizeof info), 1);
    EXPECT_STREQ(info, "Software,VP6,On2,,");
    EXPECT_EQ(createMovieVideoDecoder(nullptr, 3)->getInfo(info, sizeof info), 0);
}

// A node left to the collector's final sweep takes its decoder with it without reporting to the
// player, which may be gone by then; a node destroyed before lowers the player's demand.
TEST_F(MovieVideoDecoderTest, TheFinalSweepTakesTheDecoderWithoutThePlayer)
{
    SObject* destroyed = videoNode(3, { { 0x16, 0x30, 0x64, 0x30, 0x46, 0x00, 0x00 } }, 100, 70);
    videoNode(3, { { 0x16, 0x30, 0x64, 0x30, 0x46, 0x00, 0x00 } }, 100, 70);
    EXPECT_EQ(player.videoDemand(), 2);
    m_nodes.erase(m_nodes.begin());
    destroyed->destroy();
    EXPECT_EQ(player.videoDemand(), 1);
    m_nodes.clear();
    fixture.gc->destroyAllObjects();
    EXPECT_EQ(player.videoDemand(), 1);
}

// A VP6 core that knows only frame headers: {key byte, width / 16, height / 16} frames (a key byte
// with bit 7 set is an inter frame); its pictures convert into flat grey of the third byte.
class FakeVp6Core final : public Vp6Core {
public:
    static std::unique_ptr<Vp6Core> make() { return std::make_unique<FakeVp6Core>(); }
    void setPostProcessing(int32_t value, int32_t flag) override
    {
        selection = value;
        threadFlag = flag;
    }
    int32_t peekSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) override
    {
        if (length < 3 || data[1] == 0)
            return kVp6BadHeader;
        *width = data[1] * 16;
        *height = data[2] * 16;
        return kVp6Ok;
    }
    int32_t decode(const uint8_t* data, uint32_t length) override
    {
        if (length < 3)
            return kVp6BadFrame;
        if (!(data[0] & 0x80)) {
            coded[0] = data[1] * 16;
            coded[1] = data[2] * 16;
        }
        grey = data[2];
        return coded[0] ? kVp6Ok : kVp6BadFrame;
    }
    int32_t finishPicture(const VideoImage* image, int32_t width, int32_t height) override
    {
        if (width > coded[0] || height > coded[1])
            return kVp6BadFrame;
        for (int32_t y = 0; image && y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(image->pixels + y * image->rowBytes)[x] = 0xFF000000u | grey * 0x010101u;
        return kVp6Ok;
    }
    void attachAlpha(Vp6Core* companion) override { alpha = companion; }
    // A flat picture of the coded size once one was decoded.
    bool currentPlanes(YuvPlanes* planes) const override
    {
        if (!coded[0])
            return false;
        picture.assign(size_t(coded[0]) * size_t(coded[1]), uint8_t(grey));
        planes->y = planes->u = planes->v = picture.data();
        planes->lumaStride = coded[0];
        planes->chromaStride = coded[0] / 2;
        return true;
    }
    mutable std::vector<uint8_t> picture;

    int32_t selection = 0;
    int32_t threadFlag = 0;
    int32_t coded[2] = { 0, 0 };
    uint32_t grey = 0;
    Vp6Core* alpha = nullptr;
};

// Movie frames show at the character's size, stream messages at the coded size less their
// adjustment; the video object's deblocking bits choose the post-processing; an alpha stream's key
// test looks past the alpha offset, and its message sizes by the alpha frame.
TEST_F(MovieVideoDecoderTest, Vp6FramesThroughAFakeCore)
{
    SObject* n = videoNode(4, { { 0x00, 20, 15 } }, 100, 60, 2 << 1);
    MovieVp6Decoder decoder(&player, 4, &FakeVp6Core::make);
    // The test's own hold: a decoder on the stack is never released by a store.
    decoder.addRef();
    const uint8_t frame[3] = { 0x00, 20, 15 };
    ASSERT_EQ(decoder.decodeFrame(n, frame, 3), 1);
    EXPECT_EQ(decoder.displayWidth(), 100);
    EXPECT_EQ(decoder.displayHeight(), 60);
    BitmapBits* store = n->bitmapCore();
    ASSERT_TRUE(store->hasBits());
    EXPECT_EQ(store->getWidth(), 100);
    store->lockBits(0);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(store->getPixels())[0], 0xFF0F0F0Fu);
    store->unlockBits();
    EXPECT_EQ(static_cast<FakeVp6Core*>(decoder.core())->selection, 2);
    EXPECT_EQ(decoder.alphaCore(), nullptr);

    decoder.setProcessorCountForTesting(1);
    const uint8_t message[5] = { 0x14, 0x12, 0x00, 20, 15 };
    ASSERT_EQ(decoder.decodeMessage(n, { 9, message, 5 }, true, false), 1);
    EXPECT_EQ(decoder.displayWidth(), 319);
    EXPECT_EQ(decoder.displayHeight(), 238);
    EXPECT_EQ(store->getWidth(), 319);
    const uint8_t typeZero[5] = { 0x04, 0x12, 0x00, 20, 15 };
    EXPECT_EQ(decoder.decodeMessage(n, { 9, typeZero, 5 }, true, false), 0);
    EXPECT_EQ(decoder.framesDecoded, 2);
    // One processor: no decode worker, and the core is not told of one.
    EXPECT_EQ(decoder.threadMode(), MovieVp6Decoder::kThreadsNone);
    EXPECT_FALSE(decoder.workerRunning());
    EXPECT_EQ(static_cast<FakeVp6Core*>(decoder.core())->threadFlag, 0);

    MovieVp6Decoder alpha(&player, 5, &FakeVp6Core::make);
    // The test's own hold: a decoder on the stack is never released by a store.
    alpha.addRef();
    const uint8_t alphaKey[7] = { 0x00, 0x00, 0x03, 0x00, 20, 15, 0x80 };
    EXPECT_TRUE(alpha.isKeyFrameData(alphaKey, 7));
    const uint8_t alphaInter[4] = { 0x00, 0x00, 0x03, 0x80 };
    EXPECT_FALSE(alpha.isKeyFrameData(alphaInter, 4));
    const uint8_t alphaMessage[11] = { 0x15, 0x00, 0x00, 0x00, 0x03, 0x00, 20, 15, 0x00, 10, 8 };
    ASSERT_EQ(alpha.decodeMessage(n, { 9, alphaMessage, 11 }, true, false), 1);
    EXPECT_EQ(alpha.displayWidth(), 160);
    EXPECT_EQ(alpha.displayHeight(), 128);
    EXPECT_EQ(static_cast<FakeVp6Core*>(alpha.core())->alpha, alpha.alphaCore());
    // Too few bytes after the alpha offset: no picture.
    const uint8_t shortAlpha[10] = { 0x15, 0x00, 0x00, 0x00, 0x06, 0x00, 20, 15, 1, 2 };
    EXPECT_EQ(alpha.decodeMessage(n, { 9, shortAlpha, 10 }, true, false), 0);
}

// VP6 on a stage video's node: each colour picture decoded for display goes onto the decoder's own
// plane (a picture decoded without output is not); an alpha stream's pictures never do (no plane: the store keeps real
// pixels and the node's object hears the render state).
TEST_F(MovieVideoDecoderTest, Vp6PicturesGoOntoTheStagePlaneButAlphaOnesNever)
{
    NodeStageVideo stageVideo;
    NodeStageVideo::current = &stageVideo;
    player.setBroadcasts(std::make_unique<NodeStageVideos>());
    for (const int32_t codec : { 4, 5 }) {
        SCOPED_TRACE(codec);
        stageVideo = {};
        SObject* n = videoNode(codec, { { 0x00 } }, 16, 16, SObject::kStageVideoMark);
        NodeStageVideo::node = n;
        MovieVp6Decoder decoder(&player, codec, &FakeVp6Core::make);
        // The test's own hold: a decoder on the stack is never released by a store.
        decoder.addRef();
        // Colour {key, 16 / 16, 16 / 16}; an alpha stream's frame carries the 24-bit alpha offset first.
        const std::vector<uint8_t> frame = codec == 4
            ? std::vector<uint8_t> { 0x00, 1, 1 }
            : std::vector<uint8_t> { 0x00, 0x00, 0x03, 0x00, 1, 1, 0x00, 1, 1 };
        ASSERT_EQ(decoder.decodeFrame(n, frame.data(), int32_t(frame.size())), 1);
        BitmapBits* store = n->bitmapCore();
        if (codec == 5) {
            EXPECT_EQ(decoder.ownPlane(), nullptr);
            EXPECT_EQ(stageVideo.source, nullptr);
            EXPECT_EQ(store->format(), 5);
            EXPECT_TRUE(store->hasBits());
            EXPECT_EQ(player.queuedRenderStates(), 1u);
            player.deliverRenderStates();
            break;
        }
        auto* plane = static_cast<NodeStagePlane*>(decoder.ownPlane());
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(stageVideo.source, plane);
        EXPECT_EQ(plane->uploads, (std::vector<std::pair<int32_t, int32_t>> { { 16, 16 } }));
        EXPECT_EQ(store->format(), 6);
        EXPECT_EQ(stageVideo.descriptions, std::vector<std::string> { "Software,VP6,On2,," });
        // A frame decoded without output is not presented.
        ASSERT_EQ(decoder.decode(n, frame.data(), int32_t(frame.size()), false, true, true), 1);
        EXPECT_EQ(plane->uploads.size(), 1u);
        ASSERT_EQ(decoder.decodeFrame(n, frame.data(), int32_t(frame.size())), 1);
        EXPECT_EQ(plane->uploads.size(), 2u);
    }
    player.setBroadcasts(nullptr);
    NodeStageVideo::current = nullptr;
    NodeStageVideo::node = nullptr;
}

// A stopped stream keeps its last picture: the VP6 decoder converts it into the frame store again
// (the alpha core attached anew), at the store's size; a Sorenson decoder only keeps the store.
TEST_F(MovieVideoDecoderTest, FinishingAsStoppedShowsTheLastPictureAgain)
{
    SObject* n = videoNode(5, { { 0x00 } }, 32, 16);
    MovieVp6Decoder decoder(&player, 5, &FakeVp6Core::make);
    // The test's own hold: a decoder on the stack is never released by a store.
    decoder.addRef();
    decoder.setProcessorCountForTesting(1);
    const uint8_t alphaMessage[11] = { 0x15, 0x00, 0x00, 0x00, 0x03, 0x00, 2, 40, 0x00, 2, 1 };
    ASSERT_EQ(decoder.decodeMessage(n, { 9, alphaMessage, 11 }, true, false), 1);
    BitmapBits* store = n->bitmapCore();
    ASSERT_EQ(store->getWidth(), 32);
    ASSERT_EQ(store->getHeight(), 16);
    auto* core = static_cast<FakeVp6Core*>(decoder.core());
    core->attachAlpha(nullptr);
    store->lockBits(1);
    std::memset(store->getPixels(), 0, size_t(store->rowBytes()) * 16);
    store->unlockBits();

    EXPECT_FALSE(decoder.stopped());
    decoder.finishAsStopped(n);
    EXPECT_TRUE(decoder.stopped());
    EXPECT_EQ(core->alpha, decoder.alphaCore());
    EXPECT_EQ(n->bitmapCore(), store);
    EXPECT_EQ(store->getWidth(), 32);
    store->lockBits(0);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(store->getPixels() + 15 * store->rowBytes())[31], 0xFF282828u);
    store->unlockBits();

    SObject* s = videoNode(2, { { 0x00 } }, 16, 16);
    auto* sorenson = dynamic_cast<MovieSorensonDecoder*>(s->videoStream());
    ASSERT_NE(sorenson, nullptr);
    // No picture yet: nothing to keep, but the decoder is stopped.
    sorenson->finishAsStopped(s);
    EXPECT_TRUE(sorenson->stopped());
    EXPECT_FALSE(s->bitmapCore()->hasBits());
}

// Only video messages reach the VP6 core: the whole message type is tested (bit 0x20 aside), so an
// audio or data message whose first byte looks like a VP6 tag byte is refused. On more than one
// processor the first message starts the waiting decode worker, which the decoder stops as it goes.
TEST_F(MovieVideoDecoderTest, Vp6MessagesAreTestedByTypeAndStartTheDecodeWorker)
{
    SObject* n = videoNode(4, { { 0x00, 20, 15 } }, 100, 60);
    struct TypeCase {
        int32_t type;
        int32_t expected;
    };
    const uint8_t message[5] = { 0x14, 0x00, 0x00, 20, 15 };
    for (const TypeCase& c :
        { TypeCase { 8, 0 }, TypeCase { 0x19, 0 }, TypeCase { 0x12, 0 }, TypeCase { 0x29, 1 }, TypeCase { 9, 1 } }) {
        MovieVp6Decoder decoder(&player, 4, &FakeVp6Core::make);
        // The test's own hold: a decoder on the stack is never released by a store.
        decoder.addRef();
        decoder.setProcessorCountForTesting(1);
        EXPECT_EQ(decoder.decodeMessage(n, { c.type, message, 5 }, true, false), c.expected) << c.type;
    }

    auto threaded = std::make_unique<MovieVp6Decoder>(&player, 4, &FakeVp6Core::make);
    threaded->setProcessorCountForTesting(4);
    EXPECT_EQ(threaded->threadMode(), MovieVp6Decoder::kThreadsUndecided);
    // A refused message decides nothing.
    EXPECT_EQ(threaded->decodeMessage(n, { 8, message, 5 }, true, false), 0);
    EXPECT_EQ(threaded->threadMode(), MovieVp6Decoder::kThreadsUndecided);
    ASSERT_EQ(threaded->decodeMessage(n, { 9, message, 5 }, true, false), 1);
    EXPECT_EQ(threaded->threadMode(), MovieVp6Decoder::kThreaded);
    EXPECT_TRUE(threaded->workerRunning());
    EXPECT_EQ(static_cast<FakeVp6Core*>(threaded->core())->threadFlag, 1);
    // Movie frames of a threaded decoder tell the core too.
    const uint8_t frame[3] = { 0x00, 20, 15 };
    ASSERT_EQ(threaded->decodeFrame(n, frame, 3), 1);
    EXPECT_EQ(static_cast<FakeVp6Core*>(threaded->core())->threadFlag, 1);
    threaded.reset();
}

} // namespace
} // namespace tapestry
