// The touch and gesture entries of a view: the stage view's touch samples become the touch and
// proximity events of the script objects under their points, its recognised gestures the gesture
// events of the object the gesture began on.

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/platform/TelemetrySpanWithInt.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/InputEventData.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/TouchPointTracker.h"
#include "runtime/stage/PointerDrag.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"

namespace tapestry {

TouchPointTracker& View::touches()
{
    if (!m_touches)
        m_touches = std::make_unique<TouchPointTracker>(m_player->gc());
    return *m_touches;
}

int32_t View::onTouch(const TouchEventData& sample)
{
    if (!m_player)
        return 0;
    TelemetrySpanWithInt span(m_player->telemetry(), ".player.touch", false, sample.stage);
    // Without a touch listener on the display list no event could reach a script.
    if (!(sample.stage & 0x3f) || !m_displayList || m_displayList->listenerCountA <= 0 || m_player->checkQuitRequest()
        || !pointerInputAllowed() || !m_player->gc())
        return 0;
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    if (!broadcasts)
        return 0;
    finishPendingRender();
    // Hit tests take the point truncated toward zero.
    SPOINT point { static_cast<int32_t>(sample.x), static_cast<int32_t>(sample.y) };
    int32_t result = followingTouchDrag(sample, point) ? 1 : 0;
    bool prevented = false;
    broadcasts->inPseudoFrame("[touchEvent]", [&] { prevented = dispatchTouchEvent(sample, point); });
    // A touch that begins or ends holds no pointer.
    if ((sample.stage & (TouchEventData::Begin | TouchEventData::End)) && m_client)
        m_client->endMouseCapture();
    return withUpdateRequest(result | (prevented ? 1 : 0));
}

bool View::dispatchTouchEvent(const TouchEventData& sample, const SPOINT& point)
{
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    SObject* hit = m_displayList->findPointerTarget(point, 0);
    TouchPointTracker::Hit what;
    what.target = scriptTargetOf(hit);
    if (!what.target)
        return false;
    what.hitSomething = hit != nullptr;
    what.trackAsMenu = hit && hit->isTrackAsMenu();
    what.chain = rollChainOf(hit ? hit : m_displayList->getRoot(), what.target);
    double stageX = 0;
    double stageY = 0;
    stagePointOf(point, stageX, stageY);
    bool prevented = false;
    for (const TouchPointTracker::Event& event : touches().handle(sample, what).events) {
        prevented = broadcasts->pointerEvents().dispatchTouchEvent(
            event.target, event.type, event.bubbles, event.related, sample, stageX, stageY);
        takeUpdateRequest();
    }
    return prevented;
}

bool View::followingTouchDrag(const TouchEventData& sample, const SPOINT& point)
{
    if (!m_drag || !m_drag->active() || m_drag->touchPoint() != sample.id)
        return false;
    // The drag bound to the touch point goes to where the touch ends, and follows each pure move
    // that stays in the window (edges included).
    if (sample.stage & TouchEventData::End) {
        SPOINT at = point;
        m_drag->update(at);
    }
    if (sample.stage != TouchEventData::Move)
        return false;
    SRECT window;
    getViewRect(window);
    if (point.x < window.xmin || point.x > window.xmax || point.y < window.ymin || point.y > window.ymax)
        return false;
    SPOINT at = point;
    m_drag->update(at);
    return true;
}

int32_t View::onGesture(const GestureEventData& record)
{
    if (!record.type || !m_player)
        return 0;
    TelemetrySpanWithData span(m_player->telemetry(), ".player.gesture", false, record.type);
    if (!m_displayList || m_displayList->listenerCountB <= 0 || m_player->checkQuitRequest() || !pointerInputAllowed()
        || !m_player->gc())
        return 0;
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    if (!broadcasts)
        return 0;
    finishPendingRender();
    bool prevented = false;
    broadcasts->inPseudoFrame("[gestureEvent]", [&] {
        SPOINT point { record.x, record.y };
        tbgc::RCObject* target
            = touches().gestureTarget(record, scriptTargetOf(m_displayList->findPointerTarget(point, 0)));
        if (!target)
            return;
        double stageX = 0;
        double stageY = 0;
        stagePointOf(point, stageX, stageY);
        prevented = broadcasts->pointerEvents().dispatchGestureEvent(target, record, stageX, stageY);
        takeUpdateRequest();
    });
    if (m_client)
        m_client->endMouseCapture();
    return withUpdateRequest(prevented ? 1 : 0);
}

} // namespace tapestry
