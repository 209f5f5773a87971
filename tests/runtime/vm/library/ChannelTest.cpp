// Message channels between workers: the item queue, sends and receives with their queue limits and
// wake-ups, the closing states, and the channel items of the builtin values.

#include "runtime/vm/workers/Channel.h"
#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Condition.h"
#include "generated/builtin/BuiltinLibrary/Ids/Mutex.h"
#include "runtime/vm/builtins/BuiltinChannelItems.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/ConditionClass.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/workers/ChannelItem.h"
#include "runtime/vm/workers/SafepointManager.h"
#include "tests/runtime/vm/library/WorkerLibraryTest.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace mvmplus::builtin {
namespace {

using tapestry::Channel;
using tapestry::ChannelItem;
using tapestry::test::eventually;
using tapestry::test::TestIsolate;

// An item that counts its deletions and turns into its number.
struct CountedItem final : ChannelItem {
    CountedItem(int32_t value, std::atomic<int>* deleted)
        : value(value)
        , deleted(deleted)
    {
    }
    // Each deletion adds one to a shared counter, so a test can tell that an item was freed even
    // when the queue freed it. The counter must outlive the items that point to it.
    ~CountedItem() override { deleted->fetch_add(1); }
    Atom toAtom(Toplevel*) override { return integerAtom(value); }
    int32_t value;
    std::atomic<int>* deleted;
};

// The state list is a plain vector, read on the thread that closes or receives. The message count
// is atomic because tests also send from other threads.
struct RecordingListener final : tapestry::ChannelListener {
    void onStateChanged(int32_t state) override { states.push_back(state); }
    void onMessage() override { messages.fetch_add(1); }
    std::vector<int32_t> states;
    std::atomic<int> messages { 0 };
};

TEST(ItemQueueTest, KeepsOrderAcrossWrapAndGrowthAndDeletesWhatIsLeft)
{
    std::atomic<int> deleted { 0 };
    std::vector<int32_t> taken;
    {
        // The queue lives in this inner block, so its destructor has run before the deletions are
        // counted below.
        tapestry::ItemQueue queue;
        EXPECT_EQ(queue.capacity(), 16u);
        int32_t next = 0;
        auto take = [&](int count) {
            for (int i = 0; i < count; ++i) {
                ChannelItem* item = nullptr;
                // ASSERT_TRUE returns from the lambda and not from the test, so a failed dequeue
                // ends this take alone.
                ASSERT_TRUE(queue.dequeue(item));
                taken.push_back(static_cast<CountedItem*>(item)->value);
                // A dequeued item belongs to the caller. The cast above holds because the null
                // entry goes in after the last take.
                delete item;
            }
        };
        for (; next < 12; ++next)
            queue.enqueue(new CountedItem(next, &deleted));
        take(10);
        // The write index wraps past the end, then a full queue grows while its items straddle it.
        for (; next < 28; ++next)
            queue.enqueue(new CountedItem(next, &deleted));
        // Two items were left after the first take, and numbers 12 to 27 add 16, which makes 18.
        // That is more than the 16 slots, so the capacity has doubled to 32.
        EXPECT_EQ(queue.size(), 18u);
        EXPECT_EQ(queue.capacity(), 32u);
        take(8);
        queue.enqueue(nullptr);
        // 18 less 8 leaves 10, and the null entry counts as one more.
        EXPECT_EQ(queue.size(), 11u);
    }
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 18; ++i)
        expected.push_back(i);
    EXPECT_EQ(taken, expected);
    // The test deleted 18 items and the queue's destructor the other 10. The null entry has
    // nothing to count.
    EXPECT_EQ(deleted.load(), 28);
}

class ChannelTest : public test::WorkerLibraryTest {
protected:
    ChannelTest()
    {
        other = workers.newIsolate(isolate);
        // No script starts this isolate, so the fixture moves it to running by hand.
        workers->setIsolateState(other, tapestry::Isolate::kRunning);
        // This toplevel sends, the other isolate (no script) receives.
        channel = new Channel(Channel::nextSerial(), isolate->id(), other->id());
        channel->addListener(&listener);
    }
    // The listener is destroyed before the channel, as members go in reverse order of declaration.
    // It must be unhooked first, or the channel could call a dead object.
    ~ChannelTest() override { channel->removeListener(&listener); }

