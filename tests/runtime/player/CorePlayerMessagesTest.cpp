/*
 * Checks the queue of asynchronous messages that a player drains: which posts wake the main
 * thread, which messages run and in what order, and that the others are disposed unrun. Tests post
 * Note messages through a Target, call a drain and compare the Journal with the expected names and
 * disposal count. Names are recorded on the draining thread, while the counts of disposals and
 * wakes are atomic because other threads post as well. The wake callback belongs to one player;
 * the second player serves to own foreign targets.
 */
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;

struct Journal {
    std::vector<std::string> ran;
    // Atomic because a poster thread spins on it while the main thread disposes messages. The
    // vector of names has no such protection and must stay with the draining thread.
    std::atomic<int> disposed { 0 };
};

class Target final : public NetworkASync {
public:
    using NetworkASync::NetworkASync;
};

// Appends its name to the journal when it runs; may do more through its action.
class Note final : public NetworkASyncMessageImpl {
public:
    // Holds the journal by reference, so the journal must outlive the note, even one that is never
    // drained.
    Note(Journal& journal, std::string name, std::function<void()> action = {})
        : m_journal(journal)
        , m_name(std::move(name))
        , m_action(std::move(action))
    {
    }
    void run(NetworkASync*) override
    {
        m_journal.ran.push_back(m_name);
        if (m_action)
            m_action();
    }
    void dispose() override
    {
        // The count comes first: after delete this no member may be touched, m_journal included. A
        // note must therefore be made with new.
        ++m_journal.disposed;
        delete this;
    }

private:
    Journal& m_journal;
    std::string m_name;
    std::function<void()> m_action;
};

class CorePlayerMessages : public ::testing::Test {
protected:
    CorePlayerMessages()
    {
        // Set on this player alone, so posts into the queue of otherPlayer would not show up in
        // wakes.
        player.setMainThreadWake([this] { ++wakes; });
    }
    ~CorePlayerMessages() override
    {
        // The tests never delete their targets. Cancelling makes the idle ones finished, and
        // reapFinished then clears them out. This body runs before the members are destroyed, so
        // the registry and both players still exist.
        registry.cancelAll();
        registry.reapFinished(nullptr);
    }

    ScopedHeap heap;
    // Outlive the players, which dispose what is still queued.
    Journal journal;
    std::atomic<int> wakes { 0 };
    // Declared before the players, which are given its address, and so destroyed after them.
    ASyncManager registry;
    test::TestPlayer player { &registry };
    test::TestPlayer otherPlayer { &registry };
};

TEST_F(CorePlayerMessages, TheFirstAppendWakesTheMainThreadOnce)
{
    auto* target = new Target(&player);
    target->postMessage(new Note(journal, "first"));
    // The queue already holds a message, so this post does not wake again and the count stays at
    // 1.
    target->postMessage(new Note(journal, "second"));
    EXPECT_EQ(wakes.load(), 1);
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(journal.disposed.load(), 2);

    // The drain has emptied the queue, so this post wakes once more and the count goes from 1 to
    // 2.
    target->postMessage(new Note(journal, "third"));
    EXPECT_EQ(wakes.load(), 2);
}

TEST_F(CorePlayerMessages, AMessageForAGoneTargetWakesNobodyAndIsDisposedUnrun)
{
    auto* message = new Note(journal, "orphan");
    // No target made here has this id. The message wakes nobody, yet it is one of the 2 disposals
    // counted at the end.
    message->targetId = 4711;
    player.enqueueAsyncMessage(message);
    EXPECT_EQ(wakes.load(), 0);

    auto* target = new Target(&player);
    target->postMessage(new Note(journal, "cancelled later"));
    // Cancelled after the post, so the message is already queued when its target goes away.
    target->cancel();
    player.drainAsyncMessages(1000);
    EXPECT_TRUE(journal.ran.empty());
    EXPECT_EQ(journal.disposed.load(), 2);
}

