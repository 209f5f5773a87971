// The stage with its display list, renderer, window host and root movie, played headless without
// the shell: the root movie is read from its file, played by the player's frame tick and painted into
// a software screen in memory.
#include "runtime/stage/Stage.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/stage/FrameClock.h"
#include "runtime/stage/PointerDrag.h"
#include "runtime/stage/RootMovieFile.h"
#include "tests/runtime/stage/StageTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/SampleMovie.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tapestry::test {
namespace {

namespace sample = moviefile::sample;

class StageTest : public ::testing::Test {
protected:
    StageTest()
    {
        stage.view().setClient(std::make_unique<MemoryWindowClient>(&stage.view(), client));
        moviePath = folder.write("root.swf", moviefile::sampleMovie());
    }
    ~StageTest() override
    {
        player.stopPlaying();
        stage.detachRootMovie();
    }

    // Opens the movie file and plays it on the stage, as the runtime plays the root movie.
    RootMovieStatus play(const std::string& path)
    {
        RootMovieFile file;
        TAPESTRY_TRY(file.open(folder.path.string(), path, files));
        player.setRootMovieVersion(sample::kVersion);
        movie->setMainMovie(true);
        RootMovieStatus played = stage.playRootMovie(*movie, file, sample::kVersion);
        player.startPlaying();
        return played;
    }

    // Ticks the player at 60 Hz on the virtual clock until the root movie runs another frame.
    void runNextFrame()
    {
        const int32_t steps = stage.rootMovieSteps();
        for (int32_t tick = 0; tick < 60 && stage.rootMovieSteps() == steps; ++tick) {
            clock.advanceMs(1000.0 / 60);
            CorePlayer::DoPlay(&player, true);
        }
    }

    images::Rgba paint()
    {
        PixelBuffer* pixels = stage.paintNow();
        EXPECT_NE(pixels, nullptr);
        return pixels ? testing::toImage(*pixels) : images::Rgba {};
    }

    tbgc::test::GCFixture fixture;
    VirtualClock clock;
    ASyncManager registry;
    TestPlayer player { &registry, fixture.gc };
    RecordingStageClient client { sample::kWidth, sample::kHeight };
    FrameClock frames;
    Stage stage { player, StageShell { client, frames } };
    PlatformFileSystem files;
    ScratchFolder folder { "tapestry-stage-test" };
    std::string moviePath;
    std::unique_ptr<ScriptPlayer> movie = std::make_unique<ScriptPlayer>(&player);
};

// Every pixel of the image is the colour (0xRRGGBB, opaque).
bool allPixelsAre(const images::Rgba& image, uint32_t rgb)
{
    if (image.pixels.empty())
        return false;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        if (image.pixels[i] != ((rgb >> 16) & 0xff) || image.pixels[i + 1] != ((rgb >> 8) & 0xff)
            || image.pixels[i + 2] != (rgb & 0xff) || image.pixels[i + 3] != 0xff)
            return false;
    }
    return true;
}

TEST_F(StageTest, ANoScaleStageSendsResizeOnceForEachNewWindowSize)
{
    TickJournal journal;
    player.setBroadcasts(std::make_unique<RecordingBroadcasts>(journal));
    stage.displayList().setScaleModeFlags(DisplayList::NoScale);
    ASSERT_TRUE(play(moviePath));
    paint();
    EXPECT_EQ(journal.resizes, 1);
    client.width = sample::kWidth + 40;
    paint();
    EXPECT_EQ(journal.resizes, 2);
    EXPECT_EQ(stage.stageWidth(), sample::kWidth + 40);
    paint();
    EXPECT_EQ(journal.resizes, 2);
}

