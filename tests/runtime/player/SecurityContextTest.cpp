// Security origins and the context table: reuse by URL, secondary origins, children, the access
// decision between origins and its reports.
#include "runtime/player/SecurityContext.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

// One report as the debugger received it. The strings are copies, so they stay valid after the
// call that passed the pointers.
struct Violation {
    int32_t code;
    std::string first;
    std::string second;
};

// Keeps reports and notices in the order they arrive, so a test can check how many went out as
// well as which came first.
class RecordingDebugger final : public PlayerDebugger {
public:
    bool isConnected() const override { return connected; }
    void sendNotice(int32_t kind) override { notices.push_back(kind); }
    void sendSecurityViolation(int32_t code, const char* first, const char* second) override
    {
        // Both texts must be non-null, since a std::string cannot be built from a null pointer.
        violations.push_back({ code, first, second });
    }
    bool connected = true;
    std::vector<int32_t> notices;
    std::vector<Violation> violations;
};

class SecurityContextTest : public ::testing::Test {
protected:
    // With the debugger enabled and connected from the start, the table's own report flag is what
    // decides in the tests whether a refusal is recorded.
    SecurityContextTest() { debugger.setEnabled(true); }

    // Looks a context up by URL, or makes it. Versions from 9 on are marked as using the bytecode
    // VM. For a file URL, requestedKind 1 leads to the local-with-file sandbox and 2 to
    // local-with-network.
    SecurityContext* movie(const char* url, int32_t version, int32_t requestedKind = 1)
    {
        SecurityContextTable::Request request;
        request.version = version;
        request.usesBytecodeVm = version >= 9;
        request.requestedKind = requestedKind;
        return table.findOrCreate(url, request);
    }

    RecordingDebugger debugger;
    // Declared after the debugger because it takes the debugger's address: members are destroyed
    // in reverse order, so the debugger outlives the table.
    SecurityContextTable table { &debugger };
};

TEST_F(SecurityContextTest, ContextsAreReusedByUrlAndClassifiedBySandbox)
{
    SecurityContext* remote = movie("http://a.example/m.swf", 10);
    EXPECT_EQ(movie("http://a.example/m.swf", 10), remote);
    EXPECT_EQ(remote->getSandboxType(), kSandboxRemote);
    EXPECT_STREQ(remote->getSandboxTypeName(), "remote");
    // Content of version 7 and later has no secondary origin.
    EXPECT_EQ(remote->getOrigin(1), nullptr);
    // With slot 1 empty, the origin in slot 2 governs. For older content that has a secondary
    // origin, slot 1 does.
    EXPECT_EQ(remote->governingOrigin(), remote->getOrigin(2));

    EXPECT_EQ(movie("file:///Users/me/m.swf", 10)->getSandboxType(), kSandboxLocalWithFile);
    EXPECT_EQ(movie("file:///Users/me/n.swf", 10, 2)->getSandboxType(), kSandboxLocalWithNetwork);
    // The application context is the one for every "app:/" URL: application content of version 7.
    SecurityContext* application = movie("app:/main.swf", 10);
    EXPECT_EQ(movie("app:/other.swf", 10), application);
    EXPECT_TRUE(application->isApplicationContent());
    EXPECT_EQ(application->contentVersion(), 7);
    EXPECT_EQ(application->getSandboxType(), kSandboxApplication);
    EXPECT_STREQ(application->getSandboxTypeName(), "application");
    // The kinds end at 5, so 6 is the first number without a name.
    EXPECT_EQ(sandboxKindName(6), nullptr);
}

