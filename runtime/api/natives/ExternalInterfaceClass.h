#pragma once

#include "generated/api/ApiLibrary/Slots/ExternalInterface.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/ExternalContainer.h"
#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {
class String;
}

namespace tapestry {

class SecurityContext;

// The class object of lumen.external::ExternalInterface: marshallExceptions as its static slot, and
// the bridge's state. Without a container it is not available, has no object id, and every
// evaluation and call out answers null; the access checks and the callback registry work all the
// same. The registry is the player's: the callbacks of every toplevel's class object together (each
// keeps those added through it), so a name has one callback in the player, and the bridge script is
// sent once per player.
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
    // The player's movies-reset count the registry's state above belongs to: once the player's
    // movies are reset the callbacks and the sent bridge are forgotten.
    uint32_t resetCount = 0;
};

// The ExternalInterface class objects of the player's toplevels, the given one first: together
// they hold the player's callbacks (each cleared first when the player's movies were reset since).
std::vector<ExternalInterfaceClass*> playerExternalInterfaces(ExternalInterfaceClass* self);

// The string as a quoted literal: for content of version 25 and later with the escapes \b \t \n \f
// \r \" \/ \\ and \uXXXX below 32; for older content only line feed, carriage return and the double
// quote escaped (`loose`), or nothing at all (an error's text: `raw`).
std::string quoteExternalString(mvmplus::String* text, int32_t contentVersion, bool errorText);

} // namespace tapestry
