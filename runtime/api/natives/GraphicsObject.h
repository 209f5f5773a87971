#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cstdint>

namespace tapestry {

class DisplayObject;
class SObject;

// The class object of lumen.display::Graphics: its prototype is a new plain object. Scripts cannot
// construct a Graphics (ArgumentError 2012); the player makes one per Sprite or Shape.
class GraphicsClass final : public mvmplus::ClassClosure {
public:
    explicit GraphicsClass(mvmplus::VTable* classVTable);
    ~GraphicsClass() override;
};

// A lumen.display::Graphics: the drawing surface of one display object. Its natives convert their
// arguments (pixels to twips, names to flag bits, alphas to percent) and append commands to the
// drawing-command list of the owner's node.
class GraphicsObject final : public mvmplus::BaseObject {
public:
    GraphicsObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The display object's Graphics, made on the first call and kept by the display object.
    static GraphicsObject* of(DisplayObject* owner);

    DisplayObject* owner() const;
    // The owner's node, or null.
    SObject* node() const;

private:
    tbgc::GCMember<mvmplus::BaseObject> m_owner;
};

// Pixels to twips: x 20, NaN as 0, rounded to the nearest integer with ties to even, saturating at
// the 32-bit limits.
int32_t pixelsToTwips(double pixels);

} // namespace tapestry
