// Keyboard focus on a display list: which objects take the focus, the order of tabbing, the
// neighbour in a direction, the focus-change events, the focus step (also used by pointer presses)
// and the press of the focused button by the keyboard.

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/text/NodeTextField.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// The order key of an object without a tab index: its place reading left to right, top down.
int32_t orderKeyOf(int32_t xmin, int32_t ymin) { return xmin / 3 + ymin * 2; }

bool contains(const std::vector<SObject*>& list, const SObject* object)
{
    return object && std::find(list.begin(), list.end(), object) != list.end();
}

bool spansOverlap(int32_t aMin, int32_t aMax, int32_t bMin, int32_t bMax) { return aMax >= bMin && bMax >= aMin; }

// The distance between two rectangles' nearest edges (0 on an axis where they overlap).
int32_t rectGap(const SRECT& a, const SRECT& b)
{
    float dx = a.xmax < b.xmin ? float(b.xmin - a.xmax) : b.xmax < a.xmin ? float(a.xmin - b.xmax) : 0.0f;
    float dy = a.ymax < b.ymin ? float(b.ymin - a.ymax) : b.ymax < a.ymin ? float(a.ymin - b.ymax) : 0.0f;
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

// Whether the candidate C lies in the direction from the focus rectangle F.
bool liesIn(int32_t direction, const SRECT& f, const SRECT& c)
{
    switch (direction) {
    case 0:
        return c.ymax < f.ymin || c.ymax < f.ymax;
    case 1:
        return f.ymax < c.ymin || f.ymax < c.ymax;
    case 2:
        return f.xmax < c.xmin || f.xmax < c.xmax;
    default:
        return c.xmax < f.xmin || c.xmin < f.xmin;
    }
}

bool overlapsAcross(int32_t direction, const SRECT& f, const SRECT& c)
{
    return direction < 2 ? spansOverlap(f.xmin, f.xmax, c.xmin, c.xmax) : spansOverlap(f.ymin, f.ymax, c.ymin, c.ymax);
}

// Whether the candidate beats the best so far in the direction.
bool beats(int32_t direction, const SRECT& f, const SRECT& candidate, const SRECT& best)
{
    bool candidateOverlaps = overlapsAcross(direction, f, candidate);
    bool bestOverlaps = overlapsAcross(direction, f, best);
    if (candidateOverlaps != bestOverlaps)
        return candidateOverlaps;
    if (!candidateOverlaps && direction == 1) {
        bool candidateAbove = candidate.ymin <= f.ymax;
        bool bestAbove = best.ymin <= f.ymax;
        if (candidateAbove != bestAbove)
            return candidateAbove;
    }
    return rectGap(candidate, f) < rectGap(best, f);
}

SRECT screenBoundsOf(SObject* object)
{
    SRECT bounds = SRECT::empty();
    if (object)
        object->getScreenBounds(bounds, false);
    return bounds;
}

} // namespace

void DisplayList::refreshFocusRect()
{
    if (m_focusRectObject && !m_focusRect.isEmpty())
        moveFocusRect(m_focusRectObject, screenBoundsOf(m_focusRectObject));
}

void DisplayList::moveFocusRect(SObject* object, const SRECT& rect)
{
    // The highlight is drawn along the inside of the rectangle: both areas are repainted.
    if (!m_focusRect.isEmpty())
        invalidateRect(m_focusRect);
    setFocusRect(object, rect);
    if (!rect.isEmpty())
        invalidateRect(rect);
}

bool DisplayList::isTabEnabled(SObject* object, int32_t& tabIndex) const
{
    tabIndex = -1;
    if (!object || !object->character())
        return false;
    bool answer = false;
    const int32_t kind = object->kind();
    if (kind == SCharacter::kButton || kind == SCharacter::kEditText || object->wantsButtonEvents()) {
        answer = object->getScriptBoolProperty("tabEnabled", true);
    } else if (kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy) {
        bool qualifies = object->tabIndex() >= 0 || object->getScriptBoolProperty("tabEnabled", false);
        answer = qualifies && object->getScriptBoolProperty("tabEnabled", true);
    }
    if (object != m_root)
        tabIndex = object->tabIndex();
    return answer;
}

