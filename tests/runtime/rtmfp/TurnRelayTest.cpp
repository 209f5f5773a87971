/*
 * Drives a TurnClient against a real turnserver process on loopback, first with raw datagrams to a
 * plain UDP peer and then with a whole session between two endpoints. The fixture starts the
 * relay, a RelayedNode joins an instance, a client and the relay socket, and runRelayed turns the
 * nodes in one thread until a condition holds or time runs out. Outgoing data goes from the
 * instance through sendDatagram to the client and out by send; incoming data goes from relayTurn
 * through the client to received. The callbacks only count and record, so the tests wait and
 * assert on those counters and lists.
 */
#include "FlowHeap.h"
#include "LoopbackHarness.h"
#include "TurnWire.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/TurnClient.h"
#include "tests/support/CoturnRelay.h"

#include <algorithm>
#include <memory>
#include <string>

namespace tapestry {
namespace {

using test::Bytes;
using test::LoopbackAddress;
using test::LoopbackNode;

// User and password go to both the server and the client, while the realm is given to the server
// alone. With TURN's long-term credentials a client learns the realm from the server's challenge.
const char* const kUser = "tapestry";
const char* const kPassword = "relay-secret";
const char* const kRealm = "tapestry.test";

// An endpoint that reaches peers only through a TURN relay: its instance's interface 3 sends through
// the client, and what arrives on the relay socket goes through the client to the instance. The
// direct interface stays silent.
class RelayedNode : public LoopbackNode, public TurnDelegate {
public:
    explicit RelayedNode(uint16_t serverPort)
        : server(serverPort)
    {
        // relayTurn reads this socket until nothing is left, so it has to be non-blocking or the
        // first idle pass would hang the test.
        turnFd = test::openLoopbackSocket(&turnPort);
        // The 3 given here is what sendDatagram matches on. The returned ID is what the tests and
        // relayTurn hand to openSession, receive and flushInterface.
        turnSocketId = instance->addSocket(3);
        client = new TurnClient(instance, this, this);
    }
    // The client is closed and released while the instance it was built on still exists, since the
    // base part is destroyed after this body. The descriptor goes last, so anything the client
    // sends while closing still has a socket to leave by.
    ~RelayedNode() override
    {
        client->close();
        releaseObject(client);
        if (turnFd >= 0)
            ::close(turnFd);
    }

    void sendDatagram(const uint8_t* data, uint32_t length, const NetAddress& destination, int32_t interface) override
    {
        if (interface == 3)
            client->sendTo(data, length, destination.storage());
        else
            ++directSends;
    }

    void allocated(TurnClient* turn, void* user) override
    {
        (void)turn;
        (void)user;
        ++allocations;
    }
    void failed(TurnClient* turn, void* user) override
    {
        (void)turn;
        (void)user;
        ++failures;
    }
    // Both byte ranges are copied before the instance sees the packet, so the record outlives the
    // caller's buffers. It is kept whether or not deliver is set.
    void received(TurnClient* turn, void* user, const uint8_t* data, uint32_t length, const uint8_t* from,
        uint32_t fromLength, int32_t context) override
    {
        (void)turn;
        (void)user;
        relayed.push_back({ Bytes(data, data + length), Bytes(from, from + fromLength) });
        if (deliver)
            instance->receivePacket(data, length, from, fromLength, context);
    }
    void send(TurnClient* turn, void* user, const uint8_t* data, uint32_t length, const uint8_t* to,
        uint32_t toLength) override
    {
        (void)turn;
        (void)user;
        NetAddress destination;
        // Anything not addressed to the relay server is counted and dropped, so a test can prove
        // with offRelay == 0 that the client talks to nobody else. The length test comes first
        // because an IPv4 address in this layout takes 16 bytes.
        if (toLength < 16 || !destination.assign(to) || !destination.equals(&server)) {
            ++offRelay;
            return;
        }
        sockaddr_in address = test::toSockaddr(destination);
        ::sendto(turnFd, data, length, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }

    // What arrived on the relay socket, then what the instance has for the relay interface.
    void relayTurn()
    {
        uint8_t buffer[9000];
        // The bound of 256 keeps steady traffic from holding the loop, and the next pass picks up
        // the rest. A result of zero or less ends the pass, which covers an empty queue, an error
        // and an empty datagram.
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof(from);
            ssize_t n = ::recvfrom(turnFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n <= 0)
                break;
            // Only the port is taken from the sender; the address is rebuilt as loopback, which
            // holds because the server runs on this machine.
            LoopbackAddress source(ntohs(from.sin_port));
            // The type is noted before the client handles the datagram, so tests can wait for a
            // given server answer that has no callback here. Bytes 01 04, for example, are stored
            // as 0x0104.
            if (n >= 2)
                arrivedTypes.push_back(static_cast<uint16_t>(buffer[0] << 8 | buffer[1]));
            client->receive(buffer, static_cast<uint32_t>(n), source.storage(), source.sockaddrLength(), turnSocketId);
        }
        // Flushing comes after the reads, so packets queued in response to what just arrived can
        // leave in the same pass. It stops at the first false, or after 256 calls.
        for (int i = 0; i < 256 && instance->flushInterface(turnSocketId); ++i) { }
    }

