/*
 * Creates the class object's prototype on construction and clears the prototype link on
 * destruction.
 */
#include "runtime/api/natives/ProductManagerClass.h"

namespace tapestry {

ProductManagerClass::ProductManagerClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

ProductManagerClass::~ProductManagerClass() { setPrototype(nullptr); }

} // namespace tapestry