    std::unique_ptr<ChannelItem> itemOf(Atom value)
    {
        return std::unique_ptr<ChannelItem>(makeBuiltinChannelItem(toplevel, value));
    }
    // A value sent and received again in this toplevel.
    Atom roundTrip(Atom value)
    {
        // A limit of -1 means that the send does not wait for a receiver. With a limit of 0 this
        // one thread would block here and never reach the receive.
        EXPECT_TRUE(channel->send(toplevel, value, -1));
        return channel->receive(toplevel, false);
    }
    ByteArrayObject* newArray(bool shareable)
    {
        auto* array = static_cast<ByteArrayObject*>(atomObject(construct(ClassNumber::ByteArray, {})));
        array->buffer().write("abc", 3);
        if (shareable)
            native::ByteArray_shareable_set(array, true);
        return array;
    }

    TestIsolate* other;
    tapestry::FixedHeapRef<Channel> channel;
    RecordingListener listener;
};

TEST_F(ChannelTest, SendWithQueueLimitZeroReturnsOnceTheReceiverTookTheMessage)
{
    std::atomic<bool> returned { false };
    std::atomic<bool> result { false };
    std::thread sender([&] {
        result.store(channel->send(toplevel, integerAtom(7), 0));
        returned.store(true);
    });
    ASSERT_TRUE(eventually([&] { return channel->queuedCount() == 1; }));
    // The pause gives a send that returns too early the time to set its flag. A sender that waits
    // as it should is not affected.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    std::unique_ptr<ChannelItem> item;
    ASSERT_TRUE(channel->receiveItem(other, false, item));
    sender.join();
    EXPECT_TRUE(result.load());
    EXPECT_EQ(item->toAtom(toplevel), integerAtom(7));
}

TEST_F(ChannelTest, SendWithQueueLimitZeroIsFalseWhenTheChannelClosesMeanwhile)
{
    // Starts as true, so a false result can come from the send alone.
    std::atomic<bool> result { true };
    std::thread sender([&] { result.store(channel->send(toplevel, integerAtom(7), 0)); });
    ASSERT_TRUE(eventually([&] { return channel->queuedCount() == 1; }));
    channel->close();
    sender.join();
    EXPECT_FALSE(result.load());
    // The message is still queued, so the channel is closing and not yet closed, and it already
    // refuses a new send.
    EXPECT_EQ(channel->getState(), Channel::kClosing);
    EXPECT_FALSE(channel->send(toplevel, integerAtom(8), -1));
}

