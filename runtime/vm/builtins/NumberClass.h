#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Number.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of Number, whose values are atoms: registered as its toplevel's Number class;
// constructing or calling it converts its first argument (further arguments are ignored).
class NumberClass : public ClassClosure {
public:
    explicit NumberClass(VTable* classVTable);

    // the number atom of ToNumber of the first argument; 0 without one.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    builtin::NumberClassSlots m_slots;
};

} // namespace mvmplus
