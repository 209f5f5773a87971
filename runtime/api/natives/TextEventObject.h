#pragma once

#include "generated/api/ApiLibrary/Slots/TextEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/player/LumenKey.h"

#include <memory>

namespace tapestry {

// The native part of a lumen.events::TextEvent and of every subclass: its script fields and a copy
// of the key record that produced the text (none for text that came from anywhere else).
class TextEventObject : public EventObject {
public:
    TextEventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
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

} // namespace tapestry
