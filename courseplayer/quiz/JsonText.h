#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {
class MethodEnv;
class String;
} // namespace mvmplus

namespace mvmplus::courseplayer::compiled {

// JSON.decode and JSON.encode of the course's reporting, for the C++ callers of the reporting room:
// the decoded value (a JSONParseError is raised on a syntax error), and the compact text of a value.
Atom decodeJsonText(MethodEnv* env, String* text, bool strict);
String* encodeJsonText(MethodEnv* env, Atom value);

} // namespace mvmplus::courseplayer::compiled
