// Socket and SecureSocket: the caller's checks before a connection, the events of the native
// socket, and the natives (typed reads and writes, AMF values, endian and object encoding).

#include "runtime/api/natives/SocketObject.h"

#include "generated/api/ApiLibrary/Ids/X509Certificate.h"
#include "generated/api/ApiLibrary/SecureSocket.h"
#include "generated/api/ApiLibrary/Socket.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/CertificateObjects.h"
#include "runtime/api/natives/NativeSocket.h"
#include "runtime/api/natives/ServerSocketObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>
#include <vector>

namespace tapestry {

namespace {

// The networkingMode value at which internalConnect refuses to connect.
constexpr int32_t kNoNetworking = 2;
// First content version that gets outputProgress events; older content gets none.
constexpr int32_t kOutputProgressVersion = 13;
// The content version has to be above this one for the "orb2.0" tag to count, so 8 is the first
// that does.
constexpr int32_t kAppContentTagVersion = 7;

mvmplus::String* newText(mvmplus::MvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

// Keeps a socket alive while its native socket may still report.
class SocketKeepAlive final : public tbgc::GCRoot {
public:
    // Registers as a root of the collector that owns the socket, so the socket stays marked even
    // when script has dropped its last reference.
    explicit SocketKeepAlive(SocketObject* socket)
        : GCRoot(tbgc::GCObject::gcOf(socket), Exact {})
        , m_socket(socket)
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(m_socket);
        return true;
    }

private:
    // A plain pointer, which is why gcTrace has to mark it by hand.
    SocketObject* m_socket;
};

SocketObject::SocketObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

SocketObject::~SocketObject()
{
    // Collected (or the heap goes): no event can run now.
    if (NativeSocket* native = m_native) {
        // Cleared before the close: if the native socket reports back through nativeDetached, the
        // pointers no longer match and the call returns without running letGo on an object being
        // destroyed.
        m_native = nullptr;
        native->close();
    }
    // The root goes without the decrementRef that letGo would make, as the object is already on
    // its way out.
    m_keeper.reset();
}

SocketObject* SocketObject::fromAtom(mvmplus::Atom atom)
{
    return dynamic_cast<SocketObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

// Takes two holds, a collector root and a reference count. m_keeper doubles as the marker that
// both are held, so repeated calls count once.
void SocketObject::keepAlive()
{
    if (m_keeper)
        return;
    m_keeper = std::make_unique<SocketKeepAlive>(this);
    incrementRef();
}

// Undoes keepAlive, and does nothing when no hold is taken. The decrement may release the last
// reference, so callers that still need the object afterwards hold a reference of their own.
void SocketObject::letGo()
{
    if (!m_keeper)
        return;
    m_keeper.reset();
    // While the whole heap is being torn down, reference counts are left alone.
    if (!tbgc::GCObject::gcOf(this)->isDestroyingAllObjects())
        decrementRef();
}

// Uses the first source that exists: the context that last asked to connect, the context the
// socket was made in, the player, and finally the newest known version.
int32_t SocketObject::contentVersion() const
{
    if (m_callerContext)
        return m_callerContext->contentVersion();
    if (SecurityContext* maker = securityContext())
        return maker->contentVersion();
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(const_cast<SocketObject*>(this));
    return player ? player->contentVersion() : ASyncPlayer::kLatestContentVersion;
}

// Kept here as well as in the native socket, so the setting can be made and read back while there
// is no connection.
void SocketObject::setEndian(uint32_t endian)
{
    m_endian = endian;
    if (m_native)
        m_native->setEndian(endian);
}

void SocketObject::setObjectEncoding(uint32_t encoding)
{
    m_objectEncoding = encoding;
    if (m_native)
        m_native->setObjectEncoding(encoding);
}

// The gate for natives that need a connection. The throw does not return, so the reference is
// valid when the caller gets it.
NativeSocket& SocketObject::requireNative()
{
    if (!m_native)
        toplevel()->throwIOError(kErrorInvalidSocket);
    return *m_native;
}

void SocketObject::prepareConnect(SecurityContext* caller)
{
    // Recorded before any check, because contentVersion and Socket_wasCalledByAppContent judge the
    // socket by this caller later on.
    m_callerContext = caller;
    closeNative();
}

void SocketObject::internalConnect(mvmplus::String* host, int32_t port)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    SecurityContext* caller = toplevel->currentSecurityContext();
    // Runs ahead of the checks, so a connect that is then refused has already closed the previous
    // connection.
    prepareConnect(caller);
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    std::string callerUrl = caller->getFinalUrl();
    // The order of the checks decides which error script sees: networking mode, then port, then
    // the local-file sandbox.
    if (player && player->networkingMode() == kNoNetworking)
        toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorSandboxNetworkingDisallowed,
            { callerUrl.c_str(), "lumen.net::Socket.connect", "none" });
    // The cast folds both limits into one test: -1 becomes 4294967295 and is refused, while 0 and
    // 65535 pass.
    if (static_cast<uint32_t>(port) >= 65536)
        toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorInvalidSocketPort, {});
    std::string target;
    if (host && host->length() > 0) {
        target = mvmplus::utf8Text(host);
        m_host = target;
    } else {
        // With a null or empty host the connection goes to the domain the caller came from.
        caller->getDomain(caller->url(), target, true);
    }
    if (caller->getSandboxType() == kSandboxLocalWithFile)
        toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorLocalFileContentSocket, {});
    connect(target, port, NativeSocket::kNoAddress);
}

