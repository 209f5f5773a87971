/*
 * Walks the system's interface list once and copies out the addresses of the wanted families,
 * stamping each with one port taken from the socket beforehand.
 */
#include "platform/host/net/InterfaceAddresses.h"

#include "runtime/foundation/platform/UdpSocket.h"

#include <algorithm>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tapestry {

bool listInterfaceAddresses(const UdpSocket* socket, int32_t family, std::vector<SocketAddress>& out)
{
    // Cleared before any check, so every failing return leaves the caller an empty list.
    out.clear();
    const bool ipv4 = family == kInterfaceFamilyIPv4 || family == kInterfaceFamilyAny;
    const bool ipv6 = family == kInterfaceFamilyIPv6 || family == kInterfaceFamilyAny;
    if (!ipv4 && !ipv6)
        return false;
    // A negative local port becomes 0.
    const int32_t port = socket && socket->isOpen() ? std::max(socket->localPort(), 0) : 0;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs also lists interfaces that have no address, with a null pointer here.
        if (!entry->ifa_addr)
            continue;
        const int systemFamily = entry->ifa_addr->sa_family;
        SocketAddress address;
        if (systemFamily == AF_INET && ipv4)
            address.setBytes(entry->ifa_addr, sizeof(sockaddr_in));
        else if (systemFamily == AF_INET6 && ipv6)
            address.setBytes(entry->ifa_addr, sizeof(sockaddr_in6));
        else
            continue;
        address.setPort(port);
        out.push_back(address);
    }
    ::freeifaddrs(list);
    return !out.empty();
}

} // namespace tapestry
