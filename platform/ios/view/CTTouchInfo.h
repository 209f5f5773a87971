#pragma once

#include "platform/ios/view/CTStageView.h"
#include "runtime/player/InputEventData.h"

#include <cstdint>

namespace tapestry {

// One touch the stage view tracks, from its begin to its end: where it began, the touch as last
// reported, whether it is the mouse or drives the transform gesture, and the touch sample last built
// for the player. Each info takes the next identifier of a process-wide counter that starts at 0.
// Main thread only.
class CTTouchInfo {
public:
    CTTouchInfo(const CTStageView::Touch& touch, const CTStageView* view);
    CTTouchInfo(const CTTouchInfo&) = delete;
    CTTouchInfo& operator=(const CTTouchInfo&) = delete;

    const CTStageView::Touch& touch() const { return m_touch; }
    // The host reported the touch again (moved, still or ended): its location and phase follow.
    void updateTouch(const CTStageView::Touch& touch) { m_touch = touch; }
    int32_t id() const { return m_id; }
    bool isMouse() const { return m_isMouse; }
    void setMouse(bool on) { m_isMouse = on; }
    bool isTransformGestureInput() const { return m_isTransformGestureInput; }
    void setTransformGestureInput(bool on) { m_isTransformGestureInput = on; }

    // The touch's location in the view when tracking began.
    CTStageView::Point initialPoint() const { return m_initialPoint; }
    // The touch's location in the view (the stage view has no transform of its own, so the frame the
    // touch began in is the view's frame now).
    CTStageView::Point currentPointInView(const CTStageView* view) const;
    CTStageView::Point currentPoint() const { return currentPointInView(m_view); }
    // From the initial point to the current one.
    float motionDistance() const;
    double distanceToPoint(CTStageView::Point point) const;
    double initialDistanceToTouchWithInfo(const CTTouchInfo& other) const;
    double distanceToTouchWithInfo(const CTTouchInfo& other) const;

    // The touch's sample for the player: now (wall-clock milliseconds), its movie point, contact size
    // and pressure 1, the stage bits of its phase (began 3, moved 1, stationary 0, ended or
    // cancelled 4). Valid until the next call.
    const TouchEventData* currentTouchEventData();
    // The stage bits of a phase.
    static uint8_t stageOfPhase(CTStageView::Touch::Phase phase);

private:
    CTStageView::Touch m_touch;
    CTStageView::Point m_initialPoint;
    const CTStageView* m_view;
    int32_t m_id;
    TouchEventData m_data;
    bool m_isTransformGestureInput = false;
    bool m_isMouse = false;
};

} // namespace tapestry
