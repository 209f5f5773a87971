// The script time-out: the period from the administrator, the movie or the platform; the watchdog's
// deadline armed by the outermost script entry, moved on by pauses, re-armed by the first time-out
// and terminating at the second; its thread on a virtual clock.
#include "runtime/player/ScriptTimeout.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace tapestry {
namespace {

using test::TestPlayer;

class ScriptTimeLimit : public GlobalsTest { };

TEST_F(ScriptTimeLimit, TheAdministratorWinsAndTheMovieMayAskForUpTo60Seconds)
{
    struct Case {
        int32_t adminMs;
        int32_t movieSeconds;
        int32_t limit;
    };
    for (Case c : { Case { 0, 0, 15000 }, Case { 0, 70, 15000 }, Case { 0, 60, 60000 }, Case { 0, 1, 1000 },
             Case { 5000, 60, 5000 }, Case { 5000, 0, 5000 } }) {
        TestPlayer player(*globals);
        globals->settings().scriptStuckTimeoutMs = c.adminMs;
        EXPECT_EQ(player.scriptTimeLimitMs(), c.adminMs ? c.adminMs : 15000);
        player.setScriptTimeLimitFromMovie(c.movieSeconds * 1000);
        EXPECT_EQ(player.scriptTimeLimitMs(), c.limit) << c.adminMs << " " << c.movieSeconds;
    }
    globals->settings().scriptStuckTimeoutMs = 0;
}

class ScriptTimeoutWatchdog : public ::testing::Test {
protected:
    tbgc::test::ScopedHeap heap;
    VirtualClock clock;
    std::atomic<int> requests { 0 };
    std::atomic<int> cancels { 0 };
    ScriptTimeout timeout { [this] { ++requests; }, [this] { ++cancels; } };
};

// While the VM sampler samples, an overdue script is not interrupted; once it stops, it is.
TEST_F(ScriptTimeoutWatchdog, NoInterruptWhileTheSamplerSamples)
{
    ScriptTimeout::Entry entry(&timeout, 15000);
    clock.advanceMs(15001);
    timeout.setSampling(true);
    EXPECT_FALSE(timeout.check());
    EXPECT_EQ(requests, 0);
    timeout.setSampling(false);
    EXPECT_TRUE(timeout.check());
    EXPECT_EQ(requests, 1);
}

TEST_F(ScriptTimeoutWatchdog, TheOutermostEntryArmsAndTheSecondTimeOutTerminates)
{
    EXPECT_FALSE(timeout.check());
    {
        ScriptTimeout::Entry outer(&timeout, 15000);
        EXPECT_TRUE(timeout.isArmed());
        clock.advanceMs(10000);
        {
            // A nested entry keeps the outer deadline.
            ScriptTimeout::Entry inner(&timeout, 15000);
            clock.advanceMs(5000);
            EXPECT_FALSE(timeout.check());
        }
        EXPECT_TRUE(timeout.isArmed());
        clock.advanceMs(2);
        EXPECT_TRUE(timeout.check());
        EXPECT_EQ(requests, 1);
        // The first interrupt throws the catchable error and gives one more period.
        EXPECT_EQ(timeout.onTimeout(15000), ScriptTimeout::Action::ThrowTimeout);
        EXPECT_TRUE(timeout.hasFired());
        clock.advanceMs(14999);
        EXPECT_FALSE(timeout.check());
        clock.advanceMs(2);
        EXPECT_TRUE(timeout.check());
        EXPECT_EQ(timeout.onTimeout(15000), ScriptTimeout::Action::Terminate);
        EXPECT_FALSE(timeout.isArmed());
    }
    // Returning disarms, takes back an interrupt not served yet, and the next script starts afresh.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(timeout.hasFired());
    clock.advanceMs(60000);
    EXPECT_FALSE(timeout.check());
    ScriptTimeout::Entry next(&timeout, 15000);
    clock.advanceMs(15001);
    EXPECT_TRUE(timeout.check());
    EXPECT_EQ(timeout.onTimeout(15000), ScriptTimeout::Action::ThrowTimeout);
}

TEST_F(ScriptTimeoutWatchdog, TimeInAModalSectionDoesNotCountAndSuppressionHoldsItBack)
{
    ScriptTimeout::Entry entry(&timeout, 5000);
    clock.advanceMs(4000);
    timeout.pause();
    timeout.pause();
    clock.advanceMs(20000);
    EXPECT_FALSE(timeout.check());
    timeout.resume();
    clock.advanceMs(999);
    EXPECT_FALSE(timeout.check());
    timeout.setSuppressed(true);
    clock.advanceMs(2000);
    EXPECT_FALSE(timeout.check());
    timeout.setSuppressed(false);
    EXPECT_TRUE(timeout.check());
    EXPECT_EQ(requests, 1);
}

TEST_F(ScriptTimeoutWatchdog, TheModalSectionsOfThePlayerPauseIt)
{
    ASyncManager registry;
    TestPlayer player(&registry);
    player.setScriptTimeout(&timeout);
    ScriptTimeout::Entry entry(&timeout, 5000);
    player.beginModalSection();
    player.beginModalSection();
    clock.advanceMs(30000);
    player.endModalSection();
    EXPECT_FALSE(timeout.check());
    player.endModalSection();
    clock.advanceMs(4999);
    EXPECT_FALSE(timeout.check());
    clock.advanceMs(2);
    EXPECT_TRUE(timeout.check());
    player.setScriptTimeout(nullptr);
}

TEST_F(ScriptTimeoutWatchdog, ItsThreadRequestsTheInterruptOnceTheDeadlineHasPassed)
{
    ASSERT_TRUE(timeout.start(nullptr));
    ScriptTimeout::Entry entry(&timeout, 3000);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (requests == 0 && std::chrono::steady_clock::now() < giveUp) {
        clock.advanceMs(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(requests, 1);
}

} // namespace
} // namespace tapestry
