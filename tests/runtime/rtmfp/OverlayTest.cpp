/*
 * Tests group overlays from three sides: the parsing of link hellos, the bookkeeping of one
 * overlay whose links are made by hand, and real links between two endpoints on a simulated
 * network. The hand-made links are reported to the overlay directly, so ring arithmetic, expiry
 * and admission are tested without traffic. Time moves only when a test advances the clock, and
 * the timers run as part of that step. The tests hold references to overlays, links and flows, and
 * the fixtures drop them before the base fixture tears the instance down.
 */
#include "OverlayPeers.h"
#include "SessionFixture.h"
#include "TestFlows.h"
#include "TestPlatform.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Vlu.h"
#include "tests/runtime/rtmfp/OptionBytes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;
using test::join;
using test::option;
using test::peerIdOf;
using test::peerIdOfSide;

// Counts the overlay callbacks without looking at their arguments, so overlays that share one
// listener add to the same totals.
struct CountingListener : GroupOverlayListener {
    void onNeighborConnected(GroupOverlay*, void*, const Uint256&, const DataBuffer&) override { ++connected; }
    void onNeighborDisconnected(GroupOverlay*, void*, const Uint256&, const DataBuffer&) override { ++disconnected; }
    void onCoverageChanged(GroupOverlay*, void*) override { ++coverageChanges; }
    void onClosed(GroupOverlay*, void*) override { ++closed; }
    int connected = 0;
    int disconnected = 0;
    int coverageChanges = 0;
    int closed = 0;
};

// --- Link hellos ---

class LinkHelloTest : public test::FlowHeapTest { };

