// The native text-editing controller and the soft keyboard's tracking over the host's editor model.

#include "platform/ios/view/TextEditController.h"

#include "platform/ios/text/DeviceFontNames.h"
#include "platform/ios/text/DeviceFonts.h"
#include "platform/ios/view/CTStageViewController.h"
#include "runtime/fonts/system/SystemFonts.h"
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// While this flag is set the field does not draw its own text, so the native editor laid over it
// is the one copy on screen. didBeginEditing sets it and endEditingSession clears it.
constexpr int32_t kNativeEditing = RichEdit::kNoTextDrawing;
constexpr int32_t kCompatibilitySelectAll = 51;
constexpr int32_t kCompatibilityPanOnHide = 60;
constexpr const char* kContentTriggered = "contentTriggered";
constexpr const char* kUserTriggered = "userTriggered";

std::u16string fieldText(RichEdit* field)
{
    Utf16Buffer text = field->getTextUtf16(0, field->textLength(), '\n');
    return std::u16string(text.units.begin(), text.units.end());
}

// The phone's keyboard type of a field's soft-keyboard code.
int32_t keyboardTypeOf(int32_t code)
{
    // Any code outside 1 to 5, including 0, gives type 0.
    switch (code) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    case 5:
        return 7;
    default:
        return 0;
    }
}

} // namespace

TextEditController::TextEditController(CTStageView* stageView, TextEditHost* host, host::HostSoftKeyboard* keyboard,
    CTStageViewController* stageController, const std::string& softKeyboardBehavior)
    : m_stageView(stageView)
    , m_host(host)
    , m_keyboard(keyboard)
    , m_stageController(stageController)
{
    // The callbacks capture this, so the keyboard must outlive the controller or be detached from
    // it first; the destructor does the detaching.
    if (m_keyboard) {
        m_keyboard->setObserver({ [this](const host::EditorRect* frame) { keyboardDidShow(frame); },
            [this] { keyboardWillHide(); }, [this] { keyboardDidHide(); } });
    }
    if (softKeyboardBehavior == "none")
        m_panningEnabled = false;
}

TextEditController::~TextEditController()
{
    // Replaces the callbacks with empty ones. Otherwise a later keyboard notification would call
    // into a destroyed controller.
    if (m_keyboard)
        m_keyboard->setObserver({});
}

host::HostTextEditor& TextEditController::textInputView()
{
    // Both editors stay allocated once made and are shown or hidden through their hidden flag, so
    // the rest of the code tests the pointer and the flag together.
    if (!m_textView) {
        m_textView = std::make_unique<host::HostTextEditor>(true, m_keyboard);
        m_textView->setDelegate(this);
    }
    return *m_textView;
}

host::HostTextEditor& TextEditController::textInputField()
{
    if (!m_textField) {
        m_textField = std::make_unique<host::HostTextEditor>(false, m_keyboard);
        m_textField->setDelegate(this);
    }
    return *m_textField;
}

