#include "runtime/api/natives/PointClass.h"

#include "generated/api/ApiLibrary/Point.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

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

namespace mvmplus::api {

// The distance between two points; a null point is TypeError 2007 naming its parameter.
double native::Point_static_distance(tapestry::PointClass* self, tapestry::PointObject* pt1, tapestry::PointObject* pt2)
{
    if (!pt1)
        self->vtable()->toplevel()->throwNullArgument("pt1");
    if (!pt2)
        self->vtable()->toplevel()->throwNullArgument("pt2");
    return std::hypot(pt1->m_slots.x - pt2->m_slots.x, pt1->m_slots.y - pt2->m_slots.y);
}

} // namespace mvmplus::api