    // Gives 0 when the client has no relayed address, so callers can check for a non-zero port.
    // The 28 bytes are enough for an IPv6 address too.
    uint16_t relayedPort() const
    {
        uint8_t address[28];
        uint32_t length = sizeof(address);
        if (!client->relayedAddress(address, &length))
            return 0;
        NetAddress relayedAddress;
        relayedAddress.assign(address);
        return relayedAddress.port();
    }

    struct Relayed {
        Bytes bytes;
        Bytes from;
    };

    LoopbackAddress server;
    int turnFd = -1;
    uint16_t turnPort = 0;
    int32_t turnSocketId = -1;
    TurnClient* client = nullptr;
    // Cleared by tests that exchange plain bytes such as "pong", which are not session packets and
    // should not reach the instance.
    bool deliver = true;
    int allocations = 0;
    int failures = 0;
    int offRelay = 0;
    int directSends = 0;
    std::vector<Relayed> relayed;
    // The first two bytes of everything that arrived on the relay socket.
    std::vector<uint16_t> arrivedTypes;
};

// Nothing in either node moves unless this loop turns it, so each wait for protocol progress has
// to go through here. The condition is tested before the clock, so one that already holds succeeds
// without a single turn. Pass null for b when the far side is a bare socket.
template <typename Done> bool runRelayed(RelayedNode& a, LoopbackNode* b, Done done, int32_t limitMs)
{
    int32_t until = test::loopClock() + limitMs;
    while (!done()) {
        if (test::loopClock() > until)
            return false;
        a.turn();
        a.relayTurn();
        if (b)
            b->turn();
        ::usleep(200);
    }
    return true;
}

// Turns no node while it waits, so the datagram must come from traffic already sent. On timeout it
// returns empty bytes and leaves *fromPort as it was.
Bytes readPeer(int fd, uint16_t* fromPort, int32_t limitMs)
{
    int32_t until = test::loopClock() + limitMs;
    uint8_t buffer[2048];
    while (test::loopClock() <= until) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof(from);
        ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n >= 0) {
            *fromPort = ntohs(from.sin_port);
            return Bytes(buffer, buffer + n);
        }
        ::usleep(500);
    }
    return {};
}

// A UDP socket on ::1 with a kernel-chosen port, non-blocking; -1 without IPv6.
int openIPv6Loopback(uint16_t* port)
{
    int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    // The zeroed port asks the kernel to choose one, and getsockname then writes the chosen port
    // back into this same structure. If either call fails the descriptor is closed before
    // returning.
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    *port = ntohs(address.sin6_port);
    return fd;
}

