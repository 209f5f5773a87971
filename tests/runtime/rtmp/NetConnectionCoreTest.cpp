#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RemoteSharedObject.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvmplus {
namespace {

using tapestry::MediaMessage;

TEST(ConnectionUrl, ProtocolsAndCompletion)
{
    struct ProtocolCase {
        const char* text;
        ConnectProtocol protocol;
    } protocols[] = { { "rtmp://h/a", ConnectProtocol::Rtmp }, { "  RTMPT://h/a", ConnectProtocol::Rtmpt },
        { "rtmps:/a", ConnectProtocol::Rtmps }, { "rtmfp:", ConnectProtocol::Rtmfp },
        { "http://h/gateway", ConnectProtocol::Remoting }, { "rtmpe://h/a", ConnectProtocol::Remoting } };
    for (const ProtocolCase& c : protocols)
        EXPECT_EQ(connectProtocolOf(c.text), c.protocol) << c.text;

    struct Case {
        const char* url;
        const char* movie;
        const char* completed; // null: refused
    } cases[] = {
        { "rtmp://media.test/app", "http://site.test/movies/a.swf", "rtmp://media.test/app" },
        { "rtmp:/app", "http://site.test/movies/a.swf", "rtmp://site.test/app" },
        { "rtmp::1936/app/inst", "http://site.test:8080/a.swf", "rtmp://site.test:1936/app/inst" },
        { "rtmp:/app", "file:///home/a.swf", "rtmp://localhost/app" },
        { "rtmp:app", "http://site.test/a.swf", nullptr },
        { "rtmp:", "http://site.test/a.swf", nullptr },
        { "rtmfp:", "http://site.test/a.swf", nullptr },
        { "gateway.php", "http://site.test/movies/a.swf", "http://site.test/movies/gateway.php" },
        { "http:gateway.php", "file:///home/a.swf", nullptr },
        { "asfunction:f", "file:///home/a.swf", nullptr },
    };
    for (const Case& c : cases) {
        std::string url = c.url;
        bool ok = normalizeUrl(url, c.movie);
        EXPECT_EQ(ok, c.completed != nullptr) << c.url;
        if (c.completed) {
            EXPECT_EQ(url, c.completed) << c.url;
        }
    }

    UrlParts parts;
    ASSERT_TRUE(parseUrl("rtmp://site.test:1936/app/inst", parts));
    EXPECT_EQ(parts.scheme, "rtmp:");
    EXPECT_EQ(parts.host, "site.test");
    EXPECT_EQ(parts.port, 1936);
    EXPECT_EQ(parts.path, "/app/inst");
    EXPECT_FALSE(parseUrl("rtmp://h:12x/a", parts));
}

class RecordingPeer : public ConnectionPeer {
public:
    using ConnectionPeer::ConnectionPeer;
    bool onStatus(const ConnectionStatus& status) override
    {
        statuses.push_back(
            status.code + "/" + status.level + (status.description.empty() ? "" : "/" + status.description));
        if (reconnectDuringStatus) {
            reconnectDuringStatus = false;
            reentered = connect(true, std::nullopt);
        }
        return hasOnStatus;
    }
    bool systemOnStatus(const ConnectionStatus& status) override
    {
        systemStatuses.push_back(status.code);
        return true;
    }
    NetConnectionCore* createCore() override;

    std::vector<std::string> statuses;
    std::vector<std::string> systemStatuses;
    bool hasOnStatus = true;
    bool reconnectDuringStatus = false;
    CoreAnswer reentered = CoreAnswer::True;
};

// A core whose responders and server-callable methods are recorded.
class RecordingCore : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    bool deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value) override
    {
        results.push_back(std::string(isResult ? "result " : "status ") + std::to_string(value.size()));
        return responder == handlesEverything;
    }
    bool callMethodByPath(const std::string& name, const std::vector<std::vector<uint8_t>>& arguments,
        std::vector<uint8_t>& answer) override
    {
        calls.push_back(name + " " + std::to_string(arguments.size()));
        if (name != "f")
            return false;
        writeAmf0Number(answer, 42);
        return true;
    }

    void* handlesEverything = nullptr;
    std::vector<std::string> results;
    std::vector<std::string> calls;
};

NetConnectionCore* RecordingPeer::createCore() { return new RecordingCore(gc(), nullptr); }

