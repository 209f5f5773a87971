// The network interface and DNS records, plain holders of what they are given, and the two services
// that would make them: this platform enumerates no interfaces and resolves no names.

#include "generated/api/ApiLibrary/AAAARecord.h"
#include "generated/api/ApiLibrary/ARecord.h"
#include "generated/api/ApiLibrary/DNSResolver.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/IPVersion.h"
#include "generated/api/ApiLibrary/InterfaceAddress.h"
#include "generated/api/ApiLibrary/MXRecord.h"
#include "generated/api/ApiLibrary/NetworkInfo.h"
#include "generated/api/ApiLibrary/NetworkInterface.h"
#include "generated/api/ApiLibrary/Objects/AAAARecord.h"
#include "generated/api/ApiLibrary/Objects/ARecord.h"
#include "generated/api/ApiLibrary/Objects/InterfaceAddress.h"
#include "generated/api/ApiLibrary/Objects/MXRecord.h"
#include "generated/api/ApiLibrary/Objects/NetworkInterface.h"
#include "generated/api/ApiLibrary/Objects/PTRRecord.h"
#include "generated/api/ApiLibrary/Objects/ResourceRecord.h"
#include "generated/api/ApiLibrary/Objects/SRVRecord.h"
#include "generated/api/ApiLibrary/PTRRecord.h"
#include "generated/api/ApiLibrary/ResourceRecord.h"
#include "generated/api/ApiLibrary/SRVRecord.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using events::storeRef;

namespace {

String* empty(BaseObject* self) { return self->core()->newStringLatin1(""); }

} // namespace

// ---- IPVersion: constants only ----

void IPVersion_constructor(BaseObject*, MethodEnv*) { }

// ---- InterfaceAddress ----

void InterfaceAddress_constructor(generated::InterfaceAddressObject* self, MethodEnv*)
{
    storeRef(self->m_slots._address, empty(self));
    storeRef(self->m_slots._broadcast, empty(self));
}
TAPESTRY_REF_FIELD(InterfaceAddress, String, address, _address)
TAPESTRY_REF_FIELD(InterfaceAddress, String, broadcast, _broadcast)
TAPESTRY_VALUE_FIELD(InterfaceAddress, int32_t, prefixLength, _prefixLength)
TAPESTRY_REF_FIELD(InterfaceAddress, String, ipVersion, _ipVersion)

// ---- NetworkInterface ----

void NetworkInterface_constructor(generated::NetworkInterfaceObject* self, MethodEnv*)
{
    storeRef(self->m_slots._name, empty(self));
    storeRef(self->m_slots._displayName, empty(self));
    storeRef(self->m_slots._hardwareAddress, empty(self));
}
TAPESTRY_REF_FIELD(NetworkInterface, String, name, _name)
TAPESTRY_REF_FIELD(NetworkInterface, String, displayName, _displayName)
TAPESTRY_REF_FIELD(NetworkInterface, BaseObject, addresses, _addresses)
TAPESTRY_VALUE_FIELD(NetworkInterface, int32_t, mtu, _mtu)
TAPESTRY_REF_FIELD(NetworkInterface, String, hardwareAddress, _hardwareAddress)
TAPESTRY_REF_FIELD(NetworkInterface, generated::NetworkInterfaceObject, parent, _parent)
TAPESTRY_REF_FIELD(NetworkInterface, BaseObject, subInterfaces, _subInterfaces)
bool NetworkInterface_active_get(generated::NetworkInterfaceObject* self, MethodEnv*)
{
    return self->m_slots._active != 0;
}
void NetworkInterface_active_set(generated::NetworkInterfaceObject* self, bool value, MethodEnv*)
{
    self->m_slots._active = value ? 1 : 0;
}

// ---- NetworkInfo: never made here ----

void NetworkInfo_constructor(tapestry::EventDispatcherObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
    self->toplevel()->throwArgumentErrorNamed(kErrorClassCannotBeInstantiated, "NetworkInfo");
}
tapestry::EventDispatcherObject* NetworkInfo_static_networkInfo_get(generated::NetworkInfoClass*, MethodEnv*)
{
    return nullptr;
}
bool NetworkInfo_static_isSupported_get(generated::NetworkInfoClass*, MethodEnv*) { return false; }
BaseObject* NetworkInfo_findInterfaces(tapestry::EventDispatcherObject*, MethodEnv*) { return nullptr; }

// ---- the DNS records ----

void ResourceRecord_constructor(generated::ResourceRecordObject* self, MethodEnv*)
{
    storeRef(self->m_slots._name, empty(self));
}
TAPESTRY_REF_FIELD(ResourceRecord, String, name, _name)
TAPESTRY_VALUE_FIELD(ResourceRecord, int32_t, ttl, _ttl)

void ARecord_constructor(generated::ARecordObject* self, MethodEnv* env)
{
    storeRef(self->m_slots._address, empty(self));
    ResourceRecord_constructor(self, env);
}
TAPESTRY_REF_FIELD(ARecord, String, address, _address)

void AAAARecord_constructor(generated::AAAARecordObject* self, MethodEnv* env)
{
    storeRef(self->m_slots._address, empty(self));
    ResourceRecord_constructor(self, env);
}
TAPESTRY_REF_FIELD(AAAARecord, String, address, _address)

void MXRecord_constructor(generated::MXRecordObject* self, MethodEnv* env)
{
    storeRef(self->m_slots._exchange, empty(self));
    ResourceRecord_constructor(self, env);
}
TAPESTRY_REF_FIELD(MXRecord, String, exchange, _exchange)
TAPESTRY_VALUE_FIELD(MXRecord, int32_t, preference, _preference)

void PTRRecord_constructor(generated::PTRRecordObject* self, MethodEnv* env)
{
    storeRef(self->m_slots._ptrdName, empty(self));
    ResourceRecord_constructor(self, env);
}
TAPESTRY_REF_FIELD(PTRRecord, String, ptrdName, _ptrdName)

void SRVRecord_constructor(generated::SRVRecordObject* self, MethodEnv* env)
{
    storeRef(self->m_slots._target, empty(self));
    ResourceRecord_constructor(self, env);
}
TAPESTRY_VALUE_FIELD(SRVRecord, int32_t, priority, _priority)
TAPESTRY_VALUE_FIELD(SRVRecord, int32_t, weight, _weight)
TAPESTRY_VALUE_FIELD(SRVRecord, int32_t, port, _port)
TAPESTRY_REF_FIELD(SRVRecord, String, target, _target)

// ---- DNSResolver: every lookup fails at once ----

void DNSResolver_constructor(tapestry::EventDispatcherObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
}
bool DNSResolver_static_isSupported_get(generated::DNSResolverClass*, MethodEnv*) { return false; }

// The error event goes out before lookup returns, so only listeners already there hear it.
void DNSResolver_lookup(tapestry::EventDispatcherObject* self, String*, ClassClosure*, MethodEnv*)
{
    self->dispatchErrorEvent(self->core()->internConstantString("error"), tapestry::kErrorFeatureUnavailable);
}

} // namespace mvmplus::api::compiled
