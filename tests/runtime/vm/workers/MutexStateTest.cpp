/*
 * Tests a recursive mutex and its condition variable as shared by threads acting for several
 * isolates. The fixture's main isolate belongs to the test's own thread, and each worker isolate
 * is paired with a plain std::thread. Waiter counts on the queues tell a test when a thread is
 * really blocked, which makes arrival order and interruption repeatable. Waits end by
 * notification, time-out or termination of the isolate, and each ending leaves the mutex in a
 * defined state.
 */
#include "runtime/vm/workers/MutexState.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/vm/workers/ConditionState.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::eventually;
using test::TestAggregate;
using test::TestIsolate;

// Mutex and condition states used from the threads of several isolates.
class MutexStateTest : public ::testing::Test {
protected:
    MutexStateTest()
        : mutex(new MutexState())
        , condition(new ConditionState(mutex.get()))
    {
        main = aggregate.newIsolate();
        // The main isolate is never started; the test's thread acts for it, so it is marked as
        // running by hand.
        aggregate->setIsolateState(main, Isolate::kRunning);
    }
    // The threads use the members by reference, so they are joined before those are destroyed.
    // Destroying a std::thread that is still joinable would also end the process.
    ~MutexStateTest() override
    {
        for (auto& thread : threads)
            thread.join();
    }
    // The isolate gets no thread of its own. The caller starts one and passes the worker to lock()
    // or wait(), and terminating the worker is what interrupts them.
    TestIsolate* newWorker()
    {
        TestIsolate* worker = aggregate.newIsolate(main);
        aggregate->setIsolateState(worker, Isolate::kRunning);
        return worker;
    }

    TestAggregate aggregate;
    TestIsolate* main;
    // The mutex must be declared before the condition, because members are built in this order and
    // the condition is constructed from mutex.get().
    FixedHeapRef<MutexState> mutex;
    FixedHeapRef<ConditionState> condition;
    std::vector<std::thread> threads;
};

TEST_F(MutexStateTest, OwnerRelocksAndTheLastUnlockFreesIt)
{
    EXPECT_FALSE(mutex->unlock());
    ASSERT_TRUE(mutex->lock(main));
    ASSERT_TRUE(mutex->lock(main));
    // tryLock by the owner counts like lock, so three unlocks are needed before the mutex is free.
    EXPECT_TRUE(mutex->tryLock());
    EXPECT_EQ(mutex->lockCount(), 3);
    EXPECT_TRUE(mutex->isOwnedByCaller());
    EXPECT_TRUE(mutex->unlock());
    EXPECT_TRUE(mutex->unlock());
    EXPECT_TRUE(mutex->isOwnedByCaller());
    EXPECT_TRUE(mutex->unlock());
    // An owner of 0 means that no thread holds the mutex.
    EXPECT_EQ(mutex->owner(), 0u);
    // One unlock more than locks.
    EXPECT_FALSE(mutex->unlock());
}

TEST_F(MutexStateTest, TryLockFailsForAnotherThreadWhileTheOwnerHoldsIt)
{
    ASSERT_TRUE(mutex->lock(main));
    std::atomic<int> answer { -1 };
    std::thread([&] { answer.store(mutex->tryLock() ? 1 : 0); }).join();
    EXPECT_EQ(answer.load(), 0);
    // An unlock from a thread that is not the owner answers false and changes nothing, so the
    // owner's own unlock still succeeds afterwards.
    std::thread([&] { answer.store(mutex->unlock() ? 1 : 0); }).join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_TRUE(mutex->unlock());
    std::thread([&] {
        answer.store(mutex->tryLock() ? 1 : 0);
        mutex->unlock();
    }).join();
    EXPECT_EQ(answer.load(), 1);
}