class NetHost : public ConnectionHost {
public:
    int32_t lowestApiLevel() override { return apiLevel; }
    std::string movieUrl() override { return "http://site.test/movies/a.swf"; }
    bool mayConnect(const std::string& url) override
    {
        asked.push_back(url);
        return allowed;
    }
    int32_t apiLevel = 10;
    bool allowed = true;
    std::vector<std::string> asked;
};

class NetConnectionCoreTest : public ::testing::Test {
protected:
    tbgc::test::GCFixture f;
    NetHost host;
};

TEST_F(NetConnectionCoreTest, NullConnectSucceedsAtOnceAndReconnectingClosesFirst)
{
    RecordingPeer peer(f.gc, &host);
    EXPECT_EQ(peer.connect(false, std::nullopt), CoreAnswer::Undefined) << "no argument, nothing";
    EXPECT_TRUE(peer.statuses.empty());

    EXPECT_EQ(peer.connect(true, std::nullopt), CoreAnswer::True);
    ASSERT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success/status" });
    EXPECT_TRUE(peer.isConnected());
    EXPECT_EQ(peer.uri(), "null");
    ASSERT_NE(peer.core(), nullptr);
    EXPECT_TRUE(peer.core()->isLocal());
    EXPECT_TRUE(peer.core()->commandChannel.outgoing.empty()) << "a null connection sends nothing";
    EXPECT_EQ(peer.propertyText(ConnectionPeer::kConnectedProxyType), "none");

    // A call on a local connection sends nothing and registers nothing.
    int responder = 0;
    peer.core()->call("f", &responder, {});
    EXPECT_TRUE(peer.core()->pendingCalls.empty());

    peer.statuses.clear();
    EXPECT_EQ(peer.connect(true, std::nullopt), CoreAnswer::True);
    EXPECT_EQ(peer.statuses,
        (std::vector<std::string> { "NetConnection.Connect.Closed/status", "NetConnection.Connect.Success/status" }));

    peer.statuses.clear();
    peer.close();
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Closed/status" });
    EXPECT_FALSE(peer.isConnected());
    EXPECT_FALSE(peer.uri().has_value());
    EXPECT_FALSE(peer.propertyText(ConnectionPeer::kProtocol).has_value()) << "not connected";
    peer.close();
    EXPECT_EQ(peer.statuses.size(), 1u) << "a closed connection reports once";
}

TEST_F(NetConnectionCoreTest, ConnectInsideItsOwnStatusDispatchDoesNothing)
{
    RecordingPeer peer(f.gc, &host);
    peer.reconnectDuringStatus = true;
    EXPECT_EQ(peer.connect(true, std::nullopt), CoreAnswer::True);
    EXPECT_EQ(peer.reentered, CoreAnswer::Undefined);
    EXPECT_EQ(peer.statuses.size(), 1u);
    EXPECT_TRUE(peer.isConnected());
}

TEST_F(NetConnectionCoreTest, RefusedUrlsFail)
{
    struct Case {
        const char* url;
        int32_t apiLevel;
        bool allowed;
        bool askedNavigation;
    } cases[] = {
        { "rtmpe://media.test/app", 8, true, false },
        { "rtmp:app", 10, true, false },
        { "", 10, true, false },
        { "rtmp://media.test/app", 10, false, true },
        { "http://site.test/gateway", 10, true, true },
    };
    for (const Case& c : cases) {
        host.apiLevel = c.apiLevel;
        host.allowed = c.allowed;
        host.asked.clear();
        RecordingPeer peer(f.gc, &host);
        EXPECT_EQ(peer.connect(true, std::string(c.url)), CoreAnswer::False) << c.url;
        EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Failed/error" }) << c.url;
        EXPECT_EQ(peer.core(), nullptr) << c.url;
        EXPECT_FALSE(peer.isConnected()) << c.url;
        EXPECT_EQ(!host.asked.empty(), c.askedNavigation) << c.url;
    }
    // A failure nobody handles reaches System.onStatus.
    RecordingPeer quiet(f.gc, &host);
    quiet.hasOnStatus = false;
    quiet.connect(true, std::string("rtmp:app"));
    EXPECT_EQ(quiet.systemStatuses, std::vector<std::string> { "NetConnection.Connect.Failed" });
}

