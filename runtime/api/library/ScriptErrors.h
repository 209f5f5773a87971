#pragma once

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstdint>

namespace mvmplus::api::compiled {

// An error of a builtin class with a message of its own and id 0, as a script's
// `throw new ArgumentError("...")` makes it.
[[noreturn]] inline void throwWithMessage(BaseObject* self, uint32_t errorClassNumber, String* message)
{
    ClassClosure* errorClass = self->toplevel()->builtinClass(errorClassNumber);
    Atom argv[3] = { errorClass->toAtom(), stringAtom(message), intAtom(self->core(), 0) };
    self->core()->throwAtom(errorClass->construct(2, argv));
}

[[noreturn]] inline void throwWithMessage(BaseObject* self, uint32_t errorClassNumber, const char* message)
{
    throwWithMessage(self, errorClassNumber, self->core()->newStringLatin1(message));
}

} // namespace mvmplus::api::compiled
