#include "platform/ios/CFStreamSocket.h"

#include "runtime/foundation/platform/TcpSocket.h"

#include <chrono>
#include <thread>

namespace tapestry {

CFStreamSocket::CFStreamSocket() = default;

CFStreamSocket::~CFStreamSocket() { close(); }

bool CFStreamSocket::connect(const char* host, int32_t port)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    close();
    if (!host || port <= 0 || port > 65535)
        return false;
    auto socket = std::make_unique<TcpSocket>();
    if (!socket->connectToHost(host, port, false) || !socket->setNonBlocking())
        return false;
    m_socket = std::move(socket);
    return true;
}

int32_t CFStreamSocket::connectSecure(const char*, int32_t)
{
    // Secure connections are not built yet: the caller reports the failure.
    return 0;
}

int32_t CFStreamSocket::receive(void* buffer, int32_t capacity)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_socket || !m_socket->isOpen() || capacity < 0)
        return -1;
    int readable = m_socket->isReadable();
    if (readable < 0)
        return -1;
    if (readable > 0 && capacity > 0) {
        int32_t count = m_socket->read(buffer, capacity);
        if (count > 0)
            return count;
        if (count < 0)
            return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
    return 0;
}

int32_t CFStreamSocket::send(const void* bytes, int32_t length)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_socket || !m_socket->isOpen() || length < 0)
        return -1;
    int ready = m_socket->waitReady(true, 0);
    if (ready < 0)
        return -1;
    if (ready == 0 || length == 0)
        return 0;
    int32_t count = m_socket->write(bytes, length);
    return count < 0 ? -1 : count;
}

void CFStreamSocket::close()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_socket) {
        m_socket->close();
        m_socket.reset();
    }
}

} // namespace tapestry
