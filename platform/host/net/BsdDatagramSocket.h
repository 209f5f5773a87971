#pragma once

#include "runtime/foundation/platform/DatagramReceiver.h"

namespace tapestry {

// The datagram socket of this platform over a non-blocking BSD UDP socket: it binds the first usable
// address of a list (an IPv6 one IPv6-only), connects, waits for datagrams with select and sends to
// one of several addresses.
class BsdDatagramSocket final : public DatagramReceiver {
public:
    static BsdDatagramSocket* create(ASyncPlayer* player, ASyncManager* registry = nullptr);
    ~BsdDatagramSocket() override;

    // 1 when an entry of family IPv4 or IPv6 bound; 0 without a list or when a socket exists.
    bool bind(const addrinfo* list) override;
    bool connect(const addrinfo* list) override;
    bool receive(void* buffer, int32_t* size, std::string* sourceAddress, int32_t* sourcePort,
        std::string* localAddress, int32_t* localPort, int32_t waitMs) override;
    bool close() override;
    // Too large (EMSGSIZE) ends the address loop.
    DatagramSendResult send(const void* data, int32_t length, const addrinfo* list) override;
    bool getRemoteAddress(std::string* text, int32_t* port) override;
    int32_t getRemotePort() override;
    bool getLocalAddress(std::string* text, int32_t* port) override;
    int32_t getLocalPort() override;

    int descriptor() const { return m_fd.load(); }

private:
    using DatagramReceiver::DatagramReceiver;

    std::atomic<int> m_fd { -1 };
};

} // namespace tapestry