TEST_F(StageTest, AShowAllStageIsFittedToTheResizedWindowWithoutResizeEvents)
{
    TickJournal journal;
    player.setBroadcasts(std::make_unique<RecordingBroadcasts>(journal));
    ASSERT_TRUE(play(moviePath));
    paint();
    int32_t before = stage.displayList().stageMatrix().tx;
    // Twice as wide: the movie keeps its scale and is centred in the window.
    client.width = sample::kWidth * 2;
    runNextFrame();
    EXPECT_NE(stage.displayList().stageMatrix().tx, before);
    EXPECT_EQ(stage.stageWidth(), sample::kWidth);
    EXPECT_EQ(journal.resizes, 0);
    // The stage videos' rectangles follow the stage's new matrix at the next paint.
    stage.view().layoutStageVideo();
    EXPECT_FALSE(stage.view().stageVideoDirty());
    stage.resizeToView(0);
    EXPECT_TRUE(stage.view().stageVideoDirty());
}

TEST_F(StageTest, TheRootMoviePlaysOnTheStageFrameByFrame)
{
    ASSERT_TRUE(play(moviePath));
    // The view took the movie's size in points.
    EXPECT_EQ(client.contentSize, std::make_pair(sample::kWidth, sample::kHeight));
    for (int32_t frame = 1; frame <= sample::kFrames; ++frame) {
        SCOPED_TRACE(frame);
        if (frame > 1)
            runNextFrame();
        EXPECT_EQ(stage.rootMovieSteps(), frame - 1);
        images::Rgba image = paint();
        testing::compareWithGolden(TAPESTRY_SAMPLE_FIXTURES, "frame_" + std::to_string(frame), image);
        // What the window is given to show is what was painted.
        stage.present();
        ASSERT_FALSE(client.presented.empty());
        EXPECT_TRUE(client.presented.back().pixels == image.pixels);
    }
}

// The colour at a pixel of an image (0xAARRGGBB).
uint32_t pixelOf(const images::Rgba& image, int32_t x, int32_t y)
{
    size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
    return uint32_t(image.pixels[at + 3]) << 24 | uint32_t(image.pixels[at]) << 16 | uint32_t(image.pixels[at + 1]) << 8
        | image.pixels[at + 2];
}

TEST_F(StageTest, EachTickOfTheClockHandsTheClientTheFinishedFrameWithItsNativeViewsOverTheStage)
{
    ASSERT_TRUE(play(moviePath));
    const uint32_t stageColour = pixelOf(paint(), 5, 5);
    ASSERT_NE(stageColour, 0xFFFF0000u);
    client.nativeView = 0xFFFF0000u;
    // The tick's frame has the native view over the stage's pixels (all of it given: it was
    // composed), and the display keeps the stage's own pixels.
    clock.advanceMs(1000.0 / 60);
    frames.tick();
    ASSERT_EQ(client.presented.size(), 1u);
    EXPECT_EQ(pixelOf(client.presented[0], 5, 5), 0xFFFF0000u);
    ASSERT_EQ(client.presentedRects[0].size(), 1u);
    EXPECT_EQ(client.presentedRects[0][0].xmax, sample::kWidth);
    EXPECT_EQ(client.presentedRects[0][0].ymax, sample::kHeight);
    EXPECT_EQ(pixelOf(paint(), 5, 5), stageColour);
    EXPECT_EQ(pixelOf(client.presented[0], 20, 20), pixelOf(paint(), 20, 20));
    size_t presents = client.presented.size();
    for (int32_t tick = 0; tick < 3; ++tick) {
        frames.tick();
        if (client.presented.size() != presents)
            break;
    }
    // A native view whose look changed shows with the whole frame at the end of the tick, even
    // when the stage painted nothing.
    presents = client.presented.size();
    client.nativeView = 0xFF00FF00u;
    client.nativeViewsChangedSince = true;
    frames.tick();
    ASSERT_EQ(client.presented.size(), presents + 1);
    EXPECT_EQ(pixelOf(client.presented.back(), 5, 5), 0xFF00FF00u);
    EXPECT_EQ(client.presentedRects.back().size(), 1u);
    EXPECT_FALSE(client.nativeViewsChangedSince);
    // Without native views the frame is the display's pixels again.
    client.nativeView.reset();
    stage.requestFullPresent();
    frames.tick();
    EXPECT_EQ(pixelOf(client.presented.back(), 5, 5), stageColour);
}

