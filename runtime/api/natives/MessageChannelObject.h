#pragma once

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/player/CoreTeardownListener.h"
#include "runtime/vm/workers/Channel.h"
#include "runtime/vm/workers/ChannelItem.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

// The script face of a message channel in one toplevel: a sender, a receiver or (arrived through
// another channel) neither. It hears the channel's state changes and messages through its listener,
// which posts them to its player; the "channelState" and "channelMessage" events are dispatched on
// the player's thread. Messages that arrive while no "channelMessage" listener is registered are
// counted and announced when one is added. Collecting the object closes the channel. Its listener
// goes when its core comes apart, so that nothing reaches the core afterwards.
class MessageChannelObject final : public EventDispatcherObject, public ChannelItemSource, public CoreTeardownListener {
public:
    MessageChannelObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~MessageChannelObject() override;

    // Binds a fresh object to the channel: sender or receiver by its isolate's id, registered in the
    // toplevel's shared-object table when it is either, with its listener added.
    void bindChannel(Channel* channel);
    // The toplevel's object for the channel, made, bound and registered when missing.
    static MessageChannelObject* forChannel(mvmplus::Toplevel* toplevel, Channel* channel);
    // A new channel from the isolate of one worker to another's (0 for a worker without isolate).
    static MessageChannelObject* create(mvmplus::Toplevel* toplevel, int32_t senderId, int32_t receiverId);

    ChannelItem* makeChannelItem() override;
    void coreTearsDown() override;

    Channel* channel() const { return m_channel.get(); }
    bool isSender() const { return m_isSender; }
    bool isReceiver() const { return m_isReceiver; }
    int32_t pendingMessages() const { return m_pendingMessages; }

    // The natives' work.
    void send(mvmplus::Atom value, int32_t queueLimit);
    mvmplus::Atom receive(bool block);
    mvmplus::String* stateName();
    void addListener(
        mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference);
    void removeListener(mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture);

    // On the player's thread: what the channel's messages carry out.
    void deliverState();
    void deliverMessage();

private:
    class Listener;
    // IOError 3738 unless the core is going or the caller's worker is done.
    void closedCheck();

    FixedHeapRef<Channel> m_channel;
    int32_t m_lastState = 0;
    bool m_isSender = false;
    bool m_isReceiver = false;
    std::atomic<bool> m_hasStateListener { false };
    bool m_hasMessageListener = false;
    std::unique_ptr<Listener> m_listener;
    // The core whose teardown ends the listener (null once it has, or when it is no player core).
    PlayerMvmCore* m_vm = nullptr;
    int32_t m_pendingMessages = 0;
};

} // namespace tapestry
