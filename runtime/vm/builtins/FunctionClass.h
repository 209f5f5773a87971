#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Function.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class FunctionObject;

// The class object of Function: registered as its toplevel's Function class; its prototype is an
// empty function whose delegate is Object's prototype. Calling it constructs: only the form
// without arguments is supported, and it makes a new empty function.
class FunctionClass : public ClassClosure {
public:
    explicit FunctionClass(VTable* classVTable);

    // EvalError 1066 with any argument; else a new empty function.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    builtin::FunctionClassSlots m_slots;

private:
    // The class's own createEmptyFunction, called through its method table.
    Atom createEmptyFunction();
};

} // namespace mvmplus
