/*
 * Keeps two atom slots that begin as the null object atom, are marked together on the first trace
 * step and are released on destruction; the base class continues the trace with the same cursor.
 */
#include "runtime/api/natives/PrintJobClass.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/Atom.h"

namespace tapestry {

PrintJobObject::PrintJobObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_pending(mvmplus::nullObjectAtom)
{
    m_slots.stubProperties = mvmplus::nullObjectAtom;
}

PrintJobObject::~PrintJobObject()
{
    mvmplus::atomReleaseSlot(&m_slots.stubProperties);
    mvmplus::atomReleaseSlot(&m_pending);
}

bool PrintJobObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markAtom(m_pending);
        gc->markAtom(m_slots.stubProperties);
    }
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry
