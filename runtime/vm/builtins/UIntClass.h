#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/uint.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of uint, whose values are atoms: registered as its toplevel's uint class;
// constructing or calling it converts its first argument (further arguments are ignored).
class UIntClass : public ClassClosure {
public:
    explicit UIntClass(VTable* classVTable);

    // ToUint32 of the first argument as a number atom; 0 without one.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    builtin::uintClassSlots m_slots;
};

} // namespace mvmplus
