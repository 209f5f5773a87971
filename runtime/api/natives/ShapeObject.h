#pragma once

#include "runtime/api/natives/DisplayObject.h"

namespace tapestry {

// The native part of lumen.display::Shape: a display object that draws only through its Graphics
// (GraphicsObject::of). The shapes that script constructs in one movie share its reserved empty shape
// character (ScriptHost::kReservedShapeId).
class ShapeObject final : public DisplayObject {
public:
    ShapeObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

private:
    // A node placed for a bitmap character whose image data is still raw: the mark is cleared, the
    // running script aborted and InvalidSWFError 2136 raised naming the running code's URL.
    void refuseRawBitmapNode();
};

class ShapeClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