// Feeds hand-built messages to the parser, then checks that a hello built by a link parses back to
// the same authenticator and peer ID.
TEST_F(LinkHelloTest, HellosAreReadOptionByOption)
{
    Bytes group { 'g', '1' };
    // The groupId and hasPeerId columns are compared only for rows marked valid; in the other rows
    // they are placeholders.
    struct Case {
        const char* name;
        Bytes message;
        bool valid;
        Bytes groupId;
        bool hasPeerId;
    };
    // A hello is the byte 0x01 followed by options, each led by its length. In the row past the
    // end, 0x09 announces nine bytes but only two follow. In the row whose length does not end,
    // 0x80 has its continuation bit set and no byte comes after it. The 0xff bytes after the 0x00
    // option would be malformed if they were read, so that row also shows that parsing stops at
    // the empty option.
    const Case cases[] = {
        { "group only", join({ { 0x01 }, option(0, group) }), true, group, false },
        { "all three and an unknown type",
            join({ { 0x01 }, option(0, group), option(1, Bytes(32, 7)), option(9, { 1, 2 }), option(3, Bytes(32, 1)) }),
            true, group, true },
        { "a later group ID counts", join({ { 0x01 }, option(0, { 'x' }), option(0, group) }), true, group, false },
        { "an empty option ends the list", join({ { 0x01 }, option(0, group), { 0x00 }, { 0xff, 0xff } }), true, group,
            false },
        { "an empty group ID is a group ID", join({ { 0x01 }, option(0, {}) }), true, {}, false },
        { "another first byte", join({ { 0x02 }, option(0, group) }), false, {}, false },
        { "no group ID", join({ { 0x01 }, option(3, Bytes(32, 1)) }), false, {}, false },
        { "an option past the end", join({ { 0x01 }, option(0, group), { 0x09, 0x03, 0x01 } }), false, {}, false },
        { "a length that does not end", join({ { 0x01 }, option(0, group), { 0x80 } }), false, {}, false },
        { "nothing", {}, false, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHello hello;
        bool parsed = parseLinkHello(c.message.data(), static_cast<uint32_t>(c.message.size()), &hello);
        EXPECT_EQ(parsed, c.valid);
        // After a failed parse the fields of hello are not looked at, and a wrong verdict has
        // already been reported above.
        if (!parsed || !c.valid)
            continue;
        EXPECT_EQ(Bytes(hello.groupId, hello.groupId + hello.groupIdLength), c.groupId);
        EXPECT_EQ(hello.hasPeerId, c.hasPeerId);
    }
    // What a link sends reads back.
    DataBuffer groupId(group.data(), 2, 0);
    Bytes peer(32, 9);
    Bytes authenticator(32, 4);
    DataBuffer built;
    ASSERT_TRUE(NeighborLink::buildHello(&groupId, authenticator.data(), 32, peer.data(), 32, &built));
    LinkHello hello;
    ASSERT_TRUE(parseLinkHello(built.data(), built.length(), &hello));
    EXPECT_EQ(Bytes(hello.authenticator, hello.authenticator + hello.authenticatorLength), authenticator);
    EXPECT_EQ(Bytes(hello.peerId, hello.peerId + hello.peerIdLength), peer);
}

// --- One overlay on one instance, its links made by hand ---

class OverlayTest : public test::InstanceTestBase<test::StaticKeyAdapter> {
protected:
    void SetUp() override
    {
        // The base class creates the instance that the join below needs, so it has to run first.
        InstanceTestBase::SetUp();
        // The join passes no key, and it takes the ID group-1 for the whole test. Its manager is
        // looked up after the join, when an overlay is there to be managed.
        overlay = instance->joinGroupOverlay("group-1", nullptr, &events, nullptr);
        ASSERT_NE(overlay, nullptr);
        manager = instance->existingOverlayManager();
    }
    void TearDown() override
    {
        // Flows and links go first, then the overlay they refer to, and the instance last, because
        // the base class takes it down.
        for (SendFlow* flow : flows)
            releaseObject(flow);
        for (NeighborLink* link : links)
            releaseObject(link);
        releaseObject(overlay);
        InstanceTestBase::TearDown();
    }

    // An established neighbour as its link would report it.
    NeighborLink* connect(int n, bool nearest = false)
    {
        // The link goes into the list so that TearDown drops the test's reference. Links sit there
        // in the order of connecting, so in a test that connects members 1, 2, 3 and so on,
        // links[0] is member 1.
        NeighborLink* link = test::connectByHand(overlay, n, nearest ? NeighborLink::kPeerNearest : 0);
        links.push_back(link);
        return link;
    }
    OverlayPeer* member(int n)
    {
        Bytes id = peerIdOf(n);
        // The last argument asks for an entry to be created when the member is unknown; a second
        // call for the same n finds the same entry.
        return overlay->findPeer(id.data(), 32, true);
    }
    void advanceSeconds(int32_t seconds)
    {
        // The clock moves in steps of one second, with the timers run at each step, so a repeating
        // timer fires at its own times instead of once after a single large jump.
        for (int32_t i = 0; i < seconds; ++i) {
            platform.clock += 1000;
            instance->runTimers();
        }
    }
    // The arc's start as seen from the own address, as a fraction of the ring.
    double fromOwn(const Uint256& x) const
    {
        // The subtraction wraps around the ring, so the result is the distance going upwards from
        // the own address. A member a quarter of the ring ahead gives 0.25, one a quarter behind
        // gives 0.75, and sorting by this value starts with the nearest successor and ends with
        // the nearest predecessor.
        Uint256 d;
        Uint256::subtract(x, overlay->ringPosition(), d);
        return Uint256::toFraction(d);
    }

    CountingListener events;
    GroupOverlay* overlay = nullptr;
    OverlayManager* manager = nullptr;
    std::vector<NeighborLink*> links;
    std::vector<SendFlow*> flows;
};

// A group ID can be joined once at a time: group-1 is already held by the fixture's overlay, and
// the empty ID is refused. Closing an overlay frees its ID even while the test still holds a
// reference to it.
TEST_F(OverlayTest, JoiningNeedsANewGroupId)
{
    EXPECT_EQ(instance->joinGroupOverlay("group-1", nullptr, &events, nullptr), nullptr);
    EXPECT_EQ(instance->joinGroupOverlay("", nullptr, &events, nullptr), nullptr);
    GroupOverlay* second = instance->joinGroupOverlay("group-2", "key", &events, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager->overlayCount(), 2);
    ASSERT_NE(second->authKey(), nullptr);
    second->close();
    EXPECT_EQ(events.closed, 1);
    EXPECT_EQ(manager->overlayCount(), 1);
    releaseObject(second);
    // The group ID is free again.
    second = instance->joinGroupOverlay("group-2", nullptr, &events, nullptr);
    EXPECT_NE(second, nullptr);
    releaseObject(second);
}

TEST_F(OverlayTest, CoverageFollowsTheReceiveModeAndTheNearestModeNeighbours)
{
    // Nearest mode, no neighbour in nearest mode: the whole ring, from the antipode.
    EXPECT_EQ(overlay->receiveMode(), GroupOverlay::kNearest);
    EXPECT_DOUBLE_EQ(fromOwn(overlay->coverageFrom()), 0.5);
    // The arc includes both ends, so it covers the whole ring when its end plus one is its start.
    Uint256 one, next;
    one.setOne();
    Uint256::add(overlay->coverageTo(), one, next);
    EXPECT_TRUE(Uint256::equals(next, overlay->coverageFrom()));
    // This neighbour is not in nearest mode, so it must neither move the arc nor cause a callback.
    connect(1);
    EXPECT_DOUBLE_EQ(fromOwn(overlay->coverageFrom()), 0.5);
    EXPECT_EQ(events.coverageChanges, 0);

    // Neighbours in nearest mode: halfway to the nearest one on each side.
    NeighborLink* a = connect(2, true);
    EXPECT_EQ(events.coverageChanges, 1);
    NeighborLink* b = connect(3, true);
    EXPECT_EQ(events.coverageChanges, 2);
    const std::vector<NeighborLink*>& ring = overlay->neighbours();
    ASSERT_EQ(ring.size(), 3u);
    // Neighbours are kept in ring order starting from the own address, not in the order in which
    // they connected.
    for (size_t i = 1; i < ring.size(); ++i)
        EXPECT_LT(fromOwn(ring[i - 1]->ringAddress()), fromOwn(ring[i]->ringAddress()));
    // Which of the two lies ahead depends on their ring addresses, so it is worked out here. With
    // one nearest-mode neighbour at 0.3 and the other at 0.8, the arc runs from 0.9 to 0.15;
    // member 1 does not count, wherever it lies.
    NeighborLink* successor = fromOwn(a->ringAddress()) < fromOwn(b->ringAddress()) ? a : b;
    NeighborLink* predecessor = successor == a ? b : a;
    EXPECT_NEAR(fromOwn(overlay->coverageTo()), fromOwn(successor->ringAddress()) / 2, 1e-12);
    EXPECT_NEAR(1 - fromOwn(overlay->coverageFrom()), (1 - fromOwn(predecessor->ringAddress())) / 2, 1e-12);

    // Exact mode: just the own address.
    overlay->setReceiveMode(GroupOverlay::kExact);
    EXPECT_TRUE(Uint256::equals(overlay->coverageFrom(), overlay->ringPosition()));
    EXPECT_TRUE(Uint256::equals(overlay->coverageTo(), overlay->ringPosition()));
    EXPECT_EQ(events.coverageChanges, 3);
}

// Up to three neighbours the estimate is the neighbours plus the own member, so none gives 1 and
// three give 4. With eight it is derived from how densely they lie around the own address.
TEST_F(OverlayTest, TheMemberEstimateCountsUpToThreeNeighboursThenFollowsTheirSpread)
{
    EXPECT_EQ(overlay->estimatedMemberCount(), 1);
    for (int n = 1; n <= 3; ++n)
        connect(n);
    EXPECT_EQ(overlay->neighborCount(), 3);
    EXPECT_EQ(overlay->estimatedMemberCount(), 4);
    EXPECT_EQ(events.connected, 3);
    for (int n = 4; n <= 8; ++n)
        connect(n);
    const std::vector<NeighborLink*>& ring = overlay->neighbours();
    Uint256 span;
    // The span runs from the second predecessor through the own address to the second successor,
    // and these five members leave four gaps between them. Four gaps in a span of 0.05 mean 80
    // gaps on the full ring, and the estimate is 4 / 0.05 + 1 = 81.
    Uint256::subtract(ring[1]->ringAddress(), ring[ring.size() - 2]->ringAddress(), span);
    EXPECT_DOUBLE_EQ(overlay->estimatedMemberCount(), 4 / Uint256::toFraction(span) + 1);
    links[0]->close();
    EXPECT_EQ(overlay->neighborCount(), 7);
    EXPECT_EQ(events.disconnected, 1);
}

// Each failed attempt doubles the member's backoff from its base of 64, and the cap turns what
// would be 1024 into 900.
TEST_F(OverlayTest, FailedLinksDoubleTheBackoffUpTo900Seconds)
{
    Bytes id = peerIdOf(7);
    const uint32_t expected[] = { 128, 256, 512, 900, 900 };
    advanceSeconds(1);
    for (uint32_t backoff : expected) {
        overlay->ensureLink(id.data(), 32);
        NeighborLink* link = overlay->findLink(id.data(), 32);
        // The attempt may already have ended by itself. Closing a link that is still there makes
        // each round count as exactly one failure.
        if (link)
            link->close();
        OverlayPeer* peer = overlay->findPeer(id.data(), 32, false);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->backoff, backoff);
        // The member's entry outlives the link but must no longer point to it.
        EXPECT_EQ(peer->link(), nullptr);
    }
    // While the backoff runs the member is not wanted; a connection puts it back to 64.
    std::vector<OverlayPeer*> wanted;
    ASSERT_TRUE(overlay->wantedNeighbours(overlay->ringPosition(), wanted, false));
    EXPECT_TRUE(wanted.empty());
    // Built like a link from the connect helper, and stored in the list below so that TearDown
    // releases it.
    NeighborLink* link = new NeighborLink(overlay, id.data(), 32);
    link->setFlags(NeighborLink::kEstablished, 0);
    overlay->onNeighborConnected(link);
    links.push_back(link);
    EXPECT_EQ(overlay->findPeer(id.data(), 32, false)->backoff, 64u);
}

