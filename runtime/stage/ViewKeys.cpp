// The key entries of a view: key-down, key-up and the press that edits text, moves the focus, presses
// the focused button and sends text input; and the stage's orientation and full-screen events.

#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"

namespace tapestry {

namespace {

// The event name of an edit command key, or null.
const char* editCommandOf(const LumenKey& key)
{
    // An ordinary key carries its character in code, so the flag is tested before code is compared
    // with the command values.
    if (!key.isSpecial)
        return nullptr;
    switch (key.code) {
    case LumenKey::Clear:
        return "clear";
    case LumenKey::Cut:
        return "cut";
    case LumenKey::Copy:
        return "copy";
    case LumenKey::Paste:
        return "paste";
    case LumenKey::SelectAll:
        return "selectAll";
    default:
        return nullptr;
    }
}

bool isSpecial(const LumenKey& key, int32_t code) { return key.isSpecial && key.code == code; }

// Null covers a missing list, a missing root and a root without a script object, so callers test
// only the result.
tbgc::RCObject* stageObjectOf(const DisplayList* list)
{
    SObject* root = list ? list->getRoot() : nullptr;
    return root ? root->getScriptObject() : nullptr;
}

} // namespace

// Once this is true, the key entries use m_player and m_displayList without testing them again.
bool View::keyInputAllowed() const
{
    return m_player && m_displayList && !m_player->isClosing() && !m_player->checkQuitRequest();
}

// The focused object takes the key events when it has a script object; with no focus, or a focus
// without one, they go to the root's object.
tbgc::RCObject* View::keyTarget() const
{
    SObject* focus = m_displayList ? m_displayList->focusedObject : nullptr;
    if (tbgc::RCObject* object = focus ? focus->getScriptObject() : nullptr)
        return object;
    return stageObjectOf(m_displayList);
}

// Taken from the field with the editing focus, not from focusedObject; null when no field is being
// edited.
SecurityContext* View::keyboardSecurityContext() const
{
    SObject* editing = m_displayList ? m_displayList->textFocus() : nullptr;
    return editing ? ClipProperties::securityContextOf(m_player, editing) : nullptr;
}

bool View::onKeyDown(const LumenKey& key, bool* handled, bool* update)
{
    // Both steps come before the early return. A refused key-down then cannot suppress a later
    // press through the old flag, and the count still rises so that the matching onKeyUp has
    // something to take down.
    m_keyDownPrevented = false;
    ++m_keysDown;
    if (handled)
        *handled = false;
    if (update)
        *update = false;
    if (!keyInputAllowed())
        return false;
    // An Enter press is a user action while its events are dispatched, no longer.
    CorePlayer::UserGestureScope gesture(m_player);
    m_currentKey = key;
    // The copy brings along the caller's cached key code; -1 discards it before keyCode() is asked
    // below.
    m_currentKey.keyCodeCache = -1;
    m_currentKey.securityContext = keyboardSecurityContext();
    m_currentKey.isDown = true;
    // onKeyUp reports this location in place of the one in its own key. With several keys held,
    // the location of the latest accepted key-down counts.
    m_savedKeyLocation = key.location;
    m_displayList->currentKeyCode = m_currentKey.keyCode();
    if (key.isSpecial && key.code == LumenKey::Enter)
        m_player->markUserGesture();
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    tbgc::RCObject* target = keyTarget();
    bool sent = false;
    if (broadcasts && target) {
        // The answer outlives this call: onKeyPress reads it to decide whether the press that
        // follows is dropped.
        m_keyDownPrevented = broadcasts->dispatchKeyboardEvent(target, "keyDown", true, m_currentKey.charCode(),
            m_currentKey.keyCode(), m_currentKey.location, m_currentKey.shift);
        takeUpdateRequest();
        sent = true;
    }
    // The older model: its clips' key-down event, then its Key listeners.
    sent |= sendClipEvent(0x40);
    // The |= on bools does not short-circuit, so the Key listeners are called even when an event
    // or a clip has already had the key.
    sent |= m_player->broadcastToGlobal("Key", "onKeyDown", nullptr);
    if (handled)
        *handled = m_keyDownPrevented;
    // Called even when update is null, because it also clears the pending request, which would
    // otherwise show up in the answer to a later event.
    const bool requested = withUpdateRequest(0) != 0;
    if (update)
        *update = requested;
    return sent;
}

bool View::onKeyUp(const LumenKey& key, bool* update)
{
    if (update)
        *update = false;
    if (!m_player)
        return false;
    // From content version 8 a release without a counted press is dropped. Older content still
    // gets its key-up, and the count then stays at 0.
    if (m_player->getContentVersion() >= 8 && m_keysDown == 0)
        return false;
    // Taken down before keyInputAllowed is asked, so the count stays in step with onKeyDown, which
    // also counts refused keys.
    if (m_keysDown > 0)
        --m_keysDown;
    if (!keyInputAllowed())
        return false;
    m_currentKey = key;
    m_currentKey.keyCodeCache = -1;
    m_currentKey.securityContext = keyboardSecurityContext();
    m_currentKey.isDown = false;
    m_currentKey.location = m_savedKeyLocation;
    m_displayList->currentKeyCode = m_currentKey.keyCode();
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    tbgc::RCObject* target = keyTarget();
    bool sent = false;
    if (broadcasts && target) {
        broadcasts->dispatchKeyboardEvent(target, "keyUp", false, m_currentKey.charCode(), m_currentKey.keyCode(),
            m_currentKey.location, m_currentKey.shift);
        takeUpdateRequest();
        sent = true;
    }
    sent |= sendClipEvent(0x80);
    sent |= m_player->broadcastToGlobal("Key", "onKeyUp", nullptr);
    const bool requested = withUpdateRequest(0) != 0;
    if (update)
        *update = requested;
    return sent;
}

// Offers the press to one taker after another and stops at the first that takes it: leaving full
// screen, button key actions, an edit command, navigation, the edited text field, then text input
// for the focused object. A nonzero answer means the press was used.
int32_t View::onKeyPress(const LumenKey& key, bool force)
{
    // A key-down whose default action was prevented suppresses its press.
    if (m_keyDownPrevented) {
        // The flag covers one press only. It is cleared whether or not force lets this press
        // through, so a repeated press without a new key-down is handled normally.
        m_keyDownPrevented = false;
        if (!force)
            return 0;
    }
    // Tested ahead of keyInputAllowed, so Escape can end full screen even while the player is
    // closing.
    if (isSpecial(key, LumenKey::Escape) && isFullScreen()) {
        setFullScreen(false, false);
        return 1;
    }
    if (!keyInputAllowed())
        return 0;
    m_currentKey = key;
    m_currentKey.keyCodeCache = -1;
    m_currentKey.securityContext = keyboardSecurityContext();
    m_displayList->currentKeyCode = m_currentKey.keyCode();
    m_displayList->lastPointerX = m_lastMouse.x;
    m_displayList->lastPointerY = m_lastMouse.y;
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    const int32_t version = m_player->getContentVersion();
    // A key action of an older-model button or clip takes the press.
    if (m_displayList->runButtonKeyActions(key.code))
        return 1;

    // The player's key target takes the command once, else the focus; text fields take commands
    // through their own key handling.
    SObject* focus = m_displayList->focusedObject;
    tbgc::RCObject* commandTarget = m_player->getKeyTarget();
    // Cleared by the first press that gets this far, even one that is no edit command, so a target
    // set on the player cannot catch a later command.
    if (commandTarget)
        m_player->setKeyTarget(nullptr);
    else if (focus)
        commandTarget = focus->kind() != SCharacter::kEditText ? focus->getScriptObject() : nullptr;
    // Set when a command was dispatched but not taken. Navigation may still use the press, but
    // neither the text field nor textInput gets it a second time.
    bool commandSent = false;
    if (const char* command = editCommandOf(key); command && version >= 10 && commandTarget && broadcasts) {
        if (broadcasts->dispatchInputCommand(commandTarget, command, 0))
            return 1;
        commandSent = true;
    }
    // Navigation goes ahead of the text field, so Tab moves the focus even while a field is being
    // edited.
    if (handleNavigationKey(key))
        return 1;
    // The editing of a focused text field is the text field's own.
    if (SObject* editing = m_displayList->textFocus()) {
        return commandSent ? 0 : keyToTextField(editing, key);
    }
    // Read again, because the handlers and the navigation above may have moved the focus.
    focus = m_displayList->focusedObject;
    if (!focus || version <= 9 || commandSent)
        return 0;
    // Of the special and flag12 keys only Enter and Space go on to become text input. The rest end
    // here: special codes 77 and 81 answer 0, other keys answer 0 with flag12 and 1 without it. A
    // special Left without flag12, for instance, answers 1.
    if (key.isSpecial || key.flag12) {
        if (key.code != LumenKey::Enter && key.code != LumenKey::Space) {
            if (key.isSpecial && (key.code == 77 || key.code == 81))
                return 0;
            return key.flag12 ? 0 : 1;
        }
    }
    if (key.code == 0)
        return 0;
    tbgc::RCObject* object = focus->getScriptObject();
    if (!object || !broadcasts)
        return 0;
    const int32_t character = key.code == LumenKey::Tab ? 9 : key.code;
    return broadcasts->dispatchInputCommand(object, "textInput", character) ? 1 : 0;
}

// True means the press is used up. The caller must have passed keyInputAllowed, since the player
// and the display list are used untested.
bool View::handleNavigationKey(const LumenKey& key)
{
    // With bit value 4 set, one press of whatever key is swallowed, and the whole state is reset
    // so that the next press works as usual.
    if (m_tabState & 4) {
        m_tabState = 0;
        return true;
    }
    DisplayList& list = *m_displayList;
    if (isSpecial(key, LumenKey::Tab)) {
        // Tabbing starts again from the remembered focus.
        if (!list.tabFocus())
            list.restoreRememberedTabFocus();
        list.rememberTabFocus();
        list.tabToNext(key.shift, nullptr);
        return true;
    }
    // Beyond Tab, keys navigate only while a tab focus with a non-empty rectangle exists and no
    // field is being edited; otherwise the press goes back to onKeyPress.
    if (!list.tabFocus() || list.textFocus() || list.focusRect().isEmpty())
        return false;
    if (key.isSpecial && (key.code == 77 || key.code == 81))
        return false;
    list.rememberTabFocus();
    if (key.isSpecial) {
        // Directions run 0 up, 1 down, 2 right, 3 left. A special key that is no arrow keeps -1
        // and falls through to the Enter and Space test.
        int32_t direction = -1;
        switch (key.code) {
        case LumenKey::Up:
            direction = 0;
            break;
        case LumenKey::Down:
            direction = 1;
            break;
        case LumenKey::Right:
            direction = 2;
            break;
        case LumenKey::Left:
            direction = 3;
            break;
        default:
            break;
        }
        if (direction >= 0) {
            list.moveFocusInDirection(direction);
            return true;
        }
    }
    if (key.code == LumenKey::Enter || key.code == LumenKey::Space) {
        SObject* tab = list.tabFocus();
        const int32_t version = m_player->getContentVersion();
        // From content version 10, a tab stop that is no button gives up Enter and Space when the
        // list has a focused object, so that onKeyPress can send them there as textInput.
        if (tab->kind() != SCharacter::kButton && list.focusedObject && version > 9)
            return false;
        int32_t tabIndex = -1;
        // Before version 9 the button is pressed without asking; from 9 on the object must still
        // be tab enabled. The key is used up either way, and the index that isTabEnabled fills in
        // is not needed.
        if (version < 9 || list.isTabEnabled(tab, tabIndex)) {
            list.pressFocusedButton();
            list.resyncTabFocus();
        }
        return true;
    }
    // A letter typed while the tab focus is shown is used up here too, and so sends no textInput.
    return list.tabFocus() != nullptr;
}

// Kind 0 tells the previous focus that the keyboard has gone and passes the present focus along.
// Kinds 1 (shown, with its area) and 2 (about to show) tell the present focus and pass the
// previous one along. Another kind sends nothing.
bool View::dispatchSoftKeyboardEvent(
    int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height, bool userTriggered)
{
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    if (!broadcasts || !m_displayList)
        return false;
    tbgc::RCObject* stage = stageObjectOf(m_displayList);
    const char* trigger = userTriggered ? "userTriggered" : "contentTriggered";
    const int32_t none[4] = {};
    SObject* previous = m_displayList->previousFocus();
    tbgc::RCObject* previousObject = previous ? previous->getScriptObject() : nullptr;
    SObject* focus = m_displayList->focusedObject;
    tbgc::RCObject* focusObject = focus ? focus->getScriptObject() : nullptr;
    if (kind == 0) {
        if (!previousObject || !broadcasts->needsSoftKeyboard(previousObject))
            return false;
        // Cleared before the dispatch, so that a second kind 0, even one caused by a listener,
        // finds no previous focus and sends nothing. previousObject was read earlier and is still
        // at hand.
        m_displayList->setPreviousFocus(nullptr);
        return broadcasts->dispatchSoftKeyboardEvent(
            stage, none, previousObject, "softKeyboardDeactivate", false, focusObject, trigger);
    }
    if (!focusObject || (kind != 1 && kind != 2))
        return false;
    if (kind == 1) {
        const int32_t area[4] = { x, y, width, height };
        return broadcasts->dispatchSoftKeyboardEvent(
            stage, area, focusObject, "softKeyboardActivate", false, previousObject, trigger);
    }
    return broadcasts->dispatchSoftKeyboardEvent(
        stage, none, focusObject, "softKeyboardActivating", true, previousObject, trigger);
}

// Unlike kind 0 of dispatchSoftKeyboardEvent, this addresses the present focus, does not ask
// needsSoftKeyboard and leaves the previous focus as it is.
bool View::dispatchSoftKeyboardDeactivate()
{
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    SObject* focus = m_displayList ? m_displayList->focusedObject : nullptr;
    tbgc::RCObject* focusObject = focus ? focus->getScriptObject() : nullptr;
    if (!broadcasts || !focusObject)
        return false;
    const int32_t none[4] = {};
    return broadcasts->dispatchSoftKeyboardEvent(
        stageObjectOf(m_displayList), none, focusObject, "softKeyboardDeactivate", false, focusObject, "userTriggered");
}

// The answer is the dispatch's own, and also false when there is no player, broadcaster or stage
// object to tell.
bool View::dispatchOrientationChanging(const char* before, const char* after)
{
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    tbgc::RCObject* stage = stageObjectOf(m_displayList);
    return broadcasts && stage
        && broadcasts->dispatchOrientationEvent(stage, "orientationChanging", true, before, after);
}

bool View::dispatchOrientationChange(const char* before, const char* after)
{
    PlayerBroadcasts* broadcasts = m_player ? m_player->broadcasts() : nullptr;
    tbgc::RCObject* stage = stageObjectOf(m_displayList);
    return broadcasts && stage
        && broadcasts->dispatchOrientationEvent(stage, "orientationChange", false, before, after);
}

// The stage's script object hears of the change first, then the older model's Stage listeners,
// which are told even without a stage object.
void View::onFullScreen(bool fullScreen, bool interactive)
{
    if (!m_player)
        return;
    PlayerBroadcasts* broadcasts = m_player->broadcasts();
    if (tbgc::RCObject* stage = broadcasts ? stageObjectOf(m_displayList) : nullptr)
        broadcasts->broadcastFullScreen(stage, fullScreen, interactive);
    m_player->broadcastToGlobal("Stage", "onFullScreen", &fullScreen);
}

} // namespace tapestry
