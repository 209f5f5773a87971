/*
 * Sends lifecycle events to a player and checks what the attached listener makes of them: state
 * bits, pausing, throttling, log lines and telemetry. The fakes record each effect, with throttle
 * and resume events in the journal, cache releases in the display, and intervals and full screen
 * exits in the player. Background and forced pause are separate reasons to stay paused, so several
 * tests overlap or repeat events to show what is done once and what is done again. The last test
 * leaves the fixture and lets the globals create the listener for their players.
 */
#include "platform/ios/runtime/LifecycleListener.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LogMessage.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using test::FakeDisplay;
using test::FakeMovie;
using test::RecordingBroadcasts;
using test::TestPlayer;
using test::TickJournal;

// Kept at file level because the log output takes a plain function, which cannot carry a fixture
// pointer. SetUp empties it, or lines would leak from one test into the next.
std::vector<std::string> s_lines;

void collect(int, const char* text) { s_lines.push_back(text); }

class RecordingTelemetry final : public TelemetrySink {
public:
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char*, uint64_t, bool, int) override { }
    void reportSpanValue(const char*, uint64_t, uint32_t, bool, int) override { }
    void reportMetric(const char* label, uint32_t value) override { values.emplace_back(label, value); }
    std::vector<std::pair<std::string, uint32_t>> values;
};

class CountingDisplay final : public FakeDisplay {
public:
    void releaseCaches() override { ++releases; }
    int releases = 0;
};

// Replaces the platform hooks of the player so that a test can set full screen by hand and see the
// requested timer intervals.
class LifecyclePlayer final : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    bool isFullScreen() override { return fullScreen; }
    void leaveFullScreen() override
    {
        fullScreen = false;
        ++fullScreenExits;
    }
    // Both arguments are stored as they come: the interval is in milliseconds, so 4 frames a
    // second arrives as 250 and 25 frames a second as 40.
    int32_t platformThrottleInterval(int32_t intervalMs, int32_t limit) override
    {
        intervals.emplace_back(intervalMs, limit);
        return 1;
    }
    bool fullScreen = false;
    int fullScreenExits = 0;
    std::vector<std::pair<int32_t, int32_t>> intervals;
};

class LifecycleListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_lines.clear();
        // Only the bit for player life events is set, so other log categories do not disturb the
        // exact line counts.
        setLogOutput(1u << kLogPlayerLifeEvents, collect);
        auto display = std::make_unique<CountingDisplay>();
        // Taken before the move, since the player owns the display from then on.
        m_display = display.get();
        // The movie's rate of 25 is the number that comes back in the "resume" events and, as 1000
        // / 25, in the 40 ms interval.
        player.attachStage(std::move(display), std::make_unique<FakeMovie>(25));
        player.setBroadcasts(std::make_unique<RecordingBroadcasts>(journal));
        player.setMovieUrl("app:/content/course.swf");
        player.setTelemetry(&telemetry);
        telemetry.enabled = 1;
        listener.attach(player);
    }
    void TearDown() override
    {
        // The listener is declared after the player and so is destroyed first; detaching here
        // keeps the player from being left with a pointer to it.
        listener.detach(player);
        setLogOutput(0, nullptr);
    }

    // Declared first so that it is destroyed last, after the members that may use the heap.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    LifecyclePlayer player { &registry };
    RecordingTelemetry telemetry;
    TickJournal journal;
    LifecycleListener listener { nullptr };
    CountingDisplay* m_display = nullptr;
};

