/*
 * Opens, adopts, reads, writes and closes one stream descriptor, which one thread may be
 * connecting while another cancels or closes it. Both connect calls create a descriptor, hand it
 * to connectDescriptor and record the two end addresses only after that has published it in m_fd.
 * Until then close cannot see the descriptor. The cancel flag, the wake-up descriptor and
 * m_closeLock settle which side closes it, and for that cancel has to come before close while a
 * connect may be running.
 */
#include "runtime/foundation/platform/TcpSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry {

TcpSocket::TcpSocket()
    : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TcpSocket::~TcpSocket()
{
    close();
    if (m_wakeFd != -1)
        ::close(m_wakeFd);
}

void TcpSocket::cancel()
{
    // The flag is set before the wake-up, so a poll that returns because of the write finds
    // isCancelled true. The eventfd's counter is not read back here, so it stays readable and
    // later waits return at once too.
    m_cancelled.store(true);
    if (m_wakeFd != -1) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(m_wakeFd, &one, sizeof(one));
    }
}

bool TcpSocket::close()
{
    std::lock_guard<std::mutex> guard(m_closeLock);
    // The exchange gives the descriptor to one caller; a second close gets -1 and reports success.
    // The shutdown goes first because it ends a recv or poll blocked on the socket in another
    // thread, which closing alone does not do on Linux.
    int fd = m_fd.exchange(-1);
    if (fd == -1)
        return true;
    ::shutdown(fd, SHUT_RDWR);
    return ::close(fd) == 0;
}

void TcpSocket::recordLocalAddress(int fd)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof(storage);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
        m_local.setBytes(&storage, static_cast<int32_t>(length));
}

bool TcpSocket::connectDescriptor(int fd, const void* address, uint32_t length)
{
    // In non-blocking mode connect returns EINPROGRESS instead of waiting in the kernel, where
    // cancel could not reach it.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = ::connect(fd, static_cast<const sockaddr*>(address), length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waits[2] = { { fd, POLLOUT, 0 }, { m_wakeFd, POLLIN, 0 } };
        for (;;) {
            // Without a wake-up descriptor only the socket is polled, and a cancel is then noticed
            // when that poll returns.
            int ready = poll(waits, m_wakeFd == -1 ? 1 : 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || isCancelled())
                break;
            if (waits[0].revents) {
                // A refused connect wakes the poll just as a completed one does. SO_ERROR tells
                // them apart: 0 means connected, ECONNREFUSED means refused.
                int error = 0;
                socklen_t size = sizeof(error);
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                break;
            }
        }
    }
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Checking the flag and publishing the descriptor are one step under the lock that close
    // takes. After cancel and then close, either close finds the descriptor in m_fd, or this check
    // sees the flag and closes it here, so it neither leaks nor is closed twice.
    std::lock_guard<std::mutex> guard(m_closeLock);
    if (!connected || isCancelled()) {
        ::close(fd);
        return false;
    }
    m_fd.store(fd);
    m_blocking = true;
    return true;
}

bool TcpSocket::connectToHost(const char* host, int32_t port, bool keepNagle)
{
    close();
    addrinfo* list = nullptr;
    if (resolveHost(host, port, 0, &list, true) != 0 || !list)
        return false;
    bool connected = false;
    for (addrinfo* entry = list; entry && !isCancelled(); entry = entry->ai_next) {
        int fd = createSocket(entry->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (fd == -1)
            continue;
        // The descriptor is already closed after a failure, so the loop just moves on to the
        // host's next address.
        if (!connectDescriptor(fd, entry->ai_addr, entry->ai_addrlen))
            continue;
        if (!keepNagle) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        }
        recordLocalAddress(fd);
        m_remote.setBytes(entry->ai_addr, static_cast<int32_t>(entry->ai_addrlen));
        connected = true;
        break;
    }
    freeAddressInfo(list);
    return connected;
}

bool TcpSocket::connectToAddress(const SocketAddress& address)
{
    close();
    int fd = createSocket(address.family(), SOCK_STREAM, IPPROTO_TCP);
    if (fd == -1 || !connectDescriptor(fd, address.bytes(), static_cast<uint32_t>(address.length())))
        return false;
    recordLocalAddress(fd);
    m_remote = address;
    return true;
}

// Leaves m_blocking as it is: a descriptor meant for non-blocking use needs setNonBlocking after
// this call.
void TcpSocket::attach(int fd)
{
    setNoSigPipe(fd);
    m_fd.store(fd);
    recordLocalAddress(fd);
    sockaddr_storage storage {};
    socklen_t length = sizeof(storage);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
        m_remote.setBytes(&storage, static_cast<int32_t>(length));
}

int32_t TcpSocket::read(void* buffer, int32_t size)
{
    ssize_t got = recv(m_fd.load(), buffer, static_cast<size_t>(size), 0);
    if (got == 0)
        return m_blocking ? -1 : 0;
    return static_cast<int32_t>(got);
}

int32_t TcpSocket::write(const void* data, int32_t length)
{
    // MSG_NOSIGNAL turns a write to a closed peer into -1 with EPIPE instead of a SIGPIPE, which
    // by default ends the process. The result may be less than length.
    return static_cast<int32_t>(send(m_fd.load(), data, static_cast<size_t>(length), MSG_NOSIGNAL));
}

int TcpSocket::pendingError() const
{
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(m_fd.load(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return -1;
    return error;
}

int TcpSocket::isReadable() const
{
    int fd = m_fd.load();
    if (fd == -1)
        return 0;
    pollfd wait = { fd, POLLIN, 0 };
    int ready = poll(&wait, 1, 0);
    if (ready < 0)
        return -1;
    // A hang-up or error counts as readable, so that the caller goes on to read and learns of the
    // end there.
    return ready > 0 && (wait.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int TcpSocket::waitReady(bool forWrite, int32_t timeoutMs) const
{
    int fd = m_fd.load();
    if (fd == -1 || isCancelled())
        return -1;
    pollfd waits[2] = { { fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0 }, { m_wakeFd, POLLIN, 0 } };
    int ready;
    do
        ready = poll(waits, m_wakeFd == -1 ? 1 : 2, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0 || isCancelled() || (waits[0].revents & POLLNVAL))
        return -1;
    if (ready == 0)
        return 0;
    // A poll also reports ready when the connection has broken. getpeername fails once there is no
    // peer, which turns that case into -1.
    sockaddr_storage peer;
    socklen_t length = sizeof(peer);
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 ? 1 : -1;
}

bool TcpSocket::setNonBlocking()
{
    int one = 1;
    // From here on read reports an orderly shutdown as 0 instead of -1.
    m_blocking = false;
    return ioctl(m_fd.load(), FIONBIO, &one) == 0;
}

std::string TcpSocket::localAddressText() const
{
    std::string text;
    int32_t port, family;
    localAddressOf(m_fd.load(), &text, &port, &family);
    return text;
}

std::string TcpSocket::remoteAddressText() const
{
    std::string text;
    int32_t port, family;
    remoteAddressOf(m_fd.load(), &text, &port, &family);
    return text;
}

int32_t TcpSocket::localPort() const
{
    std::string text;
    // Stays 0 when the lookup writes no port.
    int32_t port = 0, family;
    localAddressOf(m_fd.load(), &text, &port, &family);
    return port;
}

int32_t TcpSocket::remotePort() const
{
    std::string text;
    int32_t port = 0, family;
    remoteAddressOf(m_fd.load(), &text, &port, &family);
    return port;
}

} // namespace tapestry
