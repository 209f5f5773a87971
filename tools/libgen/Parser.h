#pragma once

#include "tools/libgen/Declarations.h"

#include <string>
#include <string_view>

namespace tapestry::libgen {

// Parses one declaration file (one script of a library) into its definitions, in written order.
// Raises DeclarationError, with the file, line and column of the offending token, for anything
// that is not declaration syntax.
ScriptFile parseScript(const std::string& path, std::string_view source);

// Parses a standalone type expression such as "Vector.<int>" (used by tests and tools).
TypeRef parseType(const std::string& path, std::string_view source);

} // namespace tapestry::libgen