TEST_F(NetConnectionCoreTest, ConnectCommandCarriesTheConnectionRecord)
{
    NetConnectionCore core(f.gc, nullptr);
    core.setUrl("rtmp://media.test/app/inst");
    EncodedValue extra;
    writeAmf0String(extra, "token");
    EncodedValue command = core.buildConnectCommand(host, true, { extra });
    std::vector<EncodedValue> values;
    ASSERT_TRUE(splitAmf0Values(command.data(), command.size(), values, 64));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(amf0String(values[0]), "connect");
    EXPECT_EQ(amf0Number(values[1]), 1.0);
    EXPECT_EQ(amf0String(*amf0Member(values[2], "app")), "app/inst");
    EXPECT_EQ(amf0String(*amf0Member(values[2], "tcUrl")), "rtmp://media.test/app/inst");
    EXPECT_EQ(amf0String(*amf0Member(values[2], "swfUrl")), "http://site.test/movies/a.swf");
    EXPECT_EQ(amf0Number(*amf0Member(values[2], "capabilities")), 232.0);
    EXPECT_EQ(amf0Number(*amf0Member(values[2], "audioCodecs")), 2551.0);
    EXPECT_EQ(amf0Number(*amf0Member(values[2], "videoCodecs")), 124.0);
    EXPECT_EQ((*amf0Member(values[2], "lpad"))[1], 1);
    EXPECT_EQ((*amf0Member(values[2], "pageUrl"))[0], 6) << "no page: undefined";
    EXPECT_FALSE(amf0Member(values[2], "objectEncoding").has_value()) << "only for script-VM connections";
    EXPECT_EQ(amf0String(values[3]), "token");
}

// Feeds a command message as the reader would.
void receive(NetConnectionCore& core, const EncodedValue& values, uint8_t type = 20)
{
    MediaMessage* message = MediaMessage::create(uint32_t(values.size()));
    message->setType(type);
    std::copy(values.begin(), values.end(), message->data());
    core.commandChannel.appendIncoming(message);
}

EncodedValue command(const std::string& name, double transaction, const EncodedValue& fourth = {})
{
    EncodedValue out;
    writeAmf0String(out, name);
    writeAmf0Number(out, transaction);
    writeAmf0Null(out);
    out.insert(out.end(), fourth.begin(), fourth.end());
    return out;
}

// The values of the next command the core sent.
std::vector<EncodedValue> sent(NetConnectionCore& core)
{
    std::vector<EncodedValue> values;
    if (core.commandChannel.outgoing.empty())
        return values;
    MediaMessage* message = core.commandChannel.outgoing.front();
    core.commandChannel.outgoing.pop_front();
    splitAmf0Values(message->data(), message->length(), values, 64);
    message->release();
    return values;
}

TEST_F(NetConnectionCoreTest, StreamCallsAndConnectionCallsShareTheCallNumbers)
{
    RecordingPeer peer(f.gc, &host);
    RecordingCore core(f.gc, nullptr);
    core.setPeer(&peer);
    // 1 is the connect command's: a stream's call takes the next number, and the connection's own
    // call the one after, so that no answer is taken for another call's.
    core.nextTransactionId = 2;
    tapestry::StreamConnection& asStreams = core;
    EXPECT_EQ(asStreams.takeCallNumber(), 2);
    int responder = 0;
    core.call("add", &responder, {});
    EXPECT_EQ(amf0Number(sent(core)[1]), 3.0);
    EXPECT_EQ(asStreams.takeCallNumber(), 4);
}

