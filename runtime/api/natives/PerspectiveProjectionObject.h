#pragma once

#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// The perspective of a projection: field of view (radians), the supersampling scale, half the
// stage's size and its centre in device units, the projection centre in pixels, and the focal
// length (device units) and projection matrix computed from them.
struct PerspectiveRecord {
    double fieldOfView = 0.9599310885968813;
    float scale = 4;
    float halfWidth = 1000;
    float halfHeight = 1000;
    float centerX = 250;
    float centerY = 250;
    float deviceCenterX = 1000;
    float deviceCenterY = 1000;
    float focalLength = 0;
    Matrix4x4 projection;
    bool valid = false;

    // Recomputes the focal length and the projection matrix.
    void update();
};

// The class object of lumen.geom::PerspectiveProjection: its prototype is a new plain object.
class PerspectiveProjectionClass final : public mvmplus::ClassClosure {
public:
    explicit PerspectiveProjectionClass(mvmplus::VTable* classVTable);
    ~PerspectiveProjectionClass() override;
};

// A lumen.geom::PerspectiveProjection made by script: its own record, for a 500 x 500 pixel stage
// at scale 4.
class PerspectiveProjectionObject final : public mvmplus::BaseObject {
public:
    PerspectiveProjectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    PerspectiveRecord record;
};

} // namespace tapestry
