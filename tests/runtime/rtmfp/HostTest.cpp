/*
 * Runs an RtmfpHost on its own thread against an in-process loopback server and checks connecting,
 * stream flows, synchronisation, keepalive periods and closing. Outgoing messages are queued on
 * the recording side, taken by its pump and handed to the host, and then show up in the server
 * node's listener. Traffic the other way is written on server flows and ends in the side's
 * received list. The server moves only while the test thread turns it, so waits that need an
 * answer go through serveUntil, and host state that changes on the loop is mostly read through
 * onLoop. The last tests check message framing and multicast property conversion without any
 * server.
 */
#include "FlowHeap.h"
#include "HostThread.h"
#include "LoopbackHarness.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/rtmfp/FlowMessage.h"
#include "runtime/rtmfp/FlowSyncTable.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpHost.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Session.h"
#include "tests/support/CoturnRelay.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tapestry {
namespace {

using test::Bytes;
using test::HostThread;
using test::LoopbackNode;
using test::loopClock;

// The connection side of a host, as a test sees it: statuses and messages recorded, a queue of
// messages for the send pump, a list of streams.
class RecordingSide : public RtmfpConnectionSide {
public:
    // The entry owns its body, but the stream is a bare pointer that must outlive the entry. A
    // null stream marks a message for the connection itself.
    struct Queued {
        uint8_t type;
        uint32_t streamId;
        Bytes body;
        RtmfpStream* stream;
    };
    // The body is copied out of the caller's buffer, so a record stays readable after
    // receiveMessage has returned.
    struct Received {
        uint8_t type;
        uint32_t streamId;
        Bytes body;
    };

    void reportStatus(const std::string& code, const std::string& level) override
    {
        // The code and level are joined into one string, so a test compares a single value such as
        // "NetConnection.Connect.Success/status".
        std::lock_guard<std::mutex> held(lock);
        statuses.push_back(code + "/" + level);
    }
    void receiveMessage(uint8_t type, uint32_t timestamp, uint32_t streamId, const uint8_t* body, uint32_t length,
        RtmfpStream* stream) override
    {
        (void)timestamp;
        (void)stream;
        std::lock_guard<std::mutex> held(lock);
        received.push_back({ type, streamId, Bytes(body, body + length) });
    }
    bool pumpMessages(RtmfpHost& host) override
    {
        // Sends until the queue is empty or the host refuses a message; both cases return false.
        // The lock is dropped before sendMessage because std::mutex is not recursive: a status or
        // message reported from inside that call would otherwise deadlock here.
        for (;;) {
            Queued next;
            {
                std::lock_guard<std::mutex> held(lock);
                if (queue.empty())
                    return false;
                // A copy is taken rather than a reference, since pop_front destroys the element
                // and the message built below points into the copied body.
                next = queue.front();
                queue.pop_front();
            }
            RtmfpOutgoingMessage message;
            message.type = next.type;
            message.streamId = next.streamId;
            message.body = next.body.data();
            message.length = uint32_t(next.body.size());
            if (!host.sendMessage(message, next.stream)) {
                // A refused message goes back to the front, so the next pump offers it first and
                // the order in which the test queued its messages is kept.
                std::lock_guard<std::mutex> held(lock);
                queue.push_front(next);
                ++refused;
                return false;
            }
            ++sent;
        }
    }
    void connectionLost() override { lost.store(true); }
    void resendPeerInfo() override { peerInfoRequests.fetch_add(1); }
    RtmfpStream* streamWithId(uint32_t streamId) override
    {
        // Finds a stream by its current id; an id that no listed stream has gives null.
        for (RtmfpStream* stream : streams)
            if (stream->streamId == streamId)
                return stream;
        return nullptr;
    }
    void forEachStream(const std::function<void(RtmfpStream&)>& visit) override
    {
        for (RtmfpStream* stream : streams)
            visit(*stream);
    }
    std::string turnProxy() override { return turn; }
    std::pair<std::string, std::string> turnCredentials() override { return credentials; }

    void enqueue(uint8_t type, RtmfpStream* stream, Bytes body)
    {
        std::lock_guard<std::mutex> held(lock);
        // The stream id is read now, not at sending time, so a stream needs its id before anything
        // is queued for it. Without a stream the id is 0, the connection's own.
        queue.push_back({ type, stream ? stream->streamId : 0, std::move(body), stream });
    }
    std::vector<std::string> statusList()
    {
        // Returns a copy made under the lock, so the caller can compare it while the host's thread
        // goes on reporting.
        std::lock_guard<std::mutex> held(lock);
        return statuses;
    }
    size_t queued()
    {
        std::lock_guard<std::mutex> held(lock);
        return queue.size();
    }

