#include "runtime/player/SecurityContext.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/SecurityOrigin.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

struct Violation {
    int32_t code;
    std::string first;
    std::string second;
};

class RecordingDebugger final : public PlayerDebugger {
public:
    bool isConnected() const override { return connected; }
    void sendNotice(int32_t kind) override { notices.push_back(kind); }
    void sendSecurityViolation(int32_t code, const char* first, const char* second) override
    {
        violations.push_back({ code, first, second });
    }
    bool connected = true;
    std::vector<int32_t> notices;
    std::vector<Violation> violations;
};

class RecordingTable final : public SecurityContextTable {
public:
    explicit RecordingTable(PlayerDebugger* debugger)
        : SecurityContextTable(debugger)
    {
    }
    void violationMessage(const char* first, const char* second, bool originUrl, int32_t, int32_t) override
    {
        messages.push_back({ originUrl ? 1 : 0, first, second });
    }
    std::vector<Violation> messages;
};

SecurityOrigin origin(int32_t kind, const char* url, bool application = false)
{
    SecurityOrigin o;
    o.kind = kind;
    o.isApplication = application;
    o.url.setUrl(url);
    return o;
}

class SecurityContextTest : public ::testing::Test {
protected:
    SecurityContextTest() { debugger.setEnabled(true); }
    RecordingDebugger debugger;
    RecordingTable table { &debugger };
};

TEST_F(SecurityContextTest, OldContentComparesSecondaryOrigins)
{
    SecurityOrigin primaryA = origin(2, "http://a.example/");
    SecurityOrigin primaryB = origin(2, "http://b.example/");
    SecurityOrigin shared = origin(2, "http://shared.example/");
    SecurityContext a(&table, nullptr, "http://a.example/a.mov", 6, 0, false, &primaryA, &shared);
    SecurityContext b(&table, nullptr, "http://b.example/b.mov", 6, 0, false, &primaryB, &shared);
    EXPECT_TRUE(a.canAccess(&b, true));
    EXPECT_TRUE(b.canAccess(&a, true));
    EXPECT_EQ(a.effectiveOrigin(), &shared);
    EXPECT_FALSE(a.usesOwnOrigin());

    // From version 7 the primary origins count, and the domains differ.
    SecurityContext c(&table, nullptr, "http://b.example/c.mov", 7, 0, false, &primaryB, &shared);
    EXPECT_FALSE(a.canAccess(&c, true));
    EXPECT_EQ(c.effectiveOrigin(), &primaryB);
    EXPECT_EQ(table.contexts().size(), 3u);
}

TEST_F(SecurityContextTest, OverridesDecideBeforeOrigins)
{
    SecurityOrigin same = origin(2, "http://a.example/");
    SecurityContext noOrigins(&table, nullptr, "x", 9, 1, false, nullptr, nullptr);
    SecurityContext target(&table, nullptr, "y", 9, 1, false, &same, &same);
    SecurityContext twin(&table, nullptr, "z", 9, 1, false, &same, &same);
    target.setAccessOverride(1);
    EXPECT_TRUE(noOrigins.canAccess(&target, true));
    EXPECT_EQ(noOrigins.classifyAccess(&target), 1);
    target.setAccessOverride(2);
    EXPECT_FALSE(twin.canAccess(&target, true));
    EXPECT_EQ(twin.classifyAccess(&target), 2);
    EXPECT_TRUE(twin.canAccess(&twin, false));
    EXPECT_FALSE(twin.canAccess(nullptr, false));
    EXPECT_EQ(twin.classifyAccess(nullptr), 2);
    EXPECT_TRUE(debugger.violations.empty());
}

