#include "runtime/vm/builtins/UIntClass.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

UIntClass::UIntClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setUIntClass(this);
    createObjectPrototype();
}

Atom UIntClass::construct(int32_t argc, Atom* argv)
{
    return argc > 0 ? uintAtom(core(), atomToUint32(argv[1])) : integerAtom(0);
}

} // namespace mvmplus
