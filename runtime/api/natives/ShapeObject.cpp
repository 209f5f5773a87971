#include "runtime/api/natives/ShapeObject.h"

#include "runtime/movie/SCharacter.h"

namespace tapestry {

ShapeObject::ShapeObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
    createNodeWithEmptyCharacter(SCharacter::kShape);
}

} // namespace tapestry
