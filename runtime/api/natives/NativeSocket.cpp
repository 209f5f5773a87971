// The connection record of script sockets: the load check before any connect, the transport's
// reports turned into the owner's events, and the byte-stream layer over the received bytes and the
// transport's send buffer.

#include "runtime/api/natives/NativeSocket.h"

#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/net/IpAddress.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tapestry {

namespace {

// What the policy answer looks for behind a transport's id.
class SocketRecordHolder {
public:
    virtual NativeSocket* record() const = 0;

protected:
    // Protected and not virtual: a holder is reached by a cast from the transport and cannot be
    // deleted through this type.
    ~SocketRecordHolder() = default;
};

// A transport that hands its reports to its record, which it owns: the registry's deletion of the
// transport deletes the record.
template <typename Base> class SocketTransport final : public Base, public SocketRecordHolder {
public:
    // The record must not be null, since the reports and the destructor use it without a test. The
    // remaining arguments go to the base transport unchanged.
    template <typename... Arguments>
    explicit SocketTransport(NativeSocket* record, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...)
        , m_record(record)
    {
    }
    ~SocketTransport() override
    {
        // The connect thread may still use the transport's members: end it before the record goes.
        this->stopConnectThread();
        NativeSocket* record = m_record;
        m_record = nullptr;
        // The owner is told of the end while the record still exists; deleting first would pass it
        // a dangling pointer.
        record->transportDestroyed();
        delete record;
    }

    NativeSocket* record() const override { return m_record; }
    void onConnect(bool failed) override { m_record->onConnect(failed); }
    void onClose() override { m_record->onClose(); }
    void onOutputProgress(uint32_t pending, uint32_t totalSent) override
    {
        m_record->onOutputProgress(pending, totalSent);
    }
    void onDataReceived(int32_t kind, const unsigned char* data, int32_t length) override
    {
        m_record->onData(kind != 0, data, length);
    }

private:
    NativeSocket* m_record;
};

} // namespace

// The transport owns the record returned here, so the caller must not delete it. TLS is decided
// first, so acceptedFd counts only for a plain socket, where -1 means that there is no accepted
// descriptor and a fresh transport is made.
NativeSocket* NativeSocket::create(SocketObject* owner, CorePlayer* player, bool tls, int acceptedFd)
{
    NativeSocket* record = tls ? new TlsNativeSocket(owner, player, true) : new NativeSocket(owner, player, false);
    ASyncManager* registry = &player->registry();
    if (tls)
        record->m_transport = new SocketTransport<TlsSocket>(record, player, registry);
    else if (acceptedFd != -1)
        record->m_transport = new SocketTransport<ThreadedSocket>(record, player, acceptedFd, registry);
    else
        record->m_transport = new SocketTransport<ThreadedSocket>(record, player, registry);
    if (SecurityContext* caller = owner->callerContext())
        record->m_transport->setMovie(caller->getScriptPlayer());
    return record;
}

NativeSocket::NativeSocket(SocketObject* owner, CorePlayer* player, bool tls)
    : m_owner(owner)
    , m_player(player)
    , m_tls(tls)
{
    // Both settings are copied from the owner once, at construction.
    setEndian(owner->endian());
    setObjectEncoding(owner->objectEncoding());
}

NativeSocket::~NativeSocket() = default;

mvmplus::Toplevel* NativeSocket::toplevel() const { return m_owner ? m_owner->toplevel() : nullptr; }

uint32_t NativeSocket::bytesAvailable() const { return m_received.bytesAvailable(); }

void NativeSocket::read(void* destination, uint32_t count)
{
    checkAvailable(count);
    m_received.read(destination, count, false);
}

void NativeSocket::write(const void* source, uint32_t count) { m_transport->writeBytes(source, count); }

void NativeSocket::flush() { m_transport->flush(); }

bool NativeSocket::isConnected() const { return m_transport->state() == NetworkSocket::Connected; }

uint32_t NativeSocket::bytesPending() const
{
    // A cancelled transport reports 0 whatever its output buffer still holds.
    return m_transport->isCancelled() ? 0 : m_transport->output().bytesAvailable();
}

