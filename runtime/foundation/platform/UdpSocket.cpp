/*
 * Wraps one UDP descriptor and the socket calls made on it: opening, binding, multicast
 * membership, sending, receiving and broadcast. The descriptor is the shared state, with -1
 * meaning that no socket is held. Normal use starts with open, which creates the descriptor and
 * makes it non-blocking, and goes on to bind, setMembership, receiveFrom and sendTo. Broadcast is
 * a separate path that starts from the closed state and makes its own socket.
 */
#include "runtime/foundation/platform/UdpSocket.h"

#include "runtime/foundation/platform/SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry {

// A virtual call made in a destructor resolves to this class's own close, so an override in a
// derived class does not run here.
UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::close()
{
    // Closing a socket that is not open counts as success, so repeated calls do no harm.
    if (m_fd == -1)
        return true;
    int fd = m_fd;
    // The member is cleared before the system call. The object therefore reads as closed even when
    // the call fails, and a second close cannot hit a descriptor number that the system has since
    // given to something else.
    m_fd = -1;
    return ::close(fd) == 0;
}

bool UdpSocket::open(int32_t family)
{
    m_family = family;
    if (m_fd == -1) {
        m_fd = createSocket(family, SOCK_DGRAM, IPPROTO_UDP);
        if (m_fd == -1)
            return false;
    }
    m_blocking = false;
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    int size = kReceiveBufferBytes;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    return true;
}

bool UdpSocket::bind(const SocketAddress& address)
{
    return ::bind(m_fd, static_cast<const sockaddr*>(address.bytes()), static_cast<socklen_t>(address.length())) == 0;
}

bool UdpSocket::setReuse(bool on)
{
    // The option needs a descriptor, so open has to come first; SO_REUSEPORT is tried only after
    // SO_REUSEADDR was accepted.
    if (m_fd == -1)
        return false;
    int value = on;
    return setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) == 0
        && setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &value, sizeof(value)) == 0;
}

bool UdpSocket::setMembership(bool join, const SocketAddress& group)
{
    if (m_family == AF_INET6 && group.family() == AF_INET6) {
        ipv6_mreq request {};
        request.ipv6mr_multiaddr = static_cast<const sockaddr_in6*>(group.bytes())->sin6_addr;
        // Interface index 0 leaves the choice of the network interface to the system, as
        // INADDR_ANY does for IPv4 below.
        request.ipv6mr_interface = 0;
        return setsockopt(m_fd, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request, sizeof(request))
            == 0;
    }
    if (m_family != AF_INET6 && group.family() == AF_INET) {
        ip_mreq request {};
        request.imr_multiaddr = static_cast<const sockaddr_in*>(group.bytes())->sin_addr;
        request.imr_interface.s_addr = htonl(INADDR_ANY);
        return setsockopt(m_fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request, sizeof(request))
            == 0;
    }
    // A group whose family does not fit the socket is refused without any system call.
    return false;
}

bool UdpSocket::joinSourceGroup(bool join, const SocketAddress& group, const SocketAddress& source)
{
    if (!source.isValid() || source.family() != group.family())
        return false;
    group_source_req request {};
    request.gsr_interface = 0;
    // The request holds two sockaddr_storage fields, so both addresses are copied as raw bytes in
    // their own length. One code path then serves both families, and only the option level
    // differs.
    std::memcpy(&request.gsr_group, group.bytes(), static_cast<size_t>(group.length()));
    std::memcpy(&request.gsr_source, source.bytes(), static_cast<size_t>(source.length()));
    int level = group.family() == AF_INET6 ? IPPROTO_IPV6 : IPPROTO_IP;
    return setsockopt(m_fd, level, join ? MCAST_JOIN_SOURCE_GROUP : MCAST_LEAVE_SOURCE_GROUP, &request, sizeof(request))
        == 0;
}

int32_t UdpSocket::receiveFrom(void* buffer, int32_t size, SocketAddress* source)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof(storage);
    ssize_t got = recvfrom(m_fd, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&storage), &length);
    if (got >= 0 && source)
        source->setBytes(&storage, static_cast<int32_t>(length));
    // An empty datagram is a valid receipt with length 0, and its source has already been stored.
    // On a socket marked blocking it is reported as -1 instead. A failed call, including one that
    // found nothing waiting, also gives -1.
    if (got == 0)
        return m_blocking ? -1 : 0;
    return static_cast<int32_t>(got);
}

int32_t UdpSocket::sendTo(const void* data, int32_t length, const SocketAddress& address)
{
    int off = 0;
    // With the option off the system refuses a send to a broadcast address, so only broadcast can
    // reach one. The result is 0 when the option cannot be set and -1 when the send itself fails.
    if (setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &off, sizeof(off)) != 0)
        return 0;
    return static_cast<int32_t>(sendto(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
        static_cast<const sockaddr*>(address.bytes()), static_cast<socklen_t>(address.length())));
}

int32_t UdpSocket::broadcast(const void* data, int32_t length, int32_t port, int32_t family, const char* target)
{
    if (m_fd != -1)
        return 0;
    int on = 1;
    if (family == AF_INET6) {
        addrinfo hints {};
        hints.ai_family = AF_INET6;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo* list = nullptr;
        std::string service = std::to_string(port);
        if (getaddrinfo(target ? target : "ff02::1", service.c_str(), &hints, &list) != 0)
            return 0;
        int32_t sent = 0;
        for (addrinfo* entry = list; entry; entry = entry->ai_next) {
            // Each resolved address gets a fresh socket, and the one from the previous try is
            // closed first. The loop stops at the first successful send, which leaves that socket
            // as the open one.
            close();
            m_fd = createSocket(entry->ai_family, SOCK_DGRAM, 0);
            if (m_fd == -1)
                continue;
            setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
            ssize_t result
                = sendto(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL, entry->ai_addr, entry->ai_addrlen);
            if (result >= 0) {
                sent = static_cast<int32_t>(result);
                break;
            }
        }
        freeAddressInfo(list);
        return sent;
    }
    close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    setNoSigPipe(m_fd);
    if (m_fd == -1 || setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (target && inet_pton(AF_INET, target, &address.sin_addr) != 1)
        return 0;
    return static_cast<int32_t>(sendto(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
}

int32_t UdpSocket::localPort() const
{
    sockaddr_storage storage {};
    socklen_t length = sizeof(storage);
    if (m_fd == -1 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    // The address class picks the port out of either family's layout and gives it in its own form.
    SocketAddress address;
    address.setBytes(&storage, static_cast<int32_t>(length));
    return address.port();
}

} // namespace tapestry
