#pragma once

#include <cstdint>
#include <string>

struct addrinfo;

namespace tapestry {

// The listening socket of the server-socket API: one descriptor, -1 for none. The handle does not
// own it: its destructor leaves it open, and only close() closes it (and sets -1), so the server
// socket that holds the handle closes it when the script closes the socket.
struct ListenSocket {
    ListenSocket() = default;
    ~ListenSocket() = default;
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
