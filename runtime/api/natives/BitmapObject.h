#pragma once

#include "runtime/api/natives/DisplayObject.h"
#include "runtime/foundation/memory/GCMember.h"

namespace tapestry {

class BitmapDataObject;
class BitmapDataRef;
class BitmapDataSurface;

// The native part of lumen.display::Bitmap: a display object showing a BitmapData. Its node draws a
// placed bitmap character (kind 12, SCharacter::kScriptBitmapId) that the node owns, whose payload
// is a BitmapDataRef to the shown surface: the node is a user of the surface (its pixel changes
// redraw the node) and the reference carries the pixel snapping and smoothing. The surface is shared
// with the BitmapData objects that show it; a Bitmap without bitmap data shows an empty surface.
class BitmapObject final : public DisplayObject {
public:
    BitmapObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Run first by the scripted constructor: a node a timeline placed shows its bitmap through a
    // BitmapData (TypeError 2079 for a node of another kind, which is then unbound); a class linked
    // to a library bitmap shows that bitmap (TypeError 2079 for a class linked to another kind);
    // anything else shows an empty surface on a node of its own.
    void initialize();

    BitmapDataObject* bitmapData() const { return m_bitmapData.get(); }
    // ArgumentError 2015 for a BitmapData without a surface (a disposed one has one); null shows a
    // new empty surface. The node's reference is replaced: pixel snapping returns to "auto" and
    // smoothing to false.
    void setBitmapData(BitmapDataObject* value);
    // The node's surface reference, or null without a node.
    BitmapDataRef* reference() const;

private:
    // Shows the surface (a new reference, the node registered as its user), on the node's own
    // placed-bitmap character or on a new node made for it.
    void show(BitmapDataSurface* surface);
    // Shows a new 1 x 1 base BitmapData given the surface in place of its own; takes over the
    // caller's count of the surface.
    void showOver(BitmapDataSurface* surface);

    tbgc::GCMember<BitmapDataObject> m_bitmapData;
    bool m_initialized = false;
};

class BitmapClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
