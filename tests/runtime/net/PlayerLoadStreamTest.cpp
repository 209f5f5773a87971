// The client of the player's own loads, driven by hand: "onHTTPStatus" for the loads that get it, the
// older model's data callback, the checks of a URL change by security kind, and the permission asked
// for a redirect with custom headers and its answer.

#include "runtime/net/PlayerLoadStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using Journal = std::vector<std::string>;

// Writes the calls that matter into a journal shared with the listener and the host, so one
// comparison checks both which calls were made and their order across all three. The calls that
// are not journaled leave no entry to expect.
class JournalReceiver final : public PlayerLoadReceiver {
public:
    explicit JournalReceiver(Journal& journal)
        : m_journal(journal)
    {
    }
    void expectLength(int32_t) override { }
    // Keeps the length alone, which is enough to tell one joined block from several.
    void append(const uint8_t*, int32_t length) override { m_journal.push_back("append " + std::to_string(length)); }
    bool isDone() const override { return false; }
    void complete() override { m_journal.push_back("receiver complete"); }
    void fail() override { m_journal.push_back("receiver failed"); }
    int32_t bytesLoaded() const override { return 0; }
    int32_t bytesTotal() const override { return 0; }
    void setRequestUrl(const std::string& url) override { m_journal.push_back("request url " + url); }
    void setResponseHeaders(const HttpHeaders& headers) override
    {
        std::string type;
        // Headers without a Content-Type leave no entry.
        if (headers.getValue("Content-Type", type))
            m_journal.push_back("headers " + type);
    }
    bool opened() override { return !refuseOpen; }
    // The tests switch this by hand to play a receiver that is in the middle of its parse.
    bool isParsing() const override { return parsing; }
    void keepCallerContext() override { m_journal.push_back("keeps the caller's context"); }
    bool parsing = false;
    void resume() override { m_journal.push_back("resume"); }
    bool refuseOpen = false;
    void cancelLoad() override { m_journal.push_back("cancel load"); }

private:
    Journal& m_journal;
};

// Shares the journal with the receiver, so its entries show whether the listener hears of the end
// before or after the receiver does.
class JournalListener final : public PlayerLoadListener {
public:
    explicit JournalListener(Journal& journal)
        : m_journal(journal)
    {
    }
    void onLoadStart() override { m_journal.push_back("onLoadStart"); }
    // Left out of the journal, so the expected lists need not mention progress.
    void onLoadProgress(int32_t, int32_t) override { }
    void onLoadComplete(int32_t status) override { m_journal.push_back("onLoadComplete " + std::to_string(status)); }
    void onLoadError(const char* name, int32_t) override { m_journal.push_back(std::string("onLoadError ") + name); }

private:
    Journal& m_journal;
};

// The player's side: a loader object of the variables or XML kinds when hasLoader is set.
class JournalHost final : public PlayerLoadHost {
public:
    explicit JournalHost(Journal& journal)
        : m_journal(journal)
    {
    }
    bool isClosing() const override { return closing; }
    int32_t contentVersion() const override { return version; }
    // False tells the client that there is no loader to call, and nothing is journaled. A null
    // status is the call without a value and shows as "onData undefined"; a status of 200 shows as
    // "onHTTPStatus 200".
    bool callLoaderMethod(const char* name, const int32_t* status) override
    {
        if (!hasLoader)
            return false;
        m_journal.push_back(std::string(name) + (status ? " " + std::to_string(*status) : " undefined"));
        return true;
    }
    // A false result leaves the report undelivered, and the client then turns to the loader.
    bool sendToResponder(const std::string& text) override
    {
        if (!hasResponder)
            return false;
        m_journal.push_back("responder " + text);
        return true;
    }
    bool sendProhibitedToResponders() override
    {
        m_journal.push_back("prohibited");
        return true;
    }
    void runActions() override { m_journal.push_back("run actions"); }
    bool isScriptUrl(const std::string& url) override { return url.rfind("javascript:", 0) == 0; }
    void reportParentTraversal(const std::string&) override { m_journal.push_back("traversal reported"); }
    bool localContentRestricted() override { return restrictLocal; }
    bool sandboxPermitsLocal(const std::string&) override { return permitsLocal; }
    void reportSecurityViolation(int32_t reason, const std::string&) override
    {
        m_journal.push_back("violation " + std::to_string(reason));
    }
    bool isSettingsManagerUrl(const std::string& url) override
    {
        return url.rfind("http://settings.example/manager/", 0) == 0;
    }
    void grantLoadingDomain(const std::string&, const std::string& requestUrl) override
    {
        m_journal.push_back("domain " + requestUrl);
    }
    void requestPermission(const std::string& url, const std::vector<std::string>& names) override
    {
        std::string line = "permission " + url;
        for (const std::string& name : names)
            line += " " + name;
        m_journal.push_back(line);
    }
    // The redirect is just recorded. No request follows, so the test stays in charge of what
    // happens next.
    void continueRedirect(const std::string& url) override { m_journal.push_back("continue " + url); }