// Owns the relay, up to two nodes and the references a test takes. googletest runs TearDown even
// after SetUp skips or fails, so any of these members may still be null there.
class TurnRelayTest : public test::FlowHeapTest {
protected:
    void SetUp() override
    {
        FlowHeapTest::SetUp();
        if (!test::CoturnRelay::available())
            GTEST_SKIP() << "turnserver (Debian package coturn) is not installed";
        // Checked before the relay is started, so a machine without ::1 skips the IPv6 tests
        // instead of failing on a server that cannot bind. SetUp runs on the finished object, so
        // the derived override of wantsIPv6 is the one called.
        if (wantsIPv6() && !ipv6Loopback())
            GTEST_SKIP() << "no IPv6 loopback address";
        relay = std::make_unique<test::CoturnRelay>(kUser, kPassword, kRealm, wantsIPv6());
        ASSERT_NE(relay->port(), 0) << "turnserver did not start";
    }
    void TearDown() override
    {
        // The order matters: references to the flow and session go before the nodes whose
        // instances made them, and the relay goes after the nodes so the client can still reach it
        // while closing. The base TearDown runs once everything else is gone.
        releaseObject(flow);
        releaseObject(session);
        a.reset();
        b.reset();
        relay.reset();
        FlowHeapTest::TearDown();
    }

