#include "platform/host/window/HostTextEditor.h"

#include <algorithm>

namespace tapestry::host {

HostTextEditor* HostTextEditor::s_firstResponder = nullptr;

void HostSoftKeyboard::show(bool withFrame)
{
    m_visible = true;
    if (m_observer.didShow)
        m_observer.didShow(withFrame ? &m_frame : nullptr);
}

void HostSoftKeyboard::beginHide()
{
    if (!m_visible || m_hiding)
        return;
    m_hiding = true;
    if (m_observer.willHide)
        m_observer.willHide();
}

void HostSoftKeyboard::endHide()
{
    if (!m_hiding)
        return;
    m_hiding = false;
    m_visible = false;
    if (m_observer.didHide)
        m_observer.didHide();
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
    range.length = std::clamp(range.length, 0, size - range.location);
    m_selection = range;
}

void HostTextEditor::becomeFirstResponder()
{
    if (s_firstResponder == this)
        return;
    if (s_firstResponder)
        s_firstResponder->resignFirstResponder();
    s_firstResponder = this;
    if (m_delegate)
        m_delegate->didBeginEditing(*this);
    if (m_keyboard && !m_keyboard->visible())
        m_keyboard->show();
}

void HostTextEditor::resignFirstResponder()
{
    if (s_firstResponder != this)
        return;
    s_firstResponder = nullptr;
    bool hideKeyboard = m_keyboard && m_keyboard->visible();
    if (hideKeyboard)
        m_keyboard->beginHide();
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
        uint32_t cp = n == 1 ? c : c & (0xff >> (n + 1));
        for (size_t k = 1; k < n && i + k < text.size(); ++k)
            cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3f);
        i += n;
        if (cp >= 0x10000) {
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
    if (m_delegate)
        m_delegate->shouldReturn(*this);
}

} // namespace tapestry::host
