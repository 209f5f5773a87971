// The older model's variable and XML loads and sends (class 301) as the player runs them: requests
// go through the player's URL queue to a real HTTP server on loopback, started and stopped by each
// test, and the receiving object sees its progress members and "onData" with the answer, or with
// undefined when nothing loaded or the load was refused.

#include "runtime/player/LegacyVariableLoads.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace variable_loads_test {

constexpr uint32_t kVariables = 301;
enum Method { kLoad = 0, kSend, kSendAndLoad };

// Every "onData" call, with its argument as text ("<undefined>" for undefined).
struct Heard {
    static inline std::vector<std::string>* calls = nullptr;
    static inline test::ClassicTestPlayer* player = nullptr;
    static void onData(NativeCallInfo* info)
    {
        ScriptAtom value = info->argc > 0 ? info->args[0] : ScriptAtom();
        calls->push_back(value.isUndefined() ? "<undefined>" : player->textOf(value));
    }
    // "onHTTPStatus" calls, as "status N".
    static void onHttpStatus(NativeCallInfo* info)
    {
        calls->push_back("status " + (info->argc > 0 ? player->textOf(info->args[0]) : std::string("none")));
    }
};

test::HttpReply answer(const test::HttpRequestSeen& request)
{
    if (request.target == "/vars.txt")
        return test::HttpReply::make(200, "a=1&b=two");
    if (request.target.rfind("/echo", 0) == 0)
        return test::HttpReply::make(200,
            request.method + " " + request.target + " " + request.body + " " + request.header("Content-Type") + " "
                + request.header("X-Extra"));
    if (request.target == "/empty")
        return test::HttpReply::make(200, "");
    return test::HttpReply::make(404, "missing");
}

class LegacyVariableLoadsTest : public ::testing::Test {
protected:
    LegacyVariableLoadsTest()
    {
        Heard::calls = &heard;
        Heard::player = &classic;
        useCurl(player, &proxies);
        classic.variablesQueue
            = [this](const LegacyVariablesRequest& request) { player.legacyVariableLoads().submit(request); };
        useContext(kSandboxApplication, "app:/main.mov");
    }
    ~LegacyVariableLoadsTest() override
    {
        player.processUrlRequests(true);
        CurlURLStreamProvider::releasePlayer(&player);
        classic.context = nullptr;
        player.securityContexts().setCurrent(nullptr);
        player.policyFiles().clear();
    }
    void useContext(int32_t kind, const char* url)
    {
        player.securityContexts().setCurrent(nullptr);
        origin.kind = kind;
        origin.isApplication = kind == kSandboxApplication;
        origin.url.set(url);
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, 10, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        classic.context = context.get();
    }
    // An object with an "onData" handler and the text it sends.
    ScriptObject* receiver(const char* sent = "")
    {
        ScriptObject* object = classic.object();
        ScriptObject* function = classic.object();
        function->setNativeFunction(&Heard::onData);
        SetMemberByName(object, "onData", objectAtom(function), 0);
        ScriptObject* toString = classic.object();
        toString->setNativeFunction(&sentText);
        SetMemberByName(object, "toString", objectAtom(toString), 0);
        SetMemberByName(object, "sent", stringAtom(classic, sent), 0);
        return object;
    }
    static void sentText(NativeCallInfo* info)
    {
        ScriptAtom sent;
        GetMemberByName(*info->player, objectOf(info->thisAtom.unboxed()), "sent", &sent);
        info->result = sent;
    }
    std::string call(int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args)
    {
        return classic.textOf(calls.call(kVariables, method, self, args));
    }
    std::string member(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        GetMemberByName(classic, object, name, &value);
        return value.isUndefined() ? "<undefined>" : classic.textOf(value);
    }
    ScriptAtom text(const std::string& value) { return stringAtom(classic, value.c_str()); }
    // The frame's queue, then transfers, policy files and messages until the loads ended (5 s at most).
    void runLoads()
    {
        player.processUrlRequests(false);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            player.drainAsyncMessages(100);
            if (player.liveLoadStreams() == 0 && !player.urlRequests().head && heard.size() >= expected)
                break;
        }
    }

    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    test::ClassicTestPlayer classic { fixture.gc, 10 };
    test::NativeCallHarness calls { classic };
    ProxyServer proxies;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::vector<std::string> heard;
    size_t expected = 1;
    test::LoopbackHttpServer server { &answer };
};

TEST_F(LegacyVariableLoadsTest, ALoadMarksTheObjectThenDeliversTheTextWithItsProgress)
{
    ScriptObject* target = receiver();
    SetMemberByName(target, "_bytesTotal", classic.integer(5), 0);
    EXPECT_EQ(call(kLoad, target, { text(server.url("/vars.txt")) }), "true");
    EXPECT_EQ(member(target, "loaded"), "false");
    EXPECT_EQ(member(target, "_bytesLoaded"), "0");
    EXPECT_EQ(member(target, "_bytesTotal"), "<undefined>");
    EXPECT_TRUE(heard.empty()) << "nothing loads before the frame's queue runs";
    runLoads();
    EXPECT_EQ(heard, std::vector<std::string> { "a=1&b=two" });
    EXPECT_EQ(member(target, "_bytesLoaded"), "9");
    EXPECT_EQ(member(target, "_bytesTotal"), "9");
    EXPECT_FALSE(player.legacyVariableLoads().isTarget(target)) << "the object is let go at the end";
    EXPECT_EQ(classic.currentSecurityContext(), context.get()) << "the handler's scope was left";
}

