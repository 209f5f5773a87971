#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {
class ConditionState;
}

namespace mvmplus {

// The class object of Condition (lumen.concurrent).
class ConditionClass : public ClassClosure {
public:
    explicit ConditionClass(VTable* classVTable);
};

// A Condition: the script object over a condition state shared between workers, with the Mutex
// object it was made with (none when it arrived from another worker: the getter then finds or makes
// this toplevel's object for the mutex state).
class ConditionObject : public BaseObject {
public:
    ConditionObject(VTable* vtable, BaseObject* delegate);
    ~ConditionObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tapestry::ConditionState* state() const { return m_state.get(); }
    void setState(tapestry::ConditionState* state);
    MutexObject* mutex() const { return m_mutex.get(); }
    void setMutex(MutexObject* mutex) { m_mutex = mutex; }
    // The toplevel's object for a condition state (made without a Mutex object and registered
    // when missing).
    static ConditionObject* forState(Toplevel* toplevel, tapestry::ConditionState* state);

private:
    tbgc::GCMember<MutexObject> m_mutex;
    tapestry::FixedHeapRef<tapestry::ConditionState> m_state;
};

} // namespace mvmplus
