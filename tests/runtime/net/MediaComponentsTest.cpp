// The media component manager of the network phase and the network context's permission checks and
// policy responses.

#include "runtime/net/MediaComponents.h"
#include "runtime/net/HttpHeaders.h"
#include "runtime/net/PolicyFileManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tapestry {
namespace {

// Counts its calls and lets a test run code from inside service. The hook runs before pending is
// read, so it can still change the answer, and the component must stay alive after a hook that
// removes it from the manager.
struct CountingComponent : MediaComponent {
    bool service() override
    {
        ++serviced;
        if (onService)
            onService();
        return pending;
    }
    void onPause() override { ++pauses; }
    void onResume() override { ++resumes; }
    std::function<void()> onService;
    bool pending = false;
    int32_t serviced = 0;
    int32_t pauses = 0;
    int32_t resumes = 0;
};

TEST(MediaComponentManager, ServicesPausesAndResumesEveryComponent)
{
    MediaComponentManager manager;
    EXPECT_FALSE(manager.serviceAll());
    CountingComponent a;
    CountingComponent b;
    manager.add(&a);
    manager.add(&b);
    EXPECT_FALSE(manager.serviceAll());
    b.pending = true;
    // One component with work pending is enough for true, and the others are still serviced: a
    // reaches 2 from this call and the one before.
    EXPECT_TRUE(manager.serviceAll());
    EXPECT_EQ(a.serviced, 2);
    manager.pauseAll();
    manager.resumeAll();
    EXPECT_EQ(b.pauses, 1);
    EXPECT_EQ(b.resumes, 1);
}

TEST(MediaComponentManager, RemovalInsideAndBesideService)
{
    MediaComponentManager manager;
    CountingComponent self;
    CountingComponent later;
    // Removing itself from inside its own service does not wait.
    self.onService = [&] {
        manager.remove(&self);
        manager.add(&later);
    };
    manager.add(&self);
    manager.serviceAll();
    EXPECT_EQ(manager.count(), 1u);

    // Another thread waits until the service has returned.
    std::atomic<bool> inService { false };
    std::atomic<bool> release { false };
    std::atomic<bool> removed { false };
    // Holds the service open until the test sets release, which gives the other thread a service
    // in progress to wait for.
    later.onService = [&] {
        inService = true;
        while (!release)
            std::this_thread::yield();
    };
    std::thread servicer([&] { manager.serviceAll(); });
    // The remover must not start before the service is under way, or remove would find nothing to
    // wait for.
    while (!inService)
        std::this_thread::yield();
    std::thread remover([&] {
        manager.remove(&later);
        removed = true;
    });
    // Gives the remover time to reach its wait. A slow machine cannot make the next check fail,
    // since removed has to stay false until release is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(removed);
    release = true;
    servicer.join();
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(manager.count(), 0u);
}

// Counts releases and does not delete itself, so a client can live on the test's stack and be
// inspected after it was released.
struct RecordingClient : LoadPermissionClient {
    void release() override { ++releases; }
    void result(int32_t allowed) override { results.push_back(allowed); }
    std::vector<int32_t> results;
    int32_t releases = 0;
};

struct RecordingManager : PolicyFileManager {
    void takePolicyFile(const char* finalUrl, const char* requestedUrl, bool success, const char* text,
        const HttpHeaders& headers) override
    {
        // The requested URL is put before the final one, the reverse of the parameter order, so
        // expected strings read "requested final ok text".
        taken.push_back({ std::string(requestedUrl) + " " + finalUrl + " " + (success ? "ok" : "failed") + " " + text,
            headers.text() });
    }
    std::vector<std::pair<std::string, std::string>> taken;
};

// Answers a load check either inside the call or later: with answerAtOnce unset, the callback is
// kept in pending until the test calls it.
struct TestPlayer : NetContextPlayer {
    bool shuttingDown() override { return closing; }
    bool globallyTrusted() override { return trusted; }
    void checkLoadAllowed(const std::string& url, void*, std::function<void(bool)> done) override
    {
        checked.push_back(url);
        if (answerAtOnce)
            done(true);
        else
            pending.push_back(std::move(done));
    }
    PolicyFileManager* policyFileManager() override { return &manager; }
    bool closing = false;
    bool trusted = false;
    bool answerAtOnce = false;
    std::vector<std::string> checked;
    std::vector<std::function<void(bool)>> pending;
    RecordingManager manager;
};

TEST(NetContext, PolicyResponsesGoToTheManager)
{
    TestPlayer player;
    NetContext context;
    context.player = &player;
    struct Case {
        int32_t status;
        bool hasBody;
        const char* expected;
    };
    // The status decides between "failed" and "ok" even though the response's own ok flag is true
    // in each row: 404 fails and 302 passes. A response without a body never reaches the manager.
    const Case cases[] = { { 404, true, "http://a.test/crossdomain.xml http://a.test/c.xml failed <x/>" },
        { 302, true, "http://a.test/crossdomain.xml http://a.test/c.xml ok <x/>" }, { 200, false, nullptr } };
    for (const Case& c : cases) {
        // Player and context serve all rows, so the record is emptied first. The last row then
        // also shows that responses handed over earlier are not handed over again.
        player.manager.taken.clear();
        auto response = std::make_unique<PolicyResponse>();
        response->ready = true;
        response->ok = true;
        response->hasBody = c.hasBody;
        response->body = "<x/>";
        response->url = "http://a.test/crossdomain.xml";
        response->finalUrl = "http://a.test/c.xml";
        response->contentType = "text/x-cross-domain-policy";
        response->httpStatus = c.status;
        context.addResponse(std::move(response));
        EXPECT_FALSE(context.service());
        if (!c.expected) {
            EXPECT_TRUE(player.manager.taken.empty());
            continue;
        }
        ASSERT_EQ(player.manager.taken.size(), 1u) << c.status;
        EXPECT_EQ(player.manager.taken[0].first, c.expected);
        EXPECT_EQ(player.manager.taken[0].second, "Content-Type: text/x-cross-domain-policy\r\n\r\n");
    }
    // A response that is not ready waits.
    auto waiting = std::make_unique<PolicyResponse>();
    waiting->hasBody = true;
    context.addResponse(std::move(waiting));
    player.manager.taken.clear();
    context.service();
    EXPECT_TRUE(player.manager.taken.empty());
}

TEST(NetContext, PermissionChecks)
{
    NetContext context;
    RecordingClient early;
    context.requestLoad("http://a.test/x", &early);
    // With no player the answer 0 comes from within requestLoad; no service call is needed.
    EXPECT_EQ(early.results, std::vector<int32_t> { 0 });

    TestPlayer player;
    context.player = &player;
    RecordingClient noContext;
    context.requestLoad("http://a.test/x", &noContext);
    EXPECT_EQ(noContext.results, std::vector<int32_t> { 0 });
    player.trusted = true;
    RecordingClient trusted;
    // Trust is enough for the answer 1 although no security context is set yet.
    context.requestLoad("http://a.test/x", &trusted);
    EXPECT_EQ(trusted.results, std::vector<int32_t> { 1 });
    player.trusted = false;

    // Only the address is used, to have a context that is not null; the test player ignores the
    // pointer.
    int securityContext = 0;
    context.securityContext = &securityContext;
    RecordingClient later;
    RecordingClient atOnce;
    context.requestLoad("http://a.test/later", &later);
    context.service();
    ASSERT_EQ(player.pending.size(), 1u);
    EXPECT_TRUE(later.results.empty());
    player.answerAtOnce = true;
    context.requestLoad("http://a.test/now", &atOnce);
    context.service();
    EXPECT_EQ(atOnce.results, std::vector<int32_t> { 1 });
    EXPECT_EQ(atOnce.releases, 1);
    // The older request is answered after the newer one, and each callback still reaches its own
    // client, which is released once.
    player.pending[0](false);
    EXPECT_EQ(later.results, std::vector<int32_t> { 0 });
    EXPECT_EQ(later.releases, 1);
    // The requests settled inside requestLoad are not in the list: they never asked the player to
    // check the URL.
    EXPECT_EQ(player.checked, (std::vector<std::string> { "http://a.test/later", "http://a.test/now" }));
}

} // namespace
} // namespace tapestry