int32_t TextEditController::editFieldAlignment(RichEdit* field) const
{
    // Field alignment 0 left, 1 right, 2 centre; the editor's 0 left, 1 centre, 2 right.
    switch (field->paraFormat.align) {
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

host::EditorRect TextEditController::editFieldBounds(RichEdit* field)
{
    SRECT b = m_host ? m_host->fieldGlobalBounds(field) : field->bounds();
    // The cast truncates towards zero, so the scaled edges are whole numbers before the division
    // by 20 below.
    auto scaled = [this](int32_t v) { return static_cast<int32_t>(v / m_scale); };
    int32_t xmin = scaled(b.xmin), xmax = scaled(b.xmax), ymin = scaled(b.ymin), ymax = scaled(b.ymax);
    if (m_host && m_host->playerContentVersion() < 8)
        return { double(xmin), double(ymin), double(xmax - xmin), double(ymax - ymin) };
    // Each edge is divided as an integer before the subtraction, so the size is the distance
    // between truncated edges. With scale 1, xmin 39 and xmax 81, x is 1 and the width is 4 - 1 =
    // 3, although 42 / 20 alone would give 2. Content below version 8 takes the branch above and
    // is not divided by 20.
    double x = xmin / 20, y = ymin / 20;
    return { x, y, xmax / 20 - x, ymax / 20 - y };
}

// Turns the field's frame into the editor's own geometry. The multi-line editor keeps the frame
// and shifts its text with negative insets, while the single-line editor has the frame itself
// moved. Both paths correct for the gutter and border, with separate constants for scale 1 and for
// higher scales.
void TextEditController::setNativeEditorFrame(const host::EditorRect& f, RichEdit* field)
{
    double gutterScale = m_host ? m_host->gutterScale(field) : 1;
    double gutter = 2 * gutterScale;
    double g = gutter - 2;
    // A bordered field shifts the text by one device pixel, expressed in points: 0.5 at scale 2.
    double l = (field->flags & RichEdit::kBorder) ? 1.0 / m_scale : 0;
    double hx = -g / m_scale, hy = -g / m_scale;
    bool highResolution = m_scale > 1;
    // Keeps the frame as given, before the editor offsets are applied. scrollEditTextIntoView
    // reads it, so it must be stored before the call at the end of this method.
    m_cachedEditFieldBounds = f;
    if (field->flags & RichEdit::kMultiline) {
        host::HostTextEditor& view = textInputView();
        view.frame = f;
        int32_t alignment = editFieldAlignment(field);
        double a = alignment == 1 ? (highResolution ? -3 : 4) : alignment == 2 ? (highResolution ? -4.5 : 8) : 0;
        // For a left-aligned field without border at gutter scale 1, scale 2 gives 7 - 2 = 5 on
        // the left and 8.5 on top; scale 1 gives 4 and 7. showSoftKeyboard uses the same margins
        // as the starting content offset, so they must be current before it positions the text.
        m_textViewLeftMargin = static_cast<float>(hx + a + (highResolution ? 7 : 6) - l - gutter);
        m_textViewTopMargin = static_cast<float>(hy + (highResolution ? 8.5 : 7));
        view.insetTop = -m_textViewTopMargin;
        view.insetLeft = -m_textViewLeftMargin;
        view.insetBottom = 0;
        view.insetRight = 0;
    } else {
        host::HostTextEditor& editor = textInputField();
        double dx = highResolution ? hx - 1 - l : hx - 2 - l;
        double dy = highResolution ? hy + 0.2 : hy - 1;
        // Subtracting from the origin what is added to the size keeps the right and bottom edges
        // fixed. At scale 1 with gutter scale 1 and no border, dx is -2, so x 10 and width 100
        // become x 12 and width 98, still ending at 110.
        editor.frame = { f.x - dx, f.y - dy, f.width + dx, f.height + dy };
        editor.clearButtonShown = f.width + dx >= 80;
    }
    if (m_panningEnabled)
        scrollEditTextIntoView();
}

// Ends the running session, then starts one for the focused field. The result is false only for
// full screen without interaction; a listener's veto, a lowered keyboard and a missing field all
// answer true, so true does not mean that an editor is up.
bool TextEditController::showSoftKeyboard(bool show)
{
    if (m_host && m_host->isFullScreen() && !m_host->isInteractiveFullScreen())
        return false;
    RichEdit* field = m_host ? m_host->focusedEditText() : nullptr;
    // Nothing to do when the keyboard is already in the requested state for the same field. A
    // different field goes on, even with the keyboard up, so that the editor moves to it.
    if (show == m_keyboardActive && field == m_focusedRichEdit)
        return true;
    for (host::HostTextEditor* editor : { m_textField.get(), m_textView.get() }) {
        if (editor && !editor->hidden) {
            // Set before the editor resigns, so that text and selection callbacks arriving during
            // the resignation are not written to the field. The field references are still in
            // place here, which lets endEditingSession restore the old field if it is called from
            // within the resignation.
            m_editSessionEnded = true;
            editor->resignFirstResponder();
        }
    }
    m_focusedRichEdit = field;
    m_editFieldObject = nullptr;
    if (!show || !field) {
        m_focusedRichEdit = nullptr;
        return true;
    }
    // A listener can cancel the activation. The focused field is dropped again, so a later request
    // for the same field is handled as a new one.
    if (m_host->dispatchSoftKeyboardEvent("softKeyboardActivating", true, kContentTriggered)) {
        m_focusedRichEdit = nullptr;
        return true;
    }
    // Off until the end of this method, so a hide notification that arrives while the editors are
    // being swapped does not pan the stage.
    m_hidingPanningEnabled = false;
    m_suppressSelectionChange = false;
    m_keyboardHideOnOrientationChange = false;
    m_triggerType = 0;

    // From here on the frame, scrolling and delegate methods treat the field as edited;
    // didBeginEditing needs it set before the editor becomes first responder.
    m_editFieldObject = field;
    uint32_t flags = field->flags;
    std::u16string text = fieldText(field);
    m_maxChars = field->maxChars;
    // The field's font: its device name mapped, the style's variant, at its pixel size in points.
    const ECharFormat& format = field->charFormat;
    std::string name = mapDeviceFontName(format.font.face);
    const char* variant = fonts::mapFontAlias(
        name.c_str(), format.styleFlags & ECharFormat::kBold, format.styleFlags & ECharFormat::kItalic);
    // The field's vertical scale is passed as 16.16 fixed point: 1.5 becomes 98304. The resulting
    // pixel size is divided by the screen scale to get points and rounded to the nearest whole
    // size below, so 13.5 becomes 14.
    DevicePixelSizeInputs size { -(format.twips() / 20), false, field->contentVersion(), 0,
        static_cast<int32_t>(field->deviceMatrix().getD() * 65536), true };
    double points = deviceFontPixelSize(size) / m_scale;
    host::EditorRect frame = editFieldBounds(field);
    host::HostTextEditor& editor = (flags & RichEdit::kMultiline) ? textInputView() : textInputField();
    setNativeEditorFrame(frame, field);
    editor.setText(text);
    editor.secure = flags & RichEdit::kPassword;
    editor.fontName = variant ? variant : name;
    editor.fontSize = static_cast<int32_t>(points + 0.5);
    editor.color = format.color;
    editor.alignment = editFieldAlignment(field);
    editor.keyboardType = keyboardTypeOf(m_host->softKeyboardType(field));
    // The selection's two ends can come in either order, while the editor takes a location and a
    // non-negative length.
    int32_t start = std::min(field->selectionStart(), field->selectionEnd());
    int32_t end = std::max(field->selectionStart(), field->selectionEnd());
    if (flags & RichEdit::kMultiline) {
        DeviceFontRef font = createUIFont(editor.fontName, 0, static_cast<float>(editor.fontSize));
        double lineHeight = font ? font->lineHeight() : editor.fontSize;
        editor.contentOffsetX = m_textViewLeftMargin;
        // The top margin is the offset of an unscrolled field, and each scrolled line adds one
        // line height: margin 8.5, scrollV 3 and line height 15 give 53.5. endEditingSession does
        // the reverse conversion.
        editor.contentOffsetY = m_textViewTopMargin + field->scrollV() * lineHeight;
        editor.setSelection({ start, end - start });
        editor.becomeFirstResponder();
    } else {
        editor.becomeFirstResponder();
        // The single-line editor receives the field's selection only when it covers the whole
        // text, and only under this compatibility bit. The test end > 0 leaves out an empty field,
        // where 0 to 0 would also count as everything.
        if (m_host->compatibilityBit(kCompatibilitySelectAll) && start == 0 && end == field->textLength() && end > 0)
            editor.selectAll();
    }
    m_hidingPanningEnabled = true;
    return true;
}

void TextEditController::didBeginEditing(host::HostTextEditor& editor)
{
    // Reopens the path for edits: while the flag is set, setTextAndDispatchEvents and
    // didChangeSelection leave the field alone.
    m_editSessionEnded = false;
    editor.hidden = false;
    if (editor.multiline())
        editor.scrollEnabled = true;
    if (m_editFieldObject) {
        m_editFieldObject->flags |= kNativeEditing;
        // Remembered separately because shouldReturn clears m_editFieldObject before the editor
        // resigns, and the drawing flag must still be taken off this field afterwards.
        m_nativeEditingField = m_editFieldObject;
        if (m_host)
            m_host->invalidateField(m_editFieldObject);
    }
}

void TextEditController::didEndEditing(host::HostTextEditor& editor) { endEditingSession(editor); }

void TextEditController::endEditingSession(host::HostTextEditor& editor)
{
    m_editSessionEnded = true;
    // The field the session marked is drawn again, also when Return let go of it first.
    RichEdit* field = m_nativeEditingField;
    m_nativeEditingField = nullptr;
    // Handles a marked field that is no longer the edited one. When both are the same, the next
    // block clears the flag instead.
    if (field && field != m_editFieldObject && m_host && m_host->fieldAlive(field)) {
        field->flags &= ~kNativeEditing;
        m_host->invalidateField(field);
    }
    if (m_editFieldObject && (!m_host || m_host->fieldAlive(m_editFieldObject))) {
        m_editFieldObject->flags &= ~kNativeEditing;
        if (m_host)
            m_host->invalidateField(m_editFieldObject);
        if (editor.multiline()) {
            // The field follows the editor's vertical scroll.
            DeviceFontRef font = createUIFont(editor.fontName, 0, static_cast<float>(editor.fontSize));
            // At least 1, since the scroll offset is divided by it.
            int32_t lineHeight = std::max(1, font ? static_cast<int32_t>(font->lineHeight()) : 1);
            // Converts the offset back to lines. An offset of 53.5 with line height 15 gives 46.5
            // / 15 = 3.1, rounded to 3. scrollVBy takes a difference, so the field's current
            // scroll is subtracted.
            auto lines = static_cast<int32_t>(std::lround((editor.contentOffsetY - 7) / lineHeight));
            m_editFieldObject->scrollVBy(lines - m_editFieldObject->scrollV());
        }
    }
    editor.hidden = true;
    if (editor.multiline())
        editor.scrollEnabled = false;
    // With the focused field gone, scrollEditTextIntoView falls back to the whole view, and asking
    // for the same field again starts a new session.
    m_focusedRichEdit = nullptr;
}

bool TextEditController::shouldChange(host::HostTextEditor& editor, host::EditorRange range, const std::u16string& text)
{
    // A field that script or the movie made read-only takes no typing through the editor either.
    if (!m_focusedRichEdit || m_focusedRichEdit->notEditable() || (m_host && m_host->inResignation()))
        return false;
    auto length = static_cast<int32_t>(editor.text().size());
    // Counts UTF-16 units after the replacement, and a limit below 1 means no limit. With a limit
    // of 10 and 9 units present, replacing 2 by 3 gives 10 and passes; replacing 2 by 4 gives 11
    // and is refused.
    if (m_maxChars >= 1 && length - range.length + static_cast<int32_t>(text.size()) > m_maxChars)
        return false;
    return m_focusedRichEdit->checkRestrict(
        reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), true);
}

void TextEditController::didChange(host::HostTextEditor& editor) { setTextAndDispatchEvents(editor.text()); }

void TextEditController::didChangeSelection(host::HostTextEditor& editor)
{
    if (editor.selection() == m_selectionRange)
        return;
    // Stored before the field is touched. If the field's change comes back through
    // onEditTextSelectionChanged, the range already matches there and the editor is not set again,
    // which stops the two from calling each other in a loop.
    m_selectionRange = editor.selection();
    RichEdit* field = m_focusedRichEdit;
    if (!field || m_editSessionEnded)
        return;
    int32_t start = std::min(field->selectionStart(), field->selectionEnd());
    int32_t end = std::max(field->selectionStart(), field->selectionEnd());
    if (start != m_selectionRange.location || end - start != m_selectionRange.length)
        field->setSelection(m_selectionRange.location, m_selectionRange.location + m_selectionRange.length);
}

// Copies the editor's whole text into the field, fires the change event and puts the selection
// back. It answers false only while the application is resigning active; an ended session or a
// missing field answers true with nothing copied.
bool TextEditController::setTextAndDispatchEvents(const std::u16string& text)
{
    if (m_host && m_host->inResignation())
        return false;
    RichEdit* field = m_focusedRichEdit;
    if (m_editSessionEnded || !field || !m_editFieldObject)
        return true;
    // Taken before the text is replaced, because selection callbacks during the replacement could
    // overwrite m_selectionRange.
    host::EditorRange remembered = m_selectionRange;
    std::u16string old = fieldText(field);
    if (m_suppressSelectionChange) {
        field->setPlainText("");
        m_suppressSelectionChange = false;
    }
    // The field's text becomes the editor's, entered as typed input.
    field->setSelection(0, field->textLength());
    field->insertText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), true, true);
    if (!(field->flags & kNativeEditing) && m_host)
        m_host->invalidateField(field);
    // Compares the field's text before and after, not the editor's, so an insertion that leaves
    // the field as it was raises no change event.
    if (fieldText(field) != old) {
        if (TextFieldHost* fieldHost = field->fieldHost(); fieldHost && fieldHost->hasScriptObject())
            fieldHost->dispatchChange();
    }
    // A visible multi-line editor wins. It gets the remembered range back, while the single-line
    // editor's selection is read afresh.
    host::HostTextEditor* editor = m_textView && !m_textView->hidden ? m_textView.get() : m_textField.get();
    if (editor && editor->multiline())
        field->setSelection(remembered.location, remembered.location + remembered.length, true);
    else if (editor)
        field->setSelection(editor->selection().location, editor->selection().location + editor->selection().length);
    return true;
}

