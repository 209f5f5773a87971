#pragma once

#include "generated/api/ApiLibrary/Slots/ExternalInterface.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mvmplus {
class String;
}

namespace tapestry {

class SecurityContext;

// The class object of lumen.external::ExternalInterface: marshallExceptions as its static slot, and
// the bridge's state. The container host of this runtime has no container: it is never available,
// has no object id, and every evaluation and call out answers null; the access checks and the
// callback registry work all the same.
class ExternalInterfaceClass final : public ApiSlotsClassObject<mvmplus::api::ExternalInterfaceClassSlots> {
public:
    explicit ExternalInterfaceClass(mvmplus::VTable* classVTable);
    ~ExternalInterfaceClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A registered callback: its name, the context of the code that added it, the closure and the
    // null-closure flag.
    struct Callback {
        std::string name;
        SecurityContext* context = nullptr;
        tbgc::GCMember<mvmplus::BaseObject> closure;
        bool hasNullCallback = false;
    };
    // The active callbacks, newest first, and the ones replaced by a later registration.
    std::vector<Callback> callbacks;
    std::vector<Callback> replaced;
    // The bridge script was sent.
    bool initialised = false;
};

// The string as a quoted literal: for content of version 25 and later with the escapes \b \t \n \f
// \r \" \/ \\ and \uXXXX below 32; for older content only line feed, carriage return and the double
// quote escaped (`loose`), or nothing at all (an error's text: `raw`).
std::string quoteExternalString(mvmplus::String* text, int32_t contentVersion, bool errorText);

} // namespace tapestry