// With 30 known members the wanted set must hold at least the three nearest on each side of the
// given address. Asked for connected members only, it holds just those that have a link.
TEST_F(OverlayTest, TheWantedSetHoldsTheNearestOnBothSidesAndTheStickyMembers)
{
    for (int n = 1; n <= 30; ++n)
        member(n);
    std::vector<OverlayPeer*> all;
    // These calls find the entries made by the loop above, so the pointers compared below are the
    // overlay's own.
    for (int n = 1; n <= 30; ++n)
        all.push_back(member(n));
    // Sorted by distance going upwards, indexes 0 to 2 are the nearest successors and 27 to 29 the
    // nearest predecessors.
    std::sort(all.begin(), all.end(),
        [this](OverlayPeer* a, OverlayPeer* b) { return fromOwn(a->ringAddress()) < fromOwn(b->ringAddress()); });
    std::vector<OverlayPeer*> wanted;
    ASSERT_TRUE(overlay->wantedNeighbours(overlay->ringPosition(), wanted, false));
    for (OverlayPeer* side : { all[0], all[1], all[2], all[27], all[28], all[29] })
        EXPECT_NE(std::find(wanted.begin(), wanted.end(), side), wanted.end());
    // Connected only: none yet, but a connected member and a sticky connected member enter.
    wanted.clear();
    ASSERT_TRUE(overlay->wantedNeighbours(overlay->ringPosition(), wanted, true));
    EXPECT_TRUE(wanted.empty());
    member(12)->flags |= OverlayPeer::kSticky;
    connect(12);
    ASSERT_TRUE(overlay->wantedNeighbours(overlay->ringPosition(), wanted, true));
    // Member 12 qualifies both as a near connected member and as a sticky one, yet it must be
    // listed once.
    ASSERT_EQ(wanted.size(), 1u);
    EXPECT_EQ(wanted[0], member(12));
}

