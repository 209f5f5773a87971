/*
 * Registers the class with its toplevel before creating the prototype, and converts argv[1], the
 * first slot that argc counts, to a boolean atom.
 */
#include "runtime/vm/builtins/BooleanClass.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

BooleanClass::BooleanClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setBooleanClass(this);
    createObjectPrototype();
}

Atom BooleanClass::construct(int32_t argc, Atom* argv) { return argc > 0 ? atomToBooleanAtom(argv[1]) : falseAtom; }

} // namespace mvmplus
