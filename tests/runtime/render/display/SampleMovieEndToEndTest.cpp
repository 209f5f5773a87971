// The end-to-end test of the display path: the sample movie (tools/movie) loaded through the movie
// loading path with the stage's timeline host, played by the player's frame tick on the virtual
// clock, and each frame painted by the stage's render driver (DisplayList::paint with the stage
// renderer and the renderers' hooks) into a software screen when the tick repaints, compared exactly
// with the PNG files in tests/fixtures/sample_movie. A missing file is written by the test (which
// then fails, so that a person looks at the new image before it is committed);
// TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/display/StageRenderer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/stage/StageTimelineHost.h"
#include "tests/runtime/render/display/RenderPassTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/SampleMovie.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tapestry::test {
namespace {

using moviefile::sample::kFrames;
using moviefile::sample::kHeight;
using moviefile::sample::kWidth;

// The stage display as the player repaints it: the render driver paints the stage's dirty areas.
class PaintingDisplay final : public PlayerDisplay {
public:
    explicit PaintingDisplay(DisplayList& stage)
        : m_stage(stage)
    {
    }
    void repaint() override
    {
        m_stage.paint();
        ++paints;
    }
    int32_t paints = 0;

private:
    DisplayList& m_stage;
};

class SampleMovieEndToEnd : public DisplayNodeFixture {
protected:
    SampleMovieEndToEnd()
    {
        StageRenderer::installRendererHooks();
        EXPECT_TRUE(context.initialise());
        stage.setGpuRenderer(&context);
        stage.setRenderer(&renderer);
        bytes = moviefile::sampleMovie();
        // As the runtime loads the root movie of an application.
        player.setRootMovieVersion(moviefile::sample::kVersion);
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setMainMovie(true);
        movie->setHost(&host);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        movie->streamEnd();
        movie->loadComplete(true, moviefile::sample::kVersion);
        EXPECT_TRUE(movie->headerParsed());
        stage.updateStageMatrix(movie->frameRect(), SRECT { 0, kWidth, 0, kHeight }, 2, 0);
        auto display = std::make_unique<PaintingDisplay>(stage);
        this->display = display.get();
        player.attachStage(std::move(display), std::make_unique<ScriptPlayerMovie>(*movie));
        player.setReadyToPlay(true);
        player.startPlaying();
    }
    // The player lets go of the movie and the display before they go.
    ~SampleMovieEndToEnd() override
    {
        player.stopPlaying();
        player.setReadyToPlay(false);
        player.attachStage(nullptr, nullptr);
        destroyDisplayTree(stage.getRoot());
    }

    // Ticks the player at 60 Hz on the virtual clock until the movie shows another frame; answers
    // that frame.
    int32_t playNextFrame()
    {
        const int32_t shown = movie->currentFrame();
        for (int32_t tick = 0; tick < 60 && movie->currentFrame() == shown; ++tick) {
            clock.advanceMs(1000.0 / 60);
            CorePlayer::DoPlay(&player, true);
        }
        return movie->currentFrame();
    }
    images::Rgba screen() { return testing::toImage(*context.screenPixels()); }

    VirtualClock clock;
    testing::TestRasterHost rasterHost;
    MemoryDisplayContext context { DisplayContext::Kind::CpuScreen, kWidth, kHeight, PixelBuffer::kARGB32 };
    DisplayList stage { &player, &rasterHost };
    StageRenderer renderer;
    StageTimelineHost host { stage };
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    PaintingDisplay* display = nullptr;
};

TEST_F(SampleMovieEndToEnd, EveryFrameMatchesItsGoldenAndTheTimelineLoops)
{
    std::vector<images::Rgba> frames;
    for (int32_t frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 1) {
            // The loaded movie shows its first frame; it is painted before the first tick.
            ASSERT_EQ(movie->currentFrame(), 0);
            stage.paint();
        } else {
            // The tick that runs the next frame paints it.
            const int32_t paints = display->paints;
            ASSERT_EQ(playNextFrame(), frame - 1);
            EXPECT_GT(display->paints, paints);
        }
        EXPECT_EQ(stage.mainSurface()->dirtyCount(), 0);
        frames.push_back(screen());
        testing::compareWithGolden(TAPESTRY_SAMPLE_FIXTURES, "frame_" + std::to_string(frame), frames.back());
        // Painting only what changed gives what painting the whole stage gives.
        stage.invalidateAll();
        stage.paint();
        EXPECT_TRUE(screen().pixels == frames.back().pixels);
    }
    // Every frame moves something.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_FALSE(frames[i].pixels == frames[i - 1].pixels) << "frame " << i + 1;
    // The frame after the last is the first again, with nothing left behind.
    ASSERT_EQ(playNextFrame(), 0);
    EXPECT_TRUE(screen().pixels == frames.front().pixels);
    // One frame ran per tick that moved the movie: none was skipped.
    EXPECT_EQ(player.framesRun(), kFrames);
}

} // namespace
} // namespace tapestry::test
