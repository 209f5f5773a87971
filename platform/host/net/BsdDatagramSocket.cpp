/*
 * Wraps one UDP socket whose descriptor lives in the atomic m_fd, with -1 standing for no socket.
 * bind() creates the socket and publishes the descriptor; connect(), receive(), send() and the
 * address queries load it afresh on entry and fail while it is -1. close() takes the descriptor
 * out of m_fd before closing it. receive() waits with select for a limited time, so a thread
 * calling it in a loop regains control between datagrams.
 */
#include "platform/host/net/BsdDatagramSocket.h"

#include "runtime/foundation/platform/SocketAddress.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry {

namespace {

// Room for the sender of a datagram (an IPv6 address with its scope).
constexpr socklen_t kSenderCapacity = sizeof(sockaddr_in6);

bool usableFamily(int family) { return family == AF_INET || family == AF_INET6; }

} // namespace

BsdDatagramSocket* BsdDatagramSocket::create(ASyncPlayer* player, ASyncManager* registry)
{
    return new BsdDatagramSocket(player, registry);
}

BsdDatagramSocket::~BsdDatagramSocket()
{
    // The receive thread reads the descriptor: it ends first.
    stopReceiving();
    close();
}

bool BsdDatagramSocket::bind(const addrinfo* list)
{
    // A second bind is refused while a descriptor is held, because storing a new one would leak
    // the old.
    if (!list || m_fd.load() != -1)
        return false;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (!usableFamily(entry->ai_family))
            continue;
        int fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (fd == -1)
            continue;
        if (entry->ai_family == AF_INET6) {
            int on = 1;
            // An entry that cannot be made IPv6-only is given up for the next one, not bound as a
            // dual-stack socket.
            if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
                ::close(fd);
                continue;
            }
        }
        // Non-blocking mode matters after select: the kernel may still drop the datagram it
        // announced, and recvfrom must then fail instead of hanging.
        int flags = ::fcntl(fd, F_GETFL, 0);
        if (flags != -1)
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        if (::bind(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
            // Stored after bind succeeded, so other threads do not see a descriptor that is still
            // being set up.
            m_fd.store(fd);
            return true;
        }
        ::close(fd);
    }
    return false;
}

bool BsdDatagramSocket::connect(const addrinfo* list)
{
    int fd = m_fd.load();
    if (!list || fd == -1)
        return false;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        // On a datagram socket this sends nothing and just fixes the peer. An address of another
        // family than the socket's fails, and the loop tries the next.
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0)
            return true;
    }
    return false;
}

bool BsdDatagramSocket::receive(void* buffer, int32_t* size, std::string* sourceAddress, int32_t* sourcePort,
    std::string* localAddress, int32_t* localPort, int32_t waitMs)
{
    // *size is the buffer's capacity on entry and the received length on return, 0 on failure.
    int32_t capacity = *size;
    *size = 0;
    sourceAddress->clear();
    localAddress->clear();
    *sourcePort = 0;
    *localPort = 0;
    int fd = m_fd.load();
    // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set.
    if (fd == -1 || fd >= FD_SETSIZE || capacity <= 0)
        return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval wait {};
    int32_t ms = waitMs < 0 ? 0 : waitMs;
    // 1500 ms becomes 1 s and 500000 microseconds; a negative wait just polls.
    wait.tv_sec = ms / 1000;
    wait.tv_usec = (ms % 1000) * 1000;
    if (::select(fd + 1, &readable, nullptr, nullptr, &wait) <= 0)
        return false;
    sockaddr_storage sender {};
    socklen_t senderLength = kSenderCapacity;
    ssize_t received
        = ::recvfrom(fd, buffer, static_cast<size_t>(capacity), 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // Zero is a valid empty datagram, so it returns true with a size of 0.
    if (received < 0)
        return false;
    *size = static_cast<int32_t>(received);
    getLocalAddress(localAddress, localPort);
    SocketAddress source;
    source.setBytes(&sender, static_cast<int32_t>(senderLength));
    int32_t family = 0;
    formatSocketAddress(source, sourceAddress, sourcePort, &family);
    return true;
}

bool BsdDatagramSocket::close()
{
    // The exchange hands the descriptor to one caller alone, so two concurrent calls cannot close
    // it twice.
    int fd = m_fd.exchange(-1);
    if (fd == -1)
        return false;
    return ::close(fd) == 0;
}

DatagramSendResult BsdDatagramSocket::send(const void* data, int32_t length, const addrinfo* list)
{
    int fd = m_fd.load();
    if (fd == -1)
        return DatagramSendResult::Failed;
    // A negative length is sent as an empty datagram.
    size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    if (list) {
        for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
            if (::sendto(fd, data, count, MSG_NOSIGNAL, entry->ai_addr, entry->ai_addrlen) >= 0)
                return DatagramSendResult::Sent;
            if (errno == EMSGSIZE)
                break;
        }
    } else if (::send(fd, data, count, MSG_NOSIGNAL) >= 0) {
        return DatagramSendResult::Sent;
    }
    // errno still holds the error of the last attempt here, as nothing between the failed call and
    // this line changes it.
    return errno == EMSGSIZE ? DatagramSendResult::TooLarge : DatagramSendResult::Failed;
}

bool BsdDatagramSocket::getRemoteAddress(std::string* text, int32_t* port)
{
    int32_t family = 0;
    return remoteAddressOf(m_fd.load(), text, port, &family);
}

int32_t BsdDatagramSocket::getRemotePort()
{
    std::string text;
    int32_t port = 0;
    return getRemoteAddress(&text, &port) ? port : 0;
}

bool BsdDatagramSocket::getLocalAddress(std::string* text, int32_t* port)
{
    int32_t family = 0;
    return localAddressOf(m_fd.load(), text, port, &family);
}

int32_t BsdDatagramSocket::getLocalPort()
{
    std::string text;
    int32_t port = 0;
    return getLocalAddress(&text, &port) ? port : 0;
}

} // namespace tapestry
