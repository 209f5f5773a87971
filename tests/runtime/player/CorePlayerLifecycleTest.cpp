/*
 * Runs a player, through the TestPlayer double, from its entry and stage to its shutdown, and
 * checks the settings and figures it answers with on the way. Most tests attach a FakeDisplay and
 * a FakeMovie first, because entry, the play timer and the version limits are tested on a player
 * with a stage; a descriptor, a journal or memory figure sources supply the remaining input.
 * Players live on the test's stack, except in the test where an entry destroys one. Helpers that a
 * player is handed by pointer or reference must stay alive as long as it uses them.
 */
#include "runtime/foundation/containers/ChunkedMemoryStream.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;
using test::FakeDisplay;
using test::FakeMovie;
using test::TestPlayer;
using test::TickJournal;

class Descriptor final : public ApplicationDescriptorSource {
public:
    // An absent key gives nullopt, which differs from a key stored with an empty value. The key
    // becomes a std::string for the lookup, so it must not be null. The answer is a copy, so later
    // edits of the map don't reach a caller that already has it.
    std::optional<std::string> initialWindowValue(const char* key) const override
    {
        auto found = values.find(key);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
    // Public so that a test can change a setting between two reads of the same player.
    std::map<std::string, std::string> values;
};

class CorePlayerLifecycle : public ::testing::Test {
protected:
    // Declared before the registry, so it is built first and destroyed last. Players local to a
    // test body are gone before either of them.
    ScopedHeap heap;
    ASyncManager registry;
};

TEST_F(CorePlayerLifecycle, ShutdownDestroysThePlayerAndAClosingPlayerNeedsNoShutdown)
{
    TestPlayer player(&registry);
    // Must be set before the shutdown: the player is on the stack, and its destroyed flag is still
    // read after shutdownNow.
    player.keepOnDestroy = true;
    player.setQuit();
    EXPECT_TRUE(player.needsShutdown());
    player.shutdownNow();
    EXPECT_TRUE(player.destroyed);
    EXPECT_FALSE(player.needsShutdown());
}

TEST_F(CorePlayerLifecycle, AnEntryIntoAPlayerThatMustQuitDestroysItAndStaysClosed)
{
    // Allocated with new and never deleted here, since the entry below destroys it. The pointer
    // must not be used after that block.
    auto* player = new TestPlayer(&registry);
    player->attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>());
    player->setQuit();
    bool ran = false;
    {
        PlayerEntry entry(player);
        EXPECT_FALSE(entry.isOpen());
        ran = entry.run([&] { ran = true; });
    }
    EXPECT_FALSE(ran);
    // The player is gone: ASan reports a leak otherwise.
}

TEST_F(CorePlayerLifecycle, APlayerWithoutAStageIsNotEntered)
{
    TestPlayer player(&registry);
    PlayerEntry entry(&player);
    EXPECT_FALSE(entry.isOpen());
    // With false as second argument the entry opens even though no stage is attached; the default
    // form above stays closed for the same player.
    PlayerEntry drainEntry(&player, false);
    EXPECT_TRUE(drainEntry.isOpen());
}

TEST_F(CorePlayerLifecycle, ClosingTwiceRunsTheCloseOnce)
{
    TestPlayer player(&registry);
    player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>());
    player.close();
    EXPECT_TRUE(player.isClosed());
    EXPECT_EQ(player.stageDisplay(), nullptr);
    // A new display put on the closed player works as a probe: had the second close done its work
    // again, the display would be null as it was after the first.
    player.attachStage(std::make_unique<FakeDisplay>(), nullptr);
    player.close();
    EXPECT_NE(player.stageDisplay(), nullptr);
}

TEST_F(CorePlayerLifecycle, RenderModeFollowsTheDescriptorsExactNames)
{
    struct Case {
        const char* value;
        int32_t mode;
    };
    // Names match by exact case, so "gpu" gives 2 while "GPU" falls back to 0, as the empty value
    // does. Each case needs a new player, because a player keeps the first mode it read.
    for (Case c : { Case { "auto", 0 }, Case { "cpu", 1 }, Case { "gpu", 2 }, Case { "direct", 3 }, Case { "GPU", 0 },
             Case { "Direct", 0 }, Case { "", 0 } }) {
        Descriptor descriptor;
        descriptor.values["renderMode"] = c.value;
        TestPlayer player(&registry);
        player.setApplicationDescriptor(&descriptor);
        EXPECT_EQ(player.getRenderMode(), c.mode) << c.value;
        // Changing the descriptor after the first read must not change the answer: a player that
        // read "gpu" still says 2, not 1.
        descriptor.values["renderMode"] = "cpu";
        EXPECT_EQ(player.getRenderMode(), c.mode) << "read once";
    }
    TestPlayer withoutDescriptor(&registry);
    EXPECT_EQ(withoutDescriptor.getRenderMode(), 0);
}

TEST_F(CorePlayerLifecycle, DirectModeAsksThePlatformForDepthAndStencil)
{
    Descriptor descriptor;
    descriptor.values["renderMode"] = "direct";
    TestPlayer withoutSetting(&registry);
    withoutSetting.setApplicationDescriptor(&descriptor);
    // The mode is read before depthAndStencil is asked, in all three players; its value isn't
    // needed here. Direct mode alone, without the setting, leaves the flag false.
    withoutSetting.getRenderMode();
    EXPECT_FALSE(withoutSetting.depthAndStencil());

    descriptor.values["depthAndStencil"] = "true";
    TestPlayer asked(&registry);
    asked.setApplicationDescriptor(&descriptor);
    asked.getRenderMode();
    EXPECT_TRUE(asked.depthAndStencil());

    // The descriptor still holds "direct" and "true", so the platform's refusal is the only
    // difference from the player before.
    TestPlayer refused(&registry);
    refused.depthAndStencilSupported = false;
    refused.setApplicationDescriptor(&descriptor);
    refused.getRenderMode();
    EXPECT_FALSE(refused.depthAndStencil());
}

TEST_F(CorePlayerLifecycle, ASecondaryPlayerCopiesTheRenderModeAndSharesTheDebuggerAgent)
{
    Descriptor primaryDescriptor;
    primaryDescriptor.values["renderMode"] = "gpu";
    Descriptor otherDescriptor;
    otherDescriptor.values["renderMode"] = "cpu";
    TestPlayer primary(&registry);
    primary.setApplicationDescriptor(&primaryDescriptor);
    // The third argument ties this player to the primary. Its own descriptor says "cpu", yet it
    // answers with the primary's gpu, even though the primary's mode was never asked for in this
    // test.
    TestPlayer secondary(&registry, nullptr, &primary);
    secondary.setApplicationDescriptor(&otherDescriptor);

    EXPECT_TRUE(primary.isPrimary());
    EXPECT_FALSE(secondary.isPrimary());
    EXPECT_EQ(secondary.getRenderMode(), CorePlayer::RenderGpu);
    ASSERT_NE(primary.debuggerAgent(), nullptr);
    EXPECT_EQ(secondary.debuggerAgent(), primary.debuggerAgent());
}

TEST_F(CorePlayerLifecycle, ActivationBroadcastsAndStoresTheFlag)
{
    // Declared before the player, so the journal outlives the broadcasts that record into it.
    TickJournal journal;
    TestPlayer player(&registry);
    player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>());
    player.setBroadcasts(std::make_unique<test::RecordingBroadcasts>(journal));
    EXPECT_TRUE(player.isActive());
    player.setActive(false, true);
    player.setActive(true, true);
    EXPECT_EQ(journal.activations, (std::vector<bool> { false, true }));
    EXPECT_TRUE(player.isActive());
}

TEST_F(CorePlayerLifecycle, InputModesWithoutATouchScreen)
{
    TestPlayer player(&registry);
    EXPECT_EQ(player.getSupportedTouchModes(), 0u);
    // A refused mode leaves the current one, 0, in place.
    EXPECT_FALSE(player.setInputMode(1));
    EXPECT_EQ(player.getInputMode(), 0);
    EXPECT_TRUE(player.setInputMode(0));
}

