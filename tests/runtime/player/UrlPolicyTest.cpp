// The URL policy of content: navigation and load checks, the request queue's admission, the
// decisions about the hosting page, the settings store and its domain keys.
#include "runtime/player/UrlPolicy.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/NavigationRequest.h"
#include "runtime/player/NetworkChangeMonitor.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityNatives.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

class SecurityTestPlayer final : public test::TestPlayer {
public:
    using TestPlayer::TestPlayer;
    int32_t showLocalSecurityDialog(const char* path, const char* other, bool) override
    {
        dialogs.push_back(std::string(path) + " | " + other);
        return dialogAnswer;
    }
    bool openNavigationRequest(const NavigationRequest& request) override
    {
        navigations.push_back(request.target + " " + request.url);
        return true;
    }
    int32_t getSandboxOverride(std::string& url) override
    {
        url = pageUrl;
        return pageStatus;
    }
    std::vector<std::string> dialogs;
    int32_t dialogAnswer = 1;
    std::vector<std::string> navigations;
    std::string pageUrl;
    int32_t pageStatus = 1;
};

class UrlPolicyTest : public ::testing::Test {
protected:
    SecurityContext* movie(const char* url, int32_t version = 10, int32_t requestedKind = 1)
    {
        SecurityContextTable::Request request;
        request.version = version;
        request.usesBytecodeVm = version >= 9;
        request.requestedKind = requestedKind;
        return player.securityContexts().findOrCreate(url, request);
    }

    ASyncManager registry;
    SecurityTestPlayer player { &registry };
};

TEST_F(UrlPolicyTest, NavigationDecisions)
{
    SecurityContext* remote = movie("http://a.example/m.swf");
    SecurityContext* localFile = movie("file:///Users/me/m.swf");
    SecurityContext* application = movie("app:/main.swf");
    struct Case {
        const char* url;
        SecurityContext* context;
        int32_t operation;
        int32_t decision;
    } cases[] = {
        { "telnet://a.example/", localFile, kOperationData, kNavigationLocalWithFile },
        { "http://a.example/x", localFile, kOperationData, kNavigationLocalWithFile },
        { "file:///Users/me/data.xml", localFile, kOperationData, kNavigationAllowed },
        { "file:///Users/me/link.url", localFile, kOperationNavigate, kNavigationLocalWithFile },
        { "http://a.example:25/x", remote, kOperationData, kNavigationBlockedPort },
        { "ftp://a.example:21/x", remote, kOperationData, kNavigationAllowed },
        { "http://a.example:21/x", remote, kOperationData, kNavigationBlockedPort },
        { "http://b.example:8080/x", remote, kOperationData, kNavigationAllowed },
        { "file:///etc/passwd", remote, kOperationData, kNavigationLocalResource },
        { "vbscript:msgbox(1)", remote, kOperationData, kNavigationScriptUrl },
        { "vbscript:msgbox(1)", remote, kOperationNavigate, kNavigationAllowed },
        { "blob:javascript:x", remote, kOperationDisplay, kNavigationScriptUrl },
        { "data:text/html,x", remote, kOperationData, kNavigationScriptUrl },
        { "java.script:x", remote, kOperationData, kNavigationForbiddenScheme },
        { "telnet://a.example/", application, kOperationData, kNavigationAllowed },
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkNavigationUrl(c.url, c.context, player, c.operation, false), c.decision) << c.url;
    EXPECT_EQ(checkNavigationUrl(nullptr, remote, player, kOperationData, false), kNavigationRefused);
    EXPECT_EQ(checkNavigationUrl("http://a.example/", nullptr, player, kOperationData, false), kNavigationRefused);
    EXPECT_EQ(navigationErrorId(kNavigationBlockedPort), 2156);
    EXPECT_EQ(navigationErrorId(kNavigationAllowed), 0);
}

TEST_F(UrlPolicyTest, OverlongRequestsAreDroppedAndTargetsReplaced)
{
    auto request = [](size_t length, const char* target) {
        auto* made = new URLRequest;
        made->url = "http://a.example/" + std::string(length - 17, 'x');
        if (target) {
            made->hasTarget = true;
            made->target = target;
        }
        return made;
    };
    EXPECT_EQ(player.submitUrlRequest(request(8191, nullptr)), 1);
    EXPECT_EQ(player.submitUrlRequest(request(8192, nullptr)), 0);
    EXPECT_EQ(player.submitUrlRequest(nullptr), 0);

    // A later request for the same named target replaces the queued one in place.
    URLRequest* first = request(40, "_level1");
    first->flags = URLRequest::kTargetName;
    ASSERT_EQ(player.submitUrlRequest(first), 1);
    URLRequest* replacement = request(50, "_level1");
    replacement->flags = URLRequest::kTargetName;
    ASSERT_EQ(player.submitUrlRequest(replacement), 1);
    int count = 0;
    for (URLRequest* queued = player.urlRequests().head; queued; queued = queued->next)
        ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(player.urlRequests().tail, replacement);
}

