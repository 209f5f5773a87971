/*
 * Builds Array objects for compiled bodies. Both other functions go through aotNewArrayFromValues,
 * which has the toplevel's ArrayClass make the array; aotCreateArguments then adds the callee
 * property.
 */
#include "runtime/vm/support/AotArrays.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

ArrayObject* aotCreateArguments(MethodEnv* env, const Atom* argv, int32_t argc)
{
    Toplevel* toplevel = env->toplevel();
    // Skips the receiver in argv[0], which argc does not count: with argc 2 the array holds
    // argv[1] and argv[2].
    ArrayObject* arguments = aotNewArrayFromValues(env, argv + 1, argc);

    // Stays null when the method is neither bound nor run through a closure with a function
    // object.
    Atom callee = nullObjectAtom;
    if (env->method()->hasFlag(MethodInfo::kBoundAsMethod))
        callee = MethodClosure::newMethodClosure(toplevel, env, argv[0])->toAtom();
    else if (env->isFunctionEnv() && static_cast<FunctionEnv*>(env)->function())
        callee = static_cast<FunctionEnv*>(env)->function()->toAtom();
    Atom name = env->core()->internConstantString("callee")->toAtom();
    arguments->setAtomProperty(name, callee);
    arguments->setAtomPropertyIsEnumerable(name, false);
    return arguments;
}

ArrayObject* aotNewArray(MethodFrame* frame, int32_t count, const Atom* values)
{
    return aotNewArrayFromValues(frame->env(), values, count);
}

ArrayObject* aotNewArrayFromValues(MethodEnv* env, const Atom* values, int32_t count)
{
    // A negative count is treated as 0; cast directly, -1 would become 4294967295.
    return ArrayClass::of(env->toplevel())->newArrayFromAtoms(static_cast<uint32_t>(count < 0 ? 0 : count), values);
}

} // namespace mvmplus
