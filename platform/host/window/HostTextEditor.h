#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // The first observer (the classic field editor's); others are added beside it and hear each
    // notification after it, in the order they were added.
    void setObserver(Observer observer) { m_observer = std::move(observer); }
    int32_t addObserver(Observer observer);
    void removeObserver(int32_t id);
    const EditorRect& frame() const { return m_frame; }
    void setFrame(const EditorRect& frame) { m_frame = frame; }
    bool visible() const { return m_visible; }
    // Expires when the keyboard goes: observers that may outlive it test this before they call it.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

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
    std::vector<std::pair<int32_t, Observer>> m_others;
    int32_t m_nextObserver = 1;
    std::shared_ptr<void> m_lifetime = std::make_shared<int>(0);

    template <class Call> void notify(Call&& call);
};

// What a native editor tells the one who placed it.
class HostTextEditorDelegate {
public:
    virtual ~HostTextEditorDelegate() = default;
    // Whether editing may begin (a tap or a request to become the first responder).
    virtual bool shouldBeginEditing(HostTextEditor&) { return true; }
    virtual void didBeginEditing(HostTextEditor&) { }
    virtual void didEndEditing(HostTextEditor&) { }
    // Whether the range may be replaced by the text (UTF-16).
    virtual bool shouldChange(HostTextEditor&, EditorRange, const std::u16string&) { return true; }
    virtual void didChange(HostTextEditor&) { }
    virtual void didChangeSelection(HostTextEditor&) { }
    // The Return key of a single-line editor.
    virtual bool shouldReturn(HostTextEditor&) { return true; }
    // Whether a tap on the clear button may empty the field.
    virtual bool shouldClear(HostTextEditor&) { return true; }
};

// A text view's content inset, in points.
struct EditorInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EditorInsets&) const = default;
};

// The headless model of the phone's native editors (a single-line text field or a multi-line text
// view): text, selection, secure entry, keyboard type, frame and the look it was given, and the
// first-responder state that raises the soft keyboard. Tests and the window's text input type into
// it; its delegate hears every change. Main thread only.
class HostTextEditor {
public:
    HostTextEditor(bool multiline, HostSoftKeyboard* keyboard);
    virtual ~HostTextEditor();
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
    // The native text controls' settings: the clear button's mode, return key, capitalisation and
    // correction types (the phone's numbers), background (0xAARRGGBB), layer border (width and
    // colour), whether a text view takes edits and whether the control takes touches.
    int32_t clearButtonMode = 0;
    int32_t returnKeyType = 0;
    int32_t autocapitalizationType = 0;
    int32_t autocorrectionType = 0;
    uint32_t backgroundColor = 0;
    double borderWidth = 0;
    uint32_t borderColor = 0;
    bool editable = true;
    bool userInteractionEnabled = true;
    // The text view's scroll offset and content inset (top, left, bottom, right).
    double contentOffsetX = 0;
    double contentOffsetY = 0;
    double insetTop = 0;
    double insetLeft = 0;
    double insetBottom = 0;
    double insetRight = 0;
    // The view that clips the editor, when it is inside one: its frame in the superview's points
    // (the editor's frame is then in that view's points).
    std::optional<EditorRect> clippingFrame;
    // Whether the edit menu is up (after select).
    bool editMenuShown = false;

    // The content inset a text view lays its text out with (the stored insets unless overridden).
    virtual EditorInsets contentInset() const { return { insetTop, insetLeft, insetBottom, insetRight }; }
    // Where a field's clear button lies in its bounds: a 19-point square 5 points from the right
    // edge, centred vertically.
    virtual EditorRect clearButtonRectForBounds(const EditorRect& bounds) const;
    // Whether a single-line field shows its clear button now: it has text and its mode says so
    // (1 while editing, 2 unless editing, 3 always).
    bool clearButtonVisible() const;
    // The frame in the superview's points (through the clipping view).
    EditorRect globalFrame() const;
    // What of the editor shows in the superview's points: its frame within the clipping view.
    EditorRect visibleGlobalFrame() const;

    bool isFirstResponder() const { return s_firstResponder == this; }
    // Becomes the first responder (raising the keyboard) and begins editing, when the delegate
    // agrees; true when it is the first responder afterwards.
    bool becomeFirstResponder();
    // A tap on the editor: it becomes the first responder unless it is hidden or takes no touches.
    bool tap();
    // A tap at a point of the editor's own bounds: on a shown clear button it empties the field
    // (when the delegate agrees, telling it of the change), then it is a tap as above.
    bool tapAt(double x, double y);
    // The edit menu's Select: the word at the caret becomes the selection and the menu comes up.
    void select();
    // The keyboard it raises (none: no keyboard comes up).
    void setKeyboard(HostSoftKeyboard* keyboard) { m_keyboard = keyboard; }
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
    bool m_resigning = false;
    static HostTextEditor* s_firstResponder;
};

} // namespace tapestry::host
