#pragma once

#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/VTable.h"

#include <cstdint>
#include <initializer_list>

namespace mvmplus::api::compiled {

// A call of the receiver's own method `dispatchId` through its method table (an override in a
// subclass is used), with at most eight arguments.
inline Atom callOwn(BaseObject* receiver, uint32_t dispatchId, std::initializer_list<Atom> arguments = {})
{
    Atom argv[9] = { receiver->toAtom() };
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return receiver->vtable()->requireMethodEnv(dispatchId)->coerceEnter(argc, argv);
}

} // namespace mvmplus::api::compiled
