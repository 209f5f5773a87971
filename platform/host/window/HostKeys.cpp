/*
 * Turns a key's HID usage and modifiers into a character or one of the player's special codes. The
 * ranges are tested from the top and the first that fits returns, so letters, digits, function
 * keys and the keypad are settled by arithmetic before kSpecials and then the punctuation strings
 * are tried. No state is kept between calls, and a usage that fits nowhere yields the default
 * HostKeyMeaning.
 */
#include "platform/host/window/HostKeys.h"

#include "platform/host/window/HostInput.h"

#include <cstring>

namespace tapestry {

namespace {

// The player's special-key codes.
enum Special : int32_t {
    Left = 1,
    Right = 2,
    Home = 3,
    End = 4,
    Insert = 5,
    Delete = 6,
    Clear = 7,
    Backspace = 8,
    Cut = 9,
    Copy = 10,
    Paste = 11,
    SelectAll = 12,
    Enter = 13,
    Up = 14,
    Down = 15,
    PageUp = 16,
    PageDown = 17,
    Tab = 18,
    Escape = 19,
    Pause = 22,
    CapsLock = 23,
    NumLock = 24,
    ScrollLock = 25,
    Space = 32,
    F1 = 41,
    Shift = 101,
    Control = 102,
    Command = 103,
    Alt = 104,
};

// The HID usages of the keyboard page that are commands.
struct UsageSpecial {
    int32_t usage;
    int32_t special;
};
// The left and right forms of a modifier share one code: 224 and 228 both give Control.
constexpr UsageSpecial kSpecials[] = {
    { 40, Enter },
    { 41, Escape },
    { 42, Backspace },
    { 43, Tab },
    { 44, Space },
    { 57, CapsLock },
    { 71, ScrollLock },
    { 72, Pause },
    { 73, Insert },
    { 74, Home },
    { 75, PageUp },
    { 76, Delete },
    { 77, End },
    { 78, PageDown },
    { 79, Right },
    { 80, Left },
    { 81, Down },
    { 82, Up },
    { 83, NumLock },
    { 88, Enter },
    { 123, Cut },
    { 124, Copy },
    { 125, Paste },
    { 156, Clear },
    { 216, Clear },
    { 224, Control },
    { 225, Shift },
    { 226, Alt },
    { 227, Command },
    { 228, Control },
    { 229, Shift },
    { 230, Alt },
    { 231, Command },
};

// The characters of usages 45 to 56 (after the digits), plain and shifted.
constexpr char kPunctuation[] = "-=[]\\#;'`,./";
// Must stay in step with kPunctuation, since one index serves both: usage 51 is index 6, ';' plain
// and ':' shifted.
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
            const int32_t specials[] = { Cut, Copy, Paste, SelectAll };
            // The two lists pair by position: usage 6 is 'c', found at index 1, which gives Copy.
            // Other letters fall through and yield their character even with a command modifier
            // held.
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
        // The shifted digits start at '1', so digit 1 maps to index 0 ('!') and digit 0 to index 9
        // (')').
        meaning.character = shift ? kShiftedDigits[(digit + 9) % 10] : '0' + digit;
        return meaning;
    }
    if (usage >= 58 && usage <= 69) {
        meaning.special = F1 + (usage - 58);
        return meaning;
    }
    // F13 to F15; the player has no codes for the keys after them.
    if (usage >= 104 && usage <= 106) {
        meaning.special = F1 + 12 + (usage - 104);
        return meaning;
    }
    // Usage 88 is left to kSpecials, which makes it Enter; its '\r' in kKeypad keeps the later
    // indexes right, so 89 is index 5, '1'.
    if (usage >= 84 && usage <= 99 && usage != 88) {
        meaning.character = kKeypad[usage - 84];
        meaning.numpad = true;
        return meaning;
    }
    for (const UsageSpecial& entry : kSpecials) {
        if (entry.usage == usage) {
            meaning.special = entry.special;
            // Tells the keypad's Enter from usage 40, which has the same special code.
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
