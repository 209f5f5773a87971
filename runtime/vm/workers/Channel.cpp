/*
 * Carries items between isolates through a growable ring buffer guarded by the lock of the
 * channel's wait queue. Both ways of sending go through one routine, which waits for room, makes
 * the item, queues it, tells the listeners and signals the queue; receiving takes an item out
 * under the same lock and turns it into a value afterwards. Blocked senders and receivers share
 * that queue, so a wake only means that something changed, and items and state are looked at again
 * after it. Closing lets queued items drain first.
 */
#include "runtime/vm/workers/Channel.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/ChannelItem.h"
#include "runtime/vm/workers/Isolate.h"
#include "runtime/vm/workers/SafepointManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace tapestry {

namespace {

constexpr uint32_t kQueueGrowth = 16;

std::atomic<int32_t> s_channelSerial { 0 };

Isolate* isolateOf(mvmplus::Toplevel* toplevel) { return Isolate::of(toplevel->core()); }

} // namespace

ItemQueue::ItemQueue() { grow(); }

ItemQueue::~ItemQueue()
{
    // The loop ends on dequeue's result, not on a null item, because a null item stands for
    // undefined and may sit in the middle of the queue.
    ChannelItem* item = nullptr;
    while (dequeue(item))
        delete item;
    tbgc::sysFree(m_slots);
}

uint32_t ItemQueue::size() const
{
    // Equal indexes mean either empty or full, and only m_nonEmpty tells them apart. Otherwise the
    // used slots may wrap: with capacity 16, read 14 and write 3, the size is 3 + 16 - 14 = 5.
    if (m_write == m_read)
        return m_nonEmpty ? m_capacity : 0;
    if (m_read < m_write)
        return m_write - m_read;
    return m_write + m_capacity - m_read;
}

void ItemQueue::grow()
{
    // Taken before the indexes and capacity change, since size() depends on them. On the first
    // call it is 0, so the copy loop never divides by the zero capacity.
    uint32_t count = size();
    // Doubling (16 slots at first): growing by a fixed step would copy the whole queue again every
    // 16 items, under the channel lock, while a fast sender outruns its receiver.
    uint32_t capacity = m_capacity ? m_capacity * 2 : kQueueGrowth;
    auto* slots = static_cast<ChannelItem**>(tbgc::sysAlloc(capacity * sizeof(ChannelItem*)));
    std::memset(slots, 0, capacity * sizeof(ChannelItem*));
    // The items move in queue order to the front of the new array.
    for (uint32_t i = 0; i < count; ++i)
        slots[i] = m_slots[(m_read + i) % m_capacity];
    tbgc::sysFreeIfSet(m_slots);
    m_slots = slots;
    m_capacity = capacity;
    m_read = 0;
    // Stays inside the new array because growing happens only when full: 16 items end up in slots
    // 0 to 15 of 32, with the next write at 16.
    m_write = count;
}

void ItemQueue::enqueue(ChannelItem* item)
{
    if (size() == m_capacity)
        grow();
    m_slots[m_write] = item;
    m_write = (m_write + 1) % m_capacity;
    m_nonEmpty = true;
}

bool ItemQueue::dequeue(ChannelItem*& item)
{
    if (isEmpty())
        return false;
    item = m_slots[m_read];
    m_slots[m_read] = nullptr;
    m_read = (m_read + 1) % m_capacity;
    // The indexes meeting after a take means empty; after an enqueue the same meeting means full.
    if (m_read == m_write)
        m_nonEmpty = false;
    return true;
}

Channel::Channel(int64_t serial, int32_t senderId, int32_t receiverId)
    : m_serial(serial)
    , m_senderId(senderId)
    , m_receiverId(receiverId)
{
}

Channel::~Channel() = default;

int64_t Channel::nextSerial() { return static_cast<int64_t>(s_channelSerial.fetch_add(1) + 1); }

void Channel::destroy()
{
    // Listeners are not owned, so only the pointers are dropped here.
    m_listeners.clear();
    delete this;
}

void Channel::setStateAndTell(int32_t state)
{
    m_state = state;
    // Runs with the channel lock held. A listener must not add or remove listeners from inside the
    // call, as that would invalidate the iterator.
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
        (*it)->onStateChanged(state);
}

