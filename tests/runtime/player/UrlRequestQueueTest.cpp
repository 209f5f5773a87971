// The older model's URL requests on the player: the queue run per frame, "asfunction:" links,
// denials reported to script, loads into new levels, load refusals, the resolvers, the play-timer
// request and the preload list.
#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/MovieClipLoadRecord.h"
#include "runtime/player/ScriptNavigation.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

// Stands in for the real host and writes down each callback, so a test can check what the player
// asked for without running script or opening a stream. Both callbacks that return a bool report
// success, so failing hosts are not covered here.
class RecordingHost : public LegacyRequestHost {
public:
    bool callAsFunction(const URLRequest&, const std::string& function, const std::string* argument) override
    {
        // Quotes the argument only when there is one: "asfunction:f,word" is logged as f("word")
        // and "asfunction:g" as g(). An empty but present argument would show as g(""), so the two
        // cases stay distinct.
        calls.push_back(function + "(" + (argument ? "\"" + *argument + "\"" : std::string()) + ")");
        return true;
    }
    void sendLoadError(const URLRequest& request) override { loadErrors.push_back(request.url); }
    void releaseLoader(const URLRequest&) override { ++loadersReleased; }
    void runActions() override { ++actionRuns; }
    bool openLoadStream(const LegacyLoad& load) override
    {
        loads.push_back(load);
        return true;
    }

    std::vector<std::string> calls;
    std::vector<std::string> loadErrors;
    std::vector<LegacyLoad> loads;
    int loadersReleased = 0;
    int actionRuns = 0;
};

// Replaces three platform hooks: timer starts and navigations are recorded, and the page URL comes
// from a field the test can set.
class TimerPlayer : public test::TestPlayer {
public:
    using TestPlayer::TestPlayer;
    bool startPlayTimer(int32_t intervalMs, int32_t resolutionMs) override
    {
        requests.emplace_back(intervalMs, resolutionMs);
        // The result still comes from the base class, so startTimer gets the same answer it would
        // get from a plain TestPlayer.
        return TestPlayer::startPlayTimer(intervalMs, resolutionMs);
    }
    bool openNavigationRequest(const NavigationRequest& request) override
    {
        opened.push_back(request);
        return true;
    }
    int32_t getSandboxOverride(std::string& url) override
    {
        url = pageUrl;
        // Answers 1 with an empty URL until a test fills pageUrl, and 0 with that URL afterwards.
        return pageUrl.empty() ? 1 : 0;
    }
    std::vector<std::pair<int32_t, int32_t>> requests;
    std::vector<NavigationRequest> opened;
    std::string pageUrl;
};

// A movie that knows only its level number, which is enough to fill the player's level list and
// see which entry an unload removes.
class QueuedLevelMovie : public test::FakeMovie {
public:
    explicit QueuedLevelMovie(int32_t level)
        : m_level(level)
    {
    }
    int32_t level() const override { return m_level; }

private:
    int32_t m_level;
};

class UrlRequestQueueTest : public ::testing::Test {
protected:
    void SetUp() override { player.setLegacyRequestHost(&host); }

    // Finds or creates the context for content at this URL. The bytecode VM flag follows the
    // version: the default 10 sets it, while 8 would leave it clear.
    SecurityContext* movie(const char* url, int32_t version = 10)
    {
        SecurityContextTable::Request request;
        request.version = version;
        request.usesBytecodeVm = version >= 9;
        request.requestedKind = 1;
        return player.securityContexts().findOrCreate(url, request);
    }
    // Builds a request with a raw new. No test deletes one; each is passed to submitUrlRequest and
    // not touched again. Without a target, hasTarget keeps its default, which is how the
    // "asfunction:" requests are made.
    URLRequest* request(const char* url, SecurityContext* context, const char* target = nullptr)
    {
        auto* made = new URLRequest;
        made->url = url;
        made->context = context;
        if (target) {
            made->hasTarget = true;
            made->target = target;
        }
        return made;
    }

