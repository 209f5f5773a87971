#pragma once

#include <cstdint>

namespace mvmplus {

class MethodEnv;

// The implementation entry of a method compiled ahead of time. It takes the unboxed argument area
// that the invokers build (one 8-byte word per value, the receiver first, declared parameters in
// their declared representation, values beyond the parameters as atoms) and lays out the complete
// argument block that the method's typed entry thunk reads:
//
//   block[0]                 the receiver
//   block[1 .. paramCount]   every declared parameter; a missing optional one receives its
//                            default value converted to the declared type
//   block[paramCount + 1]    for a method with rest arguments or an arguments object: a pointer to
//                            the elements of a new Array (the rest arguments; for an arguments
//                            object the receiver first, then every passed argument boxed by its
//                            declared type); never null, also when the Array is empty
//   block[paramCount + 2]    their count (for an arguments object, without the receiver)
//
// The Array stays alive until the method returns; the method reads its elements and does not store
// into them.
//
// The thunk (the generated adapter of the method's typed prototype, held as the method's native
// thunk) calls the compiled function with those words and returns its result in the native
// representation of the declared return type (a double's bits for Number).
//
// The stack is checked first (the entry check of compiled methods: the stack-overflow error when
// the machine stack has passed the core's limit). The count is checked here as well, for callers
// that enter the implementation directly: ArgumentError 1063 for fewer than the required
// arguments, or for more than the parameters without rest arguments, an arguments object or the
// ignore-rest flag.
uint64_t compiledEntry(MethodEnv* env, int32_t argc, uint64_t* args);

} // namespace mvmplus