    bool closing = false;
    // With these defaults the player is open, recent enough for the callbacks and has a loader.
    // Each test changes just the conditions it is about.
    int32_t version = 10;
    bool hasLoader = true;
    bool hasResponder = false;
    bool restrictLocal = false;
    bool permitsLocal = false;

private:
    Journal& m_journal;
};

// The order of the members matters: the journal comes first because the host, receiver and
// listener keep references to it, and the client comes last so that it is destroyed before the
// host it points to.
struct Load {
    // Without a listener the client gets a null one, which is the usual case in these tests.
    explicit Load(const std::string& url, bool withListener = false)
        : host(journal)
        , client(std::make_unique<JournalReceiver>(journal),
              withListener ? std::make_unique<JournalListener>(journal) : nullptr, url)
    {
        // Done in the constructor, so the client knows its host before a test makes its first
        // call.
        client.setHost(&host);
    }
    Journal journal;
    JournalHost host;
    PlayerLoadStreamClient client;
};

// Each case after the first two differs from the first in what keeps the status back: the version,
// a listener, the load flags, a local URL or a closing player. The headers and the end still reach
// the receiver in all of them.
TEST(PlayerLoadStreamClients, OnHttpStatusReachesOnlyTheLoadsThatGetIt)
{
    struct Case {
        const char* name;
        const char* url;
        uint32_t flags;
        int32_t version;
        bool withListener;
        bool closing;
        bool fails;
        Journal journal;
    };
    // Version 8 is the lowest that hears the status and 7 is refused, which pins the limit between
    // them. The flags 0x20 | 0x4 make 0x24, below 0x80, so that load does not qualify, while 0x80
    // and 0x4000 do.
    const Case cases[] = {
        { "a variables load at version 8", "http://a.example/v.txt", 0x80, 8, false, false, false,
            { "headers text/plain", "onHTTPStatus 200", "run actions", "receiver complete" } },
        { "a failed load hears it before the failure", "http://a.example/v.txt", 0x4000, 10, false, false, true,
            { "headers text/plain", "onHTTPStatus 200", "run actions", "receiver failed" } },
        { "version 7", "http://a.example/v.txt", 0x80, 7, false, false, false,
            { "headers text/plain", "receiver complete" } },
        { "a listener record", "http://a.example/v.txt", 0x80, 10, true, false, false,
            { "headers text/plain", "receiver complete", "onLoadComplete 200" } },
        { "no load bit at 0x80 or above", "http://a.example/m.swf", 0x20 | 0x4, 10, false, false, false,
            { "headers text/plain", "receiver complete" } },
        { "a local file", "file:///tmp/v.txt", 0x80, 10, false, false, false,
            { "headers text/plain", "receiver complete" } },
        { "a closing player", "http://a.example/v.txt", 0x80, 10, false, true, false,
            { "headers text/plain", "receiver complete" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Load load(each.url, each.withListener);
        // The host's answers are settled before the client is given flags and headers, since they
        // decide whether the status is passed on.
        load.host.version = each.version;
        load.host.closing = each.closing;
        load.client.setLoadFlags(each.flags);
        // The status of 200 given here is also the number that the listener later gets in
        // "onLoadComplete 200".
        load.client.responseHeaders(HttpHeaders("Content-Type: text/plain\r\n", HttpHeaders::kLines), 200);
        // The failure comes after a good response head, so the script still hears 200 first and
        // the receiver's failure follows.
        if (each.fails)
            load.client.failed();
        else
            load.client.complete();
        EXPECT_EQ(load.journal, each.journal);
    }
}

// The report tries one recipient after another and stops at the first that takes it, so each case
// removes the one before.
TEST(PlayerLoadStreamClients, DataReportsGoToTheResponderElseToTheLoaderFromVersionSeven)
{
    struct Case {
        const char* name;
        int32_t version;
        bool hasResponder;
        bool hasLoader;
        Journal journal;
    };
    // The responder wins although a loader exists, and it does so even at version 6. The loader
    // needs version 7. With neither present at version 9 the responders are told of a prohibited
    // load, while version 6 with just a loader stays silent.
    const Case cases[] = {
        { "a network responder", 6, true, true, { "responder denied" } },
        { "a loader at version 7", 7, false, true, { "onData undefined", "run actions" } },
        { "a remoting connection", 9, false, false, { "prohibited" } },
        { "version 6 without a responder", 6, false, true, {} },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Load load("http://a.example/v.txt");
        load.host.version = each.version;
        load.host.hasResponder = each.hasResponder;
        load.host.hasLoader = each.hasLoader;
        // The text reaches just the responder. The loader is called without a value, and the
        // actions are run after that call.
        load.client.reportData("denied");
        EXPECT_EQ(load.journal, each.journal);
    }
}

// The result of urlChanged says whether the transfer goes on, and the journal shows how far the
// checks came before they stopped it.
TEST(PlayerLoadStreamClients, UrlChangesAreCheckedBySecurityKind)
{
    struct Case {
        const char* name;
        PlayerLoadSecurity security;
        const char* url;
        bool restrictLocal;
        bool goesOn;
        Journal journal;
    };
    // The receiver hears of the new URL before the security checks, so refusals by the sandbox
    // still show "request url". The script rule and the parent reference stop the load earlier and
    // leave no such entry. Restricted local content returns false without failing the receiver. In
    // the last URL %2e is an escaped dot: the path reads /a/../../m.swf, which climbs above the
    // root.
    const Case cases[] = {
        { "no security object", PlayerLoadSecurity::kNone, "http://b.example/m.swf", false, true,
            { "request url http://b.example/m.swf" } },
        { "cross-domain: a permission is asked and the load goes on", PlayerLoadSecurity::kCrossDomain,
            "http://b.example/m.swf", false, true,
            { "request url http://b.example/m.swf", "permission http://b.example/m.swf" } },
        { "kind 4 refuses a script URL", PlayerLoadSecurity::kCrossDomainNoScript, "javascript:alert(1)", false, false,
            { "receiver failed" } },
        { "kind 1 lets the script rule pass", PlayerLoadSecurity::kCrossDomain, "javascript:x", false, true,
            { "request url javascript:x", "permission javascript:x" } },
        { "sandbox: a network URL gets the loading domain", PlayerLoadSecurity::kSandbox, "http://b.example/m.swf",
            false, true, { "request url http://b.example/m.swf", "domain http://b.example/m.swf" } },
        { "sandbox: a local file outside it", PlayerLoadSecurity::kSandboxOnly, "file:///etc/m.swf", false, false,
            { "request url file:///etc/m.swf", "violation 51", "receiver failed" } },
        { "sandbox: the settings manager", PlayerLoadSecurity::kSandbox, "http://settings.example/manager/panel.swf",
            false, false, { "request url http://settings.example/manager/panel.swf", "receiver failed" } },
        { "restricted local content stops", PlayerLoadSecurity::kCrossDomain, "file:///tmp/m.swf", true, false,
            { "request url file:///tmp/m.swf" } },
        { "a parent reference", PlayerLoadSecurity::kNone, "http://b.example/a/%2e%2e/%2e%2e/m.swf", false, false,
            { "traversal reported", "receiver failed" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Load load("http://a.example/m.swf");
        load.host.restrictLocal = each.restrictLocal;
        // The kind has to be set before the URL change, which is when it is applied.
        load.client.setSecurity(each.security);
        EXPECT_EQ(load.client.urlChanged(each.url), each.goesOn);
        EXPECT_EQ(load.journal, each.journal);
    }

    // While a cross-domain permission is pending the bytes and the end wait. A grant resumes the held
    // load and delivers them; a denial cancels it and fails the load with the bytes unread.
    for (bool allowed : { false, true }) {
        Load load("http://a.example/m.swf", true);
        load.client.setSecurity(PlayerLoadSecurity::kCrossDomain);
        // The result is true although the permission is still open: the transfer itself goes on
        // and the client holds back what it brings.
        ASSERT_TRUE(load.client.urlChanged("http://b.example/m.swf"));
        const uint8_t bytes[3] = { 1, 2, 3 };
        load.client.data(bytes, 3);
        // Sent as a second block, so that the 3 and 2 held bytes have to be joined in order into
        // one append of 5.
        load.client.data(bytes, 2);
        // The end arrives before the answer and is held as well; the load ends when the answer
        // comes.
        load.client.complete();
        // Drops the entries of the URL change, so the lists below hold just what the answer sets
        // off.
        load.journal.clear();
        load.client.permissionAnswer(allowed);
        // The held bytes come out before the held end. The listener gets status 0 because this
        // load never had a response head.
        if (allowed)
            EXPECT_EQ(load.journal, (Journal { "resume", "append 5", "receiver complete", "onLoadComplete 0" }));
        else
            EXPECT_EQ(load.journal, (Journal { "cancel load", "receiver failed", "onLoadError URLNotFound" }));
        EXPECT_TRUE(load.client.hasEnded());
    }

    // A load reported under a cached library's network URL checks that URL.
    Load cached("http://a.example/lib.swz");
    cached.client.setReportedUrl("http://lib.example/lib.swz");
    // The file URL of the cache is neither checked nor adopted: url() goes on giving the reported
    // network address.
    EXPECT_TRUE(cached.client.urlChanged("file:///cache/ab12.swz"));
    EXPECT_EQ(cached.client.url(), "http://lib.example/lib.swz");
}

TEST(PlayerLoadStreamClients, RedirectsWithCustomHeadersWaitForAPermissionOnAnotherHost)
{
    const std::vector<std::string> names { "X-Token" };
    {
        Load load("http://a.example/m.swf");
        // The first URL is the target and the second is where the request was sent. Both have the
        // same host, so the redirect goes on at once and the client takes over the new URL.
        EXPECT_EQ(load.client.redirectPermission("http://a.example/n.swf", "http://a.example/m.swf", names),
            PlayerLoadStreamClient::RedirectAnswer::kContinue);
        EXPECT_EQ(load.client.url(), "http://a.example/n.swf");
    }
    {
        // Without a security object another host fails the load.
        Load load("http://a.example/m.swf", true);
        // The custom header makes the other host matter, and with no security kind set there is
        // nobody to ask, so the load fails within this very call.
        EXPECT_EQ(load.client.redirectPermission("http://b.example/n.swf", "http://a.example/m.swf", names),
            PlayerLoadStreamClient::RedirectAnswer::kFailed);
        EXPECT_EQ(load.journal, (Journal { "receiver failed", "onLoadError URLNotFound" }));
    }
    {
        Load load("http://a.example/m.swf");
        load.client.setSecurity(PlayerLoadSecurity::kCrossDomain);
        // The answer is kPending, so the caller must not follow the redirect yet. The host is told
        // to continue it when permission is granted.
        EXPECT_EQ(load.client.redirectPermission("http://b.example/n.swf", "http://a.example/m.swf", names),
            PlayerLoadStreamClient::RedirectAnswer::kPending);
        EXPECT_TRUE(load.client.isPermissionPending());
        load.client.permissionAnswer(true);
        // The permission is asked for before the receiver hears of the new URL. Both the URL and
        // the redirect follow just after the grant.
        EXPECT_EQ(load.journal,
            (Journal { "permission http://b.example/n.swf X-Token", "request url http://b.example/n.swf",
                "continue http://b.example/n.swf" }));
        // A granted redirect is a new start for the transfer, not its end.
        EXPECT_FALSE(load.client.hasEnded());
    }
    {
        // Denied: the request's text goes to the data callback and the load fails.
        Load load("http://a.example/m.swf");
        // The sandbox kind waits for a permission as the cross-domain kind does.
        load.client.setSecurity(PlayerLoadSecurity::kSandbox);
        ASSERT_EQ(load.client.redirectPermission("http://b.example/n.swf", "http://a.example/m.swf", names),
            PlayerLoadStreamClient::RedirectAnswer::kPending);
        load.journal.clear();
        // "a=1" is the request's text. This host has no responder, so the text is not journaled
        // and the loader gets its data callback without a value, ahead of the failure.
        load.client.permissionAnswer(false, "a=1");
        EXPECT_EQ(load.journal, (Journal { "onData undefined", "run actions", "receiver failed" }));
        EXPECT_TRUE(load.client.hasEnded());
        // A second answer is ignored.
        load.client.permissionAnswer(true);
        // Still the three entries of the denial, so a late grant neither resumes nor continues the
        // ended load.
        EXPECT_EQ(load.journal.size(), 3u);
    }
}

// In each part the receiver or the host gives an answer and the client has to act on it: refuse
// the open, put off the close, keep the context or drop the data.
TEST(PlayerLoadStreamClients, TheReceiverDecidesWhetherTheTransferGoesOnWhenItClosesAndWhatItKeeps)
{
    for (bool refuse : { false, true }) {
        Load load("http://a.example/m.swf");
        // The cast holds because Load gives its client a JournalReceiver.
        static_cast<JournalReceiver*>(load.client.receiver())->refuseOpen = refuse;
        EXPECT_EQ(load.client.opened(), !refuse);
    }
    // A close that comes while the receiver parses waits for the end of the parse.
    Load parsing("http://a.example/m.swf", true);
    auto* receiver = static_cast<JournalReceiver*>(parsing.client.receiver());
    receiver->parsing = true;
    // The close is remembered but not carried out, so the load has not ended yet.
    parsing.client.complete();
    EXPECT_FALSE(parsing.client.hasEnded());
    // The client asks the receiver again instead of trusting the call: while isParsing() is still
    // true, the close goes on waiting.
    parsing.client.parsingEnded();
    EXPECT_FALSE(parsing.client.hasEnded());
    receiver->parsing = false;
    parsing.client.parsingEnded();
    EXPECT_TRUE(parsing.client.hasEnded());
    // One entry each: the put-off close was carried out once, in spite of two calls to
    // parsingEnded().
    EXPECT_EQ(parsing.journal, (Journal { "receiver complete", "onLoadComplete 0" }));
    // Load flag 0x800: the receiver keeps the caller's context once the length is known.
    for (uint32_t flags : { 0x100u, 0x900u }) {
        // 0x900 is 0x800 with 0x100 added. The round with 0x100 alone shows that the other bit
        // does not cause the call.
        Load kept("http://a.example/m.swf");
        kept.client.setLoadFlags(flags);
        // Setting the flags by itself does nothing; the known length is what triggers the call.
        kept.client.expectedLength(10);
        EXPECT_EQ(kept.journal, flags & 0x800 ? Journal { "keeps the caller's context" } : Journal {});
    }

    Load closing("http://a.example/m.swf");
    closing.host.closing = true;
    const uint8_t bytes[2] = { 1, 2 };
    // A closing player's data is dropped before it reaches the receiver, so there is no "append 2"
    // in the journal.
    closing.client.data(bytes, 2);
    EXPECT_EQ(closing.journal, Journal {});
}

} // namespace
} // namespace tapestry