    // Declared before the player, which takes its address on construction. Members are built in
    // this order and destroyed in reverse, so the registry outlives the player.
    ASyncManager registry;
    TimerPlayer player { &registry };
    RecordingHost host;
};

TEST_F(UrlRequestQueueTest, AsFunctionLinksRunOnlyFromUserClicks)
{
    SecurityContext* context = movie("http://a.example/m.swf");
    URLRequest* click = request("asfunction:f,word", context);
    click->userInitiated = true;
    URLRequest* bare = request("asfunction:g", context);
    bare->userInitiated = true;
    URLRequest* scripted = request("asfunction:h,word", context);
    // The scripted link is accepted here as well. It is turned away only when the queue is
    // processed.
    for (URLRequest* r : { click, bare, scripted })
        ASSERT_EQ(player.submitUrlRequest(r), 1);
    player.processUrlRequests(false);
    EXPECT_EQ(host.calls, (std::vector<std::string> { "f(\"word\")", "g()" }));
    // One action run for each call that was made, so the refused link adds none.
    EXPECT_EQ(host.actionRuns, 2);
    // The refused request must leave the queue too, not just the two that ran.
    EXPECT_EQ(player.urlRequests().head, nullptr);
    EXPECT_EQ(player.urlRequests().current, nullptr);
}

// A queued window navigation of remote content opens only on a user action, and only on the web and
// mail schemes.
TEST_F(UrlRequestQueueTest, AQueuedWindowOpensOnlyOnASchemeItsContentMayNavigateTo)
{
    SecurityContext* context = movie("http://a.example/m.swf");
    struct Case {
        const char* url;
        bool userInitiated;
        bool opens;
    };
    const Case cases[] = {
        { "http://b.example/by-script.html", false, false },
        { "http://b.example/by-click.html", true, true },
        { "mailto:someone@b.example", true, true },
        { "file:///etc/passwd", true, false },
    };
    // All four are submitted successfully, so the checks under test happen in processUrlRequests.
    // The file URL is marked as a click and still must not open: a user action does not replace
    // the scheme check.
    for (const Case& each : cases) {
        URLRequest* window = request(each.url, context, "_blank");
        window->userInitiated = each.userInitiated;
        ASSERT_EQ(player.submitUrlRequest(window), 1) << each.url;
    }
    player.processUrlRequests(false);
    std::vector<std::string> opened;
    for (const NavigationRequest& each : player.opened)
        opened.push_back(each.url);
    // Comparing whole vectors also fixes the order: windows open in the order they were submitted.
    EXPECT_EQ(opened, (std::vector<std::string> { "http://b.example/by-click.html", "mailto:someone@b.example" }));
}

TEST_F(UrlRequestQueueTest, DeniedLoadReportsIllegalRequestToTheLoader)
{
    // Content read from a local file may not load from the network.
    SecurityContext* localFile = movie("file:///Users/me/m.swf");
    URLRequest* denied = request("http://b.example/x.swf", localFile, "_level1");
    tbgc::test::GCFixture heap;
    // Only the denied request carries a loader, so the single release counted below belongs to it.
    denied->loader.reset(new MovieClipLoadRecord(heap.gc));
    URLRequest* allowed = request("http://b.example/y.swf", movie("http://b.example/m.swf"), "_level2");
    player.submitUrlRequest(denied);
    player.submitUrlRequest(allowed);
    player.processUrlRequests(false);
    EXPECT_EQ(host.loadErrors, (std::vector<std::string> { "http://b.example/x.swf" }));
    EXPECT_EQ(host.loadersReleased, 1);
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0].url, "http://b.example/y.swf");
    // The level number comes from the target name: "_level2" gives 2.
    EXPECT_EQ(host.loads[0].level, 2);
}

