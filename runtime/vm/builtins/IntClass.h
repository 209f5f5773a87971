#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/int_.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of int, whose values are atoms: registered as its toplevel's int class;
// constructing or calling it converts its first argument (further arguments are ignored).
class IntClass : public ClassClosure {
public:
    explicit IntClass(VTable* classVTable);

    // ToInt32 of the first argument as an integer atom (a boxed double beyond 29 bits); 0 without one.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    builtin::int_ClassSlots m_slots;
};

} // namespace mvmplus