    // Taken by the methods above around statuses, received and queue, which the test thread and
    // the host's thread both use.
    std::mutex lock;
    std::vector<std::string> statuses;
    std::vector<Received> received;
    std::deque<Queued> queue;
    // Borrowed pointers to streams that are locals of the tests. A test clears the list before its
    // stream goes out of scope, because TearDown still runs the host with this side attached.
    std::vector<RtmfpStream*> streams;
    std::atomic<bool> lost { false };
    std::atomic<int> peerInfoRequests { 0 };
    std::atomic<int> sent { 0 };
    // Counts refusals, not messages: one message refused three times and then accepted adds three
    // here and one to sent.
    std::atomic<int> refused { 0 };
    std::string turn;
    std::pair<std::string, std::string> credentials;
};

// Turns the server node until the condition holds (the host runs on its own thread meanwhile).
bool serveUntil(LoopbackNode& server, const std::function<bool()>& done, int32_t limitMs = 10000)
{
    // The limit is in milliseconds on loopClock. The condition is tested before the first turn, so
    // one that already holds returns true without moving the server, and it is called again on
    // each round, so it must be cheap and repeatable.
    int32_t until = loopClock() + limitMs;
    while (!done()) {
        if (loopClock() > until)
            return false;
        server.turn();
        ::usleep(500);
    }
    return true;
}

uint32_t streamIdOf(const ReceiveFlow* flow)
{
    // This value stays when there is no flow or no metadata, so such a flow is not mistaken for
    // the connection's stream 0 or for one of the small ids the tests use.
    uint32_t id = 0xffffffff;
    if (flow && flow->metadata())
        flow->metadata()->value(&id);
    return id;
}

class RtmfpHostTest : public test::FlowHeapTest {
protected:
    void SetUp() override
    {
        FlowHeapTest::SetUp();
        server = std::make_unique<LoopbackNode>();
        ASSERT_GE(server->fd, 0);
    }
    void TearDown() override
    {
        // Set-up is undone in reverse: the return flow, the host, the server, then the base class.
        // The pointers are reset because one test calls TearDown and SetUp itself between passes.
        releaseObject(serverReturn);
        serverReturn = nullptr;
        // The host must close while the server still answers.
        if (host) {
            // Closing blocks until the sessions have ended, and that needs the server's answers,
            // which only this thread can produce. So close runs on a helper thread while the
            // server is turned here. The helper is joined before the host is destroyed, since it
            // still uses it. If a test has closed the host already, the wait ends at once.
            std::thread closer([this] { host->host.close(); });
            serveUntil(*server, [this] { return host->host.state() == RtmfpHost::kClosed; });
            closer.join();
            host.reset();
        }
        server.reset();
        FlowHeapTest::TearDown();
    }

    std::string serverUrl() const { return "rtmfp://127.0.0.1:" + std::to_string(server->port) + "/app"; }

    // A host connected to the server node, the server's return flow open and its control flow
    // writable.
    void connectToServer(bool ipv6 = true)
    {
        host = std::make_unique<HostThread>(&side);
        // The socket families are chosen before start, with IPv4 on in both variants.
        host->host.setSocketFamilies(true, ipv6);
        // The connect command goes out as soon as the control flow is writable; it opens the flow at
        // the server.
        side.enqueue(20, nullptr, Bytes { 2, 0, 7, 'c', 'o', 'n', 'n', 'e', 'c', 't' });
        host->start("127.0.0.1", server->port, serverUrl());
        ASSERT_EQ(host->connected.load(), 1);
        ASSERT_TRUE(serveUntil(*server, [this] { return !server->listener.flows.empty(); }));
        // The wait above guarantees that the list has an entry. The first flow to arrive is the
        // one opened by the connect command, and its stream id must be 0.
        ReceiveFlow* control = server->listener.flows[0].flow;
        EXPECT_EQ(streamIdOf(control), 0u);
        // The second value is the stream id: 0 here for the connection, and 2 where a test answers
        // the flows of stream 2.
        FlowMetadata metadata(0, 0);
        serverReturn = server->instance->openFlowInSession(control, &metadata, 1 << 20, 7, &server->listener);
        ASSERT_NE(serverReturn, nullptr);
        ASSERT_TRUE(serverReturn->associateWith(control));
        // The return flow opens with its first message (a harmless status-less call).
        Bytes hello;
        // The length is passed as 4 because the bytes contain a zero, at which a string function
        // would stop. The hex escape ends before the letter x, which is not a hex digit.
        flowmessage::frame(20, 0, reinterpret_cast<const uint8_t*>("\x02\x00\x01x"), 4, hello);
        ASSERT_TRUE(test::writeMessage(serverReturn, hello));
        // Both conditions are read in one call on the host's loop, so they describe the same
        // moment. Tests that write to serverReturn rely on the host having recognised that flow.
        ASSERT_TRUE(serveUntil(*server, [this] {
            bool ready = false;
            host->onLoop([&] { ready = host->host.serverReturnFlow() != nullptr && host->host.isConnected(); });
            return ready;
        }));
    }

