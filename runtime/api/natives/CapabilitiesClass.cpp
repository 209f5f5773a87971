// The class object of lumen.system::Capabilities with its capability provider, and the static
// getters, which read the player's capabilities members under the calling code's security context.

#include "runtime/api/natives/CapabilitiesClass.h"

#include "generated/api/ApiLibrary/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerCapabilities.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>

namespace tapestry {

namespace {

// Null both for an object whose core is not a PlayerMvmCore, which the dynamic_cast turns into
// null, and for such a core without a player. Callers must test for it; here each falls back to
// its own default answer.
CorePlayer* capabilitiesPlayer(mvmplus::BaseObject* object)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(object->core());
    return core ? core->player() : nullptr;
}

// The member of the name, read with the calling code's context current (SecurityError 2000 when no
// code runs); null when the player has none.
const CapabilityMembers::Value* member(CapabilitiesClass* self, const char* name)
{
    auto* toplevel = static_cast<PlayerToplevel*>(self->toplevel());
    SecurityContext* context = toplevel->currentSecurityContext();
    CorePlayer* player = capabilitiesPlayer(self);
    if (!player)
        return nullptr;
    // The scope lasts until the function returns, so find() runs with the caller's context in
    // force. The returned pointer outlives the scope, and the readers below copy the value out of
    // it at once.
    SecurityContextScope scope(player->securityContexts(), context);
    return player->capabilityMembers().find(name);
}

} // namespace

// A missing player, a missing member and a member stored as another type all read as false: get_if
// gives null on a type mismatch and converts nothing, so a member holding the string "true" is
// false here.
bool readCapabilityBoolean(CapabilitiesClass* self, const char* name)
{
    const CapabilityMembers::Value* value = member(self, name);
    const bool* flag = value ? std::get_if<bool>(value) : nullptr;
    return flag && *flag;
}

// Null for a missing or non-string member, while a stored empty string gives a string of length 0.
// The byte length is passed along, so the text is not measured up to a terminator.
mvmplus::String* readCapabilityString(CapabilitiesClass* self, const char* name)
{
    const CapabilityMembers::Value* value = member(self, name);
    const std::string* text = value ? std::get_if<std::string>(value) : nullptr;
    return text ? self->core()->newStringUTF8(text->data(), static_cast<int32_t>(text->size())) : nullptr;
}

// Only a stored double counts. A member holding the boolean true reads as 0, not 1, and a caller
// cannot tell a missing member from a stored 0.
double readCapabilityNumber(CapabilitiesClass* self, const char* name)
{
    const CapabilityMembers::Value* value = member(self, name);
    const double* number = value ? std::get_if<double>(value) : nullptr;
    return number ? *number : 0;
}

// Builds a new array on each call, so a script that changes the result leaves the player's own
// list as it was. A missing member gives null, an empty list an empty array.
mvmplus::ArrayObject* readCapabilityStrings(CapabilitiesClass* self, const char* name)
{
    const CapabilityMembers::Value* value = member(self, name);
    const auto* strings = value ? std::get_if<std::vector<std::string>>(value) : nullptr;
    if (!strings)
        return nullptr;
    mvmplus::ArrayObject* list = mvmplus::ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    // Pushing keeps the stored order; buildDefaultUserAgent relies on this when it takes element 0
    // as the language.
    for (const std::string& text : *strings)
        list->push(mvmplus::stringAtom(self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()))));
    return list;
}

// Puts the first entry of the script-visible "languages" property into a fixed text: "en-US" gives
// "(iOS; U; en-US)". When no language can be read the text is still built, with nothing after "U;
// ".
std::string buildDefaultUserAgent(PlayerToplevel* toplevel)
{
    std::string language;
    if (toplevel && toplevel->apiClasses()) {
        mvmplus::MvmCore* core = toplevel->core();
        // The frame has to exist before the try block, as both ways out report to it: endTryFrame
        // on success, beginCatchFrame on a script exception.
        mvmplus::ExceptionFrame frame(core);
        try {
            mvmplus::Atom cls = toplevel->apiClass(mvmplus::api::ClassNumber::Capabilities)->toAtom();
            mvmplus::Atom languages = toplevel->getPublicProperty(cls, "languages");
            if (mvmplus::atomIsObject(languages)) {
                mvmplus::Atom first = mvmplus::atomObject(languages)->getUintProperty(0);
                if (mvmplus::atomIsString(first)) {
                    mvmplus::Utf8StringBuffer text(mvmplus::atomString(first));
                    for (int32_t i = 0; i < text.length(); ++i) {
                        char c = text.data()[i];
                        // Keeps ASCII letters, digits, "_" and "-" and drops the rest, so no
                        // semicolon, parenthesis or line break from the property can alter the
                        // shape of the surrounding text. "pt BR;" becomes "ptBR", and the bytes of
                        // non-ASCII characters fail every range.
                        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                            || c == '-')
                            language += c;
                    }
                }
            }
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            // An exception costs only the language; the caller still gets a complete string.
            language.clear();
        }
    }
    return "Mozilla/5.0 (iOS; U; " + language + ") AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0";
}

bool CapabilityProvider::hasPrinting()
{
    // The older model's System.capabilities answers, under the calling code's context.
    CorePlayer* player = capabilitiesPlayer(m_owner);
    ClassicPlayer* classic = player ? player->classicPlayer() : nullptr;
    if (!classic)
        return false;
    auto* toplevel = static_cast<PlayerToplevel*>(m_owner->toplevel());
    // Must stay in force until the flag has been read, as in member().
    SecurityContextScope scope(player->securityContexts(), toplevel->currentSecurityContext());
    return legacyCapabilityFlag(*classic, "hasPrinting");
}

