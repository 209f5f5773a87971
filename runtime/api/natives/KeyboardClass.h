#pragma once

#include "generated/api/ApiLibrary/Slots/Keyboard.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.ui::Keyboard: its key names and codes as static slots, stored from their
// declarations by the class initialiser (the function keys' display names are made from them on
// first use); scanned conservatively; no instances.
class KeyboardClass final : public ApiSlotsClassObject<mvmplus::api::KeyboardClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

} // namespace tapestry
