#include "runtime/vm/builtins/FunctionObject.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/platform/VmPlatform.h"
#include "runtime/vm/types/MethodEnv.h"
#include "runtime/vm/types/Traits.h"

#include <new>

namespace mvmplus {

FunctionObject* FunctionObject::create(VTable* functionVTable, MethodEnv* env)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(functionVTable);
    Traits* traits = functionVTable->traits();
    // The type's slots and dynamic table follow the native part it was laid out with.
    if (traits && traits->nativeSize() < sizeof(FunctionObject))
        fatalStop("the function type's native size does not hold a function object");
    size_t size = traits ? traits->totalSize() : sizeof(FunctionObject);
    return ::new (allocate(gc, size)) FunctionObject(functionVTable, env);
}

FunctionObject::FunctionObject(VTable* functionVTable, MethodEnv* env)
    : ClassClosure(functionVTable, nullptr)
    , m_env(env)
{
}

bool FunctionObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    ClassClosure::gcTrace(gc, cursor);
    gc->markObject(m_env.get());
    return false;
}

Atom FunctionObject::call(int32_t argc, Atom* argv) { return m_env->coerceEnter(argc, argv); }

CodeContext* FunctionObject::functionCodeContext() const { return m_env->codeContext(); }

} // namespace mvmplus