void SocketObject::connect(const std::string& host, int32_t port, int32_t addressSource)
{
    // Closes any connection left when this is called without prepareConnect; with no native socket
    // it does nothing.
    closeNative();
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player)
        toplevel()->throwIOError(kErrorInvalidSocket);
    // didFailureOccur returns this flag once the native socket is gone, so a result from an
    // earlier attempt has to be cleared.
    m_securityFailure = false;
    // Attached before connecting, so m_native and the keep-alive are in place if the attempt
    // reports at once.
    attach(NativeSocket::create(this, player, false));
    m_native->connect(host, port, addressSource);
}

// For a descriptor that is already connected: the native socket is built around it and no connect
// call follows.
void SocketObject::attachAcceptedConnection(int fd)
{
    closeNative();
    m_securityFailure = false;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    attach(NativeSocket::create(this, player, false, fd));
}

void SocketObject::attach(NativeSocket* native)
{
    m_native = native;
    keepAlive();
}

void SocketObject::nativeDetached(NativeSocket* native, bool securityFailure)
{
    // A report from a native socket that has since been replaced is ignored. If A is closed and B
    // attached, a late report from A must not clear B or drop the hold that B needs.
    if (m_native != native)
        return;
    // Copied out because the native socket can no longer be asked after this.
    m_securityFailure = securityFailure;
    m_native = nullptr;
    // Comes last, since it may release the final reference to this object.
    letGo();
}

// m_native is not cleared here; that is the job of nativeDetached.
void SocketObject::closeNative()
{
    if (NativeSocket* native = m_native)
        native->close();
}

void SocketObject::internalClose()
{
    // Closing a socket that has no connection is an IOError.
    NativeSocket& native = requireNative();
    // Script run while an AMF object is being read or written may call close. That is refused,
    // because the running reader or writer still uses the native socket.
    if (amfDepth > 0)
        toplevel()->throwIOError(kErrorInvalidSocket);
    // A transport still connecting reports its failed connect, which may close or replace the native
    // socket; a connected one closes without a peer-close report.
    incrementRef();
    native.transport().setState(NetworkSocket::Closed, true);
    // The state change may have run listeners. The close goes ahead just when the same native
    // socket is still attached; otherwise the reference may be to one that is gone.
    if (m_native == &native)
        native.close();
    // Balances the increment above, which kept the object alive across the listeners and letGo.
    decrementRef();
}

// While a native socket exists it is asked to give up the attempt and then for its flag;
// afterwards the flag saved by nativeDetached answers.
bool SocketObject::didFailureOccur()
{
    if (!m_native)
        return m_securityFailure;
    m_native->requestAbandon();
    return m_native->securityFailure();
}

void SocketObject::stopTimeoutTimer()
{
    if (TimerObject* timer = m_slots._timeoutTimer)
        timer->stop();
}