TEST_F(CorePlayerMessages, ADrainRunsAtLeastOneMessageAndStopsOnItsBudget)
{
    VirtualClock clock;
    auto* target = new Target(&player);
    auto oneMillisecond = [] { sleepMs(1); };
    for (const char* name : { "a", "b", "c" })
        target->postMessage(new Note(journal, name, oneMillisecond));
    int wakesBefore = wakes.load();

    // With a budget of 0 the first note still runs. It uses up 1 ms of virtual time, so b and c
    // stay queued.
    player.drainAsyncMessages(0);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "a" }));
    EXPECT_EQ(wakes.load(), wakesBefore + 1); // the rest drains soon

    // After b the time used equals the budget of 1 but does not exceed it, so c runs in the same
    // drain.
    player.drainAsyncMessages(1);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "a", "b", "c" }));
}

TEST_F(CorePlayerMessages, ADrainReachedFromARunningMessageDoesNothing)
{
    auto* target = new Target(&player);
    // A note journals its name before its action, so outer is on record when the nested drain is
    // reached.
    target->postMessage(new Note(journal, "outer", [this] { player.drainAsyncMessages(1000); }));
    target->postMessage(new Note(journal, "next"));
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "outer", "next" }));
}

TEST_F(CorePlayerMessages, AMessageMayPostToItsOwnQueue)
{
    auto* target = new Target(&player);
    // The follow-up is queued while first is running, and the same drain call still picks it up.
    target->postMessage(new Note(journal, "first", [&] { target->postMessage(new Note(journal, "follow-up")); }));
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "first", "follow-up" }));
}

TEST_F(CorePlayerMessages, ClosingKeepsOnlyMessagesForLiveTargetsOfOtherPlayers)
{
    auto* own = new Target(&player);
    auto* foreign = new Target(&otherPlayer);
    auto* finishedForeign = new Target(&otherPlayer);
    // The second argument picks the queue. All four messages wait in the queue of player, though
    // three of them have targets that belong to otherPlayer.
    own->postMessage(new Note(journal, "own"), &player);
    foreign->postMessage(new Note(journal, "foreign 1"), &player);
    finishedForeign->postMessage(new Note(journal, "finished"), &player);
    foreign->postMessage(new Note(journal, "foreign 2"), &player);
    finishedForeign->cancel(); // idle and cancelled: finished

    player.dropAsyncMessagesOfClosingPlayer();
    // The two disposed are own, whose target belongs to the closing player, and finished, whose
    // target is done.
    EXPECT_EQ(journal.disposed.load(), 2);
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "foreign 1", "foreign 2" }));
}

TEST_F(CorePlayerMessages, ShutdownDropsThePlayersMessages)
{
    auto* target = new Target(&player);
    // Read before the shutdown, since the target is reaped there and its pointer must not be used
    // afterwards.
    int32_t id = target->id();
    target->postMessage(new Note(journal, "never"));
    registry.shutdownPlayer(&player);
    EXPECT_EQ(journal.disposed.load(), 1);
    EXPECT_EQ(findCancelledNetworkASync(registry, id), nullptr); // finished and reaped
    player.drainAsyncMessages(1000);
    EXPECT_TRUE(journal.ran.empty());
}

