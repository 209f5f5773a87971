/*
 * Checks the runtime's re-entrant lock and its tie to the out-of-memory abort. Inside
 * enterRuntime, a lock taken through a guard is counted and linked into the current frame's unwind
 * list, and an abort releases what is listed there; outside the runtime it is a plain lock. A
 * counting subclass shows that lock and unlock calls balance, and a second thread shows that the
 * lock is really free. The remaining tests cover making and destroying the mutex.
 */
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;

// Counts the lock's real lock and unlock calls.
class CountingSection final : public PlatformCriticalSection {
public:
    // The base class does not make its mutex by itself, so init has to come before the first lock.
    CountingSection() { init(); }
    ~CountingSection() override { destroyMutex(); }
    // Both counters are changed only while the lock is held, here after taking it and in unlock
    // before giving it up, so plain integers are enough.
    void lock() override
    {
        PlatformCriticalSection::lock();
        ++locks;
    }
    void unlock() override
    {
        ++unlocks;
        PlatformCriticalSection::unlock();
    }
    int locks = 0;
    int unlocks = 0;
};

// True when another thread can take and release the lock.
bool freeForOtherThreads(CriticalSection& lock)
{
    // The attempt has to come from another thread, because the holder could simply enter again. If
    // the lock is still held, join waits for as long as it is, so the test hangs and does not get
    // false.
    std::atomic<bool> taken { false };
    std::thread other([&] {
        CriticalSectionGuard guard(&lock);
        taken.store(true);
    });
    other.join();
    return taken.load();
}

TEST(PlatformCriticalSection, ALockEnteredThreeTimesIsListedOnceUntilTheLastLeave)
{
    ScopedHeap heap;
    CountingSection lock;
    bool ran = tbgc::enterRuntime([&] {
        tbgc::GCEnterFrame* frame = tbgc::GCEnterFrame::current();
        ASSERT_NE(frame, nullptr);
        {
            CriticalSectionGuard first(&lock);
            {
                CriticalSectionGuard second(&lock);
                CriticalSectionGuard third(&lock);
                // Three levels raise the count to 3, but the lock is linked into the frame's list
                // only once.
                EXPECT_EQ(lock.trackedCount(), 3u);
                EXPECT_EQ(frame->abortUnwindHead(), &lock);
                EXPECT_TRUE(lock.isLinked());
            }
            EXPECT_EQ(lock.trackedCount(), 1u);
            EXPECT_EQ(frame->abortUnwindHead(), &lock);
        }
        // Only the last leave takes the lock off the list.
        EXPECT_EQ(lock.trackedCount(), 0u);
        EXPECT_EQ(frame->abortUnwindHead(), nullptr);
        EXPECT_FALSE(lock.isLinked());
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(lock.locks, 3);
    EXPECT_EQ(lock.unlocks, 3);
    EXPECT_TRUE(freeForOtherThreads(lock));
}

TEST(PlatformCriticalSection, AnOutOfMemoryAbortReleasesEveryTrackedLevelOnce)
{
    ScopedHeap heap;
    CountingSection lock;
    CountingSection other;
    bool ran = tbgc::enterRuntime([&] {
        CriticalSectionGuard first(&lock);
        CriticalSectionGuard second(&lock);
        CriticalSectionGuard third(&lock);
        CriticalSectionGuard outer(&other);
        // Does not return: control leaves the lambda, and enterRuntime reports false.
        tbgc::abortOutOfMemory();
    });
    EXPECT_FALSE(ran);
    // Released by the abort; the guards that unwound afterwards did not release again.
    EXPECT_EQ(lock.locks, 3);
    EXPECT_EQ(lock.unlocks, 3);
    // The abort releases the whole list: three levels of one lock and the single level of the
    // other.
    EXPECT_EQ(other.unlocks, 1);
    EXPECT_EQ(lock.trackedCount(), 0u);
    EXPECT_FALSE(lock.isLinked());
    EXPECT_TRUE(freeForOtherThreads(lock));
    EXPECT_TRUE(freeForOtherThreads(other));
}

TEST(PlatformCriticalSection, OutsideTheRuntimeALevelIsNotTracked)
{
    CountingSection lock;
    {
        // There is no runtime frame to link into here, so the guard only locks and unlocks.
        CriticalSectionGuard guard(&lock);
        EXPECT_EQ(lock.trackedCount(), 0u);
        EXPECT_FALSE(lock.isLinked());
    }
    EXPECT_EQ(lock.unlocks, 1);
    EXPECT_TRUE(freeForOtherThreads(lock));
}

TEST(PlatformCriticalSection, DestroyingTheMutexOfALockHeldElsewhereLeavesTheMutexAlone)
{
    PlatformCriticalSection lock;
    lock.init();
    // The two flags fix the order: the holder has the lock before destroyMutex runs, and unlocks
    // only after it.
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread holder([&] {
        lock.lock();
        held.store(true);
        while (!release.load())
            std::this_thread::yield();
        // The lock is uninitialised now: this unlock does nothing and the mutex stays held.
        lock.unlock();
        // Let the system's mutex go, so that the test leaves nothing behind.
        pthread_mutex_unlock(lock.nativeMutex());
    });
    while (!held.load())
        std::this_thread::yield();
    lock.destroyMutex();
    EXPECT_FALSE(lock.isInitialised());
    release.store(true);
    holder.join();
    // destroyMutex left the held mutex in place, so the test destroys it, after the join, when the
    // holder has let it go. Destroying a locked mutex is undefined.
    pthread_mutex_destroy(lock.nativeMutex());

    // Unlike its base, a TMutex has its mutex as soon as it is constructed.
    TMutex owned;
    EXPECT_TRUE(owned.isInitialised());
}

TEST(PlatformCriticalSection, TwoLevelsOnOneThreadLeaveTheLockFreeAfterTwoUnlocks)
{
    TMutex lock;
    lock.lock();
    lock.lock();
    lock.unlock();
    std::atomic<bool> taken { false };
    // One level is still held, so another thread must fail. On the owning thread tryLock could
    // succeed by re-entering and would prove nothing.
    std::thread waiting([&] { taken.store(lock.tryLock()); });
    waiting.join();
    EXPECT_FALSE(taken.load());
    lock.unlock();
    EXPECT_TRUE(freeForOtherThreads(lock));
}

// A lock whose mutex was never made, or was destroyed, would let every thread in: it stops instead.
TEST(PlatformCriticalSectionDeathTest, LockingWithoutAMutexIsAFatalStop)
{
    // This style runs the test program again for the child process, which avoids forking while
    // other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PlatformCriticalSection never;
            never.lock();
        },
        "lock without a mutex");
    EXPECT_DEATH(
        {
            PlatformCriticalSection destroyed;
            destroyed.init();
            destroyed.destroyMutex();
            destroyed.lock();
        },
        "lock without a mutex");
}

} // namespace
} // namespace tapestry
