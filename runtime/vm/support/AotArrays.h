#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class ArrayObject;
class MethodEnv;
class MethodFrame;

// Arrays that compiled bodies make: arguments objects and array literals. The counts are of the
// values alone (no receiver).

// The arguments object of a call: an Array of argv[1 .. argc] whose not enumerable "callee" is the
// running function: for a method bound to its class, the method closure of the environment on the
// receiver argv[0]; for a function closure, its function object.
ArrayObject* aotCreateArguments(MethodEnv* env, const Atom* argv, int32_t argc);
// A new Array holding `count` values in order.
ArrayObject* aotNewArray(MethodFrame* frame, int32_t count, const Atom* values);
ArrayObject* aotNewArrayFromValues(MethodEnv* env, const Atom* values, int32_t count);

} // namespace mvmplus
