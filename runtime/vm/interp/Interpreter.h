#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MethodEnv;

// Runs the verified body of one call of the environment's method on atoms: argv[0] is the receiver,
// argv[1 .. argc] the arguments (the invoker has checked the count and coerced typed arguments).
// Answers the result coerced to the declared return type.
Atom runInterpreter(MethodEnv* env, int32_t argc, Atom* argv);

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