void SocketObject::onConnected()
{
    // Stopped before the listeners run, so a slow connect handler cannot run into the timeout.
    stopTimeoutTimer();
    // The listeners' time counts as the sampler's "[connectEvent]".
    mvmplus::CallStackNode frame(core(), mvmplus::pseudoFrameName(core(), "[connectEvent]"));
    dispatchSimpleEvent(core()->internConstantString("connect"), false, false);
}

void SocketObject::onData(uint32_t count)
{
    // The count goes in as the loaded amount; the total is 0, as a stream has no known length.
    dispatchProgressEvent(core()->internConstantString("socketData"), false, false, count, 0);
}

void SocketObject::onClosed()
{
    // closeNative can lead to letGo, which may drop the last reference, so one is held for the
    // whole method.
    incrementRef();
    dispatchSimpleEvent(core()->internConstantString("close"), false, false);
    // Follows the event, so the native socket is still attached when the listeners start.
    closeNative();
    decrementRef();
}

// Content of version 12 gets no event, content of version 13 does.
void SocketObject::onOutputProgress(uint32_t pending, uint32_t total)
{
    if (contentVersion() < kOutputProgressVersion)
        return;
    dispatchProgressEvent(core()->internConstantString("outputProgress"), false, false, pending, total);
}

// Also reached from script through Socket_internalOnError. The listeners hear of the error, with
// the host as its text, before the native socket is closed.
void SocketObject::onError()
{
    incrementRef();
    stopTimeoutTimer();
    dispatchIOErrorEvent(
        core()->internConstantString("ioError"), false, false, kErrorSocketError, newText(core(), m_host));
    closeNative();
    decrementRef();
}

void SecureSocketObject::internalConnect(mvmplus::String* host, int32_t port)
{
    // Cleared ahead of the base class's checks, so even a refused connect does not leave the
    // previous connection's result looking current.
    connectionResultSet = false;
    SocketObject::internalConnect(host, port);
}

// Follows the steps of SocketObject::connect, but asks NativeSocket::create for the secure kind
// and hands over the certificates before the attempt starts, so they are there for the handshake.
void SecureSocketObject::connect(const std::string& host, int32_t port, int32_t addressSource)
{
    closeNative();
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player)
        toplevel()->throwIOError(kErrorInvalidSocket);
    NativeSocket* native = NativeSocket::create(this, player, true);
    // The lists stay on this object too, and so serve a later connection as well.
    native->trustedCertificates = trustedCertificates;
    native->untrustedCertificates = untrustedCertificates;
    attach(native);
    native->connect(host, port, addressSource);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::NativeSocket;
using tapestry::SocketObject;

namespace {

[[noreturn]] void throwNullArgument(SocketObject* self, const char* name)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, kErrorNullParameter, { name });
}

// Throws an IOError without a connection. Most natives call reader or writer first, so on a closed
// socket that error wins over one for a null argument.
mvmplus::DataInput& reader(SocketObject* self) { return self->requireNative(); }
mvmplus::DataOutput& writer(SocketObject* self) { return self->requireNative(); }

// Holds the AMF nesting count up while an object is read or written.
struct AmfScope {
    // internalClose refuses while the count is above 0. Nested objects add to it, so it gets back
    // to 0 when the outermost read or write ends.
    explicit AmfScope(SocketObject* socket)
        : self(socket)
    {
        ++self->amfDepth;
    }
    // Runs during unwinding too, so an exception thrown by the AMF code does not leave the socket
    // impossible to close.
    ~AmfScope() { --self->amfDepth; }
    // A copy would lower the count a second time, from 1 to 0 and then to -1.
    AmfScope(const AmfScope&) = delete;
    AmfScope& operator=(const AmfScope&) = delete;
    SocketObject* self;
};

// The address natives are for application content.
tapestry::ThreadedSocket* addressSource(SocketObject* self)
{
    // Comes before the null test, so a caller that is not allowed gets the error even on a closed
    // socket. The address natives turn a null result into null or 0.
    tapestry::checkSocketSandbox(self);
    return self->native() ? self->native()->transport().asThreadedSocket() : nullptr;
}

