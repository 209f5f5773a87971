// The older model's NetConnection (class 2100), reached as the model's callers reach it: a null
// connect succeeds at once, a server connect reports on a later network step against the test kit's
// scripted RTMP server (node on loopback), "isConnected" and the properties follow the connection, a
// call's answer reaches its responder and the server's call the object's method,
// close reports "Connect.Closed" and lets the connection go, and a failed connect's error without an
// "onStatus" reaches "System.onStatus". A server's call may name its receiver by a target path. A
// remote shared object keeps in step with the scripted server through such a connection. A
// gateway connection posts its calls and headers to the node remoting gateway through libcurl. The
// model's NetStream on such a connection plays a file nginx serves into its own handlers, and its
// calls' answers reach their responders.

#include "runtime/api/natives/LegacyNetConnections.h"
#include "runtime/api/natives/PlayerSharedObjects.h"

#include "platform/host/net/ProxyServer.h"

#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/player/NetworkChangeMonitor.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/RemotingConnection.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/PolicyServer.h"
#include "tests/support/RemotingGateway.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

constexpr uint32_t kNetConnectionClass = 2100;
enum : int32_t {
    kConnect = 0,
    kClose = 1,
    kCall = 2,
    kAddHeader = 3,
    kConnectedProxyType = 4,
    kUsingTls = 5,
    kProtocol = 6
};

std::vector<std::string>* s_heard = nullptr;

// Journals a status as "where:code/level".
template <const char* Where> void statusHandler(NativeCallInfo* info)
{
    ScriptAtom code;
    ScriptAtom level;
    ScriptObject* status = info->argc ? objectOf(info->args[0]) : nullptr;
    if (status) {
        GetMemberByName(*info->player, status, "code", &code);
        GetMemberByName(*info->player, status, "level", &level);
    }
    s_heard->push_back(
        std::string(Where) + ":" + test::atomText(*info->player, code) + "/" + test::atomText(*info->player, level));
}
// Journals a status as "code|description|details".
void statusDetailsHandler(NativeCallInfo* info)
{
    std::string line;
    ScriptObject* status = info->argc ? objectOf(info->args[0]) : nullptr;
    for (const char* name : { "code", "description", "details" }) {
        ScriptAtom value;
        if (status)
            GetMemberByName(*info->player, status, name, &value);
        line += (line.empty() ? "" : "|") + test::atomText(*info->player, value);
        value.release();
    }
    s_heard->push_back(line);
}
// Journals a call as "name:arguments".
template <const char* Name> void record(NativeCallInfo* info)
{
    std::string line = std::string(Name) + ":";
    for (int32_t i = 0; i < info->argc; ++i)
        line += (i ? "|" : "") + test::atomText(*info->player, info->args[i]);
    s_heard->push_back(line);
}
// Journals the stream's metadata as "onMetaData:duration".
void metaDataHandler(NativeCallInfo* info)
{
    ScriptAtom duration;
    if (ScriptObject* data = info->argc ? objectOf(info->args[0]) : nullptr)
        GetMemberByName(*info->player, data, "duration", &duration);
    s_heard->push_back("onMetaData:" + test::atomText(*info->player, duration));
}
// Journals its argument as "onPing:value" and answers "pong:value".
void pingHandler(NativeCallInfo* info)
{
    const std::string text = info->argc ? test::atomText(*info->player, info->args[0]) : std::string("-");
    s_heard->push_back("onPing:" + text);
    info->result = stringAtom(*info->player, ("pong:" + text).c_str());
}
// Journals a shared object's change list as "sync:code name=oldValue, ..." (a value that is no
// list, as a server's call of the reserved name would pass, as "sync:value").
void syncHandler(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* list = info->argc ? objectOf(info->args[0]) : nullptr;
    if (!list) {
        s_heard->push_back("sync:" + (info->argc ? test::atomText(player, info->args[0]) : std::string()));
        return;
    }
    std::string line = "sync:";
    for (int32_t i = 0; i < list->getLength(); ++i) {
        ScriptAtom element;
        list->getElement(i, &element);
        ScriptObject* change = objectOf(element.unboxed());
        ScriptAtom code;
        ScriptAtom name;
        ScriptAtom old;
        if (change) {
            GetMemberByName(player, change, "code", &code);
            GetMemberByName(player, change, "name", &name);
        }
        line += (i ? ", " : "") + test::atomText(player, code) + " " + test::atomText(player, name);
        if (change && GetMemberByName(player, change, "oldValue", &old))
            line += "=" + test::atomText(player, old);
        code.release();
        name.release();
        old.release();
        element.release();
    }
    s_heard->push_back(line);
}
constexpr char kOnResult[] = "onResult";
constexpr char kOnServerCall[] = "onServerCall";
constexpr char kObject[] = "onStatus";
constexpr char kSystem[] = "System";
constexpr char kStream[] = "stream";
constexpr char kOnCue[] = "onCue";
constexpr char kOnAnswer[] = "onAnswer";
constexpr char kOnNotice[] = "onNotice";
constexpr char kOnServerHello[] = "onServerHello";
constexpr char kEcho[] = "echo";
constexpr char kShared[] = "shared";

class LegacyNetConnectionTest : public ::testing::Test {
protected:
    LegacyNetConnectionTest()
        : player(&registry, fixture.gc)
        , classic(fixture.gc, 10)
        , calls(classic)
        , connections(player, classic)
    {
        s_heard = &heard;
        origin.kind = kSandboxRemote;
        origin.url.set("http://127.0.0.1/movie.swf");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://127.0.0.1/movie.swf", 10, 1, false, &origin, &origin);
        classic.context = context.get();
        classic.netConnections = [this](NativeCallInfo* info) { connections.routine(info); };
        classic.netStreams = [this](NativeCallInfo* info) { connections.streamRoutine(info); };
        classic.sharedObjects = [this](NativeCallInfo* info) { connections.sharedObjectRoutine(info); };
    }
    ~LegacyNetConnectionTest() override
    {
        for (ScriptObject* stream : held) {
            if (stream)
                stream->decrementRef();
        }
        classic.context = nullptr;
    }

