#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class FunctionObject;
class MethodEnv;
class MethodInfo;
class Traits;

// Function closures and activations for compiled bodies and the interpreter.

// A function object of the method in a scope made from the running method's scope chain and the
// captured `values`: its own environment (recorded as the method's pool-wide one when that slot is
// free), the Function class's prototype as delegate and a new prototype object whose "constructor"
// (not enumerable) is the function.
FunctionObject* newFunction(MethodEnv* env, MethodInfo* method, const Atom* values);
// newFunction for method `methodIndex` of the running method's pool. On its first closure the
// method becomes a function closure of the running method's scope shape followed by `count` scope
// types (the last `withCount` of them with-scopes); a method with an activation gives the
// activation that shape too.
FunctionObject* aotNewFunction(MethodEnv* env, uint32_t methodIndex, Traits* const* scopeTypes, int32_t withCount,
    int32_t count, const Atom* values);
// The running method's activation object, its initialiser (if any) run on it.
BaseObject* aotNewActivation(MethodEnv* env);

} // namespace mvmplus
