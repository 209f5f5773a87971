#include "runtime/api/natives/PointClass.h"

namespace tapestry {

PointClass::PointClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

PointClass::~PointClass() { setPrototype(nullptr); }

PointObject::PointObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

} // namespace tapestry