TEST_F(SecurityContextTest, LocalToNetworkIsRefusedAndReportedOnlyWhenTheDomainsAgree)
{
    SecurityOrigin local = origin(0, "http://host.example/local");
    SecurityOrigin network = origin(1, "http://host.example/");
    SecurityOrigin elsewhere = origin(1, "http://other.example/");
    SecurityContext self(&table, nullptr, "file:///movie.mov", 9, 1, false, &local, &local);
    SecurityContext agreeing(&table, nullptr, "http://host.example/t.mov", 9, 1, false, &network, &network);
    SecurityContext disagreeing(&table, nullptr, "http://other.example/t.mov", 9, 1, false, &elsewhere, &elsewhere);

    EXPECT_FALSE(self.canAccess(&disagreeing, true));
    EXPECT_TRUE(debugger.violations.empty());
    EXPECT_TRUE(table.messages.empty());

    EXPECT_FALSE(self.canAccess(&agreeing, true));
    ASSERT_EQ(debugger.violations.size(), 1u);
    EXPECT_EQ(debugger.notices, std::vector<int32_t> { 2 });
    EXPECT_EQ(debugger.violations[0].code, 7);
    EXPECT_EQ(debugger.violations[0].first, "http://host.example/t.mov"); // the target first
    EXPECT_EQ(debugger.violations[0].second, "file:///movie.mov");
    ASSERT_EQ(table.messages.size(), 1u);
    EXPECT_EQ(table.messages[0].first, "http://host.example/t.mov");
    EXPECT_EQ(table.messages[0].second, "http://host.example/local"); // the origin's URL
    EXPECT_EQ(table.messages[0].code, 1);

    // Without report nothing is sent; a disconnected debugger receives nothing either.
    EXPECT_FALSE(self.canAccess(&agreeing, false));
    debugger.connected = false;
    EXPECT_FALSE(self.canAccess(&agreeing, true));
    EXPECT_EQ(debugger.violations.size(), 1u);
    EXPECT_EQ(table.messages.size(), 2u);
}

TEST_F(SecurityContextTest, DecisionsByOriginKinds)
{
    struct Case {
        int32_t selfKind;
        int32_t targetKind;
        bool allowance;
        bool allowed;
        int32_t reportedCode; // 0 none
    } cases[] = {
        { 3, 5, false, false, 7 },
        { 3, 5, true, true, 0 },
        { 3, 1, false, true, 0 },
        { 1, 0, false, false, 7 },
        { 2, 1, false, false, 7 },
        { 1, 2, false, false, 7 },
        { 2, 2, false, true, 0 }, // the same host passes the domain check
        { 4, 0, false, true, 0 },
    };
    for (const Case& c : cases) {
        RecordingDebugger caseDebugger;
        caseDebugger.setEnabled(true);
        RecordingTable caseTable(&caseDebugger);
        SecurityOrigin mine = origin(c.selfKind, "http://same.example/a");
        SecurityOrigin theirs = origin(c.targetKind, "http://same.example/b");
        SecurityContext self(&caseTable, nullptr, "http://same.example/a.mov", 10, 1, false, &mine, &mine);
        SecurityContext target(&caseTable, nullptr, "http://same.example/b.mov", 10, 1, false, &theirs, &theirs);
        self.setCrossKindAllowance(c.allowance);
        EXPECT_EQ(self.canAccess(&target, true), c.allowed) << c.selfKind << "->" << c.targetKind;
        if (c.reportedCode) {
            ASSERT_EQ(caseDebugger.violations.size(), 1u);
            EXPECT_EQ(caseDebugger.violations[0].code, c.reportedCode);
            EXPECT_EQ(caseDebugger.violations[0].first, "http://same.example/a.mov");
        } else {
            EXPECT_TRUE(caseDebugger.violations.empty());
        }
    }
}

TEST_F(SecurityContextTest, ApplicationContentAndSameOriginRestriction)
{
    SecurityOrigin app = origin(5, "app:/", true);
    SecurityOrigin web = origin(1, "http://web.example/");
    SecurityContext application(&table, nullptr, "app:/main.mov", 6, 1, false, &app, &web);
    SecurityContext page(&table, nullptr, "http://web.example/p.mov", 9, 1, true, &web, &web);
    SecurityContext sibling(&table, nullptr, "http://web.example/s.mov", 9, 1, false, &web, &web);
    EXPECT_EQ(application.contentVersion(), 0); // application content of version 6 keeps no version
    EXPECT_TRUE(application.isApplicationContent());
    EXPECT_TRUE(application.usesOwnOrigin());
    EXPECT_TRUE(application.canAccess(&page, true));
    EXPECT_FALSE(page.canAccess(&application, true));
    ASSERT_EQ(debugger.violations.size(), 1u);
    EXPECT_EQ(debugger.violations[0].code, 9);

    // The same kind-1 origin refuses a restricted context until the restriction is lifted.
    EXPECT_FALSE(page.canAccess(&sibling, true));
    EXPECT_EQ(debugger.violations.back().code, 7);
    EXPECT_EQ(table.messages.size(), 1u);
    page.setRestrictionLifted(true);
    EXPECT_TRUE(page.canAccess(&sibling, true));
    EXPECT_TRUE(sibling.canAccess(&page, true));
}

