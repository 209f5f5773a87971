/*
 * Implements waiting on a condition: the mutex is given up whole, the thread sleeps on the
 * condition's queue, and the mutex is then taken back in turn. The overload for natives turns an
 * interrupted wait into a thrown error.
 */
#include "runtime/vm/workers/ConditionState.h"

#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/Isolate.h"
#include "runtime/vm/workers/NativeThreadId.h"

namespace tapestry {

ConditionState::ConditionState(MutexState* mutex)
    : m_mutex(mutex)
{
}

ConditionState::WaitResult ConditionState::wait(int32_t ms, Isolate* isolate)
{
    if (!isolate)
        return WaitResult::kNotified;
    MutexState* mutex = m_mutex.get();
    // Keeps the recursion depth: a mutex locked three times is released in one step and has count
    // 3 again afterwards.
    int64_t savedCount = mutex->m_lockCount.exchange(0);
    mutex->m_owner.store(0);
    bool timedOut = false;
    {
        WaitQueueScope scope(&m_waitQueue, isolate);
        // Released only after this thread has entered the condition's queue, so a notifier that
        // needs the mutex first cannot slip in before it.
        mutex->m_mutex.unlock();
        mutex->m_lockQueue.notifyAll();
        scope.wait(ms);
        timedOut = scope.timedOut;
        if (scope.interrupted)
            return WaitResult::kInterrupted;
        // Woken waiters leave in arrival order.
        while (!timedOut && !scope.isHead()) {
            // Not at the head yet, so it looks again after at most 1 ms.
            scope.wait(1);
            if (scope.interrupted)
                return WaitResult::kInterrupted;
        }
    }
    WaitQueueScope scope(&mutex->m_lockQueue, isolate);
    if (!mutex->acquireInTurn(scope))
        return WaitResult::kInterrupted;
    mutex->m_owner.store(currentNativeThreadId());
    mutex->m_lockCount.store(savedCount);
    return timedOut ? WaitResult::kTimedOut : WaitResult::kNotified;
}

bool ConditionState::wait(int32_t ms, mvmplus::Toplevel* toplevel)
{
    Isolate* isolate = Isolate::of(toplevel->core());
    WaitResult result = wait(ms, isolate);
    // The isolate cannot be null here, since a wait without one reports kNotified.
    if (result == WaitResult::kInterrupted)
        isolate->aggregate()->throwForInterruptedWait(toplevel);
    return result == WaitResult::kTimedOut;
}

} // namespace tapestry
