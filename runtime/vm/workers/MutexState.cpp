/*
 * Gives a recursive lock by pairing a native mutex with an atomic owner and count. Contending
 * lockers queue and try the mutex only from the head of the queue, while the owner merely raises
 * the count. The final unlock releases the mutex, then wakes the queue.
 */
#include "runtime/vm/workers/MutexState.h"

#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/Isolate.h"
#include "runtime/vm/workers/NativeThreadId.h"

namespace tapestry {

MutexState::MutexState() { m_mutex.init(); }

void MutexState::destroy()
{
    m_mutex.destroyMutex();
    delete this;
}

bool MutexState::isOwnedByCaller() const { return m_owner.load() == currentNativeThreadId(); }

bool MutexState::acquireInTurn(WaitQueueScope& scope)
{
    // The mutex is tried only at the head, so leaving the loop means it is held; a wake-up merely
    // leads to another check.
    while (!scope.isHead() || !m_mutex.tryLock()) {
        scope.wait(-1);
        if (scope.interrupted)
            return false;
    }
    return true;
}

bool MutexState::lock(Isolate* isolate)
{
    if (!isolate)
        return true;
    WaitQueueScope scope(&m_lockQueue, isolate);
    if (!isOwnedByCaller() && !acquireInTurn(scope))
        return false;
    if (m_lockCount.load() == 0)
        m_owner.store(currentNativeThreadId());
    m_lockCount.fetch_add(1);
    return true;
}

void MutexState::lock(mvmplus::Toplevel* toplevel)
{
    Isolate* isolate = Isolate::of(toplevel->core());
    if (!isolate)
        return;
    if (!lock(isolate))
        isolate->aggregate()->throwForInterruptedWait(toplevel);
}

bool MutexState::tryLock()
{
    if (m_lockQueue.hasWaiters())
        return false;
    if (!isOwnedByCaller()) {
        if (!m_mutex.tryLock())
            return false;
        if (m_lockCount.load() == 0)
            m_owner.store(currentNativeThreadId());
    }
    m_lockCount.fetch_add(1);
    return true;
}

bool MutexState::unlock()
{
    if (!isOwnedByCaller())
        return false;
    // fetch_sub returns the old count: 2 leaves 1 and keeps the mutex, 1 leaves 0 and releases it.
    if (m_lockCount.fetch_sub(1) - 1 == 0) {
        // Cleared while the mutex is still held; later, this store could erase the next owner's
        // id.
        m_owner.store(0);
        m_mutex.unlock();
        m_lockQueue.notifyAll();
    }
    return true;
}

} // namespace tapestry
