/*
 * Drives a thread object through start, stop, suspend, resume and destruction with real threads. A
 * Work record links the test to the entry function: the test sets release to let the thread go on,
 * and the thread reports back through its counter and flags. Most tests use a fixture that sets up
 * the heap first, because the entry function is not called without one. Results are read once the
 * thread has ended or a flag has been seen.
 */
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/foundation/platform/Clock.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;

// What a test thread does, and what it saw.
struct Work {
    // Has to be set before start for entry functions that ask about a stop or suspend, since they
    // use it without a null check.
    TSafeThread* thread = nullptr;
    std::atomic<bool> release { false };
    std::atomic<bool> reachedSuspendPoint { false };
    std::atomic<bool> passedSuspendPoint { false };
    std::atomic<int> runs { 0 };
    std::atomic<bool> hadFrame { false };
    // A plain array, so the test reads it only after isRunning has turned false.
    char name[16] = {};
};

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Never looks at the stop request, so only release ends it; a test can keep a thread running past
// a stop this way.
int untilReleased(void* argument)
{
    auto* work = static_cast<Work*>(argument);
    work->runs.fetch_add(1);
    while (!work->release.load())
        pause();
    return 0;
}

// Ignores release and ends only when a stop has been requested.
int untilStopRequested(void* argument)
{
    auto* work = static_cast<Work*>(argument);
    work->runs.fetch_add(1);
    while (!work->thread->isStopRequested())
        pause();
    return 0;
}

// Holds back until release, so a test can mark or resume the thread before it gets to the suspend
// point. reachedSuspendPoint is set just ahead of the call, so seeing it true does not prove that
// the thread is already blocked.
int throughSuspendPoint(void* argument)
{
    auto* work = static_cast<Work*>(argument);
    while (!work->release.load())
        pause();
    work->reachedSuspendPoint.store(true);
    work->thread->suspendIfRequested();
    work->passedSuspendPoint.store(true);
    return 0;
}

// Gives up silently after 5,000 pauses of at least 1 ms, so a caller that depends on the end must
// check isRunning itself.
void waitUntilEnded(TSafeThread& thread)
{
    for (int i = 0; i < 5000 && thread.isRunning(); ++i)
        pause();
}

// A started runtime with one thread object, which is destroyed first.
class TSafeThreadTest : public ::testing::Test {
protected:
    TSafeThreadTest() { work.thread = &thread; }

    ScopedHeap heap;
    Work work;
    // Declared last, so it is destroyed while the heap and the Work record, which a running entry
    // function may use, still exist.
    TSafeThread thread { kThreadRoleGeneric };
};

TEST(TSafeThread, StopOfAThreadThatWasNeverStartedReturnsTrue)
{
    TSafeThread thread(kThreadRoleGeneric);
    // Even a timeout of 0 succeeds, as there is nothing to wait for, and no stop request is left
    // behind.
    EXPECT_TRUE(thread.stop(0));
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.isStopRequested());
}

TEST_F(TSafeThreadTest, EntryRunsInsideTheRuntimeUnderTheThreadsName)
{
    thread.start(
        [](void* argument) {
            auto* work = static_cast<Work*>(argument);
            // Asked from within the entry function, so a non-null frame must have been set up
            // before the entry was called.
            work->hadFrame.store(tbgc::GCEnterFrame::current() != nullptr);
            pthread_getname_np(pthread_self(), work->name, sizeof(work->name));
            work->runs.fetch_add(1);
            return 0;
        },
        &work, 0, "SocketConnectThreadWithALongName", nullptr);
    EXPECT_STREQ(thread.name(), "SocketConnectThreadWithALongName");
    waitUntilEnded(thread);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(work.runs.load(), 1);
    EXPECT_TRUE(work.hadFrame.load());
    EXPECT_STREQ(work.name, "SocketConnectTh"); // the system keeps 15 bytes
}

// What a thread's scheduling is: its policy and its nice value.
struct Scheduling {
    // No valid policy is -1, so an unrecorded value cannot pass for SCHED_OTHER, which is 0 on
    // Linux.
    int policy = -1;
    int nice = 0;
};

Scheduling callingThreadScheduling()
{
    Scheduling seen;
    sched_param parameters {};
    pthread_getschedparam(pthread_self(), &seen.policy, &parameters);
    // On Linux the nice value belongs to the single thread, and PRIO_PROCESS with a thread id
    // reads just that one.
    seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return seen;
}

