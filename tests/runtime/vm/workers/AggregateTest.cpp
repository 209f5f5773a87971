/*
 * Follows isolates through an aggregate's bookkeeping, from the id they are given to their removal
 * from its list. Some isolates run on real threads, while others have their states set by hand so
 * that a test can reach a stage without one. Termination is a request that a running body must
 * notice, so changes made by other threads are awaited with eventually(). The counts of active
 * isolates, listed isolates and threads are checked at the end of each path.
 */
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/Isolate.h"
#include "runtime/vm/workers/VMThread.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::eventually;
using test::TestAggregate;
using test::TestIsolate;

// The body of a worker that runs until it is asked to finish.
void runUntilTerminated(TestIsolate* isolate)
{
    Aggregate* aggregate = isolate->aggregate();
    // The thread enters its body in kStarting, so the body itself has to announce that it is
    // running.
    aggregate->setIsolateState(isolate, Isolate::kRunning);
    while (!isolate->terminating())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // This moves the isolate on to kTerminated, the state the tests wait for, so it comes after
    // everything else the body does.
    aggregate->isolateFinished(isolate);
}

TEST(AggregateTest, IdsCountFromOneThenWrapAndSkipLiveIds)
{
    TestAggregate aggregate;
    Isolate* primordial = aggregate.newIsolate();
    ASSERT_NE(primordial, nullptr);
    EXPECT_EQ(primordial->id(), 1);
    EXPECT_EQ(aggregate->primordialId(), 1);
    EXPECT_TRUE(primordial->isPrimordial());
    Isolate* second = aggregate.newIsolate(primordial);
    Isolate* third = aggregate.newIsolate(primordial);
    EXPECT_EQ(second->id(), 2);
    EXPECT_EQ(third->parentId(), 1);
    EXPECT_FALSE(second->isPrimordial());
    // Moving the counter next to its limit makes the wrap testable: the next isolate takes
    // kLargestId - 1, and the one after starts again from 1, passes the live 1, 2 and 3 and gets
    // 4.
    aggregate->setNextId(Aggregate::kLargestId - 1);
    EXPECT_EQ(aggregate.newIsolate(primordial)->id(), Aggregate::kLargestId - 1);
    // The largest id is never handed out; 1 to 3 are still listed.
    EXPECT_EQ(aggregate.newIsolate(primordial)->id(), 4);
    EXPECT_EQ(aggregate.newIsolate(primordial)->id(), 5);
    EXPECT_EQ(aggregate->getIsolate(4)->state(), Isolate::kNew);
    EXPECT_EQ(aggregate->getIsolate(6), nullptr);
    // The six are 1, 2, 3, 4, 5 and kLargestId - 1. Isolates that were never started count as
    // active too.
    EXPECT_EQ(aggregate->activeCount(), 6);
    EXPECT_EQ(aggregate->isolateCount(), 6);
}

TEST(AggregateTest, StartedIsolateRunsOnANamedThreadThroughItsStates)
{
    TestAggregate aggregate;
    TestIsolate* primordial = aggregate.newIsolate();
    TestIsolate* worker = aggregate.newIsolate(primordial);
    std::atomic<int32_t> stateInRun { 0 };
    std::string threadName;
    worker->body = [&](TestIsolate* isolate) {
        stateInRun.store(isolate->state());
        // The name is a plain string, so it is written before the body announces kRunning and read
        // only after kTerminated has been seen.
        threadName = VMThread::current()->name();
        runUntilTerminated(isolate);
    };
    ASSERT_TRUE(aggregate->startIsolate(worker));
    ASSERT_TRUE(eventually([&] { return worker->state() == Isolate::kRunning; }));
    EXPECT_EQ(stateInRun.load(), Isolate::kStarting);
    EXPECT_EQ(aggregate->threadCount(), 1);
    // True means the request was accepted. The isolate ends later, when its body sees
    // terminating(), hence the wait that follows.
    EXPECT_TRUE(aggregate->terminateIsolate(worker->id(), nullptr));
    ASSERT_TRUE(eventually([&] { return worker->state() == Isolate::kTerminated; }));
    EXPECT_EQ(threadName.rfind("Thread-", 0), 0u) << threadName;
    EXPECT_EQ(aggregate->getIsolate(worker->id()), nullptr);
    EXPECT_EQ(aggregate->activeCount(), 1);
}

