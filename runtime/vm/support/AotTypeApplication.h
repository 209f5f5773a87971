#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MethodFrame;
class Namespace;
class Traits;

// Type application (Vector.<T>) for compiled bodies.

// argv[0] is the generic type and argc - 1 type arguments follow; a generic type that is not an
// object is TypeError 1127.
Atom aotApplyType(MethodFrame* frame, int32_t argc, Atom* argv);
// The type named "Vector.<" T's name ">" already made in T's domain under the namespace, or null.
Traits* aotApplyVectorType(Traits* elementType, Namespace* vectorNamespace);

} // namespace mvmplus