TEST_F(CorePlayerMessages, MessagesFromOtherThreadsRunInOrderOnTheDrainingThread)
{
    auto* target = new Target(&player);
    constexpr int kPerThread = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                target->postMessage(new Note(journal, std::to_string(t) + ":" + std::to_string(i)));
        });
    }
    std::thread::id drainer = std::this_thread::get_id();
    size_t expected = 3 * kPerThread;
    // The vector grows only inside drains on this thread, so its size can be read while posters
    // still run. A drain may find the queue empty for a moment, hence the loop.
    while (journal.ran.size() < expected)
        player.drainAsyncMessages(1000);
    for (std::thread& poster : posters)
        poster.join();
    // Nothing can be posted after the joins, so a message queued twice would show here as a size
    // above 600.
    player.drainAsyncMessages(1000);
    EXPECT_EQ(std::this_thread::get_id(), drainer);
    ASSERT_EQ(journal.ran.size(), expected);
    // Each thread's messages keep their order.
    for (int t = 0; t < 3; ++t) {
        int next = 0;
        for (const std::string& name : journal.ran) {
            // rfind from position 0 matches only a prefix, so 1:0 counts for thread 1 and 0:1 does
            // not.
            if (name.rfind(std::to_string(t) + ":", 0) == 0) {
                EXPECT_EQ(name, std::to_string(t) + ":" + std::to_string(next++));
            }
        }
    }
}

TEST_F(CorePlayerMessages, APosterDoesNotTouchAMessageTheDrainHasAlreadyTaken)
{
    // Each message goes into an empty queue, so its poster takes the waking path while the main
    // thread, draining without pause, may run and dispose it at once (sanitizer builds see any late read).
    auto* target = new Target(&player);
    constexpr int kMessages = 2000;
    std::atomic<bool> posted { false };
    std::thread poster([&] {
        for (int i = 0; i < kMessages; ++i) {
            // Read before the post. Read afterwards, it could already include this message, and
            // the wait below would never end.
            int before = journal.disposed.load();
            target->postMessage(new Note(journal, "m"));
            while (journal.disposed.load() == before)
                std::this_thread::yield();
        }
        posted = true;
    });
    // The flag is set after the last message was seen disposed, so the loop cannot end with a note
    // still queued.
    while (!posted.load())
        player.drainAsyncMessages(1000);
    poster.join();
    EXPECT_EQ(journal.ran.size(), size_t(kMessages));
}

// Posts a message and asks for a drain from inside the tick's fast timers.
class PostingIntervals final : public IntervalMgr {
public:
    PostingIntervals(CorePlayer& player, Target* target, Journal& journal)
        : m_player(player)
        , m_target(target)
        , m_journal(journal)
    {
    }
    void runFastPass() override
    {
        m_target->postMessage(new Note(m_journal, "late"));
        // This runs while DoPlay is still on the stack, so the call must leave late in the queue.
        m_player.processAsyncMessages(1000);
    }

private:
    CorePlayer& m_player;
    Target* m_target;
    Journal& m_journal;
};

TEST_F(CorePlayerMessages, APlatformDrainFromInsideATickDrainsNothing)
{
    VirtualClock clock;
    auto* target = new Target(&player);
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>());
    player.setIntervalManager(std::make_unique<PostingIntervals>(player, target, journal));
    player.setReadyToPlay(true);
    player.startPlaying();
    target->postMessage(new Note(journal, "early"));

    // The tick itself runs early; late is posted during it and waits for the call after the tick.
    CorePlayer::DoPlay(&player, true);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "early" }));
    player.processAsyncMessages(1000);
    EXPECT_EQ(journal.ran, (std::vector<std::string> { "early", "late" }));
}

TEST(CorePlayerMessagesWithoutHeap, ADrainEndedByAnUnavailableHeapDoesNotBlockLaterDrains)
{
    // There is no ScopedHeap in this test, so each drain disposes one message unrun and stops. Two
    // calls bring the count to 1 and then 2, which shows that the first did not leave the player
    // marked as draining.
    Journal journal;
    ASyncManager registry;
    test::TestPlayer player(&registry);
    auto* target = new Target(&player);
    target->postMessage(new Note(journal, "a"));
    target->postMessage(new Note(journal, "b"));
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal.disposed.load(), 1);
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal.disposed.load(), 2);
    EXPECT_TRUE(journal.ran.empty());
    // No fixture cleans up here, so the target is cancelled and reaped by hand.
    target->cancel();
    registry.reapFinished(nullptr);
}

} // namespace
} // namespace tapestry
