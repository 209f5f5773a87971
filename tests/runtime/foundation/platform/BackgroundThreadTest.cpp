#include "runtime/foundation/platform/BackgroundThread.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;

// A job that adds the numbers of its row range.
struct SumJob {
    const std::vector<int>* values;
    size_t first;
    size_t end;
    long long sum;
    char threadName[16];
};

void sumRows(void* data)
{
    auto* job = static_cast<SumJob*>(data);
    job->sum = 0;
    for (size_t i = job->first; i < job->end; ++i)
        job->sum += (*job->values)[i];
    pthread_getname_np(pthread_self(), job->threadName, sizeof(job->threadName));
}

class BackgroundThreadTest : public ::testing::Test {
protected:
    void SetUp() override { setBackgroundJobFunction(kJobFilterRows, sumRows); }
    void TearDown() override { setBackgroundJobFunction(kJobFilterRows, nullptr); }
    ScopedHeap m_heap;
};

TEST_F(BackgroundThreadTest, PoolSizeFollowsTheProcessorCount)
{
    struct Case {
        int32_t processors;
        bool disabled;
        int32_t workers;
    };
    for (const Case& c : { Case { 1, true, 0 }, Case { 2, false, 2 }, Case { 20, false, 16 } }) {
        BackgroundThreadManager pool(c.processors);
        EXPECT_EQ(pool.isDisabled(), c.disabled) << c.processors;
        EXPECT_EQ(pool.count(), c.workers) << c.processors;
        EXPECT_EQ(pool.acquireThreads(16, nullptr, true), c.workers) << c.processors;
    }
}

TEST_F(BackgroundThreadTest, OneWorkerStaysFreeUnlessTheCallerTakesAll)
{
    BackgroundThreadManager pair(2);
    EXPECT_EQ(pair.acquireThreads(15, nullptr, false), 1);

    BackgroundThreadManager pool(4);
    // Counting takes nothing.
    EXPECT_EQ(pool.acquireThreads(15, nullptr, false), 3);
    EXPECT_EQ(pool.acquireThreads(15, nullptr, false), 3);
    BackgroundThread* taken[16] = {};
    EXPECT_EQ(pool.acquireThreads(2, taken, false), 2);
    EXPECT_EQ(pool.acquireThreads(15, nullptr, false), 1);
    EXPECT_EQ(pool.acquireThreads(15, nullptr, true), 2);
    EXPECT_EQ(pool.acquireThreads(0, nullptr, true), 0);
    for (BackgroundThread* worker : { taken[0], taken[1] }) {
        worker->post(5, nullptr); // a type without work still completes
        worker->waitIdle();
    }
    EXPECT_EQ(pool.acquireThreads(15, nullptr, false), 3);
}

TEST_F(BackgroundThreadTest, WorkSplitOverTheAcquiredWorkersAndTheCaller)
{
    std::vector<int> values(100000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i % 1000);
    long long expected = 0;
    for (int v : values)
        expected += v;

    BackgroundThreadManager pool(8);
    for (int round = 0; round < 20; ++round) {
        BackgroundThread* workers[BackgroundThreadManager::kMaxThreads] = {};
        int32_t acquired = pool.acquireThreads(15, workers, false);
        ASSERT_EQ(acquired, 7);
        std::vector<SumJob> jobs(static_cast<size_t>(acquired) + 1);
        size_t band = values.size() / jobs.size();
        for (size_t i = 0; i < jobs.size(); ++i)
            jobs[i] = SumJob { &values, i * band, i + 1 == jobs.size() ? values.size() : (i + 1) * band, -1, {} };
        for (int32_t i = 0; i < acquired; ++i)
            workers[i]->post(kJobFilterRows, &jobs[static_cast<size_t>(i)]);
        sumRows(&jobs.back());
        for (int32_t i = 0; i < acquired; ++i)
            workers[i]->waitIdle();
        long long total = 0;
        for (const SumJob& job : jobs)
            total += job.sum;
        ASSERT_EQ(total, expected);
        EXPECT_STREQ(jobs.front().threadName, "BackgroundThrea");
        EXPECT_EQ(pool.acquireThreads(15, nullptr, false), 7);
    }
}

