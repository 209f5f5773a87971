/*
 * Connects script objects to channels that workers share, in both directions. A script's send and
 * receive go straight to the channel after a check of which end the caller is, while state changes
 * and messages come back through a listener called under the channel's lock, which posts a small
 * message to the player. Run there, that message finds the toplevel's object for the channel and
 * dispatches the script event. An object must be bound to a channel before its other methods are
 * used, and its listener must leave the channel before the object or its core goes. Events carry
 * no payload: the handlers read the channel's state, or fetch the value by receive.
 */
#include "runtime/api/natives/MessageChannelObject.h"

#include "generated/api/ApiLibrary/Ids/MessageChannel.h"
#include "generated/api/ApiLibrary/MessageChannel.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/SafepointManager.h"

#include <utility>

namespace tapestry {

namespace {

// Indexed by the channel's state value in stateName, so the order must follow the numbering of
// those states.
const char* const kStateNames[] = { "open", "closing", "closed" };

// A channel's state change or message on its way to the player of one of its script objects.
class ChannelEventMessage final : public NetworkASyncMessageImpl {
public:
    ChannelEventMessage(Channel* channel, bool isState)
        : m_channel(channel)
        , m_isState(isState)
    {
    }
    // The object is looked up when the message runs rather than kept in it, because it may have
    // been collected since the post; the message is then dropped.
    void run(NetworkASync* target) override
    {
        auto* object
            = static_cast<IsolateMessageTarget*>(target)->sharedObjectFor<MessageChannelObject>(m_channel.get());
        if (!object)
            return;
        if (m_isState)
            object->deliverState();
        else
            object->deliverMessage();
    }

private:
    // A counted reference, so the channel outlives the wait in the player's queue even if the
    // script objects go first.
    FixedHeapRef<Channel> m_channel;
    bool m_isState;
};

// A channel on its way to another worker: that toplevel's object for it.
class ChannelObjectItem final : public ChannelItem {
public:
    explicit ChannelObjectItem(Channel* channel)
        : m_channel(channel)
    {
    }
    // Going through forChannel means a channel sent twice to the same toplevel arrives as the same
    // script object.
    mvmplus::Atom toAtom(mvmplus::Toplevel* toplevel) override
    {
        return MessageChannelObject::forChannel(toplevel, m_channel.get())->toAtom();
    }

private:
    FixedHeapRef<Channel> m_channel;
};

// False for a core that is not a player core, as such a core has no shutdown to ask about here.
bool isCoreGoing(mvmplus::MvmCore* core)
{
    auto* playerCore = dynamic_cast<PlayerMvmCore*>(core);
    return playerCore && playerCore->isShuttingDown();
}

} // namespace

// Told under the channel lock: it only posts to the object's player. The object removes it (under
// the same lock) before it goes, so the object is alive whenever it is told.
class MessageChannelObject::Listener final : public ChannelListener {
public:
    explicit Listener(MessageChannelObject* object)
        : m_object(object)
        , m_core(object->core())
    {
    }
    // The new state is not passed on, since deliverState reads the channel itself. The flag is
    // atomic because the thread that changes the state may not be the object's own.
    void onStateChanged(int32_t) override
    {
        if (m_object->m_hasStateListener.load())
            post(true);
    }
    // Posted even when no script listens, because deliverMessage must count the messages that
    // nobody has heard yet.
    void onMessage() override { post(false); }

private:
    // Drops the news when the core is shutting down or when its isolate is missing, terminating or
    // done, as no script would run there to hear it.
    void post(bool isState)
    {
        if (isCoreGoing(m_core))
            return;
        PlayerIsolate* isolate = PlayerIsolate::of(m_core);
        if (!isolate || isolate->terminating() || isolate->isDone())
            return;
        isolate->postToPlayer(new ChannelEventMessage(m_object->m_channel.get(), isState));
    }

