#pragma once

#include "runtime/foundation/platform/TcpSocket.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

typedef struct ssl_st SSL;

namespace tapestry {

// A client connection driven by blocking calls from the threads of its owner (a network thread, a
// transfer's worker): a TCP connection, optionally with TLS on it (TLS 1.2 or later, the chain and the
// host's name verified as for TlsSocket). One thread may read while another writes; each TLS step
// holds the connection's lock, and waits for the peer happen without it. cancel, from any thread,
// makes a connect, a handshake or a wait in progress return at once, and every later call fail.
class StreamClientSocket {
public:
    StreamClientSocket();
    // Closes.
    ~StreamClientSocket();
    StreamClientSocket(const StreamClientSocket&) = delete;
    StreamClientSocket& operator=(const StreamClientSocket&) = delete;

    // Resolves the host and connects to its addresses in order; unless keepNagle, TCP_NODELAY is set.
    bool connect(const std::string& host, int32_t port, bool keepNagle = false);
    // A TLS client handshake on the connection, for the peer's name (or address): kTlsOk, or the
    // failure as a TlsHandshakeStatus. A handshake that does not end within timeoutMs fails.
    int32_t startTls(const std::string& peerName, int32_t timeoutMs);
    // Up to size bytes: the count read; 0 when nothing came within waitMs; -1 at the end of the
    // stream, on failure or once cancelled.
    int32_t read(void* buffer, int32_t size, int32_t waitMs);
    // Writes the whole length, waiting at most waitMs at a time for room: the length, or -1.
    int32_t write(const void* data, int32_t length, int32_t waitMs);
    // Any thread.
    void cancel();
    void close();

    bool isOpen() const { return m_socket.isOpen(); }
    bool usingTls() const { return m_session != nullptr; }

private:
    TcpSocket m_socket;
    std::mutex m_lock;
    SSL* m_session = nullptr; // under m_lock once the handshake has ended
};

} // namespace tapestry
