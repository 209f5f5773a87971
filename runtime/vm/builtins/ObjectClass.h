#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Object.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of Object: registered as its toplevel's Object class, with a plain object of
// its own instance type as prototype (its delegate is null: Object's prototype ends every
// prototype chain). Calling or constructing it passes any value but null and undefined through
// unchanged, primitives included, and makes a new empty object otherwise.
class ObjectClass : public ClassClosure {
public:
    explicit ObjectClass(VTable* classVTable);

    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    builtin::ObjectClassSlots m_slots;
};

} // namespace mvmplus
