#pragma once

#include "generated/api/ApiLibrary/Slots/TextEvent.h"
#include "generated/api/ApiLibrary/Slots/ThrottleEvent.h"
#include "runtime/api/natives/EventObject.h"

namespace tapestry {

// The native part of a lumen.events::TextEvent and of the events built on it (data, error, IME and
// the other text-carrying events): the Event part, then the event's text, held as its slot.
class TextEventObject : public EventObject {
public:
    using EventObject::EventObject;
    ~TextEventObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::TextEventInstanceSlots m_slots {};
};

// A lumen.events::ThrottleEvent: the Event part, then its state and target frame rate.
class ThrottleEventObject final : public EventObject {
public:
    using EventObject::EventObject;
    ~ThrottleEventObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::ThrottleEventInstanceSlots m_slots {};
};

} // namespace tapestry
