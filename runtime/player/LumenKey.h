#pragma once

#include <cstdint>

namespace tapestry {

class SecurityContext;

// The player's key record: what a platform hands the view for one key, and the copy the player
// keeps of the current key. A special key carries one of the Special codes; any other key carries
// its character.
struct LumenKey {
    // The special-key codes.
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
        F15 = 55,
        ShiftKey = 101,
        ControlKey = 102,
        CommandKey = 103,
        AltKey = 104,
    };

    int32_t code = 0;
    // -1 until keyCode has computed the API key code.
    int32_t keyCodeCache = -1;
    bool isSpecial = false;
    // Shift held: tab navigation goes backwards.
    bool shift = false;
    bool flag10 = false;
    bool flag11 = false;
    // A character key with this flag is not sent as text input.
    bool flag12 = false;
    // The key is on the numeric keypad.
    bool numpad = false;
    bool flag14 = false;
    bool isDown = false;
    // The key location handed to keyboard events (0 standard, 1 left, 2 right, 3 keypad).
    int32_t location = 0;
    // The security context of the movie owning the text field with the editing focus at the key event.
    SecurityContext* securityContext = nullptr;

    static LumenKey special(int32_t code, bool shift = false)
    {
        LumenKey key;
        key.code = code;
        key.isSpecial = true;
        key.shift = shift;
        return key;
    }
    static LumenKey character(int32_t code, bool numpad = false)
    {
        LumenKey key;
        key.code = code;
        key.numpad = numpad;
        return key;
    }

    // The API key code of the key: special keys by their table (a code without a mapping gives -1,
    // which is not cached, so the next call computes it again), characters by the US layout (keypad
    // digits and operators by the keypad codes).
    int32_t keyCode();
    // The character code keyboard events carry: the character itself, or for a special key its
    // control character (delete 127, backspace 8, enter 13, tab 9, escape 27, space 32; else 0).
    int32_t charCode() const;
};

} // namespace tapestry
