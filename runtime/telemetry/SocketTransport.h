#pragma once

#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/telemetry/TelemetryTransport.h"

#include <cstdint>
#include <string>

namespace tapestry {

class PlayerTelemetry;
class SocketTransport;
class Telemetry;

// The socket of a telemetry transport: routes the socket's events to it and times its writes.
class TelemetrySocket final : public ThreadedSocket {
public:
    TelemetrySocket(SocketTransport* transport, ASyncPlayer* player, ASyncManager* registry);
    ~TelemetrySocket() override;

    void onConnect(bool failed) override;
    void onClose() override;
    void onDataReceived(int32_t kind, const unsigned char* data, int32_t length) override;
    // Writes what the connection takes and adds the time it took to the send time.
    int32_t flush() override;
    void service() override { ThreadedSocket::service(); }
    // A socket cancelled from outside (the player's shutdown of its message targets) leaves its
    // transport, since the registry deletes it.
    void onCancel() override;

    uint64_t sendTime = 0; // microseconds of the stream's clock
    bool closed = false; // detached from its transport: its events no longer count

private:
    SocketTransport* m_transport;
};

// The TCP connection of a player's telemetry stream to its profiling peer: connects to the host
// and port of the telemetry settings, buffers outgoing bytes in a non-blocking socket, measures the
// time spent sending, and reports received bytes and the end of the connection to its listener
// (the stream) and to the player's telemetry front. There is no reconnection.
class SocketTransport final : public TelemetryTransport {
public:
    SocketTransport(ASyncPlayer* player, const char* host, int32_t port, ASyncManager* registry = nullptr);
    ~SocketTransport() override;

    void attachListener(TelemetryTransportListener* listener) override { m_listener = listener; }
    bool open() override;
    int32_t close() override;
    bool isConnected() const override { return m_connected; }
    void send(const uint8_t* bytes, size_t length) override;
    void flush() override;
    size_t memoryUsed() const override;
    uint64_t takeSendTime() override;
    // One step of the connection on the calling thread, then the front's measurements and the
    // stream's tick. The player's network pass also services the socket.
    void service() override;

    // The stream whose clock times the sends, and the player's front (null when none).
    void setTelemetry(Telemetry* telemetry) { m_telemetry = telemetry; }
    Telemetry* telemetry() const { return m_telemetry; }
    void setFront(PlayerTelemetry* front) { m_front = front; }
    TelemetrySocket* socket() const { return m_socket; }
    const std::string& host() const { return m_host; }
    int32_t port() const { return m_port; }

private:
    friend class TelemetrySocket;
    void socketConnected(TelemetrySocket* socket);
    void socketClosed(TelemetrySocket* socket);
    void socketReceived(TelemetrySocket* socket, const unsigned char* data, int32_t length);
    void socketCancelled(TelemetrySocket* socket);

    TelemetryTransportListener* m_listener = nullptr;
    bool m_connected = false;
    std::string m_host;
    int32_t m_port;
    TelemetrySocket* m_socket = nullptr;
    ASyncPlayer* m_player;
    ASyncManager* m_registry;
    PlayerTelemetry* m_front = nullptr;
    Telemetry* m_telemetry = nullptr;
};

} // namespace tapestry
