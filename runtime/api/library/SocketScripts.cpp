// The scripted halves of the sockets of lumen.net: Socket's connection time-out, SecureSocket's
// certificate verdict, and thin forwarding for the server and datagram sockets.

#include "generated/api/ApiLibrary/CertificateStatus.h"
#include "generated/api/ApiLibrary/DatagramSocket.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/SecureSocket.h"
#include "generated/api/ApiLibrary/ServerSocket.h"
#include "generated/api/ApiLibrary/Socket.h"
#include "generated/api/ApiLibrary/Timer.h"
#include "generated/api/ApiLibrary/X500DistinguishedName.h"
#include "generated/api/ApiLibrary/X509Certificate.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/CertificateObjects.h"
#include "runtime/api/natives/DatagramSocketObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ServerSocketObject.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus::api::compiled {

using events::constructApi;
using events::storeRef;
using tapestry::SecureSocketClass;
using tapestry::SecureSocketObject;
using tapestry::SocketClass;
using tapestry::SocketObject;
using tapestry::TimerObject;

namespace {

constexpr uint32_t kDefaultTimeoutMs = 20000;
constexpr uint32_t kMinTimeoutMs = 250;

// The certificate status of each connection result of the secure transport (any other: "invalid").
constexpr const char* kCertificateStatus[] = {
    "trusted", // SSL_OK
    "invalid", // SSL_NOT_AVAILABLE
    "invalid", // SSL_NO_CONNECTION
    "invalid", // SSL_HANDSHAKE_FAILED
    "invalid", // SSL_API_FAILURE
    "expired", // SSL_CERT_EXPIRED
    "principalMismatch", // SSL_CERT_PRINCIPAL_MISMATCH
    "untrustedSigners", // SSL_CERT_UNTRUSTED_SIGNERS
    "revoked", // SSL_CERT_REVOKED
    "invalid", // SSL_CERT_INVALID
    "invalidChain", // SSL_CERT_INVALID_CHAIN
    "notYetValid", // SSL_CERT_NOT_YET_VALID
    "invalid", // SSL_CERT_API_ERROR
};

} // namespace

void Socket_constructor(SocketObject* self, String* host, int32_t port, MethodEnv* env)
{
    native::EventDispatcher_ctor(self, nullptr);
    Socket__init(self, env);
    if (host)
        callOwn(self, Dispatch::Socket_connect, { stringAtom(host), intAtom(self->core(), port) });
}

void Socket_classInit(SocketClass* self, MethodEnv*) { self->m_slots.MIN_TIMEOUT = kMinTimeoutMs; }

