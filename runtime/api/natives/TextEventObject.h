#pragma once

#include "generated/api/ApiLibrary/Slots/TextEvent.h"
#include "generated/api/ApiLibrary/Slots/ThrottleEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/player/LumenKey.h"

#include <memory>

namespace tapestry {

// The native part of a lumen.events::TextEvent and of the events built on it (data, error, IME and
// the other text-carrying events): the Event part, then the event's text, held as its slot, and a
// copy of the key record that produced the text (none for text that came from anywhere else).
class TextEventObject : public EventObject {
public:
    using EventObject::EventObject;
    ~TextEventObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    const LumenKey* keyRecord() const { return m_keyRecord.get(); }
    // Keeps a copy of the record, replacing the one held.
    void setKeyRecord(const LumenKey& key) { m_keyRecord = std::make_unique<LumenKey>(key); }
    // Takes a copy of the other event's record when it has one; otherwise keeps its own.
    void copyNativeData(const TextEventObject* other);

    mvmplus::api::TextEventInstanceSlots m_slots {};

private:
    std::unique_ptr<LumenKey> m_keyRecord;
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
