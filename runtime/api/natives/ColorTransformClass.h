#pragma once

#include "generated/api/ApiLibrary/Slots/ColorTransform.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.geom::ColorTransform: a plain prototype; no static slots.
class ColorTransformClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A ColorTransform: a colour transform: its four multipliers and four offsets held natively (compiled bodies read them
// as typed slots).
class ColorTransformObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    mvmplus::api::ColorTransformInstanceSlots m_slots {};
};

} // namespace tapestry