    MessageChannelObject* m_object;
    mvmplus::MvmCore* m_core;
};

MessageChannelObject::MessageChannelObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

// The teardown link goes first, then the listener, then the channel is closed. With the listener
// already out, the state change from closing cannot reach the object being destroyed. If
// coreTearsDown ran earlier, m_vm and m_listener are null and only the closing is left.
MessageChannelObject::~MessageChannelObject()
{
    if (PlayerMvmCore* vm = std::exchange(m_vm, nullptr))
        vm->removeTeardownListener(this);
    if (Channel* channel = m_channel.get()) {
        if (m_listener)
            channel->removeListener(m_listener.get());
        channel->close();
    }
    m_listener.reset();
    m_channel = nullptr;
}

void MessageChannelObject::bindChannel(Channel* channel)
{
    m_channel = channel;
    Isolate* isolate = Isolate::of(core());
    // A worker without an isolate counts as id 0, matching the ids that create accepts.
    int32_t ownId = isolate ? isolate->id() : 0;
    m_isSender = ownId == channel->senderId();
    m_isReceiver = ownId == channel->receiverId();
    // An object that is neither end is not registered here; forChannel does that for it.
    if ((m_isSender || m_isReceiver) && isolate)
        mvmplus::registerSharedObjectFor(toplevel(), channel, this);
    m_listener = std::make_unique<Listener>(this);
    channel->addListener(m_listener.get());
    // Messages queued before the binding were never told to this listener, so they start as
    // pending. With 3 in the queue, the first "channelMessage" listener brings 3 events.
    m_pendingMessages = static_cast<int32_t>(channel->queuedCount());
    m_vm = dynamic_cast<PlayerMvmCore*>(core());
    if (m_vm)
        m_vm->addTeardownListener(this);
}

// Clearing m_vm keeps the destructor from calling into a core that is gone. The channel reference
// stays, so the destructor still closes the channel later.
void MessageChannelObject::coreTearsDown()
{
    // Under the channel's lock: once it is out of the list, no other thread is telling it anything.
    m_vm = nullptr;
    if (m_listener && m_channel.get())
        m_channel.get()->removeListener(m_listener.get());
    m_listener.reset();
}

MessageChannelObject* MessageChannelObject::forChannel(mvmplus::Toplevel* toplevel, Channel* channel)
{
    // The table lookup is what keeps one object per channel in a toplevel; without it, two objects
    // would each listen and each dispatch.
    if (auto* existing = dynamic_cast<MessageChannelObject*>(toplevel->lookupSharedObject(channel)))
        return existing;
    auto* playerToplevel = static_cast<PlayerToplevel*>(toplevel);
    mvmplus::ClassClosure* channels = playerToplevel->apiClass(mvmplus::api::ClassNumber::MessageChannel);
    mvmplus::Atom argv[1] = { channels->toAtom() };
    auto* object = static_cast<MessageChannelObject*>(mvmplus::atomObject(
        channels->constructWith(&mvmplus::ClassClosure::createNativeInstance<MessageChannelObject>, 0, argv)));
    object->bindChannel(channel);
    // A third worker's object is neither end, yet the channel arrives there as one object too.
    mvmplus::registerSharedObjectFor(toplevel, channel, object);
    return object;
}

MessageChannelObject* MessageChannelObject::create(mvmplus::Toplevel* toplevel, int32_t senderId, int32_t receiverId)
{
    auto* playerToplevel = static_cast<PlayerToplevel*>(toplevel);
    mvmplus::ClassClosure* channels = playerToplevel->apiClass(mvmplus::api::ClassNumber::MessageChannel);
    mvmplus::Atom argv[1] = { channels->toAtom() };
    auto* object = static_cast<MessageChannelObject*>(mvmplus::atomObject(
        channels->constructWith(&mvmplus::ClassClosure::createNativeInstance<MessageChannelObject>, 0, argv)));
    // The local reference holds the new channel until bindChannel has stored the object's own.
    FixedHeapRef<Channel> channel(new Channel(Channel::nextSerial(), senderId, receiverId));
    object->bindChannel(channel.get());
    return object;
}

ChannelItem* MessageChannelObject::makeChannelItem() { return new ChannelObjectItem(m_channel.get()); }

// Can return normally: when the core is going or a background worker is done, the error is
// swallowed so that ending code is not disturbed. Callers must therefore cope with going on after
// it. The primordial worker gets no such exemption for being done.
void MessageChannelObject::closedCheck()
{
    if (isCoreGoing(core()))
        return;
    Isolate* isolate = Isolate::of(core());
    if (isolate && !isolate->isPrimordial() && isolate->isDone())
        return;
    toplevel()->throwIOError(kErrorChannelClosed);
}

void MessageChannelObject::send(mvmplus::Atom value, int32_t queueLimit)
{
    if (!m_isSender)
        toplevel()->throwArgumentError(kErrorChannelNotSender);
    Channel* channel = m_channel.get();
    // Sending needs an open channel, so one that is closing already refuses. receive refuses only
    // a closed one, which lets messages still queued be read while the channel is closing.
    if (channel->getState() != Channel::kOpen)
        closedCheck();
    TelemetrySpan span(core()->telemetry(), ".player.message.send");
    // The state may change between the check above and this call, so a refused send is checked for
    // again.
    if (!channel->send(toplevel(), value, queueLimit))
        closedCheck();
}

mvmplus::Atom MessageChannelObject::receive(bool block)
{
    if (!m_isReceiver)
        toplevel()->throwArgumentError(kErrorChannelNotReceiver);
    Channel* channel = m_channel.get();
    if (channel->getState() == Channel::kClosed)
        closedCheck();
    TelemetrySpan span(core()->telemetry(), ".player.message.receive");
    mvmplus::Atom result = channel->receive(toplevel(), block);
    // A blocking call can end because the channel closed while it waited, and that is reported as
    // an error. A call that did not ask to block gets its undefined back as a plain answer.
    if (mvmplus::atomIsUndefined(result) && block && channel->getState() == Channel::kClosed)
        closedCheck();
    return result;
}

mvmplus::String* MessageChannelObject::stateName()
{
    return core()->internConstantString(kStateNames[m_channel.get()->getState()]);
}

void MessageChannelObject::addListener(
    mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference)
{
    // Interned, so that the types below can be compared by pointer.
    type = type ? core()->internString(type) : nullptr;
    if (addEventListener(type, listener, useCapture, priority, useWeakReference)) {
        mvmplus::MvmCore* vm = core();
        if (type == vm->internConstantString("channelState"))
            m_hasStateListener.store(true);
        else if (type == vm->internConstantString("channelMessage"))
            m_hasMessageListener = true;
    }
    // Runs on any call, not just one that adds a "channelMessage" listener, as long as one is
    // registered and messages are waiting.
    if (m_hasMessageListener && m_pendingMessages > 0) {
        int32_t pending = m_pendingMessages;
        // Zeroed before dispatching, because a listener may call addListener again and would
        // otherwise announce the same messages a second time.
        m_pendingMessages = 0;
        for (int32_t i = 0; i < pending; ++i)
            dispatchSimpleEvent(core()->internConstantString("channelMessage"), false, false);
    }
}

void MessageChannelObject::removeListener(mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture)
{
    type = type ? core()->internString(type) : nullptr;
    // Removing one of several listeners of a type clears its flag; removing none changes nothing.
    if (!removeEventListener(type, listener, useCapture))
        return;
    mvmplus::MvmCore* vm = core();
    if (type == vm->internConstantString("channelState"))
        m_hasStateListener.store(false);
    else if (type == vm->internConstantString("channelMessage"))
        m_hasMessageListener = false;
}

void MessageChannelObject::deliverState()
{
    // The state is read now, not when the change was posted. If the channel went to closing and
    // then closed before the first message ran, that run reads closed and dispatches once; the
    // second finds the same state and does nothing.
    int32_t state = m_channel.get()->getState();
    if (state == m_lastState)
        return;
    dispatchSimpleEvent(core()->internConstantString("channelState"), false, false);
    m_lastState = state;
}

void MessageChannelObject::deliverMessage()
{
    // Counted for addListener to announce later; the message itself stays in the channel until
    // receive takes it.
    if (!m_hasMessageListener) {
        ++m_pendingMessages;
        return;
    }
    dispatchSimpleEvent(core()->internConstantString("channelMessage"), false, false);
    m_pendingMessages = 0;
}

} // namespace tapestry

