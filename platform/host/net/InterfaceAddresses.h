#pragma once

#include "runtime/foundation/platform/SocketAddress.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class UdpSocket;

// The address families callers name: the phone's numbers, which this platform's IPv6 differs from.
inline constexpr int32_t kInterfaceFamilyAny = 0;
inline constexpr int32_t kInterfaceFamilyIPv4 = 2;
inline constexpr int32_t kInterfaceFamilyIPv6 = 30;

// The addresses of the device's interfaces, in the system's order: IPv4 ones (family 2), IPv6 ones
// (family 30) or both (0), each with the socket's local port, or port 0 when the socket is null or
// not bound. Replaces out; false when no address was listed (also for any other family, and when the
// interface list cannot be read).
bool listInterfaceAddresses(const UdpSocket* socket, int32_t family, std::vector<SocketAddress>& out);

} // namespace tapestry
