#pragma once

#include "runtime/api/natives/DisplayObject.h"

namespace tapestry {

// A lumen.text::StaticText: the display object of a static text the timeline placed. Its text is
// read from the node's glyph records.
class StaticTextObject final : public DisplayObject {
public:
    using DisplayObject::DisplayObject;
};

class StaticTextClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
