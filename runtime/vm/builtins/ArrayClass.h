#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Array.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class Toplevel;
class ArrayObject;

// The class object of Array, made by the generated factory: its instances are ArrayObjects, and so
// is its prototype (an empty array delegating to Object's prototype).
class ArrayClass : public ClassClosure {
public:
    explicit ArrayClass(VTable* classVTable);

    // The builtin library's Array class of the toplevel; stops the process when the library binds
    // no native Array class (its instances would not be arrays).
    static ArrayClass* of(Toplevel* toplevel);

    // A new empty dense array with room for capacity elements.
    ArrayObject* newArrayWithCapacity(uint32_t capacity);
    // A new dense array holding a copy of count atoms.
    ArrayObject* newArrayFromAtoms(uint32_t count, const Atom* atoms);

    builtin::ArrayClassSlots m_slots;
};

} // namespace mvmplus
