#pragma once

// An independent UDP echo peer on 127.0.0.1 (socat), started and ended by a test.

#include "tests/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry::test {

inline bool haveSocat() { return ::access("/usr/bin/socat", X_OK) == 0; }

// A port of 127.0.0.1 for the socket type (SOCK_STREAM, SOCK_DGRAM) that was free when asked.
inline int freeLoopbackPort(int type)
{
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline int freeLoopbackUdpPort() { return freeLoopbackPort(SOCK_DGRAM); }

// Echoes every datagram to its sender from the port; its port() is the port once started.
inline LoopbackPeer startUdpEchoPeer(int port)
{
    std::string text = std::to_string(port);
    return LoopbackPeer({ "/bin/sh", "-c",
        "echo " + text + "; exec /usr/bin/socat -T5 UDP4-RECVFROM:" + text + ",bind=127.0.0.1,fork PIPE" });
}

} // namespace tapestry::test
