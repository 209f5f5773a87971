// The mouse entries of a view: the pointer goes to the view's listeners first, then to the buttons
// under it (the display list's button tracking), the dragged object and, as mouse events, to the
// script objects of the display list.

#include "runtime/movie/ClipActions.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MouseClickTracker.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/stage/PointerDrag.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"

#include <cmath>
#include <utility>

namespace tapestry {

namespace {

// All four edges count as inside: with xmin 0 and xmax 100, x = 100 is in and 101 is out.
bool insideRect(const SRECT& rect, const SPOINT& point)
{
    return point.x >= rect.xmin && point.x <= rect.xmax && point.y >= rect.ymin && point.y <= rect.ymax;
}

constexpr uint32_t kClipMouseMove = 0x08;
constexpr uint32_t kClipMouseDown = 0x10;
constexpr uint32_t kClipMouseUp = 0x20;

} // namespace

// Kind 0 is a press, 1 a move and any other value a release. The first listener to consume the
// event ends the loop, so later ones do not hear it. The length is read again at each step, which
// keeps the index within a list that a listener shortens.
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

// Stricter than the test for keys, as the player must also be playing. True implies that m_player
// is set.
bool View::pointerInputAllowed() const { return m_player && !m_player->isClosing() && m_player->isPlaying(); }

// Moves the player's updateAfterEvent flag into the view and clears it there. The |= keeps a
// request made by an earlier event of the same entry when a later event makes none.
void View::takeUpdateRequest()
{
    if (m_player)
        m_updateRequested |= std::exchange(m_player->pointerSettings().updateAfterEvent, false);
}

// Closes an entry: a pending request leaves once, as a bit added to the answer, and is cleared. An
// answer of 0 with a request pending becomes kUpdateRequested alone; without one it stays 0.
int32_t View::withUpdateRequest(int32_t answer)
{
    return std::exchange(m_updateRequested, false) ? answer | kUpdateRequested : answer;
}

// Made on first use from the player's collector, so the caller must already have a player. Code
// that only follows a drag tests m_drag itself and so makes none.
PointerDrag& View::drag()
{
    if (!m_drag)
        m_drag = std::make_unique<PointerDrag>(m_player->gc());
    return *m_drag;
}

// Asking can change the state: a lock found outside full screen is dropped here and has to be set
// again after full screen returns.
bool View::isMouseLocked()
{
    if (m_mouseLocked && !(m_client && m_client->isFullScreen()))
        m_mouseLocked = false;
    return m_mouseLocked;
}

// A request made without a client or outside full screen leaves the pointer unlocked, even if it
// was locked before.
void View::setMouseLock(bool locked) { m_mouseLocked = locked && m_client && m_client->isFullScreen(); }

int32_t View::queryCursorVisible()
{
    if (isMouseLocked())
        return 0;
    return m_client ? m_client->cursorQuery() : 0;
}

// Decides in falling order: hidden or locked gives 0, then the script's own choice, then text
// under the pointer, then the tracked button, and the arrow (1) when nothing else applies. It
// needs a player but copes without a display list.
int32_t View::updateCursor()
{
    const CorePlayer::PointerSettings& pointer = m_player->pointerSettings();
    bool hidden = pointer.mouseHidden || isMouseLocked();
    int32_t kind = 1;
    if (hidden) {
        kind = 0;
    } else if (pointer.cursor > 0) {
        // The script's cursor names (arrow, button, hand, ibeam) are the kinds 1 to 4.
        kind = pointer.cursor;
    } else if (SObject* button = m_displayList ? m_displayList->tracker(0).button : nullptr) {
        // A sprite counts as a button only in button mode. A real button without a script object
        // has no useHandCursor to ask and gets the hand.
        NodeScriptObject* object = button->nodeScriptObject();
        bool buttonLike
            = button->kind() == SCharacter::kButton || (object && object->isSprite() && object->buttonMode());
        bool hand = buttonLike && (!object || object->getBoolProperty("useHandCursor", true));
        kind = hand ? 2 : 1;
    }
    // Text overrides the choice made for a button: a link shows the hand (2) even inside a button
    // whose useHandCursor is false.
    if (!hidden && pointer.cursor <= 0 && m_displayList) {
        // Over text: the hand on a link, the text beam elsewhere (the arrow in non-interactive full
        // screen).
        if (m_displayList->textCursorKind == 1)
            kind = 2;
        else if (m_displayList->textCursorKind == 2)
            kind = isFullScreen() && !isFullScreenInteractive() ? 1 : 4;
    }
    m_cursorKind = kind;
    return kind;
}

// View listeners are asked before the player is looked at, so they hear moves even when there is
// none.
int32_t View::onMouseMove(int32_t x, int32_t y, int32_t force, int32_t buttonHeld)
{
    if (listenerConsumes(1, x, y) || !m_player || m_player->isClosing() || m_player->checkQuitRequest())
        return 0;
    SPOINT point { x, y };
    // updateButtonPoint stores m_lastMouse too, so after a press recorded at 10, 20 a move to 10,
    // 20 is dropped unless force is set.
    if (!force && point.x == m_lastMouse.x && point.y == m_lastMouse.y)
        return 0;
    if (!pointerInputAllowed())
        return 0;
    TelemetrySpan span(m_player->telemetry(), ".player.mouse.move");
    m_lastMouse = point;
    SRECT window = { 0, 0, 0, 0 };
    getViewRect(window);
    finishPendingRender();
    int32_t handled = 0;
    // The older model's clips hear the move inside the window, and from content version 6 anywhere
    // while a button is held; then its Mouse listeners.
    if ((m_player->getContentVersion() >= 6 && m_lastButtonState >= 1) || insideRect(window, point))
        handled |= sendClipEvent(kClipMouseMove) ? 1 : 0;
    handled |= m_player->broadcastToGlobal("Mouse", "onMouseMove", nullptr) ? 1 : 0;
    if (m_drag && m_drag->active() && insideRect(window, point)) {
        // Content before version 8 drags the point itself: a clamped drag moves it for the rest of the move.
        SPOINT dragged = point;
        handled |= m_drag->update(dragged) ? 1 : 0;
        // From version 8 on, the drag works on its copy, and hit tests and events keep the
        // pointer's real point.
        if (m_player->getContentVersion() < 8)
            point = dragged;
    }
    // The event kind follows the caller's buttonHeld, whereas the button tracking below follows
    // m_trackingButtonDown, which only onMouseDown and onMouseUp set here.
    const int32_t moveKind = buttonHeld ? MouseClickTracker::MoveWithButton : MouseClickTracker::Move;
    // A selection drag in the field with the editing focus takes the move.
    if (SObject* editing = m_displayList->textFocus(); editing && textFieldPointer(editing, point, 1, 0)) {
        // The script still gets its move event, but updateButtonPoint is skipped, so buttons under
        // the pointer do not react while text is being selected. The answer is 1 whatever the
        // event returned.
        dispatchMouseEvent(moveKind, point, 0);
        return withUpdateRequest(1);
    }
    handled |= updateButtonPoint(point, m_trackingButtonDown, 0);
    bool prevented = dispatchMouseEvent(moveKind, point, 0);
    return withUpdateRequest(handled | (prevented ? 1 : 0));
}

int32_t View::onMouseDown(int32_t x, int32_t y, int32_t clickCount)
{
    if (!m_player || m_player->checkQuitRequest() || listenerConsumes(0, x, y) || m_player->isClosing())
        return 0;
    bool locked = isMouseLocked();
    TelemetrySpan span(m_player->telemetry(), ".player.mouse.down");
    // Set only for a press that passed the checks above; a press taken by a listener leaves it
    // false, and onMouseUp then sends no events for the release. It is set even when pointer input
    // is not allowed at the moment.
    m_mouseButtonDown = true;
    m_trackingButtonDown = true;
    // While the pointer is locked, the press is handled at 0, 0 whatever x and y say.
    SPOINT point = locked ? SPOINT { 0, 0 } : SPOINT { x, y };
    int32_t result = 0;
    if (pointerInputAllowed()) {
        finishPendingRender();
        result |= sendClipEvent(kClipMouseDown) ? 1 : 0;
        result |= m_player->broadcastToGlobal("Mouse", "onMouseDown", nullptr) ? 1 : 0;
        result |= updateButtonPoint(point, true, clickCount);
        result |= dispatchMouseEvent(MouseClickTracker::LeftDown, point, clickCount) ? 1 : 0;
    }
    // Raised only after updateButtonPoint, which recognises a new press by finding it still false.
    // Raised earlier, a press would look like a held button and would not move the focus.
    m_globalMouseDown = true;
    return withUpdateRequest(result);
}

int32_t View::onMouseUp(int32_t x, int32_t y, int32_t clickCount)
{
    if (!m_player || m_player->checkQuitRequest())
        return 0;
    // The release is a user action while its events are dispatched, no longer.
    CorePlayer::UserGestureScope gesture(m_player);
    // The press that held the pointer is over, whoever takes the release.
    if (m_client)
        m_client->endMouseCapture();
    if (listenerConsumes(2, x, y) || m_player->isClosing())
        return 0;
    bool locked = isMouseLocked();
    TelemetrySpan span(m_player->telemetry(), ".player.mouse.up");
    finishPendingRender();
    // The release of a press that was not recorded sends nothing, but m_globalMouseDown is still
    // cleared so that the next press counts as new.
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
        result |= sendClipEvent(kClipMouseUp) ? 1 : 0;
        result |= m_player->broadcastToGlobal("Mouse", "onMouseUp", nullptr) ? 1 : 0;
        if (m_drag && m_drag->active()) {
            // The drag gets a copy, so a clamped drag does not shift the point that the release
            // events below report.
            SPOINT dragged = point;
            m_drag->update(dragged);
        }
        if (textFieldTakesRelease(point, clickCount)) {
            // When a text field takes the release, the script still gets its mouse event, but the
            // button tracking is not updated.
            dispatchMouseEvent(MouseClickTracker::LeftUp, point, clickCount);
            m_globalMouseDown = false;
            return withUpdateRequest(1);
        }
        result |= updateButtonPoint(point, false, clickCount);
        result |= dispatchMouseEvent(MouseClickTracker::LeftUp, point, clickCount) ? 1 : 0;
    }
    m_globalMouseDown = false;
    return withUpdateRequest(result);
}