    // An object as the class's constructor leaves it, with an "onStatus" handler.
    ScriptObject* newConnection(bool withHandler = true)
    {
        ScriptObject* object = classic.object();
        object->setKind(15);
        if (withHandler)
            handler(object, "onStatus", &statusHandler<kObject>);
        return object;
    }
    void handler(ScriptObject* object, const char* name, NativeRoutine routine)
    {
        ScriptObject* function = classic.object();
        function->setNativeFunction(routine);
        SetMemberByName(object, name, objectAtom(function), 0);
    }
    std::string call(ScriptObject* object, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return classic.textOf(calls.call(kNetConnectionClass, method, object, args));
    }
    std::string member(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        GetMemberByName(classic, object, name, &value);
        return classic.textOf(value);
    }
    static ScriptAtom intValue(int32_t value)
    {
        return ScriptAtom::fromBits(static_cast<uintptr_t>(static_cast<intptr_t>(value) << 3));
    }
    // new NetStream(connection), held until the test ends.
    ScriptObject* newStream(ScriptObject* connection)
    {
        pushArgument(classic, objectAtom(connection));
        CallFunction(
            classic, getGlobalObject(classic, true), nullptr, classic.classic().intern("NetStream"), 1, true, nullptr);
        ScriptAtom made = classic.classic().stack.pop();
        ScriptObject* stream = objectOf(made.unboxed());
        if (stream)
            stream->incrementRef();
        made.release();
        held.push_back(stream);
        return stream;
    }
    // Calls the object's method by name with the values.
    void callMethod(ScriptObject* object, const char* name, const std::vector<ScriptAtom>& args)
    {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            pushArgument(classic, *it);
        callFunctionAndRunActions(
            classic, object, nullptr, classic.classic().intern(name), int32_t(args.size()), false, nullptr);
        classic.classic().stack.pop().release();
    }
    // SharedObject.getLocal or getRemote with the arguments, the object held until the test ends.
    ScriptObject* sharedObjectCall(const char* method, const std::vector<ScriptAtom>& args)
    {
        ScriptAtom classValue;
        GetMemberByName(classic, getGlobalObject(classic, true), "SharedObject", &classValue);
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            pushArgument(classic, *it);
        CallFunction(classic, objectOf(classValue.unboxed()), nullptr, classic.classic().intern(method),
            int32_t(args.size()), false, nullptr);
        classValue.release();
        ScriptAtom made = classic.classic().stack.pop();
        ScriptObject* object = objectOf(made.unboxed());
        if (object)
            object->incrementRef();
        made.release();
        held.push_back(object);
        return object;
    }
    bool heardLine(const std::string& line) { return std::find(heard.begin(), heard.end(), line) != heard.end(); }
    // The test kit's scripted RTMP server on loopback, logging what it receives in a new temporary
    // folder (removed with the fixture), and a connection to its application once it succeeded.
    struct ScriptedServer {
        std::string folder;
        std::string log;
        std::string url;
        std::unique_ptr<test::LoopbackPeer> peer;
        ~ScriptedServer()
        {
            peer.reset();
            if (!folder.empty())
                std::filesystem::remove_all(folder);
        }
    };
    ScriptObject* connectToScriptedServer(ScriptedServer& server)
    {
        char pattern[] = "/tmp/tapestry-lnc-XXXXXX";
        server.folder = mkdtemp(pattern);
        server.log = server.folder + "/log";
        server.peer = std::make_unique<test::LoopbackPeer>(std::vector<std::string> { "/usr/bin/env",
            "NODE_PATH=" + test::globalNodeModules(), "/usr/bin/node", TAPESTRY_SHARED_OBJECT_PEER, server.log });
        if (server.peer->port() <= 0)
            return nullptr;
        server.url = "rtmp://127.0.0.1:" + std::to_string(server.peer->port()) + "/app";
        ScriptObject* nc = newConnection();
        if (call(nc, kConnect, { stringAtom(classic, server.url.c_str()) }) != "true"
            || !serveUntil([&] { return heardLine("onStatus:NetConnection.Connect.Success/status"); }))
            return nullptr;
        return nc;
    }
    bool serveUntil(const std::function<bool()>& done)
    {
        for (int32_t step = 0; step < 2000 && !done(); ++step) {
            connections.service();
            if (player.sharedObjectHost())
                player.sharedObjectHost()->service(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player;
    test::ClassicTestPlayer classic;
    test::NativeCallHarness calls;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    LegacyNetConnections connections;
    std::vector<std::string> heard;
    std::vector<ScriptObject*> held;
};

// AMF0 bytes: a number, and a command the server sends a stream (name, transaction, null, values).
std::vector<uint8_t> amfNumber(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    std::vector<uint8_t> bytes { 0 };
    for (int32_t shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(bits >> shift));
    return bytes;
}
std::vector<uint8_t> serverCommand(const std::string& name, double transaction, const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> bytes { 2, uint8_t(name.size() >> 8), uint8_t(name.size()) };
    for (char c : name)
        bytes.push_back(uint8_t(c));
    const std::vector<uint8_t> number = amfNumber(transaction);
    bytes.insert(bytes.end(), number.begin(), number.end());
    bytes.push_back(5);
    bytes.insert(bytes.end(), values.begin(), values.end());
    return bytes;
}
// A command handed to the stream as its connection hands one on.
void feedCommand(NetStreamCore& engine, const std::vector<uint8_t>& body)
{
    MediaMessage* message = MediaMessage::create(uint32_t(body.size()));
    message->setType(20);
    std::memcpy(message->data(), body.data(), body.size());
    engine.feedMessage(message);
}

TEST_F(LegacyNetConnectionTest, ANullConnectSucceedsAtOnceAndCloseReports)
{
    ScriptObject* nc = newConnection();
    EXPECT_EQ(call(nc, kConnect, { ScriptAtom::fromBits(ScriptAtom::kNull) }), "true");
    EXPECT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Success/status" });
    EXPECT_EQ(member(nc, "isConnected"), "true");
    EXPECT_EQ(call(nc, kConnectedProxyType), "none");
    heard.clear();
    call(nc, kClose);
    EXPECT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Closed/status" });
    EXPECT_EQ(member(nc, "isConnected"), "false");
    EXPECT_EQ(call(nc, kProtocol), "null") << "not connected";
    connections.service();
    EXPECT_EQ(connections.count(), 0u) << "a closed connection lets its object go";

    // An object the constructor did not make refuses.
    ScriptObject* plain = classic.object();
    handler(plain, "onStatus", &statusHandler<kObject>);
    EXPECT_EQ(call(plain, kConnect, { ScriptAtom::fromBits(ScriptAtom::kNull) }), "false");
}

TEST_F(LegacyNetConnectionTest, AServerConnectReportsOnANetworkStep)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    char pattern[] = "/tmp/tapestry-lnc-XXXXXX";
    std::string folder = mkdtemp(pattern);
    auto peer = std::make_unique<test::LoopbackPeer>(std::vector<std::string> { "/usr/bin/env",
        "NODE_PATH=" + test::globalNodeModules(), "/usr/bin/node", TAPESTRY_SHARED_OBJECT_PEER, folder + "/log" });
    ASSERT_GT(peer->port(), 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer->port()) + "/app";

    ScriptObject* nc = newConnection();
    EXPECT_EQ(call(nc, kConnect, { stringAtom(classic, url.c_str()) }), "true");
    EXPECT_TRUE(heard.empty()) << "the answer comes later";
    ASSERT_TRUE(serveUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Success/status" });
    EXPECT_EQ(member(nc, "isConnected"), "true");
    EXPECT_EQ(call(nc, kProtocol), "rtmp");
    EXPECT_EQ(call(nc, kUsingTls), "false");

    // The device's network changes: the connection hears of it.
    struct Monitor final : NetworkChangeMonitor {
        using NetworkChangeMonitor::NetworkChangeMonitor;
        void start() override { }
        void stop() override { }
    } monitor(&player);
    heard.clear();
    monitor.onNetworkChanged();
    EXPECT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.NetworkChange/status" });

    // A call's answer reaches its responder's "onResult"; the server's call the object's method.
    heard.clear();
    ScriptObject* responder = classic.object();
    handler(responder, "onResult", &record<kOnResult>);
    handler(nc, "onServerCall", &record<kOnServerCall>);
    call(nc, kCall, { stringAtom(classic, "add"), objectAtom(responder), intValue(2), intValue(3) });
    ASSERT_TRUE(serveUntil([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (std::vector<std::string> { "onResult:5", "onServerCall:hi" }));
    heard.clear();
    call(nc, kClose);
    EXPECT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Closed/status" });
    connections.service();
    EXPECT_EQ(connections.count(), 0u);

    // Nothing listens on the port any more: the failure, with no "onStatus", goes to System.
    peer.reset();
    ScriptObject* system = classic.object();
    handler(system, "onStatus", &statusHandler<kSystem>);
    ScriptObject* global = getGlobalObject(classic, true);
    ASSERT_NE(global, nullptr);
    SetMemberByName(global, "System", objectAtom(system), 0);
    heard.clear();
    ScriptObject* unanswered = newConnection(false);
    EXPECT_EQ(call(unanswered, kConnect, { stringAtom(classic, url.c_str()) }), "true");
    ASSERT_TRUE(serveUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string> { "System:NetConnection.Connect.Failed/error" });
    std::filesystem::remove_all(folder);
}

// After a network change the player's network monitor decides whether a connected socket can still
// be used: this platform's keeps the connection (a call is still answered); one that answers no
// (asked without a local address) closes it, and the script hears "Connect.Closed" after the notice.
TEST_F(LegacyNetConnectionTest, ANetworkChangeClosesTheConnectionTheMonitorFindsUnusable)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    ScriptedServer server;
    ScriptObject* nc = connectToScriptedServer(server);
    ASSERT_NE(nc, nullptr) << ::testing::PrintToString(heard);
    struct Monitor final : NetworkChangeMonitor {
        using NetworkChangeMonitor::NetworkChangeMonitor;
        void start() override { }
        void stop() override { }
    } monitor(&player);

    heard.clear();
    monitor.onNetworkChanged();
    ScriptObject* responder = classic.object();
    handler(responder, "onResult", &record<kOnResult>);
    call(nc, kCall, { stringAtom(classic, "add"), objectAtom(responder), intValue(2), intValue(3) });
    ASSERT_TRUE(serveUntil([&] { return heardLine("onResult:5"); })) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard.front(), "onStatus:NetConnection.Connect.NetworkChange/status");
    EXPECT_EQ(member(nc, "isConnected"), "true");

    struct Refusing final : PlayerNetworkMonitor {
        bool isUsable(const IpAddress* localAddress) override
        {
            asked.push_back(localAddress == nullptr);
            return false;
        }
        std::vector<bool> asked;
    };
    auto refusing = std::make_unique<Refusing>();
    Refusing* judge = refusing.get();
    player.setNetworkMonitor(std::move(refusing));
    heard.clear();
    monitor.onNetworkChanged();
    ASSERT_TRUE(serveUntil([&] { return heard.size() >= 2; })) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard,
        (std::vector<std::string> {
            "onStatus:NetConnection.Connect.NetworkChange/status", "onStatus:NetConnection.Connect.Closed/status" }));
    EXPECT_EQ(judge->asked, std::vector<bool> { true }) << "asked once, without a local address";
    EXPECT_EQ(member(nc, "isConnected"), "false");
}

// The model's NetStream on a connection to nginx: the constructor asks the server for a stream and
// its "onResult" binds the id; "play" plays the vod folder's file with the server's statuses at the
// stream's "onStatus", its metadata at its "onMetaData" and its frames decoded; a server call reaches
// the stream's own method of its name, never one of the stream's commands or "onResult"; and a call
// made with a responder waits for its answer, which reaches the responder's "onResult".
TEST_F(LegacyNetConnectionTest, AStreamPlaysAServersFileIntoItsOwnHandlers)
{
    if (!test::NginxRtmp::available())
        GTEST_SKIP() << "nginx with its RTMP module is not installed (scripts/setup installs it)";
    const std::vector<uint8_t> flv = nstest::makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    test::NginxRtmp nginx;
    ASSERT_GT(nginx.port(), 0);
    std::ofstream(nginx.vodFolder() / "clip.flv", std::ios::binary)
        .write(reinterpret_cast<const char*>(flv.data()), std::streamsize(flv.size()));

    ScriptObject* nc = newConnection();
    EXPECT_EQ(call(nc, kConnect, { stringAtom(classic, nginx.url("vod").c_str()) }), "true");
    ASSERT_TRUE(serveUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Success/status" });
    heard.clear();

    ScriptObject* ns = newStream(nc);
    ASSERT_NE(ns, nullptr);
    NetStreamCore* engine = netStreamOf(ns);
    ASSERT_NE(engine, nullptr) << "the constructor made the engine stream";
    ASSERT_NE(engine->connection, nullptr);
    handler(ns, "onStatus", &statusHandler<kStream>);
    handler(ns, "onMetaData", &metaDataHandler);
    handler(ns, "onCue", &record<kOnCue>);
    ASSERT_TRUE(serveUntil([&] { return engine->streamId != 0; })) << "the server's createStream answer binds the id";
    const uint32_t id = engine->streamId;

    callMethod(ns, "play", { stringAtom(classic, "clip") });
    ASSERT_TRUE(serveUntil([&] { return heardLine("stream:NetStream.Play.Stop/status"); }))
        << ::testing::PrintToString(heard);
    EXPECT_TRUE(heardLine("stream:NetStream.Play.Start/status")) << ::testing::PrintToString(heard);
    EXPECT_TRUE(std::any_of(
        heard.begin(), heard.end(), [](const std::string& line) { return line.rfind("onMetaData:1.0", 0) == 0; }))
        << "the file's metadata, once: " << ::testing::PrintToString(heard);
    ASSERT_TRUE(serveUntil([&] { return engine->decodedFrames > 5; })) << "the frames are decoded";
    EXPECT_EQ(member(ns, "decodedFrames"), std::to_string(engine->decodedFrames)) << "the class's getters";
    EXPECT_TRUE(serveUntil([&] { return std::stod(member(ns, "time")) > 0.5; })) << "the stream time advances";

    // Server calls: the stream's own method runs; its commands and its id binding stay out of reach.
    heard.clear();
    feedCommand(*engine, serverCommand("onCue", 0, amfNumber(7)));
    feedCommand(*engine, serverCommand("onResult", 0, amfNumber(99)));
    feedCommand(*engine, serverCommand("close", 0, {}));
    connections.service();
    EXPECT_EQ(heard, std::vector<std::string> { "onCue:7" });
    EXPECT_EQ(engine->streamId, id);
    EXPECT_EQ(netStreamOf(ns), engine) << "the server's close did not close the stream";

    // A call with a responder (command 202) waits for its answer under the number it sends.
    auto* core = dynamic_cast<mvmplus::NetConnectionCore*>(engine->connection);
    ASSERT_NE(core, nullptr);
    ScriptObject* responder = classic.object();
    handler(responder, "onResult", &record<kOnResult>);
    calls.call(2101, 202, ns,
        { objectAtom(ns), stringAtom(classic, "getLength"), objectAtom(responder), stringAtom(classic, "clip") });
    ASSERT_FALSE(core->pendingCalls.empty());
    const int32_t number = core->pendingCalls.front().transactionId;
    EXPECT_EQ(core->responderOf(number), responder);
    heard.clear();
    feedCommand(*engine, serverCommand("_result", number, amfNumber(1.5)));
    feedCommand(*engine, serverCommand("_result", number, amfNumber(2.5))); // answered already
    connections.service();
    EXPECT_EQ(heard, std::vector<std::string> { "onResult:1.5" });
    EXPECT_EQ(core->responderOf(number), nullptr);

    heard.clear();
    callMethod(ns, "close", {});
    call(nc, kClose);
    EXPECT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Closed/status" });
    connections.service();
    EXPECT_EQ(connections.count(), 0u);
}

// A server's call names its receiver by the path before its last "/": from the connection object,
// or from the root movie when it starts with "/"; a path or method that names nothing runs nothing
// and the server hears "_error"; what a method returns is the "_result".
TEST_F(LegacyNetConnectionTest, AServersCallReachesTheObjectItsPathNames)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    char pattern[] = "/tmp/tapestry-lnc-XXXXXX";
    std::string folder = mkdtemp(pattern);
    test::LoopbackPeer peer(std::vector<std::string> { "/usr/bin/env", "NODE_PATH=" + test::globalNodeModules(),
        "/usr/bin/node", TAPESTRY_SHARED_OBJECT_PEER, folder + "/log" });
    ASSERT_GT(peer.port(), 0);
    // The root movie with a clip "menu", whose peer has the method.
    int root = 0;
    int menu = 0;
    classic.levels[0] = &root;
    classic.roots[&root] = &root;
    classic.roots[&menu] = &root;
    classic.parents[&menu] = &root;
    classic.children.push_back({ { &root, "menu" }, &menu });
    handler(clipPeerOf(classic, &menu, true), "onPing", &pingHandler);

    ScriptObject* nc = newConnection();
    ScriptObject* handlers = classic.object();
    ScriptObject* inner = classic.object();
    SetMemberByName(nc, "handlers", objectAtom(handlers), 0);
    SetMemberByName(handlers, "inner", objectAtom(inner), 0);
    handler(handlers, "onPing", &pingHandler);
    handler(inner, "onPing", &pingHandler);
    handler(nc, "onAnswer", &record<kOnAnswer>);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/app";
    EXPECT_EQ(call(nc, kConnect, { stringAtom(classic, url.c_str()) }), "true");
    ASSERT_TRUE(serveUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Success/status" });

    const struct {
        const char* name;
        std::vector<std::string> heard;
    } cases[] = {
        { "handlers/onPing", { "onPing:x", "onAnswer:_result|pong:x" } },
        { "handlers/inner/onPing", { "onPing:x", "onAnswer:_result|pong:x" } },
        { "/menu/onPing", { "onPing:x", "onAnswer:_result|pong:x" } },
        { "handlers/onMissing", { "onAnswer:_error|NetConnection.Call.Failed" } },
        { "nowhere/onPing", { "onAnswer:_error|NetConnection.Call.Failed" } },
        { "/nowhere/onPing", { "onAnswer:_error|NetConnection.Call.Failed" } },
        { "handlers/", { "onAnswer:_error|NetConnection.Call.Failed" } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        heard.clear();
        call(nc, kCall,
            { stringAtom(classic, "callBack"), ScriptAtom::fromBits(ScriptAtom::kNull), stringAtom(classic, each.name),
                stringAtom(classic, "x") });
        ASSERT_TRUE(serveUntil([&] {
            return heard.size() >= each.heard.size() && heard.back().rfind("onAnswer", 0) == 0;
        })) << ::testing::PrintToString(heard);
        EXPECT_EQ(heard, each.heard);
    }
    call(nc, kClose);
    std::filesystem::remove_all(folder);
}

// A connection to a remoting gateway: its calls of a frame and its headers go as one packet through
// the player's URL streams (libcurl); the answers reach the responders' "onResult" and "onStatus" and
// a header of the response the connection's method of its name. addHeader replaces a header of the
// same name, keeps the must-understand flag and removes the header when the value is undefined.
// (Also: a call the gateway fails, or that finds no gateway, reports "NetConnection.Call.Failed".)
TEST_F(LegacyNetConnectionTest, AGatewayConnectionPostsItsCallsAndHeaders)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    ProxyServer proxies;
    useCurl(player, &proxies);
    std::unique_ptr<test::LoopbackPeer> gateway = test::startRemotingGateway(TAPESTRY_REMOTING_GATEWAY);
    ASSERT_GT(gateway->port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(gateway->port()) + "/gateway";
    auto networkUntil = [&](const std::function<bool()>& done) {
        for (int32_t step = 0; step < 2000 && !done(); ++step) {
            CurlURLStreamProvider::service(&player, 2);
            player.drainAsyncMessages(100);
            connections.service();
            if (player.sharedObjectHost())
                player.sharedObjectHost()->service(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return done();
    };

    ScriptObject* nc = newConnection();
    handler(nc, "onNotice", &record<kOnNotice>);
    EXPECT_EQ(call(nc, kConnect, { stringAtom(classic, url.c_str()) }), "true");
    EXPECT_TRUE(heard.empty()) << "a gateway connects without a status";
    mvmplus::NetConnectionCore* core = connections.coreOf(nc);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(core->isRemoting);
    ASSERT_FALSE(core->remotingCalls.empty());

    call(nc, kAddHeader, { stringAtom(classic, "Credentials"), test::booleanAtom(false), intValue(7) });
    call(nc, kAddHeader, { stringAtom(classic, "credentials"), test::booleanAtom(true), intValue(8) });
    call(nc, kAddHeader, { stringAtom(classic, "Gone"), test::booleanAtom(false), intValue(1) });
    call(nc, kAddHeader, { stringAtom(classic, "Gone") });
    const auto& headers = core->remotingCalls.front()->headers();
    ASSERT_EQ(headers.size(), 1u) << "same name replaced, undefined removed";
    ASSERT_FALSE(headers[0].payload.empty());
    EXPECT_EQ(headers[0].payload[0], 1) << "must-understand";
    EXPECT_EQ(headers[0].payload.back(), 0) << "the number 8 in AMF0 ends in zero bytes";

    ScriptObject* adder = classic.object();
    ScriptObject* failing = classic.object();
    handler(adder, "onResult", &record<kOnResult>);
    handler(failing, "onStatus", &statusHandler<kObject>);
    call(nc, kCall, { stringAtom(classic, "svc.add"), objectAtom(adder), intValue(2), intValue(3) });
    call(nc, kCall, { stringAtom(classic, "svc.missing"), objectAtom(failing) });
    call(nc, kCall, { stringAtom(classic, "svc.notify"), objectAtom(adder), stringAtom(classic, "hello") });
    ASSERT_TRUE(networkUntil([&] { return heard.size() >= 4; })) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard,
        (std::vector<std::string> { "onNotice:hello", "onResult:5", "onStatus:Svc.Unknown/error", "onResult:true" }))
        << "the header first, then the bodies in call order";
    EXPECT_TRUE(core->pendingCalls.empty()) << "every answered responder leaves the table";
    heard.clear();
    call(nc, kClose);
    EXPECT_EQ(heard.front(), "onStatus:NetConnection.Connect.Closed/status");

    // A call the gateway answers with an error status, or that reaches no gateway, fails with the
    // HTTP reason and the gateway's URL.
    const std::string refusing = "http://127.0.0.1:" + std::to_string(gateway->port()) + "/fail";
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(PolicyServer::freePort()) + "/gateway";
    for (const std::string& target : std::vector<std::string> { refusing, nowhere }) {
        SCOPED_TRACE(target);
        heard.clear();
        ScriptObject* other = newConnection(false);
        handler(other, "onStatus", &statusDetailsHandler);
        EXPECT_EQ(call(other, kConnect, { stringAtom(classic, target.c_str()) }), "true");
        call(other, kCall, { stringAtom(classic, "svc.add"), objectAtom(adder), intValue(2), intValue(3) });
        ASSERT_TRUE(networkUntil([&] { return !heard.empty(); }));
        const std::string reason = target == refusing ? "HTTP: Status 500" : "HTTP: Failed";
        EXPECT_EQ(heard, std::vector<std::string> { "NetConnection.Call.Failed|" + reason + "|" + target });
        call(other, kClose);
    }
    CurlURLStreamProvider::releasePlayer(&player);
}

// The lines of the scripted server's log so far.
std::vector<std::string> logLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The model's remote shared object on the scripted server: getRemote finds the live object again
// (its URI's query aside); an object of another URI does not connect ("UriMismatch"); connect sends
// the use message, the server's change reaches the data object and "onSync", its
// handler call the object's method (never "onSync"); stores into the data object go as
// one batch with the last value of a property set twice, a contested change comes back as "reject"
// with the value that was sent; getSize is the size of the file image; send is a handler call; close
// releases. The server's log (its own
// AMF library's reading) holds what was sent.
TEST_F(LegacyNetConnectionTest, ARemoteSharedObjectKeepsInStepWithTheServer)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    char pattern[] = "/tmp/tapestry-lso-XXXXXX";
    std::string folder = mkdtemp(pattern);
    const std::string log = folder + "/log";
    test::LoopbackPeer peer(std::vector<std::string> {
        "/usr/bin/env", "NODE_PATH=" + test::globalNodeModules(), "/usr/bin/node", TAPESTRY_SHARED_OBJECT_PEER, log });
    ASSERT_GT(peer.port(), 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/app";
    ScriptObject* nc = newConnection();
    EXPECT_EQ(call(nc, kConnect, { stringAtom(classic, url.c_str()) }), "true");
    ASSERT_TRUE(serveUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard, std::vector<std::string> { "onStatus:NetConnection.Connect.Success/status" });
    heard.clear();

    ScriptObject* global = getGlobalObject(classic, true);
    ScriptAtom classValue;
    ASSERT_TRUE(GetMemberByName(classic, global, "SharedObject", &classValue));
    ScriptObject* sharedObjectClass = objectOf(classValue.unboxed());
    auto getRemote = [&](const char* name, const std::string& uri) {
        pushArgument(classic, ScriptAtom::fromBits(ScriptAtom::kFalse));
        pushArgument(classic, stringAtom(classic, uri.c_str()));
        pushArgument(classic, stringAtom(classic, name));
        CallFunction(classic, sharedObjectClass, nullptr, classic.classic().intern("getRemote"), 3, false, nullptr);
        ScriptAtom made = classic.classic().stack.pop();
        ScriptObject* object = objectOf(made.unboxed());
        if (object)
            object->incrementRef();
        made.release();
        held.push_back(object);
        return object;
    };
    ScriptObject* so = getRemote("room", url);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(getRemote("room", url + "?query"), so) << "the live object is found";
    // An object of another application does not connect through this connection.
    ScriptObject* elsewhere = getRemote("room", url + "/elsewhere");
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_NE(elsewhere, so);
    handler(elsewhere, "onStatus", &statusHandler<kShared>);
    EXPECT_EQ(classic.textOf(calls.call(2106, 0, elsewhere, { objectAtom(nc) })), "false");
    EXPECT_EQ(classic.textOf(calls.call(2106, 4, elsewhere)), "0") << "no entry: no file image";
    EXPECT_EQ(heard, std::vector<std::string> { "shared:SharedObject.UriMismatch/error" });
    heard.clear();
    handler(so, "onSync", &syncHandler);
    handler(so, "onStatus", &statusHandler<kShared>);
    handler(so, "onServerHello", &record<kOnServerHello>);
    handler(so, "echo", &record<kEcho>);
    EXPECT_EQ(classic.textOf(calls.call(2106, 0, so, { objectAtom(nc) })), "true");
    ASSERT_TRUE(serveUntil([&] { return heardLine("sync:change greeting"); })) << ::testing::PrintToString(heard);
    ScriptObject* data = objectOf(classic.member(so, "data").unboxed());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(member(data, "greeting"), "hello");
    EXPECT_TRUE(heardLine("onServerHello:hi")) << ::testing::PrintToString(heard);
    EXPECT_FALSE(heardLine("sync:no")) << "onSync is no handler a server may call";

    heard.clear();
    setMemberNumber(data, "score", 42);
    setMemberNumber(data, "score", 43);
    setMemberString(data, "contested", "mine");
    ASSERT_TRUE(serveUntil([&] { return !heard.empty(); })) << "no answer to the batch";
    EXPECT_EQ(heard, std::vector<std::string> { "sync:reject contested=mine, success score" });
    EXPECT_EQ(member(data, "contested"), "server");
    EXPECT_EQ(member(data, "score"), "43");
    // The file image grows by the entry of a new number: its name (2 + 4 bytes), the number (9) and
    // its flag byte.
    const double size = std::stod(classic.textOf(calls.call(2106, 4, so)));
    EXPECT_GT(size, 0);
    // A script's store into the data object is a change too (it goes after the send below).
    SetMemberByName(data, "goal", intValue(1), 0);
    EXPECT_EQ(std::stod(classic.textOf(calls.call(2106, 4, so))), size + 16);

    heard.clear();
    calls.call(2106, 1, so, { stringAtom(classic, "hello"), intValue(1), stringAtom(classic, "two") });
    ASSERT_TRUE(serveUntil([&] { return !heard.empty(); })) << "no echo";
    EXPECT_EQ(heard, std::vector<std::string> { "echo:1|two" });

    calls.call(2106, 3, so);
    std::vector<std::string> lines;
    ASSERT_TRUE(serveUntil([&] { return (lines = logLines(log)).size() >= 5; }));
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("{\"type\":19,"), std::string::npos) << "AMF0 messages: " << line;
    EXPECT_NE(lines[1].find("\"name\":\"score\",\"value\":43}"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("\"value\":42"), std::string::npos) << "one change for score: " << lines[1];
    EXPECT_NE(lines[1].find("\"name\":\"contested\",\"value\":\"mine\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"values\":[\"hello\",1,\"two\"]"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\"name\":\"goal\",\"value\":1}"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("\"events\":[{\"type\":2,\"hex\":\"\"}]"), std::string::npos) << lines[4];
    classValue.release();
    call(nc, kClose);
    std::filesystem::remove_all(folder);
}

// A store into an object nested in a remote object's data, at any depth, goes to the server as a
// change of the data member that holds it, with the member's whole value; a nested object the data
// no longer holds sends nothing. The server's log (its own AMF library's reading) shows each batch.
// (Arrays are tracked the same way; that library cannot read an AMF0 ECMA array inside an object.)
TEST_F(LegacyNetConnectionTest, ANestedStoreIsSentAsAChangeOfTheDataMemberHoldingIt)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    ScriptedServer server;
    ScriptObject* nc = connectToScriptedServer(server);
    ASSERT_NE(nc, nullptr) << ::testing::PrintToString(heard);
    const std::string& url = server.url;
    const std::string& log = server.log;
    ScriptObject* so = sharedObjectCall("getRemote",
        { stringAtom(classic, "room"), stringAtom(classic, url.c_str()), ScriptAtom::fromBits(ScriptAtom::kFalse) });
    ASSERT_NE(so, nullptr);
    handler(so, "onSync", &syncHandler);
    EXPECT_EQ(classic.textOf(calls.call(2106, 0, so, { objectAtom(nc) })), "true");
    ASSERT_TRUE(serveUntil([&] { return heardLine("sync:change greeting"); })) << ::testing::PrintToString(heard);
    ScriptObject* data = objectOf(classic.member(so, "data").unboxed());
    ASSERT_NE(data, nullptr);
    std::vector<std::string> lines;
    // Each batch is acknowledged before the next goes; the log then holds one more line.
    auto sentBatch = [&](size_t count, const char* acknowledged) {
        heard.clear();
        return serveUntil([&] { return heardLine(acknowledged) && (lines = logLines(log)).size() >= count; });
    };

    ScriptObject* profile = classic.object();
    SetMemberByName(profile, "name", stringAtom(classic, "ada"), 0);
    ScriptObject* scores = classic.object();
    SetMemberByName(profile, "scores", objectAtom(scores), 0);
    SetMemberByName(data, "profile", objectAtom(profile), 0);
    ASSERT_TRUE(sentBatch(2, "sync:success profile")) << ::testing::PrintToString(heard);

    SetMemberByName(profile, "name", stringAtom(classic, "bob"), 0);
    SetMemberByName(scores, "best", intValue(7), 0);
    ASSERT_TRUE(sentBatch(3, "sync:success profile")) << ::testing::PrintToString(heard);
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[2].find("{\"type\":3,"), std::string::npos) << lines[2];
    EXPECT_NE(
        lines[2].find("\"name\":\"profile\",\"value\":{\"name\":\"bob\",\"scores\":{\"best\":7}}"), std::string::npos)
        << "one change with the whole member: " << lines[2];

    // No longer held by the data: its stores send nothing; the member's new value goes.
    SetMemberByName(data, "profile", intValue(1), 0);
    SetMemberByName(profile, "name", stringAtom(classic, "eve"), 0);
    SetMemberByName(scores, "best", intValue(8), 0);
    ASSERT_TRUE(sentBatch(4, "sync:success profile")) << ::testing::PrintToString(heard);
    calls.call(2106, 3, so);
    ASSERT_TRUE(serveUntil([&] { return (lines = logLines(log)).size() >= 5; }));
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[3].find("\"name\":\"profile\",\"value\":1}"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].find("\"eve\""), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("\"events\":[{\"type\":2,\"hex\":\"\"}]"), std::string::npos)
        << "the release only: " << lines[4];
    call(nc, kClose);
}

// The files of one extension below the folder.
std::vector<std::filesystem::path> filesEndingIn(const std::string& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == extension)
            found.push_back(entry.path());
    }
    return found;
}
std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The storage root a fresh temporary folder for the test; the player's list is dropped (a new run)
// before the folder goes.
class LegacySharedObjectFileTest : public LegacyNetConnectionTest {
protected:
    LegacySharedObjectFileTest()
    {
        char pattern[] = "/tmp/tapestry-lso-XXXXXX";
        root = mkdtemp(pattern);
        previousDataRoot = dataRoot();
        setDataRoot(root);
    }
    ~LegacySharedObjectFileTest() override
    {
        player.setSharedObjectHost(nullptr);
        setDataRoot(previousDataRoot);
        std::filesystem::remove_all(root);
    }
    // A new run of the player: the live objects are forgotten.
    void restart() { player.setSharedObjectHost(nullptr); }
    ScriptObject* dataOf(ScriptObject* so) { return objectOf(classic.member(so, "data").unboxed()); }
    SharedObjectImpl* newestRecord() { return sharedObjectListOf(&player).objects().front().get(); }

