// The player's timers fired by the tick on a virtual clock: the 60 Hz grid with LimitFramerate, the
// resynchronisation after a clock jump, timers added by a timer's callback, interval 0 without the
// grid, ids that count up for the player's life, and the cancel and movie rules.
#include "runtime/player/IntervalMgr.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;
using test::FakeDisplay;
using test::FakeMovie;
using test::TestPlayer;

// A timer that records the player's clock at each firing and runs an optional callback.
class RecordingTimer final : public ScriptTimer {
public:
    RecordingTimer(double interval, bool repeat, CorePlayer* player, std::vector<int32_t>& fired,
        const void* movie = nullptr, std::function<void()> then = {})
        : ScriptTimer(interval, repeat, player, movie, nullptr)
        , m_player(player)
        , m_fired(fired)
        , m_then(std::move(then))
    {
    }
    void fire() override
    {
        m_fired.push_back(m_player->getTimerMillis());
        if (m_then)
            m_then();
    }
    void onCancel() override { ++cancels; }
    int cancels = 0;

private:
    CorePlayer* m_player;
    std::vector<int32_t>& m_fired;
    std::function<void()> m_then;
};

class IntervalMgrTest : public ::testing::Test {
protected:
    explicit IntervalMgrTest(int32_t version = 13)
    {
        player.attachStage(std::make_unique<FakeDisplay>(&repaints), std::make_unique<FakeMovie>(24, version));
        player.setReadyToPlay(true);
        player.startPlaying();
    }

    IntervalMgr& intervals() { return *player.intervals(); }
    double add(double interval, bool repeat, std::vector<int32_t>& fired, std::function<void()> then = {})
    {
        double id = 0;
        EXPECT_TRUE(intervals().addTimer(
            std::make_unique<RecordingTimer>(interval, repeat, &player, fired, nullptr, std::move(then)), id));
        return id;
    }
    // Ticks once a millisecond for ms milliseconds.
    void run(int32_t ms)
    {
        for (int32_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            CorePlayer::DoPlay(&player, true);
        }
    }

    ScopedHeap heap;
    VirtualClock clock;
    ASyncManager registry;
    int repaints = 0;
    TestPlayer player { &registry };
};

TEST_F(IntervalMgrTest, WithLimitFramerateA1MsTimerFiresAtMostOncePerTickOfTheGrid)
{
    ASSERT_TRUE(player.limitFramerate());
    std::vector<int32_t> fired;
    add(1, true, fired);
    EXPECT_EQ(intervals().fastCount(), 1);
    run(500);
    // 500 ms hold 30 ticks of 16.67 ms: at most one firing in each (a tick that falls in a frame's
    // fires at the frame).
    EXPECT_GE(fired.size(), 24u);
    EXPECT_LE(fired.size(), 31u);
    std::set<int64_t> ticks;
    for (int32_t at : fired)
        EXPECT_TRUE(ticks.insert(static_cast<int64_t>(std::trunc((at + 1) * 0.06))).second) << at;

    // A 50 ms timer keeps to every third tick of the pattern.
    ScriptTimer* timer = intervals().find(add(50, true, fired));
    ASSERT_NE(timer, nullptr);
    for (int32_t tick = 0; tick < 32; ++tick)
        EXPECT_EQ(timer->firesInTick(tick), tick % 3 == 2) << tick;
}

TEST_F(IntervalMgrTest, AfterAClockJumpATimerFiresOnceAndResynchronises)
{
    std::vector<int32_t> fired;
    add(100, true, fired);
    run(350);
    ASSERT_EQ(fired.size(), 3u);
    // Two seconds pass at once: one firing, not twenty to catch up.
    clock.advanceMs(2000);
    run(5);
    ASSERT_EQ(fired.size(), 4u);
    // Back in phase with the clock: one firing per interval from there on.
    run(1000);
    EXPECT_GE(fired.size(), 4u + 9u);
    EXPECT_LE(fired.size(), 4u + 11u);
    for (size_t i = 4; i < fired.size(); ++i)
        EXPECT_GE(fired[i] - fired[i - 1], 60) << i;
}

