#include "runtime/vm/builtins/FunctionObject.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <new>
#include <string>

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
    , m_callHandler(callWithCoercedReceiver)
    , m_env(env)
{
}

FunctionObject::~FunctionObject() { m_env = nullptr; }

bool FunctionObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    ClassClosure::gcTrace(gc, cursor);
    gc->markObject(m_env.get());
    return false;
}

Atom FunctionObject::getCoercedReceiver(Atom thisArg) const
{
    // A function whose body is the runtime's own (no method environment) takes the receiver as given.
    if (!m_env)
        return thisArg;
    const ScopeChain* scope = m_env->scope();
    if (atomIsNullOrUndefined(thisArg) && scope->size() > 0)
        thisArg = scope->value(0);
    MethodInfo* method = m_env->method();
    Toplevel* toplevel = m_env->toplevel();
    method->resolveSignature(toplevel);
    Traits* receiverType = method->getMethodSignature()->paramType(0);
    if (!receiverType || isType(thisArg, receiverType))
        return thisArg;
    return toplevel->coerce(thisArg, receiverType);
}

Atom FunctionObject::callWithCoercedReceiver(FunctionObject* function, int32_t argc, Atom* argv)
{
    argv[0] = function->getCoercedReceiver(argv[0]);
    return function->m_env->coerceEnter(argc, argv);
}

// The receiver a function value runs with: a method closure ignores the this-argument.
static Atom receiverOf(BaseObject* function, Atom thisArg)
{
    if (function->asMethodClosure())
        return thisArg;
    return static_cast<FunctionObject*>(function)->getCoercedReceiver(thisArg);
}

Atom FunctionObject::callWith(BaseObject* function, Atom thisArg, uint32_t argc, const Atom* args)
{
    StackAtoms argv(tbgc::GCObject::gcOf(function), static_cast<size_t>(argc) + 1);
    argv[0] = receiverOf(function, thisArg);
    for (uint32_t i = 0; i < argc; ++i)
        argv[i + 1] = args[i];
    return function->call(static_cast<int32_t>(argc), argv.data());
}

Atom FunctionObject::applyWith(BaseObject* function, Atom thisArg, Atom argArray)
{
    Atom receiver = receiverOf(function, thisArg);
    if (atomIsNullOrUndefined(argArray)) {
        Atom argv[1] = { receiver };
        return function->call(0, argv);
    }
    Traits* arrayTraits = function->core()->builtinTraits().arrayTraits;
    if (arrayTraits && isType(argArray, arrayTraits)) {
        auto callFunction
            = [](void* target, int32_t argc, Atom* argv) { return static_cast<BaseObject*>(target)->call(argc, argv); };
        return callWithElements(function->core(), receiver, atomObject(argArray), callFunction, function);
    }
    raisingToplevel(function->toplevel()).throwTypeError(kErrorApplyArgumentsNotArray);
}

int32_t FunctionObject::parameterCount(const BaseObject* function)
{
    MethodEnv* env = function->functionMethodEnv();
    MethodInfo* method = env->method();
    method->resolveSignature(env->toplevel());
    return method->getMethodSignature()->paramCount();
}

Atom FunctionObject::call(int32_t argc, Atom* argv) { return m_callHandler(this, argc, argv); }

Atom FunctionObject::construct(int32_t argc, Atom* argv)
{
    // Like a class without a prototype, a function whose prototype was cleared gives its objects
    // Object's prototype.
    BaseObject* delegate = prototype();
    ClassClosure* objectClass = raisingToplevel(toplevel()).objectClass();
    if (!delegate && objectClass)
        delegate = objectClass->prototype();
    VTable* plainVTable = objectClass ? objectClass->ivtable() : nullptr;
    if (!plainVTable)
        errorToplevel().throwTypeError(kErrorNotAConstructor, "Function");
    BaseObject* instance = BaseObject::create(plainVTable, delegate);
    Atom instanceAtom = instance->toAtom();
    argv[0] = instanceAtom;
    Atom result = m_env->coerceEnter(argc, argv);
    if (atomIsObject(result) || atomIsNull(result))
        return result;
    return instanceAtom;
}

String* FunctionObject::toString() { return describe(core(), m_env); }

String* FunctionObject::describe(MvmCore* core, MethodEnv* env)
{
    std::string text = "[object Function-" + std::to_string(env->method()->methodId()) + "]";
    return core->newStringLatin1(text.c_str(), static_cast<int32_t>(text.size()));
}

CodeContext* FunctionObject::functionCodeContext() const { return m_env->codeContext(); }

} // namespace mvmplus
