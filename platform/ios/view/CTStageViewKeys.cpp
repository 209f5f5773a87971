// The stage view's keys: hardware keys and typed text become the player's key records and reach its
// view's key entries.
#include "platform/host/window/HostTextEditor.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/HostKeys.h"
#include "runtime/player/LumenKey.h"
#include "runtime/stage/Stage.h"

namespace tapestry {

namespace {

// The code points of UTF-8 text; a malformed sequence stands for U+FFFD and is stepped over.
std::vector<int32_t> codePointsOf(const std::string& utf8)
{
    std::vector<int32_t> points;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t size = utf8.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        int32_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        int32_t point = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
        bool valid = length > 0 && i + length <= size;
        for (int32_t k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xc0) == 0x80;
            point = point << 6 | (bytes[i + k] & 0x3f);
        }
        points.push_back(valid ? point : 0xfffd);
        i += valid ? length : 1;
    }
    return points;
}

} // namespace

void CTStageView::key(const HostKey& hostKey)
{
    HostKeyMeaning meaning = hostKeyMeaning(hostKey.code, hostKey.modifiers);
    if (!meaning.special && !meaning.character)
        return;
    Key key;
    key.special = meaning.special;
    key.character = meaning.character;
    key.numpad = meaning.numpad;
    key.shift = (hostKey.modifiers & HostKey::Shift) != 0;
    key.down = hostKey.down;
    deliver([&] { keyEvent(key); });
}

void CTStageView::keyEvent(const Key& key)
{
    // While a native editor has the keyboard, Return and Backspace are its own.
    if (host::HostTextEditor* editor = host::HostTextEditor::firstResponder(); editor && key.special) {
        if (key.down && key.special == LumenKey::Enter)
            editor->pressReturn();
        else if (key.down && key.special == LumenKey::Backspace)
            editor->deleteBackward();
        if (key.special == LumenKey::Enter || key.special == LumenKey::Backspace)
            return;
    }
    if (!m_stage)
        return;
    if (!key.special && key.down)
        m_keypadText = key.numpad;
    LumenKey record
        = key.special ? LumenKey::special(key.special, key.shift) : LumenKey::character(key.character, key.numpad);
    record.shift = key.shift;
    record.location = key.numpad ? 3 : 0;
    m_stage->keyEvent(record, key.down);
}

void CTStageView::insertText(const std::string& utf8)
{
    // Typed text goes to the native editor that has the keyboard.
    if (host::HostTextEditor* editor = host::HostTextEditor::firstResponder()) {
        editor->typeUtf8(utf8);
        return;
    }
    if (!m_stage)
        return;
    for (int32_t point : codePointsOf(utf8)) {
        // The space bar, return and tab are special keys, pressed with their key-down.
        if (point <= 0x20 || point == 0x7f)
            continue;
        m_stage->keyPress(LumenKey::character(point, m_keypadText));
    }
}

} // namespace tapestry
