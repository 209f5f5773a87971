#pragma once

#include "runtime/api/natives/ApiClassObject.h"

#include <memory>
#include <string>

namespace mvmplus {
class ArrayObject;
class String;
}

namespace tapestry {

class CapabilitiesClass;
class PlayerToplevel;

// What the Capabilities class asks the platform for itself: whether printing is offered and the
// kind of touch screen. One per Capabilities class object, made with it and freed with it.
class CapabilityProvider {
public:
    explicit CapabilityProvider(CapabilitiesClass* owner)
        : m_owner(owner)
    {
    }
    virtual ~CapabilityProvider() = default;
    CapabilityProvider(const CapabilityProvider&) = delete;
    CapabilityProvider& operator=(const CapabilityProvider&) = delete;

    // Whether the older model's System.capabilities.hasPrinting is true (its global object made when
    // missing), read under the calling code's context.
    virtual bool hasPrinting();
    // "finger", "stylus" or "none" by the player's touch-screen kind.
    virtual mvmplus::String* touchscreenType();

protected:
    CapabilitiesClass* m_owner;
};

// The class object of lumen.system::Capabilities: it holds the platform's capability provider from
// its construction on (per toplevel).
class CapabilitiesClass final : public ApiClassObject {
public:
    explicit CapabilitiesClass(mvmplus::VTable* classVTable);
    ~CapabilitiesClass() override;

    CapabilityProvider* provider() const { return m_provider.get(); }

private:
    std::unique_ptr<CapabilityProvider> m_provider;
};

// The player's capabilities member of the name, read under the calling code's security context
// (SecurityError 2000 when no code runs), converted: true only for a Boolean true; a String or null;
// a Number or 0; a new Array of the strings or null.
bool readCapabilityBoolean(CapabilitiesClass* self, const char* name);
mvmplus::String* readCapabilityString(CapabilitiesClass* self, const char* name);
double readCapabilityNumber(CapabilitiesClass* self, const char* name);
mvmplus::ArrayObject* readCapabilityStrings(CapabilitiesClass* self, const char* name);

// The default user agent of URL requests: "Mozilla/5.0 (iOS; U; <language>) AppleWebKit/533.19.4
// (KHTML, like Gecko) VexorORB/23.0" with element 0 of Capabilities.languages, read late-bound
// through the toplevel, as the language. Only letters, digits, '_' and '-' of it are kept, so no
// line break or other header syntax reaches the request; an error of the read, a null array or a
// first element that is no string gives no language.
std::string buildDefaultUserAgent(PlayerToplevel* toplevel);

} // namespace tapestry
