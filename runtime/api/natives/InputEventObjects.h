#pragma once

#include "generated/api/ApiLibrary/Slots/GestureEvent.h"
#include "generated/api/ApiLibrary/Slots/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Slots/MouseEvent.h"
#include "generated/api/ApiLibrary/Slots/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Slots/TouchEvent.h"
#include "generated/api/ApiLibrary/Slots/TransformGestureEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/render/raster/MATRIX.h"

#include <cstdint>
#include <vector>

namespace mvmplus {
class ByteArrayObject;
}

namespace tapestry {

class SObject;

// The display node of an interactive object, for the stage coordinates of pointer events: the
// node of an InteractiveObject, or what an installed lookup answers instead (tests bind objects of
// their own to nodes); an object that is not interactive has none.
using InteractiveNodeLookup = SObject* (*)(mvmplus::BaseObject* object);
void setInteractiveNodeLookup(InteractiveNodeLookup lookup);
SObject* interactiveNodeOf(mvmplus::BaseObject* object);

// The stage coordinate (pixels) of a point local to the event's target: the point in twips
// (truncated toward zero) is mapped through the matrices of the target's node and its ancestors and
// divided by 20. 0 when the target has no node.
double pointerStageCoordinate(mvmplus::BaseObject* target, double localX, double localY, bool yAxis);
// The stage point (pixels) in the coordinates of the object's node (unchanged without a node or when
// its matrices cannot be inverted).
void stageToLocalPoint(mvmplus::BaseObject* object, double& x, double& y);

// The native part of a lumen.events::MouseEvent: the point relative to its target and the movement
// since the last event; the other properties are script fields.
class MouseEventObject : public EventObject {
public:
    MouseEventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~MouseEventObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    double localX = 0;
    double localY = 0;
    double movementX = 0;
    double movementY = 0;
    mvmplus::api::MouseEventInstanceSlots m_slots {};
};

// The native part of a lumen.events::TouchEvent: the point relative to its target and the samples
// the view collected for the touch point (x, y, pressure per sample); raw samples are still in
// window twips and are mapped to stage pixels when first read.
class TouchEventObject : public EventObject {
public:
    TouchEventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TouchEventObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The samples as the event senders hand them over: window coordinates in twips, with the stage
    // matrix of the display list they came from (none: they stay in window coordinates).
    void setRawSamples(std::vector<float> words, const MATRIX* stageMatrix);
    // Writes the samples (stage pixels) into the array, emptied first unless append; answers their
    // count. TypeError 2007 naming "bytes" for a null array.
    uint32_t getSamples(mvmplus::ByteArrayObject* bytes, bool append);
    // Takes the array's remaining bytes as samples in stage pixels (its length / 4 words, read from
    // its position on). TypeError 2007 naming "bytes" for a null array.
    void setSamples(mvmplus::ByteArrayObject* bytes);
    const std::vector<float>& samples() const { return m_samples; }
    bool rawSamples() const { return m_raw; }

    double localX = 0;
    double localY = 0;
    uint8_t toolButtonsDown = 0;
    mvmplus::api::TouchEventInstanceSlots m_slots {};

private:
    std::vector<float> m_samples;
    MATRIX m_stageMatrix;
    bool m_raw = false;
    bool m_hasStageMatrix = false;
};

// The native part of a lumen.events::GestureEvent (and the base of the transform and press-and-tap
// gesture events): the point relative to its target.
class GestureEventObject : public EventObject {
public:
    GestureEventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~GestureEventObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    double localX = 0;
    double localY = 0;
    mvmplus::api::GestureEventInstanceSlots m_slots {};
};

// The native part of a lumen.events::PressAndTapGestureEvent: the tap point relative to its target
// beside the gesture's own point.
class PressAndTapGestureEventObject : public GestureEventObject {
public:
    using GestureEventObject::GestureEventObject;

    double tapLocalX = 0;
    double tapLocalY = 0;
};

// A lumen.events::TransformGestureEvent: the gesture event's part, then its scale, rotation, offset
// and velocity.
class TransformGestureEventObject final : public GestureEventObject {
public:
    using GestureEventObject::GestureEventObject;

    mvmplus::api::TransformGestureEventInstanceSlots m_slots {};
};

// A lumen.events::SoftKeyboardEvent: the Event part, then its related object and trigger type; scanned.
class SoftKeyboardEventObject final : public EventObject {
public:
    using EventObject::EventObject;
    ~SoftKeyboardEventObject() override;

    mvmplus::api::SoftKeyboardEventInstanceSlots m_slots {};
};

// The native part of a lumen.events::KeyboardEvent: the character code and the four modifier flags;
// keyCode, keyLocation and controlKey are script fields.
class KeyboardEventObject : public EventObject {
public:
    using EventObject::EventObject;

    uint32_t charCode = 0;
    bool ctrlKey = false;
    bool altKey = false;
    bool shiftKey = false;
    bool commandKey = false;
    mvmplus::api::KeyboardEventInstanceSlots m_slots {};
};

} // namespace tapestry
