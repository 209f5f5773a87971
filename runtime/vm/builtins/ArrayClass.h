#pragma once

#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/BuiltinLibrarySlots.h"

namespace mvmplus {

class ArrayObject;

// The class object of Array, made by the generated factory: its instances are ArrayObjects.
class ArrayClass : public ClassClosure {
public:
    explicit ArrayClass(VTable* classVTable);

    // A new empty array with room for capacity elements.
    ArrayObject* newArrayWithCapacity(uint32_t capacity);
    // A new array holding count atoms.
    ArrayObject* newArrayFromAtoms(uint32_t count, const Atom* atoms);

    builtin::ArrayClassSlots m_slots;
};

} // namespace mvmplus
