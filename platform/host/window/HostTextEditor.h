#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tapestry::host {

class HostTextEditor;

// A rectangle in window points (y down).
struct EditorRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const EditorRect&) const = default;
};

// A range of UTF-16 units.
struct EditorRange {
    int32_t location = 0;
    int32_t length = 0;
    bool operator==(const EditorRange&) const = default;
};

// The simulated soft keyboard: it comes up when an editor becomes the first responder and goes when
// the editor resigns (or when a test or the user dismisses it), telling its observer as the phone's
// keyboard notifications do: did show (with its frame), will hide, did hide. A notification without
// a frame can be sent too.
class HostSoftKeyboard {
public:
    struct Observer {
        std::function<void(const EditorRect* frame)> didShow;
        std::function<void()> willHide;
        std::function<void()> didHide;
    };
    explicit HostSoftKeyboard(EditorRect frame)
        : m_frame(frame)
    {
    }
    void setObserver(Observer observer) { m_observer = std::move(observer); }
    const EditorRect& frame() const { return m_frame; }
    void setFrame(const EditorRect& frame) { m_frame = frame; }
    bool visible() const { return m_visible; }

    // Shows it (a notification with the frame, or without one).
    void show(bool withFrame = true);
    // Hides it: will hide, then did hide.
    void hide();
    // The two halves of a hide, for callers that run code between them.
    void beginHide();
    void endHide();

private:
    EditorRect m_frame;
    bool m_visible = false;
    bool m_hiding = false;
    Observer m_observer;
};

// What a native editor tells the one who placed it.
class HostTextEditorDelegate {
public:
    virtual ~HostTextEditorDelegate() = default;
    virtual void didBeginEditing(HostTextEditor&) { }
    virtual void didEndEditing(HostTextEditor&) { }
    // Whether the range may be replaced by the text (UTF-16).
    virtual bool shouldChange(HostTextEditor&, EditorRange, const std::u16string&) { return true; }
    virtual void didChange(HostTextEditor&) { }
    virtual void didChangeSelection(HostTextEditor&) { }
    // The Return key of a single-line editor.
    virtual bool shouldReturn(HostTextEditor&) { return true; }
};

// The headless model of the phone's native editors (a single-line text field or a multi-line text
// view): text, selection, secure entry, keyboard type, frame and the look it was given, and the
// first-responder state that raises the soft keyboard. Tests and the window's text input type into
// it; its delegate hears every change. Main thread only.
class HostTextEditor {
public:
    HostTextEditor(bool multiline, HostSoftKeyboard* keyboard);
    ~HostTextEditor();
    HostTextEditor(const HostTextEditor&) = delete;
    HostTextEditor& operator=(const HostTextEditor&) = delete;

    bool multiline() const { return m_multiline; }
    void setDelegate(HostTextEditorDelegate* delegate) { m_delegate = delegate; }

    // ---- What the one who places it sets ----
    const std::u16string& text() const { return m_text; }
    void setText(const std::u16string& text);
    EditorRange selection() const { return m_selection; }
    // Sets the selection (clamped to the text) without telling the delegate.
    void setSelection(EditorRange range);
    bool secure = false;
    // The phone's keyboard types: 0 default, 2 numbers and punctuation, 3 URL, 4 number pad, 6 name
    // and phone pad, 7 e-mail address.
    int32_t keyboardType = 0;
    // 0 left, 1 centre, 2 right.
    int32_t alignment = 0;
    std::string fontName;
    double fontSize = 17;
    uint32_t color = 0xff000000;
    EditorRect frame;
    bool hidden = true;
    bool scrollEnabled = false;
    bool clearButtonShown = false;
    // The text view's scroll offset and content inset (top, left, bottom, right).
    double contentOffsetX = 0;
    double contentOffsetY = 0;
    double insetTop = 0;
    double insetLeft = 0;
    double insetBottom = 0;
    double insetRight = 0;

    bool isFirstResponder() const { return s_firstResponder == this; }
    // Becomes the first responder (raising the keyboard) and begins editing.
    void becomeFirstResponder();
    // Ends editing: the keyboard begins to hide, the delegate ends the session, the keyboard goes.
    void resignFirstResponder();
    void selectAll() { setSelection({ 0, static_cast<int32_t>(m_text.size()) }); }
    // The editor that has the keyboard, or null.
    static HostTextEditor* firstResponder() { return s_firstResponder; }

    // ---- What the user does ----
    // Replaces the selection by the text when the delegate agrees; true when it changed.
    bool type(const std::u16string& text);
    bool typeUtf8(const std::string& text);
    // Removes the unit before the caret (or the selection).
    bool deleteBackward();
    // Return: the single-line editor asks its delegate, the multi-line one types a line end.
    void pressReturn();

private:
    bool m_multiline;
    HostSoftKeyboard* m_keyboard;
    HostTextEditorDelegate* m_delegate = nullptr;
    std::u16string m_text;
    EditorRange m_selection;
    static HostTextEditor* s_firstResponder;
};

} // namespace tapestry::host
