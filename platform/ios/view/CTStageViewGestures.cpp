// The stage view's gesture recogniser: two-finger transform gestures, the swipe and the two-finger tap.
#include "platform/ios/view/CTGestureState.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/CTTouchInfo.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/player/InputEventData.h"

#include <cmath>

namespace tapestry {

namespace {

// Degrees per radian, as the angle of a line has always been computed here.
constexpr double kDegreesPerRadian = 57.29577951471995;

// A coordinate truncated toward zero, as the player's integer coordinates are.
double truncated(double value) { return truncateToInt32Saturating(value); }

} // namespace

// Flipping y by the view height makes it grow upward, and atan2 takes x first, so the angle is
// measured clockwise from the vertical as seen from the midpoint. With a height of 100, p1 (10, 0)
// above p2 (10, 20) gives atan2(0, 10) = 0 degrees; p1 (20, 10) to the right of p2 (0, 10) gives
// atan2(10, 0) = 90. Swapping the points turns the result by half a circle.
float CTStageView::_angleOfLineFormedByPoint(Point p1, Point p2) const
{
    double h = m_bounds.height;
    double y1 = h - p1.y;
    double y2 = h - p2.y;
    double mx = (p1.x + p2.x) / 2;
    double my = (y1 + y2) / 2;
    return static_cast<float>(std::atan2(p1.x - mx, y1 - my) * kDegreesPerRadian);
}

double CTStageView::_radiansForDegrees(double degrees) { return degrees * 3.141592653589793 / 180; }

const char* CTStageView::_stringForTransformGesture(int32_t gesture)
{
    switch (gesture) {
    case CTGestureState::None:
        return "CTTransformGestureNull";
    case CTGestureState::Zoom:
        return "CTTransformGestureZoom";
    case CTGestureState::Rotate:
        return "CTTransformGestureRotate";
    case CTGestureState::Pan:
        return "CTTransformGesturePan";
    default:
        return "CTTransformGesture<?>";
    }
}

// Truncates both before and after the mapping. At a screen scale of 2, a factor of 1 and outside
// full screen, x = 10.9 becomes 10 and then 20, not 21.
void CTStageView::setGestureLocation(GestureEventData& record, Point point) const
{
    Point scaled = _scaledPoint({ truncated(point.x), truncated(point.y) });
    record.x = truncateToInt32Saturating(scaled.x);
    record.y = truncateToInt32Saturating(scaled.y);
}

void CTStageView::_updateMultiTouchTransformGesture()
{
    if (m_touchInfo.size() < 2)
        return;
    std::shared_ptr<CTTouchInfo> info0 = m_touchInfo[0];
    std::shared_ptr<CTTouchInfo> info1 = m_touchInfo[1];
    GestureEventData record;
    record.phase = GestureEventData::Update;
    record.isTransform = true;
    m_gestureState->addTransform(std::make_unique<CTTransform>(info0, info1, this));
    Point a = info0->initialPoint();
    Point b = info1->initialPoint();
    // The midpoint of where the two fingers went down, so the reported location stays put while
    // they move.
    setGestureLocation(record, { (a.x + b.x) * 0.5, (a.y + b.y) * 0.5 });
    // One record carries the three reports in turn; each keeps what the ones before it set.
    float value = 0;
    uint8_t stage = 0;
    if (m_gestureState->hasZoom(value, stage)) {
        record.type = "gestureZoom";
        record.scaleX = record.scaleY = value;
        record.phase = stage;
        sendGestureEvent(record);
    }
    // After a zoom of 1.5 reported just above, this record still has scaleX and scaleY at 1.5.
    if (m_gestureState->hasRotation(value, stage)) {
        record.type = "gestureRotate";
        record.rotation = value;
        record.phase = stage;
        sendGestureEvent(record);
    }
    Point offset;
    if (m_gestureState->hasPan(offset, stage)) {
        record.type = "gesturePan";
        record.offsetX = static_cast<float>(offset.x);
        record.offsetY = static_cast<float>(offset.y);
        record.phase = stage;
        sendGestureEvent(record);
    }
}

void CTStageView::_endMultiTouchTransformGesture()
{
    // The state is ended before the last update so that the closing reports are drawn from the
    // ended state. Both infos must still be listed at this point, or the update returns early;
    // touchesEnded therefore removes the lifted finger afterwards.
    m_gestureState->end();
    _updateMultiTouchTransformGesture();
    for (const std::shared_ptr<CTTouchInfo>& info : m_touchInfo)
        info->setTransformGestureInput(false);
    m_currentTransformGesture = 0;
    m_couldBeTwoFingerTapBegin = false;
    m_couldBeTwoFingerTapEnd = false;
}

// Measures the whole way from where the first tracked touch began. One axis must reach
// kSwipeMinPoints while the other stays within kSwipeMaxCrossPoints; otherwise the method returns
// with m_couldBeSwipe still set, and the next move is tested again.
void CTStageView::_checkForSwipeGesture()
{
    if (m_touchInfo.empty())
        return;
    const CTTouchInfo& info = *m_touchInfo[0];
    Point start = info.initialPoint();
    Point now = info.currentPoint();
    double dx = now.x - start.x;
    double dy = now.y - start.y;
    float offsetX = 0;
    float offsetY = 0;
    if (std::fabs(dx) >= kSwipeMinPoints && std::fabs(dy) <= kSwipeMaxCrossPoints)
        offsetX = dx > 0 ? 1.0f : -1.0f;
    else if (std::fabs(dx) <= kSwipeMaxCrossPoints && std::fabs(dy) >= kSwipeMinPoints)
        offsetY = dy > 0 ? 1.0f : -1.0f;
    else
        return;
    m_couldBeTwoFingerTapBegin = false;
    cancelTwoFingerTouchTimer();
    // Marks the swipe as the current gesture while its event is delivered; touchesEnded recognises
    // this value and resets it.
    m_currentTransformGesture = kSwipeGesture;
    GestureEventData record;
    record.type = "gestureSwipe";
    record.isTransform = true;
    record.phase = GestureEventData::All;
    record.offsetX = offsetX;
    record.offsetY = offsetY;
    setGestureLocation(record, start);
    sendGestureEvent(record);
    // One swipe per sequence: touchesBegan arms the test again when a single touch is tracked.
    m_couldBeSwipe = false;
    m_currentTransformGesture = 0;
}

} // namespace tapestry