    // The flows of a stream id the server received, in arrival order.
    std::vector<test::RecordedFlow*> serverFlowsOf(uint32_t streamId)
    {
        // The pointers refer into the listener's own list, so tests ask for the flows afresh in
        // each wait instead of keeping the result. Arrival order makes index 0 the flow that the
        // stream opened first.
        std::vector<test::RecordedFlow*> out;
        for (test::RecordedFlow& recorded : server->listener.flows)
            if (streamIdOf(recorded.flow) == streamId)
                out.push_back(&recorded);
        return out;
    }

    // Declared before host, which is given its address: members are destroyed in reverse order, so
    // the side outlives the host.
    RecordingSide side;
    std::unique_ptr<LoopbackNode> server;
    std::unique_ptr<HostThread> host;
    // Opened by connectToServer and released in TearDown; null in tests that do not connect to the
    // server.
    SendFlow* serverReturn = nullptr;
};

TEST_F(RtmfpHostTest, ServerlessConnectionSucceedsAtOnceWithoutSendingAnything)
{
    HostThread serverless(&side);
    // With nothing after the scheme there is no server to wait for, so the host itself reports
    // success and asks for the peer information once.
    serverless.start("", 0, "rtmfp:");
    ASSERT_EQ(serverless.connected.load(), 1);
    EXPECT_TRUE(serverless.host.isServerless());
    EXPECT_TRUE(serverless.host.isConnected());
    EXPECT_TRUE(serverless.host.isEstablished());
    EXPECT_EQ(side.statusList(), std::vector<std::string> { "NetConnection.Connect.Success/status" });
    EXPECT_EQ(side.peerInfoRequests.load(), 1);
    std::string nearId;
    serverless.onLoop([&] { nearId = serverless.host.nearId(); });
    EXPECT_EQ(nearId.size(), 64u);
    EXPECT_EQ(serverless.host.serverFlow(), nullptr);
    // Called directly on the test thread: no session is open, so no server has to be turned for
    // close to return.
    serverless.host.close();
    EXPECT_EQ(serverless.host.state(), RtmfpHost::kClosed);
    // The loop thread has ended after this join, so its result and the datagram count below are
    // final.
    serverless.thread.join();
    EXPECT_EQ(serverless.loopResult.load(), 0);
    EXPECT_EQ(serverless.host.datagramsSent(), 0);
}

TEST_F(RtmfpHostTest, AHostAfterTheSchemeIsAServerConnectionOnEitherSocketSet)
{
    for (bool ipv6 : { true, false }) {
        SCOPED_TRACE(ipv6 ? "IPv4 and IPv6" : "IPv4 only");
        connectToServer(ipv6);
        EXPECT_FALSE(host->host.isServerless());
        EXPECT_TRUE(host->host.hasIPv4());
        // Nothing is asserted about IPv6 when both families are allowed, so that pass does not
        // depend on the machine having it.
        if (!ipv6) {
            EXPECT_FALSE(host->host.hasIPv6());
        }
        // The server answers the connect: nothing reported success by itself.
        EXPECT_TRUE(side.statusList().empty());
        int32_t priority = 0;
        host->onLoop([&] { priority = host->host.serverFlow()->priority(); });
        // The same value as priorityOf gives for the command kind with its second argument true;
        // stream command flows get 5.
        EXPECT_EQ(priority, 7);
        // The message the server sent arrived for the connection (stream 0).
        ASSERT_TRUE(serveUntil(*server, [this] {
            std::lock_guard<std::mutex> held(side.lock);
            return !side.received.empty();
        }));
        EXPECT_EQ(side.received[0].type, 20);
        EXPECT_EQ(side.received[0].streamId, 0u);
        // Each pass rebuilds the server and host, but side belongs to the fixture and survives.
        // Without clearing received, the second pass would take the first pass's message for its
        // own. The statuses are left alone, so the empty-list check of the second pass also shows
        // that closing the first host reported none.
        TearDown();
        SetUp();
        side.received.clear();
    }
}

TEST_F(RtmfpHostTest, AnUnresolvableTurnRelayLeavesTheConnectionWithoutTurn)
{
    // The .invalid top-level domain is reserved and never resolves, so the lookup fails whatever
    // the network.
    side.turn = "no-such-relay.invalid";
    HostThread unresolved(&side);
    unresolved.start("", 0, "rtmfp:");
    ASSERT_EQ(unresolved.connected.load(), 1);
    EXPECT_FALSE(unresolved.host.hasTurn());
    EXPECT_EQ(unresolved.host.localPort(RtmfpHost::kTurnInterface), 0);
    // The failed relay lookup does not stop the connection from succeeding.
    EXPECT_EQ(side.statusList(), std::vector<std::string> { "NetConnection.Connect.Success/status" });
}

TEST_F(RtmfpHostTest, ARelayThatResolvesGivesTheHostARelayedAddress)
{
    if (!test::CoturnRelay::available())
        GTEST_SKIP() << "turnserver (Debian package coturn) is not installed";
    test::CoturnRelay relay("tapestry", "relay-secret", "tapestry.test");
    ASSERT_NE(relay.port(), 0) << "turnserver did not start";
    side.turn = "127.0.0.1";
    side.credentials = { "tapestry", "relay-secret" };
    HostThread relayed(&side);
    // The relay listens on a port of its own, so the host is told which one before it starts.
    relayed.host.setTurnPort(relay.port());
    relayed.start("", 0, "rtmfp:");
    ASSERT_EQ(relayed.connected.load(), 1);
    // hasTurn is true as soon as the start is over, while the allocation needs answers from the
    // relay and is awaited separately below.
    EXPECT_TRUE(relayed.host.hasTurn());
    EXPECT_GT(relayed.host.localPort(RtmfpHost::kTurnInterface), 0);
    int32_t until = loopClock() + 10000;
    bool allocated = false;
    // The relay is a separate process that answers by itself, so sleeping between polls is enough
    // and no node has to be turned.
    while (!allocated && loopClock() < until) {
        relayed.onLoop([&] { allocated = relayed.host.turnAllocated(); });
        ::usleep(2000);
    }
    EXPECT_TRUE(allocated);
    // The allocation asks the host to probe its sessions and tell the server its addresses again.
    int32_t peerInfo = side.peerInfoRequests.load();
    until = loopClock() + 10000;
    while (side.peerInfoRequests.load() == peerInfo && loopClock() < until)
        ::usleep(2000);
    EXPECT_GT(side.peerInfoRequests.load(), peerInfo);
}

TEST_F(RtmfpHostTest, CloseWaitsForTheSessionsAndCallsMeanwhileReturnTheClosingState)
{
    connectToServer();
    // The server stops answering: the host's session cannot finish closing.
    std::atomic<bool> closed { false };
    // Close blocks its caller, so it gets a thread of its own; this thread stays free to watch the
    // state and deliberately does not turn the server.
    std::thread closer([&] {
        host->host.close();
        closed.store(true);
    });
    int32_t until = loopClock() + 5000;
    while (host->host.state() != RtmfpHost::kClosing && loopClock() < until)
        std::this_thread::yield();
    ASSERT_EQ(host->host.state(), RtmfpHost::kClosing);
    bool ran = false;
    // Once closing has begun, a call for the loop is refused: the state comes back as the result
    // and the function is not run, which ran confirms. After the close the same call returns
    // kClosed.
    EXPECT_EQ(host->host.callOnIoThread([&] { ran = true; }), RtmfpHost::kClosing);
    EXPECT_FALSE(ran);
    ::usleep(100000);
    EXPECT_FALSE(closed.load());
    // The server answers again: the session closes, then close returns.
    ASSERT_TRUE(serveUntil(
        *server, [&] { return closed.load(); }, 20000));
    closer.join();
    EXPECT_EQ(host->host.state(), RtmfpHost::kClosed);
    EXPECT_EQ(host->host.instance(), nullptr);
    EXPECT_EQ(host->host.callOnIoThread([&] { ran = true; }), RtmfpHost::kClosed);
    EXPECT_FALSE(ran);
    // The loop ends by itself after close, so the thread can be joined here and its result read.
    host->thread.join();
    EXPECT_EQ(host->loopResult.load(), 0);
}

// Under a virtual clock (a headless run's) the thread that waits in close is the one that would
// move the time: the session to a server that no longer answers still gives up on that clock, and
// close returns.
TEST_F(RtmfpHostTest, CloseUnderAVirtualClockLetsTheSessionsClosingTimeRun)
{
    connectToServer();
    // Created after connecting, so it covers only the closing. As a local it is gone again before
    // TearDown runs.
    VirtualClock clock;
    std::atomic<bool> closed { false };
    std::thread closer([&] {
        host->host.close();
        closed.store(true);
    });
    // The server stays silent; only the time the close lets pass ends the session.
    int32_t until = loopClock() + 30000;
    while (!closed.load() && loopClock() < until)
        ::usleep(1000);
    // Sampled before the fallback below, which may also complete the close; the check afterwards
    // therefore still tells whether close returned without the server's help.
    const bool closedAlone = closed.load();
    // If close is still waiting, answering from the server lets it finish, so the join below does
    // not hang and the test ends with an ordinary failure.
    if (!closedAlone)
        serveUntil(
            *server, [&] { return closed.load(); }, 60000);
    closer.join();
    EXPECT_TRUE(closedAlone) << "close waited for time that never passed";
    EXPECT_EQ(host->host.state(), RtmfpHost::kClosed);
    host->thread.join();
}

TEST_F(RtmfpHostTest, AStreamOpensAFlowPerKindAndSynchronisesThemOnTheSecond)
{
    connectToServer();
    RtmfpStream stream;
    stream.streamId = 1;
    side.streams.push_back(&stream);
    // MP3 audio: reliable.
    side.enqueue(8, &stream, Bytes { 0x2f, 1, 2, 3 });
    host->host.wakeFlows();
    ASSERT_TRUE(serveUntil(*server, [this] { return serverFlowsOf(1).size() == 1 && side.queued() == 0; }));
    ASSERT_TRUE(serveUntil(*server, [this] { return serverFlowsOf(1)[0]->deliveries == 1; }));
    int32_t flows = 0, priority = 0;
    // The slots are indexed by message kind, 0 for audio and 2 for commands. The priority of -1
    // stands for an empty slot, so a missing flow fails the comparison with 6.
    host->onLoop([&] {
        flows = stream.flowCount();
        priority = stream.slots[0].flow ? stream.slots[0].flow->priority() : -1;
    });
    EXPECT_EQ(flows, 1);
    EXPECT_EQ(priority, 6);
    Bytes audio;
    flowmessage::frame(8, 0, Bytes { 0x2f, 1, 2, 3 }.data(), 4, audio);
    EXPECT_EQ(serverFlowsOf(1)[0]->messages.begin()->second, audio);

    // A second kind of message on the same stream opens a second flow, and this is what triggers
    // the synchronisation.
    side.enqueue(20, &stream, Bytes { 2, 0, 4, 'p', 'l', 'a', 'y' });
    host->host.wakeFlows();
    ASSERT_TRUE(serveUntil(*server, [this] {
        auto flows = serverFlowsOf(1);
        // Two deliveries on each flow: the audio flow has its audio message and the
        // synchronisation, the command flow has the synchronisation and the play command.
        return flows.size() == 2 && flows[0]->deliveries == 2 && flows[1]->deliveries == 2;
    }));
    host->onLoop([&] {
        flows = stream.flowCount();
        priority = stream.slots[2].flow ? stream.slots[2].flow->priority() : -1;
    });
    EXPECT_EQ(flows, 2);
    EXPECT_EQ(priority, 5);
    for (test::RecordedFlow* recorded : serverFlowsOf(1)) {
        // Each flow carries one synchronisation: event 34, count 2, with the same id.
        int syncs = 0;
        for (auto& [sequence, bytes] : recorded->messages) {
            (void)sequence;
            auto view = flowmessage::parse(bytes.data(), uint32_t(bytes.size()));
            ASSERT_TRUE(view);
            if (auto sync = flowmessage::flowSync(*view)) {
                ++syncs;
                EXPECT_EQ(sync->count, 2u);
                // 15 bytes are the 5-byte header (type and timestamp) plus a 10-byte body: 2 for
                // the event, 4 for the id and 4 for the count.
                EXPECT_EQ(bytes.size(), 15u);
            }
        }
        EXPECT_EQ(syncs, 1);
    }

    // The far end ends the command flow: the stream's audio flow goes with it.
    serverFlowsOf(1)[1]->flow->close();
    ASSERT_TRUE(serveUntil(*server, [&] {
        // Starts at -1 so that a call which did not run cannot pass for a stream with no flows
        // left.
        int32_t left = -1;
        host->onLoop([&] { left = stream.flowCount(); });
        return left == 0;
    }));
    bool closedStream = false;
    host->onLoop([&] { closedStream = stream.closed; });
    EXPECT_TRUE(closedStream);
    side.streams.clear();
}

TEST_F(RtmfpHostTest, ArrivingFlowsOfAStreamWaitForEachOtherAtASynchronisation)
{
    connectToServer();
    RtmfpStream stream;
    stream.streamId = 2;
    side.streams.push_back(&stream);
    // Audio and command are different kinds, so these two messages give the stream two flows.
    side.enqueue(8, &stream, Bytes { 0x2f, 1 });
    side.enqueue(20, &stream, Bytes { 2, 0, 1, 'x' });
    host->host.wakeFlows();
    ASSERT_TRUE(serveUntil(*server, [this] { return serverFlowsOf(2).size() == 2; }));
    // The server answers each of the stream's flows with a flow of its own.
    SendFlow* answers[2] = {};
    for (int i = 0; i < 2; ++i) {
        FlowMetadata metadata(0, 2);
        ReceiveFlow* toAnswer = serverFlowsOf(2)[i]->flow;
        answers[i] = server->instance->openFlowInSession(toAnswer, &metadata, 1 << 20, 5, &server->listener);
        ASSERT_NE(answers[i], nullptr);
        ASSERT_TRUE(answers[i]->associateWith(toAnswer));
    }
    // The keepalive event on a stream's flow changes nothing (and is consumed).
    std::vector<uint8_t> periods { 0, 41, 0, 0, 0x27, 0x10, 0, 0, 0x27, 0x10 };
    // The body is event 41 followed by two periods, each 0x2710, or 10000. It travels on a
    // stream's flow, so the server keepalive must still be the default at the end.
    Bytes keepalive;
    flowmessage::frame(4, 0, periods.data(), uint32_t(periods.size()), keepalive);
    ASSERT_TRUE(test::writeMessage(answers[1], keepalive));
    // Id 9 with count 2: a flow that delivers this message is held until a second flow of the
    // stream has delivered the same id.
    Bytes sync = flowmessage::flowSyncMessage(9, 2);
    Bytes data;
    flowmessage::frame(20, 0, Bytes { 2, 0, 1, 'y' }.data(), 4, data);
    // The first flow reaches the synchronisation and holds what follows it.
    ASSERT_TRUE(test::writeMessage(answers[0], sync));
    ASSERT_TRUE(test::writeMessage(answers[0], data));
    ASSERT_TRUE(serveUntil(*server, [&] {
        int32_t held = 0;
        // The collector may not exist yet, and that counts as nothing held. The expected 1 is the
        // data message queued behind the synchronisation.
        host->onLoop([&] { held = stream.collector ? stream.collector->heldCount(9) : 0; });
        return held == 1;
    }));
    ::usleep(50000);
    server->turn();
    {
        std::lock_guard<std::mutex> held(side.lock);
        EXPECT_TRUE(side.received.size() == 1) << "only the server's first message";
    }
    // The second arrives: both go on, and the held message comes through.
    ASSERT_TRUE(test::writeMessage(answers[1], sync));
    // The count goes from 1 to 2 through the released data message alone; neither the
    // synchronisations nor the keepalive event are passed to the connection.
    ASSERT_TRUE(serveUntil(*server, [&] {
        std::lock_guard<std::mutex> held(side.lock);
        return side.received.size() == 2;
    }));
    int32_t stillHeld = -1, keepaliveNow = 0;
    host->onLoop([&] {
        stillHeld = stream.collector->heldCount(9);
        keepaliveNow = host->host.serverKeepalive();
    });
    EXPECT_EQ(stillHeld, 0);
    EXPECT_EQ(keepaliveNow, RtmfpHost::kDefaultServerKeepalive);
    EXPECT_EQ(side.received[1].streamId, 2u);
    EXPECT_EQ(side.received[1].body, (Bytes { 2, 0, 1, 'y' }));
    // The test opened these flows and releases them itself, while the server that carries them
    // still exists.
    for (SendFlow* answer : answers)
        releaseObject(answer);
    // The stream is a local, so its flows are closed on the host's loop before it is destroyed.
    host->onLoop([&] { host->host.closeStreamFlows(&stream); });
    side.streams.clear();
}

TEST_F(RtmfpHostTest, AMulticastStreamNeverOpensAFlow)
{
    connectToServer();
    for (const char* name : { "G:0101", "g:0101" }) {
        RtmfpStream stream;
        stream.streamId = 3;
        stream.name = name;
        size_t before = 0, after = 0;
        int32_t sent = -1;
        // Both counts and the send happen in one call on the loop, so no other work of the host
        // can open or close a flow in between.
        host->onLoop([&] {
            before = host->host.sendFlowCount();
            Bytes body { 0x2f, 1 };
            RtmfpOutgoingMessage message;
            message.type = 8;
            message.streamId = 3;
            message.body = body.data();
            message.length = 2;
            sent = host->host.sendMessage(message, &stream);
            after = host->host.sendFlowCount();
        });
        // Zero is the result that pumpMessages takes as a refusal. The variable starts at -1, so
        // the check also proves that the call ran.
        EXPECT_EQ(sent, 0) << name;
        EXPECT_EQ(after, before) << name;
        EXPECT_EQ(stream.flowCount(), 0) << name;
    }
}

TEST_F(RtmfpHostTest, KeepalivePeriodsFromTheServerAreClamped)
{
    connectToServer();
    // 0x03e8 is 1000, below the lower limit, and is raised to 5000; 0x0f423f is 999999, above the
    // upper limit, and is lowered to 300000. The first period is for the server, the second for
    // peers.
    std::vector<uint8_t> body { 0, 41, 0, 0, 0x03, 0xe8, 0, 0x0f, 0x42, 0x3f }; // 1000, 999999
    Bytes event;
    flowmessage::frame(4, 0, body.data(), uint32_t(body.size()), event);
    // A message shorter than its header carries nothing.
    ASSERT_TRUE(test::writeMessage(serverReturn, Bytes { 20, 0, 0, 0 }));
    ASSERT_TRUE(test::writeMessage(serverReturn, event));
    ASSERT_TRUE(serveUntil(*server, [&] {
        int32_t keepalive = 0;
        host->onLoop([&] { keepalive = host->host.serverKeepalive(); });
        return keepalive == 5000;
    }));
    int32_t peerKeepalive = 0;
    // The peer period is kept by the protocol instance, not by the host, so it is read from there
    // on the loop.
    host->onLoop([&] { peerKeepalive = host->host.instance()->keepalivePeriod(); });
    EXPECT_EQ(peerKeepalive, 300000);
    // Consumed, and the short message dropped: only the server's first message reached the
    // connection (the flow delivers in order, so both came before the periods took effect).
    std::lock_guard<std::mutex> held(side.lock);
    ASSERT_EQ(side.received.size(), 1u);
    EXPECT_EQ(side.received[0].type, 20);
}

TEST(FlowMessageTest, FramingAndEvents)
{
    Bytes framed;
    const uint8_t body[] = { 9, 8 };
    flowmessage::frame(9, 0x01020304, body, 2, framed);
    // One type byte, the timestamp with its highest byte first, then the body. The frame has no
    // length field: parse takes what follows the 5 header bytes, here 7 - 5 = 2.
    EXPECT_EQ(framed, (Bytes { 9, 1, 2, 3, 4, 9, 8 }));
    auto view = flowmessage::parse(framed.data(), uint32_t(framed.size()));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->type, 9);
    EXPECT_EQ(view->timestamp, 0x01020304u);
    EXPECT_EQ(view->length, 2u);
    // Four bytes are one short of the header, so parse gives no result.
    EXPECT_FALSE(flowmessage::parse(framed.data(), 4));

