#pragma once

#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/RtmptTunnel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tapestry {
class StreamClientSocket;
} // namespace tapestry

namespace mvmplus {

// What the transports ask of the RTMP connection they carry, besides what its tunnel asks.
class RtmpTransportOwner : public RtmptTunnelOwner {
public:
    // True once the connection has a close reason: no further attempt starts.
    virtual bool hasCloseReason() = 0;
    // A status code for the connection's status queue (delivered with level "status").
    virtual void queueStatusCode(const std::string& code) = 0;

protected:
    ~RtmpTransportOwner() = default;
};

// The status code a failed TLS connect reports (by the transport's failure code), or null.
const char* tlsFailureStatusCode(int32_t code);

// The bytes of an RTMP connection over one of its transports: a TCP socket (rtmp), the same with TLS
// (rtmps), a TCP socket through an HTTP proxy's CONNECT tunnel, or the HTTP tunnel (rtmpt, and rtmps
// when TLS is not used directly). One attempt at a time; read only from the receive thread, write
// only from the write thread.
class RtmpTransport {
public:
    enum Kind : int32_t { kSocket = 0, kHttpTunnel = 1, kHttpsTunnel = 2, kProxyTunnel = 3 };
    static constexpr int32_t kSocketOutputLimit = 4096;
    static constexpr int32_t kTunnelOutputLimit = 8192;
    // The codes of a TLS connect: success, and the failures tlsFailureStatusCode knows.
    static constexpr int32_t kTlsConnected = 10;
    // How long a read waits for bytes before it answers 0.
    static constexpr int32_t kReadWaitMs = 20;
    // A proxy's answer to CONNECT: at most this many bytes, within this long.
    static constexpr size_t kProxyReplyBytes = 256;
    static constexpr int32_t kProxyReplyMs = 10000;

    explicit RtmpTransport(RtmpTransportOwner& owner);
    ~RtmpTransport();
    RtmpTransport(const RtmpTransport&) = delete;
    RtmpTransport& operator=(const RtmpTransport&) = delete;

    // One attempt for the protocol (rtmp, rtmpt, rtmps; with tls, rtmps goes over TLS directly, else
    // through the HTTPS tunnel), through the host's proxy with viaProxy: true when it stands.
    bool connect(const std::string& host, int32_t port, ConnectProtocol protocol, bool tls, bool viaProxy);
    // A socket to the host through the proxy the host's settings give, opened with CONNECT.
    bool proxyConnect(const std::string& host, int32_t port, bool tls);
    // Bytes read; 0 when nothing came after a short wait (the tunnel: when its session ended); -1
    // when the transport is closed or failed.
    int32_t read(uint8_t* buffer, int32_t max);
    // Bytes taken, or -1.
    int32_t write(const uint8_t* bytes, int32_t length);
    // Once the connection's receive and write threads have ended (interrupt makes them return).
    void close();
    // Any thread: a blocked read or write returns.
    void interrupt();

    void setCombinePackets(bool combine) { m_combinePackets = combine; }
    int32_t kind() const { return m_kind; }
    bool usingTls() const { return m_usingTls; }
    int32_t outputLimit() const { return m_outputLimit; }
    RtmptTunnel& tunnel() { return m_tunnel; }

private:
    bool isTunnel() const { return m_kind == kHttpTunnel || m_kind == kHttpsTunnel; }
    // A new socket connected to the host (closed again when the connect fails).
    bool openSocket(const std::string& host, int32_t port);
    // A TLS handshake on the open socket, for the host: kTlsConnected or a failure code.
    int32_t startTls(const std::string& host);

    RtmpTransportOwner& m_owner;
    RtmptTunnel m_tunnel;
    std::mutex m_socketLock; // the socket pointer, which interrupt reads from any thread
    std::unique_ptr<tapestry::StreamClientSocket> m_socket;
    int32_t m_kind = kSocket;
    bool m_usingTls = false;
    int32_t m_outputLimit = kSocketOutputLimit;
    bool m_combinePackets = false;
};

} // namespace mvmplus
