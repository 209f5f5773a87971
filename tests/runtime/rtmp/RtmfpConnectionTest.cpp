/*
 * Drives a connection core over RTMFP against nodes in the same process and checks what reaches
 * the script's side: statuses, properties, peer streams and group events. The fixture's tickUntil
 * repeats the core's per-tick steps and turns the server node until a condition holds, while
 * answerConnect plays the server's part. The host goes on working without those ticks, so after a
 * close it is enough to turn the nodes. PeerStreamCore and EventCore record streams and events in
 * place of script objects. Peer events are queued from any thread, wait there, and are delivered
 * by processCommands on the thread that ticks the core.
 */
#include "runtime/rtmfp/FlowMessage.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/rtmfp/LoopbackHarness.h"
#include "tests/runtime/rtmp/StatusPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mvmplus {
namespace {

using tapestry::test::Bytes;
using tapestry::test::LoopbackNode;
using tapestry::test::loopClock;

// The first command name of a framed flow message, if it is a command.
std::string commandName(const Bytes& framed)
{
    // Returns an empty string for a message that cannot be parsed, is not of type 20 (an AMF0
    // command), has unreadable values or does not begin with a string. Callers can compare names
    // without further checks.
    auto view = tapestry::flowmessage::parse(framed.data(), uint32_t(framed.size()));
    if (!view || view->type != 20)
        return std::string();
    std::vector<EncodedValue> values;
    if (!splitAmf0Values(view->body, view->length, values, 8) || values.empty())
        return std::string();
    return amf0String(values[0]).value_or(std::string());
}

// The GC fixture and the host are members while the peers are locals of the tests, so each peer is
// gone before what it refers to.
class RtmfpConnectionTest : public ::testing::Test {
protected:
    // Runs the per-tick steps of the core, and turns the server, until done.
    bool tickUntil(NetConnectionCore* core, const std::function<bool()>& done, LoopbackNode* server = nullptr)
    {
        // Ten seconds at most. The condition is tested before the first tick, so one that already
        // holds costs nothing.
        int32_t until = loopClock() + 10000;
        while (!done()) {
            if (loopClock() > until)
                return false;
            if (server) {
                // The server turns first, so a connect that has just arrived is answered in the
                // same round.
                server->turn();
                answerConnect(*server);
            }
            // Without a core the loop just waits, which is what a test needs after closing a
            // connection whose host still has to finish.
            if (core) {
                core->processCommands();
                core->serviceTransport();
            }
            ::usleep(500);
        }
        return true;
    }

    // Closes the connection, which does not wait for its host, and turns the nodes until the host
    // closed its sessions with them; false when that took over 10 s.
    bool closeTurning(ConnectionPeer& peer, const std::vector<LoopbackNode*>& nodes)
    {
        // Taken before the close, so the wait does not depend on what the peer still offers
        // afterwards. A peer without an RTMFP transport gives null, and the wait is skipped.
        RtmfpConnection* rtmfp = peer.core() ? peer.core()->rtmfp() : nullptr;
        peer.close();
        int32_t until = loopClock() + 10000;
        // The sessions end by an exchange with the other side. If the nodes stood still, their
        // answers would be missing and the host could not finish in order.
        while (rtmfp && !rtmfp->finished() && loopClock() < until) {
            for (LoopbackNode* node : nodes)
                node->turn();
            ::usleep(500);
        }
        return loopClock() < until;
    }

    // The server answers the connect command on a flow back to the client's control flow.
    void answerConnect(LoopbackNode& server)
    {
        // Runs after each server turn and walks through the recorded messages from the start
        // again, so the two checks below keep a message from counting twice.
        for (tapestry::test::RecordedFlow& recorded : server.listener.flows) {
            for (auto& [sequence, bytes] : recorded.messages) {
                (void)sequence;
                std::string name = commandName(bytes);
                // Names are kept once, in order of first arrival. A message that is no command
                // adds an empty name, so finding "connect" in front also shows that nothing else
                // came before it.
                if (std::find(commands.begin(), commands.end(), name) == commands.end())
                    commands.push_back(name);
                if (name != "connect" || answered)
                    continue;
                // Set before the flow is opened, so a failed attempt is not repeated on the next
                // round.
                answered = true;
                tapestry::FlowMetadata metadata(0, 0);
                // The reply flow runs in the session of the flow that brought the command and
                // needs no address of its own.
                reply = server.instance->openFlowInSession(recorded.flow, &metadata, 1 << 20, 7, &server.listener);
                ASSERT_NE(reply, nullptr);
                // The association tells the client which of its flows this one answers; the id 0
                // in the metadata names no stream.
                ASSERT_TRUE(reply->associateWith(recorded.flow));
                EncodedValue values;
                // The reply of an RTMP connect: "_result", the transaction number 1 that belongs
                // to connect, null in place of the properties, and the info object whose code the
                // client reports.
                writeAmf0String(values, "_result");
                writeAmf0Number(values, 1);
                writeAmf0Null(values);
                EncodedValue info
                    = amf0StatusObject({ { "code", "NetConnection.Connect.Success" }, { "level", "status" } });
                values.insert(values.end(), info.begin(), info.end());
                Bytes framed;
                tapestry::flowmessage::frame(20, 0, values.data(), uint32_t(values.size()), framed);
                ASSERT_TRUE(tapestry::test::writeMessage(reply, framed));
            }
        }
    }

