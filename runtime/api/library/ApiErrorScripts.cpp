// The constructors and class initialisers of the errors of lumen.errors in the platform API library.

#include "runtime/api/natives/ApiErrorClasses.h"

#include "generated/api/ApiLibrary/InvalidSWFError.h"
#include "generated/api/ApiLibrary/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/StackOverflowError.h"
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

#define TAPESTRY_API_ERROR_BODIES(Name)                                                                                \
    void Name##_constructor(tapestry::Name##Object* self, String* message, int32_t id, MethodEnv* env)                 \
    {                                                                                                                  \
        constructError(env, self, message, id);                                                                        \
    }                                                                                                                  \
    void Name##_classInit(tapestry::Name##Class* self, MethodEnv*) { self->m_slots.length = 1; }
TAPESTRY_API_ERROR_BODIES(StackOverflowError)
TAPESTRY_API_ERROR_BODIES(ScriptTimeoutError)
TAPESTRY_API_ERROR_BODIES(InvalidSWFError)
#undef TAPESTRY_API_ERROR_BODIES

} // namespace mvmplus::api::compiled