TEST_F(UrlPolicyTest, HostPageDecisionTable)
{
    EXPECT_EQ(hostPageDecision(kSandboxLocalWithFile, kSandboxLocalTrusted, true), 'Y'); // index 3
    EXPECT_EQ(hostPageDecision(kSandboxRemote, kSandboxLocalWithFile, true), 'd'); // index 13
    EXPECT_EQ(hostPageDecision(kSandboxLocalWithFile, kSandboxLocalWithFile, false), 'D');
    EXPECT_EQ(hostPageDecision(kSandboxRemote, kSandboxRemote, false), 'X');
    EXPECT_EQ(hostPageDecision(kSandboxLocalTrusted, kSandboxRemote, true), 'N');
    EXPECT_EQ(hostPageDecision(kSandboxRemote, kSandboxApplication, true), 'N');
}

TEST_F(UrlPolicyTest, LocalFileContentMayNotReachThePageAndTheNoticeShowsOnce)
{
    player.setVmDebugger(true);
    SecurityContext* localFile = movie("file:///Users/me/m.swf", 7);
    SecurityContext* localNetwork = movie("file:///Users/me/n.swf", 7, 2);
    ASSERT_EQ(localFile->getSandboxType(), kSandboxLocalWithFile);
    ASSERT_EQ(localNetwork->getSandboxType(), kSandboxLocalWithNetwork);

    LocalNoticeScope notices(player.securityContexts(), true);
    EXPECT_FALSE(player.checkCrossSandboxAccess(localFile, false));
    EXPECT_FALSE(player.checkCrossSandboxAccess(localFile, false));
    ASSERT_EQ(player.dialogs.size(), 1u);
    EXPECT_EQ(player.dialogs[0], "/Users/me/m.swf | <unknown>");
    EXPECT_TRUE(player.checkCrossSandboxAccess(localFile, true));
    EXPECT_TRUE(player.checkCrossSandboxAccess(localNetwork, false));
    EXPECT_FALSE(player.checkCrossSandboxAccess(nullptr, true));
    EXPECT_TRUE(player.checkCrossSandboxAccess(movie("app:/main.swf"), false));
}

// A notice answered 2 remembers the refused content and opens the settings site's page for it.
TEST_F(UrlPolicyTest, ANoticeAnsweredTwoOpensTheLocalSecurityPage)
{
    player.setVmDebugger(true);
    player.dialogAnswer = 2;
    SecurityContext* localFile = movie("file:///Users/me/m.swf", 7);
    LocalNoticeScope notices(player.securityContexts(), true);
    EXPECT_FALSE(player.checkCrossSandboxAccess(localFile, false));
    ASSERT_EQ(player.dialogs.size(), 1u);
    std::string path;
    player.settingsManager().getString("localSecPath", path);
    EXPECT_EQ(path, "/Users/me/m.swf");
    EXPECT_GT(player.settingsManager().get("localSecPathTime").number, 0);
    ASSERT_EQ(player.navigations.size(), 1u);
    std::string site = player.globals() ? player.globals()->settings().settingsUrl : std::string();
    EXPECT_EQ(player.navigations[0], "_blank " + site + SecurityContextTable::kLocalSecurityPage + "en_user");
    EXPECT_FALSE(player.checkCrossSandboxAccess(localFile, false));
    EXPECT_EQ(player.navigations.size(), 1u);
}

TEST_F(UrlPolicyTest, RemoteContentReachesARemotePageOfItsOwnSite)
{
    player.pageStatus = 0;
    player.pageUrl = "http://a.example/page.html";
    EXPECT_TRUE(player.checkCrossSandboxAccess(movie("http://a.example/m.swf"), false));
    EXPECT_FALSE(player.checkCrossSandboxAccess(movie("http://b.example/m.swf"), false));
    EXPECT_FALSE(player.checkCrossSandboxAccess(movie("http://www.a.example/m.swf"), false));
    player.pageStatus = 2;
    EXPECT_FALSE(player.checkCrossSandboxAccess(movie("http://a.example/m.swf"), false));
}