TEST_F(NetConnectionCoreTest, CallsResultsAndServerCalls)
{
    RecordingPeer peer(f.gc, &host);
    RecordingCore core(f.gc, nullptr);
    core.setPeer(&peer);
    core.nextTransactionId = 2;

    int plain = 0;
    int handler = 0;
    core.handlesEverything = &handler;
    EncodedValue one;
    writeAmf0Number(one, 1);
    core.call("add", nullptr, { one });
    std::vector<EncodedValue> values = sent(core);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(amf0Number(values[1]), 0.0) << "no responder, transaction 0";
    EXPECT_TRUE(core.pendingCalls.empty());
    core.call("add", &plain, {});
    core.call("add", &handler, {});
    EXPECT_EQ(amf0Number(sent(core)[1]), 2.0);
    EXPECT_EQ(amf0Number(sent(core)[1]), 3.0);
    ASSERT_EQ(core.pendingCalls.size(), 2u);

    EncodedValue info = amf0StatusObject({ { "code", "NetConnection.Call.Failed" }, { "level", "error" } });
    // A result the responder does not take is dropped; an error it does not take reaches the connection.
    receive(core, command("_result", 2, info));
    core.processCommands();
    EXPECT_TRUE(peer.statuses.empty());
    core.call("add", &plain, {});
    sent(core);
    receive(core, command("_error", 4, info));
    // An id without a pending call, a handled error, too few values, a first value that is no string.
    receive(core, command("_error", 99, info));
    receive(core, command("_error", 3, info));
    EncodedValue two;
    writeAmf0String(two, "_error");
    writeAmf0Number(two, 3);
    receive(core, two);
    receive(core, EncodedValue { 5, 5, 5 });
    core.processCommands();
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Call.Failed/error" });
    EXPECT_EQ(core.results.size(), 3u);
    EXPECT_TRUE(core.pendingCalls.empty());

    // Server calls: run; answered only with a transaction id; a missing method answers "_error".
    receive(core, command("f", 0, one));
    receive(core, command("f", 5, one));
    receive(core, command("g", 6));
    core.processCommands();
    EXPECT_EQ(core.calls, (std::vector<std::string> { "f 1", "f 1", "g 0" }));
    values = sent(core);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(amf0String(values[0]), "_result");
    EXPECT_EQ(amf0Number(values[1]), 5.0);
    EXPECT_EQ(amf0Number(values[3]), 42.0);
    values = sent(core);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(amf0String(values[0]), "_error");
    EXPECT_EQ(amf0String(*amf0Member(values[3], "code")), "NetConnection.Call.Failed");
    EXPECT_TRUE(core.commandChannel.outgoing.empty());

    // At most 16 commands a pass.
    for (int i = 0; i < 20; ++i)
        receive(core, command("onStatus", 0, info));
    peer.statuses.clear();
    core.processCommands();
    EXPECT_EQ(peer.statuses.size(), 16u);
    core.processCommands();
    EXPECT_EQ(peer.statuses.size(), 20u);
    core.setPeer(nullptr);
}

TEST_F(NetConnectionCoreTest, ConnectResponseAndQueuedStatusCodes)
{
    RecordingPeer peer(f.gc, &host);
    NetConnectionCore core(f.gc, nullptr);
    core.setPeer(&peer);
    core.setPendingConnect(MediaMessage::create(0));
    MediaMessage* connect = core.commandChannel.produce();
    ASSERT_NE(connect, nullptr);
    connect->release();
    EXPECT_TRUE(core.connectPending());

    EncodedValue properties;
    beginAmf0Object(properties);
    writeAmf0Key(properties, "capabilities");
    writeAmf0Number(properties, 33);
    endAmf0Object(properties);
    EncodedValue response;
    writeAmf0String(response, "_result");
    writeAmf0Number(response, 1);
    response.insert(response.end(), properties.begin(), properties.end());
    EncodedValue info = amf0StatusObject({ { "code", "NetConnection.Connect.Success" }, { "level", "status" } });
    response.insert(response.end(), info.begin(), info.end());
    receive(core, response);
    core.processCommands();
    EXPECT_TRUE(peer.isConnected());
    EXPECT_FALSE(core.connectPending()) << "the channels send again";
    EXPECT_EQ(core.capabilities, 33);
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success/status" });

    peer.statuses.clear();
    core.queueStatusCode("NetConnection.Connect.ProxyAuthFailed");
    core.queueStatusCode("NetConnection.Connect.SSLNotAvailable");
    core.deliverQueuedStatusCodes();
    EXPECT_EQ(peer.statuses,
        (std::vector<std::string> {
            "NetConnection.Connect.ProxyAuthFailed/status", "NetConnection.Connect.SSLNotAvailable/status" }));
    core.deliverQueuedStatusCodes();
    EXPECT_EQ(peer.statuses.size(), 2u);
    core.setPeer(nullptr);
}

// The core of a script-VM connection with AMF3 as its encoding.
class ScriptVmCore : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    bool hasScriptVmObject() override { return true; }
    int32_t objectEncoding() override { return 3; }
};

