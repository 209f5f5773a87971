/*
 * Enters the String class object into its toplevel's builtin classes and turns constructing or
 * calling it into a ToString conversion.
 */
#include "runtime/vm/builtins/StringClass.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

StringClass::StringClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    // String values find their methods and prototype through this class.
    if (ClassManifest* manifest = raisingToplevel(toplevel()).builtinClasses())
        manifest->setIfEmpty(kClassString, this);
    createObjectPrototype();
}

Atom StringClass::construct(int32_t argc, Atom* argv)
{
    MvmCore* core = toplevel()->core();
    // argv[0] is the receiver and argc leaves it out, so the first argument is argv[1].
    return stringAtom(argc > 0 ? atomToString(core, argv[1]) : core->emptyString());
}

} // namespace mvmplus
