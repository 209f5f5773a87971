#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/String.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of String: registered as its toplevel's class of string values; calling or
// constructing it converts its first argument to a string.
class StringClass : public ClassClosure {
public:
    explicit StringClass(VTable* classVTable);

    // ToString of the first argument as a string atom; the empty string without one.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    builtin::StringClassSlots m_slots;
};

} // namespace mvmplus
