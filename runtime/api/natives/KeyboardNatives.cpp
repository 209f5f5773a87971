// The static natives of lumen.ui::Keyboard: the device's keyboard as this player knows it. Lock keys
// report off, the physical keyboard is "none" (the player's keyboard-capability bits are empty), the
// soft keyboard is always there, and keys are readable by code that reaches the focus's movie.

#include "generated/api/ApiLibrary/Keyboard.h"
#include "runtime/api/natives/KeyboardClass.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::api::native {

namespace {

// The keyboard-capability bits of the player: bit 0 an alphanumeric keyboard, bit 1 a keypad.
constexpr uint32_t kKeyboardCapabilities = 0;

} // namespace

bool Keyboard_static_capsLock_get(tapestry::KeyboardClass*) { return false; }
bool Keyboard_static_numLock_get(tapestry::KeyboardClass*) { return false; }
// Before any key event everyone may read keys; after one, running code that may reach the movie
// whose object had the focus.
bool Keyboard_static_isAccessible(tapestry::KeyboardClass* self)
{
    auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core());
    tapestry::CorePlayer* player = core ? core->player() : nullptr;
    if (!player || !player->securityContexts().keyFocusRecorded())
        return true;
    tapestry::SecurityContext* caller = player->securityContexts().current();
    tapestry::SecurityContext* focus = player->securityContexts().keyFocus();
    return caller && focus && (caller == focus || caller->canAccess(focus, false));
}
bool Keyboard_static_hasVirtualKeyboard_get(tapestry::KeyboardClass*) { return true; }

String* Keyboard_static_physicalKeyboardType_get(tapestry::KeyboardClass* self)
{
    const char* type = (kKeyboardCapabilities & 1) ? "alphanumeric" : (kKeyboardCapabilities & 2) ? "keypad" : "none";
    return self->core()->newConstantStringLatin1(type);
}

} // namespace mvmplus::api::native