// Expired members go even beyond the limit of a run; fresh ones go by chance, and only within what
// the expired leave of it. Ten expired exceed the limit of 5, so no fresh one may go; two expired
// leave room for at most 3. Since chance decides, the test checks an upper bound and not an exact
// number.
TEST_F(OverlayTest, MemberExpiryRemovesTheExpiredAndOthersOnlyByChanceWithinTheRunsLimit)
{
    overlay->setMemberExpiry(3000);
    struct Case {
        int expired;
        int fresh;
        int linked;
        int maxFreshRemoved;
    };
    // With 40 unlinked members and 10 links the run may remove 5; below 20 candidates, none by chance.
    const Case cases[] = { { 10, 30, 10, 0 }, { 2, 38, 10, 3 }, { 0, 40, 10, 5 }, { 3, 15, 2, 0 }, { 2, 38, 25, 0 } };
    // Each case has its own range of member numbers: expired from base, fresh from base + 100,
    // linked from base + 500 and the sticky one at base + 999. The step of 1000 keeps the cases
    // apart, and the numbers stay within the 16 bits that peerIdOf stores.
    int base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expired * 1000 + c.fresh);
        GroupOverlay* group
            = instance->joinGroupOverlay(("expiry-" + std::to_string(base)).c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(group, nullptr);
        group->setMemberExpiry(3000);
        std::vector<Bytes> expiredIds, freshIds;
        for (int i = 0; i < c.expired; ++i) {
            expiredIds.push_back(peerIdOf(base + i));
            group->findPeer(expiredIds.back().data(), 32, true);
        }
        // The sticky member is as old as the expired ones.
        Bytes sticky = peerIdOf(base + 999);
        group->findPeer(sticky.data(), 32, true)->flags |= OverlayPeer::kSticky;
        // Five seconds is past the expiry of 3000 ms but before this group's first maintenance
        // pass, so the explicit call below does the removing.
        advanceSeconds(5);
        for (int i = 0; i < c.fresh; ++i) {
            freshIds.push_back(peerIdOf(base + 100 + i));
            // Touching stamps the member with the current time, which is what makes it fresh.
            group->touch(group->findPeer(freshIds.back().data(), 32, true), instance->seconds());
        }
        std::vector<NeighborLink*> held;
        for (int i = 0; i < c.linked; ++i) {
            Bytes id = peerIdOf(base + 500 + i);
            auto* link = new NeighborLink(group, id.data(), 32);
            link->setFlags(NeighborLink::kEstablished, 0);
            group->onNeighborConnected(link);
            held.push_back(link);
        }
        group->expireMembers();
        for (const Bytes& id : expiredIds)
            EXPECT_EQ(group->findPeer(id.data(), 32, false), nullptr);
        EXPECT_NE(group->findPeer(sticky.data(), 32, false), nullptr);
        int freshRemoved = 0;
        for (const Bytes& id : freshIds)
            freshRemoved += group->findPeer(id.data(), 32, false) ? 0 : 1;
        EXPECT_LE(freshRemoved, c.maxFreshRemoved);
        // Linked members and the sticky one must all remain. In the first case that gives 10 + 1 +
        // 30 - 0 = 41.
        EXPECT_EQ(group->memberCount(), c.linked + 1 + c.fresh - freshRemoved);
        group->close();
        for (NeighborLink* link : held)
            releaseObject(link);
        releaseObject(group);
        base += 1000;
    }
}

