#pragma once

#include "generated/api/ApiLibrary/Slots/Point.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.geom::Point: its prototype is a new plain object; destroying it drops
// the prototype reference first.
class PointClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A Point: a script object delegating to its class's prototype, its coordinates held natively.
class PointObject final : public mvmplus::BaseObject {
public:
    PointObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    mvmplus::api::PointInstanceSlots m_slots {};
};

} // namespace tapestry
