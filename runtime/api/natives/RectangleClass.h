#pragma once

#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.geom::Rectangle: a plain prototype; no static slots.
class RectangleClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A Rectangle: a rectangle: its position and size held natively (compiled bodies read them as typed slots).
class RectangleObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    mvmplus::api::RectangleInstanceSlots m_slots {};
};

} // namespace tapestry
