// Socket policy checks against policy servers on loopback: the master port first, then the target
// port, time-outs on the manager's clock, the reply's framing and bounds, the early refusal of a reply
// that is no policy file, the answer order, and the order in which the store lets go of its files.

#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/net/PolicyFileManager.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/JournalPermission.h"
#include "tests/support/PolicyServer.h"
#include "tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tapestry {
namespace {

class TestHost final : public PolicyHost {
public:
    explicit TestHost(ASyncPlayer* player)
        : m_player(player)
    {
    }
    int32_t policyClockMs() override { return clock; }
    bool policyPlayerClosing() override { return false; }
    bool policySameOrigin(const std::string& url, const std::string& otherUrl) override { return url == otherUrl; }
    ASyncPlayer* policyLoader() override { return m_player; }
    void policyMessage(int32_t, int32_t id, const std::vector<std::string>& arguments) override
    {
        ids.push_back(id);
        this->arguments.push_back(arguments);
    }
    int32_t count(int32_t id) const { return static_cast<int32_t>(std::count(ids.begin(), ids.end(), id)); }
    // The arguments of the last message of the id.
    std::vector<std::string> argumentsOf(int32_t id) const
    {
        for (size_t i = ids.size(); i-- > 0;) {
            if (ids[i] == id)
                return arguments[i];
        }
        return {};
    }

    int32_t clock = 1000;
    std::vector<int32_t> ids;
    std::vector<std::vector<std::string>> arguments;

private:
    ASyncPlayer* m_player;
};

// A socket check that writes its answer, with its name, to the test's journal.
PolicyPermission* journalCheck(
    std::vector<std::string>& journal, std::string name, int32_t port, const std::string& host = "127.0.0.1")
{
    auto* check = new testing::JournalPermission(journal, std::move(name),
        "xmlsocket://" + host + ":" + std::to_string(port), "http://content.example/movie.swf");
    check->needsData = false;
    return check;
}

const char kOpenPolicy[]
    = "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>";

class SocketPolicyTest : public ::testing::Test {
protected:
    SocketPolicyTest() { m_manager.attach(&m_host); }
    // The registry deletes the finished connections, as the player's tick does.
    ~SocketPolicyTest() override
    {
        m_manager.clear();
        m_registry.reapFinished(&m_player);
    }

    // Runs the manager and the sockets until done answers true (about five seconds at most).
    bool runUntil(const std::function<bool()>& done)
    {
        return waitUntil(done, [&] {
            serviceNetworkObjects(m_registry, &m_player);
            m_manager.service();
            m_registry.reapFinished(&m_player);
        });
    }
    // Runs until the manager has no fetch running and no new file waits to start.
    bool runUntilIdle()
    {
        return runUntil([&] {
            if (m_manager.activeSocketFetches() > 0)
                return false;
            return std::none_of(m_manager.files().begin(), m_manager.files().end(), [](const auto& file) {
                return file->state == PolicyFile::kCreated || file->state == PolicyFile::kFetching
                    || file->state == PolicyFile::kValidSocket;
            });
        });
    }
    bool answered(size_t count)
    {
        return runUntil([&] { return m_journal.size() >= count; });
    }

