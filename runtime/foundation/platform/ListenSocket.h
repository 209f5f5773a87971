#pragma once

#include <cstdint>
#include <string>

struct addrinfo;

namespace tapestry {

// The listening socket of the server-socket API.
struct ListenSocket {
    ListenSocket() = default;
    ~ListenSocket() { close(); }
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    bool close();
    std::string localAddressText() const;
    int32_t localPort() const;

    int fd = -1;
};

// Only while closed: a socket for the entry (IPv6 ones only for IPv6) bound to its address.
bool listenSocketBind(ListenSocket& holder, const addrinfo* entry);
// A backlog of 0 or less listens with 128.
bool listenSocketListen(ListenSocket& holder, int32_t backlog);
// The accepted descriptor, or -1.
int listenSocketAccept(ListenSocket& holder);
// True when the player's API level is above 30.
bool serverSocketSupported(int32_t apiLevel);

} // namespace tapestry
