/*
 * Sets up the walker class's prototype and manages the lifetime of each walker's reviver
 * reference, from store through tracing to release.
 */
#include "runtime/vm/builtins/WalkerClass.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/builtins/FunctionObject.h"

namespace mvmplus {

WalkerClass::WalkerClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

WalkerObject::WalkerObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    // The destructor and gcTrace read this slot even if setReviver never ran, so it must start as
    // null.
    m_slots.reviver = nullptr;
}

void WalkerObject::setReviver(FunctionObject* reviver)
{
    tbgc::gcStoreCountedRef(tbgc::GCObject::gcOf(this), this, &m_slots.reviver, reinterpret_cast<uintptr_t>(reviver));
}

WalkerObject::~WalkerObject() { tbgc::gcReleaseSlot(&m_slots.reviver); }

bool WalkerObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    BaseObject::gcTrace(gc, cursor);
    gc->markObject(m_slots.reviver);
    return false;
}

} // namespace mvmplus
