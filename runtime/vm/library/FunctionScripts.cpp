// Compiled bodies of Function and MethodClosure: Function's class initialiser with the functions
// it puts on Function.prototype, createEmptyFunction (which the Function class object calls to make
// its prototype and every new empty function), and the prototype accessor of method closures.

#include "generated/builtin/BuiltinLibrary/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/ReferenceError.h"
#include "generated/builtin/BuiltinLibrary/MethodClosure.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/builtins/MethodClosureClass.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotObjects.h"

namespace mvmplus::builtin::compiled {

namespace {

// this.MW3::apply(thisArg, argArray) through the method table serving the receiver, which is first
// coerced to Function (TypeError 1034 for anything that is not a function).
Atom applyOwn(MethodEnv* env, Atom self, Atom thisArg, Atom argArray)
{
    MethodFrame frame(env->core(), env);
    aotCoerceObject(env, self, env->core()->builtinTraits().functionTraits);
    MethodEnv* apply = aotMethodOfAtom(&frame, Dispatch::Function_apply, self);
    Atom argv[3] = { self, thisArg, argArray };
    return apply->coerceEnter(2, argv);
}

} // namespace

// Function's values are made by its class object; the constructor only runs Object's, which does
// nothing.
void Function_constructor(FunctionObject*, MethodEnv*) { }

void Function_classInit(FunctionClass* self, MethodEnv* env)
{
    self->m_slots.length = 1;
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 1);
    Atom prototype = readPrototype(&frame, self);
    setPrototypeFunction(
        &frame, self, prototype, MethodId::Function_classInit_prototype_toString, { "toString", "toLocaleString" });
    setPrototypeFunction(&frame, self, prototype, MethodId::Function_classInit_prototype_call, { "call" });
    setPrototypeFunction(&frame, self, prototype, MethodId::Function_classInit_prototype_apply, { "apply" });
    dontEnumPrototype(&frame, prototype);
}

// A new function, distinct on every call, that takes no arguments and returns undefined; it closes
// over the Function class and this call's activation.
FunctionObject* Function_static_createEmptyFunction(FunctionClass* self, MethodEnv* env)
{
    BaseObject* activation = aotNewActivation(env);
    Traits* scopeTypes[2] = { self->traits(), activation->traits() };
    const Atom values[2] = { self->toAtom(), activation->toAtom() };
    return aotNewFunction(env, MethodId::Function_static_createEmptyFunction_emptyFunction, scopeTypes, 0, 2, values);
}

Atom Function_static_createEmptyFunction_emptyFunction(Atom, MethodEnv*) { return undefinedAtom; }

// Every function converts to the same text.
String* Function_classInit_prototype_toString(Atom, MethodEnv* env)
{
    return env->core()->internConstantString("function Function() {}");
}

Atom Function_classInit_prototype_call(Atom self, Atom thisArg, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    Atom arguments = ArrayClass::of(env->toplevel())->newArrayFromAtoms(restCount, rest)->toAtom();
    return applyOwn(env, self, thisArg, arguments);
}

Atom Function_classInit_prototype_apply(Atom self, Atom thisArg, Atom argArray, MethodEnv* env)
{
    return applyOwn(env, self, thisArg, argArray);
}

// MethodClosure's constructor only runs Function's, which does nothing.
void MethodClosure_constructor(MethodClosure*, MethodEnv*) { }

void MethodClosure_classInit(MethodClosureClass*, MethodEnv*) { }

// A method closure constructs nothing, so it has no prototype.
Atom MethodClosure_prototype_get(MethodClosure*, MethodEnv*) { return nullObjectAtom; }

void MethodClosure_prototype_set(MethodClosure*, Atom, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    raiseThroughThrowError(
        &frame, ClassNumber::ReferenceError, kErrorWriteToReadOnlyProperty, { "prototype", "MethodClosure" });
}

} // namespace mvmplus::builtin::compiled
