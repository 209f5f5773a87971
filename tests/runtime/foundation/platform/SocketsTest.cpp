/*
 * Runs the socket classes over real loopback connections, from address handling through blocking
 * TCP and UDP to ThreadedSocket. The blocking tests act as both ends themselves, with a listener
 * or second socket as the peer. ThreadedSocket does its connecting in the background and shows its
 * results when serviceNetworkObjects is called, so those tests pump the registry until a state or
 * event appears. The recorded events show that each outcome is reported once.
 */
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/SocketWaitSet.h"
#include "runtime/foundation/platform/TcpSocket.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/foundation/platform/UdpSocket.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/SocketTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace tapestry {
namespace {

// Port and address go in network byte order. Port 0 is useful for binding, where it lets the
// system pick a free port.
SocketAddress loopback4(int32_t port)
{
    sockaddr_in raw {};
    raw.sin_family = AF_INET;
    raw.sin_port = htons(static_cast<uint16_t>(port));
    raw.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketAddress address;
    address.setBytes(&raw, sizeof(raw));
    return address;
}

TEST(SocketAddress, EqualityWithAndWithoutPort)
{
    SocketAddress a = loopback4(1000);
    SocketAddress b = loopback4(2000);
    SocketAddress invalid;
    EXPECT_FALSE(SocketAddress::equals(a, b));
    EXPECT_TRUE(SocketAddress::equalsIgnoringPort(a, b));
    // Two addresses that were never set are equal to each other but not to a valid one.
    EXPECT_TRUE(SocketAddress::equals(invalid, SocketAddress()));
    EXPECT_FALSE(SocketAddress::equals(a, invalid));
    SocketAddress any6;
    any6.setAny(AF_INET6);
    // Ignoring the port does not ignore the family.
    EXPECT_FALSE(SocketAddress::equalsIgnoringPort(a, any6));

    unsigned char tooLong[200] = {};
    // Starts as a valid copy, so the test shows that bytes too long for an address make it invalid
    // and do not leave the old value in place.
    SocketAddress rejected = a;
    rejected.setBytes(tooLong, sizeof(tooLong));
    EXPECT_FALSE(rejected.isValid());

    std::string text;
    int32_t port = 0, family = 0;
    formatSocketAddress(b, &text, &port, &family);
    EXPECT_EQ(text, "127.0.0.1");
    EXPECT_EQ(port, 2000);
    EXPECT_EQ(family, AF_INET);
}

TEST(SocketAddress, BracketedHostsNeedTheClosingBracket)
{
    addrinfo* list = nullptr;
    // AI_NUMERICHOST keeps name servers out of the test. The brackets are stripped only as a pair,
    // so the half-open form fails.
    EXPECT_EQ(resolveHost("[::1", 80, AI_NUMERICHOST, &list, true), EAI_FAIL);
    EXPECT_EQ(resolveHost("[::1]", 80, AI_NUMERICHOST, &list, true), 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ai_family, AF_INET6);
    freeAddressInfo(list);
    // Without a place to put the list the call fails, even for a host name that might resolve.
    EXPECT_EQ(resolveHost("x", 80, 0, nullptr, true), EAI_FAIL);
}

TEST(TcpSocket, ConnectsOverIpv4AndBracketedIpv6)
{
    // The listener takes the bare IPv6 address while the client takes the bracketed form. IPv6
    // joins only where the system has a loopback for it.
    std::vector<std::pair<const char*, const char*>> hosts = { { "127.0.0.1", "127.0.0.1" } };
    if (hasIpv6Loopback())
        hosts.push_back({ "::1", "[::1]" });
    for (auto [listenHost, connectHost] : hosts) {
        LoopbackListener listener(listenHost);
        ASSERT_GT(listener.port, 0) << listenHost;
        TcpSocket socket;
        // This can finish before accept is called, because the system completes the handshake for
        // a listening socket by itself. That lets one thread play both ends.
        ASSERT_TRUE(socket.connectToHost(connectHost, listener.port, false)) << connectHost;
        int accepted = listener.accept();
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(socket.remotePort(), listener.port);
        EXPECT_EQ(socket.write("ping", 4), 4);
        char buffer[8] = {};
        EXPECT_EQ(::recv(accepted, buffer, sizeof(buffer), 0), 4);
        ::close(accepted);
        // The peer closed: a blocking socket reads the end as -1.
        EXPECT_EQ(socket.read(buffer, sizeof(buffer)), -1);
        EXPECT_TRUE(socket.close());
        EXPECT_FALSE(socket.isOpen());
    }
}

TEST(TcpSocket, ARefusedConnectFailsAndCancelStopsLaterOnes)
{
    // The listener finds a free port and gives it up at the end of the scope, so nothing answers
    // there and the connect is refused.
    int32_t freePort;
    {
        LoopbackListener listener;
        freePort = listener.port;
    }
    TcpSocket socket;
    EXPECT_FALSE(socket.connectToHost("127.0.0.1", freePort, false));
    LoopbackListener listener;
    // A live listener waits this time, so the failure can come only from the cancel, which
    // outlasts the moment it was called.
    socket.cancel();
    EXPECT_FALSE(socket.connectToHost("127.0.0.1", listener.port, false));
}

TEST(UdpSocket, SendsReceivesAndWaitsWithAWakePipe)
{
    UdpSocket receiver;
    ASSERT_TRUE(receiver.open(AF_INET));
    ASSERT_TRUE(receiver.bind(loopback4(0)));
    int32_t port = receiver.localPort();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(receiver.setReuse(true));

    WakePipeNode pipe;
    SocketWaitNode node(&receiver);
    SocketWaitSet set;
    // The order of adding matters: wait answers with the place of the ready node, counted from 1,
    // so the pipe is 1 and the socket 2. An answer of 0 means that nothing was ready in time.
    set.add(&pipe);
    set.add(&node);
    // Starts as true to show that wait clears it when nothing went wrong.
    bool error = true;
    EXPECT_EQ(set.wait(0, &error), 0);
    EXPECT_FALSE(error);

    UdpSocket sender;
    ASSERT_TRUE(sender.open(AF_INET));
    EXPECT_EQ(sender.sendTo("datagram", 8, loopback4(port)), 8);
    EXPECT_EQ(set.wait(1000, &error), 2);
    char buffer[16] = {};
    SocketAddress source;
    EXPECT_EQ(receiver.receiveFrom(buffer, sizeof(buffer), &source), 8);
    // The buffer was zeroed and is larger than the 8 bytes received, so the text is terminated.
    EXPECT_EQ(std::string(buffer), "datagram");
    EXPECT_EQ(source.port(), sender.localPort());

    EXPECT_TRUE(pipe.wake());
    EXPECT_EQ(set.wait(1000, &error), 1);
    EXPECT_EQ(set.wait(0, &error), 0) << "the wake byte was consumed";

    // A broadcast needs a closed socket.
    EXPECT_EQ(sender.broadcast("x", 1, port, AF_INET), 0);
}

TEST(UdpSocket, MulticastMembershipFollowsTheFamilies)
{
    UdpSocket socket;
    ASSERT_TRUE(socket.open(AF_INET));
    sockaddr_in group {};
    group.sin_family = AF_INET;
    inet_pton(AF_INET, "239.255.42.99", &group.sin_addr);
    SocketAddress address;
    address.setBytes(&group, sizeof(group));
    SocketAddress any6;
    any6.setAny(AF_INET6);
    // The socket is IPv4, so an IPv6 group is refused.
    EXPECT_FALSE(socket.setMembership(true, any6));
    // Joining depends on the machine having a network that carries multicast, so a refusal is
    // accepted; leaving is checked only after a join.
    if (socket.setMembership(true, address)) {
        EXPECT_TRUE(socket.setMembership(false, address));
    }
    EXPECT_FALSE(socket.joinSourceGroup(true, address, any6));
}

// Holds the player and the registry that the sockets under test report to. Sockets are locals of
// the tests, so they end before these members do.
class ThreadedSocketTest : public ::testing::Test {
protected:
    using Socket = RecordingSocket<ThreadedSocket>;

