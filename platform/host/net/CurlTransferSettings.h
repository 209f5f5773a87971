#pragma once

namespace tapestry {

class ProxyServer;

// What a player's network transfers go out with: given when the player's transfers are wired
// (CurlURLStreamProvider::transfers) and shared by every transfer made for it.
struct CurlTransferSettings {
    // The proxy settings asked per host (null: every transfer goes direct).
    const ProxyServer* proxies = nullptr;
};

} // namespace tapestry
