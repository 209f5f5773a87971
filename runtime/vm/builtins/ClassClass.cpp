#include "runtime/vm/builtins/ClassClass.h"

#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

ClassClass::ClassClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setClassClass(this);
    createObjectPrototype();
}

Atom ClassClass::construct(int32_t, Atom*) { errorToplevel().throwTypeError(1115, "Class$"); }

} // namespace mvmplus
