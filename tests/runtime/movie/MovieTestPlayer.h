#pragma once

#include "runtime/foundation/platform/Clock.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <memory>

namespace tapestry::test {

// A player on the virtual clock whose stage has a root movie, so that a loaded main movie can start
// it playing.
class MoviePlayerTest : public ::testing::Test {
protected:
    MoviePlayerTest()
    {
        player.attachStage(std::make_unique<FakeDisplay>(&repaints), std::make_unique<FakeMovie>(24, 10));
        player.setReadyToPlay(true);
    }

    tbgc::test::ScopedHeap heap;
    VirtualClock clock;
    ASyncManager registry;
    TestPlayer player { &registry };
    int repaints = 0;
};

} // namespace tapestry::test
