#pragma once

#include "generated/api/ApiLibrary/Slots/Security.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.system::Security: its sandbox-type names as static slots, stored from
// their declarations by the class initialiser; its bridge natives copy values between toplevels; no
// instances.
class SecurityClass final : public ApiSlotsClassObject<mvmplus::api::SecurityClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

} // namespace tapestry
