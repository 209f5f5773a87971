#include "runtime/api/natives/PerspectiveProjectionObject.h"

#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/PerspectiveProjection.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"

#include <cmath>
#include <numbers>
#include <string>

namespace tapestry {

PerspectiveProjectionObject::PerspectiveProjectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

SObject* PerspectiveProjectionObject::boundNode() const { return m_displayObject ? m_displayObject->node() : nullptr; }

void PerspectiveProjectionObject::bindDisplayObject(DisplayObject* object)
{
    m_displayObject = object;
    update();
}

PerspectiveRecord& PerspectiveProjectionObject::recordInUse(bool forWriting)
{
    if (SObject* node = boundNode()) {
        if (PerspectiveRecord* own = node->perspectiveProjection()) {
            if (forWriting)
                node->invalidate(1);
            return *own;
        }
    }
    return record;
}

void PerspectiveProjectionObject::recomputeFor(SObject* node, PerspectiveRecord& target)
{
    int32_t width = PerspectiveRecord::kDefaultStageTwips;
    int32_t height = PerspectiveRecord::kDefaultStageTwips;
    float scale = 4;
    MATRIX device;
    device.setFixedIdentity();
    if (node) {
        Node3D::stageSize(node, width, height);
        scale = static_cast<float>(NodeMatrices::supersampleFactor(node));
        Node3D::deviceMatrix(node, device);
    }
    target.invalidate();
    target.recompute(width, height, scale, device);
}

void PerspectiveProjectionObject::update()
{
    PerspectiveRecord& target = recordInUse(false);
    recomputeFor(boundNode(), target);
    if (&target != &record)
        record = target;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::Matrix3DObject;
using tapestry::Matrix4x4;
using tapestry::PerspectiveProjectionObject;
using tapestry::PerspectiveRecord;
using tapestry::PlayerToplevel;

namespace {

} // namespace

void PerspectiveProjection_ctor(PerspectiveProjectionObject* self) { self->record = PerspectiveRecord::makeDefault(); }

double PerspectiveProjection_fieldOfView_get(PerspectiveProjectionObject* self)
{
    return self->recordInUse(false).fieldOfView * 180 / std::numbers::pi;
}

void PerspectiveProjection_fieldOfView_set(PerspectiveProjectionObject* self, double fieldOfViewAngleInDegrees)
{
    double degrees = fieldOfViewAngleInDegrees;
    if (std::isnan(degrees) || degrees <= 0 || degrees >= 180)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorInvalidFieldOfView, {});
    self->recordInUse(true).fieldOfView = degrees * std::numbers::pi / 180;
    self->update();
}

tapestry::PointObject* PerspectiveProjection_projectionCenter_get(PerspectiveProjectionObject* self)
{
    const PerspectiveRecord& record = self->recordInUse(false);
    return static_cast<tapestry::PointObject*>(
        atomObject(tapestry::PlayerToplevel::of(self)->newPoint(record.centerX, record.centerY)));
}

void PerspectiveProjection_projectionCenter_set(PerspectiveProjectionObject* self, tapestry::PointObject* p)
{
    if (!p)
        self->toplevel()->throwNullArgument("point");
    PerspectiveRecord& record = self->recordInUse(true);
    record.centerX = static_cast<float>(p->m_slots.x);
    record.centerY = static_cast<float>(p->m_slots.y);
    self->update();
}

double PerspectiveProjection_focalLength_get(PerspectiveProjectionObject* self)
{
    const PerspectiveRecord& record = self->recordInUse(false);
    return record.focalLength / record.scale;
}

// The field of view that gives the focal length for half the stage's width: 2 atan(c / f).
void PerspectiveProjection_focalLength_set(PerspectiveProjectionObject* self, double value)
{
    if (!(value > 0) || std::isinf(value)) {
        String* text = atomToString(self->core(), numberAtom(self->core(), value));
        Utf8StringBuffer bytes(text);
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorInvalidFocalLength, { bytes.data() });
    }
    double f = static_cast<float>(value);
    const PerspectiveRecord& record = self->recordInUse(false);
    double c = record.halfWidth / record.scale;
    double d = std::sqrt(f * f + c * c);
    double degrees = (std::numbers::pi / 2 - std::atan2(f / d, c / d)) * 2 * 180 / std::numbers::pi;
    PerspectiveProjection_fieldOfView_set(self, degrees);
}

// The device projection scaled back from device units to pixels on x and y.
Matrix3DObject* PerspectiveProjection_toMatrix3D(PerspectiveProjectionObject* self)
{
    const PerspectiveRecord& record = self->recordInUse(false);
    Matrix4x4 m = record.deviceProjection;
    float k = 1 / record.scale;
    Matrix4x4::scaling(m, k, k, 1, false);
    return Matrix3DObject::fromFloats(self, m);
}

} // namespace mvmplus::api::native
