/*
 * Registers the class object of Class with its toplevel while it is being constructed, then
 * creates its prototype; construct raises an error whatever its arguments.
 */
#include "runtime/vm/builtins/ClassClass.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

ClassClass::ClassClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setClassClass(this);
    createObjectPrototype();
}

Atom ClassClass::construct(int32_t, Atom*) { errorToplevel().throwTypeError(kErrorNotAConstructor, "Class$"); }

} // namespace mvmplus
