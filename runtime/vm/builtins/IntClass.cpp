#include "runtime/vm/builtins/IntClass.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

IntClass::IntClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setIntClass(this);
    createObjectPrototype();
}

Atom IntClass::construct(int32_t argc, Atom* argv)
{
    return argc > 0 ? intAtom(core(), atomToInt32(argv[1])) : integerAtom(0);
}

} // namespace mvmplus
