// The choice of creation procedures for class objects. The builtin classes' own instance creators
// (native instances, sealed and restricted types) arrive with those classes; until then every class
// creates plain objects.
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

CreateInstanceProc ClassClosure::nativeCreationProcedure(VTable*) { return createPlainInstance; }

CreateInstanceProc ClassClosure::selectCreationProcedure(VTable*, CreateInstanceProc proposed)
{
    // A VTable made from a base whose class has not made an instance yet carries the base's
    // lazy-prototype procedure: the real one is the plain creator.
    if (!proposed || proposed == createInstanceWithLazyPrototype)
        return createPlainInstance;
    return proposed;
}

} // namespace mvmplus