mvmplus::String* CapabilityProvider::touchscreenType()
{
    CorePlayer* player = capabilitiesPlayer(m_owner);
    // Without a player the kind is 0, which ends up as "none", as does any value other than 1 and
    // 2.
    int32_t kind = player ? player->platform().touchScreenType() : 0;
    const char* name = kind == 1 ? "finger" : kind == 2 ? "stylus" : "none";
    return m_owner->core()->internConstantString(name);
}

CapabilitiesClass::CapabilitiesClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
    // Made once the class object is complete, as the provider is given it.
    m_provider = std::make_unique<CapabilityProvider>(this);
}

// The destructor body runs before the members are destroyed, so the provider, which refers back to
// this object, goes while its owner is still whole.
CapabilitiesClass::~CapabilitiesClass() { m_provider.reset(); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::CapabilitiesClass;
using tapestry::readCapabilityBoolean;
using tapestry::readCapabilityNumber;
using tapestry::readCapabilityString;

bool Capabilities_static_hasPrinting_get(CapabilitiesClass* self) { return self->provider()->hasPrinting(); }
String* Capabilities_static_touchscreenType_get(CapabilitiesClass* self) { return self->provider()->touchscreenType(); }

// Saturating: a negative value and NaN give 0. No member "_internal" is ever set, so this is 0.
uint32_t Capabilities_static__internal_get(CapabilitiesClass* self)
{
    double value = readCapabilityNumber(self, "_internal");
    // Written as a negated comparison because NaN fails every comparison; value <= 0 would let it
    // through to the cast.
    if (!(value > 0))
        return 0;
    // The bound is tested first, since casting a double beyond the uint32_t range is undefined.
    // Fractions are cut off: 7.9 gives 7.
    return value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// The argument is not looked at, so null or an unknown type name also gives false and raises no
// error.
bool Capabilities_static_hasMultiChannelAudio(CapabilitiesClass*, String*) { return false; }

ArrayObject* Capabilities_static_languages_get(CapabilitiesClass* self)
{
    return tapestry::readCapabilityStrings(self, "languages");
}

// One token makes both the function's name and the lookup key: hasAudio defines
// Capabilities_static_hasAudio_get, which reads the member "hasAudio". Renaming an entry therefore
// changes both.
#define TAPESTRY_CAPABILITY_BOOLEAN(name)                                                                              \
    bool Capabilities_static_##name##_get(CapabilitiesClass* self) { return readCapabilityBoolean(self, #name); }
#define TAPESTRY_CAPABILITY_STRING(name)                                                                               \
    String* Capabilities_static_##name##_get(CapabilitiesClass* self) { return readCapabilityString(self, #name); }
#define TAPESTRY_CAPABILITY_NUMBER(name)                                                                               \
    double Capabilities_static_##name##_get(CapabilitiesClass* self) { return readCapabilityNumber(self, #name); }

// The macro chosen must match the type the member is stored as. A mismatch still compiles, but the
// getter then answers false, null or 0: a screenDPI stored as a double and listed as a string
// would read as null.
TAPESTRY_CAPABILITY_BOOLEAN(hasAudio)
TAPESTRY_CAPABILITY_BOOLEAN(hasStreamingAudio)
TAPESTRY_CAPABILITY_BOOLEAN(hasStreamingVideo)
TAPESTRY_CAPABILITY_BOOLEAN(hasEmbeddedVideo)
TAPESTRY_CAPABILITY_BOOLEAN(hasMP3)
TAPESTRY_CAPABILITY_BOOLEAN(hasAudioEncoder)
TAPESTRY_CAPABILITY_BOOLEAN(hasVideoEncoder)
TAPESTRY_CAPABILITY_BOOLEAN(hasAccessibility)
TAPESTRY_CAPABILITY_BOOLEAN(hasScreenPlayback)
TAPESTRY_CAPABILITY_BOOLEAN(hasScreenBroadcast)
TAPESTRY_CAPABILITY_BOOLEAN(isDebugger)
TAPESTRY_CAPABILITY_BOOLEAN(avHardwareDisable)
TAPESTRY_CAPABILITY_BOOLEAN(localFileReadDisable)
TAPESTRY_CAPABILITY_BOOLEAN(hasTLS)
TAPESTRY_CAPABILITY_BOOLEAN(hasIME)
TAPESTRY_CAPABILITY_BOOLEAN(supports32BitProcesses)
TAPESTRY_CAPABILITY_BOOLEAN(supports64BitProcesses)
TAPESTRY_CAPABILITY_BOOLEAN(isEmbeddedInReader)
TAPESTRY_CAPABILITY_STRING(version)
TAPESTRY_CAPABILITY_STRING(manufacturer)
TAPESTRY_CAPABILITY_STRING(os)
TAPESTRY_CAPABILITY_STRING(cpuArchitecture)
TAPESTRY_CAPABILITY_STRING(playerType)
TAPESTRY_CAPABILITY_STRING(serverString)
TAPESTRY_CAPABILITY_STRING(screenColor)
TAPESTRY_CAPABILITY_STRING(language)
TAPESTRY_CAPABILITY_STRING(maxLevelIDC)
TAPESTRY_CAPABILITY_NUMBER(screenResolutionX)
TAPESTRY_CAPABILITY_NUMBER(screenResolutionY)
TAPESTRY_CAPABILITY_NUMBER(screenDPI)
TAPESTRY_CAPABILITY_NUMBER(pixelAspectRatio)

#undef TAPESTRY_CAPABILITY_BOOLEAN
#undef TAPESTRY_CAPABILITY_STRING
#undef TAPESTRY_CAPABILITY_NUMBER

} // namespace mvmplus::api::native
