/*
 * Checks a non-blocking UDP socket on loopback: binding, failed receives and sends, and datagrams
 * that go out to an echo peer and come back. A receive thread hands arrivals to the player's
 * queue, and the linked client hears them when the test drains that queue on its own thread.
 * Sockets are created against one registry, cancelled by the tests and deleted by the reap, so no
 * test touches a socket after the reap.
 */
#include "platform/host/net/BsdDatagramSocket.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/QueuePlayer.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/UdpEchoPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

// What the script side would hear.
struct HeardDatagrams final : DatagramReceiverClient {
    // Builds the text from pointer and length, so a zero byte inside a datagram would not cut it
    // short. The test reads and clears these lists without a lock, so this has to run on the
    // thread that drains the player.
    void datagramReceived(DatagramMessage& message) override
    {
        datagrams.emplace_back(reinterpret_cast<const char*>(message.data.get()), static_cast<size_t>(message.length));
        sources.push_back(message.sourceAddress + ":" + std::to_string(message.sourcePort));
        localPorts.push_back(message.localPort);
    }
    void datagramError(int32_t errorId) override { errors.push_back(errorId); }
    void datagramReceiverDestroyed() override { ++destroyed; }

    std::vector<std::string> datagrams;
    std::vector<std::string> sources;
    std::vector<int32_t> localPorts;
    std::vector<int32_t> errors;
    int destroyed = 0;
};

class BsdDatagramSocketTest : public ::testing::Test {
protected:
    // The tests cancel their sockets; the reap deletes them.
    void TearDown() override { registry.reapFinished(&player); }

    // AI_NUMERICHOST keeps the lookup to literal addresses, so no name server is involved. Each
    // call gets a holder of its own that lives as long as the fixture, so a later lookup does not
    // disturb an earlier result.
    addrinfo* resolve(const char* host, int32_t port)
    {
        holders.emplace_back(std::make_unique<AddressInfoHolder>());
        return resolveAddress(
            *holders.back(), host, port, AI_NUMERICHOST | AI_PASSIVE, AF_UNSPEC, SOCK_DGRAM, IPPROTO_UDP);
    }

    // The receive thread runs in the runtime's heap.
    tbgc::test::ScopedHeap heap;
    // Declared before the player, which is constructed from it, and therefore destroyed after it.
    ASyncManager registry;
    QueuePlayer player { registry };
    std::vector<std::unique_ptr<AddressInfoHolder>> holders;
};

TEST_F(BsdDatagramSocketTest, BindsTheFirstUsableAddressOnceAndReportsTheChosenPort)
{
    DatagramReceiver* socket = BsdDatagramSocket::create(&player, &registry);
    ASSERT_NE(socket, nullptr);
    EXPECT_FALSE(socket->bind(nullptr));
    ASSERT_TRUE(socket->bind(resolve("127.0.0.1", 0)));
    std::string text;
    int32_t port = 0;
    ASSERT_TRUE(socket->getLocalAddress(&text, &port));
    EXPECT_EQ(text, "127.0.0.1");
    EXPECT_GT(port, 0);
    EXPECT_EQ(socket->getLocalPort(), port);
    EXPECT_EQ(socket->getRemotePort(), 0);
    // Kept to show that the refused second bind leaves the same descriptor in place.
    int fd = static_cast<BsdDatagramSocket*>(socket)->descriptor();
    // Binding twice answers 0 and keeps the socket.
    EXPECT_FALSE(socket->bind(resolve("127.0.0.1", 0)));
    EXPECT_EQ(static_cast<BsdDatagramSocket*>(socket)->descriptor(), fd);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(socket->close());
    EXPECT_FALSE(socket->close());
    EXPECT_EQ(socket->getLocalPort(), 0);
    socket->cancel();
}

