#include "runtime/vm/workers/WaitNotifyMonitor.h"
#include "runtime/foundation/platform/Clock.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tapestry {
namespace {

using test::eventually;

TEST(WaitNotifyMonitorTest, NotifyWakesOneWaiterAndNotifyAllTheRest)
{
    WaitNotifyMonitor monitor;
    std::atomic<int> waiting { 0 };
    std::atomic<int> woken { 0 };
    auto waiter = [&] {
        monitor.lock()->lock();
        waiting.fetch_add(1);
        monitor.wait();
        woken.fetch_add(1);
        monitor.lock()->unlock();
    };
    std::thread first(waiter);
    std::thread second(waiter);
    ASSERT_TRUE(eventually([&] { return waiting.load() == 2; }));
    monitor.lock()->lock();
    monitor.notify();
    monitor.lock()->unlock();
    ASSERT_TRUE(eventually([&] { return woken.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 1);
    monitor.lock()->lock();
    monitor.notifyAll();
    monitor.lock()->unlock();
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(WaitNotifyMonitorTest, NotificationBeforeAWaitIsNotKept)
{
    WaitNotifyMonitor monitor;
    monitor.lock()->lock();
    monitor.notifyAll();
    EXPECT_TRUE(monitor.timedWait(0));
    EXPECT_TRUE(monitor.timedWait(5));
    monitor.lock()->unlock();
}

// A long timed wait runs on the virtual clock: it ends when the clock passes its deadline, and the
// slices in which it looks at the clock do not end it early.
TEST(WaitNotifyMonitorTest, TimedWaitEndsWhenTheVirtualClockPassesItsDeadline)
{
    VirtualClock clock;
    WaitNotifyMonitor monitor;
    std::atomic<int> result { -1 };
    std::atomic<bool> entered { false };
    std::thread waiter([&] {
        monitor.lock()->lock();
        entered.store(true);
        result.store(monitor.timedWait(60000) ? 1 : 0);
        monitor.lock()->unlock();
    });
    // The clock may only move once the wait has taken its deadline: the waiter holds the monitor's
    // lock from before it says so until the wait releases it.
    while (!entered.load())
        std::this_thread::yield();
    monitor.lock()->lock();
    monitor.lock()->unlock();
    EXPECT_EQ(result.load(), -1);
    clock.advanceMs(59000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -1);
    clock.advanceMs(1000);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
}

} // namespace
} // namespace tapestry
