#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class CallStackNode;
class MethodEnv;

// Runs the verified body of one call of the environment's method on atoms: argv[0] is the receiver,
// argv[1 .. argc] the arguments (the invoker has checked the count and coerced typed arguments).
// Answers the result coerced to the declared return type.
Atom runInterpreter(MethodEnv* env, int32_t argc, Atom* argv);

// The call bookkeeping of a method running under a debugger: enter links the node as the innermost
// of the core's call stack, calls the debugger's method-entry hook, takes a pending sample and counts
// the invocation; exit takes a pending sample, unlinks the node and, when the caller had reached a
// line, reports that line again to the debugger's line hook.
void debugEnter(MethodEnv* env, CallStackNode* node, const void* frameValues, const int32_t* codeOffset);
void debugExit(MethodEnv* env, CallStackNode* node);
// The method's invocation count in its pool environment (0 without counters or for negative ids).
uint64_t invocationCount(MethodEnv* env);

// The interpreter invokers the execution manager installs by (initialiser of its declaring traits,
// typed parameters): the argument count checked, typed arguments coerced in place, an initialiser's
// receiver slots given their default values, then runInterpreter.
Atom interpretPlain(MethodEnv* env, int32_t argc, Atom* argv);
Atom interpretTyped(MethodEnv* env, int32_t argc, Atom* argv);
Atom interpretInitializer(MethodEnv* env, int32_t argc, Atom* argv);
Atom interpretTypedInitializer(MethodEnv* env, int32_t argc, Atom* argv);

// Registers the verifier and the interpreter with the execution manager: methods with a body and no
// compiled code are verified on their first call and interpreted from then on.
void useInterpreter();

} // namespace mvmplus
