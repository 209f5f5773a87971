/*
 * Parks threads in arrival order on one monitor and wakes them through flags on their nodes. A
 * waker sets flags under the queue lock and wakes the whole monitor; each thread then reads its
 * own node in the loop of WaitQueueScope::wait and waits again if nothing concerns it. Interrupt
 * broadcasts are counted until the waiters have taken them, and notifications hold back until that
 * count is zero.
 */
#include "runtime/vm/workers/WaitQueue.h"

#include "runtime/platform/PlatformClock.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/workers/Isolate.h"
#include "runtime/vm/workers/SafepointManager.h"

namespace tapestry {

namespace {

int64_t nowMs() { return static_cast<int64_t>(mvmplus::monotonicNanos() / 1000000); }

} // namespace

void WaitQueue::waitForConsumedInterrupts(int32_t sliceMs)
{
    // The timed wait gives up the queue lock, which the interrupted waiters need to lower the
    // count.
    while (m_pendingInterrupts != 0)
        safepointAwareTimedWait(&m_monitor, sliceMs);
}

void WaitQueue::notify()
{
    SafepointAwareLocker locker(m_monitor.lock());
    waitForConsumedInterrupts(0);
    for (WaitQueueNode* node : m_nodes) {
        if (node->chosen)
            continue;
        node->chosen = true;
        node->woken = true;
        // The monitor cannot pick a particular thread, so all wake and those whose node is not
        // woken wait again.
        m_monitor.notifyAll();
        return;
    }
}

void WaitQueue::notifyAll()
{
    SafepointAwareLocker locker(m_monitor.lock());
    waitForConsumedInterrupts(0);
    for (WaitQueueNode* node : m_nodes) {
        node->chosen = true;
        node->woken = true;
    }
    m_monitor.notifyAll();
}

void WaitQueue::interruptAll()
{
    SafepointAwareLocker locker(m_monitor.lock());
    waitForConsumedInterrupts(1);
    int32_t waiters = m_waiters.load();
    if (waiters < 1)
        return;
    // With three waiters the count starts at 3 and each takes one off, in wait or close. With none
    // it must stay 0, since nobody would lower it.
    m_pendingInterrupts = waiters;
    for (WaitQueueNode* node : m_nodes)
        node->interrupted = true;
    m_monitor.notifyAll();
}

WaitQueueScope::WaitQueueScope(WaitQueue* queue, Isolate* isolate)
    : m_isolate(isolate)
    , m_queue(queue)
{
    if (isolate) {
        safepointAwareAcquire(isolate->waitLock());
        isolate->setCurrentWait(queue);
    }
    // Taken before the isolate's lock is released, so a thread that finds this queue under that
    // lock cannot enter it until this scope waits or closes.
    safepointAwareAcquire(queue->m_monitor.lock());
    if (isolate)
        isolate->waitLock()->unlock();
    queue->m_nodes.pushBack(&m_node);
}

void WaitQueueScope::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_queue->m_nodes.contains(&m_node))
        m_queue->m_nodes.remove(&m_node);
    // A broadcast this waiter did not consume must not hold up the next notification.
    if (m_node.interrupted) {
        m_node.interrupted = false;
        --m_queue->m_pendingInterrupts;
    }
    // Released before the isolate's lock is taken: the constructor nests the two the other way
    // round, so holding both here could deadlock.
    m_queue->m_monitor.lock()->unlock();
    if (m_isolate) {
        SafepointAwareLocker locker(m_isolate->waitLock());
        m_isolate->setCurrentWait(nullptr);
    }
}

void WaitQueueScope::signal()
{
    m_queue->waitForConsumedInterrupts(0);
    for (WaitQueueNode* node : m_queue->m_nodes) {
        if (node == &m_node || node->woken)
            continue;
        node->chosen = true;
        node->woken = true;
        m_queue->m_monitor.notifyAll();
        return;
    }
}

bool WaitQueueScope::isolateInterrupted() const
{
    if (!m_isolate)
        return false;
    if (m_isolate->terminating())
        return true;
    mvmplus::MvmCore* core = m_isolate->core();
    return core && core->interruptReason() == mvmplus::kScriptTimeout;
}

void WaitQueueScope::wait(int32_t ms)
{
    interrupted = false;
    timedOut = false;
    if (isolateInterrupted()) {
        interrupted = true;
        return;
    }
    m_queue->m_waiters.fetch_add(1);
    bool timed = ms != -1;
    // Fixed once, so that wake-ups meant for others do not extend the wait: with ms 50, one after
    // 20 ms leaves 30.
    int64_t deadline = timed ? nowMs() + (ms > 0 ? ms : 0) : 0;
    bool firstPass = true;
    WaitNotifyMonitor* monitor = &m_queue->m_monitor;
    for (;;) {
        if (!timed) {
            safepointAwareWait(monitor);
        } else {
            int64_t remaining = deadline - nowMs();
            if (remaining <= 0)
                timedOut = firstPass ? safepointAwareTimedWait(monitor, 0) : true;
            else
                timedOut = safepointAwareTimedWait(monitor, static_cast<int32_t>(remaining));
        }
        firstPass = false;
        interrupted = isolateInterrupted();
        if (m_node.interrupted) {
            m_node.interrupted = false;
            --m_queue->m_pendingInterrupts;
            if (interrupted || timedOut)
                break;
            // The broadcast was meant for another waiter.
            continue;
        }
        if (m_node.woken) {
            m_node.woken = false;
            break;
        }
        if (interrupted || timedOut)
            break;
        // A wake-up that chose another waiter.
    }
    m_queue->m_waiters.fetch_sub(1);
}

} // namespace tapestry
