/*
 * Implements UDP sockets for script code as a layer of rules over one platform socket. The natives
 * at the end forward to DatagramSocketImpl, which checks arguments, resolves numeric host text and
 * drives the DatagramReceiver that bindTo obtains from the player's platform services. connect,
 * receive and send bind a wildcard address themselves when the script has not bound yet.
 * Datagrams, errors and the loss of the platform socket come back through the client callbacks,
 * which turn them into events on the owner. The state goes from unbound to bound to closed, and a
 * closed socket cannot be bound again.
 */
#include "runtime/api/natives/DatagramSocketObject.h"

#include "generated/api/ApiLibrary/DatagramSocket.h"
#include "generated/api/ApiLibrary/Ids/DatagramSocketDataEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ServerSocketObject.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/MvmCore.h"

#include <netdb.h>
#include <string>
#include <sys/socket.h>

namespace tapestry {

namespace {

using mvmplus::Atom;

constexpr int32_t kLastPort = 65535;

addrinfo* resolveDatagramAddress(AddressInfoHolder& holder, const std::string& host, int32_t port)
{
    // AI_NUMERICHOST restricts the text to numeric addresses, so a host name gives no result
    // instead of a name lookup; callers report that as an invalid parameter. AF_UNSPEC lets the
    // text itself decide between IPv4 and IPv6.
    return resolveAddress(holder, host.c_str(), port, AI_NUMERICHOST | AI_PASSIVE, AF_UNSPEC, SOCK_DGRAM, IPPROTO_UDP);
}

// A null script string becomes empty text, so callers handle a missing and an empty address with
// one test.
std::string textOf(mvmplus::String* value) { return value ? mvmplus::utf8Text(value) : std::string(); }

// An address made only of "0", "." and ":" names no peer ("0.0.0.0", "::").
bool namesAPeer(const std::string& address) { return address.find_first_not_of("0.:") != std::string::npos; }

// The wildcard of the family a first resolved address is of.
const char* wildcardFor(const addrinfo* address) { return address->ai_family == AF_INET ? "0.0.0.0" : "::"; }

} // namespace

// Stores the owner and nothing more; the platform socket is made later, in bindTo.
DatagramSocketImpl::DatagramSocketImpl(DatagramSocketObject* owner)
    : m_owner(owner)
{
}

// A destructor does not reach overrides in derived classes, so a refined stop has to run earlier.
// ~DatagramSocketObject does that through the virtual call, after which this one finds m_socket
// null.
DatagramSocketImpl::~DatagramSocketImpl() { DatagramSocketImpl::stop(false); }

bool DatagramSocketImpl::isSupported(CorePlayer* player) const { return player && player->apiLevel() > 30; }

DatagramSocketClass::~DatagramSocketClass() = default;

bool DatagramSocketClass::isSupported()
{
    // The null owner is enough here because isSupported looks just at the player passed to it,
    // which is found through the class object.
    if (!m_support)
        m_support = std::make_unique<DatagramSocketImpl>(nullptr);
    return m_support->isSupported(PlayerMvmCore::corePlayerFromObject(this));
}

void DatagramSocketImpl::bind(int32_t port, mvmplus::String* address)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(m_owner);
    // m_socket is tested besides m_bound because a failed platform bind leaves the socket in place
    // with m_bound still false.
    if (m_bound || m_closed || m_socket)
        toplevel->throwIOError(kErrorInvalidSocket);
    // The cast folds both limits into one test: -1 becomes 4294967295 and fails. Port 0 passes and
    // leaves the choice of a free port to the system.
    if (static_cast<uint32_t>(port) > kLastPort)
        toplevel->throwPlayerError(mvmplus::kClassRangeError, kErrorInvalidSocketPort, {});
    std::string host = textOf(address);
    bindTo(host.empty() ? "0.0.0.0" : host.c_str(), port);
}

