#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

class DisplayObject;
class SObject;

// The class object of lumen.geom::PerspectiveProjection: its prototype is a new plain object.
class PerspectiveProjectionClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.geom::PerspectiveProjection: its own record (for a 500 x 500 pixel stage at scale 4 until
// it is bound), and the display object whose node's perspective it shows, if any. While bound to a
// node that has a perspective record, that record is the one read and written. The node is reached
// through the display object, which lets it go when the node goes: a projection never holds a node
// that is gone.
class PerspectiveProjectionObject final : public mvmplus::BaseObject {
public:
    PerspectiveProjectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    // The bound display object's node, or null.
    SObject* boundNode() const;
    // Shows the perspective of the object's node (or none) and brings the record up to date.
    void bindDisplayObject(DisplayObject* object);
    // The record in use: the bound node's when it has one (a setter's fetch invalidates the node,
    // forWriting), else the object's own.
    PerspectiveRecord& recordInUse(bool forWriting);
    // Recomputes the record in use for the bound node's stage size, surface scale and device matrix
    // (500 x 500 pixels, scale 4 and the identity without a node); a node's record is copied into
    // the object's own as well.
    void update();
    // Recomputes the record for the node's stage size, surface scale and device matrix (500 x 500
    // pixels, scale 4 and the identity without a node).
    static void recomputeFor(SObject* node, PerspectiveRecord& record);

    PerspectiveRecord record;

private:
    // The object is scanned by the collector, which finds the display object here.
    tbgc::GCMember<DisplayObject> m_displayObject;
};

} // namespace tapestry
