/*
 * Drives the page heap into its limits and checks who is told, what the caller gets and what
 * remains of the heap. At the hard limit the listeners are asked to free memory first; if that is
 * not enough, a request that may fail returns null and any other aborts to the thread's outermost
 * GCEnterFrame. The abort runs the unwind objects linked to that frame and makes enterRuntime
 * return false. The heap itself is destroyed only when the last frame of all threads has left, so
 * tests look at GCHeap::instance() after an abort before using the heap again. The remaining tests
 * cover frame nesting, system allocation, process exit, statistics and the leak report.
 */
#include "HeapTestSupport.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>

namespace tbgc {
namespace {

using test::fillHeapToLimit;
using test::OutputCapture;
using test::ScopedHeap;
using test::testConfig;
using StatusChange = std::pair<HeapStatus, HeapStatus>;
// A request for memory is announced with the same status on both sides, which tells it apart from
// a real status change.
constexpr StatusChange kFreeRequest { HeapStatus::FreeMemoryRequest, HeapStatus::FreeMemoryRequest };

// Keeps each notification in order and can run a hook that plays the part of a listener freeing
// memory.
class RecordingListener : public OOMListener {
public:
    void statusChanged(HeapStatus from, HeapStatus to) override
    {
        // Recorded before the hook runs, so notifications caused by the hook itself would come
        // later in the list.
        calls.emplace_back(from, to);
        // Calling an empty std::function throws, so tests that only record may leave the hook
        // unset.
        if (from == HeapStatus::FreeMemoryRequest && onRequest)
            onRequest();
    }
    size_t count(StatusChange change) const { return std::count(calls.begin(), calls.end(), change); }
    std::vector<StatusChange> calls;
    std::function<void()> onRequest;
};

// Links itself to the current frame when built, so it must be created inside one; the log is held
// by reference and has to outlive it.
class RecordingUnwind : public AbortUnwindObject {
public:
    RecordingUnwind(std::vector<int>& log, int id)
        : m_log(log)
        , m_id(id)
    {
        GCEnterFrame::current()->addAbortUnwind(this);
    }
    void unwind() override { m_log.push_back(m_id); }

private:
    std::vector<int>& m_log;
    int m_id;
};

GCHeapConfig limitedConfig(uint32_t hardLimit)
{
    GCHeapConfig config = testConfig();
    config.hardLimitPages = hardLimit;
    return config;
}

TEST(GCHeapLimits, HardLimitSignalsThenFailsOrAbortsToTheOutermostFrame)
{
    OutputCapture output;
    ScopedHeap heap(limitedConfig(1024));
    RecordingListener listener;
    heap->addOOMListener(&listener);
    fillHeapToLimit(*heap);
    ASSERT_EQ(heap->usedPages(), 1024u);
    EXPECT_TRUE(listener.calls.empty());

    // The page that would be the 1025th: listeners are asked first, then a may-fail request fails.
    EXPECT_EQ(heap->allocPages(1, kPagesExpand | kPagesCanFail), nullptr);
    EXPECT_GE(listener.count(kFreeRequest), 1u);
    // Equal counts mean that nothing but requests was announced: a failed request that was allowed
    // to fail causes no status change.
    EXPECT_EQ(listener.calls.size(), listener.count(kFreeRequest));
    EXPECT_EQ(heap->status(), HeapStatus::Normal);
    EXPECT_FALSE(output.contains("error: out of memory"));

    listener.calls.clear();
    std::vector<int> unwound;
    bool bodyFinished = false;
    bool nestedFinished = false;
    bool completed = enterRuntime([&] {
        RecordingUnwind first(unwound, 1);
        RecordingUnwind second(unwound, 2);
        RecordingUnwind third(unwound, 3);
        enterRuntime([&] {
            // Without kPagesCanFail this call does not return. The nested enterRuntime has no
            // registered frame of its own, so the abort passes it by and neither flag gets set.
            heap->allocPages(1);
            nestedFinished = true;
        });
        bodyFinished = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(nestedFinished);
    EXPECT_FALSE(bodyFinished);
    // Unwind objects run newest first, the reverse of their construction.
    EXPECT_EQ(unwound, (std::vector<int> { 3, 2, 1 }));
    EXPECT_EQ(output.count("error: out of memory\n"), 1u);
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_EQ(listener.calls.front(), kFreeRequest);
    // Leaving the frame announced the abort, and the last frame out destroyed the heap.
    EXPECT_EQ(listener.calls.back(), StatusChange(HeapStatus::Aborting, HeapStatus::Aborting));
    EXPECT_EQ(GCHeap::instance(), nullptr);
    EXPECT_TRUE(heapUnavailable());
}

TEST(GCHeapLimits, AListenerThatFreesMemoryLetsTheRequestSucceed)
{
    ScopedHeap heap(limitedConfig(1024));
    test::takeAllFreePages(*heap);
    // Uses up what the limit leaves: with 600 pages in use, big takes the other 424, and the 300
    // wanted below must come from the listener.
    void* big = heap->allocPages(1024 - heap->usedPages());
    RecordingListener listener;
    // std::exchange clears big before freePages runs, so a second request cannot free the same
    // pages twice.
    listener.onRequest = [&] {
        if (big)
            heap->freePages(std::exchange(big, nullptr));
    };
    heap->addOOMListener(&listener);
    EXPECT_NE(heap->allocPages(300), nullptr);
    EXPECT_EQ(listener.count(kFreeRequest), 1u);
    EXPECT_EQ(heap->status(), HeapStatus::Normal);
}

TEST(GCHeapLimits, SoftLimitCrossingIsAnnouncedOnceAndReturnsToNormal)
{
    GCHeapConfig config = testConfig();
    config.softLimitPages = 600;
    ScopedHeap heap(config);
    RecordingListener listener;
    heap->addOOMListener(&listener);
    // More than the listener's free-memory signal can win back by decommitting.
    size_t over = 600 - heap->usedPages() + 50;

    // With 520 pages in use, over is 80 + 50 = 130, which brings usage to 650, past the limit of
    // 600.
    heap->addExternalBytes(over * kPageSize);
    EXPECT_EQ(heap->status(), HeapStatus::SoftLimit);
    // Growing further while already above the limit must not announce it again.
    heap->addExternalBytes(kPageSize);
    void* more = heap->allocPages(300);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(listener.count({ HeapStatus::Normal, HeapStatus::SoftLimit }), 1u);

    // Above the soft limit a request that may fail gets nothing, even with free pages at hand.
    ASSERT_GT(heap->freeCommittedPages(), 0u);
    EXPECT_EQ(heap->allocPages(1, kPagesExpand | kPagesCanFail), nullptr);
    // The soft limit does not stop a request that has to succeed.
    EXPECT_NE(heap->allocPages(1), nullptr);

    heap->freePages(more);
    // Takes back both additions, the first of over pages and the single page after it.
    heap->removeExternalBytes((over + 1) * kPageSize);
    EXPECT_EQ(heap->status(), HeapStatus::Normal);
    EXPECT_EQ(listener.count({ HeapStatus::SoftLimit, HeapStatus::Normal }), 1u);
}

TEST(GCHeapLimits, FreeMemoryRequestsResumeWithTheListenerAfterTheOneThatSatisfiedThem)
{
    ScopedHeap heap;
    std::vector<char> asked;
    RecordingListener first;
    RecordingListener second;
    bool secondFrees = false;
    first.onRequest = [&] {
        asked.push_back('a');
        heap->removeExternalBytes(10 * kPageSize);
    };
    second.onRequest = [&] {
        asked.push_back('b');
        if (secondFrees)
            heap->removeExternalBytes(10 * kPageSize);
    };
    heap->addOOMListener(&first);
    heap->addOOMListener(&second);
    // Four answers of 10 pages each are expected in this test, so 40 pages keep the listeners from
    // removing more than was added.
    heap->addExternalBytes(40 * kPageSize);

    heap->requestExternalFreeMemory(kPageSize); // satisfied by the first
    heap->requestExternalFreeMemory(kPageSize); // the second frees nothing, the walk wraps to the first
    secondFrees = true;
    heap->requestExternalFreeMemory(kPageSize); // starts with the second again, which is enough
    // The requests contribute "a", then "ba", then "b".
    EXPECT_EQ(std::string(asked.begin(), asked.end()), "abab");

    // The first listener would have been next in turn; with it gone the walk goes on to the
    // second.
    heap->removeOOMListener(&first);
    heap->requestExternalFreeMemory(kPageSize);
    EXPECT_EQ(std::string(asked.begin(), asked.end()), "ababb");
}

TEST(GCHeapLimits, ExternalBytesCountAsUsedPages)
{
    ScopedHeap heap(limitedConfig(2048));
    size_t before = heap->usedPages();
    // The 17 bytes stay in the byte count but do not make up another page.
    heap->addExternalBytes(100 * kPageSize + 17);
    EXPECT_EQ(heap->usedPages(), before + 100);
    EXPECT_EQ(heap->externalBytes(), 100 * kPageSize + 17);
    // Adding external bytes has no way to report failure to its caller, so passing the 2048 page
    // limit aborts.
    bool completed = enterRuntime([&] { heap->addExternalBytes(4096 * kPageSize); });
    EXPECT_FALSE(completed);
    EXPECT_EQ(GCHeap::instance(), nullptr);
}

TEST(GCEnterFrame, OnlyTheOutermostFrameRegisters)
{
    ScopedHeap heap;
    EXPECT_EQ(GCEnterFrame::current(), nullptr);
    {
        GCEnterFrame outer;
        EXPECT_TRUE(outer.isRegistered());
        EXPECT_EQ(heap->enterCount(), 1u);
        {
            // A nested frame leaves the current frame and the enter count alone, so an abort goes
            // to the outermost one.
            GCEnterFrame inner;
            EXPECT_FALSE(inner.isRegistered());
            EXPECT_EQ(heap->enterCount(), 1u);
            EXPECT_EQ(GCEnterFrame::current(), &outer);
        }
        EXPECT_EQ(GCEnterFrame::current(), &outer);
    }
    EXPECT_EQ(GCEnterFrame::current(), nullptr);
    EXPECT_EQ(heap->enterCount(), 0u);
}

TEST(GCEnterFrame, AbortUnwindObjectsUnlinkThemselvesWhenDestroyed)
{
    ScopedHeap heap;
    GCEnterFrame frame;
    std::vector<int> log;
    RecordingUnwind first(log, 1);
    {
        RecordingUnwind second(log, 2);
        RecordingUnwind third(log, 3);
        // Takes out the newest object by hand; its destructor then runs on an object that is
        // already unlinked.
        frame.removeAbortUnwind(&third);
        EXPECT_FALSE(third.isLinked());
        EXPECT_EQ(frame.abortUnwindHead(), &second);
    }
    // Leaving the block unlinked the second object too; otherwise the list would point at a dead
    // stack object.
    EXPECT_EQ(frame.abortUnwindHead(), &first);
    // Only the object still linked runs, and it is unlinked as well, so its destructor finds
    // nothing left to undo.
    frame.unwindAll();
    EXPECT_EQ(log, std::vector<int> { 1 });
    EXPECT_EQ(frame.abortUnwindHead(), nullptr);
    EXPECT_FALSE(first.isLinked());
}

TEST(EnterRuntime, RunsNothingWithoutAHeap)
{
    bool ran = false;
    // False also means that the body never started, not only that it was cut short.
    EXPECT_FALSE(enterRuntime([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(EnterRuntime, AfterAnAbortOtherThreadsStayOutUntilTheLastFrameLeaves)
{
    OutputCapture output;
    ScopedHeap heap(limitedConfig(1024));
    std::atomic<bool> entered { false };
    std::atomic<bool> release { false };
    std::thread worker([&] {
        enterRuntime([&] {
            entered = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    // The worker must be inside before the abort, or it would be refused entry and this loop would
    // never end.
    while (!entered)
        std::this_thread::yield();

    // Unwinds this thread's frame only; the worker's body keeps running.
    EXPECT_FALSE(enterRuntime([&] { heap->allocPages(4096); }));
    ASSERT_NE(GCHeap::instance(), nullptr); // the worker's frame keeps it
    EXPECT_EQ(heap->status(), HeapStatus::Aborting);
    EXPECT_TRUE(heapUnavailable());
    bool ran = false;
    EXPECT_FALSE(enterRuntime([&] { ran = true; }));
    EXPECT_FALSE(ran);

    release = true;
    // Joining first makes sure the worker's frame, the last one, has left before the heap is
    // looked up.
    worker.join();
    EXPECT_EQ(GCHeap::instance(), nullptr);
}

TEST(GCHeapAbort, TooLargeRequestsAbortWithTheirOwnMessage)
{
    OutputCapture output;
    ScopedHeap heap;
    // 2^20 items of 2^13 bytes make 2^33 bytes, which fits in size_t: the size is refused, not an
    // overflowing product.
    EXPECT_FALSE(enterRuntime([] { runtimeCalloc(size_t(1) << 20, size_t(1) << 13); }));
    EXPECT_TRUE(output.contains("Implementation limit exceeded: attempting to allocate too-large object\nerror: out "
                                "of memory\n"));
}

TEST(GCHeapAbort, InconsistentHeapStateIsReportedThenAborts)
{
    OutputCapture output;
    ScopedHeap heap;
    int local = 0;
    // A stack address was never handed out by the heap, so freeing it is reported and then ends
    // like running out of memory.
    EXPECT_FALSE(enterRuntime([&] { heap->freePages(&local); }));
    EXPECT_TRUE(output.contains("Inconsistent heap state: "));
    EXPECT_TRUE(output.contains("error: out of memory\n"));
}

// Death tests match their pattern against the child's standard error, so the heap's output has to
// be sent there.
void printToStandardError(const char* text) { std::fputs(text, stderr); }

TEST(GCHeapDeathTest, AnExitCodeEndsTheProcessWhenMemoryRunsOut)
{
    GCHeapConfig config = limitedConfig(1024);
    config.exitCodeOnOOM = 3;
    // The statement runs in a child process, so the hook and the heap set up in it do not reach
    // the other tests. With an exit code configured, the process ends even though there is a frame
    // to unwind to.
    EXPECT_EXIT(
        {
            mvmplus::setPlatformOutputHook(printToStandardError);
            GCHeap::init(config);
            enterRuntime([] { GCHeap::instance()->allocPages(2000); });
        },
        testing::ExitedWithCode(3), "error: out of memory");
}

TEST(GCHeapDeathTest, RunningOutOfMemoryWithoutAnEnterFrameEndsTheProcess)
{
    // There is no frame to unwind to here, so the abort can only end the process.
    EXPECT_DEATH(
        {
            mvmplus::setPlatformOutputHook(printToStandardError);
            GCHeap::init(limitedConfig(1024));
            GCHeap::instance()->allocPages(2000);
        },
        "error: out of memory");
}

TEST(SysAlloc, FailureAsksListenersOnceThenFailsOrAborts)
{
    OutputCapture output;
    ScopedHeap heap;
    RecordingListener listener;
    heap->addOOMListener(&listener);
    // 2^62 bytes is more than a 64-bit system can map, so the failure does not depend on the
    // machine's memory.
    const size_t impossible = size_t(1) << 62;
    EXPECT_EQ(sysAlloc(impossible, kSysAllocCanFail), nullptr);
    EXPECT_EQ(sysAllocNullForZero(0, 0), nullptr);
    EXPECT_EQ(sysAllocNullForZero(impossible, 1), nullptr);
    EXPECT_EQ(sysAllocOnce(impossible, true), nullptr);
    // None of the calls that may fail has bothered the listeners.
    EXPECT_TRUE(listener.calls.empty());

    auto* zeroed = static_cast<unsigned char*>(sysAlloc(64, kSysAllocZero));
    EXPECT_EQ(std::count(zeroed, zeroed + 64, 0), 64);
    sysFree(zeroed);
    sysFreeIfSet(nullptr);

    // Without kSysAllocCanFail the listeners get one chance, then the call aborts to the frame.
    EXPECT_FALSE(enterRuntime([&] { sysAlloc(impossible); }));
    EXPECT_EQ(listener.count(kFreeRequest), 1u);
    EXPECT_TRUE(output.contains("error: out of memory\n"));
}

TEST(GCHeapStats, GrossStatisticsAndLeakReport)
{
    OutputCapture output;
    GCHeapConfig config = testConfig();
    config.verbose = true;
    // Set up by hand because the test needs the value that destroy() returns.
    GCHeap::init(config);
    GCHeap* heap = GCHeap::instance();
    auto* gc = new GC(heap);
    heap->printMemoryStats();
    for (const char* line : { "[mem] GC 0x", "[mem] ------- gross stats -----\n", "[mem] private ", "[mem]\t tbgc ",
             "[mem]\t\t unmanaged ", "[mem]\t\t managed ", "[mem]\t\t free ", "[mem]\t other ",
             "[mem] \tunmanaged overhead ", "[mem] \tmanaged overhead ", "[mem] number of collectors 1\n",
             "[mem] -------- gross stats end -----\n", "PARTITION 0\n" })
        EXPECT_TRUE(output.contains(line)) << line;
    // The collector goes before the heap does, leaving only the two deliberate leaks below.
    delete gc;

    void* item = heap->fixedMalloc().alloc(100);
    void* run = heap->allocPages(3);
    ASSERT_NE(item, nullptr);
    // The 100 bytes asked for are counted as 104, the next multiple of 8. The leaked page run is
    // not part of this total; it gets a line of its own.
    EXPECT_EQ(GCHeap::destroy(), 104u);
    EXPECT_TRUE(output.contains("Leaked 104 bytes in FixedMalloc slice 0\n"));
    char expected[64];
    std::snprintf(expected, sizeof(expected), "[0] Block 0x%lx not freed\n", reinterpret_cast<unsigned long>(run));
    EXPECT_TRUE(output.contains(expected));
    // One line for the run of three pages, not one for each page.
    EXPECT_EQ(output.count("not freed"), 1u);
}

} // namespace
} // namespace tbgc
