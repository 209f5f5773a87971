// The Worker, WorkerDomain and MessageChannel classes as scripts reach them, in a player whose core
// runs in the primordial isolate: support by content version, the workers' states and errors, shared
// properties, channels between workers and their events, and the state-change messages of isolates.
#include "generated/api/ApiLibrary/Ids/MessageChannel.h"
#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Ids/WorkerDomain.h"
#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "runtime/api/natives/MessageChannelObject.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/api/natives/WorkerClass.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/workers/Aggregate.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/PrimordialAggregate.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

class WorkerNatives : public test::PlayerCoreTest {
protected:
    ~WorkerNatives() override
    {
        workers.end();
        held.reset();
        core->gc()->collect();
        Aggregate::setIsolateFactory(nullptr);
        core->clearInterrupt();
    }

    Atom workerClass() { return toplevel->apiClass(ids::Worker)->toAtom(); }
    Atom domain() { return get(toplevel->apiClass(ids::WorkerDomain)->toAtom(), "current"); }
    Atom bytes()
    {
        Atom array = hold(toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray)->newInstance());
        static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array))->buffer().write("FWS\x0f", 4);
        return array;
    }
    WorkerObject* newWorker(bool privileges = false)
    {
        Atom worker = hold(callMethod(domain(), "createWorker", { bytes(), mvmplus::booleanAtom(privileges) }));
        auto* object = dynamic_cast<WorkerObject*>(mvmplus::atomObject(worker));
        if (object && object->isolate())
            made.push_back(object->isolate());
        return object;
    }
    std::string state(Atom worker) { return text(get(worker, "state")); }
    int32_t errorOf(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }

    test::PrimordialAggregate workers { &player, core.get() };
    FixedHeapRef<Aggregate>& aggregate = workers.aggregate;
    PlayerIsolate*& primordial = workers.primordial;
    std::vector<Isolate*>& made = workers.made;
};

TEST_F(WorkerNatives, WorkersAreSupportedAboveContentVersion48)
{
    const struct {
        int32_t version;
        bool supported;
    } cases[] = { { 48, false }, { 49, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        player.setRootMovieVersion(c.version);
        EXPECT_EQ(get(workerClass(), "isSupported"), mvmplus::booleanAtom(c.supported));
        EXPECT_EQ(
            get(toplevel->apiClass(ids::WorkerDomain)->toAtom(), "isSupported"), mvmplus::booleanAtom(c.supported));
        // Unsupported, the bytes are not looked at; supported, they must be given.
        if (c.supported)
            EXPECT_EQ(errorOf([&] { callMethod(domain(), "createWorker", { mvmplus::nullObjectAtom }); }),
                mvmplus::kErrorNullParameter);
        else
            EXPECT_EQ(callMethod(domain(), "createWorker", { mvmplus::nullObjectAtom }), mvmplus::nullObjectAtom);
    }
}

TEST_F(WorkerNatives, TheCurrentWorkerIsThePrimordialOneAndCannotBeTerminated)
{
    Atom current = get(workerClass(), "current");
    auto* object = dynamic_cast<WorkerObject*>(mvmplus::atomObject(current));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->isolate(), primordial);
    EXPECT_EQ(get(current, "isPrimordial"), mvmplus::trueAtom);
    EXPECT_EQ(state(current), "running");
    EXPECT_EQ(errorOf([&] { callMethod(current, "terminate"); }), kErrorTerminateNonBackgroundWorker);
    // The same isolate arriving through an item is the same object.
    std::unique_ptr<ChannelItem> item(object->makeChannelItem());
    EXPECT_EQ(item->toAtom(toplevel), current);
}

