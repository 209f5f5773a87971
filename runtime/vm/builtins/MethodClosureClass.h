#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of the method closures. Their prototype is an empty function made by the
// Function class; the closures themselves are made only by reading methods as values.
class MethodClosureClass : public ClassClosure {
public:
    explicit MethodClosureClass(VTable* classVTable);
};

} // namespace mvmplus
