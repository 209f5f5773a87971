#pragma once

#include "platform/host/net/CurlURLStreamProvider.h"
#include "runtime/player/CorePlayer.h"

#include <string>

namespace tapestry {

// The player's network transfers go through libcurl, with the proxy settings (null: none) and the
// authorities trusted besides the system's (none: the system's alone).
inline void useCurl(CorePlayer& player, const ProxyServer* proxies, std::string extraAuthorityFile = "")
{
    CurlTransferSettings network;
    network.proxies = proxies;
    network.extraAuthorityFile = std::move(extraAuthorityFile);
    player.platformServices().urlStreamTransfer = CurlURLStreamProvider::transfers(network);
}

} // namespace tapestry