    void serviceUntil(Socket& socket, const std::function<bool()>& done)
    {
        // The assertion returns from this helper alone: after a time-out the test is marked as
        // failed but goes on with its next line.
        ASSERT_TRUE(waitUntil(done, [&] { serviceNetworkObjects(m_registry, &m_player); }));
        (void)socket;
    }

    // The server side of a connection from the client to a loopback listener, or null.
    std::unique_ptr<Socket> acceptFrom(TcpSocket& client)
    {
        // The listener ends with this function, but a connection already accepted has its own
        // descriptor and stays open.
        LoopbackListener listener;
        if (!client.connectToHost("127.0.0.1", listener.port, false))
            return nullptr;
        int accepted = listener.accept();
        return accepted < 0 ? nullptr : std::make_unique<Socket>(&m_player, accepted, &m_registry);
    }

    // Runtime threads run their work inside the runtime, which needs the page heap.
    tbgc::test::ScopedHeap m_heap;
    // Declared after the heap and therefore destroyed before it.
    ASyncManager m_registry;
    SocketTestPlayer m_player;
};

TEST_F(ThreadedSocketTest, ConnectsTransfersAndReportsTheClose)
{
    bool ipv6 = hasIpv6Loopback();
    LoopbackListener listener(ipv6 ? "::1" : "127.0.0.1");
    auto socket = std::make_unique<Socket>(&m_player, &m_registry);
    ASSERT_TRUE(socket->connectToHost(ipv6 ? "[::1]" : "127.0.0.1", listener.port));
    // A host name starts with resolving, while connectToAddress in the next test skips that and
    // starts at Connecting.
    EXPECT_EQ(socket->state(), NetworkSocket::Resolving);
    EXPECT_FALSE(socket->connectToHost("127.0.0.1", listener.port)) << "one connection per object";
    serviceUntil(*socket, [&] { return socket->state() == NetworkSocket::Connected; });
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect" });
    EXPECT_EQ(socket->address().port(), listener.port);

    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    socket->writeString("hello");
    // The peer's recv below blocks, so the string has to leave the socket in this one pass.
    serviceNetworkObjects(m_registry, &m_player);
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer, buffer, sizeof(buffer), 0), 5);
    EXPECT_EQ(socket->sentCount(), 5u);

    ASSERT_EQ(::send(peer, "world", 5, 0), 5);
    serviceUntil(*socket, [&] { return socket->received == "world"; });
    ::close(peer);
    // The peer's close is noticed while servicing; it moves the state to Closed and records the
    // event without a call to close on this side.
    serviceUntil(*socket, [&] { return socket->state() == NetworkSocket::Closed; });
    EXPECT_TRUE(socket->has("close"));
    EXPECT_TRUE(socket->isCancelled());
}

