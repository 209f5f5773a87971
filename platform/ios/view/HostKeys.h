#pragma once

#include <cstdint>

namespace tapestry {

// What the player makes of a key's USB HID usage: the keys that are commands rather than characters
// carry a special-key code (the player's key record's codes: arrows, tab, enter, escape, function
// keys, editing keys, modifiers); the others carry the character the US layout gives them, typed
// characters arriving as text apart.
struct HostKeyMeaning {
    // The special-key code, or 0 for a character key.
    int32_t special = 0;
    // The character of a character key on the US layout (0 when the usage has none).
    int32_t character = 0;
    // The key is on the numeric keypad.
    bool numpad = false;
};

// The meaning of a usage with the modifiers held (HostKey::Modifier bits): Shift picks the shifted
// character; Control or Command with X, C, V or A is the edit command cut, copy, paste or select-all.
HostKeyMeaning hostKeyMeaning(int32_t usage, uint32_t modifiers);

} // namespace tapestry
