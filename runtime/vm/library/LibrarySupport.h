#pragma once

#include <cstdint>

// What the code that libgen generates for a library asks of the VM: the adapters of natives reach
// constant strings of the method's pool and the Toplevel of a receiver; every native, compiled
// body and class-object factory that is still pending raises its error here. The VM's method
// environments and object tables implement these; the generated code needs nothing else of them
// and sees MethodEnv only as a declared type.

namespace mvmplus {

class MethodEnv;
class String;
class Toplevel;

// Raises Error 1001 "The method %1 is not implemented." naming the method (or class object) whose
// C++ is not written yet. `env` is the calling method's environment; natives and class-object
// factories have none and pass null.
[[noreturn]] void throwPendingMethod(MethodEnv* env, const char* name);

// Constant string `index` of the pool of the method that `env` runs (PoolObject::getString:
// interned on first use; index 0 is the core's empty string).
String* methodPoolString(MethodEnv* env, uint32_t index);

// The Toplevel of the object in a receiver word (its VTable's Toplevel).
Toplevel* receiverToplevel(uint64_t receiver);

} // namespace mvmplus