TEST_F(BsdDatagramSocketTest, AnIpv6AddressBindsAnIpv6OnlySocket)
{
    if (!hasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    BsdDatagramSocket* socket = BsdDatagramSocket::create(&player, &registry);
    ASSERT_TRUE(socket->bind(resolve("::1", 0)));
    int v6only = 0;
    socklen_t length = sizeof v6only;
    // Without this option a socket bound to an IPv6 wildcard address could also take IPv4 traffic
    // on systems that default to dual stack.
    ASSERT_EQ(::getsockopt(socket->descriptor(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length), 0);
    EXPECT_EQ(v6only, 1);
    std::string text;
    int32_t port = 0;
    socket->getLocalAddress(&text, &port);
    EXPECT_EQ(text, "::1");
    socket->cancel();
}

TEST_F(BsdDatagramSocketTest, FailedReceivesClearTheirOutputsAndAZeroWaitPollsOnce)
{
    BsdDatagramSocket* socket = BsdDatagramSocket::create(&player, &registry);
    char buffer[16];
    // Goes in as the buffer's capacity and comes back as the received length, 0 after a failure.
    int32_t size = sizeof buffer;
    std::string source = "stale", local = "stale";
    // Non-zero starting values, like the stale strings, make it visible that a failure resets the
    // outputs.
    int32_t sourcePort = 7, localPort = 7;
    // No socket.
    EXPECT_FALSE(socket->receive(buffer, &size, &source, &sourcePort, &local, &localPort, 0));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(source, "");
    EXPECT_EQ(local, "");
    EXPECT_EQ(sourcePort, 0);
    EXPECT_EQ(localPort, 0);
    ASSERT_TRUE(socket->bind(resolve("127.0.0.1", 0)));
    // The failed call above left 0 here, so the capacity has to be set again before the next
    // receive.
    size = sizeof buffer;
    int32_t before = getTimerMs();
    EXPECT_FALSE(socket->receive(buffer, &size, &source, &sourcePort, &local, &localPort, 0));
    // The bound is loose enough for a busy machine, yet a receive that blocked for a noticeable
    // wait would exceed it.
    EXPECT_LT(getTimerMs() - before, 50);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(socket->send("x", 1, nullptr), DatagramSendResult::Failed) << "not connected";
    socket->cancel();
}

TEST_F(BsdDatagramSocketTest, SendingMoreThanADatagramHoldsAnswersTooLarge)
{
    BsdDatagramSocket* socket = BsdDatagramSocket::create(&player, &registry);
    EXPECT_EQ(socket->send("x", 1, resolve("127.0.0.1", 9)), DatagramSendResult::Failed) << "no socket";
    ASSERT_TRUE(socket->bind(resolve("127.0.0.1", 0)));
    // An IPv4 UDP payload ends at 65,507 bytes (65,535 less 20 for the IP header and 8 for the UDP
    // header), so 70,000 cannot fit.
    std::vector<char> big(70000, 'b');
    EXPECT_EQ(socket->send(big.data(), static_cast<int32_t>(big.size()), resolve("127.0.0.1", socket->getLocalPort())),
        DatagramSendResult::TooLarge);
    socket->cancel();
}

TEST_F(BsdDatagramSocketTest, DatagramsEchoThroughAnIndependentPeerAndEmptyOnesAreDropped)
{
    if (!test::haveSocat())
        GTEST_SKIP() << "socat is not installed";
    int echoPort = test::freeLoopbackUdpPort();
    test::LoopbackPeer echo = test::startUdpEchoPeer(echoPort);
    ASSERT_EQ(echo.port(), echoPort);

    HeardDatagrams heard;
    BsdDatagramSocket* socket = BsdDatagramSocket::create(&player, &registry);
    socket->link(&heard);
    ASSERT_TRUE(socket->bind(resolve("127.0.0.1", 0)));
    ASSERT_TRUE(socket->startReceiving());
    EXPECT_TRUE(socket->isReceiving());
    // The peer may still be starting: send until the first echo arrives.
    bool echoed = waitUntil(
        [&] {
            // Every pass sends once more, so several echoes of "hello" can still be on their way
            // after the first is heard.
            socket->send("hello", 5, resolve("127.0.0.1", echoPort));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            player.drain();
            return !heard.datagrams.empty();
        },
        nullptr);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(heard.datagrams[0], "hello");
    EXPECT_EQ(heard.sources[0], "127.0.0.1:" + std::to_string(echoPort));
    EXPECT_EQ(heard.localPorts[0], socket->getLocalPort());

    // A zero-length datagram from another socket comes to nothing; the one after it arrives.
    heard.datagrams.clear();
    // A raw socket is used here so that the empty datagram comes from outside the class under
    // test.
    int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(socket->getLocalPort()));
    ::sendto(plain, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::sendto(plain, "after", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(plain);
    ASSERT_TRUE(waitUntil(
        [&] {
            player.drain();
            return heard.datagrams.size() >= 1 && heard.datagrams.back() == "after";
        },
        nullptr));
    // Late echoes of "hello" may mix with the two datagrams, so they are filtered out. An empty
    // datagram that got through would stay in the list as "" and break the comparison.
    std::vector<std::string> tail(heard.datagrams.begin(), heard.datagrams.end());
    tail.erase(std::remove(tail.begin(), tail.end(), "hello"), tail.end());
    EXPECT_EQ(tail, std::vector<std::string>({ "after" }));

    // A connected socket sends without an address.
    ASSERT_TRUE(socket->connect(resolve("127.0.0.1", echoPort)));
    EXPECT_EQ(socket->getRemotePort(), echoPort);
    heard.datagrams.clear();
    // The null address is accepted now; the same call on a socket that was bound but not connected
    // answers Failed.
    EXPECT_EQ(socket->send("again", 5, nullptr), DatagramSendResult::Sent);
    ASSERT_TRUE(waitUntil(
        [&] {
            player.drain();
            return !heard.datagrams.empty();
        },
        nullptr));
    EXPECT_EQ(heard.datagrams.back(), "again");

    // Stopping ends the thread within a receive wait; the reaped receiver tells its linked client.
    socket->stopReceiving();
    EXPECT_FALSE(socket->isReceiving());
    // The receiver counts as finished without a cancel() here, which is what lets the reap delete
    // it.
    EXPECT_TRUE(socket->isFinished());
    registry.reapFinished(&player);
    EXPECT_EQ(heard.destroyed, 1);
}

} // namespace
} // namespace tapestry