namespace mvmplus::api::native {

void MessageChannel_send(tapestry::MessageChannelObject* self, Atom arg, int32_t queueLimit)
{
    self->send(arg, queueLimit);
}

bool MessageChannel_messageAvailable_get(tapestry::MessageChannelObject* self)
{
    return self->channel() && self->channel()->messageAvailable();
}

Atom MessageChannel_receive(tapestry::MessageChannelObject* self, bool blockUntilReceived)
{
    return self->receive(blockUntilReceived);
}

// No check of the ends: sender, receiver and a third worker's object can each close the channel.
void MessageChannel_close(tapestry::MessageChannelObject* self)
{
    if (self->channel())
        self->channel()->close();
}

String* MessageChannel_state_get(tapestry::MessageChannelObject* self) { return self->stateName(); }

void MessageChannel_internalRemoveEventListener(
    tapestry::MessageChannelObject* self, String* type, FunctionObject* listener, bool useCapture)
{
    self->removeListener(type, reinterpret_cast<BaseObject*>(listener), useCapture);
}

void MessageChannel_internalAddEventListener(tapestry::MessageChannelObject* self, String* type,
    FunctionObject* listener, bool useCapture, int32_t priority, bool useWeakReference)
{
    self->addListener(type, reinterpret_cast<BaseObject*>(listener), useCapture, priority, useWeakReference);
}

} // namespace mvmplus::api::native
