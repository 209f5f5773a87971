/*
 * Drives a timer list with a clock set by hand, so that due times, firing order and re-arming can
 * be checked without waiting. A test arms CallbackTimers on a ClockList, moves its clock and calls
 * runDue; moving the clock alone fires nothing. The callback record finds its Log through the user
 * pointer, notes the timer and the time, then runs the Log's action if there is one. Timers on the
 * stack are declared after their list and are therefore destroyed before it.
 */
#include "runtime/rtmfp/Timer.h"
#include "FlowHeap.h"

#include <vector>

namespace tapestry {
namespace {

using TimerTest = test::FlowHeapTest;

class ClockList : public TimerList {
public:
    int32_t now() const override { return clock; }
    void changed() override { ++changes; }
    int32_t clock = 0;
    // Compared only with zero, so the tests do not fix how often a list reports a change.
    int changes = 0;
};

// Records each firing; a test may give it an action to run from its callback.
struct Log {
    std::vector<std::pair<CallbackTimer*, int32_t>> fired;
    void (*action)(CallbackTimer*, Log*) = nullptr;
};

void record(CallbackTimer* timer, int32_t now, void* user)
{
    auto* log = static_cast<Log*>(user);
    // Logged before the action runs, so the firing counts even when the action cancels the timer.
    log->fired.emplace_back(timer, now);
    if (log->action)
        log->action(timer, log);
}

TEST_F(TimerTest, DueTimesWrapAroundTheClock)
{
    ClockList list;
    list.clock = static_cast<int32_t>(0xFFFFFF00u);
    Log log;
    auto* timer = new CallbackTimer(record, &log, false);
    // The clock is 256 ms short of the unsigned wrap, so 0x110 = 272 ms later it reads 0x10. As
    // signed values that is -256 to 16.
    ASSERT_TRUE(list.schedule(timer, 0x110));
    // The list holds its own reference, which keeps the timer valid for the dueTime call below.
    releaseObject(timer);
    EXPECT_EQ(timer->dueTime(), 0x10);
    EXPECT_EQ(list.timeUntilNext(5000), 272);
    EXPECT_EQ(list.runDue(), 0);
    list.clock = 0x0F;
    EXPECT_EQ(list.runDue(), 0);
    list.clock = 0x10;
    EXPECT_EQ(list.runDue(), 1);
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0].second, 0x10);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.timeUntilNext(5000), 5000);
}

TEST_F(TimerTest, PeriodicTimersSkipMissedPeriods)
{
    ClockList list;
    Log log;
    CallbackTimer timer(record, &log, false);
    // First due at 1000, then every 100. At 1350 the periods 1100, 1200 and 1300 have been missed
    // too, yet it fires once and moves on to 1400, 50 ms ahead.
    ASSERT_TRUE(list.scheduleRepeating(&timer, 1000, 100));
    list.clock = 1350;
    EXPECT_EQ(list.runDue(), 1);
    EXPECT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(timer.dueTime(), 1400);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.timeUntilNext(5000), 50);
    EXPECT_FALSE(list.scheduleRepeating(&timer, 0, -1));
    EXPECT_FALSE(list.scheduleRepeating(nullptr, 0, 1));
    timer.cancel();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(TimerTest, CallbacksCancelOrMoveTheirOwnTimer)
{
    ClockList list;
    Log cancelling;
    cancelling.action = [](CallbackTimer* t, Log*) { t->cancel(); };
    auto* once = new CallbackTimer(record, &cancelling, false);
    list.scheduleRepeating(once, 10, 10);
    releaseObject(once);

    Log delaying;
    delaying.action = [](CallbackTimer* t, Log*) { t->setDelay(500); };
    CallbackTimer moved(record, &delaying, false);
    list.scheduleRepeating(&moved, 10, 10);

    // Both timers are due at 10. One cancels itself and leaves the list; the other asks for 500 ms
    // from the current clock, 10 + 500 = 510.
    list.clock = 10;
    EXPECT_EQ(list.runDue(), 2);
    EXPECT_EQ(cancelling.fired.size(), 1u);
    EXPECT_EQ(moved.dueTime(), 510); // not 20: the advance is skipped
    EXPECT_EQ(list.count(), 1);
    list.clock = 600;
    EXPECT_EQ(list.runDue(), 1);
    EXPECT_EQ(list.count(), 1);
    moved.cancel();
    EXPECT_TRUE(moved.isCancelled());
    EXPECT_FALSE(moved.setDelay(5));
    EXPECT_FALSE(moved.fire(100000));
    EXPECT_EQ(list.count(), 0);
}

