/*
 * Garbage-collector upkeep for the text and throttle events: each destructor releases the slot its
 * object holds, and each trace marks that slot before handing on to the Event part.
 */
#include "runtime/api/natives/TextEventObject.h"

#include "generated/api/ApiLibrary/TextEvent.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"

namespace tapestry {

TextEventObject::~TextEventObject() { tbgc::gcReleaseSlot(&m_slots.m_text); }

bool TextEventObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The slot is marked only at cursor 0, so a trace resumed at a later cursor goes straight to
    // the Event part.
    if (cursor == 0)
        gc->markObject(m_slots.m_text);
    return EventObject::gcTrace(gc, cursor);
}

void TextEventObject::copyNativeData(const TextEventObject* other)
{
    if (other && other->m_keyRecord)
        setKeyRecord(*other->m_keyRecord);
}

ThrottleEventObject::~ThrottleEventObject() { tbgc::gcReleaseSlot(&m_slots.m_state); }

bool ThrottleEventObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_slots.m_state);
    return EventObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

void TextEvent_copyNativeData(tapestry::TextEventObject* self, tapestry::TextEventObject* event)
{
    self->copyNativeData(event);
}

} // namespace mvmplus::api::native