TEST_F(NetConnectionCoreTest, ScriptVmConnectionsCheckTheServersEncodingAndTheAmf3Marker)
{
    RecordingPeer peer(f.gc, &host);
    ScriptVmCore core(f.gc, nullptr);
    core.setPeer(&peer);
    EncodedValue info = amf0StatusObject({ { "code", "NetConnection.Connect.Success" }, { "level", "status" } });
    EncodedValue amf3Status = command("onStatus", 0, info);
    amf3Status.insert(amf3Status.begin(), 1);
    receive(core, amf3Status, 17); // an AMF3 command must start with a zero byte
    amf3Status[0] = 0;
    receive(core, amf3Status, 17);
    core.processCommands();
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success/status" });

    peer.statuses.clear();
    receive(core, command("_result", 1, info)); // no "objectEncoding": 0, the connection's is 3
    core.processCommands();
    EXPECT_EQ(peer.statuses,
        (std::vector<std::string> {
            "NetConnection.Connect.Failed/error/objectEncoding error", "NetConnection.Connect.Closed/status" }));
    EXPECT_FALSE(peer.isConnected());
    EXPECT_TRUE(core.isClosed());

    // Its calls go out as AMF3 commands after a zero byte.
    core.call("f", nullptr, {});
    ASSERT_EQ(core.commandChannel.outgoing.size(), 1u);
    EXPECT_EQ(core.commandChannel.outgoing.front()->type(), 17);
    EXPECT_EQ(core.commandChannel.outgoing.front()->data()[0], 0);
}

// Records what each shared object hears: one entry per sync.
struct HeardObject : tapestry::RemoteSharedObject::Client {
    int syncs = 0;
    void sync(const std::vector<tapestry::RemoteSharedObject::Change>&) override { ++syncs; }
    void status(const std::string&, const std::string&) override { }
    void call(const std::string&, const std::vector<EncodedValue>&) override { }
};

// A shared-object message as a server sends it: (the AMF3 marker,) name, version, flags, header
// word, then one use-success event.
EncodedValue useSuccess(const std::string& name, uint32_t flags, int marker = -1)
{
    EncodedValue out;
    if (marker >= 0)
        out.push_back(uint8_t(marker));
    out.push_back(uint8_t(name.size() >> 8));
    out.push_back(uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    for (uint32_t word : { 7u, flags, 0u })
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(word >> shift));
    out.insert(out.end(), { 11, 0, 0, 0, 0 });
    return out;
}

// Received shared-object messages reach the connected object of their name, server persistence and
// secure flag, before the commands; AMF3 ones (16, 15) need the marker 0 and a script connection of
// encoding 3. A closing connection disconnects every object; an object that goes leaves the list.
TEST_F(NetConnectionCoreTest, SharedObjectMessagesReachTheirObjects)
{
    RecordingPeer peer(f.gc, &host);
    ScriptVmCore core(f.gc, nullptr);
    core.setPeer(&peer);
    HeardObject persistentHeard, plainHeard;
    tapestry::RemoteSharedObject persistent("room", 2, &persistentHeard);
    tapestry::RemoteSharedObject plain("room", 0, &plainHeard);
    persistent.connect(core, std::nullopt, 0);
    plain.connect(core, std::string("x=1"), 0);
    ASSERT_EQ(core.sharedObjects().size(), 2u);
    ASSERT_EQ(core.commandChannel.outgoing.size(), 2u) << "the use messages";
    EXPECT_EQ(core.commandChannel.outgoing.front()->type(), 19);
    EXPECT_EQ(core.commandChannel.outgoing.front()->streamId(), 0u);

    receive(core, useSuccess("room", 2), 19);
    receive(core, useSuccess("room", 2 | 8), 19); // secure: nobody
    receive(core, useSuccess("hall", 2), 19); // another name: nobody
    receive(core, useSuccess("room", 0, 1), 16); // a nonzero marker: dropped
    receive(core, useSuccess("room", 0, 0), 16);
    receive(core, useSuccess("room", 2, 0), 15);
    core.processCommands();
    EXPECT_EQ(persistentHeard.syncs, 2);
    EXPECT_EQ(plainHeard.syncs, 1);
    EXPECT_TRUE(core.commandChannel.incoming.empty()) << "every message was taken";

    // On a connection of encoding 0 the AMF3 types are dropped.
    RecordingCore older(f.gc, nullptr);
    HeardObject olderHeard;
    tapestry::RemoteSharedObject onOlder("room", 0, &olderHeard);
    onOlder.connect(older, std::nullopt, 0);
    receive(older, useSuccess("room", 0, 0), 16);
    receive(older, useSuccess("room", 0), 19);
    older.processCommands();
    EXPECT_EQ(olderHeard.syncs, 1);

    {
        HeardObject shortHeard;
        tapestry::RemoteSharedObject shortLived("hall", 0, &shortHeard);
        shortLived.connect(core, std::nullopt, 0);
        EXPECT_EQ(core.sharedObjects().size(), 3u);
    }
    EXPECT_EQ(core.sharedObjects().size(), 2u) << "gone objects leave the list";
    core.reportClosed();
    EXPECT_TRUE(core.sharedObjects().empty());
    EXPECT_FALSE(persistent.connected);
    EXPECT_EQ(plain.connection(), nullptr);
    receive(core, useSuccess("room", 2), 19);
    core.processCommands();
    EXPECT_EQ(persistentHeard.syncs, 2) << "a disconnected object hears nothing";
}