int32_t DisplayList::collectTabCandidates(SObject* container, bool& hasTabIndex, std::vector<SObject*>& list) const
{
    for (SObject* child = container ? container->firstChild() : nullptr; child; child = child->nextSibling()) {
        // The first object with a tab index turns the order into one of tab indices, seen or not.
        if (child->tabIndex() >= 0 && !hasTabIndex) {
            hasTabIndex = true;
            list.clear();
        }
        if (!child->isVisible())
            continue;
        int32_t tabIndex = -1;
        if (isTabEnabled(child, tabIndex) && (tabIndex >= 0 || !hasTabIndex))
            list.push_back(child);
        const int32_t kind = child->kind();
        bool descend = kind != SCharacter::kButton;
        if (kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy || kind == SCharacter::kMovieRoot)
            descend = child->getScriptBoolProperty("tabChildren", true);
        if (descend)
            collectTabCandidates(child, hasTabIndex, list);
    }
    return static_cast<int32_t>(list.size());
}

std::vector<DisplayList::TabEntry> DisplayList::buildTabOrder() const
{
    std::vector<SObject*> candidates;
    bool hasTabIndex = false;
    collectTabCandidates(m_root, hasTabIndex, candidates);
    std::vector<TabEntry> order;
    order.reserve(candidates.size());
    for (SObject* object : candidates) {
        SRECT rect = screenBoundsOf(object);
        int32_t key = object->tabIndex() >= 0 ? object->tabIndex() : orderKeyOf(rect.xmin, rect.ymin);
        order.push_back(TabEntry { object, rect, key });
    }
    std::stable_sort(order.begin(), order.end(), [](const TabEntry& a, const TabEntry& b) { return a.key < b.key; });
    if (hasTabIndex) {
        for (size_t i = 0; i < order.size(); ++i)
            order[i].key = static_cast<int32_t>(i);
    }
    return order;
}

void DisplayList::tabToNext(bool backward, int32_t* edge)
{
    if (edge)
        *edge = 0;
    if (m_textFocus)
        moveFocusRect(m_textFocus, screenBoundsOf(m_textFocus));
    const int32_t version = m_player ? m_player->getContentVersion() : 0;
    const int32_t keyCode = currentKeyCode;
    const int32_t s = getRasterScale(this);
    int32_t start = version >= 9 ? orderKeyOf(-10 * s, -10 * s) : -1;
    SObject* tab = m_focusRectObject;
    if (tab)
        start = tab->tabIndex() >= 0 ? tab->tabIndex() : orderKeyOf(m_focusRect.xmin, m_focusRect.ymin);
    if (version <= 8)
        setButtonFocus(nullptr, false, ByKeyboard);

    std::vector<TabEntry> order = buildTabOrder();
    if (order.empty()) {
        moveFocusRect(nullptr, SRECT::empty());
        if (edge)
            *edge = backward ? -1 : 1;
        if (version >= 9 && !dispatchFocusChange(nullptr, ByKeyboard, keyCode))
            setButtonFocus(nullptr, false, ByKeyboard);
        return;
    }
    const int32_t count = static_cast<int32_t>(order.size());
    if (tab && tab->tabIndex() >= 0) {
        for (const TabEntry& entry : order) {
            if (entry.object == tab)
                start = entry.key;
        }
    }
    // -1 stands for the spare empty entry past either end.
    int32_t target = -1;
    if (!backward) {
        auto next = [&](int32_t from) {
            if (from < count)
                return from;
            return edge ? -1 : 0;
        };
        int32_t i = 0;
        while (i < count && order[i].key <= start)
            ++i;
        if (i == count && edge)
            *edge = 1;
        target = next(i);
        if (target >= 0 && order[target].object == tab) {
            target = next(target + 1);
            if (target < 0)
                *edge = 1;
        }
    } else {
        if (start == -1) {
            target = count - 1;
        } else {
            int32_t i = count - 1;
            while (i >= 0 && order[i].key >= start)
                --i;
            if (i < 0 && edge)
                *edge = -1;
            target = i >= 0 ? i : (edge ? -1 : count - 1);
        }
        if (target >= 0 && order[target].object == tab) {
            target -= 1;
            if (target < 0) {
                if (edge)
                    *edge = -1;
                else
                    target = count - 1;
            }
        }
    }
    SObject* targetObject = target >= 0 ? order[target].object : nullptr;
    if (version >= 9) {
        if (dispatchFocusChange(targetObject, ByKeyboard, keyCode)) {
            if (edge)
                *edge = 0;
            return;
        }
        setButtonFocus(nullptr, false, ByKeyboard);
    }
    if (edge && *edge != 0)
        return;
    // Script may have changed the tree during the event: the target must still be a candidate.
    std::vector<SObject*> candidates;
    bool hasTabIndex = false;
    collectTabCandidates(m_root, hasTabIndex, candidates);
    if (!contains(candidates, targetObject))
        targetObject = nullptr;
    moveFocusRect(targetObject, targetObject ? order[target].rect : SRECT::empty());
    setFocusObject(targetObject, ByKeyboard);
}

