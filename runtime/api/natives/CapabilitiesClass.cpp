// The class object of lumen.system::Capabilities with its capability provider, and the static
// natives answered through it or by fixed values.

#include "runtime/api/natives/CapabilitiesClass.h"

#include "generated/api/ApiLibrary/Capabilities.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/vm/base/String.h"

namespace tapestry {

mvmplus::String* CapabilityProvider::touchscreenType()
{
    auto* core = dynamic_cast<PlayerMvmCore*>(m_owner->core());
    CorePlayer* player = core ? core->player() : nullptr;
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

CapabilitiesClass::~CapabilitiesClass() { m_provider.reset(); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::CapabilitiesClass;

bool Capabilities_static_hasPrinting_get(CapabilitiesClass* self) { return self->provider()->hasPrinting(); }
String* Capabilities_static_touchscreenType_get(CapabilitiesClass* self) { return self->provider()->touchscreenType(); }
// No capabilities member "_internal" is ever set.
uint32_t Capabilities_static__internal_get(CapabilitiesClass*) { return 0; }
bool Capabilities_static_hasMultiChannelAudio(CapabilitiesClass*, String*) { return false; }

} // namespace mvmplus::api::native
