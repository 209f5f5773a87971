#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>
#include <pthread.h>

namespace tapestry {

// A recursive lock with one condition: the monitor of the worker runtime (VM threads, the safepoint
// manager, the aggregate, wait queues). The lock is taken with safepointAwareAcquire
// (SafepointManager.h) and released plainly; the waits below are the plain ones, which the
// safepoint-aware waits wrap.
//
// A wait ends only by a notification meant for it or by its time running out: wake-ups of the
// system's condition that no notification caused (spurious ones, and the slices in which timed
// waits look at a virtual clock) are absorbed. A notification reaches the threads that were
// waiting when it was given, never one that starts waiting afterwards.
class WaitNotifyMonitor {
public:
    WaitNotifyMonitor();
    ~WaitNotifyMonitor();
    WaitNotifyMonitor(const WaitNotifyMonitor&) = delete;
    WaitNotifyMonitor& operator=(const WaitNotifyMonitor&) = delete;

    PlatformCriticalSection* lock() { return &m_lock; }

    // The caller holds the lock once. wait returns when notified; timedWait returns true when the
    // milliseconds ran out without a notification (0 or less: at once), timed by the clock module.
    void wait();
    bool timedWait(int32_t ms);
    // The caller holds the lock. notify wakes one waiter, notifyAll every waiter.
    void notify();
    void notifyAll();

private:
    // Waits until the deadline (0: none); true when notified.
    bool waitForWake(uint64_t deadlineNanos, bool timed);

    TMutex m_lock;
    pthread_cond_t m_condition;
    // Under the lock: threads inside a wait, wake-ups given and not yet taken, and the number of
    // the latest notification (a waiter takes a wake-up only from a notification after its start).
    int32_t m_waiting = 0;
    int32_t m_wakeups = 0;
    uint64_t m_generation = 0;
};

} // namespace tapestry
