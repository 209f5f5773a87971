// The class-level state of lumen.net::NetConnection and its static accessors.

#include "runtime/api/natives/NetConnectionClass.h"

#include "generated/api/ApiLibrary/NetConnection.h"

namespace tapestry {

NetConnectionClass::NetConnectionClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
    m_defaultObjectEncoding = kAmf3;
}

} // namespace tapestry

namespace mvmplus::api::native {

uint32_t NetConnection_static_defaultObjectEncoding_get(tapestry::NetConnectionClass* self)
{
    return self->m_defaultObjectEncoding;
}

void NetConnection_static_defaultObjectEncoding_set(tapestry::NetConnectionClass* self, uint32_t version)
{
    self->m_defaultObjectEncoding = version;
}

} // namespace mvmplus::api::native