// Shared by bind and by the implicit binds of connect, receive and send. The address is resolved
// before a socket is made, so bad host text leaves the object free to try again; once m_socket is
// set, a failure blocks later binds.
void DatagramSocketImpl::bindTo(const char* host, int32_t port)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(m_owner);
    if (m_closed || m_socket)
        toplevel->throwIOError(kErrorInvalidSocket);
    AddressInfoHolder resolved;
    addrinfo* first = resolveDatagramAddress(resolved, host, port);
    if (!first)
        toplevel->throwArgumentError(mvmplus::kErrorInvalidParameter);
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_owner);
    auto* factory = player ? player->platformServices().datagramSocket : nullptr;
    DatagramReceiver* socket = factory ? factory(player, &player->registry()) : nullptr;
    if (!socket)
        toplevel->throwIOError(kErrorInvalidSocket);
    m_socket = socket;
    socket->link(this);
    m_closePending = true;
    // A socket that binds no address stays, so that later binds fail too until it is closed.
    if (!socket->bind(first))
        toplevel->throwIOError(kErrorInvalidSocket);
    m_bound = true;
}

void DatagramSocketImpl::connect(mvmplus::String* address, int32_t port)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(m_owner);
    // Cleared ahead of the checks, so a connect that throws leaves isConnected false even if an
    // earlier one had succeeded.
    m_connected = false;
    if (port < 1 || port > kLastPort)
        toplevel->throwPlayerError(mvmplus::kClassRangeError, kErrorInvalidSocketPort, {});
    std::string host = textOf(address);
    AddressInfoHolder resolved;
    addrinfo* peer = namesAPeer(host) ? resolveDatagramAddress(resolved, host, port) : nullptr;
    if (!peer)
        toplevel->throwArgumentError(mvmplus::kErrorInvalidParameter);
    if (m_bound) {
        std::string local;
        int32_t localPortNumber = 0;
        if (!m_socket || !m_socket->getLocalAddress(&local, &localPortNumber))
            toplevel->throwIOError(kErrorInvalidSocket);
        bool localIsIpv6 = local.find(':') != std::string::npos;
        if (localIsIpv6 != (peer->ai_family == AF_INET6))
            toplevel->throwIOError(kErrorInvalidSocket);
    } else {
        // An unbound socket takes the wildcard of the peer's own family, so the family check above
        // is not needed on this path. bindTo throws on failure, hence m_socket is set afterwards.
        bindTo(wildcardFor(peer), 0);
    }
    if (!m_socket->connect(peer))
        toplevel->throwIOError(kErrorInvalidSocket);
    m_connected = true;
}

// Starts delivery, binding the IPv4 wildcard on a system-chosen port first if needed. A script
// that wants IPv6 datagrams has to bind an IPv6 address before. After close, bindTo throws because
// m_closed is set.
void DatagramSocketImpl::receive()
{
    if (!m_bound)
        bindTo("0.0.0.0", 0);
    if (!m_socket || !m_bound || !m_socket->startReceiving())
        PlayerToplevel::of(m_owner)->throwIOError(kErrorInvalidSocket);
}

void DatagramSocketImpl::close()
{
    // Closing before a bind, or a second time, is an error. The early throw leaves m_closed
    // untouched, so a socket that was not yet bound can still be bound afterwards.
    if (!m_socket)
        PlayerToplevel::of(m_owner)->throwIOError(kErrorInvalidSocket);
    // A close the script asked for reports nothing.
    m_closePending = false;
    stop(true);
}

