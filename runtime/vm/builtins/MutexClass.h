#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {
class MutexState;
}

namespace mvmplus {

// The class object of Mutex (lumen.concurrent).
class MutexClass : public ClassClosure {
public:
    explicit MutexClass(VTable* classVTable);
};

// A Mutex: the script object over a mutex state that every worker holding the same mutex shares.
// A toplevel has one object per state (its shared-object table).
class MutexObject : public BaseObject {
public:
    MutexObject(VTable* vtable, BaseObject* delegate);
    // Unlocks what the destroying thread still holds, then drops the state.
    ~MutexObject() override;

    tapestry::MutexState* state() const { return m_state.get(); }
    void setState(tapestry::MutexState* state);
    // The toplevel's object for a state, made (without running the constructor) and registered
    // when the toplevel has none.
    static MutexObject* forState(Toplevel* toplevel, tapestry::MutexState* state);

private:
    tapestry::FixedHeapRef<tapestry::MutexState> m_state;
};

// Registers an object made already in the toplevel's shared-object table under a shared state,
// unless an object is registered there already.
void registerSharedObjectFor(Toplevel* toplevel, const void* state, BaseObject* object);

} // namespace mvmplus
