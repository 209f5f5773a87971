#pragma once

#include <cstdint>

namespace tbgc {
class RCObject;
}

namespace tapestry {

struct GestureEventData;
struct TouchEventData;

// Where the view's pointer events become script events, one call per event: from the script object
// the stage's hit test found to the event its listeners hear (the API natives' event dispatch is the
// player's, PlayerBroadcasts::pointerEvents). Each answers true when the event's default action was
// prevented; this base makes no events.
class PointerEventDispatch {
public:
    virtual ~PointerEventDispatch() = default;

    // A MouseEvent of the type at the target for the stage point (pixels) with the click count
    // (negative: none), the button state and the related object (or null), bubbling unless it is a
    // roll event.
    virtual bool dispatchMouseEvent(tbgc::RCObject* /*target*/, const char* /*type*/, double /*stageX*/,
        double /*stageY*/, int32_t /*clickCount*/, bool /*buttonDown*/, tbgc::RCObject* /*related*/ = nullptr,
        bool /*bubbles*/ = true)
    {
        return false;
    }
    // A touch or proximity event of the type carrying the sample's fields, the point on the stage in
    // pixels; related is the object the point came from or goes to (or null).
    virtual bool dispatchTouchEvent(tbgc::RCObject* /*target*/, const char* /*type*/, bool /*bubbles*/,
        tbgc::RCObject* /*related*/, const TouchEventData& /*sample*/, double /*stageX*/, double /*stageY*/)
    {
        return false;
    }
    // The bubbling gesture event the record names (its type) at the target for the stage point.
    virtual bool dispatchGestureEvent(
        tbgc::RCObject* /*target*/, const GestureEventData& /*record*/, double /*stageX*/, double /*stageY*/)
    {
        return false;
    }
};

} // namespace tapestry