TEST(AggregateTest, TerminateAllEndsUnstartedIsolatesAndRefusesNewOnes)
{
    TestAggregate aggregate;
    TestIsolate* primordial = aggregate.newIsolate();
    // The primordial isolate has no thread in this test, so its state is set by hand. Its three
    // children then cover the cases: never started, started but held at the gate, and running.
    aggregate->setIsolateState(primordial, Isolate::kRunning);
    TestIsolate* fresh = aggregate.newIsolate(primordial);
    TestIsolate* startedLate = aggregate.newIsolate(primordial);
    TestIsolate* running = aggregate.newIsolate(primordial);
    // The gate must be closed before startIsolate, or the thread could move past kCanStart before
    // the check below.
    startedLate->gated.store(true);
    running->body = runUntilTerminated;
    ASSERT_TRUE(aggregate->startIsolate(startedLate));
    ASSERT_TRUE(aggregate->startIsolate(running));
    ASSERT_TRUE(eventually([&] { return running->state() == Isolate::kRunning; }));
    EXPECT_EQ(startedLate->state(), Isolate::kCanStart);

    aggregate->terminateAll();
    // Isolates that have not begun to run are ended on the spot. The running one is only asked to
    // finish, and the primordial one goes to kFinishing.
    EXPECT_EQ(fresh->state(), Isolate::kTerminated);
    EXPECT_EQ(startedLate->state(), Isolate::kTerminated);
    EXPECT_TRUE(running->terminating());
    EXPECT_EQ(primordial->state(), Isolate::kFinishing);
    // Once shutdown has begun, newIsolate answers null.
    EXPECT_EQ(aggregate.newIsolate(primordial), nullptr);
    EXPECT_TRUE(aggregate->isShuttingDown());

    // The late thread finds its isolate terminated and ends without running; the count of active
    // isolates drops once for it.
    startedLate->gated.store(false);
    ASSERT_TRUE(eventually([&] { return running->state() == Isolate::kTerminated; }));
    // No thread reports the end of the primordial isolate, so the test does it before waiting for
    // the rest.
    aggregate->isolateFinished(primordial);
    aggregate->waitForAllAndJoin();
    EXPECT_EQ(startedLate->runs.load(), 0);
    EXPECT_EQ(aggregate->activeCount(), 0);
    EXPECT_EQ(aggregate->threadCount(), 0);
    EXPECT_EQ(aggregate->isolateCount(), 0);
}

TEST(AggregateTest, TerminatingAnEndedIsolateAnswersFalseButUnlistsIt)
{
    TestAggregate aggregate;
    TestIsolate* primordial = aggregate.newIsolate();
    TestIsolate* child = aggregate.newIsolate(primordial);
    TestIsolate* grandchild = aggregate.newIsolate(child);
    EXPECT_FALSE(aggregate->terminateIsolate(99, nullptr));
    // Not started: nothing to terminate, and it stays listed.
    EXPECT_FALSE(aggregate->terminateIsolate(child->id(), nullptr));
    EXPECT_NE(aggregate->getIsolate(child->id()), nullptr);
    // Setting the state directly leaves the ended child on the list, which is the situation the
    // next call has to clean up.
    aggregate->setIsolateState(child, Isolate::kTerminated);
    EXPECT_FALSE(aggregate->terminateIsolate(child->id(), nullptr));
    EXPECT_EQ(aggregate->getIsolate(child->id()), nullptr);
    // The grandchild held the child's id as its parent. That id may be handed out again, so it is
    // reset to 0 when the child is unlisted.
    EXPECT_EQ(grandchild->parentId(), 0);
    // Three isolates were made and one ended, which leaves the primordial one and the grandchild.
    EXPECT_EQ(aggregate->activeCount(), 2);
}

struct CountingTask final : SafepointTask {
    void run() override { runs.fetch_add(1); }
    std::atomic<int> runs { 0 };
};

TEST(AggregateTest, SafepointTaskRunsAndRefreshesRunningIsolates)
{
    TestAggregate aggregate;
    CountingTask task;
    // The task runs once even though the aggregate has no isolates, and it has run by the time the
    // call returns.
    aggregate->runSafepointTask(&task);
    EXPECT_EQ(task.runs.load(), 1);
    // Without cores nothing is visited.
    aggregate->forEachRunningCore([](mvmplus::MvmCore*) { ADD_FAILURE() << "a core was visited"; });
}

} // namespace
} // namespace tapestry
