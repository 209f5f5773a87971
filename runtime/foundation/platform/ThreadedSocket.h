#pragma once

#include "runtime/foundation/containers/LumenString.h"
#include "runtime/foundation/platform/NetworkSocket.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/foundation/platform/TcpSocket.h"

#include <atomic>
#include <cstdint>

namespace tapestry {

// A socket connection whose name lookup and connect run on its own thread, while every state change,
// read, write and report happens on the player's thread in service, called by the network service
// pass. One connection per object.
class ThreadedSocket : public NetworkSocket {
public:
    static constexpr int32_t kConnectTimeoutMs = 15000;
    static constexpr int32_t kLegacyReadBufferBytes = 1024;
    static constexpr int32_t kReadBufferBytes = 65536;
    // A read that found no complete data yet: nothing to deliver, nothing closed.
    static constexpr int32_t kReadWouldBlock = -2;

    explicit ThreadedSocket(ASyncPlayer* player, ASyncManager* registry = nullptr);
    // An accepted connection: connected from the start, non-blocking.
    ThreadedSocket(ASyncPlayer* player, int acceptedFd, ASyncManager* registry = nullptr);
    // Cancels and closes the socket (a connect in progress returns), then waits for the thread.
    ~ThreadedSocket() override;

    // Cancels and closes the socket so that a connect in progress ends.
    void abort() override;
    // Only from the closed state: starts the lookup and connect (state 1).
    bool connectToHost(const char* host, int32_t port) override;
    // Starts the connect to the address (state 2).
    bool connectToAddress(const SocketAddress& address, const char* host, int32_t port) override;
    const LumenString& host() const override { return m_host; }
    int32_t port() const override { return m_port; }
    const SocketAddress& address() const override { return m_address; }
    int32_t socketWrite(const unsigned char* data, int32_t length) override { return write(data, length); }
    void socketClose() override { close(); }
    ThreadedSocket* asThreadedSocket() override { return this; }

    virtual int32_t write(const void* data, int32_t length);
    // Marks the socket cancelled and closes it.
    virtual void close();
    virtual int32_t read(void* buffer, int32_t size);
    std::string localAddressText() const { return m_socket.localAddressText(); }
    std::string remoteAddressText() const { return m_socket.remoteAddressText(); }
    int32_t localPort() const { return m_socket.localPort(); }
    int32_t remotePort() const { return m_socket.remotePort(); }

    // The player thread's turn: applies the connect result, times out a connect running past 15 s,
    // flushes output and delivers what arrived.
    virtual void service();

    TcpSocket& socket() { return m_socket; }
    int32_t connectResult() const { return m_connectResult.load(); }

protected:
    // The connect thread's work (a subclass adds its handshake).
    virtual void runConnect();
    // Connects by address or by host; on success by host, records the address reached.
    bool connectSocket();
    // 1 when there is input to read, 0 when not, -1 when the test failed.
    virtual int inputReadiness() { return m_socket.isReadable(); }
    virtual int32_t readBufferSize();
    void setConnectResult(int32_t result) { m_connectResult.store(result); }
    void markConnectStart();
    // Ends the connect thread; every destructor in the hierarchy calls it before its members go.
    void stopConnectThread();

private:
    static int connectThreadMain(void* self);
    void startConnectThread();

    TSafeThread m_thread;
    bool m_connectByAddress = false;
    TcpSocket m_socket;
    LumenString m_host;
    SocketAddress m_address;
    int32_t m_port = -1;
    // -1 none pending, 0 failed, 3 connected; written by the connect thread.
    std::atomic<int32_t> m_connectResult { -1 };
    std::atomic<int32_t> m_connectStartMs { 0 };
    PlatformEvent m_event;
};

// The network service pass: services the player's threaded sockets that are not cancelled. Stops when
// the player is missing or closing; skips them while the player holds the pass back.
void serviceNetworkObjects(ASyncManager& registry, ASyncPlayer* player);

} // namespace tapestry
