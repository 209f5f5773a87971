// The mouse entries of a view: the pointer goes to the view's listeners first, then to the buttons
// under it (the display list's button tracking), the dragged object and, as mouse events, to the
// script objects of the display list.

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MouseClickTracker.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/stage/PointerDrag.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"

#include <cmath>

namespace tapestry {

namespace {

bool insideRect(const SRECT& rect, const SPOINT& point)
{
    return point.x >= rect.xmin && point.x <= rect.xmax && point.y >= rect.ymin && point.y <= rect.ymax;
}

} // namespace

bool View::listenerConsumes(int32_t kind, int32_t x, int32_t y)
{
    if (!m_listeners)
        return false;
    for (uint32_t i = 0; i < m_listeners->length(); ++i) {
        EventListener* listener = m_listeners->get(i);
        bool consumed = kind == 0 ? listener->onMouseDown(this, x, y)
            : kind == 1           ? listener->onMouseMove(this, x, y)
                                  : listener->onMouseUp(this, x, y);
        if (consumed)
            return true;
    }
    return false;
}

bool View::pointerInputAllowed() const { return m_player && !m_player->isClosing() && m_player->isPlaying(); }

PointerDrag& View::drag()
{
    if (!m_drag)
        m_drag = std::make_unique<PointerDrag>(m_player->gc());
    return *m_drag;
}

bool View::isMouseLocked()
{
    if (m_mouseLocked && !(m_client && m_client->isFullScreen()))
        m_mouseLocked = false;
    return m_mouseLocked;
}

void View::setMouseLock(bool locked) { m_mouseLocked = locked && m_client && m_client->isFullScreen(); }

int32_t View::onMouseMove(int32_t x, int32_t y, int32_t force, int32_t buttonHeld)
{
    if (listenerConsumes(1, x, y) || !m_player || m_player->isClosing())
        return 0;
    SPOINT point { x, y };
    if (!force && point.x == m_lastMouse.x && point.y == m_lastMouse.y)
        return 0;
    if (!pointerInputAllowed())
        return 0;
    m_lastMouse = point;
    SRECT window = { 0, 0, 0, 0 };
    getViewRect(window);
    int32_t handled = 0;
    if (m_drag && m_drag->active() && insideRect(window, point)) {
        // Content before version 8 drags the point itself: a clamped drag moves it for the rest of the move.
        SPOINT dragged = point;
        handled |= m_drag->update(dragged) ? 1 : 0;
        if (m_player->getContentVersion() < 8)
            point = dragged;
    }
    handled |= updateButtonPoint(point, m_trackingButtonDown, 0);
    bool prevented
        = dispatchMouseEvent(buttonHeld ? MouseClickTracker::MoveWithButton : MouseClickTracker::Move, point, 0);
    return handled | (prevented ? 1 : 0);
}

int32_t View::onMouseDown(int32_t x, int32_t y, int32_t clickCount)
{
    if (!m_player || m_player->checkQuitRequest() || listenerConsumes(0, x, y) || m_player->isClosing())
        return 0;
    bool locked = isMouseLocked();
    m_mouseButtonDown = true;
    m_trackingButtonDown = true;
    SPOINT point = locked ? SPOINT { 0, 0 } : SPOINT { x, y };
    int32_t result = 0;
    if (pointerInputAllowed()) {
        result |= updateButtonPoint(point, true, clickCount);
        result |= dispatchMouseEvent(MouseClickTracker::LeftDown, point, clickCount) ? 1 : 0;
    }
    m_globalMouseDown = true;
    return result;
}

int32_t View::onMouseUp(int32_t x, int32_t y, int32_t clickCount)
{
    if (!m_player || m_player->checkQuitRequest())
        return 0;
    if (listenerConsumes(2, x, y) || m_player->isClosing())
        return 0;
    bool locked = isMouseLocked();
    if (!m_mouseButtonDown) {
        m_globalMouseDown = false;
        return 0;
    }
    m_mouseButtonDown = false;
    m_trackingButtonDown = false;
    SPOINT point = locked ? SPOINT { 0, 0 } : SPOINT { x, y };
    int32_t result = 0;
    if (pointerInputAllowed()) {
        m_player->markUserGesture();
        if (m_drag && m_drag->active()) {
            SPOINT dragged = point;
            m_drag->update(dragged);
        }
        result |= updateButtonPoint(point, false, clickCount);
        result |= dispatchMouseEvent(MouseClickTracker::LeftUp, point, clickCount) ? 1 : 0;
    }
    m_globalMouseDown = false;
    return result;
}

int32_t View::onDoubleClick(int32_t x, int32_t y, int32_t clickCount)
{
    if (!m_player || m_player->checkQuitRequest() || m_player->isClosing())
        return 0;
    m_globalMouseDown = false;
    if (!pointerInputAllowed() || clickCount != 2)
        return 0;
    return dispatchMouseEvent(MouseClickTracker::DoubleClick, SPOINT { x, y }, 2) ? 1 : 0;
}

int32_t View::updateButtonPoint(const SPOINT& point, bool buttonDown, int32_t)
{
    if (!m_player || m_player->isClosing() || !m_displayList)
        return 0;
    SObject* hit = m_displayList->findPointerTarget(point, 0);
    bool handled = m_displayList->updateButtonTracking(hit, buttonDown, false);
    m_lastButtonState = buttonDown ? 1 : 0;
    m_lastMouse = point;
    double stageX = 0;
    double stageY = 0;
    stagePointOf(point, stageX, stageY);
    CorePlayer::PointerSettings& pointer = m_player->pointerSettings();
    pointer.stageX = static_cast<int32_t>(std::lround(stageX * 20));
    pointer.stageY = static_cast<int32_t>(std::lround(stageY * 20));
    return handled ? 1 : 0;
}

tbgc::RCObject* View::scriptTargetOf(SObject* hit) const
{
    tbgc::RCObject* target = nullptr;
    for (SObject* each = hit; each && !target; each = each->parent())
        target = each->getScriptObject();
    if (!target && m_displayList && m_displayList->getRoot())
        target = m_displayList->getRoot()->getScriptObject();
    return target;
}

void View::stagePointOf(const SPOINT& point, double& stageX, double& stageY) const
{
    stageX = point.x;
    stageY = point.y;
    MATRIX toWindow;
    MATRIX fromWindow;
    m_displayList->getRasterMatrix(toWindow);
    if (MATRIX::invert(toWindow, fromWindow, nullptr)) {
        SPOINT twips;
        fromWindow.transformPoint(point, twips);
        stageX = twips.x / 20.0;
        stageY = twips.y / 20.0;
    }
}

bool View::dispatchMouseEvent(int32_t kind, const SPOINT& point, int32_t clickCount)
{
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    if (!broadcasts || !m_displayList || m_player->isClosing() || !m_player->gc())
        return false;
    if (!m_clicks)
        m_clicks = std::make_unique<MouseClickTracker>(m_player->gc());
    // The script object of the object under the pointer, or of the stage without one.
    SObject* hit = kind == MouseClickTracker::OverNothing ? nullptr : m_displayList->findPointerTarget(point, 0);
    tbgc::RCObject* target = scriptTargetOf(hit);
    MouseClickTracker::Hit what { target, false, hit && hit->isTrackAsMenu() };
    if (auto* object = target ? dynamic_cast<NodeScriptObject*>(target) : nullptr)
        what.doubleClickEnabled = object->getBoolProperty("doubleClickEnabled", false);
    double stageX = 0;
    double stageY = 0;
    stagePointOf(point, stageX, stageY);
    bool prevented = false;
    for (const MouseClickTracker::Event& event :
        m_clicks->handle(kind, what, clickCount, m_player->getTimerMillis(), m_player->getContentVersion())) {
        if (event.target)
            prevented = broadcasts->dispatchMouseEvent(
                event.target, event.type, stageX, stageY, event.clickCount, event.buttonDown);
    }
    return prevented;
}

} // namespace tapestry