void DatagramSocketImpl::send(
    mvmplus::ByteArrayObject* bytes, uint32_t offset, uint32_t length, mvmplus::String* address, int32_t port)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(m_owner);
    if (!bytes)
        toplevel->throwArgumentError(mvmplus::kErrorNullParameter, "bytes");
    uint32_t size = bytes->buffer().length();
    // An offset past the end is pulled back to the end, and length 0 means the rest of the array.
    // With 100 bytes, offset 40 and length 0 give count 60; length 61 throws. Comparing with size
    // - start avoids the wraparound that start + count could have.
    uint32_t start = offset < size ? offset : size;
    uint32_t count = length ? length : size - start;
    if (count > size - start)
        toplevel->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    // Nothing to send ends the call before the address is looked at, so an empty send neither
    // reports a bad address nor binds the socket.
    if (count == 0)
        return;
    std::string host = textOf(address);
    DatagramSendResult result;
    if (m_connected) {
        // The peer is fixed by connect, so naming a destination as well is refused; the null
        // passed below stands for that peer.
        if (!host.empty() || port != 0)
            toplevel->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorSendWhileConnected, {});
        result = m_socket->send(bytes->buffer().data() + start, static_cast<int32_t>(count), nullptr);
    } else {
        if (host.empty())
            toplevel->throwArgumentError(mvmplus::kErrorInvalidParameter);
        if (port < 1 || port > kLastPort)
            toplevel->throwPlayerError(mvmplus::kClassRangeError, kErrorInvalidSocketPort, {});
        AddressInfoHolder resolved;
        addrinfo* destination = resolveDatagramAddress(resolved, host, port);
        if (!destination)
            toplevel->throwArgumentError(mvmplus::kErrorInvalidParameter);
        // The implicit bind comes after the destination is resolved, because its family decides
        // which wildcard to bind.
        if (!m_bound)
            bindTo(wildcardFor(destination), 0);
        if (!m_socket)
            toplevel->throwIOError(kErrorInvalidSocket);
        // The bytes stay where they are while the system copies them.
        result = m_socket->send(bytes->buffer().data() + start, static_cast<int32_t>(count), destination);
    }
    // An oversized datagram is handed to the socket as an error to post, not thrown at the caller.
    // Other failures throw, with an id that depends on whether the socket is connected.
    if (result == DatagramSendResult::TooLarge)
        m_socket->postError(kErrorSocketMessageTooLong);
    else if (result == DatagramSendResult::Failed)
        toplevel->throwIOError(m_connected ? kErrorSocketError : kErrorInvalidSocket);
}

// Null before a platform socket exists and after close. It asks the platform socket, so a bind to
// port 0 can be followed by localPort to learn the port in use.
mvmplus::String* DatagramSocketImpl::localAddress()
{
    if (!m_socket)
        return nullptr;
    std::string text;
    int32_t port = 0;
    m_socket->getLocalAddress(&text, &port);
    return m_owner->core()->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

mvmplus::String* DatagramSocketImpl::remoteAddress()
{
    if (!m_socket)
        return nullptr;
    std::string text;
    int32_t port = 0;
    m_socket->getRemoteAddress(&text, &port);
    return m_owner->core()->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

int32_t DatagramSocketImpl::localPort() { return m_socket ? m_socket->getLocalPort() : 0; }

int32_t DatagramSocketImpl::remotePort() { return m_socket ? m_socket->getRemotePort() : 0; }

// Idempotent teardown used by close and by the destructors. Even without a platform socket it
// marks the object closed for good.
void DatagramSocketImpl::stop(bool dispatchClose)
{
    if (DatagramReceiver* socket = m_socket) {
        // Cleared before the calls below, so a datagramReceiverDestroyed arriving during the
        // teardown returns at once instead of reporting a second close.
        m_socket = nullptr;
        // The thread sees the stop within one receive wait; the player reaps the target afterwards.
        socket->stopReceiving();
        socket->close();
        // The link is cut after the socket is closed and before the event, so listeners run when
        // the old socket no longer refers to this client.
        socket->unlink();
        if (dispatchClose)
            dispatchCloseIfPending();
    }
    m_connected = false;
    m_bound = false;
    m_closed = true;
    m_closePending = false;
}

void DatagramSocketImpl::dispatchCloseIfPending()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_owner);
    // No event goes out once the player is closing or when the script asked for the close itself.
    if (!m_closePending || !player || player->isClosing())
        return;
    // Reset before dispatching, so a listener that leads back here does not cause a second "close"
    // event.
    m_closePending = false;
    m_owner->dispatchSimpleEvent(m_owner->core()->internConstantString("close"), false, false);
}