TEST_F(CorePlayerLifecycle, TheScriptTimeLimitComesFromThePlatformTheMovieOrTheDebugger)
{
    TestPlayer player(&registry);
    EXPECT_EQ(player.scriptTimeLimitMs(), 15000);
    struct Case {
        int32_t ms;
        bool fromDebugger;
        int32_t limit;
    };
    // One player takes all the rows in turn, so the order matters: 0 after 60000 gives 15000,
    // which shows that a refused value returns to the default and doesn't keep the last limit. The
    // movie may set 60000 but not 90000; the debugger may set 90000, and its 0 also brings back
    // 15000.
    for (Case c : { Case { 90000, false, 15000 }, Case { 60000, false, 60000 }, Case { 0, false, 15000 },
             Case { -3, false, 15000 }, Case { 20000, false, 20000 }, Case { 90000, true, 90000 },
             Case { 0, true, 15000 } }) {
        if (c.fromDebugger)
            player.setScriptTimeLimitFromDebugger(c.ms);
        else
            player.setScriptTimeLimitFromMovie(c.ms);
        EXPECT_EQ(player.scriptTimeLimitMs(), c.limit) << c.ms;
    }
}

TEST_F(CorePlayerLifecycle, AModalSectionWithdrawsThePlayTimerAndTheLastEndAsksForItAgain)
{
    TestPlayer player(&registry);
    player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>());
    player.setReadyToPlay(true);
    player.startPlaying();
    ASSERT_EQ(player.playTimerStarts, 1);
    player.beginModalSection();
    // Sections nest: the second begin stops nothing more, and the first end starts nothing. Only
    // the end that closes the outer section raises the starts from 1 to 2.
    player.beginModalSection();
    EXPECT_EQ(player.playTimerStops, 1);
    player.endModalSection();
    EXPECT_EQ(player.playTimerStarts, 1);
    player.endModalSection();
    EXPECT_EQ(player.playTimerStarts, 2);
}

// Width, height, content version and the answer.
struct BitmapCase {
    int32_t width;
    int32_t height;
    int32_t version;
    bool allowed;
};

TEST_F(CorePlayerLifecycle, BitmapSizeLimitsFollowTheContentVersion)
{
    // Both sides and area count. At version 12, 4096x4096 is refused for its 16777216 pixels
    // though each side is under 8192, while 8191x2048, with 16775168, passes at 10. At version 13,
    // 107374183x1 fails on its width alone, as its area is far below the accepted 23170x23170.
    // Negative sides are refused.
    for (BitmapCase c :
        { BitmapCase { 8191, 2048, 10, true }, BitmapCase { 8192, 1, 10, false }, BitmapCase { 4096, 4096, 12, false },
            BitmapCase { 2880, 2880, 9, true }, BitmapCase { 2881, 1, 9, false }, BitmapCase { 23170, 23170, 13, true },
            BitmapCase { 23171, 23171, 13, false }, BitmapCase { 107374183, 1, 13, false },
            BitmapCase { -1, 1, 13, false }, BitmapCase { 1, -1, 10, false } }) {
        TestPlayer player(&registry);
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>(24, c.version));
        EXPECT_EQ(player.isBitmapSizeAllowed(c.width, c.height), c.allowed)
            << c.width << "x" << c.height << " at " << c.version;
    }
    struct DimensionCase {
        int32_t version;
        int32_t dimension;
    };
    // The reported dimension isn't always an accepted side: version 10 reports 8192, yet 8192x1 is
    // refused above, whereas 2880 is both reported and accepted at version 9.
    for (DimensionCase c : { DimensionCase { 9, 2880 }, DimensionCase { 10, 8192 }, DimensionCase { 12, 8192 },
             DimensionCase { 13, 107374182 } }) {
        TestPlayer player(&registry);
        player.attachStage(std::make_unique<FakeDisplay>(), std::make_unique<FakeMovie>(24, c.version));
        EXPECT_EQ(player.maxBitmapDimension(), c.dimension) << c.version;
    }
}