    tbgc::test::GCFixture f;
    ConnectionHost host;
    std::vector<std::string> commands;
    bool answered = false;
    // Null until the connect was answered. The fixture does not release it, so a test that lets
    // the server answer does so at its end.
    tapestry::SendFlow* reply = nullptr;
};

TEST_F(RtmfpConnectionTest, ServerlessConnectReportsSuccessAndTheHostsTexts)
{
    StatusPeer peer(f.gc, &host);
    // The URL names no server. True says only that the attempt began; success comes through the
    // ticks.
    EXPECT_EQ(peer.connect(true, std::string("rtmfp:")), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_NE(core, nullptr);
    ASSERT_NE(core->rtmfp(), nullptr);
    ASSERT_TRUE(tickUntil(core, [&] { return peer.has("NetConnection.Connect.Success"); }));
    EXPECT_TRUE(peer.isConnected());
    EXPECT_EQ(peer.propertyText(ConnectionPeer::kProtocol), "rtmfp");
    std::optional<std::string> nearId = peer.propertyText(ConnectionPeer::kNearId);
    ASSERT_TRUE(nearId);
    // 64 hex digits, the text of a 32-byte peer ID.
    EXPECT_EQ(nearId->size(), 64u);
    // Without a server there is no far side and no nonce. The comparison still demands a text: an
    // absent property would not equal the empty string.
    EXPECT_EQ(peer.propertyText(ConnectionPeer::kFarId), "");
    EXPECT_EQ(peer.propertyText(ConnectionPeer::kNearNonce), "");
    // Reporting success took no traffic, as there is nobody to talk to yet.
    EXPECT_EQ(core->rtmfp()->host().datagramsSent(), 0);
    // A network change is heard first; the host then probes its sessions.
    core->onNetworkChange(nullptr);
    // No tick lies between the call and this check, so the status has to be reported within
    // onNetworkChange.
    ASSERT_FALSE(peer.statuses.empty());
    EXPECT_EQ(peer.statuses.back(), "NetConnection.Connect.NetworkChange");
    peer.close();
    EXPECT_TRUE(peer.has("NetConnection.Connect.Closed"));
    // The core is closed and is not ticked any more; its host has to reach the end by itself.
    ASSERT_TRUE(tickUntil(nullptr, [&] { return core->rtmfp()->finished(); }));
    EXPECT_EQ(core->rtmfp()->host().state(), tapestry::RtmfpHost::kClosed);
}

TEST_F(RtmfpConnectionTest, AServerConnectionSendsTheConnectCommandThenThePeerInfo)
{
    LoopbackNode server;
    ASSERT_GE(server.fd, 0);
    StatusPeer peer(f.gc, &host);
    // The node's own port is put into the URL, so no fixed port is needed.
    std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port) + "/app";
    EXPECT_EQ(peer.connect(true, url), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_NE(core, nullptr);
    ASSERT_NE(core->rtmfp(), nullptr);
    // Passing the server makes each round answer the connect as well; without it the success would
    // never come.
    ASSERT_TRUE(tickUntil(
        core, [&] { return peer.has("NetConnection.Connect.Success"); }, &server));
    EXPECT_TRUE(peer.isConnected());
    EXPECT_EQ(commands.front(), "connect");
    // Once the server answered, the client tells it its addresses.
    ASSERT_TRUE(tickUntil(
        core, [&] { return std::find(commands.begin(), commands.end(), "setPeerInfo") != commands.end(); }, &server));
    // With a server the far ID and the nonce are filled, where the serverless connection gives
    // empty texts.
    std::optional<std::string> farId = peer.propertyText(ConnectionPeer::kFarId);
    ASSERT_TRUE(farId);
    EXPECT_EQ(farId->size(), 64u);
    EXPECT_EQ(peer.propertyText(ConnectionPeer::kNearNonce)->size(), 64u);

    // A stream's channel feeds a flow of its own; the stream's figures come from that flow.
    int streamObject = 0;
    // The integer's address stands for the stream: the channel is made with it, and the figures
    // are asked for by it. Its value is not used.
    tapestry::MessageChannel audio(core, &streamObject, -1, 1);
    audio.setStreamId(1);
    core->registerChannel(&audio, 5);
    const uint8_t sound[] = { 0x2f, 1, 2 };
    // Message type 8 is RTMP audio. Sending puts the message into the channel, and the writer is
    // then woken to fetch it.
    ASSERT_TRUE(tapestry::sendStreamMessage(audio, 8, sound, sizeof(sound), 0));
    core->wakeWriter();
    // Looks for a flow whose metadata carries stream id 1 and that has delivered something. The
    // control flow does not pass as it, even though it has deliveries too.
    auto streamFlowArrived = [&] {
        return std::any_of(server.listener.flows.begin(), server.listener.flows.end(), [](const auto& recorded) {
            uint32_t id = 0;
            return recorded.flow->metadata() && recorded.flow->metadata()->value(&id) && id == 1
                && recorded.deliveries > 0;
        });
    };
    ASSERT_TRUE(tickUntil(core, streamFlowArrived, &server));
    // Both start outside their valid ranges, so the checks below fail if the call returns true
    // without writing them.
    double srtt = -1, loss = -1;
    // 0 asks for the audio flow, which exists since the message above; 1 asks for video, which was
    // never sent.
    EXPECT_TRUE(core->peerFlowFigures(&streamObject, 0, &srtt, &loss));
    EXPECT_GE(srtt, 0);
    EXPECT_GE(loss, 0);
    EXPECT_LE(loss, 1);
    EXPECT_FALSE(core->peerFlowFigures(&streamObject, 1, &srtt, &loss)) << "no video flow";
    // The channel is a local, so the core has to let go of it before the test ends.
    core->unregisterChannel(&audio);

    // Closing waits for the session: the server answers meanwhile.
    EXPECT_TRUE(closeTurning(peer, { &server }));
    EXPECT_TRUE(peer.has("NetConnection.Connect.Closed"));
    tapestry::releaseObject(reply);
}

// The server closes the connection's control flow: the connection is lost, the script hears it
// closed, and the host ends its sessions.
TEST_F(RtmfpConnectionTest, AConnectionWhoseServerWentClosesItsHost)
{
    LoopbackNode server;
    StatusPeer peer(f.gc, &host);
    std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port) + "/app";
    ASSERT_EQ(peer.connect(true, url), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_TRUE(tickUntil(
        core, [&] { return peer.has("NetConnection.Connect.Success"); }, &server));
    // Closes the receiving side of the flows the client opened. The client did not ask for it and
    // has to notice by itself.
    for (tapestry::test::RecordedFlow& recorded : server.listener.flows)
        recorded.flow->close();
    ASSERT_TRUE(tickUntil(
        core, [&] { return peer.has("NetConnection.Connect.Closed"); }, &server));
    EXPECT_FALSE(peer.isConnected());
    // No close was called on the peer: losing the control flow alone must bring the host down. The
    // server keeps turning, so the sessions can end.
    ASSERT_TRUE(tickUntil(
        core, [&] { return core->rtmfp()->finished(); }, &server));
    EXPECT_EQ(core->rtmfp()->host().state(), tapestry::RtmfpHost::kClosed);
    tapestry::releaseObject(reply);
}

TEST_F(RtmfpConnectionTest, AServerNameThatDoesNotResolveFailsTheConnect)
{
    StatusPeer peer(f.gc, &host);
    // The .invalid domain is reserved and never resolves. The connect still returns true, because
    // the name is looked up after it has returned; the failure arrives as a status.
    EXPECT_EQ(peer.connect(true, std::string("rtmfp://no-such-host.invalid/app")), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(tickUntil(core, [&] { return peer.has("NetConnection.Connect.Failed"); }));
    EXPECT_FALSE(peer.isConnected());
    // A failed connect must not leave a host running behind it.
    EXPECT_NE(core->rtmfp()->host().state(), tapestry::RtmfpHost::kRunning);
}

// A connection whose streams are plain records: it makes one for each flow a peer opens and keeps
// what each stream receives.
class PeerStreamCore final : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    struct Stream {
        uint32_t streamId = 0;
        std::vector<std::pair<uint8_t, Bytes>> received;
    };
    // The returned address is the stream's identity and comes back in routeToStreamObject. The
    // records are allocated singly, so they stay in place when the vector grows.
    void* makePeerStream(uint32_t streamId) override
    {
        std::lock_guard<std::mutex> held(lock);
        made.push_back(std::make_unique<Stream>());
        made.back()->streamId = streamId;
        return made.back().get();
    }
    // Streams are never removed here, so the count does not fall when a peer goes.
    int32_t peerStreamCount() override
    {
        std::lock_guard<std::mutex> held(lock);
        return int32_t(made.size());
    }
    // Takes over the message: the bytes are copied first, then the reference is released. Reading
    // the message after the release would be an error, and leaving the release out would leak it.
    bool routeToStreamObject(void* stream, tapestry::MediaMessage* message) override
    {
        std::lock_guard<std::mutex> held(lock);
        auto* target = static_cast<Stream*>(stream);
        target->received.emplace_back(message->type(), Bytes(message->data(), message->data() + message->length()));
        message->release();
        return true;
    }
    // Gives 0 for a stream that has not been made yet, so a test can poll it before the peer's
    // flow arrives.
    size_t receivedBy(size_t index)
    {
        std::lock_guard<std::mutex> held(lock);
        return index < made.size() ? made[index]->received.size() : 0;
    }
    // Guards the list of streams and what they have received. It is not recursive: a test that
    // holds it must not call receivedBy or another method that locks it.
    std::mutex lock;
    std::vector<std::unique_ptr<Stream>> made;
};

class PeerStreamPeer final : public StatusPeer {
public:
    using StatusPeer::StatusPeer;
    NetConnectionCore* createCore() override { return new PeerStreamCore(gc(), nullptr); }
};

// Opens a flow of the stream id from the node towards the connection's host, named by its peer ID.
tapestry::SendFlow* openTowards(
    LoopbackNode& node, NetConnectionCore& core, uint32_t streamId, const std::string& peerId)
{
    // The list holds a reference of its own through the two callbacks, so the local one can be
    // released right after the append.
    tapestry::IndexedList addresses(tapestry::retainCallback, tapestry::releaseCallback);
    auto* address = new tapestry::NetAddress();
    // The connection's host chose its port itself; it is read here so the node can reach it over
    // loopback.
    tapestry::test::LoopbackAddress at(uint16_t(core.rtmfp()->host().localPort(tapestry::RtmfpHost::kIPv4Interface)));
    address->copyFrom(&at);
    addresses.append(address);
    tapestry::releaseObject(address);
    auto* identity = new tapestry::EndpointIdentity();
    // The ID names the host the session is meant for, so it must be the near ID of the connection
    // under test.
    EXPECT_TRUE(identity->setPeerIdFromHex(peerId.c_str()));
    tapestry::FlowMetadata metadata(1, streamId);
    // Gives null if the session cannot be started, which the tests check. Otherwise the caller
    // owns the flow and releases it.
    tapestry::SendFlow* flow
        = node.instance->openSession(&addresses, node.socketId, identity, &metadata, 1 << 20, 2, &node.listener);
    tapestry::releaseObject(identity);
    return flow;
}

// A command message as a flow carries it: the name, transaction 0, null, then the further values.
Bytes framedCommand(const char* name, const EncodedValue& more = {})
{
    EncodedValue values;
    writeAmf0String(values, name);
    writeAmf0Number(values, 0);
    writeAmf0Null(values);
    // The further values are encoded already and are appended as they are.
    values.insert(values.end(), more.begin(), more.end());
    Bytes framed;
    tapestry::flowmessage::frame(20, 0, values.data(), uint32_t(values.size()), framed);
    return framed;
}

// Two peers, each opening a flow of its stream id towards the connection and writing the message
// on it once it is open.
struct TwoPeers {
    // Opening the flows uses the two nodes. Members are built in order of declaration, so the
    // nodes have to stay declared before the flows.
    TwoPeers(NetConnectionCore& core, const std::string& peerId, uint32_t firstId, uint32_t secondId, Bytes message)
        : one(openTowards(first, core, firstId, peerId))
        , two(openTowards(second, core, secondId, peerId))
        , framed(std::move(message))
    {
    }
    // The body runs before the members are destroyed, so the flows are released while their nodes
    // still exist.
    ~TwoPeers()
    {
        tapestry::releaseObject(one);
        tapestry::releaseObject(two);
    }
    // A copy would release the same two flows a second time.
    TwoPeers(const TwoPeers&) = delete;
    TwoPeers& operator=(const TwoPeers&) = delete;
    void turn()
    {
        first.turn();
        second.turn();
        // A flow opens some turns after it was made. The write is tried on each turn until it
        // succeeds, and the flag then keeps the message from being sent twice.
        if (!wroteOne && one && one->isOpen())
            wroteOne = tapestry::test::writeMessage(one, framed);
        if (!wroteTwo && two && two->isOpen())
            wroteTwo = tapestry::test::writeMessage(two, framed);
    }
    LoopbackNode first;
    LoopbackNode second;
    tapestry::SendFlow* one;
    tapestry::SendFlow* two;
    Bytes framed;
    bool wroteOne = false;
    bool wroteTwo = false;
};

TEST_F(RtmfpConnectionTest, FlowsPeersOpenBecomeStreamsThatStandForThemUpToTheLimit)
{
    PeerStreamPeer peer(f.gc, &host);
    // Set before the connect, so that no peer can arrive under another limit.
    peer.maxPeerConnections = 1;
    ASSERT_EQ(peer.connect(true, std::string("rtmfp:")), CoreAnswer::True);
    auto* core = static_cast<PeerStreamCore*>(peer.core());
    ASSERT_TRUE(tickUntil(core, [&] { return peer.has("NetConnection.Connect.Success"); }));
    std::optional<std::string> nearId = peer.propertyText(ConnectionPeer::kNearId);
    ASSERT_TRUE(nearId);

    // A play command on each flow: what the first carries reaches the stream made for it.
    EncodedValue movie;
    writeAmf0String(movie, "movie");
    // Both peers use stream id 3, so a stream must stand for a peer's flow and not for a number.
    TwoPeers peers(*core, *nearId, 3, 3, framedCommand("play", movie));
    ASSERT_NE(peers.one, nullptr);
    ASSERT_NE(peers.two, nullptr);
    tapestry::SendFlow* one = peers.one;
    tapestry::SendFlow* two = peers.two;
    auto turnPeers = [&] { peers.turn(); };
    ASSERT_TRUE(tickUntil(core, [&] {
        // The wait includes the second peer's write. Otherwise the single stream found below might
        // just mean that the second had not tried yet.
        turnPeers();
        return core->receivedBy(0) > 0 && peers.wroteTwo;
    }));
    {
        // The lock is confined to this block, because the waits that follow call receivedBy, which
        // takes it again.
        std::lock_guard<std::mutex> held(core->lock);
        ASSERT_EQ(core->made.size(), 1u) << "the second peer is over the limit";
        EXPECT_EQ(core->made[0]->streamId, 3u);
        ASSERT_EQ(core->made[0]->received.size(), 1u);
        // Type 20: the play command came through as a command message.
        EXPECT_EQ(core->made[0]->received[0].first, 20);
    }
    // The refused peer's flow is rejected; the accepted one stays open.
    ASSERT_TRUE(tickUntil(core, [&] {
        turnPeers();
        return !two->isOpen();
    }));
    EXPECT_TRUE(one->isOpen());
    // The refused peer's message did not end up in the accepted peer's stream.
    EXPECT_EQ(core->receivedBy(0), 1u);

    // The peers' sessions close after the close returned: they answer meanwhile.
    EXPECT_TRUE(closeTurning(peer, { &peers.first, &peers.second }));
}

TEST_F(RtmfpConnectionTest, AStreamPlayingFromAPeerNeedsAnRtmfpConnection)
{
    StatusPeer peer(f.gc, &host);
    // Connecting without a URL succeeds but gives no RTMFP transport, so playing from a peer is
    // refused with a status and not just with false.
    ASSERT_EQ(peer.connect(true, std::nullopt), CoreAnswer::True);
    int stream = 0;
    EXPECT_FALSE(peer.core()->registerPeerStream(&stream, 1, std::string(64, 'a')));
    EXPECT_TRUE(peer.has("NetStream.Connect.Failed"));

    StatusPeer rtmfp(f.gc, &host);
    ASSERT_EQ(rtmfp.connect(true, std::string("rtmfp:")), CoreAnswer::True);
    // The same stream and the same ID are accepted once the connection is RTMFP. The success
    // status need not have arrived before.
    EXPECT_TRUE(rtmfp.core()->registerPeerStream(&stream, 1, std::string(64, 'a')));
    EXPECT_FALSE(rtmfp.has("NetStream.Connect.Failed"));
    rtmfp.close();
}

// A connection whose streams and groups are plain markers: it keeps what the queued peer events
// delivered to each.
class EventCore final : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    // One delivery: who got it, the status with its text fields, the typed values and the object
    // it was about.
    struct Delivery {
        std::string to;
        ConnectionStatus status;
        std::vector<StatusValue> values;
        void* subject = nullptr;
    };
    // Stands for the lookup of a group's script object. Null and any group but the known one are
    // denied, and records for such a group are dropped.
    bool groupHasScriptObject(void* group) override { return group && group == knownGroup; }
    void dispatchStreamStatus(
        void* stream, const ConnectionStatus& status, const std::vector<StatusValue>& values) override
    {
        delivered.push_back({ "stream", status, values, stream });
    }
    void dispatchGroupStatus(
        void* group, const ConnectionStatus& status, const std::vector<StatusValue>& values) override
    {
        delivered.push_back({ "group", status, values, group });
    }
    // Takes the statuses the connection reports about a stream or a group, with the kind in the
    // recorded name: "connection/stream" or "connection/group". The connection's own statuses go
    // to the peer.
    bool dispatchSubjectStatus(const ConnectionStatus& status, const std::string& kind, void* subject) override
    {
        delivered.push_back({ "connection/" + kind, status, {}, subject });
        return true;
    }
    std::vector<Delivery> delivered;
    void* knownGroup = nullptr;
};

class EventPeer final : public StatusPeer {
public:
    using StatusPeer::StatusPeer;
    NetConnectionCore* createCore() override { return new EventCore(gc(), nullptr); }
};

// Writes the fields as "name=value;", the status's texts first and the typed values after them, so
// one string checks names, values and order.
std::string extrasText(const EventCore::Delivery& delivery)
{
    std::string text;
    for (const auto& [name, value] : delivery.status.extras)
        text += name + "=" + value + ";";
    for (const StatusValue& value : delivery.values) {
        text += value.name + "=";
        // The bytes are taken as text, which works because the tests send readable data.
        if (value.kind == StatusValue::Kind::Value)
            text += std::string(value.value.begin(), value.value.end());
        else if (value.kind == StatusValue::Kind::Boolean)
            text += value.number ? "true" : "false";
        else
            text += std::to_string(int64_t(value.number));
        text += ";";
    }
    return text;
}

// Records queued from another thread wait for the main thread's pass; each type reaches its stream,
// its group or the connection with the fields of its row, and a record whose stream or group is not
// the connection's (or names a subject of another kind) is dropped. A close drops what still waits.
TEST_F(RtmfpConnectionTest, PeerEventsWaitForThePassAndReachTheirSubjects)
{
    EventPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, std::nullopt), CoreAnswer::True);
    auto* core = static_cast<EventCore*>(peer.core());
    ASSERT_NE(core, nullptr);
    int streamMarker = 0, otherStream = 0, groupMarker = 0, otherGroup = 0;
    // Makes this stream known to the core. The other one is never added, so records naming it have
    // to be dropped.
    core->addStream(&streamMarker);
    core->knownGroup = &groupMarker;
    // The connect above has already connected the peer and reported it. Both are undone, so what
    // is seen later can come only from the queued records.
    peer.setConnected(false);
    peer.statuses.clear();

    auto record = [](uint32_t type, const char* code, void* stream, void* group) {
        PeerEventRecord made;
        made.type = type;
        made.code = code;
        made.stream = stream;
        made.group = group;
        return made;
    };
    // Queued from a second thread, as a host would do it. The thread is joined before anything is
    // checked.
    std::thread queuer([&] {
        core->queuePeerEvent("NetConnection.Connect.Success", "status");
        core->queuePeerEvent("NetStream.Connect.Success", "status", &streamMarker, 3);
        core->queuePeerEvent("netstream.Connect.Closed", "status", &otherStream, 4);
        // The stream is known, but the kind is neither stream nor group, so the record is dropped
        // for its kind alone.
        PeerEventRecord odd = record(PeerEventRecord::kConnectionStatus, "X.Odd", nullptr, nullptr);
        odd.subjectKind = "neither";
        odd.subject = &streamMarker;
        core->queuePeerEventRecord(odd);
        core->queuePeerEvent("NetGroup.Connect.Success", "status", &groupMarker);
        // The record has no code; its type supplies "NetStream.MulticastStream.Reset".
        core->queuePeerEventRecord(record(PeerEventRecord::kMulticastReset, "", &streamMarker, nullptr));
        // No level is set here, and the type makes it "error".
        core->queuePeerEventRecord(
            record(PeerEventRecord::kStreamError, "NetStream.Play.Failed", &streamMarker, nullptr));
        core->queuePeerEventRecord(
            record(PeerEventRecord::kStreamError, "NetStream.Play.Failed", &otherStream, nullptr));
        PeerEventRecord twelve = record(PeerEventRecord::kStreamStatus, "NetStream.X", &streamMarker, nullptr);
        twelve.level = "warning";
        // For this type the kind is the name of the extra field and the id its value, which gives
        // "bufferLength=5". The level is passed on as it is.
        twelve.subjectKind = "bufferLength";
        twelve.subjectId = 5;
        core->queuePeerEventRecord(twelve);
        PeerEventRecord fetch
            = record(PeerEventRecord::kFetchNotice, "NetGroup.Replication.Fetch.SendNotify", nullptr, &groupMarker);
        // Beyond 32 bits, so an index cut short on the way would show: 1099511627776 is expected.
        fetch.index = 1ull << 40;
        core->queuePeerEventRecord(fetch);
        core->queuePeerEventRecord(
            record(PeerEventRecord::kFetchNotice, "NetGroup.Replication.Fetch.Failed", nullptr, &otherGroup));
        PeerEventRecord request
            = record(PeerEventRecord::kObjectRequest, "NetGroup.Replication.Request", nullptr, &groupMarker);
        request.index = 7;
        request.requestId = 9;
        core->queuePeerEventRecord(request);
        PeerEventRecord object
            = record(PeerEventRecord::kObjectArrived, "NetGroup.Replication.Fetch.Result", nullptr, &groupMarker);
        object.index = 2;
        object.data = { 'o', 'b' };
        core->queuePeerEventRecord(object);
        // The message's ID is not given here but made from the data: the other event test posts
        // the same three letters and expects the same ID.
        PeerEventRecord posting = record(PeerEventRecord::kPosting, "NetGroup.Posting.Notify", nullptr, &groupMarker);
        posting.data = { 'a', 'b', 'c' };
        core->queuePeerEventRecord(posting);
        // The sender appears as "from" and the number 1 as a true boolean.
        PeerEventRecord direct
            = record(PeerEventRecord::kDirectMessage, "NetGroup.SendTo.Notify", nullptr, &groupMarker);
        direct.data = { 'm' };
        direct.sender = "f00d";
        direct.fromLocal = 1;
        core->queuePeerEventRecord(direct);
        PeerEventRecord published
            = record(PeerEventRecord::kStreamNotice, "NetGroup.MulticastStream.PublishNotify", nullptr, &groupMarker);
        published.name = "live";
        core->queuePeerEventRecord(published);
        core->queuePeerEventRecord(
            record(PeerEventRecord::kCoverage, "NetGroup.LocalCoverage.Notify", nullptr, &groupMarker));
        PeerEventRecord neighbor
            = record(PeerEventRecord::kNeighbor, "NetGroup.Neighbor.Connect", nullptr, &groupMarker);
        neighbor.neighbor = "n1";
        neighbor.peerId = "p1";
        core->queuePeerEventRecord(neighbor);
        // A type that has no name here still reaches the group, with the fields that are filled
        // in.
        PeerEventRecord later = record(40, "NetGroup.Other", nullptr, &groupMarker);
        later.name = "x";
        core->queuePeerEventRecord(later);
    });
    queuer.join();
    EXPECT_TRUE(core->delivered.empty()) << "nothing before the pass";
    EXPECT_TRUE(peer.statuses.empty());
    // Nineteen records wait, including the four that will be dropped: those for the other stream
    // (two), the other group and the odd kind. They are sorted out in the pass and not on queuing.
    EXPECT_EQ(core->queuedPeerEvents(), 19u);

    // Of the nineteen, one goes to the peer as the connection's own status and fourteen are
    // recorded by the core, in the order they were queued.
    core->processCommands();
    EXPECT_EQ(core->queuedPeerEvents(), 0u);
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success" });
    EXPECT_TRUE(peer.isConnected()) << "the connection's success connects it";
    struct Expected {
        const char* to;
        const char* code;
        const char* level;
        void* subject;
        std::string extras;
    };
    const Expected expected[] = {
        { "connection/stream", "NetStream.Connect.Success", "status", &streamMarker, "" },
        { "connection/group", "NetGroup.Connect.Success", "status", &groupMarker, "" },
        { "stream", "NetStream.MulticastStream.Reset", "status", &streamMarker, "" },
        { "stream", "NetStream.Play.Failed", "error", &streamMarker, "" },
        { "stream", "NetStream.X", "warning", &streamMarker, "bufferLength=5;" },
        { "group", "NetGroup.Replication.Fetch.SendNotify", "status", &groupMarker, "index=1099511627776;" },
        { "group", "NetGroup.Replication.Request", "status", &groupMarker, "index=7;requestID=9;" },
        { "group", "NetGroup.Replication.Fetch.Result", "status", &groupMarker, "index=2;object=ob;" },
        { "group", "NetGroup.Posting.Notify", "status", &groupMarker,
            "messageID=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad;message=abc;" },
        { "group", "NetGroup.SendTo.Notify", "status", &groupMarker, "from=f00d;message=m;fromLocal=true;" },
        { "group", "NetGroup.MulticastStream.PublishNotify", "status", &groupMarker, "name=live;" },
        { "group", "NetGroup.LocalCoverage.Notify", "status", &groupMarker, "" },
        { "group", "NetGroup.Neighbor.Connect", "status", &groupMarker, "neighbor=n1;peerID=p1;" },
        { "group", "NetGroup.Other", "status", &groupMarker, "name=x;" },
    };
    // Fatal, because the loop indexes the deliveries by the rows of the table.
    ASSERT_EQ(core->delivered.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].code);
        const EventCore::Delivery& delivery = core->delivered[i];
        EXPECT_EQ(delivery.to, expected[i].to);
        EXPECT_EQ(delivery.status.code, expected[i].code);
        EXPECT_EQ(delivery.status.level, expected[i].level);
        EXPECT_EQ(delivery.subject, expected[i].subject);
        EXPECT_EQ(extrasText(delivery), expected[i].extras);
    }

    core->queuePeerEvent("NetStream.Connect.Success", "status", &streamMarker, 3);
    // Closed before a pass could run, so the waiting record must vanish and not reach a stream of
    // a closed connection.
    core->close();
    EXPECT_EQ(core->queuedPeerEvents(), 0u) << "a close drops what waits";
    core->removeStream(&streamMarker);
}

