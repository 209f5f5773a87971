#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

ApiClassObject::ApiClassObject(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

// The prototype is dropped by ClassClosure's destructor, which touches nothing else: when the heap
// is torn down the class VTable may already be finalized, so nothing here may reach it.
ApiClassObject::~ApiClassObject() = default;

} // namespace tapestry