    virtual bool wantsIPv6() const { return false; }
    static bool ipv6Loopback()
    {
        uint16_t port = 0;
        int fd = openIPv6Loopback(&port);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    // Only starts the allocation. The caller must then run the node until allocations becomes 1,
    // because the exchange with the server happens in relayTurn. The credentials are set before
    // start, which is when the client begins to use them.
    void allocate(const char* password, int32_t family = NetAddress::kIPv4)
    {
        a = std::make_unique<RelayedNode>(static_cast<uint16_t>(relay->port()));
        ASSERT_TRUE(a->client->setCredentials(kUser, password));
        ASSERT_TRUE(a->client->setSoftware("Tapestry relay test"));
        ASSERT_TRUE(a->client->start(a->server.storage(), family));
    }

    std::unique_ptr<test::CoturnRelay> relay;
    std::unique_ptr<RelayedNode> a;
    std::unique_ptr<LoopbackNode> b;
    SendFlow* flow = nullptr;
    Session* session = nullptr;
};

TEST_F(TurnRelayTest, AllocatesWithTheCredentialsAndRelaysBothWaysUntilReleased)
{
    allocate(kPassword);
    ASSERT_TRUE(runRelayed(
        *a, nullptr, [&] { return a->allocations == 1; }, 10000));
    uint16_t relayedPort = a->relayedPort();
    ASSERT_NE(relayedPort, 0);
    EXPECT_NE(relayedPort, relay->port());
    // From here on the payloads are plain text, so they are recorded but kept from the instance.
    a->deliver = false;

    uint16_t peerPort = 0;
    int peer = test::openLoopbackSocket(&peerPort);
    ASSERT_GE(peer, 0);
    LoopbackAddress peerAddress(peerPort);
    Bytes ping { 'p', 'i', 'n', 'g', '!' };
    ASSERT_TRUE(a->client->sendTo(ping.data(), static_cast<uint32_t>(ping.size()), peerAddress.storage()));
    uint16_t fromPort = 0;
    // Node a is not turned during this wait, so the ping has to arrive from what sendTo already
    // put on the wire.
    EXPECT_EQ(readPeer(peer, &fromPort, 5000), ping);
    // Seeing the relayed port as the source shows that the datagram came out of the relay and not
    // straight from the client's own socket.
    EXPECT_EQ(fromPort, relayedPort);

    Bytes pong { 0x8d, 'p', 'o', 'n', 'g' };
    sockaddr_in relayed = test::toSockaddr(LoopbackAddress(relayedPort));
    ::sendto(peer, pong.data(), pong.size(), 0, reinterpret_cast<sockaddr*>(&relayed), sizeof(relayed));
    ASSERT_TRUE(runRelayed(
        *a, nullptr, [&] { return !a->relayed.empty(); }, 5000));
    EXPECT_EQ(a->relayed[0].bytes, pong);
    // The reported sender must be the peer itself, all 16 bytes of its address, although the
    // datagram physically came from the server.
    EXPECT_EQ(a->relayed[0].from, Bytes(peerAddress.storage(), peerAddress.storage() + 16));

    // Released: the relay forwards nothing more.
    a->arrivedTypes.clear();
    // The list of types was emptied just before this, so a Refresh success from earlier cannot
    // satisfy the wait below. The client counts as unallocated at once, before the server has
    // answered.
    a->client->stop();
    EXPECT_FALSE(a->client->isAllocated());
    // The server answers the Refresh of lifetime 0 with a Refresh success.
    ASSERT_TRUE(runRelayed(
        *a, nullptr,
        [&] { return std::find(a->arrivedTypes.begin(), a->arrivedTypes.end(), 0x0104) != a->arrivedTypes.end(); },
        5000));
    a->relayed.clear();
    ::sendto(peer, pong.data(), pong.size(), 0, reinterpret_cast<sockaddr*>(&relayed), sizeof(relayed));
    // The condition is never true, so this is a plain 500 ms delay with the node still being
    // turned, and its false result is expected. A pong that was still forwarded would show up in
    // relayed within that time.
    runRelayed(
        *a, nullptr, [] { return false; }, 500);
    EXPECT_TRUE(a->relayed.empty());
    EXPECT_EQ(a->offRelay, 0);
    EXPECT_EQ(a->failures, 0);
    ::close(peer);
}

TEST_F(TurnRelayTest, AWrongPasswordAllocatesNothing)
{
    allocate("not-the-password");
    // Here the timeout is the passing outcome, so this test takes the full 2 seconds whenever it
    // succeeds.
    EXPECT_FALSE(runRelayed(
        *a, nullptr, [&] { return a->allocations > 0; }, 2000));
    EXPECT_FALSE(a->client->isAllocated());
    EXPECT_FALSE(a->client->sendTo(reinterpret_cast<const uint8_t*>("x"), 1, a->server.storage()));
}

TEST_F(TurnRelayTest, TwoEndpointsOpenASessionAndMoveMessagesThroughTheRelay)
{
    allocate(kPassword);
    b = std::make_unique<LoopbackNode>();
    ASSERT_TRUE(runRelayed(
        *a, b.get(), [&] { return a->allocations == 1; }, 10000));

    // The list is built with retain and release callbacks, so the local reference to the candidate
    // can be dropped once it has been appended.
    IndexedList addresses(retainCallback, releaseCallback);
    auto* candidate = new NetAddress();
    LoopbackAddress peer = b->address();
    candidate->copyFrom(&peer);
    addresses.append(candidate);
    releaseObject(candidate);
    Bytes discriminator = b->discriminator();
    EndpointIdentity identity;
    identity.parseDiscriminator(discriminator.data(), static_cast<uint32_t>(discriminator.size()));
    FlowMetadata metadata(1, 5);
    // Opening on the relay socket's ID sends the handshake through the client, while b is an
    // ordinary node that is reached at its own address.
    flow = a->instance->openSession(&addresses, a->turnSocketId, &identity, &metadata, 1 << 20, 2, &a->listener);
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(runRelayed(
        *a, b.get(), [&] { return flow->session() && flow->session()->isOpen(); }, 20000));
    // Kept with a reference of its own, which TearDown releases along with the flow.
    session = retainObject(flow->session());
    // The far end knows this end by its relayed address.
    ASSERT_EQ(b->instance->sessionCount(), 1);

    std::vector<Bytes> messages;
    for (int i = 0; i < 30; ++i) {
        // Sizes run from 700 to 3513 bytes, and each message starts its byte pattern at a
        // different offset: message 1 begins 13, 14, 15. A lost, swapped or shortened message
        // therefore shows up in the comparison.
        Bytes message(700 + i * 97);
        for (size_t k = 0; k < message.size(); ++k)
            message[k] = static_cast<uint8_t>(i * 13 + k);
        messages.push_back(message);
        ASSERT_TRUE(test::writeMessage(flow, message));
    }
    test::RecordedFlow* received = nullptr;
    ASSERT_TRUE(runRelayed(
        *a, b.get(),
        [&] {
            // The flow is null until b has received something on it. The wait also requires the
            // sending queue to be empty, so the sender has finished as well as the receiver.
            received = b->listener.flow(0);
            return received && received->messages.size() == messages.size() && flow->queuedFragments() == 0;
        },
        20000));
    // Keyed by each message's first fragment, in order.
    std::vector<Bytes> delivered;
    for (const auto& entry : received->messages)
        delivered.push_back(entry.second);
    EXPECT_EQ(delivered, messages);
    Session* far = received->flow->session();
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->farAddress().port(), a->relayedPort());

