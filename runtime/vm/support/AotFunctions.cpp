/*
 * Makes function closures and activation objects. A closure request goes from a method index to
 * its method, whose scope shape is settled on the first closure, and then to newFunction, which
 * builds the scope chain, the environment and the function object in that order because each needs
 * the one before. The shape decides how many captured values are read, so it must be set before
 * newFunction runs. An activation is created first and then handed to its initialiser as the
 * receiver.
 */
#include "runtime/vm/support/AotFunctions.h"

#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus {

FunctionObject* newFunction(MethodEnv* env, MethodInfo* method, const Atom* values)
{
    MvmCore* core = env->core();
    Toplevel* toplevel = env->toplevel();
    // The Function class registers itself before its script defines it: its prototype is an empty
    // function made while the class object is being constructed.
    ClassClosure* functionClass = toplevel->functionClass();
    if (!functionClass)
        functionClass = toplevel->builtinClass(kClassFunction);
    VTable* functionVTable = functionClass->ivtable();
    const ScopeChain* outer = env->scope();
    ScopeChain* scope = ScopeChain::newChain(
        core->gc(), functionVTable, outer->abcEnv(), method->declaringScope(), outer, core->defaultXmlNamespace());
    // The captured values fill the slots after the outer chain's: with an outer size of 2 and a
    // new size of 5, values[0] to values[2] go to slots 2, 3 and 4. The array must hold at least
    // that many atoms.
    for (int32_t i = outer->size(); i < scope->size(); ++i)
        scope->storeValue(i, values[i - outer->size()]);

    FunctionEnv* functionEnv = FunctionEnv::create(method, scope);
    if (method->methodId() >= 0)
        outer->abcEnv()->registerMethodEnv(static_cast<uint32_t>(method->methodId()), functionEnv);
    FunctionObject* function = FunctionObject::create(functionVTable, functionEnv);
    function->setDelegate(functionClass->prototype());
    // The prototype object has to exist before linkPrototype can tie it to the function.
    function->createObjectPrototype();
    function->linkPrototype();
    // Closes the circle: the function needed the environment at its creation, so the environment
    // learns its function last.
    functionEnv->setFunction(function);
    return function;
}

FunctionObject* aotNewFunction(MethodEnv* env, uint32_t methodIndex, Traits* const* scopeTypes, int32_t withCount,
    int32_t count, const Atom* values)
{
    MethodInfo* method = env->method()->pool()->getMethodInfo(methodIndex);
    // A missing declaring scope marks the method's first closure. Later closures reuse the shape,
    // so scopeTypes, withCount and count matter just once, while values is read on each call.
    if (!method->declaringScope()) {
        tbgc::GC* gc = env->core()->gc();
        Traits* functionTraits = env->core()->builtinTraits().functionTraits;
        const ScopeTypeChain* shape
            = ScopeTypeChain::buildFromTypes(gc, functionTraits, env->method()->declaringScope(), scopeTypes,
                static_cast<uint32_t>(count), static_cast<uint32_t>(withCount), nullptr, nullptr);
        method->makeIntoPrototypeFunction(env->toplevel(), shape);
        Traits* activation = method->activationTraits();
        if (activation && !method->activationScope()) {
            const ScopeTypeChain* activationShape = ScopeTypeChain::redeclare(shape, gc, activation);
            activation->setDeclaringScope(activationShape);
            method->setActivationScope(activationShape);
        }
    }
    return newFunction(env, method, values);
}

BaseObject* aotNewActivation(MethodEnv* env)
{
    BaseObject* activation = env->newActivation(false);
    if (!activation)
        return nullptr;
    MethodEnv* init = activation->vtable()->init();
    // An initialiser with a negative method id is not run; the activation is returned as it is.
    if (!init || init->method()->methodId() < 0)
        return activation;
    // The compiled initialiser's environment goes to the pool-wide slot that the running method's
    // record names (none in the libraries of this program, whose activations have no initialiser).
    MethodInfo* method = env->method();
    const AotInfoRecord* record = method->pool()->aotInfo();
    int32_t id = method->methodId();
    // The table holds two integers per method, so method 3 has its entry at index 6. The id is
    // checked against the method count before the read, and a negative entry means there is no
    // slot to fill.
    if (record && record->methodPairs && id >= 0 && static_cast<uint32_t>(id) < record->methodCount) {
        int32_t slot = record->methodPairs[2 * id];
        if (slot >= 0)
            env->abcEnv()->registerMethodEnv(static_cast<uint32_t>(slot), init);
    }
    // The count of 0 leaves out the receiver, which still has to be in argv[0].
    Atom argv[1] = { activation->toAtom() };
    init->coerceEnter(0, argv);
    return activation;
}

} // namespace mvmplus
