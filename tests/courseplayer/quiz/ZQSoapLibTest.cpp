// The online service's SOAP client against a SOAP 1.1 service on loopback (zq_service.py, spyne):
// the endpoints and actions of the commands, the escaped content URL, the session handshake, the
// resume read, the player data with its send count and its mirror to the host page, a save that
// overtakes waiting calls, failed startup calls and the refresh stopped at teardown.

#include "generated/courseplayer/quiz/Ids/qxZQEvent.h"
#include "generated/courseplayer/quiz/Ids/qxZQSoapLib.h"
#include "platform/host/external/RecordingContainer.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/LoopbackPeer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// The tests don't contact this address: requests go to the loopback base(). It is handed to the
// service and set as the class's ServiceOrigin, and it reappears as the prefix of the expected
// SOAP actions.
const char* kOrigin = "http://svc.example";
const char* kNamespace = "http://svc.example/Mindvault/Services/Content/Api";

// The service, started with its log in a folder of its own and stopped with the test.
class ZqService {
public:
    // Each name in failing adds a "--fail" word and the name itself, so { "GetSessionId" } ends
    // the command line with --fail GetSessionId. An empty list adds nothing.
    explicit ZqService(const std::vector<std::string>& failing)
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tapestry-zq-XXXXXX";
        folder = mkdtemp(pattern);
        log = folder + "/requests.log";
        std::vector<std::string> words = { "/usr/bin/python3", TAPESTRY_ZQ_SERVICE, kOrigin, log };
        for (const std::string& command : failing) {
            words.push_back("--fail");
            words.push_back(command);
        }
        peer = std::make_unique<LoopbackPeer>(std::move(words));
    }
    ~ZqService()
    {
        // The peer is released by hand because members are destroyed only after this body has run.
        // Without the reset the folder would be removed while the peer that logs into it is still
        // held.
        peer.reset();
        std::filesystem::remove_all(folder);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(peer->port()); }
    // The logged requests, one JSON text each.
    std::vector<std::string> requests() const { return LoopbackPeer::linesOf(log); }
    // The logged commands in order.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const std::string& line : requests()) {
            // The key text with its opening quote is 12 characters long, so the value starts at at
            // + 12 and runs to the next quote. With the key found at 1, GetServerInfo starts at
            // 13, its closing quote is at 26, and the length is 26 - 1 - 12 = 13. A line without
            // the key is skipped.
            size_t at = line.find("\"command\": \"");
            if (at != std::string::npos)
                out.push_back(line.substr(at + 12, line.find('"', at + 12) - at - 12));
        }
        return out;
    }

    std::unique_ptr<LoopbackPeer> peer;
    std::string folder;
    std::string log;
};

// Each test gets a player with an application sandbox context, curl networking and a recording
// action handler. A test then builds a service and a client; the requests move only while settle
// runs.
class ZQSoapLibTest : public CourseModelTest {
protected:
    ZQSoapLibTest()
    {
        origin.kind = kSandboxApplication;
        origin.isApplication = true;
        origin.url.set("app:/main.mov");
        // The context is given the address of origin, so origin is filled in first and is declared
        // before context, which makes it outlive the context at destruction.
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        useCurl(player, &proxies);
        Atom cls = courseClass(N::qxZQSoapLib)->toAtom();
        // Both values are set on the class itself, before a test constructs its client.
        toplevel->setPublicProperty(cls, "ServiceOrigin", stringAtom(kOrigin));
        toplevel->setPublicProperty(cls, "ResponseNamespace", stringAtom(kNamespace));
        // The action handler as the client uses it: host-page messages and fatal errors, recorded.
        handler = plainObject();
        // argv[0] is the receiver, so the message arguments are 1 to argc inclusive. They are
        // joined with bars: a lone QX_ClearZQData is recorded as it stands, while a name with
        // three arguments becomes name|a|b|c.
        toplevel->setPublicProperty(handler, "SendHtmlMessage", nativeFunction([this](int32_t argc, Atom* argv) {
            std::string message;
            for (int32_t i = 1; i <= argc; ++i)
                message += (i > 1 ? "|" : "") + text(argv[i]);
            messages.push_back(message);
            return mvmplus::undefinedAtom;
        }));
        toplevel->setPublicProperty(handler, "FatalError", nativeFunction([this](int32_t argc, Atom* argv) {
            // A call with fewer than two arguments still records an empty string, so
            // fatals.empty() shows whether the handler was called at all.
            fatals.push_back(argc >= 2 ? text(argv[1]) + ": " + text(argv[2]) : std::string());
            return mvmplus::undefinedAtom;
        }));
    }
    ~ZQSoapLibTest() override
    {
        // The player's current context is cleared here, while the object still exists; the
        // unique_ptr frees it after this body.
        player.securityContexts().setCurrent(nullptr);
        CurlURLStreamProvider::releasePlayer(&player);
    }

