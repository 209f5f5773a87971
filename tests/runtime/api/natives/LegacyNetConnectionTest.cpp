// The older model's NetConnection (class 2100), reached as the model's callers reach it: a null
// connect succeeds at once, a server connect reports on a later network step against the test kit's
// scripted RTMP server (node on loopback), "isConnected" and the properties follow the connection, a
// call's answer reaches its responder and the server's call the object's method,
// close reports "Connect.Closed" and lets the connection go, and a failed connect's error without an
// "onStatus" reaches "System.onStatus".

#include "runtime/api/natives/LegacyNetConnections.h"

#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RemotingGateway.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

constexpr uint32_t kNetConnectionClass = 2100;
enum : int32_t { kConnect = 0, kClose = 1, kCall = 2, kConnectedProxyType = 4, kUsingTls = 5, kProtocol = 6 };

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
// Journals a call as "name:arguments".
template <const char* Name> void record(NativeCallInfo* info)
{
    std::string line = std::string(Name) + ":";
    for (int32_t i = 0; i < info->argc; ++i)
        line += (i ? "|" : "") + test::atomText(*info->player, info->args[i]);
    s_heard->push_back(line);
}
constexpr char kOnResult[] = "onResult";
constexpr char kOnServerCall[] = "onServerCall";
constexpr char kObject[] = "onStatus";
constexpr char kSystem[] = "System";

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
    }
    ~LegacyNetConnectionTest() override { classic.context = nullptr; }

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
    bool serveUntil(const std::function<bool()>& done)
    {
        for (int32_t step = 0; step < 2000 && !done(); ++step) {
            connections.service();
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
};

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

} // namespace
} // namespace tapestry
