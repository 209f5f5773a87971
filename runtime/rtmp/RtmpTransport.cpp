/*
 * Carries an RTMP connection's bytes over a plain socket, a TLS socket, a socket through a proxy
 * or the HTTP tunnel. connect drops the former transport, then sets m_kind and the output limit;
 * from then on m_kind decides whether read, write and close go to m_tunnel or to m_socket, where a
 * proxy tunnel counts as a socket. The socket pointer is replaced or taken away only under
 * m_socketLock, because interrupt uses it from other threads. A TLS or proxy failure that has a
 * status code is queued with the owner, while connect itself just returns false.
 */
#include "runtime/rtmp/RtmpTransport.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/StreamClientSocket.h"
#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/net/PlatformHttpClient.h"

namespace mvmplus {

using tapestry::StreamClientSocket;

namespace {

constexpr int32_t kWriteWaitMs = 5000;
constexpr int32_t kHandshakeMs = 15000;

// The failure code of a TLS handshake's outcome.
int32_t tlsConnectCode(int32_t handshake)
{
    switch (handshake) {
    case tapestry::kTlsOk:
        return RtmpTransport::kTlsConnected;
    case tapestry::kTlsContextFailed:
        return 1;
    case tapestry::kTlsCertificateExpired:
        return 2;
    case tapestry::kTlsBadCertificate:
    case tapestry::kTlsInvalidChain:
    case tapestry::kTlsCertificateNotYetValid:
        return 3;
    case tapestry::kTlsHostNameMismatch:
        return 4;
    case tapestry::kTlsCertificateRevoked:
        return 5;
    case tapestry::kTlsUnknownRoot:
        return 6;
    case tapestry::kTlsUnavailable:
        return 9;
    // Code 0 has no status text, so connect then fails without queuing a status.
    case tapestry::kTlsNoHandshake:
        return 0;
    // Any outcome not listed above counts as a general handshake failure.
    default:
        return 7;
    }
}

} // namespace

const char* tlsFailureStatusCode(int32_t code)
{
    switch (code) {
    case 1:
        return "NetConnection.Connect.CertificateAPIError";
    case 2:
        return "NetConnection.Connect.CertificateExpired";
    case 3:
        return "NetConnection.Connect.CertificateInvalid";
    case 4:
        return "NetConnection.Connect.CertificatePrincipalMismatch";
    case 5:
        return "NetConnection.Connect.CertificateRevoked";
    case 6:
        return "NetConnection.Connect.CertificateUntrustedSigner";
    case 7:
        return "NetConnection.Connect.SSLHandshakeFailed";
    case 9:
        return "NetConnection.Connect.SSLNotAvailable";
    // Covers 0 (no handshake took place) and kTlsConnected; connect queues nothing for null.
    default:
        return nullptr;
    }
}

RtmpTransport::RtmpTransport(RtmpTransportOwner& owner)
    : m_owner(owner)
    , m_tunnel(owner)
{
}

// With a tunnel session open, close still calls the owner (wakeWriter, tunnelPlayer), so the owner
// must outlive the transport.
RtmpTransport::~RtmpTransport() { close(); }

int32_t RtmpTransport::startTls(const std::string& host)
{
    // Support depends on the player's API level, or on the initial level when there is no player.
    // Without it the answer is 9 before any handshake starts.
    tapestry::ASyncPlayer* player = m_owner.tunnelPlayer();
    if (!tapestry::tlsSupported(player ? player->apiLevel() : tapestry::ASyncPlayer::kInitialApiLevel))
        return 9;
    return tlsConnectCode(m_socket->startTls(host, kHandshakeMs));
}

bool RtmpTransport::connect(const std::string& host, int32_t port, ConnectProtocol protocol, bool tls, bool viaProxy)
{
    if (m_owner.hasCloseReason())
        return false;
    // Must come before m_kind changes: close looks at the old kind to tell whether a tunnel
    // session has to be ended.
    close();
    m_kind = kSocket;
    m_usingTls = false;
    switch (protocol) {
    case ConnectProtocol::Rtmp:
        m_outputLimit = kSocketOutputLimit;
        return viaProxy ? proxyConnect(host, port, false) : openSocket(host, port);
    case ConnectProtocol::Rtmps:
        if (tls) {
            m_outputLimit = kSocketOutputLimit;
            const bool open = viaProxy ? proxyConnect(host, port, true) : openSocket(host, port);
            // A socket that did not open gives 0, so no TLS status is queued for a plain connect
            // failure.
            const int32_t code = open ? startTls(host) : 0;
            if (code == kTlsConnected) {
                m_usingTls = true;
                return true;
            }
            close();
            // proxyConnect may have left kProxyTunnel here.
            m_kind = kSocket;
            if (const char* status = tlsFailureStatusCode(code))
                m_owner.queueStatusCode(status);
            return false;
        }
        // rtmps without direct TLS shares the tunnel case, which tells the two apart by protocol.
        [[fallthrough]];
    case ConnectProtocol::Rtmpt:
        m_outputLimit = kTunnelOutputLimit;
        m_kind = protocol == ConnectProtocol::Rtmps ? kHttpsTunnel : kHttpTunnel;
        if (m_tunnel.open(host, port, protocol == ConnectProtocol::Rtmps))
            return true;
        // Back to a socket kind with no socket, so that read and write answer -1 instead of going
        // to a tunnel without a session.
        m_kind = kSocket;
        return false;
    case ConnectProtocol::Rtmfp:
        // No peer-to-peer host is built: the attempt fails.
        m_outputLimit = kSocketOutputLimit;
        return false;
    default:
        return false;
    }
}

bool RtmpTransport::proxyConnect(const std::string& host, int32_t port, bool tls)
{
    std::string proxyHost;
    int32_t proxyPort = 0;
    // Without a proxy for the host the attempt fails; there is no fallback to a direct connection.
    if (!tapestry::systemProxyFor(host, tls, proxyHost, proxyPort))
        return false;
    if (!openSocket(proxyHost, proxyPort))
        return false;
    // Content before version 17 writes a space before the line end.
    tapestry::ASyncPlayer* player = m_owner.tunnelPlayer();
    const int32_t version = player ? player->contentVersion() : tapestry::ASyncPlayer::kLatestContentVersion;
    const std::string request
        = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1" + (version < 17 ? " " : "") + "\r\n\r\n";
    std::string reply;
    if (m_socket->write(request.data(), static_cast<int32_t>(request.size()), kWriteWaitMs) > 0) {
        // The reply's head, a byte at a time so that nothing of the tunnel is taken with it.
        tapestry::ASyncPlayer* clock = player;
        const int32_t start = clock ? clock->getTimerMillis() : tapestry::getTimerMs();
        // Ends at the blank line after the head, at the byte limit, on a read error or on the
        // timeout. The clock is looked at only when a read brought nothing.
        while (reply.size() < kProxyReplyBytes && reply.find("\r\n\r\n") == std::string::npos) {
            uint8_t byte;
            int32_t got = m_socket->read(&byte, 1, kReadWaitMs);
            if (got < 0)
                break;
            if (got == 1)
                reply.push_back(static_cast<char>(byte));
            else if ((clock ? clock->getTimerMillis() : tapestry::getTimerMs()) - start > kProxyReplyMs)
                break;
        }
    }
    // In "HTTP/1.1 200 OK" the status is the three characters from index 9, so at least 12
    // characters are needed. A shorter or empty reply gives an empty status and takes the failure
    // path below.
    const std::string status = reply.size() > 11 ? reply.substr(9, 3) : std::string();
    if (status == "200") {
        m_kind = kProxyTunnel;
        return true;
    }
    if (status == "401")
        m_owner.queueStatusCode("NetConnection.Connect.ProxyAuthFailed");
    close();
    return false;
}

bool RtmpTransport::openSocket(const std::string& host, int32_t port)
{
    StreamClientSocket* socket;
    {
        // The pointer is stored before the blocking connect so that interrupt can cancel it. The
        // connect itself runs without the lock, or interrupt would have to wait for it to finish.
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_socket = std::make_unique<StreamClientSocket>();
        socket = m_socket.get();
    }
    if (socket->connect(host, port, m_combinePackets))
        return true;
    close();
    return false;
}

int32_t RtmpTransport::read(uint8_t* buffer, int32_t max)
{
    if (isTunnel())
        return m_tunnel.read(buffer, max);
    return m_socket ? m_socket->read(buffer, max, kReadWaitMs) : -1;
}

int32_t RtmpTransport::write(const uint8_t* bytes, int32_t length)
{
    if (isTunnel())
        return m_tunnel.sendRequest("/send", bytes, length);
    return m_socket ? m_socket->write(bytes, length, kWriteWaitMs) : -1;
}

void RtmpTransport::interrupt()
{
    // m_kind is neither atomic nor locked, so it is not consulted here: the tunnel and the socket
    // are both told, whichever is in use.
    m_tunnel.interrupt();
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (m_socket)
        m_socket->cancel();
}

void RtmpTransport::close()
{
    if (isTunnel())
        m_tunnel.close();
    std::unique_ptr<StreamClientSocket> socket;
    {
        // Only the move happens under the lock. An interrupt on another thread finds either a live
        // socket or null, and does not wait while the socket closes. A second close finds null and
        // does nothing to the socket.
        std::lock_guard<std::mutex> guard(m_socketLock);
        socket = std::move(m_socket);
    }
    if (socket)
        socket->close();
}

} // namespace mvmplus
