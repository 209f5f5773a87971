#include "runtime/vm/workers/SafepointManager.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::eventually;

// A thread that takes part in the protocol as a thread running script does: registered with an
// interrupt word, which it polls; a safepoint request parks it, as the core's interrupt check does.
struct Runner {
    Runner(SafepointManager* manager, int32_t isolateId)
        : manager(manager)
    {
        record.isolateId = isolateId;
        record.pollWord = &word;
    }
    ~Runner() { finish(); }

    void start(std::function<void(Runner*)> action = nullptr)
    {
        thread = std::thread([this, action] {
            manager->registerRecord(&record);
            registered.store(true);
            while (!stop.load()) {
                poll();
                if (action)
                    action(this);
            }
            manager->unregisterRecord(&record);
        });
        ASSERT_TRUE(eventually([this] { return registered.load(); }));
    }
    void poll()
    {
        int32_t expected = SafepointManager::kInterruptSafepoint;
        if (word.compare_exchange_strong(expected, 0)) {
            parks.fetch_add(1);
            enterSafepointIfRequested();
        }
    }
    void finish()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }

    SafepointManager* manager;
    std::atomic<int32_t> word { 0 };
    SafepointRecord record;
    std::atomic<bool> registered { false };
    std::atomic<bool> stop { false };
    std::atomic<int> parks { 0 };
    std::thread thread;
};