    // Kinds and priorities by message type.
    const struct {
        // Several types share a kind and therefore a flow: 8 and 40 both give kind 0, and 20 and 4
        // both give kind 2. The priority belongs to the kind, not to the type.
        uint8_t type;
        int32_t kind;
        int32_t streamPriority;
    } kinds[] = { { 8, 0, 6 }, { 40, 0, 6 }, { 9, 1, 4 }, { 41, 1, 4 }, { 23, 3, 3 }, { 20, 2, 5 }, { 4, 2, 5 } };
    for (const auto& row : kinds) {
        EXPECT_EQ(flowmessage::kindOfType(row.type), row.kind) << int(row.type);
        EXPECT_EQ(flowmessage::priorityOf(row.kind, false), row.streamPriority) << int(row.type);
    }
    EXPECT_EQ(flowmessage::priorityOf(flowmessage::kCommand, true), 7);
    EXPECT_EQ(flowmessage::sendBufferOf(flowmessage::kCommand), 0xffffffffu);
    EXPECT_EQ(flowmessage::sendBufferOf(flowmessage::kVideo), 131072u);

    // Event 41 needs 10 body bytes; event 34 likewise.
    Bytes shortEvent;
    // Nine bytes cut the second period short, so no periods are returned, yet the event code in
    // the first two bytes can still be read.
    const uint8_t nine[] = { 0, 41, 0, 0, 0, 1, 0, 0, 0 };
    flowmessage::frame(4, 0, nine, sizeof(nine), shortEvent);
    auto shortView = flowmessage::parse(shortEvent.data(), uint32_t(shortEvent.size()));
    EXPECT_FALSE(flowmessage::keepalivePeriods(*shortView));
    EXPECT_EQ(flowmessage::userControlEvent(*shortView), 41);
    Bytes sync = flowmessage::flowSyncMessage(7, 3);
    // Header with type 4 and timestamp 0, then event 34, id 7 and count 3, each number with its
    // highest byte first.
    EXPECT_EQ(sync, (Bytes { 4, 0, 0, 0, 0, 0, 34, 0, 0, 0, 7, 0, 0, 0, 3 }));
    auto syncView = flowmessage::parse(sync.data(), uint32_t(sync.size()));
    ASSERT_TRUE(flowmessage::flowSync(*syncView));
    EXPECT_EQ(flowmessage::flowSync(*syncView)->syncId, 7u);
}

