#pragma once

#include <functional>
#include <string>

namespace tapestry {

class ProxyServer;
struct URLStreamRequest;

// Sees each network request as it goes on the wire (on the player's thread, once per request, not
// again for its redirects): the request and the method it is sent with. A program's own record of
// what it sends (the headless run's statement log).
using SentRequestObserver = std::function<void(const URLStreamRequest& request, const std::string& method)>;

// What a player's network transfers go out with: given when the player's transfers are wired
// (CurlURLStreamProvider::transfers) and shared by every transfer made for it.
struct CurlTransferSettings {
    // The proxy settings asked per host (null: every transfer goes direct).
    const ProxyServer* proxies = nullptr;
    // A PEM file of authorities that TLS peers may also chain to, besides the system's; empty (the
    // default) trusts the system's alone. Peers and host names are verified either way.
    std::string extraAuthorityFile;
    // The idle time-out of a request that sets none, in seconds (60, as a phone's URL loading has; 0
    // or less is the same): a transfer that moves fewer than 16 bytes a second for that long, or does
    // not connect in that time, fails with the stream's error.
    double systemIdleTimeout = 60;
    double idleTimeoutSeconds() const { return systemIdleTimeout > 0 ? systemIdleTimeout : 60; }
    // What sees the requests the transfers send (none: nothing does).
    SentRequestObserver sentRequestObserver;
};

} // namespace tapestry
