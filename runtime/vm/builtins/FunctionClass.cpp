#include "runtime/vm/builtins/FunctionClass.h"

#include "generated/builtin/BuiltinLibrary/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus {

FunctionClass::FunctionClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    Toplevel& toplevel = raisingToplevel(this->toplevel());
    toplevel.setFunctionClass(this);
    BaseObject* emptyFunction = nullptr;
    try {
        emptyFunction = atomObject(createEmptyFunction());
    } catch (...) {
        // A failed construction leaves no class object behind: the toplevel must not keep it.
        toplevel.setFunctionClass(nullptr);
        throw;
    }
    setPrototype(emptyFunction);
    if (ClassClosure* objectClass = toplevel.objectClass())
        emptyFunction->setDelegate(objectClass->prototype());
}

Atom FunctionClass::construct(int32_t argc, Atom*)
{
    if (argc > 0)
        errorToplevel().throwEvalError(kErrorFunctionBodyFormUnsupported);
    return createEmptyFunction();
}

Atom FunctionClass::createEmptyFunction()
{
    MethodEnv* env = vtable()->requireMethodEnv(builtin::Dispatch::Function_static_createEmptyFunction);
    Atom argv[1] = { toAtom() };
    Atom result = env->coerceEnter(0, argv);
    if (!atomIsObject(result))
        errorToplevel().throwTypeError(kErrorNullObjectAccess);
    return result;
}

} // namespace mvmplus