bool TextEditController::shouldReturn(host::HostTextEditor& editor)
{
    // The text goes into the field first, so that handlers of the return key see what was typed
    // last.
    setTextAndDispatchEvents(editor.text());
    if (m_editFieldObject && m_focusedRichEdit && m_host) {
        m_host->sendReturnKey();
        // Set before the focus is cleared, so that keyboardDidHide reports the deactivation as
        // userTriggered. The next showSoftKeyboard resets it to 0.
        m_triggerType = 1;
        m_host->clearTextFocus();
    }
    // Cleared before the resignation, so endEditingSession restores drawing through
    // m_nativeEditingField and does not copy the editor's scroll position.
    m_editFieldObject = nullptr;
    editor.resignFirstResponder();
    return true;
}

void TextEditController::onEditTextGlobalBoundsChanged(RichEdit* field, const SRECT& b)
{
    if (!m_editFieldObject || field != m_focusedRichEdit)
        return;
    host::EditorRect r;
    if (m_host && m_host->playerContentVersion() < 8) {
        r = { double(b.xmin), double(b.ymin), double(b.xmax - b.xmin), double(b.ymax - b.ymin) };
    } else {
        double x = b.xmin / 20, y = b.ymin / 20;
        r = { x, y, b.xmax / 20 - x, b.ymax / 20 - y };
    }
    // The scale is applied here as a floating-point division after the conversion from twips, so
    // fractions of a point remain: a left edge of 60 twips becomes 3, then 1.5 at scale 2.
    setNativeEditorFrame({ r.x / m_scale, r.y / m_scale, r.width / m_scale, r.height / m_scale }, field);
}

void TextEditController::onEditTextSelectionChanged(bool echo)
{
    if (!m_editFieldObject || !m_host || m_host->focusedEditText() != m_focusedRichEdit || !m_focusedRichEdit)
        return;
    RichEdit* field = m_focusedRichEdit;
    int32_t start = std::min(field->selectionStart(), field->selectionEnd());
    int32_t end = std::max(field->selectionStart(), field->selectionEnd());
    if (!m_textField || m_textField->hidden) {
        if (echo || !m_textView || m_textView->hidden || m_suppressSelectionChange)
            return;
        auto size = static_cast<int32_t>(m_textView->text().size());
        // The start is limited to the editor's text length, because the field and the editor may
        // differ for a moment. An unchanged range is not sent again.
        host::EditorRange range { std::min(start, size), end - start };
        if (!(range == m_selectionRange))
            m_textView->setSelection(range);
        return;
    }
    if (m_host->compatibilityBit(kCompatibilitySelectAll) && start == 0 && end == field->textLength() && end > 0)
        m_textField->selectAll();
}

bool TextEditController::isTouchPointInsideSoftKeyboardViewArea(double, double y) const
{
    // The keyboard is taken to fill the bottom of the view at full width, so x is ignored. With a
    // height of 480 and a keyboard of 216, y from 264 on is inside.
    return m_keyboardActive && y >= m_viewBounds.height - m_keyboardHeight;
}

void TextEditController::keyboardDidShow(const host::EditorRect* frame)
{
    // Without a frame the last known keyboard size is kept.
    if (frame) {
        m_keyboardHeight = static_cast<float>(frame->height);
        m_keyboardWidth = static_cast<float>(frame->width);
    }
    m_keyboardActive = true;
    if (!m_focusedRichEdit || !m_host)
        return;
    m_orientationChanged = m_keyboardHideOnOrientationChange;
    if (m_orientationChanged) {
        m_host->dispatchSoftKeyboardEvent("softKeyboardActivating", true, kContentTriggered);
        m_keyboardHideOnOrientationChange = false;
    }
    // The system is of version 8 or later: a keyboard change caused by a rotation is not reported.
    if (!m_orientationChanged) {
        float s = m_scale;
        // The top edge is cut to whole points before scaling to pixels. A 480-point view with a
        // 320 by 216 keyboard at scale 2 gives ymin 528, xmax 640 and ymax 960. The rectangle is
        // set before the event, so listeners can read the new one.
        auto height = static_cast<int32_t>(m_viewBounds.height - m_keyboardHeight);
        SRECT rect;
        rect.xmin = 0;
        rect.ymin = static_cast<int32_t>(s * static_cast<float>(height));
        rect.xmax = static_cast<int32_t>(s * m_keyboardWidth);
        rect.ymax = rect.ymin + static_cast<int32_t>(s * m_keyboardHeight);
        m_host->setSoftKeyboardRect(rect);
        m_host->dispatchSoftKeyboardEvent("softKeyboardActivate", false, kContentTriggered);
    }
    if (m_panningEnabled)
        scrollEditTextIntoView();
}