TEST_F(UrlPolicyTest, LoadPermissionsFinishOnceAndFailClosed)
{
    struct Case {
        const char* contextUrl;
        const char* url;
        int32_t expected;
    } cases[] = {
        { "http://a.example/m.swf", "http://a.example/data.xml", 1 },
        { "http://a.example/m.swf", "data.xml", 1 },
        // Another site waits for its policy file; none loads, and it is denied, with the legacy match
        // or without.
        { "http://a.example/m.swf", "http://b.example/data.xml", 0 },
        { "http://www.a.example/m.swf", "http://cdn.a.example/data.xml", 0 },
        { "app:/main.swf", "http://b.example/data.xml", 1 },
    };
    for (const Case& c : cases) {
        SecurityContext* context = movie(c.contextUrl);
        std::vector<bool> answers;
        LoadPermissionRequest* request = LoadPermissionRequest::create(
            &player, context, [&](LoadPermissionRequest&, bool allowed) { answers.push_back(allowed); },
            context->getFinalUrl(), c.url, LoadPermissionRequest::kSiteExactOrLegacy);
        request->setAddressResolved(true);
        request->checkLoadAllowed();
        if (answers.empty()) {
            // The site's root policy file was asked for; it does not load.
            const std::string location = policyLocationFor(c.url, 0);
            ASSERT_NE(player.policyFiles().findFile(location), nullptr) << c.url;
            player.policyFiles().onPolicyFileLoaded(location, location, false, "", nullptr);
        }
        ASSERT_EQ(answers.size(), 1u) << c.url;
        EXPECT_EQ(answers[0], c.expected == 1) << c.url;
    }
    // Without a context the request is denied; the legacy answer is remembered by the origin.
    std::vector<bool> answers;
    LoadPermissionRequest::create(
        &player, nullptr, [&](LoadPermissionRequest&, bool allowed) { answers.push_back(allowed); }, "", "x", 0)
        ->checkLoadAllowed();
    EXPECT_EQ(answers, std::vector<bool> { false });
    EXPECT_EQ(movie("http://www.a.example/m.swf")->governingOrigin()->legacyMatchState, 2);

    // A synchronous check that would need a policy file answers 3; one whose site's file failed, 4.
    EXPECT_EQ(player.checkLoadAllowedNow(movie("http://a.example/m.swf"), "http://c.example/d.xml"), 3);
    EXPECT_EQ(player.checkLoadAllowedNow(movie("http://a.example/m.swf"), "http://b.example/d.xml"), 4);
    EXPECT_EQ(player.checkLoadAllowedNow(movie("http://a.example/m.swf"), "http://a.example/d.xml"), 1);
    EXPECT_EQ(player.checkLoadAllowedNow(nullptr, "http://a.example/d.xml"), 4);
}

class ViolationJournal final : public PlayerDebugger {
public:
    bool isConnected() const override { return true; }
    void sendNotice(int32_t kind) override { told.push_back("notice " + std::to_string(kind)); }
    void sendSecurityViolation(int32_t code, const char* first, const char* second) override
    {
        told.push_back(std::to_string(code) + " " + first + " " + second);
    }
    std::vector<std::string> told;
};

// A socket's policy check that is denied is reported to the player's debugger with the request's two
// report URLs (the target's and the requester's unless its maker named others); an allowed one is not.
TEST_F(UrlPolicyTest, DeniedSocketChecksAreReportedToTheDebugger)
{
    ViolationJournal debugger;
    player.setPlayerDebugger(&debugger);
    player.securityContexts().securityReportFlag = true;
    std::vector<std::string> answers;
    auto check = [&](const char* host) {
        return new SocketPolicyCheck(host, 5000, false, "http://a.example/m.swf",
            [&](bool allowed) { answers.push_back(allowed ? "allowed" : "denied"); });
    };
    // A target with a byte above 0x7f is denied before any fetch.
    player.policyFiles().checkRequest(*check("b\xc3\xa9.example"));
    SocketPolicyCheck* renamed = check("c\xc3\xa9.example");
    renamed->setReportUrls("http://a.example/shown.swf", "xmlsocket://shown.example:5000");
    player.policyFiles().checkRequest(*renamed);
    EXPECT_EQ(answers, (std::vector<std::string> { "denied", "denied" }));
    EXPECT_EQ(debugger.told,
        (std::vector<std::string> { "notice 2", "3 xmlsocket://b\xc3\xa9.example:5000 http://a.example/m.swf",
            "notice 2", "3 xmlsocket://shown.example:5000 http://a.example/shown.swf" }));

    // Without the security-report flag the debugger hears nothing.
    player.securityContexts().securityReportFlag = false;
    player.policyFiles().checkRequest(*check("e\xc3\xa9.example"));
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(debugger.told.size(), 4u);
    player.setPlayerDebugger(nullptr);
}