    Atom plainObject()
    {
        mvmplus::ClassClosure* cls = toplevel->objectClass();
        Atom argv[1] = { cls->toAtom() };
        return hold(cls->construct(0, argv));
    }
    Atom client(const ZqService& service, const std::string& content)
    {
        // The receiver slot starts as undefined and is filled with the class once that has been
        // looked up. The arguments are the content URL first, then the service's base address.
        StackArguments made(
            mvmplus::undefinedAtom, { stringAtom(content.c_str()), stringAtom(service.base().c_str()) });
        mvmplus::ClassClosure* cls = courseClass(N::qxZQSoapLib);
        made.setReceiver(cls->toAtom());
        return hold(cls->construct(made.argc(), made.argv()));
    }
    bool flag(Atom object, const char* name) { return mvmplus::atomToBoolean(get(object, name)); }
    // Runs the network and the messages until the predicate holds (5 s at most).
    bool settle(const std::function<bool()>& done)
    {
        // The steady clock keeps the limit independent of changes to the system time. The
        // predicate is tested before the first round, so a condition that already holds returns at
        // once. It runs many times and once more for the result, so it must be repeatable.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.drainAsyncMessages(1000);
        }
        return done();
    }
    Atom element(const char* source) { return hold(xml(source)); }
    // ASSERT_TRUE needs a void function and leaves only this one, so a failed handshake marks the
    // test as failed but the caller carries on. The last trace line is printed as a hint.
    void connect(Atom zq)
    {
        toplevel->setPublicProperty(zq, "ActionHandler", handler);
        ASSERT_TRUE(settle([&] { return flag(zq, "ZQPresent"); })) << (trace.lines.empty() ? "" : trace.lines.back());
    }

    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    ProxyServer proxies;
    TraceCapture trace;
    Atom handler = mvmplus::undefinedAtom;
    std::vector<std::string> messages;
    std::vector<std::string> fatals;
};