// Once per socket: the time-out and its timer, which runs onTimeout.
void Socket__init(SocketObject* self, MethodEnv*)
{
    if (self->m_slots._timeoutTimer)
        return;
    self->m_slots._timeout = kDefaultTimeoutMs;
    Atom made = constructApi(
        self, ClassNumber::Timer, { numberAtom(self->core(), self->m_slots._timeout), intAtom(self->core(), 0) });
    auto* timer = static_cast<TimerObject*>(atomObject(made));
    storeRef(self->m_slots._timeoutTimer, timer);
    MethodEnv* method = self->vtable()->requireMethodEnv(Dispatch::Socket_onTimeout);
    auto* listener
        = reinterpret_cast<FunctionObject*>(MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
    native::EventDispatcher_addEventListener(
        timer, self->core()->internConstantString("timer"), listener, false, 0, false);
}

void Socket_connect(SocketObject* self, String* host, int32_t port, MethodEnv* env)
{
    Socket__init(self, env);
    String* text = native::Socket_internalGetSecurityErrorMessage(self, host, port);
    Atom event = constructApi(self, ClassNumber::SecurityErrorEvent,
        { stringAtom(self->core()->internConstantString("securityError")), falseAtom, falseAtom, stringAtom(text),
            intAtom(self->core(), 0) });
    storeRef(self->m_slots._timeoutEvent, reinterpret_cast<generated::ErrorEventObject*>(atomObject(event)));
    TimerObject* timer = self->m_slots._timeoutTimer;
    Timer_reset(timer, env);
    Timer_delay_set(timer, self->m_slots._timeout, env);
    Timer_start(timer, env);
    native::Socket_internalConnect(self, host, port);
}

uint32_t Socket_timeout_get(SocketObject* self, MethodEnv*) { return self->m_slots._timeout; }

void Socket_timeout_set(SocketObject* self, uint32_t value, MethodEnv*)
{
    self->m_slots._timeout = value < kMinTimeoutMs ? kMinTimeoutMs : value;
}

void Socket_onTimeout(SocketObject* self, tapestry::TimerEventObject*, MethodEnv* env)
{
    native::Timer_stop(self->m_slots._timeoutTimer);
    if (native::Socket_wasCalledByAppContent(self, self->core()->internConstantString("orb2.0"))) {
        native::Socket_internalOnError(self, 0);
        return;
    }
    if (!native::Socket_didFailureOccur(self) && native::Socket_connected_get(self))
        return;
    if (auto* event = reinterpret_cast<tapestry::EventObject*>(self->m_slots._timeoutEvent))
        EventDispatcher_dispatchEvent(self, event, env);
}

void Socket_close(SocketObject* self, MethodEnv* env)
{
    Socket__init(self, env);
    TimerObject* timer = self->m_slots._timeoutTimer;
    native::Timer_stop(timer);
    Timer_reset(timer, env);
    native::Socket_internalClose(self);
}

void SecureSocket_constructor(SecureSocketObject* self, MethodEnv* env) { Socket_constructor(self, nullptr, 0, env); }

void SecureSocket_classInit(SecureSocketClass* self, MethodEnv*)
{
    uint32_t* constants[] = { &self->m_slots.SSL_OK, &self->m_slots.SSL_NOT_AVAILABLE, &self->m_slots.SSL_NO_CONNECTION,
        &self->m_slots.SSL_HANDSHAKE_FAILED, &self->m_slots.SSL_API_FAILURE, &self->m_slots.SSL_CERT_EXPIRED,
        &self->m_slots.SSL_CERT_PRINCIPAL_MISMATCH, &self->m_slots.SSL_CERT_UNTRUSTED_SIGNERS,
        &self->m_slots.SSL_CERT_REVOKED, &self->m_slots.SSL_CERT_INVALID, &self->m_slots.SSL_CERT_INVALID_CHAIN,
        &self->m_slots.SSL_CERT_NOT_YET_VALID, &self->m_slots.SSL_CERT_API_ERROR };
    for (uint32_t value = 0; value < std::size(constants); ++value)
        *constants[value] = value;
}

void SecureSocket_connect(SecureSocketObject* self, String* host, int32_t port, MethodEnv* env)
{
    Socket_connect(self, host, port, env);
}

String* SecureSocket_serverCertificateStatus_get(SecureSocketObject* self, MethodEnv* env)
{
    if (!native::SecureSocket_getConnectionResultSet(self))
        return self->core()->internConstantString("unknown");
    return SecureSocket_connectionResultToCertStatus(self, native::SecureSocket_getConnectionResult(self), env);
}

String* SecureSocket_connectionResultToCertStatus(SecureSocketObject* self, uint32_t result, MethodEnv*)
{
    const char* status = result < std::size(kCertificateStatus) ? kCertificateStatus[result] : "invalid";
    return self->core()->internConstantString(status);
}

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

using tapestry::ServerSocketClass;
using tapestry::ServerSocketObject;

void ServerSocket_constructor(ServerSocketObject* self, MethodEnv*)
{
    self->checkConstruction();
    native::EventDispatcher_ctor(self, nullptr);
}

void ServerSocket_classInit(ServerSocketClass*, MethodEnv*) { }

void ServerSocket_bind(ServerSocketObject* self, int32_t localPort, String* localAddress, MethodEnv*)
{
    native::ServerSocket_internalBind(self, localPort, localAddress);
}

void ServerSocket_listen(ServerSocketObject* self, int32_t backlog, MethodEnv*)
{
    native::ServerSocket_internalListen(self, backlog);
}

void ServerSocket_close(ServerSocketObject* self, MethodEnv*) { native::ServerSocket_internalClose(self); }

bool ServerSocket_bound_get(ServerSocketObject* self, MethodEnv*) { return native::ServerSocket_internalBound(self); }

bool ServerSocket_listening_get(ServerSocketObject* self, MethodEnv*)
{
    return native::ServerSocket_internalListening(self);
}

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

using tapestry::DatagramSocketClass;
using tapestry::DatagramSocketObject;

void DatagramSocket_constructor(DatagramSocketObject* self, MethodEnv*)
{
    self->checkConstruction();
    native::EventDispatcher_ctor(self, nullptr);
}

void DatagramSocket_classInit(DatagramSocketClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

// The certificate records' script halves only run their base constructors; the status constants
// are values only.
void X509Certificate_constructor(tapestry::X509CertificateObject*, MethodEnv*) { }
void X509Certificate_classInit(tapestry::X509CertificateClass*, MethodEnv*) { }
void X500DistinguishedName_constructor(tapestry::X500DistinguishedNameObject*, MethodEnv*) { }
void X500DistinguishedName_classInit(tapestry::X500DistinguishedNameClass*, MethodEnv*) { }
void CertificateStatus_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
