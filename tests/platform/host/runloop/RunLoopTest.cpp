#include "platform/host/runloop/RunLoop.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/player/CorePlayer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tapestry {
namespace {

TEST(RunLoop, TasksPostedFromOtherThreadsRunInOrderOnTheLoopThread)
{
    RunLoop loop;
    ASSERT_TRUE(loop.isValid());
    std::vector<int> seen;
    std::thread::id loopThread;
    std::atomic<bool> wrongThread { false };
    std::thread runner([&] {
        loopThread = std::this_thread::get_id();
        loop.run();
    });
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            loop.post([&, i] {
                wrongThread = wrongThread || std::this_thread::get_id() != loopThread;
                seen.push_back(i);
            });
        }
        loop.post([&] { loop.stop(); });
    });
    poster.join();
    runner.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_FALSE(wrongThread.load());
}

TEST(RunLoop, TimersFireInDueOrderAndRepeatingOnesKeepTheirInterval)
{
    VirtualClock clock;
    RunLoop loop;
    std::vector<std::string> fired;
    uint64_t start = mediaTimeMicros();
    auto at = [&](const char* name) {
        return [&, name] {
            fired.push_back(std::string(name) + "@" + std::to_string((mediaTimeMicros() - start) / 1000));
        };
    };
    RunLoop::TimerId frame = loop.addTimer(16, 16, at("frame"));
    loop.addTimer(40, 0, at("once"));
    RunLoop::TimerId cancelled = loop.addTimer(20, 0, at("cancelled"));
    loop.cancelTimer(cancelled);
    while (fired.size() < 4)
        loop.runOnce(-1);
    loop.cancelTimer(frame);
    EXPECT_EQ(fired, (std::vector<std::string> { "frame@16", "frame@32", "once@40", "frame@48" }));
    // Nothing is left: a bounded wait moves the time on and runs nothing.
    EXPECT_EQ(loop.runOnce(100), 0);
    EXPECT_EQ((mediaTimeMicros() - start) / 1000, 148u);
}

TEST(RunLoop, ATimerCancelledFromItsOwnCallbackStops)
{
    VirtualClock clock;
    RunLoop loop;
    int ticks = 0;
    RunLoop::TimerId id = 0;
    id = loop.addTimer(0, 5, [&] {
        if (++ticks == 3)
            loop.cancelTimer(id);
    });
    for (int i = 0; i < 10; ++i)
        loop.runOnce(10);
    EXPECT_EQ(ticks, 3);
}

TEST(RunLoop, AWakeFromAnotherThreadEndsTheWaitOnce)
{
    RunLoop loop;
    // The second wait sleeps again: the first one used up its wake-up.
    for (int wait = 0; wait < 2; ++wait) {
        SCOPED_TRACE(wait);
        std::atomic<int> ran { -1 };
        std::thread runner([&] { ran.store(loop.runOnce(-1)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ran.load(), -1);
        loop.post([] {});
        runner.join();
        EXPECT_EQ(ran.load(), 1);
    }
}

TEST(RunLoop, AWatchedDescriptorEndsTheWaitWhenItHasInputAndIsDroppedWhenItHangsUp)
{
    RunLoop loop;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    int readable = 0;
    RunLoop::WatchId watch = loop.watchDescriptor(pipeEnds[0], [&] {
        char byte;
        if (::read(pipeEnds[0], &byte, 1) == 1)
            ++readable;
    });
    // Nothing to read: a wait with a time-out runs nothing.
    EXPECT_EQ(loop.runOnce(10), 0);
    // Input from another thread ends a wait without end.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(::write(pipeEnds[1], "x", 1), 1);
    });
    EXPECT_EQ(loop.runOnce(-1), 1);
    writer.join();
    EXPECT_EQ(readable, 1);

    // An ended watch runs no more, and a hung-up descriptor runs its task once and is dropped.
    loop.unwatchDescriptor(watch);
    ASSERT_EQ(::write(pipeEnds[1], "y", 1), 1);
    EXPECT_EQ(loop.runOnce(10), 0);
    int hangUps = 0;
    loop.watchDescriptor(pipeEnds[0], [&] { ++hangUps; });
    ::close(pipeEnds[1]);
    loop.runOnce(10);
    EXPECT_EQ(hangUps, 1) << "the unread byte and the hang-up";
    EXPECT_EQ(loop.runOnce(10), 0);
    EXPECT_EQ(hangUps, 1);
    ::close(pipeEnds[0]);
}

// The shell's wiring: a player's wake-up posts its drain to the main thread's loop.
TEST(RunLoop, MessagesFromAWorkerThreadAreDrainedOnTheLoop)
{
    tbgc::test::ScopedHeap heap;
    struct Count final : NetworkASyncMessageImpl {
        explicit Count(std::atomic<int>& counter)
            : counter(counter)
        {
        }
        void run(NetworkASync*) override { counter.fetch_add(1); }
        std::atomic<int>& counter;
    };
    struct Target final : NetworkASync {
        using NetworkASync::NetworkASync;
    };

    std::atomic<int> ran { 0 };
    ASyncManager registry;
    RunLoop loop;
    test::TestPlayer player(&registry);
    player.setMainThreadWake([&] { loop.post([&] { player.drainAsyncMessages(100); }); });
    auto* target = new Target(&player);
    struct Job {
        NetworkASync* target;
        std::atomic<int>* ran;
    } job { target, &ran };
    {
        TSafeThread worker(kThreadRoleGeneric);
        target->setIdle(false);
        worker.start(
            [](void* argument) {
                auto* job = static_cast<Job*>(argument);
                for (int i = 0; i < 500; ++i)
                    job->target->postMessage(new Count(*job->ran));
                job->target->setIdle(true);
                return 0;
            },
            &job, 0, "Poster", nullptr);
        while (ran.load() < 500)
            loop.runOnce(1000);
        EXPECT_TRUE(worker.stop(5000));
    }
    EXPECT_EQ(ran.load(), 500);
    target->cancel();
    registry.reapFinished(&player);
}

} // namespace
} // namespace tapestry
