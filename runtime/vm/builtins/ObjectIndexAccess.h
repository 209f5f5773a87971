#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;

// Indexed access to any script object by a number: non-negative integral indexes go through the
// object's uint operations, any other number through its name operations with the number's
// interned decimal text.
Atom getObjectIntProperty(BaseObject* object, int32_t index);
Atom getObjectUintProperty(BaseObject* object, uint32_t index);
Atom getObjectDoubleProperty(BaseObject* object, double index);
void setObjectIntProperty(BaseObject* object, int32_t index, Atom value);
void setObjectUintProperty(BaseObject* object, uint32_t index, Atom value);
void setObjectDoubleProperty(BaseObject* object, double index, Atom value);

} // namespace mvmplus
