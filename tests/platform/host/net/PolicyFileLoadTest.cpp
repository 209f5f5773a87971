// The policy-file manager loading cross-domain policy files from a server on loopback: the requests
// that wait for a file and their answers in arrival order, data and header grants, the site's root
// file deciding which other files count, failures tried again later, and files refused for their
// redirect or content type.

#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/net/PolicyFileManager.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/support/JournalPermission.h"
#include "tests/support/QueuePlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace tapestry {
namespace {

using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;

class TestHost final : public PolicyHost {
public:
    explicit TestHost(ASyncPlayer* player)
        : m_player(player)
    {
    }
    int32_t policyClockMs() override { return clock; }
    bool policyPlayerClosing() override { return false; }
    bool policySameOrigin(const std::string& url, const std::string& otherUrl) override
    {
        auto host = [](const std::string& text) {
            std::string key = policyOriginKey(text);
            size_t start = key.find("://") + 3;
            return key.substr(start, key.find(':', start) - start);
        };
        return host(url) == host(otherUrl);
    }
    ASyncPlayer* policyLoader() override { return m_player; }
    void policyMessage(int32_t, int32_t id, const std::vector<std::string>&) override { ids.push_back(id); }
    bool saw(int32_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

    int32_t clock = 1000;
    std::vector<int32_t> ids;

private:
    ASyncPlayer* m_player;
};

using testing::JournalPermission;

constexpr char kRequester[] = "http://other.example/movie.swf";

std::string policy(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n" + body + "\n</cross-domain-policy>\n";
}

HttpReply policyReply(const std::string& body, const std::string& type = "text/x-cross-domain-policy")
{
    return HttpReply::make(200, policy(body), "Content-Type: " + type + "\r\n");
}

class PolicyLoads : public ::testing::Test {
protected:
    PolicyLoads()
    {
        CurlTransferSettings network;
        network.proxies = &proxies;
        player.transfers = CurlURLStreamProvider::transfers(network);
        manager.attach(&host);
    }
    ~PolicyLoads() override
    {
        manager.clear();
        player.drain();
        registry.cancelAll();
        registry.reapFinished(nullptr);
        CurlURLStreamProvider::releasePlayer(&player);
    }
    // Asks for the target (relative to the server) on behalf of the requester.
    void ask(const std::string& name, const std::string& target, std::vector<std::string> headers = {},
        bool fromNetStream = false)
    {
        auto* request = new JournalPermission(journal, name, target, kRequester);
        request->fromNetStream = fromNetStream;
        request->needsHeaders = !headers.empty();
        request->headerNames = std::move(headers);
        manager.checkRequest(*request);
    }
    // Runs the manager's tick, the transfers and the player's queue until `count` answers came (5 s at most).
    void runUntilAnswers(size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (journal.size() < count && std::chrono::steady_clock::now() < deadline) {
            manager.service();
            CurlURLStreamProvider::service(&player, 10);
            player.drain();
        }
        EXPECT_EQ(journal.size(), count) << "the answers did not come in 5 s";
    }
    size_t requestsFor(const LoopbackHttpServer& server, const char* path)
    {
        auto seen = server.requests();
        return static_cast<size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const HttpRequestSeen& r) { return r.target == path; }));
    }

    ASyncManager registry;
    QueuePlayer player { registry };
    ProxyServer proxies;
    TestHost host { &player };
    PolicyFileManager manager;
    std::vector<std::string> journal;
};

TEST_F(PolicyLoads, RequestsWaitingForTheRootFileAreAnsweredInArrivalOrderFromOneLoad)
{
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        if (request.target == "/crossdomain.xml")
            return policyReply(
                "<allow-access-from domain=\"*.other.example\"/>"
                "<allow-http-request-headers-from domain=\"other.example\" headers=\"X-Token,X-App-*\"/>");
        return HttpReply::make(404, "");
    });
    ask("first", server.url("/data/a.txt"));
    ask("second", server.url("/b.txt"), { "X-Token", "X-App-Version" });
    ask("third", server.url("/c.txt"), { "X-Other" });
    EXPECT_TRUE(journal.empty());
    runUntilAnswers(3);
    EXPECT_EQ(journal, (std::vector<std::string> { "first allowed", "second allowed", "third denied" }));
    EXPECT_TRUE(host.saw(87));
    EXPECT_TRUE(host.saw(88));
    // The file is in force: a later request is answered at once, without another load.
    ask("fourth", server.url("/d.txt"));
    EXPECT_EQ(journal.back(), "fourth allowed");
    EXPECT_EQ(requestsFor(server, "/crossdomain.xml"), 1u);
    ASSERT_EQ(manager.files().size(), 1u);
    EXPECT_EQ(manager.files().front()->state, PolicyFile::kValid);
}

