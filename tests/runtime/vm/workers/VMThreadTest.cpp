/*
 * Drives threads through start, join and destruction with a target that blocks until the test
 * opens its gate, so that each state can be checked while it holds. The target reports from inside
 * the thread, then spins; the test waits for that report, checks, opens the gate and joins. In
 * each test the work is declared before its threads, so it outlives a thread object held on the
 * stack.
 */
#include "runtime/vm/workers/VMThread.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tapestry {
namespace {

using test::eventually;

struct GatedWork final : Runnable {
    void run() override
    {
        thread = VMThread::current();
        // Stays 0 when the attributes cannot be read, which fails the size check in the test.
        stackSize = 0;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stackSize);
            pthread_attr_destroy(&attributes);
        }
        // Stored last: stackSize is a plain field, and a test may read it only after it has seen
        // this flag set.
        started.store(true);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::atomic<bool> started { false };
    std::atomic<bool> release { false };
    std::atomic<VMThread*> thread { nullptr };
    size_t stackSize = 0;
};

// The suite runs in a process of its own and this is its first test, so the threads made here are
// the process's first.
TEST(VMThreadTest, NamesCountUpFromThreadOne)
{
    GatedWork work;
    VMThread first(&work);
    VMThread second(&work);
    // Neither thread is started, so the number is taken at construction.
    EXPECT_STREQ(first.name(), "Thread-1");
    EXPECT_STREQ(second.name(), "Thread-2");
}

TEST(VMThreadTest, RunsItsTargetOnceWithTwoMegabyteStack)
{
    GatedWork work;
    VMThread thread(&work);
    EXPECT_EQ(thread.state(), VMThread::kNotStarted);
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    ASSERT_TRUE(eventually([&] { return work.started.load(); }));
    EXPECT_EQ(work.thread.load(), &thread);
    EXPECT_GE(work.stackSize, VMThread::kStackSize);
    EXPECT_EQ(thread.state(), VMThread::kStarted);
    // Must come before the join, which would otherwise wait for ever on the spinning target.
    work.release.store(true);
    thread.join();
    EXPECT_EQ(thread.state(), VMThread::kFinished);
    EXPECT_FALSE(thread.start());
    // The test's own thread is not a VMThread.
    EXPECT_EQ(VMThread::current(), nullptr);
}

TEST(VMThreadTest, JoinersAndTheDestructorWaitForTheTarget)
{
    GatedWork work;
    std::atomic<int> joined { 0 };
    auto* thread = new VMThread(&work);
    ASSERT_TRUE(thread->start());
    std::thread firstJoiner([&] {
        thread->join();
        joined.fetch_add(1);
    });
    std::thread secondJoiner([&] {
        thread->join();
        joined.fetch_add(1);
    });
    // Both joiners must be counted before the gate opens, or one could call join on a deleted
    // thread.
    ASSERT_TRUE(eventually([&] { return thread->joinerCount() == 2; }));
    EXPECT_EQ(joined.load(), 0);
    work.release.store(true);
    // The destructor waits until the target has returned and both joiners have left.
    delete thread;
    firstJoiner.join();
    secondJoiner.join();
    EXPECT_EQ(joined.load(), 2);
}

TEST(VMThreadTest, JoiningAThreadNeverStartedReturnsAtOnce)
{
    GatedWork work;
    VMThread thread(&work);
    thread.join();
    EXPECT_EQ(thread.state(), VMThread::kNotStarted);
}

} // namespace
} // namespace tapestry