TEST_F(ThreadedSocketTest, AFailedConnectIsReported)
{
    int32_t freePort;
    {
        LoopbackListener listener;
        freePort = listener.port;
    }
    auto socket = std::make_unique<Socket>(&m_player, &m_registry);
    // The call itself succeeds because the attempt has merely started; the refusal arrives later
    // as an event.
    ASSERT_TRUE(socket->connectToAddress(loopback4(freePort), "127.0.0.1", freePort));
    EXPECT_EQ(socket->state(), NetworkSocket::Connecting);
    serviceUntil(*socket, [&] { return socket->state() == NetworkSocket::Closed; });
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" });
}

TEST_F(ThreadedSocketTest, AcceptedConnectionsStartConnected)
{
    TcpSocket client;
    auto socket = acceptFrom(client);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->state(), NetworkSocket::Connected);
    EXPECT_EQ(socket->remotePort(), client.localPort());
    m_player.version = 8;
    std::string big(5000, 'z');
    ASSERT_EQ(client.write(big.data(), static_cast<int32_t>(big.size())), 5000);
    // Content before version 9 reads 1,024 bytes per pass.
    ASSERT_TRUE(waitUntil([&] { return socket->isCancelled() || socket->received.size() > 0; },
        [&] { serviceNetworkObjects(m_registry, &m_player); }));
    // 5,000 bytes are on their way, so reading them in one go would leave a remainder of 904;
    // whole passes give 1,024, 2,048 and so on.
    EXPECT_EQ(socket->received.size() % 1024, 0u);
}