String* addressText(SocketObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

String* Socket_internalGetSecurityErrorMessage(SocketObject* self, String* host, int32_t port)
{
    tapestry::SecurityContext* caller = tapestry::PlayerToplevel::of(self)->currentSecurityContext();
    std::string url = caller->getFinalUrl();
    // Host and port are joined as "host:port"; a null host with port 80 reads "null:80".
    std::string target = (host ? utf8Text(host) : std::string("null")) + ":" + std::to_string(port);
    auto* core = static_cast<tapestry::PlayerMvmCore*>(self->core());
    // Builds the text and returns it; nothing is thrown here.
    return core->formatErrorMessage(
        tapestry::kErrorSandboxLoadData, { addressText(self, url), addressText(self, target) });
}

void Socket_internalConnect(SocketObject* self, String* host, int32_t port) { self->internalConnect(host, port); }

bool Socket_didFailureOccur(SocketObject* self) { return self->didFailureOccur(); }

bool Socket_connected_get(SocketObject* self) { return self->native() && self->native()->isConnected(); }

void Socket_internalClose(SocketObject* self) { self->internalClose(); }

void Socket_internalOnError(SocketObject* self, int32_t) { self->onError(); }

bool Socket_wasCalledByAppContent(SocketObject* self, String* version)
{
    // The context saved by the last connect takes precedence over the code running now, which may
    // be a different caller.
    tapestry::SecurityContext* caller
        = self->callerContext() ? self->callerContext() : tapestry::PlayerToplevel::of(self)->currentSecurityContext();
    if (!caller || !caller->isApplicationContent())
        return false;
    // Without a version tag, any application content qualifies.
    if (!version || version->length() == 0)
        return true;
    // With the tag "orb2.0", content version 8 gives true and 7 gives false; any other tag gives
    // false.
    return version->equalsLatin1("orb2.0") && caller->contentVersion() > tapestry::kAppContentTagVersion;
}

String* Socket_localAddress_get(SocketObject* self)
{
    tapestry::ThreadedSocket* transport = addressSource(self);
    return transport ? addressText(self, transport->localAddressText()) : nullptr;
}

String* Socket_remoteAddress_get(SocketObject* self)
{
    tapestry::ThreadedSocket* transport = addressSource(self);
    return transport ? addressText(self, transport->remoteAddressText()) : nullptr;
}

int32_t Socket_localPort_get(SocketObject* self)
{
    tapestry::ThreadedSocket* transport = addressSource(self);
    return transport ? transport->localPort() : 0;
}

int32_t Socket_remotePort_get(SocketObject* self)
{
    tapestry::ThreadedSocket* transport = addressSource(self);
    return transport ? transport->remotePort() : 0;
}

// Gives 0 on a closed socket, where the typed reads throw an IOError.
uint32_t Socket_bytesAvailable_get(SocketObject* self) { return self->native() ? self->native()->bytesAvailable() : 0; }

uint32_t Socket_bytesPending_get(SocketObject* self) { return self->native() ? self->native()->bytesPending() : 0; }

void Socket_flush(SocketObject* self) { self->requireNative().flush(); }

uint32_t Socket_objectEncoding_get(SocketObject* self) { return self->objectEncoding(); }

void Socket_objectEncoding_set(SocketObject* self, uint32_t version)
{
    // Just the two AMF formats, 0 and 3, are accepted.
    if (version != 0 && version != 3)
        self->toplevel()->throwArgumentErrorNamed(kErrorParameterNotAccepted, "objectEncoding");
    self->setObjectEncoding(version);
}

String* Socket_endian_get(SocketObject* self)
{
    // Any value other than kLittleEndian is reported as "bigEndian".
    return self->core()->internConstantString(
        self->endian() == DataIOBase::kLittleEndian ? "littleEndian" : "bigEndian");
}

void Socket_endian_set(SocketObject* self, String* type)
{
    if (!type)
        throwNullArgument(self, "endian");
    // The names have to match exactly, case included; a refused name leaves the setting unchanged.
    if (type->equalsLatin1("bigEndian"))
        self->setEndian(DataIOBase::kBigEndian);
    else if (type->equalsLatin1("littleEndian"))
        self->setEndian(DataIOBase::kLittleEndian);
    else
        self->toplevel()->throwArgumentErrorNamed(kErrorParameterNotAccepted, "type");
}

bool Socket_readBoolean(SocketObject* self) { return reader(self).readBoolean(); }
// The cast brings the sign back: byte 0xFF gives -1 here and 255 from Socket_readUnsignedByte.
int32_t Socket_readByte(SocketObject* self) { return static_cast<int8_t>(reader(self).readU8()); }
uint32_t Socket_readUnsignedByte(SocketObject* self) { return reader(self).readU8(); }
// Likewise for 16 bits: 0xFFFE gives -2 here and 65534 from the unsigned read.
int32_t Socket_readShort(SocketObject* self) { return static_cast<int16_t>(reader(self).readU16()); }
uint32_t Socket_readUnsignedShort(SocketObject* self) { return reader(self).readU16(); }
int32_t Socket_readInt(SocketObject* self) { return static_cast<int32_t>(reader(self).readU32()); }
uint32_t Socket_readUnsignedInt(SocketObject* self) { return reader(self).readU32(); }
double Socket_readDouble(SocketObject* self) { return reader(self).readDouble(); }

double Socket_readFloat(SocketObject* self)
{
    uint32_t bits = reader(self).readFloatBits();
    float value;
    // Copies the bit pattern instead of converting the number: 0x3FC00000 gives 1.5, which widens
    // to double without loss.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

String* Socket_readUTF(SocketObject* self) { return reader(self).readUTF(); }
String* Socket_readUTFBytes(SocketObject* self, uint32_t length) { return reader(self).readUTFBytes(length); }

String* Socket_readMultiByte(SocketObject* self, uint32_t length, String* charSet)
{
    mvmplus::DataInput& input = reader(self);
    if (!charSet)
        throwNullArgument(self, "charSet");
    // Bounded by what has arrived before anything is allocated.
    input.checkAvailable(length);
    Toplevel* toplevel = self->toplevel();
    uint32_t codePage = toplevel->codePageOfCharSet(charSet);
    // The code page decides how many bytes are taken. The buffer, the read and the decoding all
    // use this count and not length.
    uint32_t consumed = Toplevel::multiByteReadLength(codePage, length);
    std::vector<uint8_t> bytes(consumed);
    input.read(bytes.data(), consumed);
    return toplevel->readMultiByte(bytes.data(), consumed, codePage);
}

void Socket_readBytes(SocketObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    mvmplus::DataInput& input = reader(self);
    if (!bytes)
        throwNullArgument(self, "bytes");
    input.readByteArray(bytes->buffer(), offset, length);
}

Atom Socket_readObject(SocketObject* self)
{
    mvmplus::DataInput& input = reader(self);
    // Decoding may run script; the scope makes a close from there fail while input is in use.
    AmfScope running(self);
    return self->toplevel()->readObject(input.objectEncoding(), static_cast<DataInput*>(&input));
}

void Socket_writeBoolean(SocketObject* self, bool value) { writer(self).writeBoolean(value); }
void Socket_writeByte(SocketObject* self, int32_t value) { writer(self).writeU8(value); }
void Socket_writeShort(SocketObject* self, int32_t value) { writer(self).writeU16(value); }
// The cast keeps the bits, so -1 goes out as 0xFFFFFFFF.
void Socket_writeInt(SocketObject* self, int32_t value) { writer(self).writeU32(static_cast<uint32_t>(value)); }
void Socket_writeUnsignedInt(SocketObject* self, uint32_t value) { writer(self).writeU32(value); }
void Socket_writeDouble(SocketObject* self, double value) { writer(self).writeDouble(value); }

void Socket_writeFloat(SocketObject* self, double value)
{
    // Rounds to single precision before the bits are taken, so a value such as 0.1 reads back
    // slightly changed.
    auto single = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof(bits));
    writer(self).writeFloatBits(bits);
}

void Socket_writeUTF(SocketObject* self, String* value)
{
    mvmplus::DataOutput& output = writer(self);
    if (!value)
        throwNullArgument(self, "value");
    output.writeUTF(value);
}

void Socket_writeUTFBytes(SocketObject* self, String* value)
{
    mvmplus::DataOutput& output = writer(self);
    if (!value)
        throwNullArgument(self, "value");
    output.writeUTFBytes(value);
}

void Socket_writeMultiByte(SocketObject* self, String* value, String* charSet)
{
    mvmplus::DataOutput& output = writer(self);
    if (!value)
        throwNullArgument(self, "value");
    if (!charSet)
        throwNullArgument(self, "charSet");
    Toplevel* toplevel = self->toplevel();
    std::string out;
    // The whole text is encoded into a buffer first, so an error on the way leaves nothing half
    // written to the socket.
    toplevel->writeMultiByte(value, toplevel->codePageOfCharSet(charSet), out);
    output.write(out.data(), static_cast<uint32_t>(out.size()));
}

void Socket_writeBytes(SocketObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    mvmplus::DataOutput& output = writer(self);
    if (!bytes)
        throwNullArgument(self, "bytes");
    output.writeByteArray(bytes->buffer(), offset, length);
}

void Socket_writeObject(SocketObject* self, Atom object)
{
    mvmplus::DataOutput& output = writer(self);
    // As in Socket_readObject, script run by the encoder cannot close the socket under it.
    AmfScope running(self);
    self->toplevel()->writeObject(output.objectEncoding(), static_cast<DataOutput*>(&output), object);
}

// ---- SecureSocket ----

using tapestry::SecureSocketClass;
using tapestry::SecureSocketObject;

bool SecureSocket_static_isSupported_get(SecureSocketClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    return player && tapestry::tlsSupported(player->apiLevel());
}

tapestry::X509CertificateObject* SecureSocket_serverCertificate_get(SecureSocketObject* self)
{
    NativeSocket* native = self->native();
    tapestry::TlsSocket* transport = native ? native->tlsTransport() : nullptr;
    // Null without a connection, without a TLS transport, or while the server's certificate has
    // not arrived.
    if (!transport || !transport->hasServerCertificate())
        return nullptr;
    ClassClosure* certificates
        = tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::X509Certificate);
    Atom argv[1] = { certificates->toAtom() };
    // Each read makes a new certificate object, which bind ties to this socket.
    auto* certificate = static_cast<tapestry::X509CertificateObject*>(atomObject(certificates->construct(0, argv)));
    certificate->bind(self);
    return certificate;
}

