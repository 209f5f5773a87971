#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/vm/workers/MutexState.h"
#include "runtime/vm/workers/WaitQueue.h"

#include <cstdint>

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

class Isolate;

// The state of a script Condition, shared between workers: the mutex it belongs to and the queue of
// its waiters, which leave in arrival order.
class ConditionState : public AtomicRefCounted {
public:
    enum class WaitResult { kNotified, kTimedOut, kInterrupted };

    explicit ConditionState(MutexState* mutex);

    // The caller owns the mutex: releases it completely, waits (ms, or -1 without limit) and takes
    // it back with its count. Interrupted: the mutex stays released. Without an isolate: at once,
    // not timed out.
    WaitResult wait(int32_t ms, Isolate* isolate);
    // The native's wait: whether it timed out; an interrupted wait throws.
    bool wait(int32_t ms, mvmplus::Toplevel* toplevel);
    void notify() { m_waitQueue.notify(); }
    void notifyAll() { m_waitQueue.notifyAll(); }

    MutexState* mutex() const { return m_mutex.get(); }
    WaitQueue* waitQueue() { return &m_waitQueue; }

private:
    FixedHeapRef<MutexState> m_mutex;
    WaitQueue m_waitQueue;
};

} // namespace tapestry