// A sticky member outlives many expiry runs without a link, while a member known only as a hint is
// dropped by the first run after its expiry.
TEST_F(OverlayTest, AStickyMemberIsNeverExpired)
{
    overlay->setMemberExpiry(1000);
    Bytes id = peerIdOf(42);
    EndpointIdentity identity;
    ASSERT_TRUE(identity.setPeerId(id.data(), 32));
    // Sticky; its link attempt fails at once here (no session to open), leaving it unlinked.
    overlay->addPeer(&identity, nullptr, GroupOverlay::kConnectSticky);
    // Any link left over is closed, so that it cannot be the reason the member survives.
    if (NeighborLink* link = overlay->findLink(id.data(), 32))
        link->close();
    Bytes hint = peerIdOf(43);
    EndpointIdentity hinted;
    ASSERT_TRUE(hinted.setPeerId(hint.data(), 32));
    EXPECT_TRUE(overlay->addPeer(&hinted, nullptr, GroupOverlay::kHintOnly));
    EXPECT_EQ(overlay->findLink(hint.data(), 32), nullptr);
    EXPECT_TRUE(overlay->findPeer(hint.data(), 32, false)->flags & OverlayPeer::kHintOnly);
    // Before the first maintenance pass (which would try to link both).
    advanceSeconds(5);
    overlay->expireMembers();
    EXPECT_EQ(overlay->findPeer(hint.data(), 32, false), nullptr);
    for (int run = 0; run < 5; ++run) {
        advanceSeconds(20);
        overlay->expireMembers();
        // Maintenance passes during these 20 seconds may try the member again; closing such a link
        // keeps it an unlinked candidate in the next run.
        if (NeighborLink* link = overlay->findLink(id.data(), 32))
            link->close();
    }
    ASSERT_NE(overlay->findPeer(id.data(), 32, false), nullptr);
    EXPECT_TRUE(overlay->findPeer(id.data(), 32, false)->flags & OverlayPeer::kSticky);
}

