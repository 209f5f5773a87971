#include "runtime/player/ThreadList.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;

struct Gate {
    std::atomic<bool> open { false };
    std::atomic<int> running { 0 };
    std::atomic<int> passedSuspendPoint { 0 };
};

struct Worker {
    Gate* gate;
    TSafeThread thread { kThreadRoleGeneric };
};

int waitAtGateThenSuspendPoint(void* argument)
{
    auto* worker = static_cast<Worker*>(argument);
    worker->gate->running.fetch_add(1);
    while (!worker->gate->open.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker->thread.suspendIfRequested();
    worker->gate->passedSuspendPoint.fetch_add(1);
    return 0;
}

void waitFor(const std::atomic<int>& counter, int value)
{
    for (int i = 0; i < 10000 && counter.load() < value; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ThreadList, AThirtySecondThreadRunsUnregistered)
{
    ScopedHeap heap;
    Gate gate;
    ThreadList list;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 32; ++i) {
        workers.push_back(std::make_unique<Worker>());
        workers.back()->gate = &gate;
        workers.back()->thread.start(waitAtGateThenSuspendPoint, workers.back().get(), 0, "Listed", &list);
    }
    waitFor(gate.running, 32);
    EXPECT_EQ(gate.running.load(), 32);
    EXPECT_EQ(list.count(), 31u);
    EXPECT_FALSE(list.contains(&workers.back()->thread));

    gate.open.store(true);
    waitFor(gate.passedSuspendPoint, 32);
    for (auto& worker : workers)
        EXPECT_TRUE(worker->thread.stop(5000));
    // Each thread left the list when it ended.
    EXPECT_EQ(list.count(), 0u);
}

TEST(ThreadList, PauseSuspendsEveryRegisteredThreadAtItsSuspendPoint)
{
    ScopedHeap heap;
    Gate gate;
    ThreadList list;
    Worker workers[3];
    for (Worker& worker : workers) {
        worker.gate = &gate;
        worker.thread.start(waitAtGateThenSuspendPoint, &worker, 0, "Pausable", &list);
    }
    waitFor(gate.running, 3);
    list.suspendAll();
    gate.open.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate.passedSuspendPoint.load(), 0);

    list.resumeAll();
    waitFor(gate.passedSuspendPoint, 3);
    EXPECT_EQ(gate.passedSuspendPoint.load(), 3);
}

// A list that goes before its threads end (its player closed while a connection's thread still
// reads): a thread it had suspended goes on, none joins it any more, and each ends later without
// touching the list's storage (AddressSanitizer sees a removal from freed memory).
TEST(ThreadList, ThreadsThatOutliveTheirListEndWithoutReachingIt)
{
    ScopedHeap heap;
    Gate gate;
    auto list = std::make_unique<ThreadList>();
    Worker workers[2];
    for (int i = 0; i < 2; ++i) {
        workers[i].gate = &gate;
        ASSERT_TRUE(workers[i].thread.start(waitAtGateThenSuspendPoint, &workers[i], 0, "Outliving", list.get()));
    }
    waitFor(gate.running, 2);
    EXPECT_EQ(list->count(), 2u);
    list->suspendAll();
    list.reset();

    gate.open.store(true);
    waitFor(gate.passedSuspendPoint, 2);
    EXPECT_EQ(gate.passedSuspendPoint.load(), 2) << "the list's end let its suspended threads go on";
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(workers[i].thread.stop(5000));
}

} // namespace
} // namespace tapestry