TEST_F(StageTest, PresentsHandOnlyWhatWasPaintedAndNothingWhileTheStageStaysTheSame)
{
    ASSERT_TRUE(play(moviePath));
    images::Rgba window = paint();
    stage.present();
    ASSERT_EQ(client.presentedRects.size(), 1u);
    // The first present hands over the whole display.
    ASSERT_EQ(client.presentedRects[0].size(), 1u);
    const SRECT& first = client.presentedRects[0][0];
    EXPECT_TRUE(first.xmin == 0 && first.xmax == sample::kWidth && first.ymin == 0 && first.ymax == sample::kHeight);
    // Presenting again with nothing painted in between hands nothing over.
    stage.present();
    EXPECT_EQ(client.presentedRects.size(), 1u);

    // The window keeps what it was shown and takes only the rectangles of each present: after each of
    // the movie's frames, twice round its timeline, it looks as the stage painted whole does.
    int32_t idleTicks = 0;
    for (int32_t frame = 2; frame <= 2 * sample::kFrames + 1; ++frame) {
        SCOPED_TRACE(frame);
        const int32_t steps = stage.rootMovieSteps();
        for (int32_t tick = 0; tick < 60 && stage.rootMovieSteps() == steps; ++tick) {
            clock.advanceMs(1000.0 / 60);
            size_t presents = client.presentedRects.size();
            CorePlayer::DoPlay(&player, true);
            stage.present();
            if (stage.rootMovieSteps() == steps) {
                // A tick that ran no frame of the movie painted nothing and shows nothing.
                EXPECT_EQ(client.presentedRects.size(), presents);
                ++idleTicks;
            }
        }
        ASSERT_FALSE(client.presentedRects.empty());
        const std::vector<SRECT>& rects = client.presentedRects.back();
        const images::Rgba& shown = client.presented.back();
        int64_t area = 0;
        for (const SRECT& rect : rects) {
            ASSERT_TRUE(rect.xmin >= 0 && rect.ymin >= 0 && rect.xmax <= sample::kWidth && rect.ymax <= sample::kHeight
                && rect.xmin < rect.xmax && rect.ymin < rect.ymax);
            area += int64_t(rect.xmax - rect.xmin) * (rect.ymax - rect.ymin);
            for (int32_t y = rect.ymin; y < rect.ymax; ++y) {
                size_t at = (static_cast<size_t>(y) * sample::kWidth + rect.xmin) * 4;
                std::copy_n(shown.pixels.begin() + static_cast<ptrdiff_t>(at), (rect.xmax - rect.xmin) * 4,
                    window.pixels.begin() + static_cast<ptrdiff_t>(at));
            }
        }
        // Only a part of the stage changes from frame to frame.
        EXPECT_LT(area, int64_t(sample::kWidth) * sample::kHeight / 2);
        EXPECT_TRUE(window.pixels == shown.pixels);
        testing::compareWithGolden(
            TAPESTRY_SAMPLE_FIXTURES, "frame_" + std::to_string((frame - 1) % sample::kFrames + 1), window);
    }
    EXPECT_GT(idleTicks, 0) << "the movie's frames are further apart than the ticks";
}

TEST_F(StageTest, BeforeAnythingIsDrawnTheStageShowsItsBackground)
{
    // No movie yet: the stage's own white.
    EXPECT_TRUE(allPixelsAre(paint(), 0xFFFFFF));
    // A movie whose first frame is not there yet shows the movie's background colour once it is set.
    ASSERT_TRUE(play(moviePath));
    images::Rgba first = paint();
    ASSERT_GE(first.pixels.size(), 4u);
    EXPECT_EQ(first.pixels[0], (sample::kBackground >> 16) & 0xff);
    EXPECT_EQ(first.pixels[1], (sample::kBackground >> 8) & 0xff);
    EXPECT_EQ(first.pixels[2], sample::kBackground & 0xff);
}

