/*
 * Turns kernel routing notices into calls of one task. start binds a netlink socket to the link,
 * address and route groups and has the run loop watch it; when the socket is readable, drain
 * empties it and holdsChange judges each buffer. The task runs only if some buffer reported a
 * change or the kernel dropped notices.
 */
#include "platform/host/net/NetworkChangeWatcher.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry {

NetworkChangeWatcher::~NetworkChangeWatcher() { stop(); }

Status NetworkChangeWatcher::start(RunLoop& loop, Task onChange)
{
    // A second start replaces the first; if it then fails, the watcher stays stopped, since the
    // members are set only after bind succeeds.
    stop();
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return Error { std::string("cannot open a netlink route socket: ") + std::strerror(errno), errno };
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved first because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return Error { std::string("cannot listen to network changes: ") + std::strerror(code), code };
    }
    m_fd = fd;
    m_loop = &loop;
    m_task = std::move(onChange);
    m_watch = loop.watchDescriptor(fd, [this] {
        if (drain() && m_task)
            m_task();
    });
    return {};
}

void NetworkChangeWatcher::stop()
{
    if (m_fd == -1)
        return;
    // The watch ends before the descriptor is closed, as the system may reuse the number for
    // another file.
    if (m_loop)
        m_loop->unwatchDescriptor(m_watch);
    ::close(m_fd);
    m_fd = -1;
    m_loop = nullptr;
    m_task = nullptr;
}

bool NetworkChangeWatcher::drain()
{
    bool changed = false;
    alignas(nlmsghdr) char buffer[8192];
    while (m_fd != -1) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        // An empty queue ends the loop through EAGAIN; an interrupted read is tried again.
        if (got < 0) {
            // ENOBUFS: the kernel dropped notices; something changed all the same.
            if (errno == ENOBUFS)
                changed = true;
            else if (errno != EINTR)
                break;
            continue;
        }
        if (got == 0)
            break;
        changed |= holdsChange(buffer, static_cast<size_t>(got));
    }
    return changed;
}

bool NetworkChangeWatcher::holdsChange(const void* bytes, size_t length)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (length >= sizeof(nlmsghdr)) {
        // Copied out, so the caller's buffer needs no particular alignment.
        nlmsghdr header;
        std::memcpy(&header, at, sizeof(header));
        // A length below the header's size would never advance the walk, and one beyond the
        // remaining bytes would leave the buffer.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length)
            return false;
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
        case RTM_NEWADDR:
        case RTM_DELADDR:
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            return true;
        default:
            break;
        }
        const size_t step = NLMSG_ALIGN(header.nlmsg_len);
        // Messages start on 4-byte bounds, so a length of 29 steps 32. The last one may lack its
        // padding; stopping here keeps the unsigned subtraction below from wrapping.
        if (step >= length)
            return false;
        at += step;
        length -= step;
    }
    return false;
}

} // namespace tapestry