TEST_F(ZQSoapLibTest, TheHandshakeReachesEachEndpointWithItsActionAndOpensTheSession)
{
    ZqService service({});
    ASSERT_GT(service.peer->port(), 0);
    // The & and < would break the XML if sent raw. The service must log the URL with both
    // characters restored, which the loop over the requests checks.
    Atom zq = client(service, "http://lms.example/c/?a=1&b<2");
    // Before the handshake the session id holds a number of milliseconds since the epoch, compared
    // below with the current time within one minute. Afterwards it is the service's S-42.
    double made = std::stod(text(get(zq, "m_strSessionId")));
    double now = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    EXPECT_NEAR(made, now, 60000) << "before the session, the construction time";
    EXPECT_FALSE(flag(zq, "m_bRetryEnabled")) << "no host page here";

    connect(zq);
    EXPECT_TRUE(flag(zq, "Ready"));
    EXPECT_EQ(text(get(zq, "m_strSessionId")), "S-42");
    EXPECT_EQ(service.commands(), (std::vector<std::string> { "GetServerInfo", "GetApiVersion", "GetSessionId" }));
    std::vector<std::string> requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    // GetServerInfo goes to its own endpoint with an action directly under the origin, while the
    // API commands use api.asmx and the longer namespace.
    EXPECT_NE(
        requests[0].find(R"("path": "/server.asmx", "action": "http://svc.example/GetServerInfo")"), std::string::npos)
        << requests[0];
    EXPECT_NE(requests[1].find(R"("path": "/services/content/api.asmx", )"
                               R"("action": "http://svc.example/Mindvault/Services/Content/Api/GetApiVersion")"),
        std::string::npos)
        << requests[1];
    for (const std::string& request : requests) {
        EXPECT_NE(request.find(R"("contentType": "text/xml")"), std::string::npos) << request;
        EXPECT_NE(request.find(R"("contentUrl": "http://lms.example/c/?a=1&b<2")"), std::string::npos) << request;
    }
    EXPECT_TRUE(trace.has("Recieved ServerInfo: Name: peer, Type: test, Version: 7.1, SSL: true"));
    EXPECT_TRUE(trace.has("Recieved ServerVersion: 3.2"));
    EXPECT_NE(mvmplus::atomToNumber(get(zq, "m_nRefreshInterval")), 0) << "the refresh runs";

    callMethod(zq, "GetResumeData");
    // Ready must be read before settle runs, because the response can only arrive while the
    // network is serviced. The text r1|slide3 has nine characters, which gives the traced length.
    EXPECT_FALSE(flag(zq, "Ready"));
    ASSERT_TRUE(settle([&] { return flag(zq, "Ready"); }));
    EXPECT_EQ(text(get(zq, "ResumeData")), "r1|slide3");
    EXPECT_TRUE(trace.has("Resume Length: 9"));

    callMethod(zq, "Destroy");
    EXPECT_EQ(mvmplus::atomToNumber(get(zq, "m_nRefreshInterval")), 0) << "no refresh after teardown";
    EXPECT_TRUE(fatals.empty());
}

TEST_F(ZQSoapLibTest, PlayerDataCountsItsSendsMirrorsTheNextAndOvertakesWaitingCalls)
{
    ZqService service({});
    Atom zq = client(service, "http://lms.example/c/");
    connect(zq);

    callMethod(zq, "UpdateResumeData", { element("<resume>slide 3</resume>") });
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test; the element text
    // after the last bar is left open.
    EXPECT_EQ(messages[0].rfind("QX_StoreZQData|" + service.base()
                      + "/services/content/api.asmx|"
                        "http://svc.example/Mindvault/Services/Content/Api/SavePlayerData|",
                  0),
        0u)
        << messages[0];
    EXPECT_NE(messages[0].find(R"(sendcount="0")"), std::string::npos) << "the count the next send will use";

    // One refresh in flight, one waiting: the results go out before the waiting one.
    callMethod(zq, "SendRefresh");
    callMethod(zq, "SendRefresh");
    // Nothing is pumped between these four calls, so they meet in the queue. The first save takes
    // count 0 and passes the waiting refresh; the second takes count 1 and passes both. After the
    // three handshake calls the log therefore reads refresh, save 1, save 0, refresh.
    callMethod(zq, "SendResultsData");
    EXPECT_EQ(messages.back(), "QX_ClearZQData");
    callMethod(zq, "SendResultsData");
    ASSERT_TRUE(settle([&] { return service.commands().size() == 7; }));
    EXPECT_EQ(service.commands(),
        (std::vector<std::string> { "GetServerInfo", "GetApiVersion", "GetSessionId", "RefreshSession",
            "SavePlayerData", "SavePlayerData", "RefreshSession" }));
    std::vector<std::string> requests = service.requests();
    EXPECT_NE(requests[5].find(R"("sessionid": "S-42", "sendcount": "0", "children": ["resume"])"), std::string::npos)
        << "the later results are put ahead of the earlier: " << requests[5];
    EXPECT_NE(requests[4].find(R"("sendcount": "1")"), std::string::npos) << requests[4];
    // The seventh request leaves only after the earlier calls are done, so the first refresh has
    // been answered by now.
    EXPECT_TRUE(trace.has("Received Refesh Response"));

    // Every slide stored: one "SaveResume" of the resume element alone, without a count.
    toplevel->setPublicProperty(zq, "StoreEverySlide", mvmplus::trueAtom);
    callMethod(zq, "UpdateViewData", { element("<summary/>") });
    callMethod(zq, "UpdateResumeData", { element("<resume>slide 4</resume>") });
    ASSERT_TRUE(settle([&] { return service.commands().size() == 8; }));
    EXPECT_EQ(service.commands().back(), "SaveResume");
    EXPECT_NE(service.requests().back().find(R"("sendcount": null, "children": ["resume"])"), std::string::npos)
        << service.requests().back();
    EXPECT_NE(messages.back().find("<summary/>"), std::string::npos) << "the mirror holds every element";
}

TEST_F(ZQSoapLibTest, WithoutASessionNothingIsMirroredAndAnEmptyDocumentClearsThePage)
{
    ZqService service({});
    Atom zq = client(service, "http://lms.example/c/");
    // The field is written directly instead of through ActionHandler, and settle is not run in
    // this test, so the client has no session.
    toplevel->setPublicProperty(zq, "m_oActionHandler", handler);
    callMethod(zq, "UpdateViewData", { element("<summary/>") });
    EXPECT_TRUE(messages.empty()) << "no session, no mirror";
    // Presence is forced on to get past the session condition, and the view data set by the
    // earlier update is nulled so that the document is empty.
    toplevel->setPublicProperty(zq, "m_bZQPresent", mvmplus::trueAtom);
    toplevel->setPublicProperty(zq, "m_xmlViewData", mvmplus::nullObjectAtom);
    callMethod(zq, "SendHtmlUpdate");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "QX_ClearZQData");
    // A response that is no SOAP envelope is dropped.
    callMethod(zq, "ParseResponseData", { element("<html><body>busy</body></html>") });
    EXPECT_TRUE(fatals.empty());
}

TEST_F(ZQSoapLibTest, AFailedStartupCallEndsTheCourseAndTheQueueGoesOn)
{
    ZqService service({ "GetSessionId" });
    Atom zq = client(service, "http://lms.example/c/");
    toplevel->setPublicProperty(zq, "ActionHandler", handler);
    ASSERT_TRUE(settle([&] { return !fatals.empty(); }));
    // The text before the first colon is the handler's first argument and the rest its second,
    // joined by the recorder.
    EXPECT_EQ(fatals[0],
        "Connection Error: Unable to retrieve the session id.\nPlease verify you can connect to the internet and "
        "relaunch the course.");
    EXPECT_TRUE(trace.has("ERROR: ZQ Request GetSessionId Failed"));
    EXPECT_FALSE(flag(zq, "ZQPresent"));
    // The refresh becomes the fourth logged request, which shows that the failed call no longer
    // blocks the queue.
    callMethod(zq, "SendRefresh");
    ASSERT_TRUE(settle([&] { return service.commands().size() == 4; }));
    EXPECT_EQ(service.commands().back(), "RefreshSession");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ZQSoapLibTest, WithAHostPageAFailedStartupCallWaitsForItsRetry)
{
    // The container has to exist before the client, since m_bRetryEnabled is expected to be true
    // straight after construction.
    host::RecordingContainer container;
    ZqService service({ "GetSessionId" });
    Atom zq = client(service, "http://lms.example/c/");
    EXPECT_TRUE(flag(zq, "m_bRetryEnabled"));
    toplevel->setPublicProperty(zq, "ActionHandler", handler);
    ASSERT_TRUE(settle([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, (std::vector<std::string> { "QX_ZQ_CONNECTION_SESSIONID" }));
    callMethod(zq, "SendRefresh");
    // A predicate that stays false makes settle run its full five seconds. The result is ignored;
    // the wait gives the queued refresh time to leave if it were going to.
    settle([] { return false; });
    EXPECT_EQ(service.commands().size(), 3u) << "nothing leaves before the page answers";
    EXPECT_EQ(container.callIn(toplevel, "RetryZQCommand", { "true" }).has_value(), true);
    // The service still fails GetSessionId, so the retry ends in a second message to the page. The
    // log gains one more GetSessionId and no RefreshSession, so the refresh is still waiting.
    ASSERT_TRUE(settle([&] { return messages.size() == 2; }));
    EXPECT_EQ(service.commands(),
        (std::vector<std::string> { "GetServerInfo", "GetApiVersion", "GetSessionId", "GetSessionId" }));
    EXPECT_TRUE(fatals.empty());
}

} // namespace
} // namespace tapestry::test
