// The class initialiser of NetConnection, whose class object is hand-written (NetConnectionClass.h):
// it stores the selectors of the connection's shared invoke native.

#include "generated/api/ApiLibrary/NetConnection.h"
#include "runtime/api/natives/NetConnectionClass.h"

namespace mvmplus::api::compiled {

void NetConnection_classInit(tapestry::NetConnectionClass* self, MethodEnv*)
{
    uint32_t selector = 0;
    for (uint32_t* slot : { &self->m_slots.kConnect, &self->m_slots.kClose, &self->m_slots.kCall,
             &self->m_slots.kAddHeader, &self->m_slots.kGetConnectedProxyType, &self->m_slots.kGetUsingTLS,
             &self->m_slots.kGetProtocol, &self->m_slots.kGetNearID, &self->m_slots.kGetFarID,
             &self->m_slots.kGetNearNonce, &self->m_slots.kGetFarNonce })
        *slot = selector++;
}

} // namespace mvmplus::api::compiled
