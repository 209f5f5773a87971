#pragma once

#include <cstdint>

namespace tapestry {

class SocketAddress;

// A non-blocking datagram socket with broadcast and multicast membership.
class UdpSocket {
public:
    static constexpr int kReceiveBufferBytes = 262144;

    UdpSocket() = default;
    virtual ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    virtual bool isOpen() const { return m_fd != -1; }
    virtual bool close();
    // The source is stored in the out address; a 0 result reads as -1 on a blocking socket.
    virtual int32_t receiveFrom(void* buffer, int32_t size, SocketAddress* source);
    // Broadcast is turned off first.
    virtual int32_t sendTo(const void* data, int32_t length, const SocketAddress& address);
    // Only while no socket is open: opens one and sends to ff02::1 (AF_INET6) or 255.255.255.255 at the
    // port, or to the numeric address given instead; the socket stays open (blocking). Returns the
    // bytes sent, 0 otherwise.
    virtual int32_t broadcast(
        const void* data, int32_t length, int32_t port, int32_t family, const char* address = nullptr);
    // A non-blocking socket of the family with a 256 KB receive buffer.
    virtual bool open(int32_t family);
    virtual bool bind(const SocketAddress& address);
    virtual bool setReuse(bool on);
    // Joins or leaves an IPv6 group on an IPv6 socket or an IPv4 group on another.
    virtual bool setMembership(bool join, const SocketAddress& group);
    // Source-specific membership; the source must be of the group's family.
    virtual bool joinSourceGroup(bool join, const SocketAddress& group, const SocketAddress& source);
    virtual int32_t localPort() const;

    int descriptor() const { return m_fd; }
    int32_t family() const { return m_family; }

private:
    int32_t m_family = 0;
    int m_fd = -1;
    bool m_blocking = true;
};

} // namespace tapestry