void DatagramSocketImpl::datagramReceived(DatagramMessage& message)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(m_owner);
    mvmplus::MvmCore* core = m_owner->core();
    // Holds the owner while listeners run, since they may drop the last script reference to it.
    m_owner->incrementRef();
    mvmplus::ClassClosure* byteArrays = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    Atom arrayArgv[1] = { byteArrays->toAtom() };
    auto* data = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArrays->construct(0, arrayArgv)));
    data->buffer().write(message.data.get(), static_cast<uint32_t>(message.length));
    // Writing moved the position to the end; listeners expect to read from the first byte.
    data->buffer().setPosition(0);
    // The bytes now live in the ByteArray, so the message's own buffer is released before script
    // runs.
    message.data.reset();
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::DatagramSocketDataEvent);
    // Slot 0 holds the class and is not counted, which is why nine slots go with the 8 passed to
    // construct. Slots 1 to 8 are type, two false flags, source address and port, local address
    // and port, and the data.
    Atom argv[9] = { cls->toAtom(), mvmplus::stringAtom(core->internConstantString("data")), mvmplus::falseAtom,
        mvmplus::falseAtom,
        mvmplus::stringAtom(
            core->newStringUTF8(message.sourceAddress.c_str(), static_cast<int32_t>(message.sourceAddress.size()))),
        mvmplus::intAtom(core, message.sourcePort),
        mvmplus::stringAtom(
            core->newStringUTF8(message.localAddress.c_str(), static_cast<int32_t>(message.localAddress.size()))),
        mvmplus::intAtom(core, message.localPort), data->toAtom() };
    Atom event = cls->construct(8, argv);
    if (EventObject* object = EventObject::fromAtom(event))
        m_owner->dispatchPrepared(object);
    m_owner->decrementRef();
}

void DatagramSocketImpl::datagramError(int32_t errorId)
{
    m_owner->dispatchIOErrorEvent(m_owner->core()->internConstantString("ioError"), false, false, errorId, nullptr);
}

void DatagramSocketImpl::datagramReceiverDestroyed()
{
    // A null m_socket means stop has already let go of the socket and settled the close event.
    if (!m_socket)
        return;
    dispatchCloseIfPending();
    m_socket = nullptr;
    m_connected = false;
    m_bound = false;
    m_closed = true;
}

// The implementation receives a pointer to an object still under construction, which works because
// its constructor stores it without calling through it.
DatagramSocketObject::DatagramSocketObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_impl(std::make_unique<DatagramSocketImpl>(this))
{
}

// Collected: no event can run while the collector sweeps.
DatagramSocketObject::~DatagramSocketObject() { m_impl->stop(false); }

void DatagramSocketObject::checkConstruction() { checkSocketSandbox(this); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DatagramSocketClass;
using tapestry::DatagramSocketObject;

// The natives below add no checks; null strings and null byte arrays are passed on for
// DatagramSocketImpl to judge.
bool DatagramSocket_static_isSupported_get(DatagramSocketClass* self) { return self->isSupported(); }

void DatagramSocket_bind(DatagramSocketObject* self, int32_t localPort, String* localAddress)
{
    self->impl().bind(localPort, localAddress);
}

void DatagramSocket_connect(DatagramSocketObject* self, String* remoteAddress, int32_t remotePort)
{
    self->impl().connect(remoteAddress, remotePort);
}

void DatagramSocket_receive(DatagramSocketObject* self) { self->impl().receive(); }

void DatagramSocket_close(DatagramSocketObject* self) { self->impl().close(); }

void DatagramSocket_send(
    DatagramSocketObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, String* address, int32_t port)
{
    self->impl().send(bytes, offset, length, address, port);
}

bool DatagramSocket_connected_get(DatagramSocketObject* self) { return self->impl().isConnected(); }

bool DatagramSocket_bound_get(DatagramSocketObject* self) { return self->impl().isBound(); }

String* DatagramSocket_localAddress_get(DatagramSocketObject* self) { return self->impl().localAddress(); }

int32_t DatagramSocket_localPort_get(DatagramSocketObject* self) { return self->impl().localPort(); }

String* DatagramSocket_remoteAddress_get(DatagramSocketObject* self) { return self->impl().remoteAddress(); }

int32_t DatagramSocket_remotePort_get(DatagramSocketObject* self) { return self->impl().remotePort(); }

} // namespace mvmplus::api::native