TEST_F(WorkerNatives, ANewWorkerHasTheRequestedSandboxAndIsListedOnceStarted)
{
    WorkerObject* plain = newWorker(false);
    WorkerObject* privileged = newWorker(true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(privileged, nullptr);
    EXPECT_EQ(static_cast<PlayerIsolate*>(plain->isolate())->requestedSandbox(), 2);
    EXPECT_EQ(static_cast<PlayerIsolate*>(privileged->isolate())->requestedSandbox(), 5);
    EXPECT_EQ(plain->isolate()->parentId(), primordial->id());
    EXPECT_EQ(state(plain->toAtom()), "new");
    EXPECT_EQ(get(plain->toAtom(), "isPrimordial"), mvmplus::falseAtom);
    // Only running isolates are listed: here the primordial one.
    Atom listed = callMethod(domain(), "listWorkers");
    EXPECT_EQ(mvmplus::atomToInt32(get(listed, "length")), 1);
}

TEST_F(WorkerNatives, StartIsForTheParentOnceAndATerminatedWorkerReportsIt)
{
    // A worker whose parent is another isolate refuses this one's start even while new.
    FixedHeapRef<Isolate> otherParent(aggregate->newIsolate(primordial));
    FixedHeapRef<Isolate> child(aggregate->newIsolate(otherParent.get()));
    made.push_back(otherParent.get());
    made.push_back(child.get());
    WorkerObject* foreign = WorkerObject::forIsolate(toplevel, child.get());
    Atom foreignAtom = hold(foreign->toAtom());
    EXPECT_EQ(errorOf([&] { callMethod(foreignAtom, "start"); }), mvmplus::kErrorWorkerStartByNonParent);

    WorkerObject* worker = newWorker();
    Atom workerAtom = worker->toAtom();
    callMethod(workerAtom, "start");
    EXPECT_EQ(errorOf([&] { callMethod(workerAtom, "start"); }), mvmplus::kErrorWorkerAlreadyStarted);
    ASSERT_TRUE(test::eventually([&] { return worker->isolate()->isDone() && worker->isolate()->state() >= 6; }));
    EXPECT_EQ(state(workerAtom), "terminated");
    EXPECT_EQ(callMethod(workerAtom, "terminate"), mvmplus::falseAtom);
}

TEST_F(WorkerNatives, AWorkerMadeAfterShutdownBeganIsAborted)
{
    // Shutdown asks this running core to finish too: its interrupt is taken back for the test.
    aggregate->terminateAll();
    core->clearInterrupt();
    WorkerObject* worker = newWorker();
    ASSERT_NE(worker, nullptr);
    Atom atom = worker->toAtom();
    EXPECT_EQ(worker->isolate(), nullptr);
    EXPECT_EQ(state(atom), "aborted");
    EXPECT_EQ(get(atom, "isPrimordial"), mvmplus::falseAtom);
    callMethod(atom, "start");
    EXPECT_EQ(callMethod(atom, "terminate"), mvmplus::falseAtom);
    callMethod(atom, "setSharedProperty", { stringAtom("k"), mvmplus::integerAtom(1) });
    EXPECT_EQ(callMethod(atom, "getSharedProperty", { stringAtom("k") }), mvmplus::undefinedAtom);
}

TEST_F(WorkerNatives, SharedPropertiesAreCopiesExceptSharedStates)
{
    Atom current = get(workerClass(), "current");
    EXPECT_EQ(callMethod(current, "getSharedProperty", { stringAtom("never") }), mvmplus::undefinedAtom);
    Atom object = hold(toplevel->builtinClass(mvmplus::builtin::ClassNumber::Object)->newInstance());
    toplevel->setPublicProperty(object, "n", mvmplus::integerAtom(5));
    callMethod(current, "setSharedProperty", { stringAtom("o"), object });
    Atom first = hold(callMethod(current, "getSharedProperty", { stringAtom("o") }));
    Atom second = hold(callMethod(current, "getSharedProperty", { stringAtom("o") }));
    EXPECT_NE(first, object);
    EXPECT_NE(first, second);
    EXPECT_EQ(get(second, "n"), mvmplus::integerAtom(5));
    // A channel is one object per toplevel.
    Atom channel = hold(callMethod(current, "createMessageChannel", { current }));
    callMethod(current, "setSharedProperty", { stringAtom("c"), channel });
    EXPECT_EQ(callMethod(current, "getSharedProperty", { stringAtom("c") }), channel);
    // Undefined removes the property.
    callMethod(current, "setSharedProperty", { stringAtom("o"), mvmplus::undefinedAtom });
    EXPECT_EQ(callMethod(current, "getSharedProperty", { stringAtom("o") }), mvmplus::undefinedAtom);
    EXPECT_EQ(primordial->sharedPropertyCount(), 1u);
}

// A channel from this worker to itself: both ends, so every native can be reached in one toplevel.
class ChannelNatives : public WorkerNatives {
protected:
    ChannelNatives()
    {
        current = get(workerClass(), "current");
        channelAtom = hold(callMethod(current, "createMessageChannel", { current }));
        channel = dynamic_cast<MessageChannelObject*>(mvmplus::atomObject(channelAtom));
    }
    // Runs the player's queue of messages from other threads.
    void drain() { player.drainAsyncMessages(1000); }
    Atom recorder(std::vector<std::string>& into)
    {
        return nativeFunction([&into, this](int32_t, Atom* argv) {
            into.push_back(text(get(argv[1], "type")));
            return mvmplus::undefinedAtom;
        });
    }

    Atom current = mvmplus::undefinedAtom;
    Atom channelAtom = mvmplus::undefinedAtom;
    MessageChannelObject* channel = nullptr;
};

TEST_F(ChannelNatives, SendReceiveAndTheErrorsOfTheWrongEnd)
{
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->isSender());
    EXPECT_TRUE(channel->isReceiver());
    EXPECT_EQ(errorOf([&] { construct(ids::MessageChannel); }), mvmplus::kErrorClassCannotBeInstantiated);
    EXPECT_EQ(get(channelAtom, "messageAvailable"), mvmplus::falseAtom);
    callMethod(channelAtom, "send", { stringAtom("hello") });
    EXPECT_EQ(get(channelAtom, "messageAvailable"), mvmplus::trueAtom);
    EXPECT_EQ(text(callMethod(channelAtom, "receive")), "hello");
    EXPECT_EQ(callMethod(channelAtom, "receive"), mvmplus::undefinedAtom);
    EXPECT_EQ(text(get(channelAtom, "state")), "open");

    // A channel toward another worker is only a sender here; one from it only a receiver.
    WorkerObject* worker = newWorker();
    Atom toWorker = hold(callMethod(current, "createMessageChannel", { worker->toAtom() }));
    Atom fromWorker = hold(callMethod(worker->toAtom(), "createMessageChannel", { current }));
    EXPECT_EQ(errorOf([&] { callMethod(toWorker, "receive"); }), kErrorChannelNotReceiver);
    EXPECT_EQ(errorOf([&] { callMethod(fromWorker, "send", { mvmplus::integerAtom(1) }); }), kErrorChannelNotSender);
    EXPECT_EQ(errorOf([&] { callMethod(current, "createMessageChannel", { mvmplus::nullObjectAtom }); }),
        mvmplus::kErrorNullParameter);

    callMethod(channelAtom, "close");
    EXPECT_EQ(text(get(channelAtom, "state")), "closed");
    EXPECT_EQ(errorOf([&] { callMethod(channelAtom, "send", { mvmplus::integerAtom(1) }); }), kErrorChannelClosed);
    EXPECT_EQ(errorOf([&] { callMethod(channelAtom, "receive"); }), kErrorChannelClosed);
}