// Whether this process may raise a thread at all: real-time scheduling or a lower nice value, tried on
// a plain thread of its own.
bool processMayRaiseThreads()
{
    bool may = false;
    std::thread probe([&may] {
        sched_param parameters {};
        parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
        auto self = static_cast<id_t>(syscall(SYS_gettid));
        // The nice value is tried only if real-time scheduling is refused; going from 0 to -1, for
        // example, is a raise. Either change ends with the probe thread, so the caller keeps its
        // own scheduling.
        may = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0
            || setpriority(PRIO_PROCESS, self, getpriority(PRIO_PROCESS, self) - 1) == 0;
    });
    probe.join();
    return may;
}

TEST_F(TSafeThreadTest, ARaisedThreadRunsAboveItsCreatorWhereverTheSystemAllowsIt)
{
    // Static, so that the lambda can write it without a capture. Both starts share it, and each
    // result is read after waiting for that thread.
    static Scheduling seen;
    Scheduling creator = callingThreadScheduling();
    auto record = [](void*) {
        seen = callingThreadScheduling();
        return 0;
    };
    ASSERT_TRUE(thread.start(record, nullptr, 2, "Raised", nullptr));
    waitUntilEnded(thread);
    bool raised = seen.policy == SCHED_FIFO || seen.nice < creator.nice;
    // Compared with what the process may do, so the test holds with and without the privilege, and
    // still fails if a permitted raise was not made.
    EXPECT_EQ(raised, processMayRaiseThreads()) << "policy " << seen.policy << ", nice " << seen.nice;

    // The default class keeps the creator's scheduling.
    ASSERT_TRUE(thread.start(record, nullptr, 0, "Plain", nullptr));
    waitUntilEnded(thread);
    EXPECT_EQ(seen.policy, creator.policy);
    EXPECT_EQ(seen.nice, creator.nice);
}

// No ScopedHeap is created here. Nothing sets release either, so the thread would not end if
// untilReleased were called.
TEST(TSafeThread, WithoutAHeapTheEntryDoesNotRunAndTheThreadEnds)
{
    Work work;
    TSafeThread thread(kThreadRoleGeneric);
    // The thread ends at once, yet it was started: start says so, whatever isRunning says later.
    EXPECT_TRUE(thread.start(untilReleased, &work, 0, "NoHeap", nullptr));
    waitUntilEnded(thread);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(work.runs.load(), 0);
}

TEST_F(TSafeThreadTest, StopWaitsForTheWorkFunctionToNoticeTheRequest)
{
    thread.start(untilStopRequested, &work, 0, "Polls", nullptr);
    ASSERT_TRUE(thread.isRunning());
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_FALSE(thread.isRunning());
    // A successful stop also clears the request, so it does not linger into a later start.
    EXPECT_FALSE(thread.isStopRequested());
}

// The system's clocks, counting the sleeps taken through the runtime.
class CountingSystemClock final : public mvmplus::ClockSource {
public:
    // Stays installed for the object's lifetime. The pauses of the tests and entry functions call
    // std::this_thread directly and are not counted.
    CountingSystemClock() { mvmplus::setClockSource(this); }
    ~CountingSystemClock() { mvmplus::setClockSource(nullptr); }
    uint64_t monotonicNanos() override { return mvmplus::systemMonotonicNanos(); }
    int64_t wallClockNanos() override { return mvmplus::systemWallClockNanos(); }
    void sleepNanos(uint64_t nanos) override
    {
        sleeps.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanos));
    }
    bool isVirtual() const override { return false; }

    std::atomic<int> sleeps { 0 };
};