TEST_F(TimerTest, ListsOrderTimersAndRefuseForeignOnes)
{
    ClockList list, other;
    Log log;
    CallbackTimer a(record, &log, false), b(record, &log, false), late(record, &log, false);
    // Timers due at the same time fire in address order. The higher one is scheduled first, so
    // insertion order would fail the test.
    CallbackTimer* low = &a < &b ? &a : &b;
    CallbackTimer* high = &a < &b ? &b : &a;
    list.schedule(high, 50);
    list.schedule(low, 50);
    list.schedule(&late, 20000);
    EXPECT_EQ(list.timeUntilNext(5000), 50);
    int32_t due = 0;
    ASSERT_TRUE(list.nextDueTime(&due));
    EXPECT_EQ(due, 50);

    EXPECT_FALSE(other.schedule(&late, 5));
    EXPECT_EQ(late.owner(), &list);
    EXPECT_EQ(late.dueTime(), 20000);
    EXPECT_FALSE(other.schedule(nullptr, 5));

    list.clock = 60;
    EXPECT_EQ(list.timeUntilNext(5000), 0);
    EXPECT_EQ(list.runDue(), 2);
    ASSERT_EQ(log.fired.size(), 2u);
    EXPECT_EQ(log.fired[0].first, low);
    EXPECT_EQ(log.fired[1].first, high);
    // The late timer is 20000 - 60 = 19940 ms away, so the argument caps the wait.
    EXPECT_EQ(list.timeUntilNext(5000), 5000);

    // A fired one-shot keeps its list and can be armed again.
    EXPECT_EQ(low->owner(), &list);
    ASSERT_TRUE(low->setDelay(5));
    EXPECT_EQ(list.count(), 2);
    list.clock = 65;
    EXPECT_EQ(list.runDue(), 1);
    EXPECT_GT(list.changes, 0);
    late.cancel();
    EXPECT_FALSE(list.nextDueTime(&due));
}

TEST_F(TimerTest, TimersArmedForNowFireInTheSameRunAndUsersAreHeld)
{
    ClockList list;
    struct Chain {
        ClockList* list;
        CallbackTimer* next;
        int fired = 0;
    };
    Chain chain { &list, nullptr };
    CallbackTimer first(
        [](CallbackTimer*, int32_t, void* user) {
            auto* c = static_cast<Chain*>(user);
            ++c->fired;
            // A delay of 0 makes the next timer due at the unchanged clock, so the running runDue
            // must pick it up.
            c->list->schedule(c->next, 0);
        },
        &chain, false);
    CallbackTimer secondWithChain(
        [](CallbackTimer*, int32_t, void* user) { ++static_cast<Chain*>(user)->fired; }, &chain, false);
    chain.next = &secondWithChain;
    list.schedule(&first, 0);
    EXPECT_EQ(list.runDue(), 2);
    EXPECT_EQ(chain.fired, 2);

    auto* user = new Timer;
    {
        // With true the timer takes a reference to its user and drops it when destroyed.
        CallbackTimer holding(record, user, true);
        EXPECT_EQ(user->refCount(), 2);
    }
    EXPECT_EQ(user->refCount(), 1);
    releaseObject(user);
}

} // namespace
} // namespace tapestry
