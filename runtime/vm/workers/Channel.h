#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/workers/WaitQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

class ChannelItem;
class Isolate;

// The items of a channel, first in first out: a ring buffer of 16 slots that doubles when full.
// Deleting it deletes every item still in it. A null item (undefined) is queued like any other.
class ItemQueue {
public:
    ItemQueue();
    ~ItemQueue();
    ItemQueue(const ItemQueue&) = delete;
    ItemQueue& operator=(const ItemQueue&) = delete;

    uint32_t size() const;
    bool isEmpty() const { return size() == 0; }
    uint32_t capacity() const { return m_capacity; }
    void enqueue(ChannelItem* item);
    // False when the queue is empty.
    bool dequeue(ChannelItem*& item);

private:
    void grow();

    bool m_nonEmpty = false;
    ChannelItem** m_slots = nullptr;
    uint32_t m_write = 0;
    uint32_t m_read = 0;
    uint32_t m_capacity = 0;
};

// What a channel tells the script objects bound to it; called under the channel lock, so an
// implementation only posts a message to its player.
class ChannelListener {
public:
    virtual void onStateChanged(int32_t state) = 0;
    virtual void onMessage() = 0;

protected:
    ~ChannelListener() = default;
};

// A one-way channel of values from a sending isolate to a receiving isolate, shared by both through
// atomic counts (script objects, items and native holders each hold a reference). Values cross as
// channel items made on the sending thread and turned back into values on the receiving thread.
// Every field is guarded by the channel lock, the lock of its wait queue; blocked receivers and
// senders held up by a queue limit wait on that queue.
class Channel final : public AtomicRefCounted {
public:
    enum State : int32_t { kOpen = 0, kClosing = 1, kClosed = 2 };

    Channel(int64_t serial, int32_t senderId, int32_t receiverId);

    // The next serial of the process's channels (a 32-bit counter, sign-extended).
    static int64_t nextSerial();

    // On the sending thread: queues the value as an item of the caller's isolate. A limit of 1 or
    // more first waits while that many items are queued; a limit of 0 then waits until the receiver
    // took every item. False when the channel is not open (or closes while waiting) or a wait was
    // interrupted. Errors of the item's making reach the caller after the lock is released.
    bool send(mvmplus::Toplevel* toplevel, mvmplus::Atom value, int32_t queueLimit);
    // The same with an item made already, from an isolate that may run no script.
    bool sendItem(Isolate* isolate, std::unique_ptr<ChannelItem> item, int32_t queueLimit);
    // On the receiving thread: the next value in the caller's toplevel, or undefined when there is
    // none (with block, after one wait that no send ended). The receive that empties a closing
    // channel closes it. The value is made after the channel lock is released.
    mvmplus::Atom receive(mvmplus::Toplevel* toplevel, bool block);
    // The next item itself: false when there was none (then item is null); true with a null item
    // for undefined.
    bool receiveItem(Isolate* isolate, bool block, std::unique_ptr<ChannelItem>& item);
    // Open becomes closed, or closing while items are queued.
    void close();
    bool messageAvailable();
    int32_t getState();
    uint32_t queuedCount();
    // The script objects bound to the channel that hear it.
    uint32_t listenerCount();

    // A listener is added and removed under the lock; listeners are told last first.
    void addListener(ChannelListener* listener);
    void removeListener(ChannelListener* listener);

    int64_t serial() const { return m_serial; }
    int32_t senderId() const { return m_senderId; }
    int32_t receiverId() const { return m_receiverId; }

protected:
    void destroy() override;

private:
    ~Channel() override;
    void setStateAndTell(int32_t state);
    template <class MakeItem> bool sendMade(Isolate* isolate, int32_t queueLimit, MakeItem makeItem);

    int64_t m_serial;
    int32_t m_senderId;
    int32_t m_receiverId;
    WaitQueue m_queue;
    int32_t m_state = kOpen;
    ItemQueue m_items;
    std::vector<ChannelListener*> m_listeners;
};

} // namespace tapestry