// This entry does not ask the view's listeners. A text field may take a double click of whatever
// count, but the script event is sent for a count of exactly 2: with 3, the answer is 1 over a
// field that takes it and 0 elsewhere, apart from the update bit.
int32_t View::onDoubleClick(int32_t x, int32_t y, int32_t clickCount)
{
    if (!m_player || m_player->checkQuitRequest())
        return 0;
    if (m_client)
        m_client->endMouseCapture();
    if (m_player->isClosing())
        return 0;
    finishPendingRender();
    // The next press then counts as new in updateButtonPoint.
    m_globalMouseDown = false;
    if (!pointerInputAllowed())
        return 0;
    if (textFieldTakesDoubleClick(SPOINT { x, y })) {
        if (clickCount == 2)
            dispatchMouseEvent(MouseClickTracker::DoubleClick, SPOINT { x, y }, 2);
        return withUpdateRequest(1);
    }
    if (clickCount != 2)
        return 0;
    return withUpdateRequest(dispatchMouseEvent(MouseClickTracker::DoubleClick, SPOINT { x, y }, 2) ? 1 : 0);
}

bool View::sendClipEvent(uint32_t flag) { return fireClipEventToMovies(m_player, flag, true, false); }

// Moves the tab focus and the focused object together, so the two agree after a press.
// updateButtonPoint calls it only for a new press that script has not vetoed. The display list
// must exist, while hit may be null.
bool View::focusByPointer(SObject* hit)
{
    DisplayList& list = *m_displayList;
    list.clearTabFocus();
    bool takesFocus = hit != nullptr;
    // A parent that keeps the focus from its children keeps it from the object too.
    for (SObject* parent = hit ? hit->parent() : nullptr; parent && takesFocus; parent = parent->parent())
        takesFocus = parent->getScriptBoolProperty("tabChildren", true);
    int32_t tabIndex = -1;
    if (takesFocus && list.isTabEnabled(hit, tabIndex)) {
        list.setTabFocus(hit);
        list.setFocusObject(hit, DisplayList::ByPointer);
        return true;
    }
    // A press on nothing, or on an object that may not take the focus, clears both kinds of focus.
    // False tells the caller that the press is not handled yet.
    list.setTabFocus(nullptr);
    list.setFocusObject(nullptr, DisplayList::ByKeyboard);
    return false;
}

