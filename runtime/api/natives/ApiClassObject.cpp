#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

ApiClassObject::ApiClassObject(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

ApiClassObject::~ApiClassObject() { setPrototype(nullptr); }

} // namespace tapestry