TEST_F(ChannelNatives, MessagesSentBeforeTheListenerAreAnnouncedByAsManyEvents)
{
    std::vector<std::string> heard;
    for (int i = 0; i < 3; ++i)
        callMethod(channelAtom, "send", { mvmplus::integerAtom(i) });
    drain();
    EXPECT_EQ(channel->pendingMessages(), 3);
    callMethod(channelAtom, "addEventListener", { stringAtom("channelMessage"), recorder(heard) });
    EXPECT_EQ(heard, std::vector<std::string>(3, "channelMessage"));
    EXPECT_EQ(channel->pendingMessages(), 0);
    // With the listener, each later message is an event once the player runs its messages.
    callMethod(channelAtom, "send", { mvmplus::undefinedAtom });
    EXPECT_EQ(heard.size(), 3u);
    drain();
    EXPECT_EQ(heard.size(), 4u);
    // Removing a listener that was never added leaves the one that was: it hears the next message.
    Atom stranger = nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
    callMethod(channelAtom, "removeEventListener", { stringAtom("channelMessage"), stranger });
    callMethod(channelAtom, "send", { mvmplus::integerAtom(5) });
    drain();
    EXPECT_EQ(heard.size(), 5u);
    EXPECT_EQ(channel->pendingMessages(), 0);
    // Removing one of two listeners of the type stops the events (they wait); adding another
    // announces those waiting and hears the next.
    callMethod(channelAtom, "addEventListener", { stringAtom("channelMessage"), stranger });
    callMethod(channelAtom, "removeEventListener", { stringAtom("channelMessage"), stranger });
    callMethod(channelAtom, "send", { mvmplus::integerAtom(6) });
    drain();
    EXPECT_EQ(heard.size(), 5u);
    EXPECT_EQ(channel->pendingMessages(), 1);
    std::vector<std::string> later;
    callMethod(channelAtom, "addEventListener", { stringAtom("channelMessage"), recorder(later) });
    EXPECT_EQ(later.size(), 1u);
    EXPECT_EQ(heard.size(), 6u);
}

TEST_F(ChannelNatives, ClosingWithMessagesPendingAnnouncesClosingThenClosed)
{
    std::vector<std::string> heard;
    callMethod(channelAtom, "addEventListener", { stringAtom("channelState"), recorder(heard) });
    callMethod(channelAtom, "send", { mvmplus::integerAtom(1) });
    callMethod(channelAtom, "close");
    drain();
    EXPECT_EQ(text(get(channelAtom, "state")), "closing");
    EXPECT_EQ(heard, std::vector<std::string> { "channelState" });
    EXPECT_EQ(callMethod(channelAtom, "receive"), mvmplus::integerAtom(1));
    EXPECT_EQ(text(get(channelAtom, "state")), "closed");
    drain();
    EXPECT_EQ(heard, std::vector<std::string>(2, "channelState"));
}

