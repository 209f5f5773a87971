#pragma once

#include <string>

namespace tapestry::libgen {

struct Library;

// The C++ header of a library's numbers, inside `cppNamespace` (such as "mvmplus::builtin"): the
// counts, `ClassNumber::<class>`, `MethodId::<method>` and `Dispatch::<method>` (the method's
// entry in its class's method table, for instance members and static members alike).
std::string writeHeader(const Library& library, const std::string& cppNamespace);

} // namespace tapestry::libgen