TEST_F(SecurityContextTest, ALookupBySandboxGivesTheKindWhateverTheUrlClassifiesAs)
{
    // An application URL in the local-with-network sandbox (a worker of application content made
    // without the application's privileges): a context of that kind, reused by a second lookup.
    SecurityContext* lowered = table.findOrCreateForSandbox("app:/main.swf", 10, kSandboxLocalWithNetwork, nullptr);
    ASSERT_NE(lowered, nullptr);
    EXPECT_EQ(lowered->getSandboxType(), kSandboxLocalWithNetwork);
    // The requested sandbox decides here and not the URL scheme, so an "app:/" address alone does
    // not make this application content.
    EXPECT_FALSE(lowered->isApplicationContent());
    EXPECT_STREQ(lowered->url().url(), "app:/main.swf");
    EXPECT_EQ(table.findOrCreateForSandbox("app:/main.swf", 10, kSandboxLocalWithNetwork, nullptr), lowered);
    // Another kind of the same URL is another context; kind 5 is the application context.
    SecurityContext* remote = table.findOrCreateForSandbox("app:/main.swf", 10, kSandboxRemote, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_NE(remote, lowered);
    EXPECT_EQ(remote->getSandboxType(), kSandboxRemote);
    EXPECT_EQ(
        table.findOrCreateForSandbox("app:/main.swf", 10, kSandboxApplication, nullptr), table.getApplicationContext());
    // Content older than 7 is governed by a secondary origin of the same kind.
    SecurityContext* old = table.findOrCreateForSandbox("http://a.example/old.swf", 6, kSandboxLocalTrusted, nullptr);
    ASSERT_NE(old->getOrigin(1), nullptr);
    EXPECT_EQ(old->getOrigin(1)->kind, kSandboxLocalTrusted);
    EXPECT_EQ(old->getSandboxType(), kSandboxLocalTrusted);
    // No kind outside the table's, and no URL.
    EXPECT_EQ(table.findOrCreateForSandbox("http://a.example/m.swf", 10, 6, nullptr), nullptr);
    EXPECT_EQ(table.findOrCreateForSandbox(nullptr, 10, kSandboxRemote, nullptr), nullptr);
}

TEST_F(SecurityContextTest, OldContentSharesTheSecondaryOriginOfItsRegistrableDomain)
{
    // Both hosts reduce to site.example, so the two version 6 contexts share the origin in slot 1.
    // Slot 2 keeps the full hosts apart, and access is granted through the shared one because it
    // governs.
    SecurityContext* a = movie("http://www.site.example/a.swf", 6);
    SecurityContext* b = movie("http://media.site.example/b.swf", 6);
    ASSERT_NE(a->getOrigin(1), nullptr);
    EXPECT_EQ(a->getOrigin(1), b->getOrigin(1));
    EXPECT_NE(a->getOrigin(2), b->getOrigin(2));
    EXPECT_EQ(a->governingOrigin(), a->getOrigin(1));
    EXPECT_TRUE(a->canAccess(b, true));

    // From version 7 the exact hosts are compared.
    SecurityContext* c = movie("http://www.site.example/c.swf", 7);
    SecurityContext* d = movie("http://media.site.example/d.swf", 7);
    // These are the same two hosts as above. Version 7 alone turns the answer round, since no
    // shared secondary origin governs any more.
    EXPECT_FALSE(c->canAccess(d, false));
    // Sharing stops at the registrable domain: other.example and site.example have only their last
    // label in common.
    EXPECT_NE(movie("http://other.example/e.swf", 6)->getOrigin(1), a->getOrigin(1));
}

TEST_F(SecurityContextTest, DynamicAndImportChildrenStandForTheirParent)
{
    SecurityContext* parent = movie("http://a.example/u", 10);
    // Two calls with the same arguments give two contexts. The counter at the end of the URL keeps
    // them apart, while the final URL still names the parent.
    SecurityContext* first = table.dynamicContext(parent, false, true, nullptr);
    SecurityContext* second = table.dynamicContext(parent, false, true, nullptr);
    EXPECT_STREQ(first->url().url(), "http://a.example/u/[[DYNAMIC]]/1");
    EXPECT_STREQ(second->url().url(), "http://a.example/u/[[DYNAMIC]]/2");
    EXPECT_STREQ(first->getFinalUrl(), "http://a.example/u");
    EXPECT_EQ(first->governingOrigin(), parent->governingOrigin());

    SecurityContext* imported = table.importContext(parent, "http://lib.example/lib.swf", false, nullptr);
    ASSERT_NE(imported, nullptr);
    // The child's own URL joins the parent's root to the file name of the import. Where the
    // content really came from is kept in the final URL.
    EXPECT_STREQ(imported->url().url(), "http://a.example/[[IMPORT]]/lib.swf");
    EXPECT_STREQ(imported->getFinalUrl(), "http://lib.example/lib.swf");
    // Unlike a dynamic child, an import is found again by parent and URL and not made a second
    // time.
    EXPECT_EQ(table.importContext(parent, "http://lib.example/lib.swf", false, nullptr), imported);
    // A URL without a root cannot be imported and answers null.
    EXPECT_EQ(table.importContext(parent, "no-root", false, nullptr), nullptr);
}

// Content the table classifies local-trusted carries the trust mark, and so do its children; a
// provisional context adopted as a local file loses it with its trusted origins.
TEST_F(SecurityContextTest, LocalTrustedContentCarriesTheTrustMark)
{
    SecurityContext* remote = movie("http://a.example/m.swf", 10);
    SecurityContext* local = movie("file:///Users/me/m.swf", 10);
    EXPECT_FALSE(remote->isTrusted());
    EXPECT_FALSE(local->isTrusted());
    EXPECT_FALSE(table.dynamicContext(remote, false, true, nullptr)->isTrusted());

    // While preloading is on, a new file URL is classified local-trusted. The one looked up before
    // this call was not.
    table.setPreloading(true);
    SecurityContext* trusted = movie("file:///Users/me/trusted.swf", 10);
    ASSERT_EQ(trusted->getSandboxType(), kSandboxLocalTrusted);
    EXPECT_TRUE(trusted->isTrusted());
    // The child takes its mark from the parent: the same call on the remote context above gave an
    // untrusted child.
    EXPECT_TRUE(table.dynamicContext(trusted, false, true, nullptr)->isTrusted());
    SecurityContext* provisional = table.lookupOrAdoptForUrl("file:///Users/me/later.swf");
    ASSERT_NE(provisional, nullptr);
    // The provisional mark lets a later lookup adopt this context and classify it anew. It does
    // not take the trust away by itself, as the next check shows.
    provisional->setProvisional(true);
    EXPECT_TRUE(provisional->isTrusted());
    // Preloading has to end before the lookup below, because the adopted context is classified by
    // the table's state at that moment.
    table.setPreloading(false);
    // The pointer stays the same while sandbox and trust change, so code that already holds this
    // context sees the new classification.
    EXPECT_EQ(movie("file:///Users/me/later.swf", 10), provisional);
    EXPECT_EQ(provisional->getSandboxType(), kSandboxLocalWithFile);
    EXPECT_FALSE(provisional->isTrusted());
}

TEST_F(SecurityContextTest, AccessBetweenOriginsAndItsReports)
{
    SecurityContext* self = movie("http://a.example/s.swf", 10);
    SecurityContext* sibling = movie("http://a.example/t.swf", 10);
    SecurityContext* foreign = movie("http://b.example/f.swf", 10);
    SecurityContext* application = movie("app:/main.swf", 10);
    EXPECT_TRUE(self->canAccess(sibling, true));
    // Access is not symmetric: application content reaches a foreign site, while the reverse is
    // refused below.
    EXPECT_TRUE(application->canAccess(foreign, true));

    // Reports go out only while the report flag is set and the debugger listens.
    EXPECT_FALSE(self->canAccess(foreign, true));
    EXPECT_TRUE(debugger.violations.empty());
    {
        // All three calls are refused, but just two are reported. The last one passes false, which
        // keeps the refusal silent even with the flag set.
        SecurityReportScope reporting(table, true);
        EXPECT_FALSE(self->canAccess(foreign, true));
        EXPECT_FALSE(self->canAccess(application, true));
        EXPECT_FALSE(self->canAccess(foreign, false));
    }
    // Asserted, not merely expected, because the lines below index both elements.
    ASSERT_EQ(debugger.violations.size(), 2u);
    // Code 7 goes with a target on another site and code 9, below, with an application target. The
    // accessor's URL comes first and the target's second.
    EXPECT_EQ(debugger.violations[0].code, 7);
    EXPECT_EQ(debugger.violations[0].first, "http://a.example/s.swf");
    EXPECT_EQ(debugger.violations[0].second, "http://b.example/f.swf");
    EXPECT_EQ(debugger.violations[1].code, 9);
    // Each violation is accompanied by one notice of kind 2.
    EXPECT_EQ(debugger.notices, (std::vector<int32_t> { 2, 2 }));

    // allowDomain: an entry naming the accessor's site, or "*".
    AllowEntry entry;
    entry.url.set("http://a.example/");
    // The entry goes on the target's list and names who may come in. That opens foreign to self
    // and grants nothing the other way, as the last check shows.
    foreign->allowList().push_back(entry);
    EXPECT_TRUE(self->canAccess(foreign, false));
    EXPECT_FALSE(foreign->canAccess(self, false));
}

TEST_F(SecurityContextTest, OnlyAnInsecureEntryLetsHttpReachHttps)
{
    SecurityContext* plain = movie("http://a.example/p.swf", 10);
    SecurityContext* secure = movie("https://a.example/s.swf", 10);
    ASSERT_TRUE(plain->governingOrigin()->exactMatch);
    // The host is the same and the schemes differ: https content may reach http content, but not
    // the reverse.
    EXPECT_FALSE(plain->canAccess(secure, false));
    EXPECT_TRUE(secure->canAccess(plain, false));

    AllowEntry any;
    any.any = true;
    secure->allowList().push_back(any);
    // Even an entry that admits everyone does not bridge the step from http to https. The entry
    // needs its insecure flag as well, which is set next.
    EXPECT_FALSE(plain->canAccess(secure, false));
    secure->allowList().back().insecure = true;
    EXPECT_TRUE(plain->canAccess(secure, false));
}

TEST_F(SecurityContextTest, ScopesRestoreTheCurrentContexts)
{
    SecurityContext* a = movie("http://a.example/a.swf", 10);
    SecurityContext* b = movie("http://b.example/b.swf", 10);
    table.setCurrent(a);
    {
        SecurityContextScope scope(table, b);
        EXPECT_EQ(table.current(), b);
        // Both guards live in one block and are destroyed in reverse order: this one puts b back
        // first, then the other puts a back. The order matters because each restores what it
        // found.
        NullSecurityContextScope none(table);
        EXPECT_EQ(table.current(), nullptr);
    }
    EXPECT_EQ(table.current(), a);
    {
        ApplicationScope application(table);
        EXPECT_TRUE(table.current()->isApplicationContent());
    }
    EXPECT_EQ(table.current(), a);
    // The context set by hand at the start is cleared by hand too, since no guard covers it.
    table.setCurrent(nullptr);
}

TEST_F(SecurityContextTest, ExactSettingsLockOnce)
{
    SecurityContext* context = movie("http://a.b.example/m.swf", 10);
    // The result tells whether the choice was taken, not what it is: setting false answers true
    // here, and after the lock setting true answers false and changes nothing.
    EXPECT_TRUE(context->setExactSettings(false));
    EXPECT_FALSE(context->getExactSettings());
    context->lockExactSettings();
    EXPECT_FALSE(context->setExactSettings(true));
    EXPECT_FALSE(context->getExactSettings());
    // Content of version 7 and older keeps the choice on its governing origin.
    SecurityContext* old = movie("http://a.b.example/o.swf", 6);
    EXPECT_TRUE(old->setExactSettings(true));
    // Because the choice sits on the origin, contexts that share this governing origin share it
    // too.
    EXPECT_TRUE(old->governingOrigin()->exactSettings);
}

TEST_F(SecurityContextTest, AnOverrideDecidesAloneAndAnOpenTargetIsReachedByEveryone)
{
    SecurityContext* self = movie("http://a.example/s.swf", 10);
    SecurityContext* sibling = movie("http://a.example/t.swf", 10);
    SecurityContext* foreign = movie("http://b.example/f.swf", 10);
    SecurityContext* application = movie("app:/main.swf", 10);
    SecurityOrigin* noOrigin = nullptr;
    // Built directly and not through the table, to get a context with neither origin. By origins
    // alone it would have nothing to compare.
    SecurityContext originless(nullptr, nullptr, "http://c.example/n.swf", 10, true, false, noOrigin, noOrigin);

    // An override of 1 lets even a context without origins in; any other value keeps out the same
    // site, and is the class the classification answers.
    foreign->setAccessOverride(1);
    EXPECT_TRUE(originless.canAccess(foreign, false));
    EXPECT_TRUE(self->canAccess(foreign, false));
    EXPECT_EQ(self->classifyAccess(foreign), 1);
    // Any override other than 1 refuses access, even for the same site, and classifyAccess()
    // passes the number on unchanged.
    sibling->setAccessOverride(4);
    EXPECT_FALSE(self->canAccess(sibling, false));
    EXPECT_EQ(self->classifyAccess(sibling), 4);
    // 0 takes the override away, so the origins decide again: class 1 for the same site and 2 for
    // the other one.
    sibling->setAccessOverride(0);
    foreign->setAccessOverride(0);
    EXPECT_EQ(self->classifyAccess(sibling), 1);
    EXPECT_EQ(self->classifyAccess(foreign), 2);
    // A null target gets the same class as a foreign site.
    EXPECT_EQ(self->classifyAccess(nullptr), 2);

    // An open target is reached by other sites, but application content stays closed to them.
    foreign->setOpen(true);
    EXPECT_TRUE(self->canAccess(foreign, false));
    // Being open is a property of the target. It lets others in but gives foreign no access to
    // anyone else.
    EXPECT_FALSE(foreign->canAccess(self, false));
    application->setOpen(true);
    EXPECT_FALSE(self->canAccess(application, false));
    EXPECT_TRUE(application->canAccess(foreign, false));
    application->setOpen(false);
    // Reading an open target's content needs a player to decide on its URL.
    EXPECT_EQ(self->classifyAccess(foreign), 2);
}

// Uses the table of a real player, because classifying an open target involves a decision about
// its URL that a table on its own cannot make.
TEST(SecurityContextClassification, AnOpenTargetIsTheURLsDecisionOrLocalResourceFromLocalWithNetwork)
{
    ASyncManager registry;
    test::TestPlayer player(&registry);
    SecurityContextTable& table = player.securityContexts();
    auto context = [&](const char* url, int32_t requestedKind) {
        SecurityContextTable::Request request;
        request.version = 10;
        request.usesBytecodeVm = true;
        request.requestedKind = requestedKind;
        return table.findOrCreate(url, request);
    };
    SecurityContext* remote = context("http://a.example/m.swf", 1);
    SecurityContext* sameSite = context("http://a.example/image.png", 1);
    SecurityContext* otherSite = context("http://b.example/image.png", 1);
    SecurityContext* networked = context("file:///Users/me/n.swf", 2);
    SecurityContext* localFile = context("file:///Users/me/image.png", 1);
    // Opening the targets takes them past the plain comparison of origins, which would answer 2
    // for the other site.
    for (SecurityContext* target : { sameSite, otherSite, localFile })
        target->setOpen(true);
    struct Case {
        SecurityContext* self;
        SecurityContext* target;
        int32_t access;
    };
    // The class depends on both sides. The other site gives 3 to the remote and to the networked
    // movie alike, while the local image gives 5 when the accessor is local-with-network.
    for (const Case& c : {
             Case { remote, sameSite, 1 },
             // The other site's content needs a policy file that nobody loaded.
             Case { remote, otherSite, 3 },
             Case { networked, localFile, 5 },
             Case { networked, otherSite, 3 },
         }) {
        EXPECT_EQ(c.self->classifyAccess(c.target), c.access) << c.self->url().url() << " " << c.target->url().url();
    }
    // An override still answers first.
    otherSite->setAccessOverride(1);
    EXPECT_EQ(remote->classifyAccess(otherSite), 1);
}

TEST(CorePlayerScriptAccess, TheCurrentContextDecides)
{
    // Declared first so that it is destroyed last: the object created below comes from its
    // collector, which must outlast the player.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player(&registry);
    ScriptObject* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    EXPECT_TRUE(player.canScriptAccess(object)); // the player's own code

    SecurityContextTable::Request request;
    request.version = 9;
    request.requestedKind = 1;
    SecurityContextTable& table = player.securityContexts();
    SecurityContext* script = table.findOrCreate("http://a.example/s.swf", request);
    SecurityContext* same = table.findOrCreate("http://a.example/t.swf", request);
    SecurityContext* foreign = table.findOrCreate("http://b.example/t.swf", request);
    table.setCurrent(script);
    // The object has no context of its own yet, so the inherited one is compared. It belongs to
    // the script's site, and access is granted.
    object->setInheritedSecurityContext(same);
    EXPECT_TRUE(player.canScriptAccess(object));
    // The object's own context takes precedence over the inherited one, which is still set and
    // would have granted access.
    object->setOwnSecurityContext(foreign);
    EXPECT_FALSE(player.canScriptAccess(object));
    // With a script's context current, a null object is refused.
    EXPECT_FALSE(player.canScriptAccess(nullptr));
    // Ends with no current context, the state the player started in.
    table.setCurrent(nullptr);
}

} // namespace
} // namespace tapestry