// At most four neighbours may request at a time. Members 1 to 5 are interested, member 6 holds an
// old permission without being interested, and member 7 has neither.
TEST_F(OverlayTest, FiveInterestedNeighboursGiveFourRequesters)
{
    for (int n = 1; n <= 7; ++n) {
        NeighborLink* link = connect(n);
        if (n <= 5)
            link->setFlags(NeighborLink::kPeerInterested, 0);
        SendFlow* flow = test::makeSendFlow(instance, manager, 3);
        flows.push_back(flow);
        // The flow is registered with the manager as belonging to this link, while the test keeps
        // its own reference in flows.
        manager->addLinkFlow(link, flow);
    }
    // One that was allowed and is no longer interested is told to stop.
    links[5]->setFlags(NeighborLink::kMayRequest, 0);
    manager->admitRequesters();
    EXPECT_EQ(manager->admitted(), 4);
    int allowed = 0;
    // Which of the five is passed over is not fixed, so the permissions are counted instead of
    // compared link by link.
    for (int i = 0; i < 5; ++i)
        allowed += links[i]->mayRequest() ? 1 : 0;
    EXPECT_EQ(allowed, 4);
    EXPECT_FALSE(links[5]->mayRequest());
    EXPECT_FALSE(links[6]->mayRequest());
    for (NeighborLink* link : links)
        EXPECT_NE(link->tieBreak(), 0xFFFFFFFFu);
    // The timer runs the same choice every 10 seconds.
    links[0]->setFlags(0, NeighborLink::kPeerInterested);
    advanceSeconds(11);
    EXPECT_EQ(manager->admitted(), 4);
}

// Closing the instance closes its overlays and drops their neighbours. The overlay can still be
// queried afterwards because the fixture holds a reference until TearDown.
TEST_F(OverlayTest, ClosingTheInstanceClosesEveryOverlay)
{
    connect(1);
    instance->close(0);
    EXPECT_EQ(events.closed, 1);
    EXPECT_TRUE(overlay->isClosed());
    EXPECT_EQ(overlay->neighborCount(), 0);
    EXPECT_EQ(manager->overlayCount(), 0);
}

// A source of random bytes that gives only zeros.
class ZeroRandomAdapter : public CryptoAdapter {
public:
    ZeroRandomAdapter()
        : CryptoAdapter(false, nullptr, nullptr)
    {
    }
    bool randomBytes(void* buffer, uint32_t length) override
    {
        // Reports success, so the caller has to accept the zeros as its random bytes.
        std::memset(buffer, 0, length);
        return true;
    }
};

// Runs an instance whose random source yields nothing but zeros.
class ZeroSeedTest : public test::InstanceTestBase<ZeroRandomAdapter> { };

// A generator that multiplies or shifts its state would stay at zero when seeded with zero. The
// numbers drawn must still be nonzero and differ, and the fraction must lie strictly between 0 and
// 1.
TEST_F(ZeroSeedTest, AZeroSeedStillDrawsNumbers)
{
    OverlayManager* manager = instance->overlayManager();
    ASSERT_NE(manager, nullptr);
    uint32_t first = manager->randomNumber();
    uint32_t second = manager->randomNumber();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    double fraction = manager->randomFraction();
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
}

// --- Two endpoints on a simulated network ---

