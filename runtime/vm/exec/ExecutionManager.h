#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/ExecMgr.h"
#include "runtime/vm/core/MethodInfo.h"

#include <cstdint>
#include <vector>

namespace mvmplus {

class BaseObject;
class ExecutionManager;
class MethodEnv;
class MethodInfo;
class MethodSignature;
class MvmCore;
class PoolEnv;
class Toplevel;
class Traits;

// The verifier and interpreter as the execution manager installs them on methods that have a body
// and no compiled code (runtime/vm/interp registers them with setInterpreter).
struct InterpreterEntries {
    // Verifies the body; raises VerifyError. With `queue` (verify-all) the methods and types the body
    // creates are queued for verification.
    void (*verify)(MethodInfo* method, Toplevel* toplevel, PoolEnv* abcEnv, ExecutionManager* queue);
    // The interpreter invokers by [initialiser of its declaring traits][has typed parameters].
    Invoker invokers[2][2];
};

// How calls reach native and compiled methods: the argument count check, the invoker that turns
// atom arguments into the unboxed argument area an implementation takes (one 8-byte word per
// value, the receiver first, rest arguments as atoms) and boxes its result, and the installation
// of those entries on a method. The host makes one manager per core (MvmCore::newExecMgr), which
// every method of a parsed block reports to.
class ExecutionManager final : public ExecMgr {
public:
    explicit ExecutionManager(MvmCore* core)
        : m_core(core)
    {
    }

    // Sets up a method the parser has just made: a method that is neither native nor compiled
    // gets the OSR threshold of the configuration (0 when the run mode is not mixed or OSR is
    // off), traced as "execpolicy OSR=..." under the "execpolicy" verbose flag; a native or
    // compiled method gets its final entries (such methods are never verified, so they need no
    // verify-on-first-call step). The threshold is recorded only: nothing counts invocations.
    void init(MethodInfo* method) override;
    // Verify-all: every method of the prepared block is verified now (methods reached only through
    // the closures and classes their bodies create are verified once those are met); with
    // verify-only each verified method's invoker then returns undefined. Nothing without verify-all.
    void notifyAbcPrepared(Toplevel* toplevel, PoolEnv* abcEnv) override;
    // Verify-all's queue: the methods and types a verified body makes (newfunction, newclass,
    // newactivation).
    void queueMethod(MethodInfo* method);
    void queueTraits(Traits* traits);

    // The verifier and interpreter of this process (null: a method that is neither native nor
    // compiled raises VerifyError 1001 "The method ... is not implemented." when called).
    static void setInterpreter(const InterpreterEntries* entries);
    // Final entries of a method: a native or compiled one its thunk and invokeNative; any other is
    // verified (VerifyError on failure, the method keeping its verify-on-first-call entries) and
    // gets the interpreter invoker. Traced as "execpolicy interp <name>".
    static void verifyMethod(
        MethodInfo* method, Toplevel* toplevel, PoolEnv* abcEnv, ExecutionManager* queue = nullptr);
    // The verify-on-first-call entries: verify, then call the final entry of the same kind.
    static Atom verifyInvoke(MethodEnv* env, int32_t argc, Atom* argv);
    static uint64_t verifyEnter(MethodEnv* env, int32_t argc, uint64_t* args);
    // The implementation entry of an interpreted method: the unboxed arguments boxed to atoms by the
    // declared types, the interpreter invoker called, its result unboxed by the return type.
    static uint64_t interpretedEntry(MethodEnv* env, int32_t argc, uint64_t* args);
    // The "execpolicy OSR=<threshold> (<method id>) <name>" line, when the "execpolicy" verbose
    // flag is on for the method's pool.
    static void traceOsrThreshold(MvmCore* core, MethodInfo* method);

    // The generic call with the arguments in an Array-like object (its elements 0 .. length - 1).
    static Atom apply(MethodEnv* env, Atom receiver, BaseObject* arguments);

    // ArgumentError 1063 "Argument count mismatch on %1. Expected %2, got %3." when fewer than the
    // required arguments (parameters minus optional ones) are given, or more than the parameters
    // to a method that neither takes rest arguments nor ignores them. `argc` counts the arguments
    // without the receiver.
    static void checkArgumentCount(MethodEnv* env, const MethodSignature* signature, int32_t argc);

    // The final entries of a native or compiled method: its implementation entry (the native
    // thunk, or the compiled-method entry adapter; `debugNativeEntry` around either when the core
    // has a debugger) and `invokeNative` as its invoker. A method without its thunk is left as it is.
    static void installNativeEntries(MethodInfo* method);

    // The invoker of native and compiled methods: checks the stack, resolves the signature when
    // needed, checks the count, unboxes the receiver and every declared argument by its declared type (coercing;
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

private:
    MvmCore* m_core;
    std::vector<Traits*> m_pendingTraits;
    std::vector<MethodInfo*> m_pendingMethods;
};

} // namespace mvmplus
