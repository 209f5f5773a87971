/*
 * Backs script events with native state and exposes it through the Event natives. The constructor
 * native hands its arguments to initialize, which checks and stores them; the getters turn the
 * stored targets into atoms, and the stop and prevent natives only set flags that dispatch can
 * read.
 */
#include "runtime/api/natives/EventObject.h"

#include "generated/api/ApiLibrary/Event.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

EventObject::EventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

EventObject::~EventObject()
{
    m_type = nullptr;
    m_target = nullptr;
    m_currentTarget = nullptr;
    m_stopPropagation = m_stopImmediatePropagation = m_defaultPrevented = false;
}

bool EventObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The three references are marked on the first step only, while the base receives every cursor
    // and so continues its own tracing.
    if (cursor == 0) {
        gc->markObject(m_type.get());
        gc->markObject(m_target.get());
        gc->markObject(m_currentTarget.get());
    }
    return BaseObject::gcTrace(gc, cursor);
}

EventObject* EventObject::fromAtom(mvmplus::Atom atom)
{
    // The tag test must precede atomObject; an object of another class then fails the cast and
    // also gives null.
    return mvmplus::atomIsObject(atom) ? dynamic_cast<EventObject*>(mvmplus::atomObject(atom)) : nullptr;
}

void EventObject::initialize(mvmplus::String* type, bool bubbles, bool cancelable)
{
    // A null type throws before any field has changed.
    if (!type)
        toplevel()->throwNullArgument("type");
    m_type = core()->internString(type);
    m_bubbles = bubbles;
    m_cancelable = cancelable;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::EventObject;

void Event_ctor(EventObject* self, String* type, bool bubbles, bool cancelable)
{
    self->initialize(type, bubbles, cancelable);
}
String* Event_type_get(EventObject* self) { return self->type(); }
// A missing target reaches script as null.
Atom Event_target_get(EventObject* self) { return self->target() ? self->target()->toAtom() : nullObjectAtom; }
Atom Event_currentTarget_get(EventObject* self)
{
    return self->currentTarget() ? self->currentTarget()->toAtom() : nullObjectAtom;
}
void Event_stopPropagation(EventObject* self) { self->stopPropagation(); }
void Event_stopImmediatePropagation(EventObject* self) { self->stopImmediatePropagation(); }
void Event_preventDefault(EventObject* self) { self->preventDefault(); }

} // namespace mvmplus::api::native