void DisplayList::moveFocusInDirection(int32_t direction)
{
    SObject* saved = m_focusRectObject;
    const SRECT savedRect = m_focusRect;
    const int32_t version = m_player ? m_player->getContentVersion() : 0;
    if (version <= 8)
        setButtonFocus(nullptr, false, ByKeyboard);
    SObject* best = nullptr;
    SRECT bestRect = SRECT::empty();
    if (saved) {
        std::vector<SObject*> candidates;
        bool hasTabIndex = false;
        collectTabCandidates(m_root, hasTabIndex, candidates);
        for (SObject* candidate : candidates) {
            if (candidate == saved)
                continue;
            SRECT rect = screenBoundsOf(candidate);
            if (!liesIn(direction, savedRect, rect))
                continue;
            if (!best || beats(direction, savedRect, rect, bestRect)) {
                best = candidate;
                bestRect = rect;
            }
        }
    }
    if (best) {
        if (version >= 9) {
            if (dispatchFocusChange(best, ByKeyboard, currentKeyCode))
                return;
            setButtonFocus(nullptr, false, ByKeyboard);
        }
        moveFocusRect(best, bestRect);
        setFocusObject(best, ByKeyboard);
        return;
    }
    if (!saved)
        return;
    moveFocusRect(saved, savedRect);
    if (version <= 8)
        setFocusObject(saved, ByKeyboard);
}

void DisplayList::resyncTabFocus()
{
    std::vector<SObject*> candidates;
    bool hasTabIndex = false;
    collectTabCandidates(m_root, hasTabIndex, candidates);
    SObject* found = nullptr;
    SRECT foundRect = { 0, 0, 0, 0 };
    for (SObject* candidate : candidates) {
        SRECT rect = screenBoundsOf(candidate);
        if (rect.xmin == m_focusRect.xmin && rect.xmax == m_focusRect.xmax && rect.ymin == m_focusRect.ymin
            && rect.ymax == m_focusRect.ymax) {
            found = candidate;
            foundRect = rect;
            break;
        }
    }
    if (found == m_focusRectObject)
        return;
    moveFocusRect(found, foundRect);
    if (!found)
        tabToNext(false, nullptr);
}

DisplayList::NodeWatch::NodeWatch(DisplayList& list, SObject* node)
    : m_list(list)
    , m_node(node)
{
    m_list.m_watches.pushBack(this);
}

DisplayList::NodeWatch::~NodeWatch() { m_list.m_watches.remove(this); }

bool DisplayList::isSelectableText(SObject* field)
{
    NodeTextField* text = field ? field->richEdit() : nullptr;
    return !text || !(text->fieldFlags() & NodeTextField::kNotSelectable);
}

void DisplayList::setTabFocus(SObject* object) { moveFocusRect(object, screenBoundsOf(object)); }

void DisplayList::clearTabFocus()
{
    setButtonFocus(nullptr, false, ByKeyboard);
    setFocusRect(nullptr, m_focusRect);
}

void DisplayList::setFocusObject(SObject* object, int32_t cause, const char* direction)
{
    // Script runs in the steps below (button actions, focus events) and may destroy the object.
    NodeWatch given(*this, object);
    setButtonFocus(nullptr, false, cause);
    if (object) {
        if (!given.node()) {
            lastButtonState = -1;
            return;
        }
        setTextFocus(nullptr, false);
        m_focusObject = object;
        setButtonFocus(object, false, cause);
    } else {
        setTextFocus(nullptr, false);
        m_focusObject = nullptr;
    }
    // Players of the API versions 1, 3, 4 and 6 keep the object given even when a focus event moved
    // the focus on meanwhile; the others take the last object the focus step was given. Either is
    // none once its node died.
    const int32_t api = m_player ? m_player->apiVersion() : 0;
    const bool keepsGiven = api == 1 || api == 3 || api == 4 || api == 6;
    SObject* tab = keepsGiven ? given.node() : m_focusObject;
    SObject* measured = given.node() ? given.node() : tab;
    moveFocusRect(tab, tab && tab->kind() != SCharacter::kTextLine ? screenBoundsOf(measured) : SRECT::empty());
    setFocus(tab, direction);
    lastButtonState = -1;
}