// The shared step of moves, presses and releases: finds the object under the point, lets a text
// field or the button tracking react, then records the pointer for later calls. The answer is
// nonzero when something took the point.
int32_t View::updateButtonPoint(const SPOINT& point, bool buttonDown, int32_t clickCount)
{
    if (!m_player || m_player->isClosing() || !m_displayList)
        return 0;
    TelemetrySpan span(m_player->telemetry(), ".buttonpoint");
    DisplayList& list = *m_displayList;
    SObject* hit = list.findPointerTarget(point, 0);
    const int32_t version = m_player->getContentVersion();
    // True for the press itself but not for moves with the button held, because onMouseDown raises
    // m_globalMouseDown right after this call.
    const bool newPress = buttonDown && !m_globalMouseDown;
    int32_t handled = 0;
    if (hit && hit->kind() == SCharacter::kEditText) {
        // A negative answer ends the update at once, and neither the last point nor the last
        // button state is recorded.
        handled = pressTextField(hit, point, buttonDown, newPress, clickCount);
        if (handled < 0)
            return 0;
    } else {
        // Script may veto the focus a new press would move (mouseFocusChange).
        bool mayFocus = !(version >= 9 && newPress && list.dispatchFocusChange(hit, DisplayList::ByPointer, 0));
        // No text field is under the pointer now, so updateCursor must not go on showing a text
        // cursor.
        list.textCursorKind = 0;
        // Before version 9 a press elsewhere takes the editing focus from a field, unless the field
        // is selecting by a drag.
        if (version < 9 && buttonDown) {
            SObject* field = list.textFocus();
            NodeTextField* text = field ? field->richEdit() : nullptr;
            RichEdit* engine = text ? text->editEngine() : nullptr;
            if (field && !(engine && engine->dragSelecting()))
                list.setTextFocus(nullptr, true);
        }
        // The movie of the object pressed, or the root movie, says whether a press moves the focus.
        SObject* root = list.getRoot();
        // Up to version 9, or when nothing was hit, the root's movie decides; from version 10 it
        // is the movie of the object hit. Without a root it may be null.
        ScriptPlayer* movie = version > 9 && hit ? hit->movie() : root ? root->movie() : nullptr;
        // focusByPointer changes the focus as it runs, so it stands last and is reached only when
        // all other conditions hold.
        if (movie && movie->focusByPointer() && newPress && mayFocus && focusByPointer(hit))
            handled = 1;
        if (list.updateButtonTracking(hit, buttonDown, false)) {
            // The cursor is worked out only for a client that shows one and while the pointer is
            // not locked.
            if (!isMouseLocked() && m_client && m_client->cursorQuery())
                updateCursor();
            // A pressed button holds the pointer until the release.
            if (m_client) {
                if (buttonDown && list.tracker(0).button)
                    m_client->beginMouseCapture();
                else
                    m_client->endMouseCapture();
            }
            handled = 1;
        }
    }
    // onMouseMove reads both: the state lets clips hear moves outside the window during a press,
    // and the point filters out repeated moves.
    m_lastButtonState = buttonDown ? 1 : 0;
    m_lastMouse = point;
    double stageX = 0;
    double stageY = 0;
    stagePointOf(point, stageX, stageY);
    CorePlayer::PointerSettings& pointer = m_player->pointerSettings();
    // The settings hold twips, 20 to a pixel. The product can fall just short of a whole number,
    // and lround turns 246.9999 into 247 where a cast alone would give 246.
    pointer.stageX = static_cast<int32_t>(std::lround(stageX * 20));
    pointer.stageY = static_cast<int32_t>(std::lround(stageY * 20));
    return handled;
}

