#pragma once

#include "platform/host/net/CurlURLStreamProvider.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

// The player's network transfers go through libcurl, with the proxy settings (null: none).
inline void useCurl(CorePlayer& player, const ProxyServer* proxies)
{
    CurlTransferSettings network;
    network.proxies = proxies;
    player.platformServices().urlStreamTransfer = CurlURLStreamProvider::transfers(network);
}

} // namespace tapestry
