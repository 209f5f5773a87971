#pragma once

#include "runtime/movie/DisplayList.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/stage/View.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace tapestry::test {

// A player of a root movie of the given content version, its stage root over a 100 x 100 screen
// buffer whose changes are tracked, and the player's view.
class ViewFixture : public ::testing::Test {
protected:
    explicit ViewFixture(int32_t contentVersion = 21, int32_t renderMode = CorePlayer::RenderCpu)
    {
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>(24, contentVersion));
        player.setRenderMode(renderMode);
        stage.mainSurface()->setPixelBuffer(&screen);
        stage.mainSurface()->forgetDirtyRects();
        view = std::make_unique<View>(&player, &stage);
    }
    ~ViewFixture() override
    {
        view.reset();
        stage.mainSurface()->setPixelBuffer(nullptr);
    }

    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    TestPlayer player { &registry };
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    PixelBuffer screen { 100, 100, PixelBuffer::kARGB32 };
    std::unique_ptr<View> view;
};

} // namespace tapestry::test
