// The natives of lumen.ui::MouseCursorData beside its plain accessors (ApiFieldAccessors.cpp): the hot spot is copied
// in and out of Points and a negative frame rate is kept as 0.

#include "runtime/api/natives/MouseCursorDataObject.h"

#include "generated/api/ApiLibrary/MouseCursorData.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

MouseCursorDataObject::~MouseCursorDataObject() { m_data = nullptr; }

bool MouseCursorDataObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_data.get());
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::MouseCursorDataObject;

tapestry::PointObject* MouseCursorData_hotSpot_get(MouseCursorDataObject* self)
{
    Atom point = tapestry::PlayerToplevel::of(self)->newPoint(self->m_hotSpotX, self->m_hotSpotY);
    return static_cast<tapestry::PointObject*>(atomObject(point));
}

void MouseCursorData_hotSpot_set(MouseCursorDataObject* self, tapestry::PointObject* data)
{
    if (!data)
        self->toplevel()->throwNullArgument("hotSpot");
    self->m_hotSpotX = data->m_slots.x;
    self->m_hotSpotY = data->m_slots.y;
}

void MouseCursorData_frameRate_set(MouseCursorDataObject* self, double data)
{
    self->m_frameRate = data < 0 ? 0 : data;
}

} // namespace mvmplus::api::native