// A core that comes apart first lets go of its objects' places on their channels: the other side's
// sends and closing reach nothing of it afterwards (its finalizers may run after the core is gone).
TEST_F(ChannelNatives, AnObjectWhoseCoreTearsDownHearsNothingMore)
{
    std::vector<std::string> heard;
    callMethod(channelAtom, "addEventListener", { stringAtom("channelMessage"), recorder(heard) });
    EXPECT_EQ(channel->channel()->listenerCount(), 1u);
    // The core's first step of its teardown, for this object.
    core->removeTeardownListener(channel);
    channel->coreTearsDown();
    EXPECT_EQ(channel->channel()->listenerCount(), 0u);
    callMethod(channelAtom, "send", { mvmplus::integerAtom(1) });
    callMethod(channelAtom, "close");
    drain();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(channel->pendingMessages(), 0);
}

TEST_F(ChannelNatives, AChannelArrivingThroughAnotherIsTheSameObjectEachTime)
{
    // A channel that is neither end here still arrives as one object, registered by its item.
    WorkerObject* a = newWorker();
    WorkerObject* b = newWorker();
    Atom between = hold(callMethod(a->toAtom(), "createMessageChannel", { b->toAtom() }));
    auto* betweenObject = dynamic_cast<MessageChannelObject*>(mvmplus::atomObject(between));
    ASSERT_NE(betweenObject, nullptr);
    EXPECT_FALSE(betweenObject->isSender());
    callMethod(channelAtom, "send", { between });
    callMethod(channelAtom, "send", { between });
    Atom first = callMethod(channelAtom, "receive");
    Atom second = callMethod(channelAtom, "receive");
    EXPECT_EQ(first, second);
}

TEST_F(WorkerNatives, StateChangesArePostedOnlyForRunningTerminatedAndException)
{
    FixedHeapRef<Isolate> listened(aggregate->newIsolate(primordial));
    made.push_back(listened.get());
    auto* isolate = static_cast<PlayerIsolate*>(listened.get());
    WorkerObject* worker = WorkerObject::forIsolate(toplevel, isolate);
    hold(worker->toAtom());
    std::vector<std::string> heard;
    Atom listener = nativeFunction([&](int32_t, Atom* argv) {
        heard.push_back(text(get(argv[1], "type")));
        return mvmplus::undefinedAtom;
    });
    callMethod(worker->toAtom(), "addEventListener", { stringAtom("workerState"), listener });
    EXPECT_EQ(isolate->stateListenerCount(), 1u);
    EXPECT_TRUE(worker->isKeptAlive());
    for (int32_t state = 1; state <= 9; ++state)
        isolate->onStateChanged(state);
    player.drainAsyncMessages(1000);
    EXPECT_EQ(heard, std::vector<std::string>(3, "workerState"));
    // The isolate has not ended (it is still new), so the listening object is kept.
    EXPECT_TRUE(worker->isKeptAlive());
    // Removing a listener that was never added leaves the one that was.
    Atom stranger = nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
    callMethod(worker->toAtom(), "removeEventListener", { stringAtom("workerState"), stranger });
    EXPECT_EQ(isolate->stateListenerCount(), 1u);
    EXPECT_TRUE(worker->isKeptAlive());
    callMethod(worker->toAtom(), "removeEventListener", { stringAtom("workerState"), listener });
    EXPECT_EQ(isolate->stateListenerCount(), 0u);
    EXPECT_FALSE(worker->isKeptAlive());

    // Removing one of two listeners ends the registration; adding another makes it again.
    callMethod(worker->toAtom(), "addEventListener", { stringAtom("workerState"), listener });
    callMethod(worker->toAtom(), "addEventListener", { stringAtom("workerState"), stranger });
    callMethod(worker->toAtom(), "removeEventListener", { stringAtom("workerState"), stranger });
    EXPECT_EQ(isolate->stateListenerCount(), 0u);
    Atom third = nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
    callMethod(worker->toAtom(), "addEventListener", { stringAtom("workerState"), third });
    EXPECT_EQ(isolate->stateListenerCount(), 1u);
    EXPECT_TRUE(worker->isKeptAlive());
    callMethod(worker->toAtom(), "removeEventListener", { stringAtom("workerState"), third });
    callMethod(worker->toAtom(), "removeEventListener", { stringAtom("workerState"), listener });
}

} // namespace
} // namespace tapestry
