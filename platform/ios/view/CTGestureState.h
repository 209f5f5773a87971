#pragma once

#include "platform/ios/view/CTStageView.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tapestry {

class CTTouchInfo;

// The transform between where two touches began and where they are now. Each value is computed from
// the touches' points the first time it is asked for and then kept, so a transform describes the
// touches as they were when it was first read.
class CTTransform {
public:
    // The neutral transform: rotation 0, scale 1, no translation.
    CTTransform();
    CTTransform(std::shared_ptr<CTTouchInfo> info0, std::shared_ptr<CTTouchInfo> info1, const CTStageView* view);

    // Degrees the line through the touches turned.
    float rotation();
    // The touches' distance now over their distance at the start.
    float scale();
    // The distance now minus the distance at the start.
    float zoomDistance();
    // Per axis, the movement of the touch that moved furthest in the direction it moved.
    CTStageView::Point translation();
    float absoluteTranslation();

private:
    std::shared_ptr<CTTouchInfo> m_info0;
    std::shared_ptr<CTTouchInfo> m_info1;
    const CTStageView* m_view = nullptr;
    std::optional<float> m_rotation;
    std::optional<float> m_scale;
    float m_zoomDistance = 0;
    std::optional<CTStageView::Point> m_translation;
    float m_absoluteTranslation = 0;
};

// Which of the transform gestures (zoom, rotate, pan) the two touches make, and the phase and value
// of each report: every value is the change since the previous transform. A pan found first locks
// out zoom and rotation until the next begin.
class CTGestureState {
public:
    // The gesture bits.
    enum Gesture : int32_t { None = 0, Zoom = 1, Rotate = 2, Pan = 4 };
    // A rotation above this many degrees is a rotate, a distance change above this many points a
    // zoom, a movement above this many points a pan.
    static constexpr float kRotateDegrees = 6;
    static constexpr float kZoomPoints = 16;
    static constexpr float kPanPoints = 20;

    CTGestureState();
    ~CTGestureState();
    CTGestureState(const CTGestureState&) = delete;
    CTGestureState& operator=(const CTGestureState&) = delete;

    // Both transforms neutral, no gesture, not ending.
    void begin();
    void end() { m_ended = true; }
    bool ended() const { return m_ended; }
    // The transform becomes the current one (the current one the previous one) and the gestures it
    // shows are added. Null does nothing.
    void addTransform(std::unique_ptr<CTTransform> transform);
    int32_t currentGesture() const { return m_currentGesture; }

    float rotation();
    float scale();
    CTStageView::Point translation();

    // Whether the gesture is to be reported, its value and its stage (2 begin, 1 update, 4 end).
    bool hasZoom(float& value, uint8_t& stage);
    bool hasRotation(float& value, uint8_t& stage);
    bool hasPan(CTStageView::Point& value, uint8_t& stage);

private:
    // The stage of the gesture; false when it was not found.
    bool stageOf(int32_t gesture, uint8_t& stage) const;

    int32_t m_currentGesture = None;
    int32_t m_previousGesture = None;
    std::unique_ptr<CTTransform> m_currentTransform;
    std::unique_ptr<CTTransform> m_previousTransform;
    bool m_ended = false;
};

} // namespace tapestry
