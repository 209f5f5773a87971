#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

// The class object of lumen.ui::MouseCursorData.
class MouseCursorDataClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The images, hot spot and frame rate of a cursor a script describes for Mouse.registerCursor.
class MouseCursorDataObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~MouseCursorDataObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A Vector of BitmapData, or null.
    tbgc::GCMember<mvmplus::BaseObject> m_data;
    double m_hotSpotX = 0;
    double m_hotSpotY = 0;
    double m_frameRate = 0;
};

} // namespace tapestry
