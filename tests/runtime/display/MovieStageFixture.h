#pragma once

// A movie played on a stage by the player's frame tick on the virtual clock, painted by the stage's
// render driver (DisplayList::paint with the stage renderer and the renderers' hooks) into a software
// screen whenever the tick repaints.
#include "runtime/display/StageRenderer.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/stage/StageTimelineHost.h"
#include "runtime/text/richedit/EDevice.h"
#include "tests/runtime/display/RenderPassTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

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

class MovieStageFixture : public DisplayNodeFixture {
protected:
    // The movie file's bytes, its version and the stage size in pixels; the player makes the devices
    // of fields in device fonts with the maker given (none: such fields draw nothing), and answers
    // the movie's script questions through the host given (none: the player has no script host).
    MovieStageFixture(std::vector<uint8_t> movieBytes, uint8_t version, int32_t width, int32_t height,
        DeviceTextFactory deviceText = nullptr, PlayerScriptHost* scripts = nullptr)
        : context(DisplayContext::Kind::CpuScreen, width, height, PixelBuffer::kARGB32)
        , bytes(std::move(movieBytes))
    {
        player.platformServices().deviceText = deviceText;
        player.setScriptHost(scripts);
        player.placedNodeMakers() = StageRenderer::placedNodeMakers();
        EXPECT_TRUE(context.initialise());
        stage.setGpuRenderer(&context);
        stage.setRenderer(&renderer);
        // As the runtime loads the root movie of an application.
        player.setRootMovieVersion(version);
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setMainMovie(true);
        movie->setHost(&host);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        movie->streamEnd();
        movie->loadComplete(true, version);
        EXPECT_TRUE(movie->headerParsed());
        stage.updateStageMatrix(movie->frameRect(), SRECT { 0, width, 0, height }, 2, 0);
        auto display = std::make_unique<PaintingDisplay>(stage);
        this->display = display.get();
        player.attachStage(std::move(display), std::make_unique<ScriptPlayerMovie>(*movie));
        player.setReadyToPlay(true);
        player.startPlaying();
    }
    // The player lets go of the movie and the display before they go.
    ~MovieStageFixture() override
    {
        player.stopPlaying();
        player.setReadyToPlay(false);
        player.attachStage(nullptr, nullptr);
        destroyDisplayTree(stage.getRoot());
    }
    images::Rgba screen() { return testing::toImage(*context.getScreenBuffer()); }

    VirtualClock clock;
    testing::TestRasterHost rasterHost;
    MemoryDisplayContext context;
    DisplayList stage { &player, &rasterHost };
    StageRenderer renderer;
    StageTimelineHost host { stage, player };
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    PaintingDisplay* display = nullptr;
};

} // namespace tapestry::test