class OverlayLinkTest : public test::SessionFixture {
protected:
    // Some tests call TearDown and SetUp between their cases, so this must leave the fixture ready
    // for another round. Clearing the pointers prevents a second release, and fresh listeners make
    // the counts start at zero for each case. rawFlow is still null in tests that open no raw
    // flow.
    void TearDown() override
    {
        releaseObject(groupA);
        releaseObject(groupB);
        releaseObject(rawFlow);
        groupA = groupB = nullptr;
        rawFlow = nullptr;
        eventsA = CountingListener();
        eventsB = CountingListener();
        SessionFixture::TearDown();
    }
    // Both sides join the same group ID, each with its own key or none. Inside this class the name
    // hides the test helper that joins byte strings.
    void join(const char* keyA, const char* keyB)
    {
        groupA = a->instance->joinGroupOverlay("group-1", keyA, &eventsA, nullptr);
        groupB = b->instance->joinGroupOverlay("group-1", keyB, &eventsB, nullptr);
        ASSERT_NE(groupA, nullptr);
        ASSERT_NE(groupB, nullptr);
    }
    IndexedList* addressesOfB()
    {
        auto* list = new IndexedList(retainCallback, releaseCallback);
        auto* address = new NetAddress();
        // The list takes its own reference on append, so the local one is dropped right after. The
        // caller has to release the list.
        address->copyFrom(&b->address);
        list->append(address);
        releaseObject(address);
        return list;
    }
    // A group flow of the kind from a to b, outside any link.
    SendFlow* openRaw(int32_t kind)
    {
        IndexedList* list = addressesOfB();
        Bytes discriminator = b->discriminator();
        SendFlow* flow = a->instance->overlayManager()->openGroupFlow(kind, nullptr, discriminator.data(),
            static_cast<uint32_t>(discriminator.size()), list, 65536, 3, &a->listener);
        // The list is needed only for the call. The flow is handed to the caller, who keeps it in
        // rawFlow so that TearDown releases it.
        releaseObject(list);
        return flow;
    }
    NeighborLink* linkAtB() const
    {
        // b files its links under the peer's ID, which is derived here from a's certificate. The
        // link found need not be established yet.
        Bytes id = peerIdOfSide(*a);
        return groupB->findLink(id.data(), 32);
    }

    CountingListener eventsA, eventsB;
    GroupOverlay* groupA = nullptr;
    GroupOverlay* groupB = nullptr;
    SendFlow* rawFlow = nullptr;
};

// Runs the whole exchange between two real members, from adding the peer to closing the link, with
// equal, different and one-sided keys.
TEST_F(OverlayLinkTest, TwoMembersLinkWhenTheirKeysAgree)
{
    struct Case {
        const char* keyA;
        const char* keyB;
        bool bTakesHello;
        bool linked;
    };
    // A group without a key takes any authenticator; one with a key only the right one.
    const Case cases[] = {
        { nullptr, nullptr, true, true },
        { "secret", "secret", true, true },
        { "secret", "other", false, false },
        { nullptr, "secret", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyA ? c.keyA : "-") + "/" + (c.keyB ? c.keyB : "-"));
        // Each case starts with new endpoints, so no session, link or count carries over from the
        // case before.
        TearDown();
        SetUp();
        join(c.keyA, c.keyB);
        EndpointIdentity identityB;
        ASSERT_TRUE(identityB.fromCertificate(&b->crypto->certificate()));
        IndexedList* list = addressesOfB();
        // Success here means only that the member was accepted; it is expected for mismatched keys
        // too, where no link comes about.
        EXPECT_TRUE(groupA->addPeer(&identityB, list, GroupOverlay::kConnect));
        releaseObject(list);
        pump();
        NeighborLink* atB = linkAtB();
        EXPECT_EQ(atB != nullptr && atB->controlIn() != nullptr, c.bTakesHello);
        EXPECT_EQ(groupA->neighborCount(), c.linked ? 1 : 0);
        EXPECT_EQ(groupB->neighborCount(), c.linked ? 1 : 0);
        EXPECT_EQ(eventsA.connected, c.linked ? 1 : 0);
        if (!c.linked)
            continue;
        // Each learnt the other's receive mode (nearest) from the link.
        EXPECT_TRUE(groupA->neighbours()[0]->peerNearest());
        EXPECT_TRUE(groupB->neighbours()[0]->peerNearest());
        EXPECT_DOUBLE_EQ(groupA->estimatedMemberCount(), 2);
        // Closing one side's link takes the neighbour away on both.
        groupA->neighbours()[0]->close();
        // The close reaches b only when the packets are carried across.
        pump();
        EXPECT_EQ(groupA->neighborCount(), 0);
        EXPECT_EQ(groupB->neighborCount(), 0);
        EXPECT_EQ(eventsB.disconnected, 1);
    }
}