    tbgc::test::ScopedHeap m_heap;
    ASyncManager m_registry;
    SocketTestPlayer m_player;
    TestHost m_host { &m_player };
    PolicyFileManager m_manager;
    std::vector<std::string> m_journal;
};

TEST_F(SocketPolicyTest, TheMasterPortIsAskedFirstThenTheTargetPort)
{
    PolicyServer master(kOpenPolicy);
    ASSERT_GT(master.port, 0);
    m_manager.setSocketMasterPort(master.port);
    // The master's grant covers every port of the host: the target port is never asked.
    m_manager.checkRequest(*journalCheck(m_journal, "first", 5555));
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(m_journal, std::vector<std::string> { "first allowed" });
    ASSERT_EQ(master.requests().size(), 1u);
    EXPECT_EQ(master.requests()[0], "<policy-file-request/>");
    EXPECT_EQ(m_host.count(60), 1);
    EXPECT_EQ(m_host.count(87), 1);
    // A check that needs TLS is not allowed by a policy fetched over "xmlsocket://".
    auto* secure = journalCheck(m_journal, "secure", 5555);
    secure->tlsRequired = true;
    m_manager.checkRequest(*secure);
    EXPECT_EQ(m_journal.back(), "secure denied");
    EXPECT_EQ(m_host.count(88), 1);
    m_journal.pop_back();
    master.stop();

    // A master that grants nothing sends the check on to the target port, whose file closes without
    // a NUL and is still read.
    PolicyServer none("<cross-domain-policy/>");
    PolicyServer target(kOpenPolicy);
    TestHost host(&m_player);
    PolicyFileManager manager;
    manager.attach(&host);
    manager.setSocketMasterPort(none.port);
    manager.checkRequest(*journalCheck(m_journal, "second", target.port));
    ASSERT_TRUE(waitUntil([&] { return m_journal.size() == 2; },
        [&] {
            serviceNetworkObjects(m_registry, &m_player);
            manager.service();
            m_registry.reapFinished(&m_player);
        }));
    EXPECT_EQ(m_journal.back(), "second allowed");
    EXPECT_EQ(none.connections(), 1);
    EXPECT_EQ(target.connections(), 1);
    manager.clear();
}

TEST_F(SocketPolicyTest, WithoutPolicyServersTheCheckIsDeniedAndAskedAgainTenSecondsLater)
{
    // Nothing listens on either port: no address became known, message 89.
    m_manager.setSocketMasterPort(PolicyServer::freePort());
    m_manager.checkRequest(*journalCheck(m_journal, "refused", PolicyServer::freePort()));
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(m_journal.back(), "refused denied");
    EXPECT_EQ(m_host.count(89), 1);

    // Servers that accept and never answer: each fetch ends after 3 s on the manager's clock (message
    // 80); the address is known, so the player's own rule decides.
    PolicyServer silentMaster("", false);
    PolicyServer silentTarget("", false);
    TestHost host(&m_player);
    PolicyFileManager manager;
    manager.attach(&host);
    manager.setSocketMasterPort(silentMaster.port);
    auto step = [&] {
        serviceNetworkObjects(m_registry, &m_player);
        manager.service();
    };
    manager.checkRequest(*journalCheck(m_journal, "silent", silentTarget.port));
    ASSERT_TRUE(waitUntil([&] { return silentMaster.requests().size() == 1; }, step));
    for (int i = 0; i < 20; ++i)
        step();
    EXPECT_EQ(m_journal.size(), 1u) << "no answer before the time-out";
    host.clock += 2990;
    step();
    EXPECT_EQ(host.count(80), 0);
    host.clock += 10;
    ASSERT_TRUE(waitUntil([&] { return silentTarget.requests().size() == 1; }, step));
    EXPECT_EQ(host.count(80), 1);
    host.clock += 3000;
    ASSERT_TRUE(waitUntil([&] { return m_journal.size() == 2; }, step));
    EXPECT_EQ(m_journal.back(), "silent unpoliced");
    EXPECT_EQ(host.count(80), 2);

    // 10 s after the failures both files are fetched again.
    host.clock += 10000;
    manager.checkRequest(*journalCheck(m_journal, "again", silentTarget.port));
    ASSERT_TRUE(waitUntil([&] { return silentMaster.connections() == 2; }, step));
    manager.clear();
    EXPECT_EQ(m_journal.back(), "again released");
}

// A socket to a port of 1024 or above on the requester's own host that no policy grants is denied with
// message 79, which names the URL the request reports (its target's unless its maker named another).
TEST_F(SocketPolicyTest, AnUngrantedSocketToTheRequestersOwnHostNamesItsReportedUrl)
{
    PolicyServer master("<cross-domain-policy/>");
    ASSERT_GT(master.port, 0);
    m_manager.setSocketMasterPort(master.port);
    const int32_t port = PolicyServer::freePort();
    auto* check = new testing::JournalPermission(
        m_journal, "own", "xmlsocket://127.0.0.1:" + std::to_string(port), "http://127.0.0.1/movie.swf");
    check->needsData = false;
    check->setReportUrls("http://127.0.0.1/shown.swf", "xmlsocket://127.0.0.1:1");
    m_manager.checkRequest(*check);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(m_journal.back(), "own denied");
    EXPECT_EQ(m_host.argumentsOf(79), std::vector<std::string> { "xmlsocket://127.0.0.1:1" });
}

TEST_F(SocketPolicyTest, RepliesAreBoundedAndAWrongFirstElementIsRefusedAtOnce)
{
    // More than about 20 KB without a NUL: message 83, the file rejected.
    PolicyServer big("<cross-domain-policy>" + std::string(30000, ' '), false);
    m_manager.setSocketMasterPort(big.port);
    m_manager.checkRequest(*journalCheck(m_journal, "big", PolicyServer::freePort()));
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(m_host.count(83), 1);
    ASSERT_FALSE(m_manager.files().empty());
    EXPECT_EQ(m_manager.files().back()->state, PolicyFile::kRejected);

    // The server keeps the connection open: the answer comes from the first element alone.
    PolicyServer html("<html><body>", false);
    TestHost host(&m_player);
    PolicyFileManager manager;
    manager.attach(&host);
    manager.setSocketMasterPort(html.port);
    manager.checkRequest(*journalCheck(m_journal, "html", PolicyServer::freePort()));
    ASSERT_TRUE(waitUntil([&] { return host.count(56) == 1; },
        [&] {
            serviceNetworkObjects(m_registry, &m_player);
            manager.service();
        }));
    EXPECT_EQ(manager.files().back()->state, PolicyFile::kRejected);
    manager.clear();
}

TEST_F(SocketPolicyTest, ChecksOfOneSiteAreAnsweredInArrivalOrder)
{
    PolicyServer master(kOpenPolicy);
    m_manager.setSocketMasterPort(master.port);
    for (const char* name : { "a", "b", "c" })
        m_manager.checkRequest(*journalCheck(m_journal, name, 4000));
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(m_journal, (std::vector<std::string> { "a allowed", "b allowed", "c allowed" }));
    EXPECT_EQ(master.connections(), 1) << "one fetch serves every waiting check";
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(m_manager.activeSocketFetches(), 0);
}

TEST_F(SocketPolicyTest, TheStoreLetsGoOfFilesNewestFirstThenOfTheDeclaredLocations)
{
    // Three hosts' master files, made A, B, C, each with a check waiting on it.
    for (const char* name : { "A", "B", "C" })
        m_manager.checkRequest(*journalCheck(m_journal, name, 2000, std::string(name) + ".example"));
    m_manager.loadPolicyFile("xmlsocket://a.example:5000");
    m_manager.loadPolicyFile("xmlsocket://A.example:6000");
    m_manager.loadPolicyFile("xmlsocket://b.example:5000");
    ASSERT_EQ(m_manager.socketLocations().size(), 2u) << "one declared location per host";
    EXPECT_EQ(m_manager.socketLocations().front().location, "xmlsocket://b.example:5000");
    ASSERT_EQ(m_manager.files().size(), 3u);
    m_manager.clear();
    EXPECT_EQ(m_journal, (std::vector<std::string> { "C released", "B released", "A released" }));
    EXPECT_TRUE(m_manager.files().empty());
    EXPECT_TRUE(m_manager.socketLocations().empty());
    m_manager.clear();
    EXPECT_TRUE(m_manager.files().empty());
}

} // namespace
} // namespace tapestry
