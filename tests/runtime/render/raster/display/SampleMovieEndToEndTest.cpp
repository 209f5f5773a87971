// The end-to-end test of the display path: the sample movie (tools/movie) loaded through the movie
// loading path, its timeline stepped frame by frame as the player's tick steps it, and each frame
// painted by the stage's render driver (DisplayList::paint with the stage renderer and the static
// text renderer) into a software screen, compared exactly with the PNG files in
// tests/fixtures/sample_movie. A missing file is written by the test (which then fails, so that a
// person looks at the new image before it is committed); TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/render/raster/display/StageRenderer.h"
#include "runtime/render/raster/display/StaticTextRenderer.h"
#include "tests/runtime/render/raster/display/RenderPassTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/SampleMovie.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tapestry::test {
namespace {

using moviefile::sample::kBackground;
using moviefile::sample::kFrames;
using moviefile::sample::kHeight;
using moviefile::sample::kWidth;

class SampleRootHost final : public TimelineHost {
public:
    bool createRootObject(ScriptThread& thread) override
    {
        thread.setRootObject(root);
        return root != nullptr;
    }
    SObject* root = nullptr;
};

class SampleMovieEndToEnd : public DisplayNodeFixture {
protected:
    SampleMovieEndToEnd()
    {
        StaticTextRenderer::install();
        player.setRootMovieVersion(moviefile::sample::kVersion);
        EXPECT_TRUE(context.initialise());
        stage.setGpuRenderer(&context);
        stage.setRenderer(&renderer);
        // The movie's SetBackgroundColor tag is not read by the loader yet: the stage takes its
        // colour here.
        stage.setBackgroundColor(static_cast<int32_t>(0xFF000000 | kBackground), -1);
        stage.updateStageMatrix(SRECT { 0, kWidth * 20, 0, kHeight * 20 }, SRECT { 0, kWidth, 0, kHeight }, 2, 0);
        host.root = stage.getRoot();
        bytes = moviefile::sampleMovie();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    }
    ~SampleMovieEndToEnd() override
    {
        destroyDisplayTree(stage.getRoot());
        RenderObjectBuilder::hooks().staticText = nullptr;
    }

    testing::RgbaImage screen() { return testing::toImage(*context.screenPixels()); }

    testing::TestRasterHost rasterHost;
    MemoryDisplayContext context { DisplayContext::Kind::CpuScreen, kWidth, kHeight, PixelBuffer::kARGB32 };
    DisplayList stage { &player, &rasterHost };
    StageRenderer renderer;
    SampleRootHost host;
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
};

TEST_F(SampleMovieEndToEnd, EveryFrameMatchesItsGoldenAndTheTimelineLoops)
{
    std::vector<testing::RgbaImage> frames;
    for (int32_t frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE(frame);
        movie->stepFrame(1, 0);
        ASSERT_EQ(movie->currentFrame(), frame - 1);
        stage.paint();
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
    // The step after the last frame goes back to the first.
    movie->stepFrame(1, 0);
    EXPECT_EQ(movie->currentFrame(), 0);
    stage.paint();
    EXPECT_TRUE(screen().pixels == frames.front().pixels);
}

} // namespace
} // namespace tapestry::test