TEST_F(ThreadedSocketTest, ClosingAMovieStreamsClosesTheSocketsTaggedWithIt)
{
    TcpSocket client;
    auto socket = acceptFrom(client);
    ASSERT_NE(socket, nullptr);
    // Made-up addresses that serve as tags to compare. No player stands behind them, so they must
    // not be dereferenced.
    auto* movie = reinterpret_cast<ScriptPlayer*>(uintptr_t(0x1000));
    auto* otherMovie = reinterpret_cast<ScriptPlayer*>(uintptr_t(0x2000));
    socket->setMovie(movie);

    // Two near misses: the right movie without the closing flag, and the flag with another movie.
    // Both conditions must hold to close the socket.
    m_registry.closeMovieStreams(movie, false);
    m_registry.closeMovieStreams(otherMovie, true);
    EXPECT_EQ(socket->state(), NetworkSocket::Connected) << "untagged closes and other movies leave it open";
    EXPECT_FALSE(socket->isCancelled());

    m_registry.closeMovieStreams(movie, true);
    EXPECT_EQ(socket->state(), NetworkSocket::Closed);
    EXPECT_EQ(socket->events, std::vector<std::string> { "close" });
    EXPECT_TRUE(socket->isCancelled());
    char byte;
    // A result of 0 is the orderly end of the stream. MSG_DONTWAIT turns a connection still open
    // into -1, where a blocking read would hang.
    EXPECT_EQ(::recv(client.descriptor(), &byte, 1, MSG_DONTWAIT), 0) << "the peer sees the connection end";
}

TEST_F(ThreadedSocketTest, AConnectRunningPastItsTimeOutFailsOnTheVirtualClock)
{
    // A listener whose queue is full leaves further connects waiting for an answer.
    LoopbackListener listener("127.0.0.1", 1);
    std::vector<std::unique_ptr<TcpSocket>> fillers;
    // Four connects are more than the queue of 1 holds. They are non-blocking, so those left
    // without an answer do not stop the loop, and the holders keep their descriptors open so that
    // the queue stays full.
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        SocketAddress target = loopback4(listener.port);
        ::connect(fd, static_cast<const sockaddr*>(target.bytes()), static_cast<socklen_t>(target.length()));
        auto holder = std::make_unique<TcpSocket>();
        holder->attach(fd);
        fillers.push_back(std::move(holder));
    }
    // Real time, for the handshakes to settle before the connect under test joins them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Made before the socket, so that the start of its connect is already taken from the virtual
    // clock.
    VirtualClock clock;
    auto socket = std::make_unique<Socket>(&m_player, &m_registry);
    ASSERT_TRUE(socket->connectToAddress(loopback4(listener.port), "127.0.0.1", listener.port));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    serviceNetworkObjects(m_registry, &m_player);
    // How a full queue behaves is up to the system; if it accepts or refuses at once there is no
    // waiting connect to time out.
    if (socket->state() != NetworkSocket::Connecting)
        GTEST_SKIP() << "this system answered the connect at once";
    // Ten milliseconds short of the limit it must still wait; the further 20 put it 10 past, and
    // the failure is reported in that pass.
    clock.advanceMs(ThreadedSocket::kConnectTimeoutMs - 10);
    serviceNetworkObjects(m_registry, &m_player);
    EXPECT_EQ(socket->state(), NetworkSocket::Connecting);
    clock.advanceMs(20);
    serviceNetworkObjects(m_registry, &m_player);
    EXPECT_EQ(socket->state(), NetworkSocket::Closed);
    EXPECT_EQ(socket->events, std::vector<std::string> { "connect-failed" });
    // The destructor ends the waiting connect at once.
    socket.reset();
}

// The listening handle does not own its descriptor: going out of scope leaves it open, and close
// closes it once and marks the handle empty.
TEST(ListenSocketHandle, OnlyCloseClosesTheDescriptor)
{
    int fd = -1;
    {
        LoopbackListener listener;
        ASSERT_GT(listener.port, 0);
        fd = listener.socket.fd;
        ListenSocket copy;
        copy.fd = fd;
        // copy leaves scope first, without closing.
    }
    // The listener closed it at its own end.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);

    ListenSocket handle;
    EXPECT_EQ(handle.fd, -1);
    // A duplicate of standard output gives a real descriptor that can be closed without losing the
    // output itself.
    handle.fd = ::dup(1);
    // The number is remembered because close resets the handle's own copy to -1.
    int kept = handle.fd;
    {
        ListenSocket scoped;
        scoped.fd = kept;
    }
    EXPECT_NE(fcntl(kept, F_GETFD), -1);
    EXPECT_TRUE(handle.close());
    EXPECT_EQ(handle.fd, -1);
    EXPECT_EQ(fcntl(kept, F_GETFD), -1);
    // Closing an empty handle succeeds and does nothing; closing the old number again could hit a
    // descriptor opened since.
    EXPECT_TRUE(handle.close());
}

} // namespace
} // namespace tapestry