// The memory figures of the telemetry front: the memory streams' chunks and what each of the player's
// memory figure sources (its bitmap cache, its scripts' net streams) adds, each source once; without
// a source the bitmap figures stay 0.
TEST_F(CorePlayerLifecycle, TheMemoryFiguresTakeTheStreamsChunksAndTheSourcesFigures)
{
    class Bitmaps final : public PlayerMemoryFigures {
    public:
        void addMemoryFigures(TelemetryMemoryFigures& figures) override
        {
            figures.bitmapBytesByKind[12] += 4096;
            figures.bitmapBytesTotal += 4096;
        }
    };
    class Network final : public PlayerMemoryFigures {
    public:
        void addMemoryFigures(TelemetryMemoryFigures& figures) override { figures.networkKB += 3; }
    };
    TestPlayer player(&registry);
    // Taken before the stream exists, as the base for the comparison below.
    TelemetryMemoryFigures before;
    player.addMemoryFigures(before);
    EXPECT_EQ(before.bitmapBytesTotal, 0u);
    ChunkedMemoryStream stream;
    const char bytes[1000] = {};
    ASSERT_TRUE(stream.write(bytes, sizeof(bytes)));
    Bitmaps bitmaps;
    Network network;
    player.addMemoryFigureSource(&bitmaps);
    player.addMemoryFigureSource(&network);
    player.addMemoryFigureSource(&bitmaps);
    TelemetryMemoryFigures after;
    player.addMemoryFigures(after);
    // At least 1000 more, not exactly: the figure counts chunks, which can be larger than the
    // bytes written.
    EXPECT_GE(after.sharedStreamBytes, before.sharedStreamBytes + 1000);
    EXPECT_EQ(after.bitmapBytesByKind[12], 4096u);
    EXPECT_EQ(after.bitmapBytesTotal, 4096u) << "a source added twice counts once";
    EXPECT_EQ(after.networkKB, 3u);
    // One removal is enough although the source was added twice.
    player.removeMemoryFigureSource(&bitmaps);
    EXPECT_FALSE(player.hasMemoryFigureSource(&bitmaps));
    EXPECT_TRUE(player.hasMemoryFigureSource(&network));
    // The sources are declared after the player and so die before it; both are taken out first.
    player.removeMemoryFigureSource(&network);
}

// ".mem.otherinstances": a player counts the footprints the other live players of the process
// published (blocks, byte arrays, network and bitmaps, in KB), never its own.
class PlayerFootprints : public GlobalsTest { };

TEST_F(PlayerFootprints, AFrontCountsTheOtherLivePlayersPublishedFootprints)
{
    class Source final : public PlayerMemoryFigures {
    public:
        void addMemoryFigures(TelemetryMemoryFigures& figures) override
        {
            // 9215 bytes, one short of 9 KB. The footprint rounds down to 8 KB, and the 3 KB of
            // network make it 11; rounding up would give 12.
            figures.bitmapBytesTotal += 8 * 1024 + 1023;
            figures.networkKB += 3;
        }
    };
    TestPlayer first(*globals);
    TestPlayer second(*globals);
    Source source;
    second.addMemoryFigureSource(&source);
    // Published before the first player gathers its figures, since others see a footprint only
    // once it is published.
    second.publishFootprint();
    first.publishFootprint();
    EXPECT_EQ(second.publishedFootprintKB(), 11u);
    TelemetryMemoryFigures figures;
    first.addMemoryFigures(figures);
    EXPECT_EQ(figures.otherInstancesKB, 11u);
    TelemetryMemoryFigures own;
    second.addMemoryFigures(own);
    EXPECT_EQ(own.otherInstancesKB, 0u) << "the first player holds nothing";
    second.removeMemoryFigureSource(&source);
}

} // namespace
} // namespace tapestry
