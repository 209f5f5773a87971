/*
 * Checks an event that resets itself when a wait succeeds, and condition waits that use a runtime
 * lock's mutex. A signal is kept until one wait consumes it or reset clears it. The long timeout
 * runs on a virtual clock.
 */
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace tapestry {
namespace {

TEST(PlatformEvent, AutoResetsOnASuccessfulWait)
{
    PlatformEvent event;
    event.signal();
    EXPECT_EQ(event.wait(PlatformEvent::kWaitForever), PlatformEvent::Signalled);
    // The signal was consumed: the next wait times out.
    EXPECT_EQ(event.wait(20), PlatformEvent::TimedOut);
    EXPECT_EQ(event.wait(0), PlatformEvent::TimedOut);

    event.signal();
    event.reset();
    EXPECT_EQ(event.wait(0), PlatformEvent::TimedOut);
}

TEST(PlatformEvent, ASignalFromAnotherThreadEndsAWait)
{
    PlatformEvent event;
    std::atomic<int> result { -1 };
    std::thread waiter([&] { result.store(event.wait(PlatformEvent::kWaitForever)); });
    // Gives the waiter time to block. The result does not depend on it, since an early signal
    // would be kept for the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event.signal();
    waiter.join();
    EXPECT_EQ(result.load(), PlatformEvent::Signalled);
}

TEST(PlatformEvent, ATimedOutWaitLeavesTheEventAsItWas)
{
    VirtualClock clock;
    PlatformEvent event;
    std::atomic<int> result { -1 };
    std::thread waiter([&] { result.store(event.wait(15000)); });
    // The clock is moved repeatedly because the waiter may begin its 15 seconds after some steps
    // have passed. The short real sleep lets that thread run.
    while (result.load() == -1) {
        clock.advanceMs(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(result.load(), PlatformEvent::TimedOut);
    event.signal();
    EXPECT_EQ(event.wait(0), PlatformEvent::Signalled);
}

TEST(PlatformEvent, ConditionWaitsUseTheMutexOfARuntimeLock)
{
    TMutex lock;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    bool ready = false;
    lock.lock();
    // The lock must be held on entry. False means that the time ran out, and the lock is held
    // again on return.
    EXPECT_FALSE(waitConditionMs(&condition, &lock, 10));
    std::thread signaller([&] {
        lock.lock();
        ready = true;
        broadcastCondition(&condition);
        lock.unlock();
    });
    // The signaller cannot set ready until the wait lets go of the lock. The loop checks ready
    // again because a condition wait may wake without a signal.
    while (!ready)
        EXPECT_TRUE(waitConditionMs(&condition, &lock, PlatformEvent::kWaitForever));
    lock.unlock();
    signaller.join();
    pthread_cond_destroy(&condition);
}

} // namespace
} // namespace tapestry
