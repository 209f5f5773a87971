// The end-to-end test of the display path: the sample movie (tools/movie) loaded through the movie
// loading path with the stage's timeline host, played by the player's frame tick on the virtual
// clock, and each frame painted by the stage's render driver (DisplayList::paint with the stage
// renderer and the renderers' hooks) into a software screen when the tick repaints, compared exactly
// with the PNG files in tests/fixtures/sample_movie. A missing file is written by the test (which
// then fails, so that a person looks at the new image before it is committed);
// TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.
#include "runtime/player/CorePlayer.h"
#include "tests/runtime/display/MovieStageFixture.h"
#include "tests/support/GoldenImage.h"
#include "tools/movie/SampleMovie.h"

#include <gtest/gtest.h>
#include <string>

namespace tapestry::test {
namespace {

using moviefile::sample::kFrames;
using moviefile::sample::kHeight;
using moviefile::sample::kWidth;

class SampleMovieEndToEnd : public MovieStageFixture {
protected:
    SampleMovieEndToEnd()
        : MovieStageFixture(moviefile::sampleMovie(), moviefile::sample::kVersion, kWidth, kHeight)
    {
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