// What the host's group bridge reports becomes the core's records: the join's status the
// connection's, naming the group; the group's reports the group's, with their fields (the sender in
// "from"); a stream reset is not the bridge's to queue; a group that leaves takes its records.
TEST_F(RtmfpConnectionTest, GroupReportsBecomeTheGroupsAndTheConnectionsEvents)
{
    EventPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, std::nullopt), CoreAnswer::True);
    auto* core = static_cast<EventCore*>(peer.core());
    ASSERT_NE(core, nullptr);
    int groupMarker = 0, leavingGroup = 0;
    core->knownGroup = &groupMarker;
    // The core is used through the sink interface, the way the group bridge knows it.
    tapestry::GroupEventSink& sink = *core;
    // Reports are handed over by unique pointer, so the queue owns them and the reporting thread
    // keeps nothing.
    auto report = [&](uint32_t type, const char* code, void* group) {
        auto made = std::make_unique<tapestry::GroupEventRecord>();
        made->type = type;
        made->code = code;
        made->group = group;
        return made;
    };
    std::thread queuer([&] {
        // A join's status is about the group but belongs to the connection, so it is expected as
        // "connection/group", unlike the reports below.
        auto failed = report(tapestry::GroupEventRecord::kStatus, "NetGroup.Connect.Failed", &groupMarker);
        failed->level = "error";
        sink.queueGroupEvent(std::move(failed));
        auto posting = report(tapestry::GroupEventRecord::kPosting, "NetGroup.Posting.Notify", &groupMarker);
        posting->data = { 'a', 'b', 'c' };
        sink.queueGroupEvent(std::move(posting));
        // Two records of different types for the group that leaves, so forgetting it has to cover
        // both the group's and the connection's events.
        sink.queueGroupEvent(report(tapestry::GroupEventRecord::kPosting, "NetGroup.Posting.Notify", &leavingGroup));
        sink.queueGroupEvent(report(tapestry::GroupEventRecord::kStatus, "NetGroup.Connect.Success", &leavingGroup));
        auto sent = report(tapestry::GroupEventRecord::kSendTo, "NetGroup.SendTo.Notify", &groupMarker);
        sent->data = { 'm' };
        sent->from = "ab12";
        sent->fromLocal = true;
        sink.queueGroupEvent(std::move(sent));
        sink.queueGroupEvent(report(tapestry::GroupEventRecord::kStreamReset, "", &groupMarker));
        sink.queueGroupEvent(report(tapestry::GroupEventRecord::kLocalCoverage, "X", nullptr));
        auto neighbor = report(tapestry::GroupEventRecord::kNeighbor, "NetGroup.Neighbor.Disconnect", &groupMarker);
        neighbor->neighbor = "n2";
        neighbor->peerId = "p2";
        sink.queueGroupEvent(std::move(neighbor));
        auto fetched
            = report(tapestry::GroupEventRecord::kReplicationResult, "NetGroup.Replication.Fetch.Result", &groupMarker);
        fetched->index = 4;
        fetched->data = { 'o' };
        sink.queueGroupEvent(std::move(fetched));
        auto named = report(
            tapestry::GroupEventRecord::kMulticastStream, "NetGroup.MulticastStream.UnpublishNotify", &groupMarker);
        named->name = "live";
        sink.queueGroupEvent(std::move(named));
    });
    queuer.join();
    // Ten reports were made. The reset and the one with a null group are turned away on queuing,
    // which leaves eight.
    EXPECT_EQ(core->queuedPeerEvents(), 8u) << "a stream reset and a record without a group are not queued";
    // Takes out the two records that name this group and keeps the rest in order. Left in the
    // queue, they would point at a group that is gone.
    sink.forgetGroupEvents(&leavingGroup);
    EXPECT_EQ(core->queuedPeerEvents(), 6u);

    core->delivered.clear();
    // The six that remain are delivered in one pass.
    core->processCommands();
    const struct {
        const char* to;
        const char* code;
        const char* level;
        std::string extras;
    } expected[] = {
        { "connection/group", "NetGroup.Connect.Failed", "error", "" },
        { "group", "NetGroup.Posting.Notify", "status",
            "messageID=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad;message=abc;" },
        { "group", "NetGroup.SendTo.Notify", "status", "from=ab12;message=m;fromLocal=true;" },
        { "group", "NetGroup.Neighbor.Disconnect", "status", "neighbor=n2;peerID=p2;" },
        { "group", "NetGroup.Replication.Fetch.Result", "status", "index=4;object=o;" },
        { "group", "NetGroup.MulticastStream.UnpublishNotify", "status", "name=live;" },
    };
    ASSERT_EQ(core->delivered.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].code);
        const EventCore::Delivery& delivery = core->delivered[i];
        EXPECT_EQ(delivery.to, expected[i].to);
        EXPECT_EQ(delivery.status.code, expected[i].code);
        EXPECT_EQ(delivery.status.level, expected[i].level);
        // Each remaining record names this group, including the join's failure, which goes to the
        // connection.
        EXPECT_EQ(delivery.subject, &groupMarker);
        EXPECT_EQ(extrasText(delivery), expected[i].extras);
    }
}