// The cast holds because create pairs a record whose m_tls is true with a TlsSocket transport and
// no other.
TlsSocket* NativeSocket::tlsTransport() const { return m_tls ? static_cast<TlsSocket*>(m_transport) : nullptr; }

int32_t NativeSocket::transportId() const { return m_transport->id(); }

void NativeSocket::transportDestroyed()
{
    if (m_owner)
        detach();
    m_transport = nullptr;
}

// The member is cleared before the owner is called, so a call that comes back into detach or close
// finds no owner and does not notify it a second time. The owner also learns here whether the
// connection ended for a security reason.
void NativeSocket::detach()
{
    SocketObject* owner = m_owner;
    m_owner = nullptr;
    if (owner)
        owner->nativeDetached(this, m_securityFailure);
}

void NativeSocket::close()
{
    // Detaching comes first, so reports the transport makes while it closes find no owner and
    // reach no script. The record itself lives on until its transport is deleted.
    detach();
    if (!m_transport)
        return;
    m_transport->socketClose();
    if (!m_transport->isCancelled())
        m_transport->cancel();
}

void NativeSocket::connect(const std::string& host, int32_t port, int32_t addressSource)
{
    checkPolicy(host, port, addressSource, false);
}

// Shared by the plain and the TLS connect. Nothing is connected here: the host and port are
// stored, a permission request is started, and onPolicyAnswer continues from the stored values.
// The tls argument selects the scheme of the target and whether the request demands TLS.
void NativeSocket::checkPolicy(const std::string& host, int32_t port, int32_t addressSource, bool tls)
{
    if (m_transport->isCancelled())
        return;
    m_host = host;
    m_port = port;
    SecurityContext* caller = m_owner ? m_owner->callerContext() : nullptr;
    std::string callerUrl = caller ? caller->getFinalUrl() : "";
    std::string target = std::string(tls ? "tlssocket://" : "xmlsocket://")
        + LoadPermissionRequest::canonicalSocketHost(host) + ":" + std::to_string(port);
    // Errors show the host as the script gave it, while the target uses its canonical form. For
    // host h and port 8080 the reported text is h:8080.
    std::string reported = host + ":" + std::to_string(port);
    if (!LoadPermissionRequest::socketsEnabledTo(m_player, host)) {
        if (SocketObject* owner = m_owner) {
            mvmplus::MvmCore* core = owner->core();
            // The event has to go out before close, which drops the owner.
            owner->dispatchSecurityErrorEvent(kErrorSandboxLoadData,
                core->newStringUTF8(callerUrl.data(), static_cast<int32_t>(callerUrl.size())),
                core->newStringUTF8(reported.data(), static_cast<int32_t>(reported.size())));
        }
        close();
        return;
    }
    // The answer finds this record through its transport's id: a record closed meanwhile is gone.
    ASyncManager* registry = &m_player->registry();
    int32_t id = transportId();
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        m_player, caller,
        [registry, id](LoadPermissionRequest& answered, bool allowed) {
            NetworkASync* target = findNetworkASync(*registry, id);
            // The cast gives null both for a null target and for a network object that holds no
            // socket record; in either case the answer is dropped.
            if (auto* holder = dynamic_cast<SocketRecordHolder*>(target))
                holder->record()->onPolicyAnswer(answered, allowed);
        },
        callerUrl.c_str(), target.c_str(), LoadPermissionRequest::siteRuleFor(caller));
    request->setReportUrls(callerUrl.c_str(), reported.c_str());
    request->needsData = true;
    request->needsHeaders = false;
    request->addressSource = addressSource;
    request->tlsRequired = tls;
    // An address this record already holds is handed to the request as text. Only the text is
    // used; the port and family that come with it are discarded.
    if (m_addressSource != kNoAddress && m_address.isValid()) {
        std::string text;
        int32_t addressPort = 0, family = 0;
        if (formatSocketAddress(m_address, &text, &addressPort, &family))
            request->address.parse(text, false);
    }
    // Comes last because the check needs every field above to be set; neither the request nor the
    // record is touched afterwards.
    request->checkLoadAllowed();
}

