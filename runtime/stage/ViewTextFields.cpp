// The view's side of text fields: the pointer at the field under it or at the field with the editing
// focus, keys for the focused field, the soft keyboard raised for a field, and the focused field's
// frame step.

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "runtime/text/NodeTextField.h"

namespace tapestry {

namespace {

// The field's pointer event types.
constexpr int32_t kPress = 0;
constexpr int32_t kRelease = 2;

NodeTextField* fieldOf(SObject* node)
{
    return node && node->kind() == SCharacter::kEditText ? node->richEdit() : nullptr;
}

} // namespace

bool View::fieldPointOf(SObject* field, const SPOINT& window, SPOINT& local) const
{
    MATRIX toWindow;
    MATRIX fromWindow;
    m_displayList->getRasterMatrix(toWindow);
    if (!MATRIX::invert(toWindow, fromWindow, nullptr))
        return false;
    SPOINT stage;
    fromWindow.transformPoint(window, stage);
    // From the field's coordinates to the stage root's.
    MATRIX toStage = field->matrix();
    SObject* root = m_displayList->getRoot();
    for (SObject* p = field->parent(); p && p != root; p = p->parent())
        MATRIX::concat(toStage, p->matrix(), toStage);
    MATRIX fromStage;
    if (!MATRIX::invert(toStage, fromStage, nullptr))
        return false;
    fromStage.transformPoint(stage, local);
    return true;
}

int32_t View::textFieldPointer(SObject* field, const SPOINT& window, int32_t type, int32_t clickCount)
{
    NodeTextField* text = fieldOf(field);
    SPOINT local;
    if (!text || !fieldPointOf(field, window, local))
        return 0;
    return text->handlePointer(local.x, local.y, type, clickCount);
}

int32_t View::pressTextField(SObject* field, const SPOINT& point, bool buttonDown, bool newPress, int32_t clickCount)
{
    DisplayList& list = *m_displayList;
    NodeTextField* text = fieldOf(field);
    SPOINT local;
    const bool onLink = text && fieldPointOf(field, point, local) && text->linkAtPoint(local.x, local.y);
    const int32_t version = m_player->getContentVersion();
    // The handlers of the focus change may destroy the field.
    DisplayList::NodeWatch watch(list, field);
    int32_t handled = 0;
    if (!buttonDown) {
        if (m_client)
            m_client->endMouseCapture();
    } else {
        if (version >= 9 && list.dispatchFocusChange(field, DisplayList::ByPointer, 0))
            return -1;
        if (!watch.node())
            return 0;
        if (!onLink && m_client)
            m_client->beginMouseCapture();
        // A link takes the editing focus at any press, the rest of the field at a new one.
        if (field != list.textFocus() && (onLink || newPress) && list.setTextFocus(field, true))
            handled = 1;
        // The field with the focus places its caret or selection at a new press.
        if (newPress && watch.node() && list.textFocus() == field)
            handled |= textFieldPointer(field, point, kPress, clickCount);
        if (!watch.node())
            return handled;
    }
    list.textCursorKind = onLink ? 1 : DisplayList::isSelectableText(field) ? 2 : 0;
    // A button still highlighted lets go at a new press on the field.
    SObject* current = list.tracker(0).button;
    if (current && current != field && version > 8 && newPress
        && list.updateButtonTracking(nullptr, buttonDown, false)) {
        updateCursor();
        handled = 1;
    }
    return handled;
}

bool View::textFieldTakesRelease(const SPOINT& point, int32_t clickCount)
{
    SObject* editing = m_displayList->textFocus();
    if (!editing || !textFieldPointer(editing, point, kRelease, clickCount))
        return false;
    if (m_displayList->textFocus() == editing)
        showSoftKeyboardForField(editing);
    return true;
}

bool View::textFieldTakesDoubleClick(const SPOINT& point)
{
    SObject* editing = m_displayList->textFocus();
    SObject* hit = editing ? m_displayList->findPointerTarget(point, 0) : nullptr;
    if (!hit || hit->kind() != SCharacter::kEditText)
        return false;
    // The double click selects the word under the point.
    bool selected = textFieldPointer(editing, point, kPress, 2) != 0;
    if (m_displayList->textFocus() == editing)
        textFieldPointer(editing, point, kRelease, 2);
    return selected;
}

int32_t View::showSoftKeyboardForField(SObject* field)
{
    NodeTextField* text = fieldOf(field);
    if (!text)
        return 0;
    if (text->usesStyleSheet())
        return 1;
    return requestSoftKeyboard(true) ? 1 : 0;
}

int32_t View::keyToTextField(SObject* field, const LumenKey& key)
{
    NodeTextField* text = fieldOf(field);
    if (!text)
        return 0;
    KeyPress press;
    press.shift = key.shift;
    if (key.isSpecial) {
        press.special = true;
        press.key = key.code;
        return text->handleKey(press);
    }
    if (key.code <= 0)
        return 0;
    // A character above the basic plane is typed as its two surrogate units.
    if (key.code > 0xffff) {
        if (key.code > 0x10ffff)
            return 0;
        const int32_t value = key.code - 0x10000;
        press.ch = static_cast<uint16_t>(0xd800 + (value >> 10));
        int32_t used = text->handleKey(press);
        // The first unit's events may have taken the field away.
        if (!used || fieldOf(m_displayList->textFocus()) != text)
            return used;
        press.ch = static_cast<uint16_t>(0xdc00 + (value & 0x3ff));
        return text->handleKey(press);
    }
    press.ch = static_cast<uint16_t>(key.code);
    return text->handleKey(press);
}

void View::textFocusFrameTick()
{
    if (NodeTextField* text = m_displayList ? fieldOf(m_displayList->textFocus()) : nullptr)
        text->frameTick();
}

} // namespace tapestry