// A channel bound to a peer flow that takes no data (its session is not open) hands out nothing and
// keeps its messages; without the flow the same message goes.
TEST_F(RtmfpConnectionTest, AChannelWhosePeerFlowTakesNoDataProducesNothing)
{
    LoopbackNode node;
    tapestry::IndexedList addresses(tapestry::retainCallback, tapestry::releaseCallback);
    auto* address = new tapestry::NetAddress();
    // No session can open: the address does not lead to a node of this test, and the node itself
    // is never turned.
    tapestry::test::LoopbackAddress nobody(9);
    address->copyFrom(&nobody);
    addresses.append(address);
    tapestry::releaseObject(address);
    auto* identity = new tapestry::EndpointIdentity();
    ASSERT_TRUE(identity->setPeerIdFromHex(std::string(64, 'b').c_str()));
    tapestry::FlowMetadata metadata(1, 3);
    tapestry::SendFlow* flow
        = node.instance->openSession(&addresses, node.socketId, identity, &metadata, 1 << 20, 5, &node.listener);
    tapestry::releaseObject(identity);
    ASSERT_NE(flow, nullptr);
    // Confirms the state the test depends on; with a writable flow the channel would be free to
    // produce.
    EXPECT_FALSE(flow->isWritable());

    // A plain stream connection is enough, as the channel is asked directly and no transport runs.
    tapestry::StreamConnection connection(false, "rtmfp:");
    int stream = 0;
    tapestry::MessageChannel channel(&connection, &stream, -1, 1);
    channel.setStreamId(3);
    const uint8_t body[3] = { 2, 0, 1 };
    // Queued before the flow is bound, so the message is certain to wait in the channel when
    // produce is first called.
    ASSERT_TRUE(tapestry::sendStreamMessage(channel, 20, body, 3, 0));
    channel.bindPeerFlow(flow);
    EXPECT_EQ(channel.produce(), nullptr);
    // Null from produce must not cost the message: it is still first in line.
    EXPECT_EQ(channel.outgoing.size(), 1u);
    // Nothing else changes, so the flow alone was what held the message back.
    channel.bindPeerFlow(nullptr);
    tapestry::MediaMessage* message = channel.produce();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), 20);
    // produce passes the message to the caller, who has to release it.
    message->release();
    flow->close();
    tapestry::releaseObject(flow);
}