TEST_F(UrlPolicyTest, SettingsReadTheirDefaultsFirst)
{
    SettingsManager& settings = player.settingsManager();
    EXPECT_EQ(settings.getInt("gain"), 50);
    settings.setInt("gain", 80);
    EXPECT_EQ(settings.getInt("gain"), 80);
    EXPECT_EQ(settings.getInt("gain"), 80);
    EXPECT_TRUE(settings.getBool("allowThirdPartyLSOAccess"));
    // Integers read as the scripting model converts: wrapped modulo 2^32, NaN as 0.
    settings.setString("debuggerPort", "4294967297");
    EXPECT_EQ(settings.getInt("debuggerPort"), 1);
    settings.setString("debuggerPort", "port");
    EXPECT_EQ(settings.getInt("debuggerPort"), 0);
    // Without the globals' debugger flag the debugger keys get no default.
    EXPECT_EQ(settings.get("debuggerMachine").type, SettingValue::kUndefined);
    std::string text;
    settings.getString("debuggerMachine", text);
    EXPECT_EQ(text, "undefined");
    settings.setString("localSecPath", "/Users/me");
    settings.getString("localSecPath", text);
    EXPECT_EQ(text, "/Users/me");
}

TEST_F(UrlPolicyTest, SettingsDomainKeys)
{
    struct Case {
        const char* url;
        bool exact;
        const char* key;
        bool locks;
    } cases[] = {
        { "file:///Users/me/m.swf", false, "local", false },
        { "http://a.b.c/m.swf", false, "b.c", true },
        { "http://a.b.c/m.swf", true, "a.b.c", true },
        { "https://user:pw@A.b.c:8443/m.swf?q", false, "b.c", true },
        { "ftp://a.b/m.swf", false, "a.b", true },
        { "http://[0:0:0:0:0:0:0:1]/m.swf", false, "[::1]", true },
        { "http://10.0.0.1/m.swf", false, "10.0.0.1", true },
        { "app:/main.swf", false, "app:/", false },
    };
    for (const Case& c : cases) {
        SecurityContextTable table;
        SecurityContextTable::Request request;
        request.version = 10;
        request.requestedKind = 1;
        SecurityContext* context = table.findOrCreate(c.url, request);
        ASSERT_TRUE(context->setExactSettings(c.exact)) << c.url;
        std::string key;
        SettingsManager::getDomainKey(*context, key);
        EXPECT_EQ(key, c.key) << c.url;
        EXPECT_EQ(context->isExactSettingsLocked(), c.locks) << c.url;
    }
}

// A URL's domain as code of a context sees it: the caller's exact flag, else the context's
// exactSettings choice; reading it locks nothing.
TEST_F(UrlPolicyTest, UrlDomainsFollowTheContextsExactChoice)
{
    UrlResolution target("http://www.media.example/clip.flv");
    for (bool exactSettings : { false, true }) {
        SecurityContext* context = movie(exactSettings ? "http://x.example/a.swf" : "http://y.example/b.swf");
        ASSERT_TRUE(context->setExactSettings(exactSettings));
        std::string domain;
        EXPECT_TRUE(context->getDomain(target, domain, true));
        EXPECT_EQ(domain, "www.media.example");
        EXPECT_TRUE(context->getDomain(target, domain, false));
        EXPECT_EQ(domain, exactSettings ? "www.media.example" : "media.example");
        EXPECT_FALSE(context->isExactSettingsLocked());
    }
    SecurityContext* application = movie("app:/main.swf");
    (void)application->setExactSettings(true);
    std::string domain;
    EXPECT_TRUE(application->getDomain(target, domain, false));
    EXPECT_EQ(domain, "media.example");
}

