#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/vm/workers/SafepointManager.h"

namespace mvmplus {
class MvmCore;
}

namespace tapestry {

class Aggregate;

// Registers the calling thread with the safepoint manager of a core's aggregate for the length of
// a scope: opened around every entry into script of a core that runs in an isolate. A core without
// an isolate registers nothing.
class SafepointThreadScope {
public:
    explicit SafepointThreadScope(mvmplus::MvmCore* core);
    ~SafepointThreadScope();
    SafepointThreadScope(const SafepointThreadScope&) = delete;
    SafepointThreadScope& operator=(const SafepointThreadScope&) = delete;

    // Unregisters (once); the exception path calls it before passing the exception on.
    void leave();
    bool isActive() const { return m_manager != nullptr; }
    SafepointRecord* record() { return &m_record; }

private:
    FixedHeapRef<Aggregate> m_aggregate;
    SafepointManager* m_manager = nullptr;
    SafepointRecord m_record;
};

} // namespace tapestry
