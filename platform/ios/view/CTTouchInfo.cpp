#include "platform/ios/view/CTTouchInfo.h"

#include "runtime/platform/VmPlatform.h"

#include <cmath>

namespace tapestry {

namespace {

// The identifier of the next info; it wraps rather than overflow.
uint32_t g_nextTouchId = 0;

double distance(CTStageView::Point a, CTStageView::Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

} // namespace

CTTouchInfo::CTTouchInfo(const CTStageView::Touch& touch, const CTStageView* view)
    : m_touch(touch)
    , m_initialPoint { touch.x, touch.y }
    , m_view(view)
    , m_id(static_cast<int32_t>(g_nextTouchId++))
{
}

CTStageView::Point CTTouchInfo::currentPointInView(const CTStageView* view) const
{
    return view ? CTStageView::Point { m_touch.x, m_touch.y } : CTStageView::Point {};
}

float CTTouchInfo::motionDistance() const { return static_cast<float>(distance(m_initialPoint, currentPoint())); }

double CTTouchInfo::distanceToPoint(CTStageView::Point point) const { return distance(m_initialPoint, point); }

double CTTouchInfo::initialDistanceToTouchWithInfo(const CTTouchInfo& other) const
{
    return distanceToPoint(other.initialPoint());
}

double CTTouchInfo::distanceToTouchWithInfo(const CTTouchInfo& other) const
{
    return distance(other.currentPointInView(m_view), currentPoint());
}

uint8_t CTTouchInfo::stageOfPhase(CTStageView::Touch::Phase phase)
{
    using Phase = CTStageView::Touch::Phase;
    switch (phase) {
    case Phase::Began:
        return TouchEventData::Begin | TouchEventData::Move;
    case Phase::Moved:
        return TouchEventData::Move;
    case Phase::Stationary:
        return 0;
    case Phase::Ended:
    case Phase::Cancelled:
        return TouchEventData::End;
    }
    return 0;
}

const TouchEventData* CTTouchInfo::currentTouchEventData()
{
    m_data = TouchEventData {};
    m_data.timestamp = static_cast<uint64_t>(mvmplus::platformGetTimeMillis());
    m_data.id = m_id;
    m_data.primaryPoint = m_isMouse;
    CTStageView::Point point = m_view ? m_view->_moviePointForTouch(m_touch) : CTStageView::Point {};
    m_data.x = static_cast<float>(point.x);
    m_data.y = static_cast<float>(point.y);
    m_data.contactX = 1.0f;
    m_data.contactY = 1.0f;
    m_data.pressure = 1.0f;
    m_data.stage = stageOfPhase(m_touch.phase);
    return &m_data;
}

} // namespace tapestry
