#pragma once

// Proxy discovery's answers in tests: a DHCPACK of the given vendor text, and a UDP socket on
// 127.0.0.1 standing in for the proxies of a network.

#include "runtime/rtmp/LpadDiscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mvmplus {

// A DHCPACK answer with the vendor class (or the given one), the message type and the vendor text.
inline std::vector<uint8_t> answer(
    const std::string& text, const std::string& vendorClass = kLpadVendorClass, uint8_t type = 5, uint8_t op = 2)
{
    DhcpPacket packet;
    std::vector<uint8_t> bytes = packet.serialise();
    bytes[0] = op;
    auto option = [&bytes](uint8_t code, const std::string& data) {
        bytes.push_back(code);
        bytes.push_back(uint8_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    };
    option(53, std::string(1, char(type)));
    option(60, vendorClass);
    if (!text.empty())
        option(43, text);
    bytes.push_back(255);
    return bytes;
}

// A UDP socket on 127.0.0.1 that plays the network's proxies: it receives the request and answers
// with the given datagrams.
class LoopbackAnswerer {
public:
    LoopbackAnswerer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackAnswerer()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

    // On a thread: waits for the request, keeps it, sends the answers and collects what comes back.
    void answerWith(std::vector<std::vector<uint8_t>> answers)
    {
        m_thread = std::thread([this, answers] {
            std::vector<uint8_t> buffer(2048);
            sockaddr_storage from {};
            socklen_t length = sizeof(from);
            if (!waitReadable(2000))
                return;
            ssize_t got
                = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                return;
            request.assign(buffer.begin(), buffer.begin() + got);
            for (const auto& bytes : answers)
                ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            while (waitReadable(300)) {
                got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
                if (got > 0)
                    acknowledgements.emplace_back(buffer.begin(), buffer.begin() + got);
            }
        });
    }
    bool waitReadable(int ms)
    {
        pollfd entry { m_fd, POLLIN, 0 };
        return ::poll(&entry, 1, ms) > 0;
    }
    void join() { m_thread.join(); }

    std::vector<uint8_t> request;
    std::vector<std::vector<uint8_t>> acknowledgements;

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace mvmplus
