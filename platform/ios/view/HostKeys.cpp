#include "platform/ios/view/HostKeys.h"

#include "platform/host/window/HostInput.h"
#include "runtime/player/LumenKey.h"

#include <cstring>

namespace tapestry {

namespace {

// The HID usages of the keyboard page that are commands.
struct UsageSpecial {
    int32_t usage;
    int32_t special;
};
constexpr UsageSpecial kSpecials[] = {
    { 40, LumenKey::Enter },
    { 41, LumenKey::Escape },
    { 42, LumenKey::Backspace },
    { 43, LumenKey::Tab },
    { 44, LumenKey::Space },
    { 57, LumenKey::CapsLock },
    { 71, LumenKey::ScrollLock },
    { 72, LumenKey::Pause },
    { 73, LumenKey::Insert },
    { 74, LumenKey::Home },
    { 75, LumenKey::PageUp },
    { 76, LumenKey::Delete },
    { 77, LumenKey::End },
    { 78, LumenKey::PageDown },
    { 79, LumenKey::Right },
    { 80, LumenKey::Left },
    { 81, LumenKey::Down },
    { 82, LumenKey::Up },
    { 83, LumenKey::NumLock },
    { 88, LumenKey::Enter },
    { 123, LumenKey::Cut },
    { 124, LumenKey::Copy },
    { 125, LumenKey::Paste },
    { 156, LumenKey::Clear },
    { 216, LumenKey::Clear },
    { 224, LumenKey::ControlKey },
    { 225, LumenKey::ShiftKey },
    { 226, LumenKey::AltKey },
    { 227, LumenKey::CommandKey },
    { 228, LumenKey::ControlKey },
    { 229, LumenKey::ShiftKey },
    { 230, LumenKey::AltKey },
    { 231, LumenKey::CommandKey },
};

// The characters of usages 45 to 56 (after the digits), plain and shifted.
constexpr char kPunctuation[] = "-=[]\\#;'`,./";
constexpr char kShiftedPunctuation[] = "_+{}|~:\"~<>?";
constexpr char kShiftedDigits[] = "!@#$%^&*()";
// The keypad's usages 84 to 99.
constexpr char kKeypad[] = "/*-+\r1234567890.";

} // namespace

HostKeyMeaning hostKeyMeaning(int32_t usage, uint32_t modifiers)
{
    HostKeyMeaning meaning;
    const bool shift = modifiers & HostKey::Shift;
    const bool command = modifiers & (HostKey::Control | HostKey::Command);
    if (usage >= 4 && usage <= 29) {
        const char letter = static_cast<char>('a' + usage - 4);
        if (command) {
            const char* commands = "xcva";
            const int32_t specials[] = { LumenKey::Cut, LumenKey::Copy, LumenKey::Paste, LumenKey::SelectAll };
            if (const char* at = std::strchr(commands, letter)) {
                meaning.special = specials[at - commands];
                return meaning;
            }
        }
        meaning.character = shift ? letter - 'a' + 'A' : letter;
        return meaning;
    }
    if (usage >= 30 && usage <= 39) {
        const int32_t digit = usage == 39 ? 0 : usage - 29;
        meaning.character = shift ? kShiftedDigits[(digit + 9) % 10] : '0' + digit;
        return meaning;
    }
    if (usage >= 58 && usage <= 69) {
        meaning.special = LumenKey::F1 + (usage - 58);
        return meaning;
    }
    // F13 to F15; the player has no codes for the keys after them.
    if (usage >= 104 && usage <= 106) {
        meaning.special = LumenKey::F1 + 12 + (usage - 104);
        return meaning;
    }
    if (usage >= 84 && usage <= 99 && usage != 88) {
        meaning.character = kKeypad[usage - 84];
        meaning.numpad = true;
        return meaning;
    }
    for (const UsageSpecial& entry : kSpecials) {
        if (entry.usage == usage) {
            meaning.special = entry.special;
            meaning.numpad = usage == 88;
            return meaning;
        }
    }
    if (usage >= 45 && usage <= 56) {
        meaning.character = shift ? kShiftedPunctuation[usage - 45] : kPunctuation[usage - 45];
        return meaning;
    }
    return meaning;
}

} // namespace tapestry