void DisplayList::setButtonFocus(SObject* object, bool buttonDown, int32_t cause)
{
    const int32_t version = m_player ? m_player->getContentVersion() : 0;
    const bool quietCause = cause == ByKeyboard || cause == ByScript || cause == ByDeactivation;
    // The focus-change event runs script, which may destroy the object: a dead one goes no further.
    NodeWatch given(*this, object);
    if (object && object->kind() == SCharacter::kEditText) {
        if (object == m_textFocus)
            return;
        if (version >= 9 && !quietCause && (dispatchFocusChange(object, cause, 0) || given.node() != object))
            return;
        setTextFocus(object, true);
        const int32_t s = getRasterScale(this);
        const int32_t x = lastPointerX * s;
        const int32_t y = lastPointerY * s;
        if (x >= m_focusRect.xmin && x <= m_focusRect.xmax && y >= m_focusRect.ymin && y <= m_focusRect.ymax)
            textCursorKind = 2;
        return;
    }
    textCursorKind = 0;
    if (buttonDown && m_textFocus) {
        if (version >= 9 && !quietCause && (dispatchFocusChange(object, cause, 0) || given.node() != object))
            return;
        setTextFocus(nullptr, true);
    }
    if (object && object->kind() != SCharacter::kButton && object->kind() != SCharacter::kSprite
        && object->kind() != SCharacter::kMovieCopy)
        return;
    if (m_host->hasViewClient()) {
        SObject* old = m_trackers[0].button;
        if (updateButtonTracking(object, buttonDown, false) && old && old != object) {
            SRECT oldRect = screenBoundsOf(old);
            if (!oldRect.isEmpty())
                invalidateRect(oldRect);
        }
    }
    lastButtonState = buttonDown ? 1 : 0;
}

bool DisplayList::pressFocusedButton()
{
    SObject* tab = m_focusRectObject;
    if (!tab || !tab->character() || (tab->kind() != SCharacter::kButton && !tab->wantsButtonEvents())) {
        lastButtonState = -1;
        return false;
    }
    setButtonFocus(tab, true, ByPress);
    setButtonFocus(tab, false, ByPress);
    // The node is forgotten (the tab focus cleared) when the press destroyed it.
    tab = m_focusRectObject;
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    if (tab && broadcasts) {
        if (tbgc::RCObject* target = tab->getScriptObject())
            broadcasts->pointerEvents().dispatchMouseEvent(target, "click", lastPointerX, lastPointerY, 0, false);
    }
    lastButtonState = -1;
    return true;
}

bool DisplayList::dispatchFocusChange(SObject* newFocus, int32_t cause, int32_t keyCode)
{
    if (newFocus && newFocus == focusedObject && cause != ByKeyboard)
        return false;
    if (cause != ByPointer && cause != ByKeyboard)
        return false;
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    if (!broadcasts)
        return false;
    tbgc::RCObject* target = focusedObject ? focusedObject->getScriptObject() : nullptr;
    tbgc::RCObject* related = newFocus ? newFocus->getScriptObject() : nullptr;
    // Without a stage focus the stage of the new focus hears of it.
    if (!focusedObject && related && m_root)
        target = m_root->getScriptObject();
    if (!target)
        return false;
    const bool prevented = broadcasts->dispatchFocusEvent(
        target, cause == ByKeyboard ? "keyFocusChange" : "mouseFocusChange", true, related, keyCode, nullptr);
    // The focus a press would move away from hears whether script kept it.
    if (cause == ByPointer && focusedObject && target == focusedObject->getScriptObject())
        broadcasts->mouseFocusChangeDecided(target, prevented);
    return prevented;
}