// Second half of checkPolicy. A permitted request connects to the address the check settled on, or
// by host name when it has none. Failure to start is reported to the owner at the end, while the
// result of a started connect arrives later through onConnect.
void NativeSocket::onPolicyAnswer(LoadPermissionRequest& request, bool allowed)
{
    if (m_transport->isCancelled())
        return;
    if (!allowed) {
        // The script half's timer asks didFailureOccur and reports it.
        m_securityFailure = true;
        return;
    }
    bool started;
    if (isKnownAddress(request.address)) {
        SocketAddress address;
        if (!LoadPermissionRequest::socketAddressOf(request.address, m_port, address)) {
            // A record that already has an address connects only to that same one. If it holds A
            // at port 8080 and the answer gives B at port 8080, the owner gets an error and no
            // connect starts; if the answer gives A again, the connect goes ahead.
            started = false;
        } else if (m_address.isValid() && !SocketAddress::equals(m_address, address)) {
            if (m_owner)
                m_owner->onError();
            return;
        } else {
            m_address = address;
            m_addressSource = request.addressSource;
            started = m_transport->connectToAddress(address, m_host.c_str(), m_port);
        }
    } else {
        // The transport resolves the name itself on this path, so m_address keeps its earlier
        // value.
        m_addressSource = kPolicyAddress;
        started = m_transport->connectToHost(m_host.c_str(), m_port);
    }
    // A cancelled transport or a missing owner leaves nobody to tell, so the failure then passes
    // silently.
    if (!started && !m_transport->isCancelled() && m_owner)
        m_owner->onError();
}

// The order of the tests matters: a failure on a site address is retried through the owner before
// it can count as an error, and an abandon request is looked at only once the connect has
// succeeded.
void NativeSocket::onConnect(bool failed)
{
    SocketObject* owner = m_owner;
    if (!owner)
        return;
    if (failed && m_addressSource == kSiteAddress) {
        // The address came from the site's earlier connection: the host is resolved afresh.
        owner->connect(m_host, m_port, kGivenAddress);
        return;
    }
    if (failed) {
        owner->onError();
        return;
    }
    if (m_abandonRequested) {
        // Set before the native side is closed, because detach passes this flag on to the owner.
        m_securityFailure = true;
        owner->closeNative();
        return;
    }
    owner->onConnected();
}

// With error set, the bytes and count are ignored.
void NativeSocket::onData(bool error, const uint8_t* bytes, int32_t count)
{
    SocketObject* owner = m_owner;
    if (!owner)
        return;
    if (error) {
        owner->onError();
        return;
    }
    // The bytes are stored before the owner hears of them, so a handler can read them at once. The
    // owner is given only the size of the new piece: with 3 bytes unread and 5 arriving, it is
    // told 5.
    m_received.write(bytes, static_cast<uint32_t>(count));
    owner->onData(static_cast<uint32_t>(count));
}

void NativeSocket::onClose()
{
    // After a close from this side the owner is already detached, so only a close it did not ask
    // for gets through.
    if (SocketObject* owner = m_owner)
        owner->onClosed();
}

void NativeSocket::onOutputProgress(uint32_t pending, uint32_t total)
{
    if (SocketObject* owner = m_owner)
        owner->onOutputProgress(pending, total);
}

void TlsNativeSocket::connect(const std::string& host, int32_t port, int32_t addressSource)
{
    checkPolicy(host, port, addressSource, true);
}

void TlsNativeSocket::onConnect(bool failed)
{
    // The handshake status is stored before the base class runs, because that calls the owner's
    // handlers, which may need it. It is stored for failed connects too.
    if (SocketObject* owner = this->owner()) {
        owner->connectionResult = static_cast<uint32_t>(tlsTransport()->handshakeStatus());
        owner->connectionResultSet = true;
    }
    NativeSocket::onConnect(failed);
}

} // namespace tapestry