TEST_F(BackgroundThreadTest, AWorkerWhoseThreadEndedIsNotHandedOut)
{
    BackgroundThreadManager pool(3);
    // The worker's loop ends after its next job.
    EXPECT_FALSE(pool.thread(0)->thread().stop(0));
    pool.thread(0)->post(5, nullptr);
    for (int i = 0; i < 5000 && pool.thread(0)->thread().isRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(pool.thread(0)->thread().isRunning());
    pool.thread(0)->waitIdle(); // does not wait for a thread that ended
    BackgroundThread* workers[16] = {};
    EXPECT_EQ(pool.acquireThreads(15, workers, true), 2);
    EXPECT_NE(workers[0], pool.thread(0));
    for (int i = 0; i < 2; ++i) {
        workers[i]->post(5, nullptr);
        workers[i]->waitIdle();
    }
}

TEST_F(BackgroundThreadTest, JobsPostedAtOnceOrAfterTheWorkerWaitedAllRun)
{
    // A job posted right after the last one ended or after the worker has waited for a while runs
    // exactly once, and a pool ends promptly.
    std::vector<int> values(1000, 1);
    for (const int gapMs : { 0, 5 }) {
        auto pool = std::make_unique<BackgroundThreadManager>(2);
        for (int round = 0; round < 50; ++round) {
            BackgroundThread* worker = nullptr;
            ASSERT_EQ(pool->acquireThreads(1, &worker, false), 1);
            if (gapMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            SumJob job { &values, 0, values.size(), -1, {} };
            worker->post(kJobFilterRows, &job);
            worker->waitIdle();
            ASSERT_EQ(job.sum, 1000) << gapMs << " round " << round;
        }
        const auto start = std::chrono::steady_clock::now();
        pool.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// CPU time of the whole process and of the calling thread, in milliseconds.
double cpuMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

TEST_F(BackgroundThreadTest, WorkersAndTheirCallerUseNoProcessorWhileTheyWait)
{
    // Jobs a few milliseconds apart, each waited for while it sleeps: between jobs the workers
    // block on their start event and the caller on the done event, so the process uses about the
    // processor time of the jobs' own work, not the time between them.
    BackgroundThreadManager pool(4);
    BackgroundThread* workers[BackgroundThreadManager::kMaxThreads] = {};
    setBackgroundJobFunction(kJobPixelBlit, [](void*) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        const int32_t acquired = pool.acquireThreads(15, workers, true);
        ASSERT_EQ(acquired, 4);
        for (int32_t i = 0; i < acquired; ++i)
            workers[i]->post(kJobPixelBlit, nullptr);
        for (int32_t i = 0; i < acquired; ++i)
            workers[i]->waitIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double used = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    setBackgroundJobFunction(kJobPixelBlit, nullptr);
    // 160 jobs and their waits over about 160 ms of sleeps: well under a millisecond of processor
    // time each would be spent spinning.
    EXPECT_LT(used, 40.0) << "ms of processor time for " << kRounds * 4 << " jobs";
}

// Counts its runs.
void countRun(void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }

TEST_F(BackgroundThreadTest, AWithdrawnJobNeverRunsAndATakenOneRunsOnce)
{
    // A job withdrawn at once after its post, after spins of every length up to a few microseconds
    // (one of them lands while the worker takes the job), or from a worker that went to sleep:
    // whichever side gets it first, the job runs once (withdraw answers false) or never
    // (true), and either way the worker comes back to the pool and runs its next job once.
    setBackgroundJobFunction(kJobPixelBlit, countRun);
    struct Case {
        int spinStep;
        int gapMs;
        int rounds;
    };
    int withdrawn = 0;
    for (const Case& c : { Case { 0, 0, 100 }, Case { 10, 0, 1000 }, Case { 0, 6, 20 } }) {
        BackgroundThreadManager pool(2);
        for (int round = 0; round < c.rounds; ++round) {
            BackgroundThread* worker = nullptr;
            ASSERT_EQ(pool.acquireThreads(1, &worker, false), 1);
            if (c.gapMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
            std::atomic<int> first { 0 };
            std::atomic<int> second { 0 };
            worker->post(kJobPixelBlit, &first);
            std::atomic<int> spun { 0 };
            while (spun.fetch_add(1, std::memory_order_relaxed) < round * c.spinStep) { }
            const bool took = worker->withdraw();
            if (took)
                ++withdrawn;
            else
                worker->waitIdle();
            ASSERT_EQ(pool.acquireThreads(1, &worker, false), 1) << c.spinStep << " " << c.gapMs << " round " << round;
            worker->post(kJobPixelBlit, &second);
            worker->waitIdle();
            EXPECT_EQ(first.load(), took ? 0 : 1) << c.spinStep << " " << c.gapMs << " round " << round;
            EXPECT_EQ(second.load(), 1) << c.spinStep << " " << c.gapMs << " round " << round;
        }
    }
    setBackgroundJobFunction(kJobPixelBlit, nullptr);
    EXPECT_GT(withdrawn, 0);
}

} // namespace
} // namespace tapestry
