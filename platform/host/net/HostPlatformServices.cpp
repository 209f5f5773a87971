/*
 * Hands out datagram sockets, each created for the given player with the registry held here.
 */
#include "platform/host/net/HostPlatformServices.h"

#include "platform/host/net/BsdDatagramSocket.h"

namespace tapestry {

DatagramReceiver* HostPlatformServices::createDatagramSocket(ASyncPlayer* player)
{
    return BsdDatagramSocket::create(player, m_registry);
}

} // namespace tapestry
