#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Class.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of Class: registered as its toplevel's Class class. Class values are made only
// by class definitions, so the new operator on it fails.
class ClassClass : public ClassClosure {
public:
    explicit ClassClass(VTable* classVTable);

    // TypeError 1115 "%1 is not a constructor." with "Class$".
    Atom construct(int32_t argc, Atom* argv) override;

    builtin::ClassClassSlots m_slots;
};

} // namespace mvmplus
