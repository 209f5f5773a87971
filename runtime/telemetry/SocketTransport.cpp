/*
 * Carries the telemetry stream over a threaded socket and drives the telemetry front from its
 * service() call. Socket events go from TelemetrySocket to the transport, which passes them to its
 * listener if the socket is still the current one. A socket serves one connection: open() makes a
 * new one, and a detached one has its closed flag set so that its late events are dropped.
 */
#include "runtime/telemetry/SocketTransport.h"

#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryFront.h"

namespace tapestry {

TelemetrySocket::TelemetrySocket(SocketTransport* transport, ASyncPlayer* player, ASyncManager* registry)
    : ThreadedSocket(player, registry)
    , m_transport(transport)
{
}

TelemetrySocket::~TelemetrySocket() { stopConnectThread(); }

void TelemetrySocket::onConnect(bool failed)
{
    // A detached socket can outlive the transport until the registry deletes it, so the flag is
    // tested before m_transport is touched.
    if (closed)
        return;
    if (failed)
        m_transport->socketClosed(this);
    else
        m_transport->socketConnected(this);
}

void TelemetrySocket::onClose()
{
    if (!closed)
        m_transport->socketClosed(this);
}

void TelemetrySocket::onDataReceived(int32_t kind, const unsigned char* data, int32_t length)
{
    if (closed)
        return;
    // Kind 0 carries data and kind 1 reports the end of the connection; other kinds, and empty
    // data, are ignored.
    if (kind == 0 && data && length > 0)
        m_transport->socketReceived(this, data, length);
    else if (kind == 1)
        m_transport->socketClosed(this);
}

void TelemetrySocket::onCancel()
{
    if (!closed)
        m_transport->socketCancelled(this);
}

int32_t TelemetrySocket::flush()
{
    Telemetry* telemetry = closed ? nullptr : m_transport->telemetry();
    if (!telemetry)
        return ThreadedSocket::flush();
    // The time spent in the base flush is added up in sendTime until takeSendTime() collects it.
    uint64_t before = telemetry->elapsedMicros();
    int32_t state = ThreadedSocket::flush();
    sendTime += telemetry->elapsedMicros() - before;
    return state;
}

SocketTransport::SocketTransport(ASyncPlayer* player, const char* host, int32_t port, ASyncManager* registry)
    : m_host(host ? host : "")
    , m_port(port)
    , m_player(player)
    , m_registry(registry)
{
    m_socket = new TelemetrySocket(this, m_player, m_registry);
}

SocketTransport::~SocketTransport()
{
    if (TelemetrySocket* socket = m_socket) {
        // Cleared before the delete, so that nothing reached from the socket's destructor finds it
        // as the current one.
        m_socket = nullptr;
        socket->closed = true;
        delete socket;
    }
}

bool SocketTransport::open()
{
    // Drops the socket of an earlier connection, or the unused one from the constructor.
    close();
    m_socket = new TelemetrySocket(this, m_player, m_registry);
    m_socket->closed = false;
    // True means the attempt was accepted; it is socketConnected() that marks the transport as
    // connected.
    if (m_socket->connectToHost(m_host.c_str(), m_port))
        return true;
    close();
    return false;
}

int32_t SocketTransport::close()
{
    if (TelemetrySocket* socket = m_socket) {
        // Detached first, so that the listener is not told; the registry deletes it once its
        // connect thread is done.
        m_socket = nullptr;
        // Must come before setState() and cancel(): an onClose() or onCancel() they cause then
        // returns at once.
        socket->closed = true;
        socket->setState(NetworkSocket::Closed, true);
        socket->cancel();
    }
    m_connected = false;
    return 0;
}

void SocketTransport::send(const uint8_t* bytes, size_t length)
{
    if (!m_socket || !bytes || !length)
        return;
    // The length is narrowed to 32 bits, so one call must stay below 4 GiB.
    m_socket->writeBytes(bytes, static_cast<uint32_t>(length));
    m_socket->flush();
}

void SocketTransport::flush()
{
    if (m_socket)
        m_socket->flush();
}

size_t SocketTransport::memoryUsed() const
{
    size_t total = m_host.size() + sizeof(SocketTransport);
    if (m_socket)
        total += sizeof(TelemetrySocket) + m_socket->output().capacity();
    return total;
}

uint64_t SocketTransport::takeSendTime()
{
    if (!m_socket)
        return 0;
    // Reading resets the sum, so each microsecond is handed out once; what a dropped socket had
    // not handed over is lost with it.
    uint64_t time = m_socket->sendTime;
    m_socket->sendTime = 0;
    return time;
}

void SocketTransport::service()
{
    // Serviced first, as its events can detach the socket. The front then writes its values before
    // the stream's tick.
    if (m_socket)
        m_socket->service();
    if (m_front) {
        m_front->update();
        if (m_telemetry)
            m_telemetry->tick();
    }
}

void SocketTransport::socketConnected(TelemetrySocket* socket)
{
    // An event from a socket that has been replaced must not mark the new connection as up.
    if (socket != m_socket)
        return;
    m_connected = true;
    if (m_listener)
        m_listener->connected();
}

void SocketTransport::socketClosed(TelemetrySocket* socket)
{
    // The front stops its sampler before the listener learns of the close.
    if (m_front)
        m_front->onTransportClosed();
    m_connected = false;
    if (socket == m_socket) {
        // The socket is closed and cancelled now: the registry deletes it, so it leaves the transport.
        m_socket = nullptr;
        socket->closed = true;
        if (socket->state() != NetworkSocket::Closed)
            socket->setState(NetworkSocket::Closed, true);
        if (m_listener)
            m_listener->closed();
    }
}

// Unlike socketClosed(), this detaches the socket without telling the listener or the front.
void SocketTransport::socketCancelled(TelemetrySocket* socket)
{
    socket->closed = true;
    if (socket == m_socket) {
        m_socket = nullptr;
        m_connected = false;
    }
}

void SocketTransport::socketReceived(TelemetrySocket* socket, const unsigned char* data, int32_t length)
{
    // onDataReceived() lets only positive lengths through, so the cast cannot turn a negative one
    // into a huge size.
    if (socket == m_socket && m_listener)
        m_listener->received(data, static_cast<size_t>(length));
}

} // namespace tapestry