TEST_F(LifecycleListenerTest, BackgroundWhileAlreadyPausedSetsTheBitButDoesNotPauseAgain)
{
    player.sendLifecycleEvent(PlayerLifecycleEvent::PlayerPause);
    ASSERT_TRUE(player.isPaused());
    EXPECT_EQ(journal.throttleEvents.size(), 1u);
    player.sendLifecycleEvent(PlayerLifecycleEvent::Background);
    // PlayerPause has paused the player without adding a state bit of its own, so the background
    // bit stands alone.
    EXPECT_EQ(player.lifecycleState(), uint32_t(CorePlayer::kStateBackground));
    // One "pause" event only: the background found the player paused.
    ASSERT_EQ(journal.throttleEvents.size(), 1u);
    EXPECT_EQ(journal.throttleEvents[0].first, "pause");
    EXPECT_EQ(s_lines,
        (std::vector<std::string> { "Player kEventPlayerPause event [course.swf]\r\n", "Player paused [course.swf]\r\n",
            "Player in background [course.swf]\r\n" }));
    EXPECT_EQ(telemetry.values, (std::vector<std::pair<std::string, uint32_t>> { { ".foreground", 0 } }));
    // A second background is not logged again.
    player.sendLifecycleEvent(PlayerLifecycleEvent::Background);
    EXPECT_EQ(s_lines.size(), 3u);
}

TEST_F(LifecycleListenerTest, ForegroundWhileForcedPauseHoldsKeepsThePlayerPaused)
{
    player.sendLifecycleEvent(PlayerLifecycleEvent::Background);
    player.sendLifecycleEvent(PlayerLifecycleEvent::ForcedPause);
    ASSERT_TRUE(player.isPaused());
    EXPECT_FALSE(player.mediaActive());
    // Two events, two releases: the forced pause frees the caches again although the background
    // event came before it.
    EXPECT_EQ(m_display->releases, 2);
    player.sendLifecycleEvent(PlayerLifecycleEvent::Foreground);
    // Foreground clears the background bit only. The forced bit is still a reason to stay paused,
    // and the player resumes when ForcedResume takes the last one away.
    EXPECT_EQ(player.lifecycleState(), uint32_t(CorePlayer::kStateForcedPause));
    EXPECT_TRUE(player.isPaused());
    player.sendLifecycleEvent(PlayerLifecycleEvent::ForcedResume);
    EXPECT_EQ(player.lifecycleState(), 0u);
    EXPECT_FALSE(player.isPaused());
    EXPECT_TRUE(player.mediaActive());
    EXPECT_EQ(journal.throttleEvents.back(), (std::pair<std::string, double>("resume", 25)));
}

TEST_F(LifecycleListenerTest, ForcedPauseLeavesFullScreenEvenWhenAlreadyForced)
{
    player.sendLifecycleEvent(PlayerLifecycleEvent::ForcedPause);
    player.fullScreen = true;
    // The first forced pause found no full screen to leave, so the single exit counted below comes
    // from this repeated one. It adds no log lines, because the state itself does not change.
    player.sendLifecycleEvent(PlayerLifecycleEvent::ForcedPause);
    EXPECT_EQ(player.fullScreenExits, 1);
    EXPECT_EQ(s_lines,
        (std::vector<std::string> { "Player forced to pause [course.swf]\r\n", "Player paused [course.swf]\r\n" }));
}

// Each event is sent twice so that the single throttle event, log line and telemetry value show
// that the repeat is ignored.
TEST_F(LifecycleListenerTest, OffscreenThrottlesOnceAndOnscreenLiftsIt)
{
    player.sendLifecycleEvent(PlayerLifecycleEvent::Offscreen);
    player.sendLifecycleEvent(PlayerLifecycleEvent::Offscreen);
    EXPECT_TRUE(player.isThrottled());
    EXPECT_FALSE(player.mediaActive());
    // Throttled is not paused: frames still come, at 4 a second in place of 25, while media is
    // held inactive.
    EXPECT_FALSE(player.isPaused());
    ASSERT_EQ(journal.throttleEvents.size(), 1u);
    EXPECT_EQ(journal.throttleEvents[0], (std::pair<std::string, double>("throttle", 4.0)));
    EXPECT_EQ(s_lines, (std::vector<std::string> { "Player offscreen [course.swf]\r\n" }));
    player.sendLifecycleEvent(PlayerLifecycleEvent::Onscreen);
    player.sendLifecycleEvent(PlayerLifecycleEvent::Onscreen);
    EXPECT_FALSE(player.isThrottled());
    EXPECT_TRUE(player.mediaActive());
    // 1000 / 4 gives 250 for the throttle and 1000 / 25 gives 40 for the return to the movie's
    // rate.
    EXPECT_EQ(player.intervals, (std::vector<std::pair<int32_t, int32_t>> { { 250, 400 }, { 40, 400 } }));
    EXPECT_EQ(journal.throttleEvents.back(), (std::pair<std::string, double>("resume", 25)));
    EXPECT_EQ(
        telemetry.values, (std::vector<std::pair<std::string, uint32_t>> { { ".visible", 0 }, { ".visible", 1 } }));
}