    std::string root;
    std::string previousDataRoot;
};

// getLocal finds the live object again; what script stores into its data is written by flush as a
// ".sol" file of the platform API's layout (data word 0, AMF0 names and values, flag bytes 0, no
// functions), once for two flushes without a change, again after a store into a nested object; getSize is the file's
// size; a new run reads the data back, the shutdown pass writes what changed since, clear deletes the file. A name the
// rules refuse, or a secure object of a movie not loaded over https, reports "SharedObject.Failed" to
// System.onStatus and getLocal answers null; getDiskUsage refuses content outside the application.
TEST_F(LegacySharedObjectFileTest, ALocalObjectKeepsItsDataInTheFileFormatOfThePlatformApi)
{
    const ScriptAtom noPath = ScriptAtom::fromBits(ScriptAtom::kNull);
    ScriptObject* so = sharedObjectCall("getLocal", { stringAtom(classic, "prefs") });
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(sharedObjectCall("getLocal", { stringAtom(classic, "prefs"), noPath }), so);
    ScriptObject* data = dataOf(so);
    ASSERT_NE(data, nullptr);
    SetMemberByName(data, "volume", intValue(7), 0);
    SetMemberByName(data, "name", stringAtom(classic, "ada"), 0);
    handler(data, "helper", &record<kEcho>);
    EXPECT_EQ(classic.textOf(calls.call(2106, 2, so)), "true");
    std::vector<std::filesystem::path> files = filesEndingIn(root, ".sol");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "prefs.sol");
    EXPECT_NE(files[0].string().find("/#SharedObjects/"), std::string::npos) << files[0];
    EXPECT_NE(files[0].string().find("/127.0.0.1/movie.swf/"), std::string::npos) << files[0];
    const std::vector<uint8_t> bytes = fileBytes(files[0]);
    SharedObjectFileImage image;
    ASSERT_TRUE(readSharedObjectFile(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image.version, 4);
    EXPECT_EQ(image.name, "prefs");
    const std::vector<uint8_t> expected { 0, 0, 0, 0, 0, 6, 'v', 'o', 'l', 'u', 'm', 'e', 0, 0x40, 0x1c, 0, 0, 0, 0, 0,
        0, 0, 0, 4, 'n', 'a', 'm', 'e', 2, 0, 3, 'a', 'd', 'a', 0 };
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin() + long(image.dataStart), bytes.begin() + long(image.dataEnd)), expected);
    EXPECT_EQ(std::stod(classic.textOf(calls.call(2106, 4, so))), double(bytes.size()));
    const uint32_t writes = newestRecord()->writes;
    EXPECT_EQ(classic.textOf(calls.call(2106, 2, so)), "true");
    EXPECT_EQ(newestRecord()->writes, writes) << "nothing changed: nothing written";
    // A store into a nested object is a change of the data: the next flush writes again.
    ScriptObject* position = classic.object();
    SetMemberByName(data, "position", objectAtom(position), 0);
    EXPECT_EQ(classic.textOf(calls.call(2106, 2, so)), "true");
    const uint32_t withPosition = newestRecord()->writes;
    SetMemberByName(position, "x", intValue(3), 0);
    EXPECT_EQ(classic.textOf(calls.call(2106, 2, so)), "true");
    EXPECT_EQ(newestRecord()->writes, withPosition + 1);

    restart();
    ScriptObject* again = sharedObjectCall("getLocal", { stringAtom(classic, "prefs") });
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, so);
    EXPECT_EQ(member(dataOf(again), "volume"), "7");
    EXPECT_EQ(member(dataOf(again), "name"), "ada");
    ScriptObject* positionAgain = objectOf(classic.member(dataOf(again), "position").unboxed());
    ASSERT_NE(positionAgain, nullptr);
    EXPECT_EQ(member(positionAgain, "x"), "3");
    // Objects read from the file are tracked as well.
    const uint32_t read = newestRecord()->writes;
    SetMemberByName(positionAgain, "x", intValue(4), 0);
    EXPECT_EQ(classic.textOf(calls.call(2106, 2, again)), "true");
    EXPECT_EQ(newestRecord()->writes, read + 1);
    // The shutdown pass writes what changed.
    SetMemberByName(dataOf(again), "volume", intValue(9), 0);
    player.flushSharedObjects();
    restart();
    ScriptObject* third = sharedObjectCall("getLocal", { stringAtom(classic, "prefs") });
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(member(dataOf(third), "volume"), "9");
    calls.call(2106, 6, third);
    EXPECT_TRUE(filesEndingIn(root, ".sol").empty()) << "a cleared object leaves no file";
    EXPECT_EQ(classic.textOf(calls.call(2106, 4, third)), "0");

    // The whole-site operations answer application content only.
    EXPECT_EQ(
        classic.textOf(calls.call(2106, 207, nullptr, { stringAtom(classic, "http://127.0.0.1/") })), "undefined");

    ScriptObject* system = classic.object();
    handler(system, "onStatus", &statusHandler<kSystem>);
    SetMemberByName(getGlobalObject(classic, true), "System", objectAtom(system), 0);
    heard.clear();
    EXPECT_EQ(sharedObjectCall("getLocal", { stringAtom(classic, "a//b") }), nullptr);
    EXPECT_EQ(
        sharedObjectCall("getLocal", { stringAtom(classic, "safe"), noPath, ScriptAtom::fromBits(ScriptAtom::kTrue) }),
        nullptr);
    EXPECT_EQ(
        heard, (std::vector<std::string> { "System:SharedObject.Failed/error", "System:SharedObject.Failed/error" }));
}

