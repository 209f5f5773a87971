/*
 * Binds script Condition objects to condition states that workers share. An object made by script
 * gets a new state over its mutex's state, while forState wraps a state that already exists and
 * reuses the object registered for it. Waiting and notifying first require that the caller owns
 * the mutex, then hand over to the state.
 */
#include "runtime/vm/builtins/ConditionClass.h"

#include "generated/builtin/BuiltinLibrary/Condition.h"
#include "generated/builtin/BuiltinLibrary/Ids/Condition.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/ConditionState.h"

#include <cmath>
#include <cstdint>

namespace mvmplus {

namespace {

// The whole milliseconds of a timeout (-1: no limit). The ceiling of the value, held within the
// 32-bit range; a NaN timeout times out at once.
int32_t timeoutMs(double timeout)
{
    // Rounding up keeps a short wait from becoming no wait: 0.2 gives 1. A timeout of 3000000000
    // is held at 2147483647, because converting an out-of-range double to int32_t is undefined;
    // NaN is caught earlier for the same reason.
    if (timeout == -1)
        return -1;
    if (std::isnan(timeout))
        return 0;
    double ms = std::ceil(timeout);
    return ms >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(ms);
}

bool ownsMutex(ConditionObject* self) { return self->state()->mutex()->isOwnedByCaller(); }

} // namespace

ConditionClass::ConditionClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

ConditionObject::ConditionObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

ConditionObject::~ConditionObject()
{
    m_state = nullptr;
    m_mutex = nullptr;
}

void ConditionObject::setState(tapestry::ConditionState* state) { m_state = state; }

bool ConditionObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    BaseObject::gcTrace(gc, cursor);
    // Only the Mutex object is marked; the condition state is held by a counted reference instead.
    gc->markObject(m_mutex.get());
    return false;
}

ConditionObject* ConditionObject::forState(Toplevel* toplevel, tapestry::ConditionState* state)
{
    // The cast relies on a condition state's address being registered only with a ConditionObject.
    if (auto* existing = static_cast<ConditionObject*>(toplevel->lookupSharedObject(state)))
        return existing;
    ClassClosure* conditionClass = toplevel->builtinClass(builtin::ClassNumber::Condition);
    ConditionObject* object = ClassClosure::newNativeInstanceWith<ConditionObject>(conditionClass);
    object->setState(state);
    // Lets the next lookup of this state find this object, so one toplevel does not make two. Its
    // mutex is still null here.
    registerSharedObjectFor(toplevel, state, object);
    return object;
}

namespace builtin::native {

bool Condition_static_isSupported_get(ConditionClass* self) { return self->core()->isConcurrencySupported(); }

void Condition_ctor(ConditionObject* self, MutexObject* mutex)
{
    Toplevel* toplevel = self->toplevel();
    if (!self->core()->isConcurrencySupported())
        toplevel->throwError(kErrorConditionInitFailed);
    // Has to come before mutex->state() below, which dereferences the argument.
    if (!mutex)
        toplevel->throwArgumentError(kErrorNullParameter, "mutex");
    self->setMutex(mutex);
    self->setState(new tapestry::ConditionState(mutex->state()));
    registerSharedObjectFor(toplevel, self->state(), self);
}

MutexObject* Condition_mutex_get(ConditionObject* self)
{
    // Null only for an object made by forState; the result is stored, so later reads return the
    // same Mutex object.
    if (!self->mutex())
        self->setMutex(MutexObject::forState(self->toplevel(), self->state()->mutex()));
    return self->mutex();
}

bool Condition_wait(ConditionObject* self, double timeout)
{
    Toplevel* toplevel = self->toplevel();
    // NaN fails both comparisons and passes this check; timeoutMs then turns it into 0.
    if (timeout < 0 && timeout != -1)
        toplevel->throwArgumentError(kErrorInvalidConditionTimeout);
    if (!ownsMutex(self))
        toplevel->throwIllegalOperationError(kErrorConditionWaitWithoutMutex);
    tapestry::TelemetrySpan span(self->core()->telemetry(), ".player.condition.wait");
    return self->state()->wait(timeoutMs(timeout), toplevel);
}

void Condition_notify(ConditionObject* self)
{
    if (!ownsMutex(self))
        self->toplevel()->throwIllegalOperationError(kErrorConditionNotifyWithoutMutex);
    self->state()->notify();
}

void Condition_notifyAll(ConditionObject* self)
{
    if (!ownsMutex(self))
        self->toplevel()->throwIllegalOperationError(kErrorConditionNotifyAllWithoutMutex);
    self->state()->notifyAll();
}

} // namespace builtin::native

} // namespace mvmplus
