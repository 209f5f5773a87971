#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_st SSL;

namespace tapestry {

class TcpSocket;

// The stream socket of the streaming transport: a polling socket used from the transport's socket
// thread and the player thread. Every operation holds the socket's recursive lock, so close cannot
// release the connection under a running read or write.
class CFStreamSocket {
public:
    // The answer of connectSecure for an established secure connection.
    static constexpr int32_t kSecureConnected = 10;
    // The pause of receive while no bytes are there.
    static constexpr int32_t kPollPauseMs = 20;
    // The longest a secure connect waits for the peer during the handshake.
    static constexpr int32_t kHandshakeTimeoutMs = 15000;

    CFStreamSocket();
    ~CFStreamSocket();
    CFStreamSocket(const CFStreamSocket&) = delete;
    CFStreamSocket& operator=(const CFStreamSocket&) = delete;

    // True when the connection opened; a connected socket is closed first.
    bool connect(const char* host, int32_t port);
    // Connects and negotiates TLS 1.2 or later; the peer's chain must verify against the trust store
    // and be issued for the host. 10 when the secure connection stands; else 0, with the socket closed.
    int32_t connectSecure(const char* host, int32_t port);
    int32_t startTlsOnConnected() { return 0; }
    // The count read; 0 after a pause of 20 ms when nothing is there (also at the end of the stream);
    // -1 before connect, after close or on failure.
    int32_t receive(void* buffer, int32_t capacity);
    // The count written; 0 at once when the socket cannot take bytes; -1 without a connection or on
    // failure.
    int32_t send(const void* bytes, int32_t length);
    void close();

    bool isSecure();
    // The PEM file of the certificate authorities that secure connections trust; empty (the default)
    // for the system's CA store.
    void setTrustFile(const std::string& path);

private:
    bool handshake(const char* host);

    std::recursive_mutex m_lock;
    std::unique_ptr<TcpSocket> m_socket;
    SSL* m_session = nullptr;
    std::string m_trustFile;
};

// Platform answers: secure sockets are available; the platform start-up and teardown hooks do nothing.
inline int32_t secureSocketsAvailable() { return 1; }
inline void platformStartupHook() { }
inline void platformTeardownHook() { }

} // namespace tapestry