// Climbs from the hit object to the nearest ancestor with a script object and falls back to the
// root's. A null hit therefore gives the stage's object, and null comes back only when none is
// found.
tbgc::RCObject* View::scriptTargetOf(SObject* hit) const
{
    tbgc::RCObject* target = nullptr;
    for (SObject* each = hit; each && !target; each = each->parent())
        target = each->getScriptObject();
    if (!target && m_displayList && m_displayList->getRoot())
        target = m_displayList->getRoot()->getScriptObject();
    return target;
}

// Takes window pixels back through the inverse of the raster matrix to twips, then divides by 20:
// 250 twips give 12.5. If the matrix has no inverse, the window point is returned as it is. The
// display list must exist.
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

// Lists script objects from the node upwards, nearest first. Nodes without a script object, and
// one that repeats the object before it, are skipped. The climb ends at the first ancestor that
// target and it may not mutually access; the first object is taken without that test. An otherwise
// empty chain holds target alone.
std::vector<tbgc::RCObject*> View::rollChainOf(SObject* node, tbgc::RCObject* target) const
{
    std::vector<tbgc::RCObject*> chain;
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    for (SObject* each = node; each; each = each->parent()) {
        tbgc::RCObject* object = each->getScriptObject();
        if (!object || (!chain.empty() && chain.back() == object))
            continue;
        if (!chain.empty() && !broadcasts->mutuallyAccessible(target, object))
            break;
        chain.push_back(object);
    }
    if (chain.empty() && target)
        chain.push_back(target);
    return chain;
}