TEST_F(UrlRequestQueueTest, QuittingOrClosingDiscardsEveryRequest)
{
    tbgc::test::GCFixture heap;
    URLRequest* queued = request("http://b.example/y.swf", movie("http://b.example/m.swf"), "_level2");
    queued->loader.reset(new MovieClipLoadRecord(heap.gc));
    player.submitUrlRequest(queued);
    // Passing true discards the queue. The same URL from the same movie does load in the test
    // above, where false is passed.
    player.processUrlRequests(true);
    EXPECT_TRUE(host.loads.empty());
    // A discarded request never starts its load, yet its loader must still be released.
    EXPECT_EQ(host.loadersReleased, 1);
    EXPECT_EQ(player.urlRequests().head, nullptr);
}

TEST_F(UrlRequestQueueTest, NewLevelsAreNumberedInTurn)
{
    SecurityContext* context = movie("http://a.example/m.swf");
    int32_t first = player.loadIntoNewLevel("one.swf", context);
    int32_t second = player.loadIntoNewLevel("two.swf", context);
    // The starting number is left open; the test fixes only that the second call takes the next
    // level.
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(host.loads.size(), 2u);
    EXPECT_EQ(host.loads[0].level, first);
    EXPECT_EQ(host.loads[1].level, second);
    EXPECT_EQ(host.loads[0].url, "http://a.example/one.swf");
    EXPECT_EQ(host.loads[0].flags, 256u);
}

TEST_F(UrlRequestQueueTest, LoadUrlLengthAndEmptyUrlsIntoLevels)
{
    SecurityContext* context = movie("http://a.example/m.swf");
    const std::string prefix = "http://a.example/";
    LegacyLoad longest;
    longest.level = 3;
    longest.context = context;
    // The limit applies to the whole URL: the prefix has 17 characters, so 4077 more make 4094,
    // the longest accepted. One more is refused before the host sees it.
    longest.url = prefix + std::string(4094 - prefix.size(), 'a');
    EXPECT_TRUE(player.startLegacyLoad(longest));
    LegacyLoad tooLong = longest;
    tooLong.url = prefix + std::string(4095 - prefix.size(), 'a');
    EXPECT_FALSE(player.startLegacyLoad(tooLong));
    EXPECT_EQ(host.loads.size(), 1u);

    player.addLevelMovie(std::make_unique<QueuedLevelMovie>(2));
    player.addLevelMovie(std::make_unique<QueuedLevelMovie>(4));
    LegacyLoad unload;
    unload.level = 2;
    unload.context = context;
    // An empty URL empties the level. False here means that no load was started, not that nothing
    // happened: level 2 is gone and level 4 remains.
    EXPECT_FALSE(player.startLegacyLoad(unload));
    ASSERT_EQ(player.levelMovies().size(), 1u);
    EXPECT_EQ(player.levelMovies()[0]->level(), 4);
    // A load that keeps its target unloads nothing.
    unload.level = 4;
    unload.flags = URLRequest::kDataLoad;
    player.startLegacyLoad(unload);
    EXPECT_EQ(player.levelMovies().size(), 1u);
}

TEST_F(UrlRequestQueueTest, ResolversUseTheBaseUrlString)
{
    player.setMovieUrl("http://a.example/course/main.swf");
    UrlResolution out;
    player.resolveURLAgainstBase(out, "page.html", nullptr);
    // With no base set, the text comes back unchanged; the movie URL is not used as a fallback.
    EXPECT_STREQ(out.url(), "page.html");
    // A base of "." means the movie's directory, so the page lands under /course/.
    player.setBaseUrl(".");
    player.resolveURL(out, "page.html", nullptr);
    EXPECT_STREQ(out.url(), "http://a.example/course/page.html");
    player.setBaseUrl("http://b.example/base/");
    player.resolveURLAgainstBase(out, "page.html", nullptr);
    EXPECT_STREQ(out.url(), "http://b.example/base/page.html");
    // Compared after decoding and without the trailing slash: %41 is "A", so both name the same
    // address.
    EXPECT_FALSE(player.urlsDiffer("http://a.example/%41/", "http://a.example/A"));
    EXPECT_TRUE(player.urlsDiffer("http://a.example/a", "http://a.example/b"));
}