// A core with one stream (id 4) that takes what is routed to it.
class StreamingCore : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    bool routeToStream(uint32_t streamId, MediaMessage* message) override
    {
        if (streamId != 4)
            return false;
        routed.push_back(message);
        return true;
    }
    std::vector<MediaMessage*> routed;
};

TEST_F(NetConnectionCoreTest, ReceivedMessagesGoToCommandsStreamsOrWait)
{
    StreamingCore core(f.gc, nullptr);
    auto message = [](uint8_t type, uint32_t streamId, std::vector<uint8_t> payload) {
        MediaMessage* m = MediaMessage::create(uint32_t(payload.size()));
        m->setType(type);
        m->setStreamId(streamId);
        std::copy(payload.begin(), payload.end(), m->data());
        return m;
    };
    int64_t live = MediaMessage::liveBytes();
    core.dispatchReceived(message(20, 0, { 5 }));
    core.dispatchReceived(message(8, 9, { 0xAF, 1, 2 })); // audio for no stream: dropped
    core.dispatchReceived(message(9, 9, { 0x17, 1, 0, 0, 0, 7 })); // video for no stream: parked
    core.dispatchReceived(message(9, 4, { 0x17, 1, 0, 0, 0 })); // a 5-byte AVC message
    EXPECT_EQ(core.commandChannel.incoming.size(), 1u);
    ASSERT_EQ(core.parked.size(), 1u);
    ASSERT_EQ(core.routed.size(), 1u);
    EXPECT_EQ(core.routed[0]->data()[1], 2) << "marked as an end of sequence";
    EXPECT_EQ(MediaMessage::liveBytes(), live + 1 + 6 + 5);

    int stream = 0;
    tapestry::MessageChannel video(&core, &stream, -1, 1);
    video.assignStreamId(9);
    ASSERT_EQ(video.incoming.size(), 1u) << "parked until the stream has its id";
    EXPECT_TRUE(core.parked.empty());
    core.routed[0]->release();
}

TEST(CommandValues, SplitterRefusesCutAndOverdeepValues)
{
    EncodedValue object = amf0StatusObject({ { "code", "x" } });
    std::vector<EncodedValue> values;
    for (size_t cut = 1; cut < object.size(); ++cut)
        EXPECT_FALSE(splitAmf0Values(object.data(), cut, values, 64)) << cut;
    EncodedValue deep;
    for (int i = 0; i < 300; ++i) {
        deep.push_back(10);
        deep.insert(deep.end(), { 0, 0, 0, 1 });
    }
    writeAmf0Null(deep);
    EXPECT_FALSE(splitAmf0Values(deep.data(), deep.size(), values, 64));
    EncodedValue many;
    for (int i = 0; i < 70; ++i)
        writeAmf0Null(many);
    ASSERT_TRUE(splitAmf0Values(many.data(), many.size(), values, 64));
    EXPECT_EQ(values.size(), 64u);
}

} // namespace
} // namespace mvmplus
