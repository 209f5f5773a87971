#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/ObjectEncoding.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of ObjectEncoding, which has no instances: the encoding constants and the
// installed dynamic property writer (a counted reference).
class ObjectEncodingClass : public ClassClosure {
public:
    explicit ObjectEncodingClass(VTable* classVTable);
    ~ObjectEncodingClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    BaseObject* dynamicPropertyWriter() const { return m_dynamicPropertyWriter; }
    void setDynamicPropertyWriter(BaseObject* writer) { m_dynamicPropertyWriter = writer; }

    builtin::ObjectEncodingClassSlots m_slots;

private:
    tbgc::GCMember<BaseObject> m_dynamicPropertyWriter;
};

} // namespace mvmplus