TEST_F(UrlRequestQueueTest, StartTimerAsksForAtLeastOneMillisecond)
{
    EXPECT_TRUE(player.startTimer(0));
    ASSERT_EQ(player.requests.size(), 1u);
    // An interval of 0 is raised to 1 before the platform is asked; the second number is the
    // resolution passed along.
    EXPECT_EQ(player.requests[0], std::make_pair(1, 400));
    EXPECT_EQ(player.timerIntervalMs(), 1);
    // A running timer is not asked for again.
    EXPECT_TRUE(player.startTimer(40));
    EXPECT_EQ(player.requests.size(), 1u);
    // The new interval is stored even though no second request is made.
    EXPECT_EQ(player.timerIntervalMs(), 40);
}

TEST_F(UrlRequestQueueTest, ScriptNavigationsOpenWindowsAfterTheirChecks)
{
    SecurityContext* context = movie("http://a.example/m.swf");
    ScriptNavigation page;
    page.url = "http://a.example/page.html";
    // Remote content opens a window only for the user.
    EXPECT_EQ(navigateToUrl(player, context, page).denyCode, kNavigationDelegate2);
    page.userInitiated = true;
    NavigationRefusal refusal = navigateToUrl(player, context, page);
    // Success is a refusal with both codes zero. The window itself opens only when the queue is
    // processed.
    EXPECT_EQ(refusal.denyCode, 0);
    EXPECT_EQ(refusal.errorId, 0);
    player.processUrlRequests(false);
    ASSERT_EQ(player.opened.size(), 1u);
    EXPECT_EQ(player.opened[0].url, "http://a.example/page.html");
    // No window was named, so the navigation falls back to "_blank".
    EXPECT_EQ(player.opened[0].target, "_blank");

    // Neither "asfunction:" nor a script URL is a scheme remote content may open, even for the user.
    ScriptNavigation link;
    // The leading space and capitals check that an untidy spelling of the scheme is still denied.
    link.url = " ASFUNCTION:f,x";
    link.userInitiated = true;
    EXPECT_EQ(navigateToUrl(player, context, link).denyCode, kNavigationDelegate2);
    player.pageUrl = "http://c.example/page.html";
    movie("http://c.example/page.html");
    ScriptNavigation script;
    script.url = "javascript:alert(1)";
    script.hasWindow = true;
    script.window = "_self";
    script.userInitiated = true;
    EXPECT_EQ(navigateToUrl(player, context, script).denyCode, kNavigationDelegate2);
    player.processUrlRequests(false);
    // The list is never cleared, so the one entry is the page opened earlier and the two denied
    // links added nothing.
    EXPECT_EQ(player.opened.size(), 1u);
}

class PreloadTest : public GlobalsTest { };

TEST_F(PreloadTest, UntrustedAndMissingPathsAreLoggedAndSkipped)
{
    // Paired with the release at the end. The inner block destroys the player, which was built on
    // these globals, before they are released.
    globals->acquire();
    globals->settings().preloadList = { "/nowhere/untrusted.swf" };
    {
        ASyncManager registry;
        test::TestPlayer player(*globals);
        RecordingHost host;
        player.setLegacyRequestHost(&host);
        SavedStandardError saved;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(player.preloadMovies());
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("PreloadSwf paths must be local trusted: /nowhere/untrusted.swf"), std::string::npos) << log;
        // A skipped path must not reach the host as a load.
        EXPECT_TRUE(host.loads.empty());
        // The list runs once.
        ::testing::internal::CaptureStderr();
        player.preloadMovies();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    globals->release();
}

} // namespace
} // namespace tapestry