// Ends a few milliseconds after its stop was asked for.
int lingersAfterStopRequest(void* argument)
{
    auto* work = static_cast<Work*>(argument);
    while (!work->thread->isStopRequested())
        std::this_thread::yield();
    // Keeps the thread alive past the request, so that stop really has to wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

TEST_F(TSafeThreadTest, StopIsWokenByTheThreadsEndInsteadOfPolling)
{
    CountingSystemClock clock;
    thread.start(lingersAfterStopRequest, &work, 0, "Lingers", nullptr);
    ASSERT_TRUE(thread.isRunning());
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(clock.sleeps.load(), 0);
}

TEST_F(TSafeThreadTest, StopTimesOutOnAThreadThatKeepsRunningAndItCannotBeStartedTwice)
{
    thread.start(untilReleased, &work, 0, "Busy", nullptr);
    // The timeout of 0 expires with the thread still running, and the request then stays set until
    // a later stop succeeds.
    EXPECT_FALSE(thread.stop(0));
    EXPECT_TRUE(thread.isStopRequested());

    // The old thread still runs: a new start makes no second thread and leaves it counted as running.
    EXPECT_FALSE(thread.start(untilReleased, &work, 0, "Busy", nullptr));
    EXPECT_TRUE(thread.isRunning());

    work.release.store(true);
    EXPECT_TRUE(thread.stop(5000));
    // Still 1: the refused second start did not call the entry function.
    EXPECT_EQ(work.runs.load(), 1);
    EXPECT_FALSE(thread.isStopRequested());
}

TEST_F(TSafeThreadTest, AResumeBeforeTheSuspendPointMeansTheThreadNeverBlocks)
{
    thread.start(throughSuspendPoint, &work, 0, "Suspendable", nullptr);
    // The entry function is held by release, so the mark and the resume both come before its
    // suspend point.
    thread.markForSuspend();
    thread.resume();
    work.release.store(true);
    waitUntilEnded(thread);
    EXPECT_TRUE(work.passedSuspendPoint.load());
    EXPECT_FALSE(thread.isRunning());
}

TEST_F(TSafeThreadTest, AMarkedThreadWaitsAtItsSuspendPointAndStopDoesNotResumeIt)
{
    thread.start(throughSuspendPoint, &work, 0, "Suspendable", nullptr);
    thread.markForSuspend();
    work.release.store(true);
    while (!work.reachedSuspendPoint.load())
        pause();
    // The thread is held at the suspend point and a stop request does not wake it, so the 50 ms
    // run out.
    EXPECT_FALSE(thread.stop(50));
    EXPECT_FALSE(work.passedSuspendPoint.load());

    thread.resume();
    waitUntilEnded(thread);
    EXPECT_TRUE(work.passedSuspendPoint.load());
}

TEST(TSafeThread, TheObjectIsNotDestroyedWhileItsThreadRuns)
{
    ScopedHeap heap;
    Work work;
    std::atomic<bool> destroyed { false };
    {
        // The destructor's 2,000 ms stop runs on the virtual clock.
        VirtualClock clock;
        auto* thread = new TSafeThread(kThreadRoleGeneric);
        work.thread = thread;
        thread->start(
            [](void* argument) {
                auto* work = static_cast<Work*>(argument);
                while (!work->release.load())
                    pause();
                // Still uses its thread object after the destructor has asked it to stop.
                work->runs.store(work->thread->isStopRequested() ? 2 : 1);
                return 0;
            },
            &work, 0, "IgnoresStop", nullptr);
        std::thread destroyer([&] {
            delete thread;
            destroyed.store(true);
        });
        // The destructor has asked the thread to stop (on a loaded machine that can take a while), and
        // it still waits for the thread.
        while (!thread->isStopRequested())
            std::this_thread::yield();
        // Real time, unlike the destructor's timeout: it gives a deletion that does not wait the
        // chance to show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(destroyed.load());
        work.release.store(true);
        // Joined inside this scope, so the virtual clock outlives the destructor that waits on it.
        destroyer.join();
    }
    EXPECT_TRUE(destroyed.load());
    // A 2 means the entry could still use its thread object after release and saw the stop
    // request; 1 would mean it saw none.
    EXPECT_EQ(work.runs.load(), 2);
}

// Messages may arrive on the test's thread or on the started one, so s_log is touched only under
// this mutex.
std::mutex s_logMutex;
std::string s_log;

// Puts the category in front, so a notice of category 2 begins with "2:". Text beyond 255
// characters is cut off.
void captureLog(int category, const char* format, va_list arguments)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, arguments);
    std::lock_guard<std::mutex> guard(s_logMutex);
    s_log += std::to_string(category) + ":" + text;
}

TEST_F(TSafeThreadTest, StartSuspendAndResumeAreLoggedAsPlayerNotices)
{
    setLogMessageService(captureLog);
    thread.start(throughSuspendPoint, &work, 0, "Logged", nullptr);
    thread.markForSuspend();
    work.release.store(true);
    while (!work.reachedSuspendPoint.load())
        pause();
    thread.resume();
    waitUntilEnded(thread);
    // Removed before the log is examined, so captureLog gets no messages from later tests.
    setLogMessageService(nullptr);
    std::lock_guard<std::mutex> guard(s_logMutex);
    for (const char* line : { "2:Thread Start: id=", "2:Mark thread for suspending: id=", "Marked for suspending\n",
             "2:Thread Resumed: id=" })
        EXPECT_NE(s_log.find(line), std::string::npos) << line;
}

} // namespace
} // namespace tapestry