TEST_F(ChannelTest, QueueLimitHoldsTheSenderAndUndefinedCountsTowardIt)
{
    ASSERT_TRUE(channel->send(toplevel, undefinedAtom, 1));
    EXPECT_EQ(listener.messages.load(), 1);
    std::atomic<bool> returned { false };
    // The undefined message fills the queue to its limit of 1, so this send cannot return until
    // that entry is taken.
    std::thread sender([&] {
        channel->send(toplevel, integerAtom(2), 1);
        returned.store(true);
    });
    ASSERT_TRUE(
        eventually([&] { return other->state() == tapestry::Isolate::kRunning && channel->queuedCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    // The empty entry is taken like a message and reads as undefined.
    std::unique_ptr<ChannelItem> item;
    ASSERT_TRUE(channel->receiveItem(other, false, item));
    // True with a null item means that an undefined message was taken. False would mean that
    // nothing was received.
    EXPECT_EQ(item, nullptr);
    sender.join();
    EXPECT_EQ(channel->receive(toplevel, false), integerAtom(2));
    EXPECT_EQ(listener.messages.load(), 2);
}

TEST_F(ChannelTest, BlockingReceiveWokenByAnythingButASendReturnsUndefined)
{
    struct Case {
        const char* name;
        std::function<void()> wake;
    };
    // Termination comes last because it ends the other isolate, which both cases receive with.
    std::vector<Case> cases = {
        { "close", [&] { channel->close(); } },
        { "termination", [&] { workers->terminateIsolate(other->id(), nullptr); } },
    };
    for (const Case& wakeUp : cases) {
        SCOPED_TRACE(wakeUp.name);
        // A channel that is no longer open cannot serve the next case, so a fresh one takes its
        // place. The listener moves along, which keeps the removal in the fixture's destructor
        // valid.
        if (channel->getState() != Channel::kOpen) {
            channel->removeListener(&listener);
            channel = new Channel(Channel::nextSerial(), isolate->id(), other->id());
            channel->addListener(&listener);
        }
        std::atomic<bool> received { false };
        bool anything = true;
        std::thread receiver([&] {
            std::unique_ptr<ChannelItem> item;
            anything = channel->receiveItem(other, true, item);
            received.store(true);
        });
        // The wake-up must meet a receiver that is already blocked. The receiver's thread is
        // running meanwhile, so currentWait is read under the wait lock.
        ASSERT_TRUE(eventually([&] {
            tapestry::SafepointAwareLocker locker(other->waitLock());
            return other->currentWait() != nullptr;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(received.load());
        wakeUp.wake();
        receiver.join();
        EXPECT_FALSE(anything);
    }
}

TEST_F(ChannelTest, ClosingWithMessagesPendingStaysClosingUntilTheLastIsTaken)
{
    ASSERT_TRUE(channel->send(toplevel, integerAtom(1), -1));
    ASSERT_TRUE(channel->send(toplevel, integerAtom(2), -1));
    channel->close();
    EXPECT_EQ(channel->getState(), Channel::kClosing);
    EXPECT_EQ(listener.states, std::vector<int32_t>({ Channel::kClosing }));
    EXPECT_EQ(channel->receive(toplevel, false), integerAtom(1));
    // One message is still queued. The receive that empties the queue makes the step to closed and
    // tells the listener.
    EXPECT_EQ(channel->getState(), Channel::kClosing);
    EXPECT_EQ(channel->receive(toplevel, false), integerAtom(2));
    EXPECT_EQ(channel->getState(), Channel::kClosed);
    EXPECT_EQ(listener.states, std::vector<int32_t>({ Channel::kClosing, Channel::kClosed }));
    // A closed channel stays closed.
    channel->close();
    EXPECT_EQ(listener.states.size(), 2u);
}

TEST_F(ChannelTest, ScalarItemsComeBackAsTheirValues)
{
    // Undefined has no item of its own; a send queues an empty entry for it.
    EXPECT_EQ(itemOf(undefinedAtom), nullptr);
    EXPECT_EQ(roundTrip(trueAtom), trueAtom);
    EXPECT_EQ(roundTrip(falseAtom), falseAtom);
    EXPECT_EQ(roundTrip(integerAtom(-268435456)), integerAtom(-268435456));
    // A number arrives as a new box of the receiving core, even when integral.
    Atom boxed = allocDoubleAtom(core, 3.0);
    Atom number = roundTrip(boxed);
    ASSERT_TRUE(atomIsDouble(number));
    EXPECT_NE(number, boxed);
    EXPECT_EQ(atomDoubleValue(number), 3.0);
    EXPECT_EQ(text(roundTrip(constant("text"))), "text");
    EXPECT_EQ(roundTrip(nullObjectAtom), nullObjectAtom);
}

TEST_F(ChannelTest, AnObjectReadTwiceGivesTwoCopiesAndSharedStatesTheSameObject)
{
    Atom object = construct(ClassNumber::Object, {});
    toplevel->setPublicProperty(object, "answer", integerAtom(42));
    std::unique_ptr<ChannelItem> serialized = itemOf(object);
    Atom first = serialized->toAtom(toplevel);
    Atom second = serialized->toAtom(toplevel);
    EXPECT_NE(first, object);
    EXPECT_NE(first, second);
    // The second copy is complete too, so reading does not use up the serialized data.
    EXPECT_EQ(get(second, "answer"), integerAtom(42));

    // A shareable array's item is its storage; a plain one's a copy of its bytes.
    ByteArrayObject* shared = newArray(true);
    std::unique_ptr<ChannelItem> sharedItem = itemOf(shared->toAtom());
    EXPECT_EQ(sharedItem->toAtom(toplevel), shared->toAtom());
    EXPECT_EQ(sharedItem->toAtom(toplevel), shared->toAtom());
    ByteArrayObject* plain = newArray(false);
    std::unique_ptr<ChannelItem> plainItem = itemOf(plain->toAtom());
    auto* copy = static_cast<ByteArrayObject*>(atomObject(plainItem->toAtom(toplevel)));
    EXPECT_NE(copy, plain);
    // Separate storage means that a write on one side does not show on the other.
    EXPECT_NE(copy->buffer().storage(), plain->buffer().storage());

    // A mutex or condition state stands for the toplevel's one object.
    Atom mutex = construct(ClassNumber::Mutex, {});
    Atom condition = construct(ClassNumber::Condition, { mutex });
    EXPECT_EQ(itemOf(mutex)->toAtom(toplevel), mutex);
    EXPECT_EQ(itemOf(condition)->toAtom(toplevel), condition);
}

TEST_F(ChannelTest, ACyclicObjectArrivesWithItsCycle)
{
    Atom object = construct(ClassNumber::Object, {});
    toplevel->setPublicProperty(object, "self", object);
    Atom back = roundTrip(object);
    ASSERT_TRUE(atomIsObject(back));
    EXPECT_NE(back, object);
    // The copy's self points to the copy, not to the original and not to another copy. Copying
    // property by property without noting objects already seen would never end.
    EXPECT_EQ(get(back, "self"), back);
}

} // namespace
} // namespace mvmplus::builtin
