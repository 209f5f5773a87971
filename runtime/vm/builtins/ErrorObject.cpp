#include "runtime/vm/builtins/ErrorObject.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <new>

namespace mvmplus {

ErrorObject::ErrorObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    MvmCore* owner = core();
    if (tracesEnabled(owner)) {
        StackTrace* trace = StackTrace::capture(owner);
        owner->gc()->writeBarrier(this);
        m_stackTrace = trace;
    }
}

ErrorObject::~ErrorObject()
{
    m_stackTrace = nullptr;
    atomReleaseSlot(&m_slots.message);
    atomReleaseSlot(&m_slots.name);
}

bool ErrorObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_stackTrace);
        gc->markAtom(m_slots.message);
        gc->markAtom(m_slots.name);
    }
    return BaseObject::gcTrace(gc, cursor);
}

bool ErrorObject::tracesEnabled(MvmCore* core)
{
    return core->debugger() || (core->currentCompatibilityFlags() & kCompatibilityStackTraces);
}

ClassClosure* ErrorObject::newErrorClass(VTable* classVTable)
{
    void* memory = BaseObject::allocate(classVTable->toplevel()->core()->gc(), classVTable->traits()->totalSize());
    auto* cls = ::new (memory) ClassClosure(classVTable, createInstance);
    cls->createObjectPrototype();
    return cls;
}

BaseObject* ErrorObject::createInstance(ClassClosure* cls)
{
    VTable* ivtable = cls->ivtable();
    void* memory = BaseObject::allocate(cls->core()->gc(), ivtable->traits()->totalSize());
    return ::new (memory) ErrorObject(ivtable, cls->prototype());
}

} // namespace mvmplus
