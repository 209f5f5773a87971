#include "runtime/vm/builtins/MethodClosureClass.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

MethodClosureClass::MethodClosureClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    ClassClosure* functionClass = raisingToplevel(toplevel()).functionClass();
    if (!functionClass)
        errorToplevel().throwTypeError(kErrorNullObjectAccess);
    // Constructing Function without arguments makes a new empty function.
    Atom argv[1] = { functionClass->toAtom() };
    setPrototype(atomObject(functionClass->construct(0, argv)));
}

} // namespace mvmplus
