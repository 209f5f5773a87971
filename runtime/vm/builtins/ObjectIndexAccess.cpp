/*
 * Sends numeric property access down one of two routes, uint or interned name, with the same split
 * in getters and setters, so that 7 or -1 reaches the same property as an int or as a double.
 */
#include "runtime/vm/builtins/ObjectIndexAccess.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

namespace {

// Round-trips the number through 32 bits and compares: 4294967295.0 wraps to -1 and back, so it
// passes, while -1.0 comes back as 4294967295 and 1.5 as 1, so both fail. NaN equals nothing and
// fails; -0.0 equals 0 and passes as index 0.
bool isUintIndex(double index) { return index == static_cast<double>(static_cast<uint32_t>(doubleToInt32(index))); }

} // namespace

Atom getObjectIntProperty(BaseObject* object, int32_t index)
{
    if (index >= 0)
        return object->getUintProperty(static_cast<uint32_t>(index));
    return object->getAtomProperty(stringAtom(object->core()->internInt(index)));
}

Atom getObjectUintProperty(BaseObject* object, uint32_t index) { return object->getUintProperty(index); }

Atom getObjectDoubleProperty(BaseObject* object, double index)
{
    if (isUintIndex(index))
        return object->getUintProperty(static_cast<uint32_t>(doubleToInt32(index)));
    return object->getAtomProperty(stringAtom(object->core()->internDouble(index)));
}

void setObjectIntProperty(BaseObject* object, int32_t index, Atom value)
{
    if (index >= 0)
        object->setUintProperty(static_cast<uint32_t>(index), value);
    else
        object->setAtomProperty(stringAtom(object->core()->internInt(index)), value);
}

void setObjectUintProperty(BaseObject* object, uint32_t index, Atom value) { object->setUintProperty(index, value); }

void setObjectDoubleProperty(BaseObject* object, double index, Atom value)
{
    if (isUintIndex(index))
        object->setUintProperty(static_cast<uint32_t>(doubleToInt32(index)), value);
    else
        object->setAtomProperty(stringAtom(object->core()->internDouble(index)), value);
}

} // namespace mvmplus
