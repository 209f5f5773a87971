#pragma once

#include <cstdint>

// What the code that libgen generates for a library asks of the VM: the adapters of natives reach
// constant strings of the method's pool and the Toplevel of a receiver; every native, compiled
// body and class-object factory that is still pending raises its error here. The generated code
// needs nothing else of the VM's method environments and sees MethodEnv only as a declared type.

namespace mvmplus {

class MethodEnv;
class String;
class Toplevel;

// Raises Error 1001 "The method %1 is not implemented." naming the method (or class object) whose
// C++ is not written yet ("lumen.display::Graphics/lineStyle"), as a script error of the toplevel
// of `env`, the calling method's environment, which script code can catch.
[[noreturn]] void throwPendingMethod(MethodEnv* env, const char* name);
// The same for a pending native called directly, which has no environment: a script error of the
// receiver's toplevel (`toplevel`, null for a receiver that is no script object, such as a string
// or a number: then of the core's current toplevel, or a VmError where there is none).
[[noreturn]] void throwPendingNative(Toplevel* toplevel, const char* name);

// Constant string `index` of the pool of the method that `env` runs (PoolObject::getString:
// interned on first use; index 0 is the empty string).
String* methodPoolString(MethodEnv* env, uint32_t index);

// The receiver's own string conversion, for a native bound to it: BaseObject::defaultValueString
// through the receiver's virtual table, as a string. An object whose native type keeps the generic
// conversion (which calls the object's toString, that is the bound native, again) gets its plain
// "[object Name]" text; a null receiver raises TypeError 1009.
String* receiverStringConversion(uint64_t receiver);

// The first step of a compiled initialiser: stores the declared values of the slots of the class
// whose initialiser `env` runs into the receiver (a receiver word, as an object pointer or an
// object atom), as an interpreted initialiser does. A null receiver is left alone.
void initializeDeclaredSlots(MethodEnv* env, uint64_t receiver);

// The Toplevel of the script object in a receiver word (its VTable's Toplevel); null for a null
// word.
Toplevel* receiverToplevel(uint64_t receiver);
// The Toplevel of an atom's script object; null for an atom of any other kind (and for null).
Toplevel* atomToplevel(uint64_t atom);

} // namespace mvmplus
