#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/JSON.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of JSON, which has no instances. Its first slot holds the builtin namespace,
// which the serializer reads.
class JSONClass : public ClassClosure {
public:
    explicit JSONClass(VTable* classVTable);
    // Releases the namespace slot (a counted reference, like every typed slot).
    ~JSONClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    builtin::JSONClassSlots m_slots;
};

} // namespace mvmplus
