/*
 * Takes one descriptor through socket, bind, listen and accept. A failed bind leaves the holder
 * closed, so the caller can try the next address entry with the same holder. Listening and
 * accepting need a bound holder and report failure at once without one.
 */
#include "runtime/foundation/platform/ListenSocket.h"

#include "runtime/foundation/platform/SocketAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry {

bool ListenSocket::close()
{
    if (fd == -1)
        return true;
    int closing = fd;
    // The field is cleared before the system call, so the handle counts as closed even when
    // ::close fails, and the same number is not closed twice.
    fd = -1;
    return ::close(closing) == 0;
}

std::string ListenSocket::localAddressText() const
{
    std::string text;
    int32_t port, family;
    localAddressOf(fd, &text, &port, &family);
    return text;
}

int32_t ListenSocket::localPort() const
{
    std::string text;
    int32_t port = 0, family;
    localAddressOf(fd, &text, &port, &family);
    return port;
}

bool listenSocketBind(ListenSocket& holder, const addrinfo* entry)
{
    if (holder.fd != -1 || !entry)
        return false;
    int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd == -1)
        return false;
    setNoSigPipe(fd);
    int one = 1;
    // The option has to be set before bind; with it an IPv4 socket can bind the same port number
    // beside this one.
    if ((entry->ai_family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) != 0)
        || ::bind(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
        ::close(fd);
        return false;
    }
    holder.fd = fd;
    return true;
}

bool listenSocketListen(ListenSocket& holder, int32_t backlog)
{
    if (holder.fd == -1)
        return false;
    return ::listen(holder.fd, backlog <= 0 ? 128 : backlog) == 0;
}

int listenSocketAccept(ListenSocket& holder)
{
    if (holder.fd == -1)
        return -1;
    int fd = ::accept4(holder.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd != -1)
        setNoSigPipe(fd);
    return fd;
}

bool serverSocketSupported(int32_t apiLevel) { return apiLevel > 30; }

} // namespace tapestry
