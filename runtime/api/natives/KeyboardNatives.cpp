// The static natives of lumen.ui::Keyboard: the device's keyboard as this player knows it. Lock keys
// report off, the physical keyboard is "none" (the player's keyboard-capability bits are empty) and
// the soft keyboard is always there.

#include "generated/api/ApiLibrary/Keyboard.h"
#include "runtime/api/natives/KeyboardClass.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::api::native {

namespace {

// The keyboard-capability bits of the player: bit 0 an alphanumeric keyboard, bit 1 a keypad.
constexpr uint32_t kKeyboardCapabilities = 0;

} // namespace

bool Keyboard_static_capsLock_get(tapestry::KeyboardClass*) { return false; }
bool Keyboard_static_numLock_get(tapestry::KeyboardClass*) { return false; }
// No key event records the security context of the focus's movie, so every caller may read keys.
bool Keyboard_static_isAccessible(tapestry::KeyboardClass*) { return true; }
bool Keyboard_static_hasVirtualKeyboard_get(tapestry::KeyboardClass*) { return true; }

String* Keyboard_static_physicalKeyboardType_get(tapestry::KeyboardClass* self)
{
    const char* type = (kKeyboardCapabilities & 1) ? "alphanumeric" : (kKeyboardCapabilities & 2) ? "keypad" : "none";
    return self->core()->newConstantStringLatin1(type);
}

} // namespace mvmplus::api::native