template <class MakeItem> bool Channel::sendMade(Isolate* isolate, int32_t queueLimit, MakeItem makeItem)
{
    // Closing the scope releases the channel lock, also on the way out of an error.
    WaitQueueScope scope(&m_queue, isolate);
    // With a limit of 2 and two items queued, the sender sleeps until a receive leaves one. A
    // negative limit skips this wait and the one at the end, so such a send returns once its item
    // is queued.
    if (queueLimit >= 1) {
        while (m_items.size() >= static_cast<uint32_t>(queueLimit) && m_state == kOpen) {
            scope.wait(-1);
            if (scope.interrupted)
                return false;
        }
    }
    if (m_state != kOpen)
        return false;
    // The item is made only once there is room and the channel is open, so a refused send never
    // makes or gives up one. If making it throws, nothing has been queued.
    m_items.enqueue(makeItem());
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it)
        (*it)->onMessage();
    scope.signal();
    if (queueLimit != 0)
        return true;
    // A limit of 0 is a handover: the sender stays until the queue is empty, including items that
    // others queued. A close during the wait gives false, even though the item was queued.
    while (!m_items.isEmpty() && m_state == kOpen) {
        scope.wait(-1);
        if (scope.interrupted)
            return false;
    }
    return m_state == kOpen;
}

bool Channel::send(mvmplus::Toplevel* toplevel, mvmplus::Atom value, int32_t queueLimit)
{
    Isolate* isolate = isolateOf(toplevel);
    // A core without an isolate can still send, but only what the builtin classes know how to turn
    // into items.
    return sendMade(isolate, queueLimit,
        [&] { return isolate ? isolate->makeItem(toplevel, value) : Isolate::makeBuiltinItem(toplevel, value); });
}

bool Channel::sendItem(Isolate* isolate, std::unique_ptr<ChannelItem> item, int32_t queueLimit)
{
    // Ownership passes to the queue only when the callback runs; on a refused or interrupted send
    // the unique_ptr still deletes the item.
    return sendMade(isolate, queueLimit, [&] { return item.release(); });
}

bool Channel::receiveItem(Isolate* isolate, bool block, std::unique_ptr<ChannelItem>& item)
{
    // Whatever the caller's pointer held is deleted before the lock is taken.
    item.reset();
    WaitQueueScope scope(&m_queue, isolate);
    if (m_items.isEmpty()) {
        if (!block)
            return false;
        // Waits once, without a loop: if another receiver took the item first, the dequeue below
        // fails and the caller gets false.
        scope.wait(-1);
        if (scope.interrupted || m_state != kOpen)
            return false;
    }
    ChannelItem* taken = nullptr;
    if (!m_items.dequeue(taken))
        return false;
    item.reset(taken);
    // With two items left at close, the first receive keeps the channel closing and the second
    // makes it closed.
    if (m_state == kClosing && m_items.isEmpty())
        setStateAndTell(kClosed);
    // Lets a sender held up by its limit see that an item has gone.
    scope.signal();
    return true;
}

mvmplus::Atom Channel::receive(mvmplus::Toplevel* toplevel, bool block)
{
    std::unique_ptr<ChannelItem> item;
    if (!receiveItem(isolateOf(toplevel), block, item) || !item)
        return mvmplus::undefinedAtom;
    return item->toAtom(toplevel);
}

void Channel::close()
{
    SafepointAwareLocker locker(m_queue.monitor()->lock());
    // Closing again changes no state and tells no listener, but still wakes the waiters.
    if (m_state == kOpen)
        setStateAndTell(m_items.isEmpty() ? kClosed : kClosing);
    m_queue.notifyAll();
}

bool Channel::messageAvailable()
{
    SafepointAwareLocker locker(m_queue.monitor()->lock());
    return !m_items.isEmpty();
}

int32_t Channel::getState()
{
    SafepointAwareLocker locker(m_queue.monitor()->lock());
    return m_state;
}

uint32_t Channel::queuedCount()
{
    SafepointAwareLocker locker(m_queue.monitor()->lock());
    return m_items.size();
}

uint32_t Channel::listenerCount()
{
    SafepointAwareLocker locker(m_queue.monitor()->lock());
    return static_cast<uint32_t>(m_listeners.size());
}

void Channel::addListener(ChannelListener* listener)
{
    SafepointAwareLocker locker(m_queue.monitor()->lock());
    m_listeners.push_back(listener);
}

void Channel::removeListener(ChannelListener* listener)
{
    SafepointAwareLocker locker(m_queue.monitor()->lock());
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

} // namespace tapestry
