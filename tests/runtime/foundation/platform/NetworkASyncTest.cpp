/*
 * Exercises the registry of network targets: ids, posting, cancelling, reaping, closing of streams
 * and the shutdown of a player. Targets are made with new and register as they are constructed;
 * from then on the registry deletes them once they are cancelled and idle, unless a test deletes
 * one itself. The two players only collect messages, so a test can see which queue a post reached,
 * and the message log counts what was run or disposed. The shutdown tests install a virtual clock,
 * so that the full waiting time passes without real delay.
 */
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// A player whose queue only collects messages.
class QueuePlayer final : public ASyncPlayer {
public:
    // The queue holds the message until the player drops it. The mutex lets several threads post
    // at once.
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        queue.push_back(message);
    }
    // Disposes the queued messages without running them. Clearing the queue matters because the
    // destructor calls this again, and a message must not be disposed twice. The count goes up
    // even when the queue is empty.
    void dropAsyncMessagesOfClosingPlayer() override
    {
        ++drops;
        for (NetworkASyncMessageImpl* message : queue)
            message->dispose();
        queue.clear();
    }
    int32_t getTimerMillis() override { return getTimerMs(); }
    bool isClosing() override { return closing; }
    ~QueuePlayer() { dropAsyncMessagesOfClosingPlayer(); }

    std::vector<NetworkASyncMessageImpl*> queue;
    int drops = 0;
    bool closing = false;

private:
    std::mutex m_mutex;
};

// The counts live outside the message because a disposed message deletes itself.
struct MessageLog {
    std::atomic<int> runs { 0 };
    std::atomic<int> disposals { 0 };
};

class LoggedMessage final : public NetworkASyncMessageImpl {
public:
    explicit LoggedMessage(MessageLog& log)
        : m_log(log)
    {
    }
    void run(NetworkASync*) override { ++m_log.runs; }
    // The pointer is dead after this call, so the count is taken first.
    void dispose() override
    {
        ++m_log.disposals;
        delete this;
    }

private:
    MessageLog& m_log;
};

// Kept outside the target so that they can be read after the registry has deleted it. SetUp resets
// only this one; the wait count is overwritten at each destruction.
std::atomic<int> s_destroyed { 0 };
std::atomic<int> s_waitsOfLastDestroyed { 0 };

// A target whose background work the test controls.
class Target : public NetworkASync {
public:
    using NetworkASync::NetworkASync;
    ~Target() override
    {
        ++s_destroyed;
        s_waitsOfLastDestroyed = waits;
    }
    void abort() override { ++aborts; }
    // Lets a test end the target's work from inside the shutdown wait: with finishAfterWaits at 3,
    // the third call marks the target idle. The default of -1 is not reached by a count that goes
    // up from zero, so the target stays busy.
    void waitFinished(int32_t remainingMs, int32_t totalMs) override
    {
        lastRemainingMs = remainingMs;
        lastTotalMs = totalMs;
        if (++waits == finishAfterWaits)
            setIdle(true);
    }
    int aborts = 0;
    int waits = 0;
    int finishAfterWaits = -1;
    int32_t lastRemainingMs = 0;
    int32_t lastTotalMs = 0;
};

// Cancelling only counts and leaves complete as it was, so one client can be cancelled several
// times and each call shows.
class Client final : public URLStreamClient {
public:
    ScriptPlayer* movie() override { return m_movie; }
    bool isComplete() override { return complete; }
    void cancel() override { ++cancels; }
    ScriptPlayer* m_movie = nullptr;
    bool complete = false;
    int cancels = 0;
};

class NetworkASyncTest : public ::testing::Test {
protected:
    void SetUp() override { s_destroyed = 0; }
    // Targets are cancelled first and then made idle, since both are needed before they count as
    // finished. The loop relies on this: a target that stayed unfinished would be returned again
    // and again. The last call then deletes them while the players still exist.
    void TearDown() override
    {
        registry.cancelAll();
        for (NetworkASync* target = nullptr; (target = firstTarget());)
            target->setIdle(true);
        registry.reapFinished(nullptr);
    }
    // Starts a new iteration at each call and ends it before returning, so the caller changes the
    // target outside of any iteration.
    NetworkASync* firstTarget()
    {
        ASyncManager::PlayerIteration iteration(registry, nullptr);
        while (NetworkASync* target = iteration.nextForPlayer()) {
            if (!target->isFinished())
                return target;
        }
        return nullptr;
    }
    int registered()
    {
        // A null player makes the iteration cover the targets of both players and those without
        // one.
        int count = 0;
        ASyncManager::PlayerIteration iteration(registry, nullptr);
        while (iteration.nextForPlayer())
            ++count;
        return count;
    }

    // Outlives the players, which dispose what is still queued.
    MessageLog log;
    // Declared before the players, so it is destroyed after them.
    ASyncManager registry;
    QueuePlayer playerA;
    QueuePlayer playerB;
};