    // And back, on a flow associated with ours.
    FlowMetadata backMetadata(1, 6);
    SendFlow* back = b->instance->openFlowInSession(received->flow, &backMetadata, 1 << 20, 1, &b->listener);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->associateWith(received->flow));
    ASSERT_TRUE(test::writeMessage(back, Bytes(3000, 0x5a)));
    test::RecordedFlow* answer = nullptr;
    // The result is stored instead of asserted directly, because a failing ASSERT returns from the
    // test at once and would skip the release of back.
    bool answered = runRelayed(
        *a, b.get(),
        [&] {
            answer = a->listener.flow(0);
            return answer && answer->messages.size() == 1;
        },
        20000);
    releaseObject(back);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer->messages.begin()->second, Bytes(3000, 0x5a));
    // Everything went to the relay server; nothing left the direct interface.
    EXPECT_EQ(a->offRelay, 0);
    EXPECT_EQ(a->failures, 0);
}

// Reuses the whole fixture; the override makes SetUp demand ::1 and start the relay with IPv6. The
// client still talks to the server over IPv4, and only the relayed side is IPv6.
class TurnRelayIPv6Test : public TurnRelayTest {
protected:
    bool wantsIPv6() const override { return true; }
};

// The relayed address and the peer's come masked with the transaction ID as well as the cookie.
TEST_F(TurnRelayIPv6Test, AnIPv6RelayCarriesDatagramsToAndFromAnIPv6Peer)
{
    allocate(kPassword, NetAddress::kIPv6);
    ASSERT_TRUE(runRelayed(
        *a, nullptr, [&] { return a->allocations == 1; }, 10000));
    uint8_t relayed[28];
    uint32_t length = sizeof(relayed);
    ASSERT_TRUE(a->client->relayedAddress(relayed, &length));
    ASSERT_EQ(length, 28u);
    Bytes loopback(16, 0);
    loopback[15] = 1;
    // The port is big-endian in bytes 2 and 3, so 0x1F 0x90 reads as 8080.
    uint16_t relayedPort = static_cast<uint16_t>(relayed[2] << 8 | relayed[3]);
    // The port is taken from the result itself, so this checks the rest: length, family, the
    // address ::1 and the zero bytes around it.
    EXPECT_EQ(Bytes(relayed, relayed + 28), test::ipv6Sockaddr(loopback, relayedPort));
    a->deliver = false;

    uint16_t peerPort = 0;
    int peer = openIPv6Loopback(&peerPort);
    ASSERT_GE(peer, 0);
    Bytes peerAddress = test::ipv6Sockaddr(loopback, peerPort);
    Bytes ping { 's', 'i', 'x' };
    ASSERT_TRUE(a->client->sendTo(ping.data(), static_cast<uint32_t>(ping.size()), peerAddress.data()));
    // readPeer is not used because its sockaddr_in is too small for an IPv6 sender, and the full
    // sender address is needed below to reply to the relay.
    int32_t until = test::loopClock() + 5000;
    uint8_t buffer[64];
    ssize_t got = -1;
    sockaddr_in6 from {};
    while (got < 0 && test::loopClock() < until) {
        socklen_t fromLength = sizeof(from);
        got = ::recvfrom(peer, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0)
            ::usleep(500);
    }
    // Must stop the test on a mismatch: after a timeout got is -1 and neither the buffer nor the
    // sender has been filled in.
    ASSERT_EQ(got, 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), ping);
    EXPECT_EQ(ntohs(from.sin6_port), relayedPort);

    Bytes pong { 0x8d, 'v', '6' };
    ::sendto(peer, pong.data(), pong.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    ASSERT_TRUE(runRelayed(
        *a, nullptr, [&] { return !a->relayed.empty(); }, 5000));
    EXPECT_EQ(a->relayed[0].bytes, pong);
    EXPECT_EQ(a->relayed[0].from, peerAddress);
    ::close(peer);
}

} // namespace
} // namespace tapestry
