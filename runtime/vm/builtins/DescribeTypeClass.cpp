// The type reflection natives of the builtin library (package mvmplus): describeTypeJSON,
// getQualifiedClassName and getQualifiedSuperclassName, over the type describer.
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/TypeDescriber.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::builtin::native {

namespace {

// The toplevel of the package functions' receiver, the global object of their script (its word
// may come with the tag cleared).
Toplevel* toplevelOf(Atom self)
{
    if (BaseObject* global = atomObject(self))
        return global->toplevel();
    return MvmCore::currentToplevel();
}

} // namespace

Atom mvmplus_describeTypeJSON(Atom self, Atom o, uint32_t flags)
{
    return TypeDescriber(toplevelOf(self)).describe(o, flags);
}

String* mvmplus_getQualifiedClassName(Atom self, Atom value)
{
    Atom name = TypeDescriber(toplevelOf(self)).qualifiedClassName(value);
    return atomIsString(name) ? atomString(name) : nullptr;
}

String* mvmplus_getQualifiedSuperclassName(Atom self, Atom value)
{
    Atom name = TypeDescriber(toplevelOf(self)).qualifiedSuperclassName(value);
    return atomIsString(name) ? atomString(name) : nullptr;
}

} // namespace mvmplus::builtin::native
