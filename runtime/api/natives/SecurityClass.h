#pragma once

#include "generated/api/ApiLibrary/Slots/Security.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.system::Security: its sandbox-kind constants as static slots, stored
// from their declarations; traced exactly.
class SecurityClass final : public ApiSlotsClassObject<mvmplus::api::SecurityClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

} // namespace tapestry
