/*
 * Applies type arguments to a generic type, through the type object itself or by looking up a
 * vector type by its name.
 */
#include "runtime/vm/support/AotTypeApplication.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

Atom aotApplyType(MethodFrame* frame, int32_t argc, Atom* argv)
{
    if (!atomIsObject(argv[0]))
        frame->env()->toplevel()->throwTypeError(kErrorTypeApplicationOnNonParameterized);
    return atomObject(argv[0])->applyTypeArgs(argc - 1, argv + 1);
}

Traits* aotApplyVectorType(Traits* elementType, Namespace* vectorNamespace)
{
    PoolObject* pool = elementType->pool();
    // The search starts from the element type's own pool, not the caller's. It is a lookup and
    // creates no type, so callers must handle null.
    return pool->core()->domainMgr()->findTraits(pool, elementType->vectorTypeName(), vectorNamespace);
}

} // namespace mvmplus