TEST_F(MutexStateTest, WaitersObtainTheMutexInArrivalOrder)
{
    ASSERT_TRUE(mutex->lock(main));
    std::mutex orderLock;
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i) {
        TestIsolate* worker = newWorker();
        // worker and i are captured by value, since both change or go out of scope while the
        // thread is still running.
        threads.emplace_back([&, worker, i] {
            ASSERT_TRUE(mutex->lock(worker));
            {
                std::lock_guard<std::mutex> guard(orderLock);
                order.push_back(i);
            }
            mutex->unlock();
        });
        // The next thread starts only once this one is queued. Without the wait the scheduler
        // would decide the arrival order.
        ASSERT_TRUE(eventually([&] { return mutex->lockQueue()->waiterCount() == i; }));
    }
    // Queued waiters make tryLock fail, the owner's included; the owner still relocks.
    EXPECT_FALSE(mutex->tryLock());
    // The relock brings the count to 2, so the first unlock below wakes no one and the second
    // hands the mutex to the first waiter.
    ASSERT_TRUE(mutex->lock(main));
    EXPECT_TRUE(mutex->unlock());
    EXPECT_TRUE(mutex->unlock());
    for (auto& thread : threads)
        thread.join();
    // Joined threads are removed, because the destructor joins whatever is left and a thread
    // cannot be joined twice.
    threads.clear();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST_F(MutexStateTest, WaiterOfATerminatedIsolateIsInterrupted)
{
    ASSERT_TRUE(mutex->lock(main));
    TestIsolate* worker = newWorker();
    std::atomic<int> result { -1 };
    // -1 stands for no answer yet, so the test can tell a lock still waiting from one that was
    // refused.
    threads.emplace_back([&] { result.store(mutex->lock(worker) ? 1 : 0); });
    ASSERT_TRUE(eventually([&] { return mutex->lockQueue()->waiterCount() == 1; }));
    EXPECT_TRUE(aggregate->terminateIsolate(worker->id(), nullptr));
    ASSERT_TRUE(eventually([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 0);
    // The interrupted waiter leaves the queue without disturbing the owner.
    EXPECT_TRUE(mutex->isOwnedByCaller());
    EXPECT_FALSE(mutex->lockQueue()->hasWaiters());
    EXPECT_TRUE(mutex->unlock());
}

TEST_F(MutexStateTest, ConditionWaitOfZeroTimesOutAndReacquiresWithItsCount)
{
    ASSERT_TRUE(mutex->lock(main));
    ASSERT_TRUE(mutex->lock(main));
    // A wait of 0 times out without any notification, while -1 waits without limit. Waiting gives
    // up the mutex whatever its count, so the count of 2 has to be restored on return.
    EXPECT_EQ(condition->wait(0, main), ConditionState::WaitResult::kTimedOut);
    EXPECT_TRUE(mutex->isOwnedByCaller());
    EXPECT_EQ(mutex->lockCount(), 2);
    mutex->unlock();
    mutex->unlock();
}

TEST_F(MutexStateTest, NotifyWakesTheOldestWaiterAndNotifyAllTheRest)
{
    std::mutex orderLock;
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i) {
        TestIsolate* worker = newWorker();
        threads.emplace_back([&, worker, i] {
            ASSERT_TRUE(mutex->lock(worker));
            // The wait releases the mutex, which is how the next worker can lock it and join the
            // queue behind this one.
            EXPECT_EQ(condition->wait(-1, worker), ConditionState::WaitResult::kNotified);
            {
                std::lock_guard<std::mutex> guard(orderLock);
                order.push_back(i);
            }
            mutex->unlock();
        });
        ASSERT_TRUE(eventually([&] { return condition->waitQueue()->waiterCount() == i; }));
    }
    ASSERT_TRUE(mutex->lock(main));
    // The notified waiter must take the mutex back before its wait returns, so it gets no further
    // until the unlock below.
    condition->notify();
    mutex->unlock();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(orderLock);
        return order.size() == 1;
    }));
    // The other two workers are still waiting on the condition, so nothing is writing to order
    // here.
    EXPECT_EQ(order[0], 1);
    ASSERT_TRUE(mutex->lock(main));
    condition->notifyAll();
    mutex->unlock();
    for (auto& thread : threads)
        thread.join();
    threads.clear();
    // The two left leave the condition in arrival order but race for the mutex afterwards.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], 1);
    // Either order of 2 and 3 is accepted, and both add up to 5.
    EXPECT_EQ(order[1] + order[2], 5);
}

TEST_F(MutexStateTest, ConditionWaitTimesOutOnTheVirtualClock)
{
    // The clock is put in place before the worker waits, so the time-out is measured on it and not
    // in real time.
    VirtualClock clock;
    TestIsolate* worker = newWorker();
    std::atomic<int> result { -1 };
    threads.emplace_back([&] {
        mutex->lock(worker);
        result.store(static_cast<int>(condition->wait(15000, worker)));
        mutex->unlock();
    });
    ASSERT_TRUE(eventually([&] { return condition->waitQueue()->waiterCount() == 1; }));
    // Real time passes here while the virtual clock stands still, so the wait must not end.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result.load(), -1);
    // Advancing by exactly the 15000 ms of the time-out is enough to end the wait.
    clock.advanceMs(15000);
    ASSERT_TRUE(eventually([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), static_cast<int>(ConditionState::WaitResult::kTimedOut));
}

TEST_F(MutexStateTest, ConditionWaiterOfATerminatedIsolateLeavesTheMutexReleased)
{
    TestIsolate* worker = newWorker();
    std::atomic<int> result { -1 };
    threads.emplace_back([&] {
        mutex->lock(worker);
        // No unlock follows, because an interrupted wait returns without taking the mutex back.
        // After a notification or a time-out the caller holds it again and must unlock.
        result.store(static_cast<int>(condition->wait(-1, worker)));
    });
    ASSERT_TRUE(eventually([&] { return condition->waitQueue()->waiterCount() == 1; }));
    EXPECT_TRUE(aggregate->terminateIsolate(worker->id(), nullptr));
    ASSERT_TRUE(eventually([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), static_cast<int>(ConditionState::WaitResult::kInterrupted));
    EXPECT_EQ(mutex->owner(), 0u);
    // Taking the mutex from the test's thread confirms that the ended worker left no hold on it.
    EXPECT_TRUE(mutex->tryLock());
    mutex->unlock();
}

} // namespace
} // namespace tapestry