// Sends hand-written hellos on a raw flow, so the peer ID and the authenticator can be wrong in
// ways a real link would not produce.
TEST_F(OverlayLinkTest, AHelloIsTakenOnlyWhenAddressedHereAndAuthenticated)
{
    struct Case {
        const char* name;
        bool namesB;
        const char* keyB;
        bool withAuthenticator;
        bool taken;
    };
    const Case cases[] = {
        { "addressed here", true, nullptr, false, true },
        { "naming another peer", false, nullptr, false, false },
        { "no key: any authenticator", true, nullptr, true, true },
        { "a key: a wrong authenticator", true, "secret", true, false },
        { "a key: none", true, "secret", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        join(nullptr, c.keyB);
        rawFlow = openRaw(OverlayManager::kLinkControlKind);
        ASSERT_NE(rawFlow, nullptr);
        // The made-up ID of member 77 does not match the one b derives from its certificate, so
        // that hello is meant for someone else.
        Bytes named = c.namesB ? peerIdOfSide(*b) : peerIdOf(77);
        Bytes authenticator(32, 0xab);
        DataBuffer groupId("group-1", 7, 0);
        DataBuffer hello;
        ASSERT_TRUE(NeighborLink::buildHello(&groupId, c.withAuthenticator ? authenticator.data() : nullptr,
            c.withAuthenticator ? 32 : 0, named.data(), 32, &hello));
        // Lets the flow open before the hello is written, so that the single hop below carries the
        // hello and not the opening.
        pump();
        ASSERT_TRUE(rawFlow->write(hello.data(), hello.length(), nullptr));
        // The hello's hop only: a taken hello binds the flow to b's new link.
        a->settle();
        deliver(*a);
        b->settle();
        NeighborLink* atB = linkAtB();
        // Looked at before anything travels back to a, since later traffic could change the state
        // of b's link.
        EXPECT_EQ(atB && atB->controlIn() && !atB->isClosed(), c.taken);
        if (c.keyB && !c.taken) {
            // In a group with a key, a refused hello must not even leave a link entry behind.
            EXPECT_EQ(atB, nullptr);
        }
        pump();
        if (!c.taken) {
            // The refusal has to travel back to a, which is why this is checked after the second
            // pump.
            EXPECT_FALSE(rawFlow->isOpen());
        }
    }
}

// A hint alone opens no link; the periodic maintenance does that later.
TEST_F(OverlayLinkTest, TheMaintenancePassLinksAHintedMember)
{
    join(nullptr, nullptr);
    EndpointIdentity identityB;
    ASSERT_TRUE(identityB.fromCertificate(&b->crypto->certificate()));
    IndexedList* list = addressesOfB();
    EXPECT_TRUE(groupA->addPeer(&identityB, list, GroupOverlay::kHintOnly));
    releaseObject(list);
    pump();
    EXPECT_EQ(groupA->linkCount(), 0);
    // The first pass runs 15 s after the join, the next within 15 to 30 s of it.
    for (int second = 0; second < 16 && groupA->neighborCount() == 0; ++second) {
        // Time moves by one second per round and packets are exchanged each time, so a link
        // started by the pass can complete. Sixteen rounds reach past the first pass at 15
        // seconds, and the loop ends early once a is linked.
        advance(1000);
        pump();
    }
    EXPECT_EQ(groupA->neighborCount(), 1);
    EXPECT_EQ(groupB->neighborCount(), 1);
    EXPECT_EQ(eventsB.connected, 1);
}

// A group flow needs either an existing link or a valid hello for a joined group; anything else is
// closed and leaves no link at b.
TEST_F(OverlayLinkTest, GroupFlowsWithoutALinkAreRefused)
{
    join(nullptr, nullptr);
    // A routing flow before the link exists, and a hello for a group b has not joined.
    for (int32_t kind : { int32_t(OverlayManager::kRoutingKind), int32_t(OverlayManager::kLinkControlKind) }) {
        SCOPED_TRACE(kind);
        // Drops the flow of the round before; in the first round there is none yet.
        releaseObject(rawFlow);
        rawFlow = openRaw(kind);
        ASSERT_NE(rawFlow, nullptr);
        pump();
        DataBuffer otherGroup("group-9", 7, 0);
        DataBuffer message;
        // The hello carries only the group ID, without authenticator or peer ID. The same bytes go
        // out on the routing flow, where the lack of a link is already reason enough to refuse.
        ASSERT_TRUE(NeighborLink::buildHello(&otherGroup, nullptr, 0, nullptr, 0, &message));
        ASSERT_TRUE(rawFlow->write(message.data(), message.length(), nullptr));
        pump();
        EXPECT_FALSE(rawFlow->isOpen());
        EXPECT_EQ(linkAtB(), nullptr);
    }
}

} // namespace
} // namespace tapestry