// Records what it saw of the other threads while it ran.
struct WatchingTask final : SafepointTask {
    void run() override
    {
        if (active.fetch_add(1) != 0)
            overlapped.store(true);
        for (SafepointRecord* record : watched) {
            if (record->state.load() != SafepointRecord::kSafe)
                sawRunning.store(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        active.fetch_sub(1);
        runs.fetch_add(1);
    }
    std::vector<SafepointRecord*> watched;
    std::atomic<int> active { 0 };
    std::atomic<int> runs { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<bool> sawRunning { false };
};

TEST(SafepointManagerTest, TwoRequestersAreServedOneAfterTheOther)
{
    SafepointManager manager;
    WatchingTask task;
    std::atomic<bool> go { false };
    Runner bystander(&manager, 3);
    std::vector<std::unique_ptr<Runner>> requesters;
    for (int32_t id = 1; id <= 2; ++id)
        requesters.push_back(std::make_unique<Runner>(&manager, id));
    task.watched = { &bystander.record, &requesters[0]->record, &requesters[1]->record };
    bystander.start();
    for (auto& requester : requesters) {
        auto requested = std::make_shared<bool>(false);
        requester->start([&, requested](Runner*) {
            if (*requested || !go.load())
                return;
            *requested = true;
            manager.requestSafepoint(&task);
        });
    }
    go.store(true);
    ASSERT_TRUE(eventually([&] { return task.runs.load() == 2; }));
    EXPECT_FALSE(task.overlapped.load());
    EXPECT_FALSE(task.sawRunning.load());
    EXPECT_GE(bystander.parks.load(), 1);
    // The second requester leaves the manager just after its task has run.
    EXPECT_TRUE(eventually([&] { return manager.requester() == 0u; }));
    for (auto& requester : requesters)
        requester->finish();
    bystander.finish();
    EXPECT_EQ(manager.records(), nullptr);
}

// A thread whose word holds the script time-out is not marked: the requester backs off, and
// retries once that thread has handled its interrupt and changed state.
TEST(SafepointManagerTest, RequesterThatMeetsAPendingInterruptRetries)
{
    SafepointManager manager;
    WatchingTask task;
    std::atomic<bool> handleTimeout { false };
    WaitNotifyMonitor elsewhere;
    Runner timedOut(&manager, 2);
    timedOut.word.store(1);
    timedOut.start([&](Runner* runner) {
        if (!handleTimeout.load() || runner->word.load() != 1)
            return;
        runner->word.store(0);
        // Leaving the script blocks for a moment: a change of state the requester hears of.
        elsewhere.lock()->lock();
        safepointAwareTimedWait(&elsewhere, 1);
        elsewhere.lock()->unlock();
    });
    task.watched = { &timedOut.record };
    // Declared before the runner, whose thread reads it until the runner is destroyed.
    std::atomic<bool> requested { false };
    Runner requester(&manager, 1);
    requester.start([&](Runner*) {
        if (requested.exchange(true))
            return;
        manager.requestSafepoint(&task);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(task.runs.load(), 0);
    EXPECT_EQ(timedOut.word.load(), 1);
    handleTimeout.store(true);
    ASSERT_TRUE(eventually([&] { return task.runs.load() == 1; }));
    EXPECT_FALSE(task.sawRunning.load());
    EXPECT_GE(timedOut.parks.load(), 1);
}

// The watchdog's request: a thread outside the protocol asks the running threads to stop at their
// next poll and goes on at once, also while a thread has another interrupt pending (a request that
// waited for that one would wait as long as its script runs). The polling thread stops; the one
// with the time-out pending keeps it.
TEST(SafepointManagerTest, AStopAtTheNextPollIsAskedWithoutWaiting)
{
    SafepointManager manager;
    Runner timedOut(&manager, 1);
    timedOut.word.store(1);
    timedOut.start();
    Runner busy(&manager, 2);
    busy.start();
    EXPECT_EQ(manager.requestStopAtNextPoll(), 1);
    ASSERT_TRUE(eventually([&] { return busy.parks.load() >= 1 && manager.stopsServed() >= 1; }));
    EXPECT_EQ(timedOut.word.load(), 1);
    EXPECT_EQ(timedOut.parks.load(), 0);

    // While a request holds the manager, the stop asks nothing and does not wait for it.
    struct AskingTask final : SafepointTask {
        void run() override
        {
            std::thread asker([this] { asked = manager->requestStopAtNextPoll(); });
            asker.join();
        }
        SafepointManager* manager = nullptr;
        int32_t asked = -1;
    } task;
    task.manager = &manager;
    timedOut.word.store(0);
    manager.requestSafepoint(&task);
    EXPECT_EQ(task.asked, 0);
}

// A thread blocked in a safepoint-aware wait is not marked and does not hold up the request; woken
// during the task, it stays blocked until the task is done.
TEST(SafepointManagerTest, BlockedWaiterStaysSafeUntilTheTaskIsDone)
{
    SafepointManager manager;
    WaitNotifyMonitor monitor;
    std::atomic<int32_t> word { 0 };
    std::atomic<bool> waiting { false };
    std::atomic<bool> woke { false };
    SafepointRecord waiterRecord;
    waiterRecord.isolateId = 2;
    waiterRecord.pollWord = &word;
    std::thread waiter([&] {
        manager.registerRecord(&waiterRecord);
        monitor.lock()->lock();
        waiting.store(true);
        safepointAwareWait(&monitor);
        woke.store(true);
        monitor.lock()->unlock();
        manager.unregisterRecord(&waiterRecord);
    });
    ASSERT_TRUE(eventually([&] { return waiting.load() && waiterRecord.state.load() == SafepointRecord::kSafe; }));

    // During the task another thread (one outside the protocol: a task takes no lock of the worker
    // runtime) wakes the waiter.
    std::atomic<bool> wake { false };
    std::thread waker([&] {
        while (!wake.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        monitor.lock()->lock();
        monitor.notifyAll();
        monitor.lock()->unlock();
    });
    struct WakingTask final : SafepointTask {
        void run() override
        {
            markedWord = word->load();
            wake->store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            wokeDuringTask = woke->load();
        }
        std::atomic<int32_t>* word;
        std::atomic<bool>* wake;
        std::atomic<bool>* woke;
        int32_t markedWord = -1;
        bool wokeDuringTask = true;
    } task;
    task.word = &word;
    task.wake = &wake;
    task.woke = &woke;
    // Declared before the runner, whose thread reads it until the runner is destroyed.
    std::atomic<bool> requested { false };
    Runner requester(&manager, 1);
    requester.start([&](Runner*) {
        if (!requested.exchange(true))
            manager.requestSafepoint(&task);
    });
    waker.join();
    waiter.join();
    EXPECT_EQ(task.markedWord, 0);
    EXPECT_FALSE(task.wokeDuringTask);
    EXPECT_TRUE(woke.load());
}

TEST(SafepointManagerTest, NestedRecordShadowsTheOuterOne)
{
    SafepointManager outerManager;
    SafepointManager innerManager;
    SafepointRecord outer;
    SafepointRecord inner;
    outerManager.registerRecord(&outer);
    EXPECT_EQ(SafepointManager::currentRecord(), &outer);
    EXPECT_EQ(outer.outer, nullptr);
    innerManager.registerRecord(&inner);
    EXPECT_EQ(SafepointManager::currentRecord(), &inner);
    EXPECT_EQ(inner.outer, &outer);
    EXPECT_EQ(outer.state.load(), SafepointRecord::kSafe);
    EXPECT_EQ(outer.stackTop.load(), &inner);
    innerManager.unregisterRecord(&inner);
    EXPECT_EQ(SafepointManager::currentRecord(), &outer);
    EXPECT_EQ(outer.state.load(), SafepointRecord::kRunning);
    EXPECT_EQ(inner.manager.load(), nullptr);
    outerManager.unregisterRecord(&outer);
    EXPECT_EQ(SafepointManager::currentRecord(), nullptr);
}

TEST(SafepointManagerTest, RequestWithoutOtherThreadsRunsTheTaskAtOnce)
{
    SafepointManager manager;
    manager.setCpuCount(0);
    EXPECT_EQ(manager.cpuCount(), 1);
    WatchingTask task;
    manager.requestSafepoint(&task);
    std::atomic<int32_t> word { SafepointManager::kInterruptSafepoint };
    SafepointRecord own;
    own.pollWord = &word;
    own.isolateId = 1;
    manager.registerRecord(&own);
    manager.requestSafepoint(&task);
    // A request left on the requester's own word is cleared.
    EXPECT_EQ(word.load(), 0);
    word.store(1);
    manager.requestSafepoint(&task);
    EXPECT_EQ(word.load(), 1);
    manager.unregisterRecord(&own);
    EXPECT_EQ(task.runs.load(), 3);
}

} // namespace
} // namespace tapestry
