#pragma once

#include <cstdint>

namespace tapestry {

// Reachability flags of the phone's network layer that the host can tell.
constexpr uint32_t kReachabilityTransient = 0x1;
constexpr uint32_t kReachabilityReachable = 0x2;
constexpr uint32_t kReachabilityConnectionRequired = 0x4;
constexpr uint32_t kReachabilityConnectionOnTraffic = 0x8;
constexpr uint32_t kReachabilityInterventionRequired = 0x10;
constexpr uint32_t kReachabilityConnectionOnDemand = 0x20;
constexpr uint32_t kReachabilityLocalAddress = 0x10000;
constexpr uint32_t kReachabilityDirect = 0x20000;
constexpr uint32_t kReachabilityCellular = 0x40000;

// The flags of the default route: reachable when an interface other than loopback is up with an
// address and the routing table has a default route (IPv4 or IPv6). The host has no cellular
// network, so the cellular flag is never set.
uint32_t defaultRouteReachabilityFlags();

} // namespace tapestry