class MulticastPropertyTest : public test::FlowHeapTest { };

TEST_F(MulticastPropertyTest, SecondsAtTheInterfaceAndMillisecondsInTheLibrary)
{
    // Index 0 is passed on unscaled, so 3.7 is cut to 3. The durations are multiplied by 1000:
    // 0.0015 becomes 1.5 and is cut to 1. Negative values become 0, and values too large for 32
    // bits stop at 4294967295, as both 1e10 seconds and a count of 5e9 do.
    const struct {
        int32_t index;
        double value;
        uint32_t library;
        double readBack;
    } rows[] = {
        { 1, 8.0, 8000, 8.0 }, // multicastWindowDuration
        { 4, 0.0015, 1, 0.001 }, // fractions of a millisecond are cut off
        { 2, -3, 0, 0 },
        { 3, 1e10, 0xffffffffu, 4294967.295 },
        { 0, 3.7, 3, 3 }, // a count
        { 0, 5e9, 0xffffffffu, 4294967295.0 },
        { 5, 0.5, 1, 1 }, // any non-zero value is true
        { 5, 0, 0, 0 },
    };
    for (const auto& row : rows) {
        // The value is read back from the converted number, not from the input, so the last column
        // shows what was lost: 0.0015 comes back as 0.001 and 1e10 as 4294967.295.
        uint32_t library = RtmfpHost::multicastLibraryValue(row.index, row.value);
        EXPECT_EQ(library, row.library) << row.index << " " << row.value;
        EXPECT_DOUBLE_EQ(RtmfpHost::multicastInterfaceValue(row.index, library), row.readBack) << row.index;
    }
    RtmfpStream plain;
    // A host that was never started and a stream without multicast give 0 rather than failing.
    EXPECT_EQ(RtmfpHost(nullptr).getMulticastProperty(&plain, 1), 0.0);
}

} // namespace
} // namespace tapestry
