/*
 * Checks that interface listing filters by family number, keeps one order across calls and stamps
 * each address with the given socket's port. Both tests go through one helper, which also requires
 * the returned flag to match whether the list has entries. The lists come from the live machine,
 * so they are mostly compared with each other; loopback is the one address looked up by value.
 */
#include "platform/host/net/InterfaceAddresses.h"

#include "runtime/foundation/platform/UdpSocket.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tapestry {
namespace {

std::vector<SocketAddress> listed(const UdpSocket* socket, int32_t family)
{
    std::vector<SocketAddress> out;
    const bool any = listInterfaceAddresses(socket, family, out);
    EXPECT_EQ(any, !out.empty());
    return out;
}

TEST(InterfaceAddresses, FamiliesSelectIPv4IPv6OrBothInTheSystemsOrder)
{
    const std::vector<SocketAddress> all = listed(nullptr, kInterfaceFamilyAny);
    const std::vector<SocketAddress> ipv4 = listed(nullptr, kInterfaceFamilyIPv4);
    const std::vector<SocketAddress> ipv6 = listed(nullptr, kInterfaceFamilyIPv6);
    // The loopback interface is always there.
    ASSERT_FALSE(ipv4.empty());
    EXPECT_TRUE(std::any_of(ipv4.begin(), ipv4.end(), [](const SocketAddress& a) {
        const auto* in = static_cast<const sockaddr_in*>(a.bytes());
        return in->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }));
    for (const SocketAddress& a : ipv4) {
        EXPECT_EQ(a.family(), AF_INET);
        // 16 is the size of sockaddr_in; the 28 below is that of sockaddr_in6.
        EXPECT_EQ(a.length(), 16);
    }
    for (const SocketAddress& a : ipv6) {
        EXPECT_EQ(a.family(), AF_INET6);
        EXPECT_EQ(a.length(), 28);
    }
    ASSERT_EQ(all.size(), ipv4.size() + ipv6.size());
    std::vector<SocketAddress> allIpv4;
    std::copy_if(all.begin(), all.end(), std::back_inserter(allIpv4),
        [](const SocketAddress& a) { return a.family() == AF_INET; });
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(allIpv4.size(), ipv4.size());
    for (size_t i = 0; i < ipv4.size(); ++i)
        EXPECT_TRUE(SocketAddress::equals(allIpv4[i], ipv4[i]));

    // Only the phone's numbers name families: this system's own IPv6 number lists nothing.
    std::vector<SocketAddress> out(1);
    // The vector starts with one element, so finding it empty shows that a refused family also
    // clears old contents.
    EXPECT_FALSE(listInterfaceAddresses(nullptr, AF_INET6, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(listInterfaceAddresses(nullptr, 1, out));
}

TEST(InterfaceAddresses, AddressesCarryTheBoundPortOrZero)
{
    UdpSocket unbound;
    for (const SocketAddress& a : listed(&unbound, kInterfaceFamilyAny))
        EXPECT_EQ(a.port(), 0);
    // Opening without binding still leaves the port at 0.
    ASSERT_TRUE(unbound.open(AF_INET));
    for (const SocketAddress& a : listed(&unbound, kInterfaceFamilyAny))
        EXPECT_EQ(a.port(), 0);

    UdpSocket bound;
    ASSERT_TRUE(bound.open(AF_INET));
    SocketAddress any;
    any.setAny(AF_INET);
    ASSERT_TRUE(bound.bind(any));
    const int32_t port = bound.localPort();
    // With port 0 the final loop could not tell a bound socket from an unbound one.
    ASSERT_GT(port, 0);
    // The socket is IPv4, yet IPv6 entries must carry its port too.
    const std::vector<SocketAddress> addresses = listed(&bound, kInterfaceFamilyAny);
    ASSERT_FALSE(addresses.empty());
    for (const SocketAddress& a : addresses)
        EXPECT_EQ(a.port(), port);
}

} // namespace
} // namespace tapestry
