/*
 * Converts strings of both script models to UTF-8 and appends them to a debugger message as C
 * strings.
 */
#include "runtime/player/DebuggerText.h"

#include "runtime/classic/ScriptObject.h"
#include "runtime/vm/base/String.h"

namespace tapestry {

void putVmString(DataRecorder& out, const mvmplus::String* string) { out.putCString(mvmplus::utf8Text(string)); }

void putScriptAtomText(DataRecorder& out, ScriptAtom value) { out.putCString(utf8TextOf(value)); }

} // namespace tapestry