TEST_F(StageTest, TheDisplayListReachesTheViewsSizeAndTheViewsDrag)
{
    StageHost* host = stage.displayList().host();
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(host->viewSize(width, height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(sample::kWidth, sample::kHeight));
    ASSERT_TRUE(play(moviePath));
    SObject* node = stage.displayList().getRoot()->firstChild();
    ASSERT_NE(node, nullptr);
    PointerDrag& drag = stage.view().drag();
    host->startDrag(*node, 2, true, true, 100, 50, 0, 0);
    EXPECT_EQ(drag.target(), node);
    EXPECT_EQ(drag.touchPoint(), 2);
    EXPECT_EQ(drag.bounds().xmax, 2000);
    EXPECT_TRUE(node->flags() & PointerDrag::kLockCenter);
    // Only its own touch point (or the mouse's stop) ends a touch drag.
    host->stopDrag(5);
    EXPECT_TRUE(drag.active());
    host->stopDrag(2);
    EXPECT_FALSE(drag.active());
    EXPECT_FALSE(node->flags() & (PointerDrag::kDragged | PointerDrag::kLockCenter));
    host->startDrag(*node, -1, false, false, 0, 0, 0, 0);
    EXPECT_EQ(drag.touchPoint(), -1);
    host->stopDrag(-1);
    EXPECT_FALSE(drag.active());
}

// A movie of one frame at 60 frames a second: a red square placed with cache as bitmap at a whole
// pixel, on the sample movie's stage.
std::vector<uint8_t> cachedSquareMovie()
{
    moviefile::MovieFile file(sample::kVersion, SRECT { 0, sample::kWidth * 20, 0, sample::kHeight * 20 }, 60);
    moviefile::TagList& tags = file.tags();
    moviefile::defineRectangle(tags, 1, 40 * 20, 30 * 20, moviefile::FillStyle::solid(0xffd02020));
    moviefile::SurfacePlacement cached;
    cached.placement = { .depth = 1, .characterId = 1, .matrix = moviefile::translation(50 * 20, 60 * 20) };
    cached.cacheAsBitmap = 1;
    tags.tag(kPlaceObject3, moviefile::placeObject3Body(cached));
    tags.showFrame();
    tags.end();
    return file.serialize();
}

// The stage's surface bitmaps live in the player's bitmap cache: one left untouched for the cache's
// maximum age is purged at a frame advance and drawn again, the same, when its area is painted
// next; a trim for memory purges it at once.
TEST_F(StageTest, TheBitmapCachePurgesSurfaceBitmapsLeftUntouchedAndTheStageDrawsThemAgain)
{
    constexpr int32_t kMainBitmap = 12;
    ASSERT_TRUE(play(folder.write("cached.swf", cachedSquareMovie())));
    const images::Rgba first = paint();
    BitmapCache& cache = stage.bitmapCache();
    ASSERT_EQ(cache.count(kMainBitmap), 1u);
    // Nothing changes: the frames paint nothing and leave the bitmap untouched.
    for (uint32_t frame = 1; frame < BitmapCache::kMaximumAge && cache.count(kMainBitmap); ++frame)
        runNextFrame();
    EXPECT_EQ(cache.count(kMainBitmap), 1u);
    for (int32_t frame = 0; frame < 3 && cache.count(kMainBitmap); ++frame)
        runNextFrame();
    EXPECT_EQ(cache.count(kMainBitmap), 0u);
    // The window kept its pixels; a repaint of all of the stage draws the bitmap again.
    stage.displayList().invalidateAll();
    EXPECT_TRUE(paint().pixels == first.pixels);
    EXPECT_EQ(cache.count(kMainBitmap), 1u);

    ASSERT_NE(player.stageDisplay(), nullptr);
    player.stageDisplay()->trimBitmapCache();
    EXPECT_EQ(cache.count(0), 0u);
    stage.displayList().invalidateAll();
    EXPECT_TRUE(paint().pixels == first.pixels);
    EXPECT_EQ(cache.count(kMainBitmap), 1u);
}

} // namespace
} // namespace tapestry::test
