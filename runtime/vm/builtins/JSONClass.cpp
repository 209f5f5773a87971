#include "runtime/vm/builtins/JSONClass.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/Namespace.h"

namespace mvmplus {

JSONClass::JSONClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

JSONClass::~JSONClass() { tbgc::gcReleaseSlot(&m_slots.as3ns); }

bool JSONClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    ClassClosure::gcTrace(gc, cursor);
    gc->markObject(m_slots.as3ns);
    return false;
}

} // namespace mvmplus
