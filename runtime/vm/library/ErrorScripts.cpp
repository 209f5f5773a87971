// Class initialisers of Error's subclasses: `length` 1 and, for the ECMAScript-style ones, the
// class name as their prototype's `name`.

#include "runtime/vm/builtins/ErrorClass.h"
#include "runtime/vm/library/BuiltinLibrary.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/types/MethodEnv.h"
#include "runtime/vm/types/MethodFrame.h"

namespace mvmplus::builtin::compiled {

namespace {

template <class ClassObject> void initErrorSubclass(ClassObject* self, MethodEnv* env, const char* prototypeName)
{
    self->m_slots.length = 1;
    if (prototypeName) {
        MethodFrame frame(env->core(), env);
        setPrototypeString(&frame, self, "name", prototypeName);
    }
}

} // namespace

void DefinitionError_classInit(DefinitionErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "DefinitionError");
}

void EvalError_classInit(EvalErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "EvalError"); }

void RangeError_classInit(RangeErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "RangeError"); }

void ReferenceError_classInit(ReferenceErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "ReferenceError");
}

void SecurityError_classInit(SecurityErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "SecurityError");
}

void SyntaxError_classInit(SyntaxErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "SyntaxError"); }

void TypeError_classInit(TypeErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "TypeError"); }

void URIError_classInit(URIErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "URIError"); }

void VerifyError_classInit(VerifyErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "VerifyError"); }

void UninitializedError_classInit(UninitializedErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "UninitializedError");
}

void ArgumentError_classInit(ArgumentErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "ArgumentError");
}

// The errors of lumen.errors leave their prototypes unnamed here (their script names them).

void IOError_classInit(IOErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, nullptr); }

void EOFError_classInit(EOFErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, nullptr); }

void MemoryError_classInit(MemoryErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, nullptr); }

void IllegalOperationError_classInit(IllegalOperationErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, nullptr);
}

} // namespace mvmplus::builtin::compiled
