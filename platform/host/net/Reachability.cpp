// The default route's reachability over getifaddrs and the kernel's routing tables.

#include "platform/host/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tapestry {

namespace {

// Stops at the first match, but still leaves through freeifaddrs, since the list belongs to the
// caller of getifaddrs.
bool hasUpInterfaceWithAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP))
            continue;
        // Entries of other families, such as the link-layer ones, do not count, so an interface
        // that is up without an IP address is not enough.
        int family = entry->ifa_addr->sa_family;
        found = family == AF_INET || family == AF_INET6;
    }
    ::freeifaddrs(list);
    return found;
}

// A line of /proc/net/route whose destination and mask are 0, or of /proc/net/ipv6_route with prefix
// length 0 through another interface than loopback.
bool hasDefaultRoute()
{
    // A table that cannot be opened yields no lines and so counts as having no default route.
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // the header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        // Lines with fewer than these eight fields are ignored.
        if (fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask
            && destination == "00000000" && mask == "00000000" && name != "lo")
            return true;
    }
    std::ifstream routes6("/proc/net/ipv6_route");
    // Unlike the IPv4 table, this one has no header line to skip.
    while (std::getline(routes6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, next, metric, refs, use, flags, name;
        // The destination is 128 bits written as 32 hex digits, and the prefix length is hex as
        // well.
        if (fields >> destination >> prefix >> source >> sourcePrefix >> next >> metric >> refs >> use >> flags >> name
            && destination == std::string(32, '0') && prefix == "00" && name != "lo")
            return true;
    }
    return false;
}

} // namespace

// The routing tables are read only once an interface has qualified; otherwise the answer is 0
// straight away.
uint32_t defaultRouteReachabilityFlags()
{
    return hasUpInterfaceWithAddress() && hasDefaultRoute() ? kReachabilityReachable : 0;
}

} // namespace tapestry