bool View::dispatchMouseEvent(int32_t kind, const SPOINT& point, int32_t clickCount)
{
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    if (!broadcasts || !m_displayList || m_player->isClosing() || !m_player->gc())
        return false;
    // Kept between calls, because it remembers the object the pointer was last over.
    if (!m_clicks)
        m_clicks = std::make_unique<MouseClickTracker>(m_player->gc());
    bool prevented = false;
    broadcasts->inPseudoFrame("[mouseEvent]", [&] {
        // The script object of the object under the pointer, or of the stage without one.
        SObject* hit = kind == MouseClickTracker::OverNothing ? nullptr : m_displayList->findPointerTarget(point, 0);
        tbgc::RCObject* target = scriptTargetOf(hit);
        MouseClickTracker::Hit what;
        what.target = target;
        what.trackAsMenu = hit && hit->isTrackAsMenu();
        // Only a NodeScriptObject has the property to ask; for another target the field keeps its
        // default.
        if (auto* object = target ? dynamic_cast<NodeScriptObject*>(target) : nullptr)
            what.doubleClickEnabled = object->getBoolProperty("doubleClickEnabled", false);
        what.hitSomething = hit != nullptr;
        what.chain = rollChainOf(hit ? hit : m_displayList->getRoot(), target);
        // The object the pointer was over gives its chain as it is now while it is on the stage.
        auto* over = dynamic_cast<NodeScriptObject*>(m_clicks->mouseOver());
        if (over && over->isOnStage() && over->displayNode())
            what.overChain = rollChainOf(over->displayNode(), m_clicks->mouseOver());
        double stageX = 0;
        double stageY = 0;
        stagePointOf(point, stageX, stageY);
        // One call can yield several events, and they are sent in the order the tracker gives
        // them.
        for (const MouseClickTracker::Event& event :
            m_clicks->handle(kind, what, clickCount, m_player->getTimerMillis(), m_player->getContentVersion())) {
            if (!event.target)
                continue;
            prevented = broadcasts->pointerEvents().dispatchMouseEvent(event.target, event.type, stageX, stageY,
                event.clickCount, event.buttonDown, event.related, event.bubbles);
            // Collected after each event, for the withUpdateRequest call that ends the entry.
            takeUpdateRequest();
        }
    });
    return prevented;
}

} // namespace tapestry
