/*
 * Supports catch blocks in compiled bodies. aotFindExceptionHandler picks the handler for the
 * current exception or throws it onward; aotCatchTraits derives the scope type from a handler
 * record, and aotNewCatchScope makes the scope object from that type. The plain Object traits
 * serve as the signal between the last two that the handler has no variable.
 */
#include "runtime/vm/support/AotCatch.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

int32_t aotFindExceptionHandler(MethodEnv* env, ExceptionFrame* frame, int32_t position, int32_t count,
    const AotHandlerRecord* handlers, Traits* const* types, Atom* value)
{
    MvmCore* core = env->core();
    frame->beginCatchFrame();
    Exception* exception = core->currentException();
    Atom thrown = exception->atom();
    // Widened to a signed 64-bit value so that -1 stays below every unsigned `from`; compared as
    // uint32_t it would be 4294967295.
    int64_t at = position;
    for (int32_t i = 0; i < count; ++i) {
        const AotHandlerRecord& handler = handlers[i];
        // The range is half open: from 4 to 9 covers positions 4 and 8 but not 9.
        if (at < handler.from || at >= handler.to)
            continue;
        // Handlers are tried in table order, so an earlier general type wins over a later narrower
        // one.
        if (types[i] && !isType(thrown, types[i]))
            continue;
        frame->beginTryFrame(core);
        *value = thrown;
        return i;
    }
    // No value is returned after this call: control leaves through the throw.
    core->throwException(exception);
}

Traits* aotCatchTraits(MethodEnv* env, const AotHandlerRecord* handler)
{
    MvmCore* core = env->core();
    if (handler->nameIndex == 0)
        return core->builtinTraits().objectTraits;
    PoolObject* pool = env->method()->pool();
    const Multiname* variable = pool->precomputedMultiname(handler->nameIndex);
    Namespace* ns = variable->getNamespace(0);
    // The type word holds the caught type's index in its u30 encoding, where the catch type reads it.
    const uint8_t* typePosition = reinterpret_cast<const uint8_t*>(&handler->typeWord);
    return Traits::newCatchTraits(env->toplevel(), pool, typePosition, variable->name(), ns);
}

Atom aotNewCatchScope(MethodFrame* frame, Traits* catchTraits)
{
    MethodEnv* env = frame->env();
    Toplevel* toplevel = env->toplevel();
    if (catchTraits == env->core()->builtinTraits().objectTraits)
        return toplevel->objectClass()->newInstance();
    // The catch type's signatures are resolved here, before its VTable is made, and not in
    // aotCatchTraits.
    catchTraits->resolveSignatures(toplevel);
    VTable* vtable = env->core()->newVTable(catchTraits, nullptr, toplevel);
    return BaseObject::create(vtable, nullptr)->toAtom();
}

} // namespace mvmplus