TEST_F(PolicyLoads, AFileThatDoesNotLoadLeavesThePlayersRuleAndIsTriedAgainTenSecondsLater)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply::make(404, "none"); });
    ask("first", server.url("/a.txt"));
    runUntilAnswers(1);
    EXPECT_EQ(journal, (std::vector<std::string> { "first unpoliced" }));
    EXPECT_TRUE(host.saw(55));
    ASSERT_EQ(manager.files().size(), 1u);
    EXPECT_EQ(manager.files().front()->state, PolicyFile::kFailed);

    // Within the ten seconds the failure stands; after them the file loads again.
    host.clock += 9000;
    ask("second", server.url("/a.txt"));
    EXPECT_EQ(journal.back(), "second unpoliced");
    EXPECT_EQ(requestsFor(server, "/crossdomain.xml"), 1u);
    host.clock += 1100;
    ask("third", server.url("/a.txt"));
    runUntilAnswers(3);
    EXPECT_EQ(journal.back(), "third unpoliced");
    EXPECT_EQ(requestsFor(server, "/crossdomain.xml"), 2u);
}

TEST_F(PolicyLoads, FilesRedirectedToAnotherSiteOrOfAnotherContentTypeAreRefused)
{
    int port = 0;
    LoopbackHttpServer server([&port](const HttpRequestSeen& request) {
        if (request.target == "/crossdomain.xml")
            return HttpReply::make(
                302, "", "Location: http://localhost:" + std::to_string(port) + "/elsewhere/crossdomain.xml\r\n");
        if (request.target == "/elsewhere/crossdomain.xml")
            return policyReply("<allow-access-from domain=\"*\"/>");
        if (request.target == "/images/crossdomain.xml")
            return policyReply("<allow-access-from domain=\"*\"/>", "image/png");
        return HttpReply::make(404, "");
    });
    port = server.port();
    ask("redirected", server.url("/a.txt"));
    runUntilAnswers(1);
    EXPECT_EQ(journal, (std::vector<std::string> { "redirected unpoliced" }));
    EXPECT_TRUE(host.saw(65));
    EXPECT_EQ(manager.files().front()->state, PolicyFile::kRejected);

    manager.loadPolicyFile(server.url("/images/crossdomain.xml").c_str());
    ask("typed", server.url("/images/a.png"));
    runUntilAnswers(2);
    EXPECT_EQ(journal.back(), "typed unpoliced");
    EXPECT_TRUE(host.saw(61));
}

TEST_F(PolicyLoads, TheRootFileDecidesWhetherADeclaredFileInAFolderCounts)
{
    struct Case {
        const char* name;
        HttpReply root;
        const char* answer;
    };
    const Case cases[] = {
        // Without a root file the default lets only the root count.
        { "no root", HttpReply::make(404, ""), "unpoliced" },
        { "root permits all", policyReply("<site-control permitted-cross-domain-policies=\"all\"/>", "text/plain"),
            "allowed" },
        { "root permits none", policyReply("<site-control permitted-cross-domain-policies=\"none\"/>"), "unpoliced" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        manager.clear();
        journal.clear();
        HttpReply root = each.root;
        LoopbackHttpServer server([&root](const HttpRequestSeen& request) {
            if (request.target == "/crossdomain.xml")
                return root;
            if (request.target == "/data/policy.xml")
                return policyReply("<allow-access-from domain=\"other.example\"/>", "text/plain");
            return HttpReply::make(404, "");
        });
        manager.loadPolicyFile(server.url("/data/policy.xml").c_str());
        ask("folder", server.url("/data/x.txt"));
        runUntilAnswers(1);
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal.front(), std::string("folder ") + each.answer);
        EXPECT_EQ(requestsFor(server, "/crossdomain.xml"), 1u);
        EXPECT_EQ(requestsFor(server, "/data/policy.xml"), 1u);
    }
}

// A net stream's request has its site's file loaded by the net stream's loader, which hands over no
// more of the response than its content type: a meta-policy header refusing the response goes unseen,
// a content type that is no policy's still refuses the file.
TEST_F(PolicyLoads, ANetStreamsFileIsReadWithItsContentTypeAlone)
{
    auto replyTyped = [](const char* type) {
        return [type](const HttpRequestSeen& request) {
            if (request.target != "/crossdomain.xml")
                return HttpReply::make(404, "");
            return HttpReply::make(200, policy("<allow-access-from domain=\"*\"/>"),
                std::string("Content-Type: ") + type + "\r\nX-Permitted-Cross-Domain-Policies: none-this-response\r\n");
        };
    };
    LoopbackHttpServer plain(replyTyped("text/x-cross-domain-policy"));
    LoopbackHttpServer streamed(replyTyped("text/x-cross-domain-policy"));
    LoopbackHttpServer image(replyTyped("image/png"));
    ask("plain", plain.url("/a.flv"));
    ask("streamed", streamed.url("/a.flv"), {}, true);
    ask("image", image.url("/a.flv"), {}, true);
    runUntilAnswers(3);
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (std::vector<std::string> { "image unpoliced", "plain unpoliced", "streamed allowed" }));
    EXPECT_TRUE(host.saw(71)) << "the plain load saw the header";
    EXPECT_TRUE(host.saw(61)) << "the image type refused its file";
}

} // namespace
} // namespace tapestry