TEST_F(LifecycleListenerTest, AnOffscreenPlayerWithActivityIsNotThrottledUnlessSecondaryPauseIsSet)
{
    player.setActivityCounts(1, 0);
    player.sendLifecycleEvent(PlayerLifecycleEvent::Offscreen);
    EXPECT_FALSE(player.isThrottled());
    player.sendLifecycleEvent(PlayerLifecycleEvent::Onscreen);
    // With the activity count still at 1, this flag alone turns the same Offscreen event into a
    // throttle.
    player.setSecondaryPause(true);
    player.sendLifecycleEvent(PlayerLifecycleEvent::Offscreen);
    EXPECT_TRUE(player.isThrottled());
}

TEST_F(LifecycleListenerTest, PlayerResumeEventLineKeepsItsSpaceBeforeTheLineEnd)
{
    // A resume for a player that is not paused logs nothing, so the four lines below are two from
    // the pause and two from the resume.
    player.sendLifecycleEvent(PlayerLifecycleEvent::PlayerResume);
    EXPECT_TRUE(s_lines.empty());
    player.sendLifecycleEvent(PlayerLifecycleEvent::PlayerPause);
    player.sendLifecycleEvent(PlayerLifecycleEvent::PlayerResume);
    ASSERT_EQ(s_lines.size(), 4u);
    // The blank before the line end is part of the expected text; trimming it would break the
    // comparison.
    EXPECT_EQ(s_lines[2], "Player kEventPlayerResume event [course.swf] non selective \r\n");
    EXPECT_EQ(s_lines[3], "Player resumed [course.swf]\r\n");
    EXPECT_FALSE(player.isPaused());
}

TEST_F(LifecycleListenerTest, DetachLeavesThePlayersViewAndThePlayer)
{
    View view(&player, nullptr);
    view.addListener(listener.viewListener());
    listener.detach(player, &view);
    EXPECT_FALSE(view.hasListeners());
    EXPECT_TRUE(player.eventListeners().empty());
    // With the listener gone the event changes nothing, which shows that the state bits are set by
    // the listener and not by the player itself.
    player.sendLifecycleEvent(PlayerLifecycleEvent::Background);
    EXPECT_EQ(player.lifecycleState(), 0u);
}

using LifecycleListenerGlobals = GlobalsTest;

TEST_F(LifecycleListenerGlobals, EveryPlayerOfTheGlobalsHoldsTheProcessListenerAndActivityFollowsPauses)
{
    GlobalsServices services;
    // The globals are given a factory and not an instance, so the listener's lifetime is theirs to
    // manage.
    services.lifecycleListener = makeLifecycleListener;
    rewire(services);
    {
        TestPlayer first(*globals);
        TestPlayer second(*globals);
        ASSERT_NE(globals->lifecycleListener(), nullptr);
        EXPECT_EQ(first.eventListeners(), std::vector<CorePlayer::EventListener*> { globals->lifecycleListener() });
        first.sendLifecycleEvent(PlayerLifecycleEvent::Background);
        EXPECT_TRUE(first.isPaused());
        // The level follows the paused players: 1 after the first goes to the background, 2 after
        // the second is forced to pause.
        EXPECT_EQ(globals->processActivityLevel(), 1);
        second.sendLifecycleEvent(PlayerLifecycleEvent::ForcedPause);
        EXPECT_EQ(globals->processActivityLevel(), 2);
    }
    // Once the last player has gone, the shared listener is gone too.
    EXPECT_EQ(globals->lifecycleListener(), nullptr);
}

} // namespace
} // namespace tapestry
