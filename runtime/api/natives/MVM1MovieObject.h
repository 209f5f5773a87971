#pragma once

#include "generated/api/ApiLibrary/Slots/MVM1Movie.h"
#include "runtime/api/natives/DisplayObject.h"

namespace tapestry {

// The class object of lumen.display::MVM1Movie.
class MVM1MovieClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

// A movie of the older scripting model shown in the display list. Calls between it and script need
// an interop bridge that this platform does not have: `_interopAvailable` answers false and the two
// bridge natives do nothing, so `call` and `addCallback` always raise IllegalOperationError 2014.
class MVM1MovieObject final : public DisplayObject {
public:
    MVM1MovieObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~MVM1MovieObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::MVM1MovieInstanceSlots m_slots {};
};

} // namespace tapestry
