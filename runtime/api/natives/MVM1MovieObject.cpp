/*
 * Keeps one atom slot, the callback table, alive for the display object's lifetime: set to null at
 * construction, marked while tracing, released at destruction; the interop natives below answer
 * false or do nothing.
 */
#include "runtime/api/natives/MVM1MovieObject.h"

#include "generated/api/ApiLibrary/MVM1Movie.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/Atom.h"

namespace tapestry {

MVM1MovieObject::MVM1MovieObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
    m_slots.callbackTable = mvmplus::nullObjectAtom;
}

MVM1MovieObject::~MVM1MovieObject() { mvmplus::atomReleaseSlot(&m_slots.callbackTable); }

bool MVM1MovieObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // Marked on cursor 0 only; calls with a later cursor go straight to the base class.
    if (cursor == 0)
        gc->markAtom(m_slots.callbackTable);
    return DisplayObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::MVM1MovieObject;

bool MVM1Movie__interopAvailable_get(MVM1MovieObject*) { return false; }
void MVM1Movie__callMW2(MVM1MovieObject*, String*, ByteArrayObject*) { }
void MVM1Movie__setCallMW3(MVM1MovieObject*, FunctionObject*) { }

} // namespace mvmplus::api::native