// Records whether a field was focused while that is still known; by the time keyboardDidHide runs,
// the editing session may have dropped it.
void TextEditController::keyboardWillHide() { m_controllerShouldPan = m_focusedRichEdit != nullptr; }

void TextEditController::keyboardDidHide()
{
    if (m_host && m_host->compatibilityBit(kCompatibilityPanOnHide))
        m_controllerShouldPan = true;
    // The keyboard state is reset before the scroll request below, so that request is for the
    // whole view and the stage returns from its panned position.
    m_keyboardActive = false;
    m_keyboardHeight = 0;
    if (!m_controllerShouldPan || !m_host)
        return;
    if (!m_orientationChanged) {
        // Sent before the rectangle is emptied, so the host still holds the old keyboard area
        // while listeners run.
        m_host->dispatchSoftKeyboardEvent(
            "softKeyboardDeactivate", false, m_triggerType == 1 ? kUserTriggered : kContentTriggered);
        m_host->setSoftKeyboardRect(SRECT::empty());
    }
    m_orientationChanged = false;
    if (m_panningEnabled && m_hidingPanningEnabled)
        scrollEditTextIntoView();
    m_keyboardHideOnOrientationChange = false;
    m_orientationChanged = false;
}

void TextEditController::scrollEditTextIntoView()
{
    if (!m_stageController)
        return;
    host::EditorRect b = m_viewBounds;
    host::EditorRect rect = b, visible = b;
    if (m_editFieldObject && m_keyboardActive && m_focusedRichEdit) {
        // Height left above the keyboard: 480 - 216 = 264. A taller field is cut to it, since a
        // 300-point rectangle could not fit into the visible part. Without an edited field or a
        // keyboard, both rectangles stay the whole view.
        double v = b.height - m_keyboardHeight;
        rect = m_cachedEditFieldBounds;
        rect.height = std::min(rect.height, v);
        visible = { b.x, b.y, b.width, v };
    }
    m_stageController->scrollRectIntoView(rect, visible);
}

} // namespace tapestry
