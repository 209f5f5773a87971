#pragma once

#include "generated/api/ApiLibrary/Slots/Matrix.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.geom::Matrix: a plain prototype; no static slots.
class MatrixClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A Matrix: a 2-D affine matrix: its six coefficients held natively (compiled bodies read them as typed slots).
class MatrixObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    mvmplus::api::MatrixInstanceSlots m_slots {};
};

} // namespace tapestry
