/*
 * Passes vtable and prototype to the base; the coordinates start value-initialized.
 */
#include "runtime/api/natives/PointClass.h"

namespace tapestry {

PointObject::PointObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

} // namespace tapestry
