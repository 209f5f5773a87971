#pragma once

#include "runtime/api/natives/DisplayObject.h"

namespace tapestry {

// The native part of lumen.display::Shape: a display object that draws only through its Graphics
// (GraphicsObject::of). A shape that script constructs gets a node of its own, drawing an empty shape
// character that the node owns.
class ShapeObject final : public DisplayObject {
public:
    ShapeObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
};

class ShapeClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
