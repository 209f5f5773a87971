/*
 * Puts script Mutex objects over reference-counted mutex states and keeps them in each toplevel's
 * shared-object table, keyed by the state. An object gets there in two ways: the script
 * constructor makes a new state and registers its own object, while forState() wraps a state that
 * exists already. In both, the state is set before the object is registered. Locking and unlocking
 * go straight to the state, whose failures become script errors here.
 */
#include "runtime/vm/builtins/MutexClass.h"

#include "generated/builtin/BuiltinLibrary/Ids/Mutex.h"
#include "generated/builtin/BuiltinLibrary/Mutex.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/MutexState.h"

namespace mvmplus {

void registerSharedObjectFor(Toplevel* toplevel, const void* state, BaseObject* object)
{
    // The table takes a factory rather than an object, so this one simply hands back the object
    // made already. It lives on the stack and serves only the one registration call.
    class ExistingObject final : public Toplevel::SharedObjectFactory {
    public:
        explicit ExistingObject(BaseObject* object)
            : m_object(object)
        {
        }
        BaseObject* createSharedObject(Toplevel*) override { return m_object; }

    private:
        BaseObject* m_object;
    };
    ExistingObject factory(object);
    toplevel->registerSharedObject(state, &factory);
}

MutexClass::MutexClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

MutexObject::MutexObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

MutexObject::~MutexObject()
{
    if (tapestry::MutexState* state = m_state.get()) {
        // One thread can hold the lock several times, and each unlock() undoes one of them: a
        // count of 3 takes three rounds. When another thread owns the mutex, the loop does not run
        // and that lock stays held.
        while (state->isOwnedByCaller() && state->lockCount() != 0)
            state->unlock();
    }
    m_state = nullptr;
}

void MutexObject::setState(tapestry::MutexState* state) { m_state = state; }

MutexObject* MutexObject::forState(Toplevel* toplevel, tapestry::MutexState* state)
{
    if (auto* existing = static_cast<MutexObject*>(toplevel->lookupSharedObject(state)))
        return existing;
    ClassClosure* mutexClass = toplevel->builtinClass(builtin::ClassNumber::Mutex);
    MutexObject* object = ClassClosure::newNativeInstanceWith<MutexObject>(mutexClass);
    object->setState(state);
    registerSharedObjectFor(toplevel, state, object);
    return object;
}

namespace builtin::native {

bool Mutex_static_isSupported_get(MutexClass* self) { return self->core()->isConcurrencySupported(); }

void Mutex_ctor(MutexObject* self)
{
    auto* state = new tapestry::MutexState();
    // The object takes the state before the checks below, so when they throw, the state is already
    // held by the object and goes with it. A failed object is not registered.
    self->setState(state);
    Toplevel* toplevel = self->toplevel();
    if (!self->core()->isConcurrencySupported() || !state->initialised())
        toplevel->throwError(kErrorMutexInitFailed);
    registerSharedObjectFor(toplevel, state, self);
}

void Mutex_lock(MutexObject* self)
{
    self->state()->lock(self->toplevel());
    // A span of no length marks the acquisition.
    tapestry::TelemetrySpan span(self->core()->telemetry(), ".player.mutex.lock");
}

bool Mutex_tryLock(MutexObject* self)
{
    // Opened before the attempt, so a failed attempt is recorded too, whereas Mutex_lock records
    // only once it holds the lock.
    tapestry::TelemetrySpan span(self->core()->telemetry(), ".player.mutex.trylock");
    return self->state()->tryLock();
}

void Mutex_unlock(MutexObject* self)
{
    if (!self->state()->unlock())
        self->toplevel()->throwIllegalOperationError(kErrorUnlockWithoutLock);
}

} // namespace builtin::native

} // namespace mvmplus
