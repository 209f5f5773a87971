#include "runtime/api/natives/PerspectiveProjectionObject.h"

#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/PerspectiveProjection.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"

#include <cmath>
#include <numbers>
#include <string>

namespace tapestry {

void PerspectiveRecord::update()
{
    focalLength = Matrix4x4::perspective(projection, halfWidth, halfHeight, fieldOfView, true);
    valid = true;
}

PerspectiveProjectionClass::PerspectiveProjectionClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

PerspectiveProjectionClass::~PerspectiveProjectionClass() { setPrototype(nullptr); }

PerspectiveProjectionObject::PerspectiveProjectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::PerspectiveProjectionObject;
using tapestry::PlayerToplevel;

namespace {

PlayerToplevel* playerToplevel(BaseObject* object) { return static_cast<PlayerToplevel*>(object->toplevel()); }

} // namespace

void PerspectiveProjection_ctor(PerspectiveProjectionObject* self)
{
    self->record = {};
    self->record.update();
}

double PerspectiveProjection_fieldOfView_get(PerspectiveProjectionObject* self)
{
    return self->record.fieldOfView * 180 / std::numbers::pi;
}

void PerspectiveProjection_fieldOfView_set(PerspectiveProjectionObject* self, double fieldOfViewAngleInDegrees)
{
    double degrees = fieldOfViewAngleInDegrees;
    if (std::isnan(degrees) || degrees <= 0 || degrees >= 180)
        playerToplevel(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidFieldOfView, {});
    self->record.fieldOfView = degrees * std::numbers::pi / 180;
    self->record.update();
}

tapestry::PointObject* PerspectiveProjection_projectionCenter_get(PerspectiveProjectionObject* self)
{
    return static_cast<tapestry::PointObject*>(
        atomObject(playerToplevel(self)->newPoint(self->record.centerX, self->record.centerY)));
}

void PerspectiveProjection_projectionCenter_set(PerspectiveProjectionObject* self, tapestry::PointObject* p)
{
    if (!p)
        self->toplevel()->throwNullArgument("point");
    self->record.centerX = static_cast<float>(p->m_slots.x);
    self->record.centerY = static_cast<float>(p->m_slots.y);
    self->record.update();
}

double PerspectiveProjection_focalLength_get(PerspectiveProjectionObject* self)
{
    return self->record.focalLength / self->record.scale;
}

// The field of view that gives the focal length for half the stage's width: 2 atan(c / f).
void PerspectiveProjection_focalLength_set(PerspectiveProjectionObject* self, double value)
{
    if (!(value > 0) || std::isinf(value)) {
        String* text = atomToString(self->core(), numberAtom(self->core(), value));
        Utf8StringBuffer bytes(text);
        playerToplevel(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorInvalidFocalLength, { bytes.data() });
    }
    double f = static_cast<float>(value);
    double c = self->record.halfWidth / self->record.scale;
    double d = std::sqrt(f * f + c * c);
    double degrees = (std::numbers::pi / 2 - std::atan2(f / d, c / d)) * 2 * 180 / std::numbers::pi;
    PerspectiveProjection_fieldOfView_set(self, degrees);
}

} // namespace mvmplus::api::native
