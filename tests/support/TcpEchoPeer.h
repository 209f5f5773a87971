#pragma once

// Independent TCP peers on 127.0.0.1 (socat), started and ended by a test: an echo server and a
// client that sends a text and closes.

#include "tests/support/LoopbackPeer.h"
#include "tests/support/UdpEchoPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tapestry::test {

inline int freeLoopbackTcpPort() { return freeLoopbackPort(SOCK_STREAM); }

// Whether something accepts connections on the loopback port, asked for up to five seconds.
inline bool waitForTcpListener(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Echoes what each connection sends, on the port (every connection gets its own echo).
inline LoopbackPeer startTcpEchoPeer(int port)
{
    std::string text = std::to_string(port);
    return LoopbackPeer({ "/bin/sh", "-c",
        "echo " + text + "; exec /usr/bin/socat TCP4-LISTEN:" + text + ",bind=127.0.0.1,reuseaddr,fork PIPE" });
}

// Connects to the port, sends the text (no shell quoting: letters and digits only) and closes.
inline LoopbackPeer startTcpSendingClient(int port, const std::string& text)
{
    return LoopbackPeer({ "/bin/sh", "-c",
        "echo " + std::to_string(port) + "; printf " + text
            + " | exec /usr/bin/socat -u - TCP4:127.0.0.1:" + std::to_string(port) });
}

} // namespace tapestry::test
