#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/render/raster/RColor.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// A player holds one set of raster resources, made on first use: its fills share one gradient ramp
// per stop list, and its display nodes' edges come from one store.
TEST(PlayerRasterResources, ThePlayerHoldsOneSetMadeOnFirstUse)
{
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    test::TestPlayer player(&registry);
    EXPECT_EQ(player.renderResources(), nullptr);
    PlayerRasterResources* resources = PlayerRasterResources::of(&player);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(player.renderResources(), resources);
    EXPECT_EQ(PlayerRasterResources::of(&player), resources);
    EXPECT_EQ(playerEdgeAllocator(&player), &resources->edges);

    GradientFill fill {};
    fill.gradient.ratios[0] = 10;
    fill.gradient.colours[0] = 0xff00ff00;
    fill.gradient.stopCount = 1;
    uint32_t* first = resources->gradientRamps.getRamp(fill);
    uint32_t* second = PlayerRasterResources::of(&player)->gradientRamps.getRamp(fill);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], 0xff00ff00u);
    resources->gradientRamps.releaseRamp(first);
    resources->gradientRamps.releaseRamp(second);

    EXPECT_EQ(PlayerRasterResources::of(nullptr), nullptr);
    EXPECT_EQ(playerEdgeAllocator(nullptr), nullptr);
}

} // namespace
} // namespace tapestry
