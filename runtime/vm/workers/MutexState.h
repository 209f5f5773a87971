#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/vm/workers/WaitQueue.h"

#include <atomic>
#include <cstdint>

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

class Isolate;

// The state of a script Mutex, shared by every worker that holds a Mutex object for it: a
// recursive native mutex held once while the owner's count is above 0, and the queue of threads
// waiting to lock, which obtain the mutex in arrival order.
class MutexState : public AtomicRefCounted {
public:
    MutexState();

    // Locks for the calling thread of an isolate; false when the wait was interrupted (termination
    // or script time-out; nothing is locked then). Without an isolate nothing is locked (true).
    bool lock(Isolate* isolate);
    // The native's lock: the interrupted wait throws (Aggregate::throwForInterruptedWait).
    void lock(mvmplus::Toplevel* toplevel);
    // Fails while threads queue to lock, even for the owner.
    bool tryLock();
    // False when the caller is not the owner. The last unlock frees the mutex and wakes the queue.
    bool unlock();

    bool initialised() const { return m_mutex.isInitialised(); }
    uintptr_t owner() const { return m_owner.load(); }
    bool isOwnedByCaller() const;
    int64_t lockCount() const { return m_lockCount.load(); }
    WaitQueue* lockQueue() { return &m_lockQueue; }

protected:
    void destroy() override;

private:
    friend class ConditionState;

    // Waits in the scope until the node is first in line and the native mutex is taken; false when
    // interrupted.
    bool acquireInTurn(WaitQueueScope& scope);

    PlatformCriticalSection m_mutex;
    std::atomic<int64_t> m_lockCount { 0 };
    std::atomic<uintptr_t> m_owner { 0 };
    WaitQueue m_lockQueue;
};

} // namespace tapestry