// Two peers' streams: once the first peer's flow went, what its stream still queues is dropped
// rather than held in front of everything else, and the second stream's command reaches its peer.
TEST_F(RtmfpConnectionTest, AStreamWhoseFlowsWentHoldsBackNoOtherStream)
{
    PeerStreamPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, std::string("rtmfp:")), CoreAnswer::True);
    auto* core = static_cast<PeerStreamCore*>(peer.core());
    ASSERT_TRUE(tickUntil(core, [&] { return peer.has("NetConnection.Connect.Success"); }));
    std::optional<std::string> nearId = peer.propertyText(ConnectionPeer::kNearId);
    ASSERT_TRUE(nearId);

    // The ids differ here, 3 and 5, so that the two streams can be told apart on the way out.
    TwoPeers peers(*core, *nearId, 3, 5, framedCommand("hello"));
    ASSERT_NE(peers.one, nullptr);
    ASSERT_NE(peers.two, nullptr);
    auto turnPeers = [&] { peers.turn(); };
    // Just the encoded values, without the frame that framedCommand adds: a channel takes a
    // message's body.
    auto command = [](const char* name) {
        EncodedValue values;
        writeAmf0String(values, name);
        writeAmf0Number(values, 0);
        writeAmf0Null(values);
        return values;
    };
    // A message on each flow shows that both streams exist, so both entries can be read below.
    ASSERT_TRUE(tickUntil(core, [&] {
        turnPeers();
        return core->receivedBy(0) > 0 && core->receivedBy(1) > 0;
    }));

    // The first peer closes its flow: its stream's last flow went.
    peers.one->close();
    std::vector<void*> gone;
    // Turns the peers and asks the transport directly. The core is not ticked meanwhile, so the
    // list of gone streams is seen here by the test itself.
    for (int32_t until = loopClock() + 10000; gone.empty() && loopClock() < until; ::usleep(500)) {
        turnPeers();
        gone = core->rtmfp()->takeGoneStreams();
    }
    ASSERT_EQ(gone.size(), 1u);
    void* firstStream = nullptr;
    void* secondStream = nullptr;
    {
        // The addresses are read under the lock and used after it. That works because streams are
        // allocated singly and never removed.
        std::lock_guard<std::mutex> held(core->lock);
        firstStream = core->made[0].get();
        secondStream = core->made[1].get();
    }
    // Also confirms that the first entry belongs to the first peer, on which the channels below
    // rely.
    EXPECT_EQ(gone[0], firstStream);

    // The first stream's channel is asked first.
    tapestry::MessageChannel late(core, firstStream, -1, 1);
    late.setStreamId(3);
    // Both channels get the same kind, so they differ in their stream and its id, not in what they
    // carry.
    late.setFlowKind(2);
    tapestry::MessageChannel answer(core, secondStream, -1, 1);
    answer.setStreamId(5);
    answer.setFlowKind(2);
    core->registerChannel(&late, 9);
    core->registerChannel(&answer, 8);
    EncodedValue dropped = command("dropped");
    EncodedValue reply = command("reply");
    // Queued ahead of the reply, for a stream with no flow left. If it were held, the reply behind
    // it would never go out.
    ASSERT_TRUE(tapestry::sendStreamMessage(late, 20, dropped.data(), uint32_t(dropped.size()), 0));
    ASSERT_TRUE(tapestry::sendStreamMessage(answer, 20, reply.data(), uint32_t(reply.size()), 0));
    // Searches what one node has received so far, over its recorded flows, for a command of that
    // name.
    auto heard = [&](LoopbackNode& node, const std::string& name) {
        for (const tapestry::test::RecordedFlow& recorded : node.listener.flows) {
            for (const auto& [sequence, bytes] : recorded.messages) {
                (void)sequence;
                if (commandName(bytes) == name)
                    return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(tickUntil(core, [&] {
        turnPeers();
        return heard(peers.second, "reply");
    }));
    // Checked after the reply arrived, so the writer has had its chance at both messages.
    EXPECT_FALSE(heard(peers.first, "dropped"));
    // An empty queue shows that the message was discarded; had it merely been passed over, it
    // would still be here.
    EXPECT_TRUE(late.outgoing.empty());

    // The channels are locals and must be out of the core before they go out of scope.
    core->unregisterChannel(&late);
    core->unregisterChannel(&answer);
    EXPECT_TRUE(closeTurning(peer, { &peers.first, &peers.second }));
}

} // namespace
} // namespace mvmplus
