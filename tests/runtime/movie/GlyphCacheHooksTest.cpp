/*
 * Two players that share one set of globals are stepped on a virtual clock to show that their
 * frames stamp and purge one glyph cache context, made only on demand and released with the last
 * player. Each step moves the clock once and then runs both players, so both see the same time. A
 * separate test follows the text renderer settings that a movie makes on first use and drops on
 * reset.
 */
#include "runtime/movie/GlyphCacheHooks.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <memory>

namespace tapestry {
namespace {

// Two players of one runtime, each playing a 24 fps movie on the virtual clock, with the glyph
// cache context's hooks installed.
class GlyphCacheHooks : public GlobalsTest {
protected:
    void SetUp() override
    {
        GlobalsTest::SetUp();
        GlobalsServices services;
        services.glyphCacheFrameTick = glyphCacheFrameTick;
        services.releaseGlyphCache = releaseGlyphCache;
        // The hooks go into the globals before the first player is built, so both players run with
        // them.
        rewire(services);
        for (auto& player : players) {
            player = std::make_unique<test::TestPlayer>(*globals);
            player->attachStage(
                std::make_unique<test::FakeDisplay>(&repaints), std::make_unique<test::FakeMovie>(24, 10));
            player->setReadyToPlay(true);
            player->startPlaying();
        }
    }
    void TearDown() override
    {
        for (auto& player : players)
            player.reset();
        // Drops a context that a test left behind, after the players whose frames use it and
        // before the base fixture is torn down.
        Crisp::release();
        GlobalsTest::TearDown();
    }
    // One frame of each player, the clock moved on by ms first.
    void frame(double ms)
    {
        // At 24 fps a frame lasts about 41.7 ms, so a step of 100 ms makes both players due; the
        // first test shows that each still runs one frame for it, not two.
        clock.advanceMs(ms);
        for (auto& player : players)
            CorePlayer::DoPlay(player.get(), true);
    }

    VirtualClock clock;
    int repaints = 0;
    // Declared after repaints and so destroyed before it, because the fake displays hold its
    // address.
    std::unique_ptr<test::TestPlayer> players[2];
};

TEST_F(GlyphCacheHooks, FrameTicksMakeNoContextButStampAndPurgeTheOneBothPlayersShare)
{
    frame(100);
    EXPECT_EQ(players[0]->framesRun(), 1);
    EXPECT_EQ(players[1]->framesRun(), 1);
    EXPECT_EQ(Crisp::existing(), nullptr);

    // The first advanced text makes it, in the runtime globals; every player's frames reach that one.
    Crisp* context = &Crisp::get();
    EXPECT_EQ(globals->glyphCache.load(), context);
    frame(100);
    EXPECT_EQ(Crisp::existing(), context);
    EXPECT_GT(context->now(), 0u);
    EXPECT_LT(context->now(), 30000u);
    // The cutoff stays 0 while now is below 30000, where an unsigned now - 30000 would wrap.
    EXPECT_EQ(context->lastPurgeCutoff(), 0u);

    frame(40000);
    EXPECT_GE(context->now(), 40000u);
    // With now at 40200, for example, the cutoff is 10200.
    EXPECT_EQ(context->lastPurgeCutoff(), context->now() - 30000);
}

TEST_F(GlyphCacheHooks, TheLastPlayerGoneReleasesTheContextWithTheGlobals)
{
    // Called only to make the context; without it there would be nothing for the last player to
    // release.
    Crisp::get();
    players[0].reset();
    EXPECT_NE(Crisp::existing(), nullptr);
    players[1].reset();
    EXPECT_FALSE(globals->isInitialised());
    EXPECT_EQ(Crisp::existing(), nullptr);
}

TEST(MovieTextRendererSettings, LiveAndResetWithTheMovie)
{
    ScriptPlayer movie(8, true);
    EXPECT_EQ(movie.textRendererIfSet(), nullptr);
    movie.textRenderer().setAntiAliasType("on");
    EXPECT_TRUE(movie.textRenderer().setMaxLevel(7));
    CSMSettingsValues row { 12, 0.5, -0.5 };
    // The -1 goes with an accepted table here, since the lookup of Arial below finds it.
    EXPECT_EQ(applyAdvancedAntiAliasingTable(movie.textRenderer(), "Arial", 0, 0, { &row }), -1);
    ASSERT_NE(movie.textRendererIfSet(), nullptr);
    EXPECT_EQ(movie.textRendererIfSet()->antiAliasOverride, 1);
    EXPECT_EQ(movie.textRendererIfSet()->maxLevel, 7);
    EXPECT_NE(movie.textRendererIfSet()->tables.find("Arial", 0), nullptr);
    movie.reset();
    // Asked before textRenderer(), which makes new settings and would hide whether reset dropped
    // the old ones.
    EXPECT_EQ(movie.textRendererIfSet(), nullptr);
    EXPECT_EQ(movie.textRenderer().antiAliasOverride, MovieTextRenderer::kNoOverride);
}

} // namespace
} // namespace tapestry
