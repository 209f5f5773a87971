#include "runtime/services/BackgroundWorkManager.h"

#include "runtime/foundation/platform/Clock.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/QueuePlayer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// Records what happens to it in a shared log; may hold its run until a gate opens.
struct Log {
    std::mutex lock;
    std::vector<std::string> entries;
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(entry);
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return entries;
    }
};

class RecordingItem final : public BackgroundWorkItem {
public:
    RecordingItem(Log& log, std::string name, std::atomic<bool>* gate = nullptr)
        : m_log(log)
        , m_name(std::move(name))
        , m_gate(gate)
    {
    }
    ~RecordingItem() override { m_log.add("destroy " + m_name); }
    void run(BackgroundWorkContext& context) override
    {
        while (m_gate && !m_gate->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_workerThread = std::this_thread::get_id();
        m_log.add(std::string("run ") + m_name + (context.fileSystem() ? "" : " no file system"));
    }
    void deliver(ASyncPlayer*) override
    {
        if (m_cancelled)
            return;
        m_log.add("deliver " + m_name + (std::this_thread::get_id() == m_workerThread ? " on the worker" : ""));
    }
    void cancel() override
    {
        m_cancelled = true;
        m_log.add("cancel " + m_name);
    }

private:
    Log& m_log;
    std::string m_name;
    std::atomic<bool>* m_gate;
    std::thread::id m_workerThread;
    bool m_cancelled = false;
};

// Counts its waits and idle ends; an idle end is only counted.
class CountingManager final : public BackgroundWorkManager {
public:
    using BackgroundWorkManager::BackgroundWorkManager;
    std::atomic<int> waits { 0 };
    int idleEnds = 0;

protected:
    void beforeWait() override { ++waits; }
    void idleShutdown() override { ++idleEnds; }
};

class BackgroundWork : public ::testing::Test {
protected:
    ~BackgroundWork() override
    {
        registry.shutdownPlayer(&player);
        waitUntil([&] {
            registry.reapFinished(nullptr);
            return !findCancelledNetworkASync(registry, registry.lastId());
        });
    }
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    QueuePlayer player { registry };
    Log log;
};

TEST_F(BackgroundWork, ItemsRunOnTheWorkerAndDeliverInQueueOrderOnThePlayerThread)
{
    auto* manager = new BackgroundWorkManager(&player, &registry);
    ASSERT_TRUE(manager->start());
    for (const char* name : { "A", "B", "C" })
        ASSERT_TRUE(manager->enqueue(new RecordingItem(log, name)));
    ASSERT_TRUE(waitUntil([&] { return log.snapshot().size() == 3; }));
    player.drain();
    std::vector<std::string> expected { "run A", "run B", "run C", "deliver A", "destroy A", "deliver B", "destroy B",
        "deliver C", "destroy C" };
    EXPECT_EQ(log.snapshot(), expected);
    manager->stop();
    manager->cancel();
}

TEST_F(BackgroundWork, AnIdleMessageIsPostedOncePerTimeoutOnlyWithoutOutstandingResults)
{
    VirtualClock clock;
    auto* manager = new CountingManager(&player, &registry);
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(waitUntil([&] { return manager->waits == 1; }));
    clock.advanceMs(9999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.drain();
    EXPECT_EQ(manager->idleEnds, 0);
    EXPECT_EQ(manager->waits, 1);

    for (int timeout = 1; timeout <= 2; ++timeout) {
        clock.advanceMs(10000);
        ASSERT_TRUE(waitUntil([&] { return manager->waits == timeout + 1; }));
        player.drain();
        EXPECT_EQ(manager->idleEnds, timeout);
    }

    // A result still on its way to the player holds the idle message back.
    ASSERT_TRUE(manager->enqueue(new RecordingItem(log, "A")));
    ASSERT_TRUE(waitUntil([&] { return manager->waits == 4; }));
    clock.advanceMs(10000);
    ASSERT_TRUE(waitUntil([&] { return manager->waits == 5; }));
    player.drain();
    EXPECT_EQ(manager->idleEnds, 2);
    EXPECT_EQ(log.snapshot().back(), "destroy A");
    clock.advanceMs(10000);
    ASSERT_TRUE(waitUntil([&] { return manager->waits == 6; }));
    player.drain();
    EXPECT_EQ(manager->idleEnds, 3);

    manager->stop();
    manager->cancel();
    ASSERT_TRUE(waitUntil([&] { return !manager->isThreadRunning(); }));
}

TEST_F(BackgroundWork, StoppingDestroysQueuedItemsUnrunAndDropsTheRunningOnesResult)
{
    std::atomic<bool> gate { false };
    auto* manager = new BackgroundWorkManager(&player, &registry);
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->enqueue(new RecordingItem(log, "A", &gate)));
    ASSERT_TRUE(waitUntil([&] { return manager->isQueueEmpty(); }));
    for (const char* name : { "B", "C", "D" })
        ASSERT_TRUE(manager->enqueue(new RecordingItem(log, name)));
    manager->cancel();
    manager->stop();
    std::vector<std::string> expected { "cancel A", "cancel B", "destroy B", "cancel C", "destroy C", "cancel D",
        "destroy D" };
    EXPECT_EQ(log.snapshot(), expected);

    // Nothing more is taken; the running item completes and its result is dropped unrun.
    EXPECT_FALSE(manager->enqueue(new RecordingItem(log, "E")));
    gate = true;
    ASSERT_TRUE(waitUntil([&] { return !manager->isThreadRunning(); }));
    player.drain();
    expected.insert(expected.end(), { "cancel E", "destroy E", "run A", "destroy A" });
    EXPECT_EQ(log.snapshot(), expected);
}

TEST_F(BackgroundWork, AnIdleEndLetsTheNextRequestMakeANewManagerAndThread)
{
    VirtualClock clock;
    BackgroundWorkManager* first = BackgroundWorkManager::sharedBackgroundWorkManager(&player, &registry);
    EXPECT_EQ(BackgroundWorkManager::sharedBackgroundWorkManager(&player, &registry), first);
    int32_t firstId = first->id();
    ASSERT_TRUE(
        BackgroundWorkManager::queueOnSharedBackgroundWorkManager(&player, new RecordingItem(log, "A"), &registry));
    ASSERT_TRUE(waitUntil([&] { return log.snapshot().size() == 1; }));
    player.drain();

    // An item that arrives between the idle message and its handling keeps the manager.
    clock.advanceMs(10000);
    ASSERT_TRUE(waitUntil([&] { return player.pending() == 1; }));
    ASSERT_TRUE(first->enqueue(new RecordingItem(log, "B")));
    ASSERT_TRUE(waitUntil([&] { return log.snapshot().size() == 4; }));
    player.drain();
    EXPECT_FALSE(first->isCancelled());
    EXPECT_EQ(BackgroundWorkManager::sharedBackgroundWorkManager(&player, &registry), first);
    EXPECT_EQ(log.snapshot().back(), "destroy B");

    // Ten quiet seconds end it: cancelled, thread gone, reaped.
    clock.advanceMs(10000);
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return first->isCancelled();
    }));
    ASSERT_TRUE(waitUntil([&] { return !first->isThreadRunning(); }));
    registry.reapFinished(nullptr);
    EXPECT_EQ(findCancelledNetworkASync(registry, firstId), nullptr);

    BackgroundWorkManager* second = BackgroundWorkManager::sharedBackgroundWorkManager(&player, &registry);
    EXPECT_NE(second->id(), firstId);
    EXPECT_TRUE(second->isThreadRunning());
    ASSERT_TRUE(second->enqueue(new RecordingItem(log, "C")));
    ASSERT_TRUE(waitUntil([&] { return log.snapshot().size() == 7; }));
    player.drain();
    EXPECT_EQ(log.snapshot().back(), "destroy C");
    second->stop();
    second->cancel();
}

} // namespace
} // namespace tapestry
