#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

class DisplayObject;

// The class object of lumen.geom::Transform: its prototype is a new plain object.
class TransformClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.geom::Transform: the script view of one display object's placement. Every member reads or
// writes that object's node; without a display object each raises TypeError 2007.
class TransformObject final : public mvmplus::BaseObject {
public:
    TransformObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A new Transform of the display object's toplevel describing it.
    static TransformObject* forDisplayObject(DisplayObject* displayObject);

    DisplayObject* displayObject() const { return m_displayObject.get(); }
    void setDisplayObject(DisplayObject* displayObject) { m_displayObject = displayObject; }

private:
    tbgc::GCMember<DisplayObject> m_displayObject;
};

} // namespace tapestry
