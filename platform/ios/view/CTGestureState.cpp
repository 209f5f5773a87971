/*
 * Turns the movement of two touches into zoom, rotate and pan reports. A CTTransform measures the
 * touches' current points against their initial ones. CTGestureState keeps the last two
 * transforms: thresholds on the newest decide which gestures are found, and the difference between
 * the two gives the reported values. Call begin() before a new pair of touches, then
 * addTransform() and the has… queries for each movement, and end() before querying the final
 * reports.
 */
#include "platform/ios/view/CTGestureState.h"

#include "platform/ios/view/CTTouchInfo.h"
#include "runtime/player/InputEventData.h"

#include <cmath>

namespace tapestry {

namespace {

double gestureDistance(CTStageView::Point a, CTStageView::Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// An angle difference in degrees brought into (-180, 180]: a line that turned a few degrees across
// the direction where the angle wraps turned by those few degrees, not by almost a full turn.
float normalisedDegrees(double degrees)
{
    // The remainder lies in [-180, 180]: a line going from 170 to -170 degrees gives -340, which
    // becomes 20.
    double turned = std::remainder(degrees, 360.0);
    return static_cast<float>(turned == -180.0 ? 180.0 : turned);
}

// The movement of one axis: the touch that moved further in the direction it moved.
double dominant(double a, double b) { return (a < 0 && a < b) || (a >= 0 && a > b) ? a : b; }

} // namespace

// Presetting all three values keeps the getters from reaching the touches and the view, which are
// null here.
CTTransform::CTTransform()
    : m_rotation(0.0f)
    , m_scale(1.0f)
    , m_translation(CTStageView::Point {})
{
}

// The view is not owned and must still exist when rotation() is first read.
CTTransform::CTTransform(
    std::shared_ptr<CTTouchInfo> info0, std::shared_ptr<CTTouchInfo> info1, const CTStageView* view)
    : m_info0(std::move(info0))
    , m_info1(std::move(info1))
    , m_view(view)
{
}

float CTTransform::rotation()
{
    if (!m_rotation) {
        float now = m_view->_angleOfLineFormedByPoint(m_info0->currentPoint(), m_info1->currentPoint());
        float then = m_view->_angleOfLineFormedByPoint(m_info0->initialPoint(), m_info1->initialPoint());
        m_rotation = normalisedDegrees(static_cast<double>(now) - then);
    }
    return *m_rotation;
}

float CTTransform::scale()
{
    if (!m_scale) {
        double d0 = gestureDistance(m_info0->initialPoint(), m_info1->initialPoint());
        double d1 = gestureDistance(m_info0->currentPoint(), m_info1->currentPoint());
        // Touches that began at one point have no gestureDistance to compare with: no zoom.
        m_scale = d0 > 0 ? static_cast<float>(d1 / d0) : 1.0f;
        // Kept even when the scale is forced to 1, so touches that began together and are now 30
        // points apart still pass the zoom threshold.
        m_zoomDistance = static_cast<float>(d1 - d0);
    }
    return *m_scale;
}

float CTTransform::zoomDistance()
{
    // Called for its side effect: the first call to scale() fills m_zoomDistance.
    scale();
    return m_zoomDistance;
}

CTStageView::Point CTTransform::translation()
{
    if (!m_translation) {
        CTStageView::Point a0 = m_info0->initialPoint();
        CTStageView::Point a1 = m_info0->currentPoint();
        CTStageView::Point b0 = m_info1->initialPoint();
        CTStageView::Point b1 = m_info1->currentPoint();
        CTStageView::Point t { dominant(a1.x - a0.x, b1.x - b0.x), dominant(a1.y - a0.y, b1.y - b0.y) };
        m_translation = t;
        m_absoluteTranslation = static_cast<float>(std::sqrt(t.x * t.x + t.y * t.y));
    }
    return *m_translation;
}

float CTTransform::absoluteTranslation()
{
    translation();
    return m_absoluteTranslation;
}

CTGestureState::CTGestureState() { begin(); }

CTGestureState::~CTGestureState() = default;

void CTGestureState::begin()
{
    m_currentTransform = std::make_unique<CTTransform>();
    m_previousTransform = std::make_unique<CTTransform>();
    m_currentGesture = None;
    m_previousGesture = None;
    m_ended = false;
}

void CTGestureState::addTransform(std::unique_ptr<CTTransform> transform)
{
    if (!transform)
        return;
    // Neither pointer is ever null, since begin() creates both and null was rejected above; the
    // getters dereference them unchecked.
    m_previousTransform = std::move(m_currentTransform);
    m_currentTransform = std::move(transform);
    // Saved before the pan return, so that a pan found by the last call moves from Begin to
    // Update.
    m_previousGesture = m_currentGesture;
    CTTransform& t = *m_currentTransform;
    if (m_currentGesture == Pan)
        return;
    // No return here: one transform can add both rotate and zoom.
    if (!(m_currentGesture & Rotate) && std::fabs(t.rotation()) > kRotateDegrees)
        m_currentGesture |= Rotate;
    if (!(m_currentGesture & Zoom) && std::fabs(t.zoomDistance()) > kZoomPoints) {
        m_currentGesture |= Zoom;
        return;
    }
    // Testing for None lets a zoom or rotation already found, even in this call, rule out a pan.
    if (m_currentGesture == None && t.absoluteTranslation() > kPanPoints)
        m_currentGesture |= Pan;
}

float CTGestureState::rotation()
{
    return normalisedDegrees(static_cast<double>(m_currentTransform->rotation()) - m_previousTransform->rotation());
}

// A difference, not a ratio: going from 1.5 to 1.75 gives 1.25, and no change gives exactly 1.
float CTGestureState::scale() { return m_currentTransform->scale() - m_previousTransform->scale() + 1.0f; }

CTStageView::Point CTGestureState::translation()
{
    CTStageView::Point now = m_currentTransform->translation();
    CTStageView::Point before = m_previousTransform->translation();
    return { now.x - before.x, now.y - before.y };
}

bool CTGestureState::stageOf(int32_t gesture, uint8_t& stage) const
{
    if (!(m_currentGesture & gesture))
        return false;
    // The end takes precedence, so a found gesture reports End until begin() is called.
    stage = m_ended                     ? GestureEventData::End
        : (m_previousGesture & gesture) ? GestureEventData::Update
                                        : GestureEventData::Begin;
    return true;
}

bool CTGestureState::hasZoom(float& value, uint8_t& stage)
{
    if (!stageOf(Zoom, stage))
        return false;
    if (m_ended) {
        value = 1.0f;
        return true;
    }
    value = scale();
    // An unchanged update is not reported, though value and stage have been written by then.
    return stage == GestureEventData::Begin || value != 1.0f;
}

bool CTGestureState::hasRotation(float& value, uint8_t& stage)
{
    if (!stageOf(Rotate, stage))
        return false;
    if (m_ended) {
        value = 0;
        return true;
    }
    value = rotation();
    return stage == GestureEventData::Begin || value != 0;
}

bool CTGestureState::hasPan(CTStageView::Point& value, uint8_t& stage)
{
    if (!stageOf(Pan, stage))
        return false;
    value = translation();
    // Begin and End are reported even without movement, so a receiver sees both phases.
    return stage == GestureEventData::Begin || m_ended || value.x != 0 || value.y != 0;
}

} // namespace tapestry