TEST_F(SecurityContextTest, GrantsPermissionsAndOpenTargets)
{
    SecurityOrigin a = origin(2, "http://a.example/");
    SecurityOrigin b = origin(2, "http://b.example/");
    SecurityContext self(&table, nullptr, "http://a.example/s.mov", 9, 1, false, &a, &a);
    SecurityContext target(&table, nullptr, "http://b.example/t.mov", 9, 1, false, &b, &b);
    EXPECT_FALSE(self.canAccess(&target, true));
    target.grant("*.example");
    EXPECT_TRUE(self.canAccess(&target, true));

    // A version-7 target's own origin permissions count; a version-8 target's do not.
    SecurityOrigin permissive = origin(2, "http://c.example/");
    permissive.permissions.emplace_back("a.example");
    SecurityContext seven(&table, nullptr, "http://c.example/7.mov", 7, 1, false, &permissive, &permissive);
    SecurityContext eight(&table, nullptr, "http://c.example/8.mov", 8, 1, false, &permissive, &permissive);
    EXPECT_TRUE(self.canAccess(&seven, false));
    EXPECT_FALSE(self.canAccess(&eight, false));

    // An open target is reachable; a kind-2 context still classifies it as 5 unless its kind is 0.
    eight.setOpen(true);
    EXPECT_TRUE(self.canAccess(&eight, true));
    EXPECT_EQ(self.classifyAccess(&eight), 5);
    SecurityOrigin local = origin(0, "http://a.example/");
    SecurityContext localTarget(&table, nullptr, "http://a.example/l.mov", 9, 1, false, &local, &local);
    localTarget.setOpen(true);
    EXPECT_EQ(self.classifyAccess(&localTarget), 1); // the URL shares the context's host
    EXPECT_EQ(self.classifyAccess(&target), 1);
}

TEST_F(SecurityContextTest, RedirectChainsAndTableMembership)
{
    SecurityOrigin a = origin(2, "http://a.example/");
    auto* first = new SecurityContext(&table, nullptr, "http://a.example/1", 9, 1, false, &a, &a);
    SecurityContext second(&table, nullptr, "http://a.example/2", 9, 1, false, &a, &a);
    second.setRedirect("http://cdn.example/2");
    first->setNext(&second);
    EXPECT_STREQ(first->getFinalUrl(), "http://cdn.example/2");
    EXPECT_STREQ(first->getSourceUrlAtEnd().url(), "http://a.example/2");
    EXPECT_EQ(first->getOrigin(1), &a);
    EXPECT_EQ(first->getSandboxType(), 2);
    table.setCurrent(first);
    delete first;
    EXPECT_EQ(table.current(), nullptr);
    EXPECT_EQ(table.contexts().size(), 1u);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST(CorePlayerScriptAccess, TheCurrentContextDecides)
{
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player(&registry);
    ScriptObject* object = ScriptObject::create(fixture.gc, ScriptObject::kPlainObject);
    EXPECT_TRUE(player.canScriptAccess(object)); // the player's own code

    SecurityOrigin a = origin(2, "http://a.example/");
    SecurityOrigin b = origin(2, "http://b.example/");
    SecurityContext script(&player.securityContexts(), nullptr, "http://a.example/s.mov", 9, 0, false, &a, &a);
    SecurityContext same(&player.securityContexts(), nullptr, "http://a.example/t.mov", 9, 0, false, &a, &a);
    SecurityContext foreign(&player.securityContexts(), nullptr, "http://b.example/t.mov", 9, 0, false, &b, &b);
    player.securityContexts().setCurrent(&script);
    object->setInheritedSecurityContext(&same);
    EXPECT_TRUE(player.canScriptAccess(object));
    object->setOwnSecurityContext(&foreign);
    EXPECT_FALSE(player.canScriptAccess(object));
    EXPECT_FALSE(player.canScriptAccess(nullptr));
    player.securityContexts().setCurrent(nullptr);
}

} // namespace
} // namespace tapestry
