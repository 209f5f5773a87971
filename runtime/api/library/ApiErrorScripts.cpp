// The constructors of the errors of lumen.errors in the platform API library: their class objects
// are generated (with the class initialisers that store `length`) and their instances are the
// builtin library's errors.

#include "generated/api/ApiLibrary/InvalidSWFError.h"
#include "generated/api/ApiLibrary/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/StackOverflowError.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus::api::compiled {

namespace {

// Error's constructor with the typed arguments.
void constructError(MethodEnv* env, ErrorObject* self, String* message, int32_t id)
{
    Atom argv[3] = { self->toAtom(), message ? message->toAtom() : nullObjectAtom, intAtom(env->core(), id) };
    env->vtable()->base()->init()->coerceEnter(2, argv);
}

} // namespace

#define TAPESTRY_API_ERROR_CONSTRUCTOR(Name)                                                                           \
    void Name##_constructor(ErrorObject* self, String* message, int32_t id, MethodEnv* env)                            \
    {                                                                                                                  \
        constructError(env, self, message, id);                                                                        \
    }
TAPESTRY_API_ERROR_CONSTRUCTOR(StackOverflowError)
TAPESTRY_API_ERROR_CONSTRUCTOR(ScriptTimeoutError)
TAPESTRY_API_ERROR_CONSTRUCTOR(InvalidSWFError)
#undef TAPESTRY_API_ERROR_CONSTRUCTOR

} // namespace mvmplus::api::compiled
