// The scripted halves of the sockets of lumen.net: Socket's connection time-out, SecureSocket's
// certificate verdict, thin forwarding for the server and datagram sockets, and XMLSocket's framing
// of zero-terminated messages over a private Socket.

#include "generated/api/ApiLibrary/CertificateStatus.h"
#include "generated/api/ApiLibrary/DatagramSocket.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/Ids/XMLSocket.h"
#include "generated/api/ApiLibrary/SecureSocket.h"
#include "generated/api/ApiLibrary/ServerSocket.h"
#include "generated/api/ApiLibrary/Socket.h"
#include "generated/api/ApiLibrary/Timer.h"
#include "generated/api/ApiLibrary/X500DistinguishedName.h"
#include "generated/api/ApiLibrary/X509Certificate.h"
#include "generated/api/ApiLibrary/XMLSocket.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/CertificateObjects.h"
#include "runtime/api/natives/DatagramSocketObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ServerSocketObject.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/api/natives/XMLSocketObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <string>

namespace mvmplus::api::compiled {

using events::constructApi;
using events::storeRef;
using tapestry::SecureSocketClass;
using tapestry::SecureSocketObject;
using tapestry::SocketClass;
using tapestry::SocketObject;
using tapestry::TimerObject;

namespace {

// Both limits are in milliseconds, the unit of the Timer delay they end up in: 20 seconds by
// default, a quarter of a second at least.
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

// With a host the constructor connects at once, through the method table, so a subclass's override
// of connect is the one that runs. With a null host the port is ignored and the socket waits for a
// later connect call.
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
    // The timer doubles as the "already set up" mark. The constructor, connect and close each call
    // this method, so a subclass that skipped the constructor still gets a timer, while a repeated
    // call keeps the present time-out instead of putting it back to 20000.
    if (self->m_slots._timeoutTimer)
        return;
    self->m_slots._timeout = kDefaultTimeoutMs;
    // A repeat count of 0 lets the timer run until it is stopped; onTimeout stops it on its first
    // tick, so one connect gives at most one time-out.
    Atom made = constructApi(
        self, ClassNumber::Timer, { numberAtom(self->core(), self->m_slots._timeout), intAtom(self->core(), 0) });
    auto* timer = static_cast<TimerObject*>(atomObject(made));
    storeRef(self->m_slots._timeoutTimer, timer);
    // The listener is a closure bound to this socket. The method comes from the receiver's own
    // table, so an override of onTimeout is what the timer calls.
    MethodEnv* method = self->vtable()->requireMethodEnv(Dispatch::Socket_onTimeout);
    auto* listener
        = reinterpret_cast<FunctionObject*>(MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
    native::EventDispatcher_addEventListener(
        timer, self->core()->internConstantString("timer"), listener, false, 0, false);
}

void Socket_connect(SocketObject* self, String* host, int32_t port, MethodEnv* env)
{
    Socket__init(self, env);
    // The event is made before the attempt starts, while host and port are at hand: onTimeout gets
    // neither and just dispatches what is stored here. Each connect replaces the event of the one
    // before.
    String* text = native::Socket_internalGetSecurityErrorMessage(self, host, port);
    Atom event = constructApi(self, ClassNumber::SecurityErrorEvent,
        { stringAtom(self->core()->internConstantString("securityError")), falseAtom, falseAtom, stringAtom(text),
            intAtom(self->core(), 0) });
    storeRef(self->m_slots._timeoutEvent, reinterpret_cast<generated::ErrorEventObject*>(atomObject(event)));
    TimerObject* timer = self->m_slots._timeoutTimer;
    // Reset stops a timer still running from an earlier connect, so the new attempt gets its full
    // time. The delay is read from _timeout at this point, so a time-out changed later counts from
    // the next connect.
    Timer_reset(timer, env);
    Timer_delay_set(timer, self->m_slots._timeout, env);
    // The clock starts before the native connect, so time spent inside that call counts too.
    Timer_start(timer, env);
    native::Socket_internalConnect(self, host, port);
}

uint32_t Socket_timeout_get(SocketObject* self, MethodEnv*) { return self->m_slots._timeout; }

void Socket_timeout_set(SocketObject* self, uint32_t value, MethodEnv*)
{
    // Values below the minimum are raised without an error: 100 is kept as 250, while 250 and
    // 30000 stay as they are. A running timer is not touched.
    self->m_slots._timeout = value < kMinTimeoutMs ? kMinTimeoutMs : value;
}

void Socket_onTimeout(SocketObject* self, tapestry::TimerEventObject*, MethodEnv* env)
{
    // Stopped first, before any branch can return or run script, because the timer would otherwise
    // tick again after the same delay.
    native::Timer_stop(self->m_slots._timeoutTimer);
    // For such callers the time-out is reported through the native error path, and the stored
    // security error event is not dispatched.
    if (native::Socket_wasCalledByAppContent(self, self->core()->internConstantString("orb2.0"))) {
        native::Socket_internalOnError(self, 0);
        return;
    }
    // Connected and without a failure means the attempt succeeded in time, so the tick is ignored.
    // A failure, or a socket still not connected, goes on to the stored event.
    if (!native::Socket_didFailureOccur(self) && native::Socket_connected_get(self))
        return;
    if (auto* event = reinterpret_cast<tapestry::EventObject*>(self->m_slots._timeoutEvent))
        EventDispatcher_dispatchEvent(self, event, env);
}

void Socket_close(SocketObject* self, MethodEnv* env)
{
    // Makes sure there is a timer to stop, even when the constructor was skipped.
    Socket__init(self, env);
    TimerObject* timer = self->m_slots._timeoutTimer;
    // The timer is stopped before the native close, so a socket closed while still connecting
    // doesn't report a time-out afterwards.
    native::Timer_stop(timer);
    Timer_reset(timer, env);
    native::Socket_internalClose(self);
}

// The null host keeps the base constructor from connecting, so the port of 0 is never used; a
// script has to call connect itself.
void SecureSocket_constructor(SecureSocketObject* self, MethodEnv* env) { Socket_constructor(self, nullptr, 0, env); }

void SecureSocket_classInit(SecureSocketClass* self, MethodEnv*)
{
    // The position in this array is the constant's value: SSL_OK is 0, SSL_CERT_EXPIRED is 5 and
    // SSL_CERT_API_ERROR is 12. The order must match kCertificateStatus, which is indexed by the
    // same numbers, or a result would be reported with another result's status.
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
    // Until the transport has set a result there is nothing to translate, and "unknown" keeps that
    // state apart from "invalid".
    if (!native::SecureSocket_getConnectionResultSet(self))
        return self->core()->internConstantString("unknown");
    return SecureSocket_connectionResultToCertStatus(self, native::SecureSocket_getConnectionResult(self), env);
}

String* SecureSocket_connectionResultToCertStatus(SecureSocketObject* self, uint32_t result, MethodEnv*)
{
    // The bound check keeps the index inside the table's 13 entries: 5 gives "expired", 12 gives
    // "invalid" from the table, and 13 or more gives "invalid" from the fallback.
    const char* status = result < std::size(kCertificateStatus) ? kCertificateStatus[result] : "invalid";
    return self->core()->internConstantString(status);
}

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

using tapestry::ServerSocketClass;
using tapestry::ServerSocketObject;

void ServerSocket_constructor(ServerSocketObject* self, MethodEnv*)
{
    // The check runs before the base constructor here, the other way round from the sensor
    // classes, so an error it raises leaves the dispatcher part untouched.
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

namespace mvmplus::api::compiled {

using tapestry::XMLSocketClass;
using tapestry::XMLSocketObject;

namespace {

// The private socket and buffer, made by the constructor (a null receiver error before).
SocketObject* xmlSocketOf(XMLSocketObject* self)
{
    if (!self->m_slots._internalSocket)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return self->m_slots._internalSocket;
}

// Adds a method of the XMLSocket as a listener on the private socket. The closure carries self as
// its receiver, and the method is taken from self's table, so a subclass's override is used.
// _internalSocket must already be set, since it is used here without a null test.
void listenOnSocket(XMLSocketObject* self, const char* type, uint32_t dispatchId)
{
    MethodEnv* method = self->vtable()->requireMethodEnv(dispatchId);
    auto* listener
        = reinterpret_cast<FunctionObject*>(MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
    native::EventDispatcher_addEventListener(
        self->m_slots._internalSocket, self->core()->internConstantString(type), listener, false, 0, false);
}

} // namespace

void XMLSocket_constructor(XMLSocketObject* self, String* host, int32_t port, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
    ClassClosure* byteArrays = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    // The first element is the receiver and isn't counted, so the argument count passed to
    // construct is 0.
    Atom argv[1] = { byteArrays->toAtom() };
    // The receive buffer and the byte count are ready before the socket exists, because
    // scanAndSendEvent needs both as soon as data arrives.
    storeRef(self->m_slots._rcvBuffer, static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv))));
    self->m_slots._bytesInPacket = 0;
    // A null host travels as a null string, and Socket_constructor then doesn't connect.
    Atom socket = constructApi(
        self, ClassNumber::Socket, { host ? stringAtom(host) : nullStringAtom, intAtom(self->core(), port) });
    storeRef(self->m_slots._internalSocket, SocketObject::fromAtom(socket));
    // These four events are passed on as they are; socketData goes to the scanner instead, because
    // a block of received bytes need not match one message.
    for (const char* type : { "close", "connect", "ioError", "securityError" })
        listenOnSocket(self, type, Dispatch::XMLSocket_reflectEvent);
    listenOnSocket(self, "socketData", Dispatch::XMLSocket_scanAndSendEvent);
}

void XMLSocket_classInit(XMLSocketClass*, MethodEnv*) { }

void XMLSocket_connect(XMLSocketObject* self, String* host, int32_t port, MethodEnv*)
{
    // Goes through the private socket's method table, with a null host handed on as null; this
    // starts the socket's own time-out as well.
    callOwn(xmlSocketOf(self), Dispatch::Socket_connect,
        { host ? stringAtom(host) : nullStringAtom, intAtom(self->core(), port) });
}

// The text of an XML value is its markup, of anything else its toString; then the zero byte.
void XMLSocket_send(XMLSocketObject* self, Atom object, MethodEnv*)
{
    Toplevel* top = self->toplevel();
    // Null and undefined have no method to call, so they are refused first, each with its own
    // error, before the socket is touched.
    if (atomIsNullOrUndefined(object))
        top->throwTypeError(atomIsUndefined(object) ? kErrorUndefinedTermAccess : kErrorNullObjectAccess);
    SocketObject* socket = xmlSocketOf(self);
    // The two methods differ for XML with simple content: for <a>hi</a>, toString gives just "hi"
    // while toXMLString keeps the tags.
    bool xml = top->builtinClass(kClassXML)->isInstance(object);
    // The conversion can run script code and throw. It is finished before the first write, so a
    // failure leaves no half message in the socket's output.
    String* text = atomToString(self->core(), events::callPublic(self, object, xml ? "toXMLString" : "toString"));
    // Writes the bare UTF-8 bytes with no length in front; the zero byte is what marks the end.
    // Sending "hi" puts out three bytes: 68 69 00 in hex.
    native::Socket_writeUTFBytes(socket, text);
    native::Socket_writeByte(socket, 0);
    native::Socket_flush(socket);
}

void XMLSocket_close(XMLSocketObject* self, MethodEnv* env) { Socket_close(xmlSocketOf(self), env); }

bool XMLSocket_connected_get(XMLSocketObject* self, MethodEnv*)
{
    return native::Socket_connected_get(xmlSocketOf(self));
}

int32_t XMLSocket_timeout_get(XMLSocketObject* self, MethodEnv* env)
{
    // The casts here and in the setter keep the bits, so values up to 2147483647 pass unchanged.
    // The socket's minimum applies as well: setting 100 reads back as 250.
    return static_cast<int32_t>(Socket_timeout_get(xmlSocketOf(self), env));
}

void XMLSocket_timeout_set(XMLSocketObject* self, int32_t value, MethodEnv* env)
{
    Socket_timeout_set(xmlSocketOf(self), static_cast<uint32_t>(value), env);
}

void XMLSocket_reflectEvent(XMLSocketObject* self, tapestry::EventObject* event, MethodEnv*)
{
    // Dispatches the private socket's event again on the XMLSocket, where the script's listeners
    // are, through the method table so that an override of dispatchEvent sees it.
    callOwn(self, Dispatch::EventDispatcher_dispatchEvent, { event ? event->toAtom() : nullObjectAtom });
}

// Everything the socket holds is appended after the partial message; each zero byte then ends a
// message, delivered before the next byte is looked at; the partial message left moves to the front.
void XMLSocket_scanAndSendEvent(XMLSocketObject* self, generated::ProgressEventObject*, MethodEnv*)
{
    SocketObject* socket = xmlSocketOf(self);
    ByteArrayObject* received = self->m_slots._rcvBuffer;
    if (!received)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    ByteArrayBuffer& buffer = received->buffer();
    // Between calls the buffer's position, its length and _bytesInPacket are all equal to the size
    // of the partial message, so new bytes belong exactly here.
    const uint32_t start = buffer.position();
    // A length of 0 asks readBytes for everything available. With nothing available the call is
    // skipped and the scan below finds no new bytes.
    if (native::Socket_bytesAvailable_get(socket) != 0)
        native::Socket_readBytes(socket, received, buffer.position(), 0);
    // bytesAvailable counts from the position, so it has to stand at the start of the new bytes
    // when end is worked out. With "ab" left over and "c", 0, "d" received, start is 2, 3 bytes
    // are available and end is 5.
    buffer.setPosition(start);
    const uint32_t scanned = self->m_slots._bytesInPacket;
    const uint32_t end = buffer.bytesAvailable() + scanned;
    uint32_t consumed = 0;
    // Scanning starts after the old partial bytes, which are known to hold no zero. The length is
    // read again on each pass, so the loop stops if the buffer gets shorter during a delivery.
    for (uint32_t i = scanned; i < end && i < buffer.length(); ++i) {
        // Counts the bytes of the current message including its zero, hence packet - 1 for the
        // text. In the example the zero at index 3 makes packet 4 and the message "abc". A zero on
        // its own makes packet 1 and delivers an empty message.
        uint32_t packet = ++self->m_slots._bytesInPacket;
        if (buffer.data()[i] != 0)
            continue;
        // The text is copied out before delivery, so it doesn't depend on the buffer while the
        // handler runs.
        std::string message(reinterpret_cast<const char*>(buffer.data()) + consumed, packet - 1);
        buffer.setPosition(consumed + packet);
        self->deliverMessage(message);
        consumed += packet;
        self->m_slots._bytesInPacket = 0;
    }
    const uint32_t partial = self->m_slots._bytesInPacket;
    if (partial > 0) {
        // The pointer is taken after the last delivery, when no more script runs before the copy.
        // Copying upwards is right even where the ranges overlap, since the target is never behind
        // the source. In the example consumed is 4 and partial is 1, so "d" moves from index 4 to
        // 0.
        uint8_t* bytes = buffer.writableData();
        for (uint32_t i = 0; i < partial; ++i)
            bytes[i] = bytes[consumed + i];
    }
    // Restores the state the next call starts from: length and position both equal to the partial
    // size, 1 in the example and 0 when the data ended with a zero byte.
    buffer.setLength(partial);
    buffer.setPosition(partial);
}

} // namespace mvmplus::api::compiled