void SecureSocket_addBinaryChainBuildingCertificate(
    SecureSocketObject* self, ByteArrayObject* certificate, bool trusted)
{
    NativeSocket* native = self->native();
    tapestry::TlsSocket* transport = native ? native->tlsTransport() : nullptr;
    const ByteArrayBuffer* bytes = certificate ? &certificate->buffer() : nullptr;
    // The platform decides which certificates it takes (this one takes none).
    if (!bytes || !transport || !transport->addChainCertificate(bytes->data(), bytes->length(), trusted))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    // Reached after the platform took the certificate, so the lists hold accepted ones. The bytes
    // are copied because script may change its ByteArray later.
    std::vector<uint8_t> copy(bytes->data(), bytes->data() + bytes->length());
    (trusted ? self->trustedCertificates : self->untrustedCertificates).push_back(std::move(copy));
}

bool SecureSocket_getConnectionResultSet(SecureSocketObject* self) { return self->connectionResultSet; }

// Has a meaning for the current connection once connectionResultSet is true; a new connect clears
// that flag but leaves this number.
uint32_t SecureSocket_getConnectionResult(SecureSocketObject* self) { return self->connectionResult; }

} // namespace mvmplus::api::native

namespace mvmplus::api::check {

// A SecureSocket is made only where the platform offers TLS.
void SecureSocket(ClassClosure* cls)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(cls);
    // The same condition as isSupported, so where that is false, constructing a SecureSocket
    // throws.
    if (!player || !tapestry::tlsSupported(player->apiLevel()))
        tapestry::PlayerToplevel::of(cls)->throwPlayerError(
            kClassIllegalOperationError, tapestry::kErrorFeatureUnavailable, {});
}

} // namespace mvmplus::api::check