// What the server sees of each kind of send, and what the receiving object hears back.
TEST_F(LegacyVariableLoadsTest, SendsReachTheServerAsTheirMethodSays)
{
    struct Case {
        const char* name;
        const char* methodName; // null: none given
        bool customHeader;
        std::string heard;
    };
    const Case cases[] = {
        { "GET appends the text", "get", false, "GET /echo?x=1?k=v   " },
        { "POST carries the body and type", nullptr, false, "POST /echo?x=1 k=v application/x-www-form-urlencoded " },
        { "PUT is a POST", "PUT", false, "POST /echo?x=1 k=v application/x-www-form-urlencoded " },
        { "custom headers pass the load check", "POST", true, "POST /echo?x=1 k=v text/plain yes" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        heard.clear();
        ScriptObject* self = receiver("k=v");
        ScriptObject* target = receiver();
        if (each.customHeader) {
            SetMemberByName(self, "contentType", text("text/plain"), 0);
            ScriptObject* headers = classic.array();
            headers->appendElement(text("X-Extra"), 0);
            headers->appendElement(text("yes"), 0);
            SetMemberByName(self, "_customHeaders", objectAtom(headers), 0);
        }
        std::vector<ScriptAtom> args { text(server.url("/echo?x=1")), objectAtom(target) };
        if (each.methodName)
            args.push_back(text(each.methodName));
        EXPECT_EQ(call(kSendAndLoad, self, args), "true");
        runLoads();
        EXPECT_EQ(heard, std::vector<std::string> { each.heard });
    }
}

// A load that brings nothing, fails or is refused still ends with "onData", then with undefined.
TEST_F(LegacyVariableLoadsTest, LoadsThatBringNothingEndWithUndefined)
{
    ScriptObject* empty = receiver();
    ScriptObject* missing = receiver();
    EXPECT_EQ(call(kLoad, empty, { text(server.url("/empty")) }), "true");
    EXPECT_EQ(call(kLoad, missing, { text(server.url("/missing")) }), "true");
    expected = 2;
    runLoads();
    EXPECT_EQ(heard, (std::vector<std::string> { "<undefined>", "<undefined>" }));
}

// The object hears the response's status before the data (the context's content version is 10).
TEST_F(LegacyVariableLoadsTest, ALoadHearsTheHttpStatusBeforeItsData)
{
    for (const char* path : { "/vars.txt", "/missing" }) {
        ScriptObject* target = receiver();
        ScriptObject* status = classic.object();
        status->setNativeFunction(&Heard::onHttpStatus);
        SetMemberByName(target, "onHTTPStatus", objectAtom(status), 0);
        EXPECT_EQ(call(kLoad, target, { text(server.url(path)) }), "true");
        expected = heard.size() + 2;
        runLoads();
    }
    EXPECT_EQ(heard, (std::vector<std::string> { "status 200", "a=1&b=two", "status 404", "<undefined>" }));
}

// Remote content sending custom headers to a site whose policy file is missing is refused by the
// load check: the server never sees the request, and the receiving object hears undefined.
TEST_F(LegacyVariableLoadsTest, ARefusedLoadCheckEndsWithUndefined)
{
    useContext(kSandboxRemote, "http://a.example/movie.swf");
    ScriptObject* self = receiver("k=v");
    ScriptObject* target = receiver();
    ScriptObject* headers = classic.array();
    headers->appendElement(text("X-Extra"), 0);
    headers->appendElement(text("yes"), 0);
    SetMemberByName(self, "_customHeaders", objectAtom(headers), 0);
    EXPECT_EQ(call(kSendAndLoad, self, { text(server.url("/echo")), objectAtom(target) }), "true");
    runLoads();
    EXPECT_EQ(heard, std::vector<std::string> { "<undefined>" });
    for (const test::HttpRequestSeen& seen : server.requests())
        EXPECT_NE(seen.target, "/echo");
}

// A send with only a URL shows its answer nowhere and loads it into nothing, but the server still
// gets the object's text as a POST.
TEST_F(LegacyVariableLoadsTest, ASendWithOnlyAURLStillPostsTheText)
{
    ScriptObject* self = receiver("k=v");
    EXPECT_EQ(call(kSend, self, { text(server.url("/echo?only")) }), "true");
    expected = 0;
    player.processUrlRequests(false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<test::HttpRequestSeen> seen;
    while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
        CurlURLStreamProvider::service(&player, 5);
        player.drainAsyncMessages(100);
        seen = server.requests();
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/echo?only");
    EXPECT_EQ(seen[0].body, "k=v");
    EXPECT_TRUE(heard.empty()) << "nothing is called back for a send";
}

} // namespace variable_loads_test
} // namespace tapestry
