#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/telemetry/DebuggerWire.h"

namespace mvmplus {
class String;
}

namespace tapestry {

// A bytecode-VM string in a debugger message: its UTF-8 text and a NUL (one NUL for a null or empty
// string).
void putVmString(DataRecorder& out, const mvmplus::String* string);
// An older-model value in a debugger message: a string (directly or through one holder) as its UTF-8
// text and a NUL; any other value as one NUL.
void putScriptAtomText(DataRecorder& out, ScriptAtom value);

} // namespace tapestry
