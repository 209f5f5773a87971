#pragma once

#include "platform/host/window/HostTextEditor.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/text/richedit/RichEdit.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class CTStageView;
class CTStageViewController;
class NodeTextField;
class RichEdit;

// What the text-editing controller asks of the player and its view.
class TextEditHost {
public:
    virtual ~TextEditHost() = default;
    // The text field of the object that holds the player's text focus, or null.
    virtual RichEdit* focusedEditText() = 0;
    // Whether the field still exists (the controller's weak reference).
    virtual bool fieldAlive(RichEdit* field) { return field != nullptr; }
    virtual bool isFullScreen() { return false; }
    virtual bool isInteractiveFullScreen() { return false; }
    // A soft-keyboard event ("softKeyboardActivating", "softKeyboardActivate",
    // "softKeyboardDeactivate") with its trigger ("contentTriggered" or "userTriggered"); true when a
    // listener prevented a cancelable one.
    virtual bool dispatchSoftKeyboardEvent(const char* type, bool cancelable, const char* trigger) = 0;
    // The stage's soft-keyboard rectangle in pixels (empty when the keyboard is down).
    virtual void setSoftKeyboardRect(const SRECT& pixels) = 0;
    // A key-down and a key-up of the key record with code 13 through the view.
    virtual void sendReturnKey() = 0;
    // Clears the pending keyboard focus and moves the text focus to nothing.
    virtual void clearTextFocus() = 0;
    // The field's bounds in stage twips (its node's global bounds).
    virtual SRECT fieldGlobalBounds(RichEdit* field) = 0;
    // The field's soft-keyboard type code (0 default, 1 punctuation, 2 url, 3 number, 4 contact, 5
    // email).
    virtual int32_t softKeyboardType(RichEdit*) { return 0; }
    virtual int32_t playerContentVersion() { return 10; }
    // A version-compatibility bit of the player's VM core (51 and 60 are read).
    virtual bool compatibilityBit(int32_t) { return false; }
    // The application is resigning active: no change is accepted.
    virtual bool inResignation() { return false; }
    // The field's node is marked for redraw.
    virtual void invalidateField(RichEdit*) { }
    // The scale of the field's node and its ancestors below the root (the gutter's factor).
    virtual double gutterScale(RichEdit*) { return 1; }
};

// The controller of the native editor laid over the focused text field: a single-line editor or a
// multi-line one dressed with the field's font, colour, alignment, keyboard type and password mode,
// every change copied back into the field (with its change event), Return turned into key 13; and
// the soft keyboard's tracking: the stage's keyboard rectangle, its events and the stage's panning.
// Points are the stage view's (the screen scale turns them into pixels). Main thread only.
class TextEditController final : public host::HostTextEditorDelegate {
public:
    // softKeyboardBehavior: the application descriptor's ("none" turns panning off).
    TextEditController(CTStageView* stageView, TextEditHost* host = nullptr, host::HostSoftKeyboard* keyboard = nullptr,
        CTStageViewController* stageController = nullptr, const std::string& softKeyboardBehavior = "pan");
    ~TextEditController() override;

    CTStageView* stageView() const { return m_stageView; }
    void setHost(TextEditHost* host) { m_host = host; }
    // The screen scale and the stage view's bounds (points).
    void setScreen(float scale, host::EditorRect bounds)
    {
        m_scale = scale;
        m_viewBounds = bounds;
    }

    // ---- Called by the view client ----
    // Raises the keyboard over the focused field (or lowers it); false in full screen without
    // keyboard interaction.
    bool showSoftKeyboard(bool show);
    bool isKeyboardActive() const { return m_keyboardActive; }
    // One of the editors is up, and the field it edits.
    bool isEditing() const { return (m_textField && !m_textField->hidden) || (m_textView && !m_textView->hidden); }
    RichEdit* editedField() const { return isEditing() ? m_editFieldObject.get() : nullptr; }
    void onFocusEditText(NodeTextField*) { }
    RichEdit* focusedRichEdit() const { return m_focusedRichEdit; }
    bool editTextNeedsNewGlobalBounds(RichEdit* field) const { return field && field == m_focusedRichEdit; }
    // The field moved on the stage (bounds in stage twips).
    void onEditTextGlobalBoundsChanged(RichEdit* field, const SRECT& globalBounds);
    // The field's selection changed in the player (echo: on the editor's behalf).
    void onEditTextSelectionChanged(bool echo);
    bool isTouchPointInsideSoftKeyboardViewArea(double x, double y) const;

    // ---- The editors (made on first use) ----
    host::HostTextEditor& textInputField();
    host::HostTextEditor& textInputView();
    const host::EditorRect& cachedEditFieldBounds() const { return m_cachedEditFieldBounds; }
    float textInputViewLeftMargin() const { return m_textViewLeftMargin; }
    float textInputViewTopMargin() const { return m_textViewTopMargin; }
    float cachedKeyboardHeight() const { return m_keyboardHeight; }
    // Places the editor of the field at the frame (points).
    void setNativeEditorFrame(const host::EditorRect& frame, RichEdit* field);
    // The field's bounds on the stage as editor points.
    host::EditorRect editFieldBounds(RichEdit* field);

    // ---- HostTextEditorDelegate ----
    void didBeginEditing(host::HostTextEditor& editor) override;
    void didEndEditing(host::HostTextEditor& editor) override;
    bool shouldChange(host::HostTextEditor& editor, host::EditorRange range, const std::u16string& text) override;
    void didChange(host::HostTextEditor& editor) override;
    void didChangeSelection(host::HostTextEditor& editor) override;
    bool shouldReturn(host::HostTextEditor& editor) override;

    // ---- The keyboard's notifications ----
    void keyboardDidShow(const host::EditorRect* frame);
    void keyboardWillHide();
    void keyboardDidHide();
    // Asks the stage view controller to show the edited field (or the whole view).
    void scrollEditTextIntoView();

private:
    bool setTextAndDispatchEvents(const std::u16string& text);
    void endEditingSession(host::HostTextEditor& editor);
    int32_t editFieldAlignment(RichEdit* field) const;

    CTStageView* m_stageView;
    TextEditHost* m_host;
    host::HostSoftKeyboard* m_keyboard;
    CTStageViewController* m_stageController;
    std::unique_ptr<host::HostTextEditor> m_textField;
    std::unique_ptr<host::HostTextEditor> m_textView;
    float m_scale = 1;
    host::EditorRect m_viewBounds { 0, 0, 320, 480 };
    bool m_keyboardActive = false;
    bool m_controllerShouldPan = false;
    bool m_suppressSelectionChange = false;
    float m_textViewLeftMargin = 0;
    float m_textViewTopMargin = 0;
    bool m_panningEnabled = true;
    bool m_hidingPanningEnabled = true;
    float m_keyboardHeight = 0;
    float m_keyboardWidth = 0;
    int32_t m_maxChars = 0;
    host::EditorRect m_cachedEditFieldBounds;
    host::EditorRange m_selectionRange { 0, 0 };
    // Weak: a field may go with its node while the editor is up.
    RichEditRef m_focusedRichEdit;
    bool m_editSessionEnded = false;
    RichEditRef m_editFieldObject;
    // The field whose text the session keeps from being drawn.
    RichEditRef m_nativeEditingField;
    bool m_keyboardHideOnOrientationChange = false;
    bool m_orientationChanged = false;
    int32_t m_triggerType = 0;
};

} // namespace tapestry
