#pragma once

#include "runtime/vm/core/Atom.h"

#include <cstdint>

namespace mvmplus {

class MethodEnv;
class MethodInfo;
class MethodSignature;
class MvmCore;
class Toplevel;
class Traits;

// How calls reach native and compiled methods: the argument count check, the invoker that turns
// atom arguments into the unboxed argument area an implementation takes (one 8-byte word per
// value, the receiver first, rest arguments as atoms) and boxes its result, and the installation
// of those entries on a method.
class ExecutionManager {
public:
    // ArgumentError 1063 "Argument count mismatch on %1. Expected %2, got %3." when fewer than the
    // required arguments (parameters minus optional ones) are given, or more than the parameters
    // to a method that neither takes rest arguments nor ignores them. `argc` counts the arguments
    // without the receiver.
    static void checkArgumentCount(MethodEnv* env, const MethodSignature* signature, int32_t argc);

    // The final entries of a native or compiled method: its implementation entry (the native
    // thunk, or the compiled-method entry adapter) and `invokeNative` as its invoker. A method
    // without its thunk is left as it is.
    static void installNativeEntries(MethodInfo* method);

    // The invoker of native and compiled methods: resolves the signature when needed, checks the
    // count, unboxes the receiver and every declared argument by its declared type (coercing;
    // TypeError 1034 for a value the type does not admit), copies rest arguments as atoms, calls
    // the method's implementation entry and boxes its result by the declared return type.
    static Atom invokeNative(MethodEnv* env, int32_t argc, Atom* argv);

    // The generic call path: the receiver and `argc` atom arguments through the method's invoker.
    static Atom call(MethodEnv* env, Atom receiver, int32_t argc, const Atom* argv);

    // One atom converted to the unboxed word of a declared parameter type (null: untyped).
    static uint64_t unboxArgument(Toplevel* toplevel, Atom value, Traits* type);
    // The receiver's unboxed word by its declared type (no coercion: the caller bound it).
    static uint64_t unboxReceiver(Atom receiver, Traits* type);
    // An unboxed word of a declared type as an atom (null: the word is an atom).
    static Atom box(MvmCore* core, uint64_t word, Traits* type);
};

} // namespace mvmplus
