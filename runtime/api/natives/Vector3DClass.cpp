/*
 * Marks a class object's three axis vectors when the collector traces it, and releases their slots
 * on destruction.
 */
#include "runtime/api/natives/Vector3DClass.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"

namespace tapestry {

Vector3DClass::Vector3DClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

Vector3DClass::~Vector3DClass()
{
    // The slots still exist here: members and base are destroyed after this body.
    tbgc::gcReleaseSlot(&m_slots.Z_AXIS);
    tbgc::gcReleaseSlot(&m_slots.Y_AXIS);
    tbgc::gcReleaseSlot(&m_slots.X_AXIS);
}

// The cursor is ignored: one call marks all three axes, then runs the base trace from 0.
bool Vector3DClass::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_slots.X_AXIS);
    gc->markObject(m_slots.Y_AXIS);
    gc->markObject(m_slots.Z_AXIS);
    ClassClosure::gcTrace(gc, 0);
    return false;
}

Vector3DObject::Vector3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

} // namespace tapestry