TEST_F(NetworkASyncTest, TargetIdsCountFromOneAcrossPlayers)
{
    // The fixture's registry is the current instance, which is how a target can register although
    // it is given only a player. Each test has a new registry, so the ids start at 1 again.
    EXPECT_EQ(ASyncManager::instance(), &registry);
    auto* first = new Target(&playerA);
    auto* second = new Target(&playerB);
    auto* third = new Target(nullptr);
    EXPECT_EQ(first->id(), 1);
    EXPECT_EQ(second->id(), 2);
    EXPECT_EQ(third->id(), 3);
    EXPECT_TRUE(first->hasPlayer());
    EXPECT_FALSE(third->hasPlayer());
}

TEST_F(NetworkASyncTest, RegistrationFromManyThreadsGivesUniqueIds)
{
    std::vector<Target*> targets(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Thread t fills the slots t, t + 4, t + 8 and so on. No two threads write the same slot
        // and the vector does not grow, so the test needs no lock of its own.
        threads.emplace_back([&, t] {
            for (int i = t; i < 400; i += 4)
                targets[static_cast<size_t>(i)] = new Target(&playerA);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> ids;
    for (Target* target : targets)
        ids.insert(target->id());
    EXPECT_EQ(ids.size(), 400u);
    // With 400 different ids counted from 1, a highest id of 400 means that none was skipped.
    EXPECT_EQ(*ids.rbegin(), 400);
}

TEST_F(NetworkASyncTest, PostingStampsTheTargetAndPicksTheQueue)
{
    auto* target = new Target(&playerA);
    target->postMessage(new LoggedMessage(log));
    // A player given with the post overrides the target's own player.
    target->postMessage(new LoggedMessage(log), &playerB);
    ASSERT_EQ(playerA.queue.size(), 1u);
    ASSERT_EQ(playerB.queue.size(), 1u);
    EXPECT_EQ(playerA.queue[0]->targetId, target->id());

    // A target without a player has no queue of its own.
    auto* orphan = new Target(nullptr);
    orphan->postMessage(new LoggedMessage(log));
    EXPECT_EQ(log.disposals.load(), 1);
}

TEST_F(NetworkASyncTest, APostToACancelledTargetIsDisposedAtOnce)
{
    auto* target = new Target(&playerA);
    target->cancel();
    target->postMessage(new LoggedMessage(log));
    EXPECT_TRUE(playerA.queue.empty());
    EXPECT_EQ(log.disposals.load(), 1);
    EXPECT_EQ(log.runs.load(), 0);

    // A cancelled target stays registered until it is reaped, but only the lookup for cancelled
    // targets finds it.
    EXPECT_EQ(findNetworkASync(registry, target->id()), nullptr);
    EXPECT_EQ(findCancelledNetworkASync(registry, target->id()), target);
    auto* unsent = new LoggedMessage(log);
    // A refused post by id leaves the message with the caller, unlike postMessage, which has just
    // disposed of its message.
    EXPECT_FALSE(NetworkASync::postMessageIfRegistered(registry, unsent, target->id()));
    unsent->dispose();
}

TEST_F(NetworkASyncTest, PostingByIdReachesOnlyLiveTargets)
{
    auto* target = new Target(&playerA);
    auto* message = new LoggedMessage(log);
    // After a successful post the message belongs to the player's queue, so the test does not
    // dispose it.
    EXPECT_TRUE(NetworkASync::postMessageIfRegistered(registry, message, target->id()));
    EXPECT_EQ(playerA.queue.size(), 1u);
    auto* unsent = new LoggedMessage(log);
    EXPECT_FALSE(NetworkASync::postMessageIfRegistered(registry, unsent, 999));
    unsent->dispose(); // left with the caller
    EXPECT_EQ(findNetworkASync(registry, target->id()), target);
    EXPECT_EQ(findCancelledNetworkASync(registry, target->id()), nullptr);
}

TEST_F(NetworkASyncTest, ReapingDeletesFinishedTargetsNotBoundToAnotherPlayer)
{
    auto* ofA = new Target(&playerA);
    auto* ofB = new Target(&playerB);
    auto* withoutPlayer = new Target(nullptr);
    auto* busy = new Target(&playerA);
    for (Target* target : { ofA, ofB, withoutPlayer, busy })
        target->cancel();
    // Cancelled but still working: this alone must keep it from being deleted.
    busy->setIdle(false);

    // ofB is finished too, but it is bound to the other player and has to wait for that player's
    // turn.
    registry.reapFinished(&playerA);
    EXPECT_EQ(s_destroyed.load(), 2); // ofA and withoutPlayer
    EXPECT_EQ(registered(), 2);
    EXPECT_EQ(findCancelledNetworkASync(registry, ofB->id()), ofB);
    EXPECT_EQ(findCancelledNetworkASync(registry, busy->id()), busy);
}

TEST_F(NetworkASyncTest, ADeletedTargetLeavesTheRegistry)
{
    auto* target = new Target(&playerA);
    // Copied now, because the target cannot be asked after the delete.
    int32_t id = target->id();
    delete target;
    EXPECT_EQ(findNetworkASync(registry, id), nullptr);
    EXPECT_EQ(registered(), 0);
}

TEST_F(NetworkASyncTest, StreamsAreClosedForClosingPlayersAndByMovie)
{
    // Made-up addresses that serve only as identities; the test does not dereference them.
    auto* movie = reinterpret_cast<ScriptPlayer*>(uintptr_t(0x1000));
    auto* otherMovie = reinterpret_cast<ScriptPlayer*>(uintptr_t(0x2000));
    Client loading;
    loading.m_movie = movie;
    Client done;
    done.m_movie = otherMovie;
    done.complete = true;
    auto* provider = new URLStreamProvider(&playerA);
    provider->setStreamClient(&loading);
    auto* finishedProvider = new URLStreamProvider(&playerA);
    finishedProvider->setStreamClient(&done);
    auto* tagged = new Target(&playerB);
    tagged->setMovie(otherMovie);
    EXPECT_EQ(tagged->movie(), otherMovie);
    EXPECT_EQ(provider->movie(), nullptr);

    // Only the stream whose client is not complete is cancelled.
    registry.cancelUnfinishedStreams(&playerA);
    EXPECT_EQ(loading.cancels, 1);
    EXPECT_EQ(done.cancels, 0);

    // The stream is found through its client's movie, as the provider itself has none.
    registry.closeMovieStreams(movie, false);
    EXPECT_EQ(loading.cancels, 2);
    registry.closeMovieStreams(otherMovie, true);
    EXPECT_EQ(done.cancels, 1);

    // Once the player says it is closing, reaping cancels the streams of both clients, complete or
    // not.
    playerA.closing = true;
    registry.reapFinished(&playerA);
    EXPECT_EQ(loading.cancels, 3);
    EXPECT_EQ(done.cancels, 2);
}

TEST_F(NetworkASyncTest, ShutdownWithoutBusyTargetsCancelsAtOnce)
{
    VirtualClock clock;
    Client client;
    auto* provider = new URLStreamProvider(&playerA);
    provider->setStreamClient(&client);
    auto* idle = new Target(&playerA);
    auto* ofB = new Target(&playerB);
    idle->postMessage(new LoggedMessage(log));
    // Time moves only with the virtual clock, so an equal reading after the shutdown shows that it
    // did not wait.
    int32_t before = playerA.getTimerMillis();

    registry.shutdownPlayer(&playerA);
    EXPECT_EQ(playerA.getTimerMillis(), before);
    EXPECT_EQ(playerA.drops, 1);
    EXPECT_EQ(log.disposals.load(), 1);
    EXPECT_EQ(client.cancels, 1);
    EXPECT_EQ(s_destroyed.load(), 1); // idle was finished and reaped; the provider is no Target
    // Only ofB is left: the provider and the idle target are gone, and the other player's target
    // is untouched.
    EXPECT_EQ(registered(), 1);
    EXPECT_FALSE(ofB->isCancelled());
}

TEST_F(NetworkASyncTest, ShutdownWithAStuckTargetReturnsAfterSixtySecondsOfVirtualTime)
{
    VirtualClock clock;
    auto* stuck = new Target(&playerA);
    // This target does not become idle during the shutdown, so the wait has to run to its limit.
    stuck->setIdle(false);
    int32_t before = playerA.getTimerMillis();

    registry.shutdownPlayer(&playerA);
    int32_t waited = playerA.getTimerMillis() - before;
    EXPECT_GE(waited, ASyncManager::kShutdownWaitMs);
    EXPECT_LT(waited, ASyncManager::kShutdownWaitMs + 100);
    EXPECT_EQ(stuck->aborts, 1);
    EXPECT_TRUE(stuck->isCancelled());
    EXPECT_EQ(stuck->lastTotalMs, ASyncManager::kShutdownWaitMs);
    // The divisor allows each poll to last one millisecond longer than its nominal length.
    EXPECT_GE(stuck->waits, ASyncManager::kShutdownWaitMs / (ASyncManager::kShutdownPollMs + 1));
    // Still registered, without a player, and reaped once its work ends.
    EXPECT_EQ(stuck->player(), nullptr);
    EXPECT_EQ(findCancelledNetworkASync(registry, stuck->id()), stuck);
    stuck->setIdle(true);
    // The stuck target no longer has a player, so reaping for playerB may delete it although it
    // was made for playerA.
    registry.reapFinished(&playerB);
    EXPECT_EQ(s_destroyed.load(), 1);
}

TEST_F(NetworkASyncTest, ShutdownStopsWaitingWhenTheBusyTargetFinishes)
{
    VirtualClock clock;
    auto* busy = new Target(&playerA);
    busy->setIdle(false);
    busy->finishAfterWaits = 3;
    int32_t before = playerA.getTimerMillis();

    registry.shutdownPlayer(&playerA);
    // Finished at its third wait, and reaped.
    EXPECT_EQ(s_destroyed.load(), 1);
    // Read from the static because the target is already deleted.
    EXPECT_EQ(s_waitsOfLastDestroyed.load(), 3);
    EXPECT_LE(playerA.getTimerMillis() - before, 3 * ASyncManager::kShutdownPollMs);
}

} // namespace
} // namespace tapestry
