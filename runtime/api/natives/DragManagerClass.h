#pragma once

#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.desktop::NativeDragManager. This device has no drag and drop between
// applications: the statics answer "not supported", nothing is dragging, and the operations check
// their arguments and then do nothing. No instances.
class DragManagerClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry
