#include "runtime/vm/support/AotCatch.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/types/MethodEnv.h"

namespace mvmplus {

int32_t aotFindExceptionHandler(MethodEnv* env, ExceptionFrame* frame, int32_t position, int32_t count,
    const AotHandlerRecord* handlers, Traits* const* types, Atom* value)
{
    MvmCore* core = env->core();
    frame->beginCatchFrame();
    Exception* exception = core->currentException();
    Atom thrown = exception->atom();
    int64_t at = position;
    for (int32_t i = 0; i < count; ++i) {
        const AotHandlerRecord& handler = handlers[i];
        if (at < handler.from || at >= handler.to)
            continue;
        if (types[i] && !isType(thrown, types[i]))
            continue;
        frame->beginTryFrame(core);
        *value = thrown;
        return i;
    }
    core->throwException(exception);
}

} // namespace mvmplus
