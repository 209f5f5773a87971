#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {
class MvmCore;
class Toplevel;
} // namespace mvmplus

namespace mvmplus::builtin::native {

// What the natives of the library's global functions share (TextGlobals.cpp).
// The core of the calling thread; stops the process when the thread runs no core.
MvmCore* currentCore();
// The toplevel that raises for a global function: the receiver's (the global object of the
// caller's script), else that of the running method; null when neither exists.
Toplevel* callerToplevel(MvmCore* core, Atom self);

} // namespace mvmplus::builtin::native
