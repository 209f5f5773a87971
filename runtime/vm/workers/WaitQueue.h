#pragma once

#include "runtime/platform/IntrusiveList.h"
#include "runtime/vm/workers/WaitNotifyMonitor.h"

#include <atomic>
#include <cstdint>

namespace tapestry {

class Isolate;

// One waiting thread's place in a wait queue (on its stack).
struct WaitQueueNode {
    IntrusiveListNode<WaitQueueNode> listNode;
    // Set by an interrupt broadcast; consumed by the waiter.
    bool interrupted = false;
    // Set by the notification that chose this waiter (notify picks the oldest waiter not chosen
    // before, notifyAll every waiter); consumed by the waiter.
    bool woken = false;
    // Once chosen, notify passes the node over until it leaves.
    bool chosen = false;
};

// The queue through which every blocking wait of the worker runtime goes (mutex locks, condition
// waits, channels): waiting threads in arrival order, woken by notifications or interrupted when
// their isolate terminates or their script runs out of time. Its waits are safepoint-aware.
class WaitQueue {
public:
    WaitQueue() = default;
    WaitQueue(const WaitQueue&) = delete;
    WaitQueue& operator=(const WaitQueue&) = delete;

    WaitNotifyMonitor* monitor() { return &m_monitor; }
    // Whether threads are inside wait (read without the queue lock).
    bool hasWaiters() const { return m_waiters.load() != 0; }
    int32_t waiterCount() const { return m_waiters.load(); }
    // Each takes the queue lock, first lets earlier interrupt broadcasts be consumed, then wakes the
    // oldest waiter not woken before (notify) or every waiter (notifyAll).
    void notify();
    void notifyAll();
    // Wakes every waiter with its interrupted flag set (what an isolate's wakeWaiters calls).
    void interruptAll();

private:
    friend class WaitQueueScope;

    void waitForConsumedInterrupts(int32_t sliceMs);

    WaitNotifyMonitor m_monitor;
    std::atomic<int32_t> m_waiters { 0 };
    int32_t m_pendingInterrupts = 0; // under the queue lock
    // Oldest first, under the queue lock.
    IntrusiveList<WaitQueueNode, &WaitQueueNode::listNode> m_nodes;
};

// A thread's stay in a wait queue: the node is appended when the scope opens and unlinked when it
// closes; the scope holds the queue lock except while it waits. While open, the isolate's current
// wait is the queue, so that termination can reach the waiter.
class WaitQueueScope {
public:
    WaitQueueScope(WaitQueue* queue, Isolate* isolate);
    ~WaitQueueScope() { close(); }
    WaitQueueScope(const WaitQueueScope&) = delete;
    WaitQueueScope& operator=(const WaitQueueScope&) = delete;

    // Waits until woken, interrupted or (ms other than -1) timed out; sets the results.
    void wait(int32_t ms);
    bool isHead() const { return m_queue->m_nodes.first() == &m_node; }
    // With the queue lock held (as the scope holds it): wakes the oldest other waiter that no
    // notification has woken yet. A waiter may be woken so again each time it waits.
    void signal();
    // Unlinks the node, releases the queue lock and clears the isolate's current wait (once).
    void close();

    // The wait ended because the isolate is terminating or its core has the script time-out
    // pending.
    bool interrupted = false;
    bool timedOut = false;

private:
    bool isolateInterrupted() const;

    Isolate* m_isolate;
    WaitQueue* m_queue;
    WaitQueueNode m_node;
    bool m_open = true;
};

} // namespace tapestry
