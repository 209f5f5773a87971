#pragma once

#include "runtime/foundation/platform/SocketAddress.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tapestry {

// A stream socket. Connects are blocking calls for a connect thread, but cancel ends one at once: the
// connect waits with poll on the socket and on a wake-up descriptor that cancel signals.
class TcpSocket {
public:
    TcpSocket();
    // Closes.
    virtual ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    virtual bool isOpen() const { return m_fd.load() != -1; }
    // Resolves the host and connects to its addresses in order; unless keepNagle, TCP_NODELAY is set.
    virtual bool connectToHost(const char* host, int32_t port, bool keepNagle);
    virtual bool close();
    // recv: an orderly shutdown reads as -1 on a blocking socket and as 0 on a non-blocking one.
    virtual int32_t read(void* buffer, int32_t size);
    virtual int32_t write(const void* data, int32_t length);
    virtual std::string localAddressText() const;
    virtual std::string remoteAddressText() const;
    virtual int32_t localPort() const;
    virtual int32_t remotePort() const;

    bool connectToAddress(const SocketAddress& address);
    // Adopts an accepted descriptor.
    void attach(int fd);
    // The SO_ERROR value, or -1 when it cannot be read.
    int pendingError() const;
    // 1 readable (or at end), 0 not readable or not open, -1 poll failed.
    int isReadable() const;
    // Waits until the socket is ready for reading or writing: 1 ready, 0 time-out, -1 failure, cancel or
    // no peer any more. A negative time-out waits without limit.
    int waitReady(bool forWrite, int32_t timeoutMs) const;
    bool setNonBlocking();
    // Stops a connect in progress and every later one; the socket stays as it is until closed.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    int descriptor() const { return m_fd.load(); }
    const SocketAddress& remoteAddress() const { return m_remote; }
    const SocketAddress& localAddress() const { return m_local; }

private:
    // Connects the new descriptor, waiting with poll; closes it on failure or cancel.
    bool connectDescriptor(int fd, const void* address, uint32_t length);
    void recordLocalAddress(int fd);

    std::atomic<bool> m_cancelled { false };
    std::atomic<int> m_fd { -1 };
    bool m_blocking = true;
    SocketAddress m_remote;
    SocketAddress m_local;
    mutable std::mutex m_closeLock;
    int m_wakeFd;
};

} // namespace tapestry