// A remote object with a String persistence keeps a local ".sor" copy: a change the server has not
// acknowledged is written with flag byte 1, read back by the next run and sent again once the object
// connects; the copy then holds the server's data with every flag 0.
TEST_F(LegacySharedObjectFileTest, ARemoteObjectsLocalCopySendsWhatTheServerHadNotAcknowledged)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    const std::string log = root + "/log";
    test::LoopbackPeer peer(std::vector<std::string> {
        "/usr/bin/env", "NODE_PATH=" + test::globalNodeModules(), "/usr/bin/node", TAPESTRY_SHARED_OBJECT_PEER, log });
    ASSERT_GT(peer.port(), 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/app";
    const ScriptAtom copyPath = stringAtom(classic, "/");
    ScriptObject* so
        = sharedObjectCall("getRemote", { stringAtom(classic, "room"), stringAtom(classic, url.c_str()), copyPath });
    ASSERT_NE(so, nullptr);
    // The same object is found again with the same persistence; a Boolean one is another object.
    EXPECT_EQ(
        sharedObjectCall("getRemote", { stringAtom(classic, "room"), stringAtom(classic, url.c_str()), copyPath }), so);
    EXPECT_NE(sharedObjectCall("getRemote",
                  { stringAtom(classic, "room"), stringAtom(classic, url.c_str()),
                      ScriptAtom::fromBits(ScriptAtom::kFalse) }),
        so);
    SetMemberByName(dataOf(so), "score", intValue(5), 0);
    EXPECT_EQ(classic.textOf(calls.call(2106, 2, so)), "true");
    std::vector<std::filesystem::path> files = filesEndingIn(root, ".sor");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "room.sor");
    std::vector<uint8_t> bytes = fileBytes(files[0]);
    SharedObjectFileImage image;
    ASSERT_TRUE(readSharedObjectFile(bytes.data(), bytes.size(), image));
    const std::vector<uint8_t> pending { 0, 0, 0, 0, 0, 5, 's', 'c', 'o', 'r', 'e', 0, 0x40, 0x14, 0, 0, 0, 0, 0, 0,
        1 };
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin() + long(image.dataStart), bytes.begin() + long(image.dataEnd)), pending);

    restart();
    so = sharedObjectCall("getRemote", { stringAtom(classic, "room"), stringAtom(classic, url.c_str()), copyPath });
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(member(dataOf(so), "score"), "5");
    ScriptObject* nc = newConnection();
    EXPECT_EQ(call(nc, kConnect, { stringAtom(classic, url.c_str()) }), "true");
    ASSERT_TRUE(serveUntil([&] { return heardLine("onStatus:NetConnection.Connect.Success/status"); }));
    handler(so, "onSync", &syncHandler);
    EXPECT_EQ(classic.textOf(calls.call(2106, 0, so, { objectAtom(nc) })), "true");
    ASSERT_TRUE(serveUntil([&] { return heardLine("sync:success score"); })) << ::testing::PrintToString(heard);
    // A member deleted from the data asks the server to remove the property.
    SetMemberByName(dataOf(so), "gone", intValue(1), 0);
    dataOf(so)->deleteMember(classic.classic().intern("gone"));
    calls.call(2106, 3, so);
    std::vector<std::string> lines;
    ASSERT_TRUE(serveUntil([&] { return (lines = logLines(log)).size() >= 4; }));
    EXPECT_NE(lines[1].find("\"name\":\"score\",\"value\":5}"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("{\"type\":10,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("\"name\":\"gone\""), std::string::npos) << lines[2];
    bytes = fileBytes(files[0]);
    ASSERT_TRUE(readSharedObjectFile(bytes.data(), bytes.size(), image));
    const std::vector<uint8_t> dataPart(bytes.begin() + long(image.dataStart), bytes.begin() + long(image.dataEnd));
    EXPECT_EQ(member(dataOf(so), "greeting"), "hello");
    for (const char* property : { "score", "greeting" }) {
        const std::string text(dataPart.begin(), dataPart.end());
        EXPECT_NE(text.find(property), std::string::npos) << property << " is in the copy";
    }
    EXPECT_EQ(dataPart.back(), 0) << "acknowledged: flag 0";
    call(nc, kClose);
}

} // namespace
} // namespace tapestry
