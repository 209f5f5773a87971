/*
 * Builds wait and notify on a condition variable by counting the wake-ups granted and not yet
 * taken. Waiters and notifiers change the counters under the monitor's lock, which the condition
 * wait gives up while blocked. A generation number keeps late arrivals from taking earlier
 * wake-ups.
 */
#include "runtime/vm/workers/WaitNotifyMonitor.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/platform/PlatformClock.h"

namespace tapestry {

WaitNotifyMonitor::WaitNotifyMonitor()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Deadlines then do not shift when the wall clock is set.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

WaitNotifyMonitor::~WaitNotifyMonitor() { pthread_cond_destroy(&m_condition); }

bool WaitNotifyMonitor::waitForWake(uint64_t deadlineNanos, bool timed)
{
    uint64_t generation = m_generation;
    ++m_waiting;
    bool notified = false;
    for (;;) {
        // A waiter that entered at generation 5 may take the wake-up that made it 6; one entering
        // at 6 must wait for 7.
        if (m_wakeups > 0 && m_generation != generation) {
            --m_wakeups;
            notified = true;
            break;
        }
        if (!timed) {
            pthread_cond_wait(&m_condition, m_lock.nativeMutex());
            continue;
        }
        if (!waitConditionUntil(&m_condition, m_lock.nativeMutex(), deadlineNanos)) {
            // A wake-up given before the deadline was seen is still this waiter's.
            if (m_wakeups > 0 && m_generation != generation) {
                --m_wakeups;
                notified = true;
            }
            break;
        }
    }
    --m_waiting;
    return notified;
}

void WaitNotifyMonitor::wait() { waitForWake(0, false); }

bool WaitNotifyMonitor::timedWait(int32_t ms) { return !waitForWake(deadlineAfterMs(ms), true); }

void WaitNotifyMonitor::notify()
{
    // With one waiter and one wake-up still untaken, another would have no taker and could linger.
    if (m_waiting <= m_wakeups)
        return;
    ++m_wakeups;
    ++m_generation;
    // Every waiter looks: the one the system would wake may be a newer one that must not take it.
    pthread_cond_broadcast(&m_condition);
}

void WaitNotifyMonitor::notifyAll()
{
    if (m_waiting <= m_wakeups)
        return;
    // Set, not added: 3 waiters with 1 wake-up pending need 3 in total, not 4.
    m_wakeups = m_waiting;
    ++m_generation;
    pthread_cond_broadcast(&m_condition);
}

} // namespace tapestry
