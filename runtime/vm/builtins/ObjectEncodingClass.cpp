/*
 * Keeps the installed dynamic property writer reachable for the collector while the class object
 * lives, and drops the reference when the class object is destroyed.
 */
#include "runtime/vm/builtins/ObjectEncodingClass.h"

#include "runtime/foundation/memory/GC.h"

namespace mvmplus {

ObjectEncodingClass::ObjectEncodingClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

ObjectEncodingClass::~ObjectEncodingClass() { m_dynamicPropertyWriter = nullptr; }

bool ObjectEncodingClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    ClassClosure::gcTrace(gc, cursor);
    gc->markObject(m_dynamicPropertyWriter.get());
    return false;
}

} // namespace mvmplus