TEST_F(UrlPolicyTest, AllowDomainEntriesGoWhereTheContentVersionKeepsThem)
{
    SecurityContextTable& table = player.securityContexts();
    EXPECT_FALSE(SecurityNatives::run(player, SecurityNatives::kAllowDomain, { "*" }));

    SecurityContext* caller = movie("http://caller.example/c.swf");
    SecurityContext* target = movie("https://target.example/t.swf");
    EXPECT_FALSE(caller->canAccess(target, false));
    table.setSecond(target);
    EXPECT_TRUE(SecurityNatives::run(player, SecurityNatives::kAllowDomain, { "caller.example" }));
    ASSERT_EQ(target->allowList().size(), 1u);
    EXPECT_FALSE(target->allowList()[0].insecure);
    EXPECT_FALSE(caller->canAccess(target, false)); // http may not reach https without an insecure entry
    EXPECT_TRUE(SecurityNatives::run(player, SecurityNatives::kAllowInsecureDomain, { "caller.example" }));
    EXPECT_TRUE(caller->canAccess(target, false));
    EXPECT_FALSE(movie("http://third.example/x.swf")->canAccess(target, false));

    // Version 7: the origins' lists; version 6: insecure entries, "*" on the context itself.
    SecurityContext* seven = movie("http://seven.example/s.swf", 7);
    table.setSecond(seven);
    EXPECT_TRUE(SecurityNatives::run(player, SecurityNatives::kAllowDomain, { "caller.example" }));
    EXPECT_TRUE(seven->allowList().empty());
    ASSERT_EQ(seven->getOrigin(2)->allowList.size(), 1u);
    SecurityContext* six = movie("http://six.example/s.swf", 6);
    table.setSecond(six);
    EXPECT_TRUE(SecurityNatives::run(player, SecurityNatives::kAllowDomain, { "*" }));
    ASSERT_EQ(six->allowList().size(), 1u);
    EXPECT_TRUE(six->allowList()[0].any);
    EXPECT_TRUE(six->allowList()[0].insecure);

    EXPECT_FALSE(SecurityNatives::run(player, SecurityNatives::kLoadPolicyFile, { "" }));
    EXPECT_TRUE(SecurityNatives::run(player, SecurityNatives::kLoadPolicyFile, { "http://010.0.0.1/crossdomain.xml" }));
    // The location is declared in canonical form, once.
    EXPECT_TRUE(
        SecurityNatives::run(player, SecurityNatives::kLoadPolicyFile, { "http://10.0.0.1:80/crossdomain.xml" }));
    ASSERT_EQ(player.policyFiles().files().size(), 1u);
    EXPECT_EQ(player.policyFiles().files().front()->requestedUrl(), "http://10.0.0.1/crossdomain.xml");
    EXPECT_TRUE(player.policyFiles().files().front()->declared);
    // A socket location is declared for its host, once whatever its port; it makes no file.
    EXPECT_TRUE(SecurityNatives::run(player, SecurityNatives::kLoadPolicyFile, { "xmlsocket://socket.example:5000" }));
    EXPECT_TRUE(SecurityNatives::run(player, SecurityNatives::kLoadPolicyFile, { "xmlsocket://socket.example:6000" }));
    ASSERT_EQ(player.policyFiles().socketLocations().size(), 1u);
    EXPECT_EQ(player.policyFiles().socketLocations().front().location, "xmlsocket://socket.example:5000");
    EXPECT_EQ(player.policyFiles().files().size(), 1u);
    table.setSecond(nullptr);
}

class RecordingConnection final : public NetworkChangeListener {
public:
    RecordingConnection(std::vector<int>& journal, int id, bool live)
        : m_journal(journal)
        , m_id(id)
        , m_live(live)
    {
    }
    bool hasLiveConnection() const override { return m_live; }
    void onNetworkChanged() override
    {
        m_journal.push_back(m_id);
        if (closesOther)
            list->remove(closesOther);
    }
    bool isApplicationEvent() const override { return application; }
    bool application = false;
    NetworkChangeListener* closesOther = nullptr;
    NetworkChangeListeners* list = nullptr;

private:
    std::vector<int>& m_journal;
    int m_id;
    bool m_live;
};

class ManualMonitor final : public NetworkChangeMonitor {
public:
    using NetworkChangeMonitor::NetworkChangeMonitor;
    void start() override { }
    void stop() override { }
};

// The application's event first (wherever it registered), then the live connections still open.
TEST(NetworkChangeNotice, ReachesLiveConnectionsThatAreStillOpen)
{
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    test::TestPlayer player(&registry);
    std::vector<int> journal;
    RecordingConnection first(journal, 1, true);
    RecordingConnection idle(journal, 2, false);
    RecordingConnection closedByFirst(journal, 3, true);
    RecordingConnection last(journal, 4, true);
    RecordingConnection application(journal, 5, true);
    application.application = true;
    first.closesOther = &closedByFirst;
    first.list = &player.netConnections();
    for (NetworkChangeListener* connection :
        std::initializer_list<NetworkChangeListener*> { &first, &idle, &closedByFirst, &last, &first, &application })
        player.netConnections().add(connection);
    ManualMonitor monitor(&player);
    monitor.onNetworkChanged();
    EXPECT_EQ(journal, (std::vector<int> { 5, 1, 4 }));
}

} // namespace
} // namespace tapestry