TEST_F(IntervalMgrTest, ATimerAddedByACallbackWaitsForTheNextPassAndOneShotsEnd)
{
    std::vector<int32_t> outer;
    std::vector<int32_t> inner;
    double innerId = 0;
    // Off the 60 Hz grid, so that only the pass rule holds the timeout back.
    player.setLimitFramerate(false);
    add(100, false, outer, [&] { innerId = add(0, false, inner); });
    // The frame pass after 100 ms fires it (frames come every 41.67 ms).
    run(130);
    ASSERT_EQ(outer.size(), 1u);
    // Content above version 12: the timeout of 0 made in the pass fires in a later one.
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_GT(inner[0], outer[0]);
    run(300);
    EXPECT_EQ(outer.size(), 1u);
    EXPECT_EQ(inner.size(), 1u);
    EXPECT_EQ(intervals().find(innerId), nullptr);
    EXPECT_EQ(intervals().size(), 0u);
}

class IntervalMgrVersion12Test : public IntervalMgrTest {
protected:
    IntervalMgrVersion12Test()
        : IntervalMgrTest(12)
    {
    }
};

TEST_F(IntervalMgrVersion12Test, ATimeoutOf0MadeInAPassFiresInThatPass)
{
    // Without the 60 Hz grid: on it, the timeout's first firing waits for the next tick of the grid.
    player.setLimitFramerate(false);
    std::vector<int32_t> outer;
    std::vector<int32_t> inner;
    std::vector<int32_t> later;
    add(100, false, outer, [&] {
        add(0, false, inner);
        add(1, false, later);
    });
    run(130);
    ASSERT_EQ(outer.size(), 1u);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], outer[0]);
    // Any other interval waits for a later pass.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_GT(later[0], outer[0]);
}

TEST_F(IntervalMgrTest, WithoutTheGridAnIntervalOf0FiresOnEveryPass)
{
    player.setLimitFramerate(false);
    std::vector<int32_t> fired;
    add(0, true, fired);
    run(100);
    // A fast pass on every tick without a frame and the frame pass on each frame's tick.
    EXPECT_GE(fired.size(), 95u);
    for (size_t i = 1; i < fired.size(); ++i)
        EXPECT_GE(fired[i], fired[i - 1]);
}

TEST_F(IntervalMgrTest, IdsCountUpForThePlayersLifeAndCancelsFollowTheRules)
{
    std::vector<int32_t> fired;
    double first = add(100, true, fired);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(intervals().cancelTimer(first));
    EXPECT_FALSE(intervals().cancelTimer(first));
    EXPECT_FALSE(intervals().cancelTimer(7));
    run(50);
    EXPECT_EQ(intervals().find(first), nullptr);
    // Whatever was cleared, the second id is 2.
    EXPECT_EQ(add(100, true, fired), 2);

    int movieOfA = 0;
    int movieOfB = 0;
    std::vector<int32_t> firedA;
    std::vector<int32_t> firedB;
    double idA = 0;
    double idB = 0;
    auto timerA = std::make_unique<RecordingTimer>(30, true, &player, firedA, &movieOfA);
    RecordingTimer* a = timerA.get();
    ASSERT_TRUE(intervals().addTimer(std::move(timerA), idA));
    ASSERT_TRUE(intervals().addTimer(std::make_unique<RecordingTimer>(30, true, &player, firedB, &movieOfB), idB));
    EXPECT_EQ(idA, 3);
    EXPECT_EQ(idB, 4);
    // A timer without a security context can be cancelled by anyone.
    EXPECT_FALSE(intervals().isCancelDenied(idA, nullptr));
    run(100);
    size_t firedBefore = firedA.size();
    ASSERT_GT(firedBefore, 0u);
    EXPECT_EQ(a->cancels, 0);
    intervals().cancelTimersOfMovie(&movieOfA);
    EXPECT_EQ(intervals().find(idA), nullptr);
    run(100);
    EXPECT_EQ(firedA.size(), firedBefore);
    EXPECT_GT(firedB.size(), firedBefore);
}

} // namespace
} // namespace tapestry
