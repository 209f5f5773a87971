#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Boolean.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of Boolean: registered as its toplevel's Boolean class; constructing or calling
// it converts its first argument to a boolean.
class BooleanClass : public ClassClosure {
public:
    explicit BooleanClass(VTable* classVTable);

    // The boolean atom of ToBoolean of the first argument; false without one.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    builtin::BooleanClassSlots m_slots;
};

} // namespace mvmplus
