/*
 * Models a text field or text view with its selection, its focus and the on-screen keyboard that
 * follows the focus. One editor at a time is first responder, held in a static pointer; taking
 * focus makes the previous holder resign, which hides its keyboard before the new one shows its
 * own. Typed text, deletions and returns in a multiline editor pass through type, where the
 * delegate can refuse them, while setText bypasses the delegate. Positions and lengths count
 * UTF-16 units, and the selection must lie within the text because the editing code indexes with
 * it directly.
 */
#include "platform/host/window/HostTextEditor.h"

#include <algorithm>

namespace tapestry::host {

HostTextEditor* HostTextEditor::s_firstResponder = nullptr;

// Calls the main observer first, then the others in the order they were added. Working from a list
// of ids means one added during the round is not called in it, and one removed before its turn is
// skipped.
template <class Call> void HostSoftKeyboard::notify(Call&& call)
{
    call(m_observer);
    // An observer may come or go while the others hear the notification.
    std::vector<int32_t> ids;
    for (const auto& [id, observer] : m_others)
        ids.push_back(id);
    for (int32_t id : ids) {
        auto found
            = std::find_if(m_others.begin(), m_others.end(), [id](const auto& entry) { return entry.first == id; });
        if (found != m_others.end()) {
            // A copy, so an observer that removes itself during the call does not destroy the
            // function being run.
            Observer observer = found->second;
            call(observer);
        }
    }
}

int32_t HostSoftKeyboard::addObserver(Observer observer)
{
    int32_t id = m_nextObserver++;
    m_others.emplace_back(id, std::move(observer));
    return id;
}

void HostSoftKeyboard::removeObserver(int32_t id)
{
    std::erase_if(m_others, [id](const auto& entry) { return entry.first == id; });
}

void HostSoftKeyboard::show(bool withFrame)
{
    m_visible = true;
    const EditorRect* frame = withFrame ? &m_frame : nullptr;
    notify([frame](Observer& observer) {
        if (observer.didShow)
            observer.didShow(frame);
    });
}

// First half of hiding: the keyboard still counts as visible until endHide, so observers of
// willHide see it as shown. A second call before endHide does nothing.
void HostSoftKeyboard::beginHide()
{
    if (!m_visible || m_hiding)
        return;
    m_hiding = true;
    notify([](Observer& observer) {
        if (observer.willHide)
            observer.willHide();
    });
}

void HostSoftKeyboard::endHide()
{
    if (!m_hiding)
        return;
    // The state changes before the observers are told, so a didHide handler can show the keyboard
    // again.
    m_hiding = false;
    m_visible = false;
    notify([](Observer& observer) {
        if (observer.didHide)
            observer.didHide();
    });
}

void HostSoftKeyboard::hide()
{
    beginHide();
    endHide();
}

HostTextEditor::HostTextEditor(bool multiline, HostSoftKeyboard* keyboard)
    : m_multiline(multiline)
    , m_keyboard(keyboard)
{
}

HostTextEditor::~HostTextEditor()
{
    if (s_firstResponder == this)
        s_firstResponder = nullptr;
}

void HostTextEditor::setText(const std::u16string& text)
{
    m_text = text;
    setSelection({ static_cast<int32_t>(m_text.size()), 0 });
}

void HostTextEditor::setSelection(EditorRange range)
{
    auto size = static_cast<int32_t>(m_text.size());
    range.location = std::clamp(range.location, 0, size);
    // Clamped after the location, since the room left depends on it: in a text of 5 units, { 3, 10
    // } becomes { 3, 2 }.
    range.length = std::clamp(range.length, 0, size - range.location);
    m_selection = range;
}

// The delegate is asked before the current holder loses focus, so a refusal leaves that editor
// untouched.
bool HostTextEditor::becomeFirstResponder()
{
    if (s_firstResponder == this)
        return true;
    if (m_delegate && !m_delegate->shouldBeginEditing(*this))
        return false;
    if (s_firstResponder)
        s_firstResponder->resignFirstResponder();
    s_firstResponder = this;
    if (m_delegate)
        m_delegate->didBeginEditing(*this);
    if (m_keyboard && !m_keyboard->visible())
        m_keyboard->show();
    // Checked again because a delegate or keyboard observer may have moved or given up the focus
    // during the calls above.
    return s_firstResponder == this;
}

bool HostTextEditor::tap()
{
    if (hidden || !userInteractionEnabled)
        return false;
    return becomeFirstResponder();
}

// The point is relative to the editor's own top left corner. A press on the clear button empties
// the text if the delegate agrees, and in either case goes on to take the focus as a plain tap
// does.
bool HostTextEditor::tapAt(double x, double y)
{
    if (hidden || !userInteractionEnabled)
        return false;
    const EditorRect button = clearButtonRectForBounds({ 0, 0, frame.width, frame.height });
    const bool onButton = x >= button.x && x < button.x + button.width && y >= button.y && y < button.y + button.height;
    if (onButton && clearButtonVisible() && (!m_delegate || m_delegate->shouldClear(*this))) {
        setText(u"");
        if (m_delegate)
            m_delegate->didChange(*this);
    }
    return tap();
}

EditorRect HostTextEditor::clearButtonRectForBounds(const EditorRect& bounds) const
{
    constexpr double kSide = 19;
    constexpr double kMargin = 5;
    // Against the right edge and centred vertically: bounds of 200 by 30 at the origin give x 176,
    // y 5.5.
    return { bounds.x + bounds.width - kSide - kMargin, bounds.y + (bounds.height - kSide) / 2, kSide, kSide };
}

bool HostTextEditor::clearButtonVisible() const
{
    if (m_multiline || m_text.empty())
        return false;
    switch (clearButtonMode) {
    case 1:
        return isFirstResponder();
    case 2:
        return !isFirstResponder();
    case 3:
        return true;
    default:
        return false;
    }
}

EditorRect HostTextEditor::globalFrame() const
{
    if (!clippingFrame)
        return frame;
    return { frame.x + clippingFrame->x, frame.y + clippingFrame->y, frame.width, frame.height };
}

EditorRect HostTextEditor::visibleGlobalFrame() const
{
    const EditorRect shown = globalFrame();
    if (!clippingFrame)
        return shown;
    const double left = std::max(shown.x, clippingFrame->x);
    const double top = std::max(shown.y, clippingFrame->y);
    const double right = std::min(shown.x + shown.width, clippingFrame->x + clippingFrame->width);
    const double bottom = std::min(shown.y + shown.height, clippingFrame->y + clippingFrame->height);
    // With no overlap the differences are negative, so the size becomes 0. An editor spanning x 90
    // to 140 in a clip ending at 110 shows a width of 20.
    return { left, top, std::max(0.0, right - left), std::max(0.0, bottom - top) };
}

void HostTextEditor::select()
{
    // The word around the caret: the letters and digits on either side of it.
    auto inWord = [](char16_t unit) { return unit > u' ' && unit != u'.' && unit != u',' && unit != u';'; };
    // Works outwards from the selection's start, ignoring its length. In "hi there" with the caret
    // at 4, start goes back to 3 and end on to 8, which selects "there".
    auto start = static_cast<size_t>(m_selection.location);
    auto end = start;
    while (start > 0 && inWord(m_text[start - 1]))
        --start;
    while (end < m_text.size() && inWord(m_text[end]))
        ++end;
    setSelection({ static_cast<int32_t>(start), static_cast<int32_t>(end - start) });
    editMenuShown = true;
}

void HostTextEditor::resignFirstResponder()
{
    if (s_firstResponder != this || m_resigning)
        return;
    // Stops a willHide observer that calls resignFirstResponder from starting the whole sequence
    // again.
    m_resigning = true;
    // The keyboard announces its hiding while the editor still has it, as the phone's does.
    bool hideKeyboard = m_keyboard && m_keyboard->visible();
    if (hideKeyboard)
        m_keyboard->beginHide();
    // Focus is gone before didEndEditing, so the delegate may give it to another editor; didHide
    // follows only after that call.
    s_firstResponder = nullptr;
    editMenuShown = false;
    m_resigning = false;
    if (m_delegate)
        m_delegate->didEndEditing(*this);
    if (hideKeyboard)
        m_keyboard->endHide();
}

bool HostTextEditor::type(const std::u16string& text)
{
    if (m_delegate && !m_delegate->shouldChange(*this, m_selection, text))
        return false;
    m_text.replace(static_cast<size_t>(m_selection.location), static_cast<size_t>(m_selection.length), text);
    // The caret lands after the inserted text: replacing { 1, 1 } in "ab" with "xyz" gives "axyz"
    // and caret 4.
    m_selection = { m_selection.location + static_cast<int32_t>(text.size()), 0 };
    if (m_delegate) {
        if (m_multiline)
            m_delegate->didChangeSelection(*this);
        m_delegate->didChange(*this);
    }
    return true;
}

bool HostTextEditor::typeUtf8(const std::string& text)
{
    std::u16string units;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<uint8_t>(text[i]);
        size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        // Keeps the payload bits of the lead byte: for a three-byte sequence the mask is 0xff >>
        // 4, the low four bits. Each following byte then adds six.
        uint32_t cp = n == 1 ? c : c & (0xff >> (n + 1));
        for (size_t k = 1; k < n && i + k < text.size(); ++k)
            cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3f);
        i += n;
        if (cp >= 0x10000) {
            // Beyond 16 bits a character takes a surrogate pair: 0x1f600 less 0x10000 is 0xf600,
            // which splits into 0xd83d and 0xde00.
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    return type(units);
}

bool HostTextEditor::deleteBackward()
{
    if (m_selection.length == 0) {
        if (m_selection.location == 0)
            return false;
        // Without a selection the unit before the caret is selected, so that typing nothing over
        // it deletes it: from caret 3, { 2, 1 } is removed and the caret ends at 2.
        m_selection = { m_selection.location - 1, 1 };
    }
    return type(u"");
}

void HostTextEditor::pressReturn()
{
    if (m_multiline) {
        type(u"\n");
        return;
    }
    // On a single line, return leaves the text and the focus as they are; what follows is up to
    // the delegate.
    if (m_delegate)
        m_delegate->shouldReturn(*this);
}

} // namespace tapestry::host