namespace {

// The older model's peer of a focus object of an older-model movie, held by the caller; null for
// an object of bytecode content and for none.
ClipScriptObject* heldFocusPeer(ClassicPlayer& classic, SObject* node)
{
    ScriptPlayer* movie = node ? node->movie() : nullptr;
    if (!movie || movie->isBytecodeContent())
        return nullptr;
    ClipScriptObject* peer = clipPeerOf(classic, node, true);
    if (peer)
        peer->incrementRef();
    return peer;
}

// The older model's value of a held focus peer while its object lives: a clip reference for a clip,
// the peer itself for a button or a text field; else null.
ScriptAtom focusValue(ClassicPlayer& classic, ClipScriptObject* peer)
{
    ScriptAtom value = ScriptAtom::fromBits(ScriptAtom::kNull);
    auto* node = static_cast<SObject*>(peer ? peer->getDisplayObject() : nullptr);
    if (!node)
        return value;
    if (node->kind() == SCharacter::kSprite || node->kind() == SCharacter::kMovieCopy)
        value.setMovieClip(node, classic);
    else
        value = objectAtom(peer);
    return value;
}

// Calls the handler of the name on the peer with the one argument, in the security context of the
// peer's clip, and runs the actions it queued.
void callFocusHandler(ClassicPlayer& classic, ClipScriptObject* peer, const char* name, ClipScriptObject* argument)
{
    void* node = peer->getDisplayObject();
    if (!node)
        return;
    ClassicPlayer::ContextScope scope(classic, classic.clipSecurityContext(node));
    pushArgument(classic, focusValue(classic, argument));
    callFunctionAndRunActions(classic, peer, nullptr, classic.classic().intern(name), 1, false, nullptr);
    classic.classic().stack.pop().release();
}

} // namespace

void DisplayList::setFocus(SObject* object, const char* direction)
{
    if (object == focusedObject)
        return;
    SObject* old = focusedObject;
    // The older model's objects hear of the change first: the old focus through its "onKillFocus",
    // the new one, when it is on this list, through its "onSetFocus"; then the Selection listeners.
    ClassicPlayer* classic = m_player ? m_player->existingClassicPlayer() : nullptr;
    ClipScriptObject* oldPeer = classic ? heldFocusPeer(*classic, old) : nullptr;
    ClipScriptObject* newPeer = classic ? heldFocusPeer(*classic, object) : nullptr;
    // While the handlers run, a focus change their script makes is noted on the player.
    const uint8_t notifying = m_player ? m_player->focusFlags : 0;
    if (m_player && (oldPeer || newPeer))
        m_player->focusFlags |= CorePlayer::kFocusNotifying;
    if (oldPeer)
        callFocusHandler(*classic, oldPeer, "onKillFocus", newPeer);
    if (newPeer && newPeer->getDisplayObject() && object->getDisplayList() == this)
        callFocusHandler(*classic, newPeer, "onSetFocus", oldPeer);
    if (m_player && !(notifying & CorePlayer::kFocusNotifying))
        m_player->focusFlags &= uint8_t(~CorePlayer::kFocusNotifying);
    // A handler may have removed either object.
    if (newPeer && !newPeer->getDisplayObject())
        object = nullptr;
    if (oldPeer && !oldPeer->getDisplayObject())
        old = nullptr;
    focusedObject = object;
    if (classic) {
        ScriptAtom values[2] = { focusValue(*classic, oldPeer), focusValue(*classic, newPeer) };
        broadcastToGlobals(*classic, "Selection", "onSetFocus", values, 2, false, false);
    }
    if (oldPeer)
        oldPeer->decrementRef();
    if (newPeer)
        newPeer->decrementRef();
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    if (!broadcasts || focusedObject != object)
        return;
    tbgc::RCObject* oldObject = old ? old->getScriptObject() : nullptr;
    tbgc::RCObject* newObject = object ? object->getScriptObject() : nullptr;
    if (oldObject) {
        broadcasts->dispatchFocusEvent(oldObject, "focusOut", false, newObject, 0, nullptr);
        m_previousFocus = old;
    }
    // A handler may have moved the focus on or removed the new focus.
    if (focusedObject != object || !object)
        return;
    if ((newObject = object->getScriptObject())) {
        // The old focus may have gone while the handlers ran.
        m_previousFocus = oldObject && m_previousFocus == old ? old : nullptr;
        broadcasts->dispatchFocusEvent(newObject, "focusIn", false, oldObject, 0, direction ? direction : "none");
    }
}

bool DisplayList::setTextFocus(SObject* field, bool alsoStageFocus)
{
    if (field == m_textFocus)
        return false;
    if (alsoStageFocus)
        setFocus(field, nullptr);
    bool changed = false;
    if (NodeTextField* old = m_textFocus ? m_textFocus->richEdit() : nullptr) {
        old->setFocused(false);
        changed = !old->usesStyleSheet();
    }
    m_textFocus = field;
    if (NodeTextField* now = field ? field->richEdit() : nullptr) {
        changed = changed || !now->usesStyleSheet();
        now->setFocused(true);
    }
    SRECT rect = screenBoundsOf(field);
    moveFocusRect(field, rect);
    m_host->textFocusChanged(field);
    return changed;
}

} // namespace tapestry
