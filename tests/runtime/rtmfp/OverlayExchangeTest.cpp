/*
 * Exercises what group members exchange: routed messages, postings, replicated objects, member
 * lists and stream announcements. ExchangeTest runs one overlay whose neighbours are made by hand,
 * so messages are fed straight into the link handlers and the clock is moved with advance().
 * ExchangeLinkTest joins two endpoints to the same group over a simulated network, where join()
 * comes before link() and pump() must run before one side can see what the other did. Recorder
 * takes the place of the group layer in both: it logs the callbacks and answers from its public
 * fields, which a test sets before the traffic that triggers them. FakeStream and FakeFactory do
 * the same for streams.
 */
#include "OverlayPeers.h"
#include "SessionFixture.h"
#include "TestPlatform.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/LinkMessages.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/PostedMessage.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Vlu.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;
using test::peerIdOf;
using test::peerIdOfSide;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What an overlay told the group layer, and how it answers.
struct Recorder : GroupOverlayListener {
    // kServe and kDeny answer inside the callback itself. kKeep leaves the request open and saves
    // its ID in kept, so a test can answer later.
    enum Answer { kKeep, kServe, kDeny };
    struct Directed {
        Uint256 address;
        bool fromLocal;
        Bytes data;
    };
    void onDirectedMessage(
        GroupOverlay*, void*, const Uint256& address, bool fromLocal, const uint8_t* data, uint32_t length) override
    {
        // The bytes are copied, so a test can compare them after the callback has returned.
        directed.push_back({ address, fromLocal, Bytes(data, data + length) });
    }
    bool onPosting(GroupOverlay*, void*, const uint8_t* data, uint32_t length) override
    {
        postings.emplace_back(data, data + length);
        // This answer decides whether the overlay passes the posting on; a refused posting is
        // still recorded by the overlay.
        return acceptPostings;
    }
    bool mayFetch(GroupOverlay*, void*, uint64_t index) override
    {
        fetchAsks.push_back(index);
        return true;
    }
    void onFetchFailed(GroupOverlay*, void*, uint64_t first, uint64_t) override { failed.push_back(first); }
    void onObjectRequested(GroupOverlay* overlay, void*, uint64_t first, uint64_t, RefCountedObject* handle) override
    {
        requests.push_back(first);
        // The ID taken from the handle is what writeRequestedObject() and denyRequestedObject()
        // expect as their key.
        int32_t id = static_cast<PendingObjectRequest*>(handle)->id();
        if (answer == kServe) {
            Bytes object = bytesOf("object-" + std::to_string(first));
            // The answer is written while the overlay is still inside its own call to this
            // listener, so the overlay has to have the request registered before it calls out.
            overlay->writeRequestedObject(id, object.data(), static_cast<uint32_t>(object.size()));
        } else if (answer == kDeny) {
            overlay->denyRequestedObject(id);
        } else {
            kept.push_back(id);
        }
    }
    bool onObjectArrived(GroupOverlay*, void*, uint64_t first, uint64_t, const uint8_t* data, uint32_t length) override
    {
        arrived.push_back(first);
        arrivedData.emplace_back(data, data + length);
        // Returning false does not keep the object out of the overlay's have set: the test that
        // spreads ten objects finds all ten there.
        return false;
    }

    void onStreamAnnounced(GroupOverlay*, void*, OverlayStream* stream) override
    {
        // The pointer is stored without a reference. It may be used only while the overlay or the
        // test itself keeps the stream alive.
        announced.push_back(stream);
        if (!keepStreams)
            stream->close();
    }

    std::vector<Directed> directed;
    std::vector<OverlayStream*> announced;
    bool keepStreams = false;
    std::vector<Bytes> postings;
    std::vector<uint64_t> fetchAsks;
    std::vector<uint64_t> failed;
    std::vector<uint64_t> requests;
    std::vector<int32_t> kept;
    std::vector<uint64_t> arrived;
    std::vector<Bytes> arrivedData;
    bool acceptPostings = true;
    Answer answer = kServe;
};

std::vector<uint64_t> numbers(const SequenceSet& set)
{
    std::vector<uint64_t> out;
    // The callback has no captures, so the vector travels through the user pointer. Returning 1
    // keeps the walk going to the last number.
    set.forEachNumber(
        [](uint64_t n, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(n);
            return 1;
        },
        &out);
    return out;
}

Bytes haveMessage(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges)
{
    SequenceSet set;
    for (auto& range : ranges)
        set.addRange(range.first, range.second);
    DataBuffer out;
    // A have message is one type byte followed by the encoded index list, the same layout the link
    // handler reads.
    uint8_t type = NeighborLink::kHave;
    out.append(&type, 1);
    appendIndexList(set, &out);
    return Bytes(out.data(), out.data() + out.length());
}

// --- One overlay, its neighbours made by hand (no flows) ---

class ExchangeTest : public test::InstanceTestBase<test::StaticKeyAdapter> {
protected:
    void SetUp() override
    {
        // The base class makes the instance, so it has to run before the overlay can be joined.
        InstanceTestBase::SetUp();
        overlay = instance->joinGroupOverlay("group-1", nullptr, &events, nullptr);
        ASSERT_NE(overlay, nullptr);
    }
    void TearDown() override
    {
        for (NeighborLink* link : links)
            releaseObject(link);
        // The overlay goes after the links and before the base class takes the instance down.
        releaseObject(overlay);
        InstanceTestBase::TearDown();
    }
    NeighborLink* connect(int n, bool nearest = false)
    {
        // The hello flag is set by hand because no handshake takes place without flows. The
        // returned reference belongs to the test and is dropped in TearDown().
        NeighborLink* link
            = test::connectByHand(overlay, n, NeighborLink::kHelloSent | (nearest ? NeighborLink::kPeerNearest : 0));
        links.push_back(link);
        return link;
    }
    Bytes peerIdOfOwn() const
    {
        EndpointIdentity identity;
        identity.fromCertificate(&crypto->certificate());
        uint32_t length = 0;
        const uint8_t* id = identity.peerId(&length);
        // The ID is copied out because the pointer leads into the local identity, which ends with
        // this function.
        return Bytes(id, id + length);
    }
    void advance(int32_t ms)
    {
        // The clock moves in steps of 100 ms with the timers run after each, so a timer that sets
        // itself again fires at about the right times. An amount that is not a multiple of 100 is
        // rounded up.
        for (int32_t step = 0; step < ms; step += 100) {
            platform.clock += 100;
            instance->runTimers();
        }
    }

    Recorder events;
    GroupOverlay* overlay = nullptr;
    std::vector<NeighborLink*> links;
};

TEST_F(ExchangeTest, RoutingPicksTheNearestNearestModeNeighbourOrAnExactMatch)
{
    overlay->setReceiveMode(GroupOverlay::kExact);
    NeighborLink* exact = connect(1);
    Uint256 whole, wholeEnd, one;
    // An address other than the own one and the neighbour's, with the arc being the whole ring.
    Uint256::add(overlay->ringPosition(), exact->ringAddress(), whole);
    // Half the sum of the two positions is a point that belongs to neither. With positions 4 and
    // 10 it would be 7, and the arc from 7 round to 6 covers the ring.
    Uint256::halve(whole, whole);
    one.setOne();
    Uint256::subtract(whole, one, wholeEnd);
    Bytes message = bytesOf("hello");
    uint32_t length = static_cast<uint32_t>(message.size());
    // This node and its neighbour are both in exact mode and neither sits at this address, so
    // nobody may take the message.
    EXPECT_EQ(overlay->route(whole, whole, wholeEnd, message.data(), length), GroupOverlay::kNoRoute);
    // Distance 0 is taken even in exact mode; the hand-made link cannot send, hence the error.
    EXPECT_EQ(overlay->route(exact->ringAddress(), whole, wholeEnd, message.data(), length), GroupOverlay::kRouteError);
    // The own address is delivered here.
    EXPECT_EQ(
        overlay->route(overlay->ringPosition(), whole, wholeEnd, message.data(), length), GroupOverlay::kDeliveredHere);
    ASSERT_EQ(events.directed.size(), 1u);
    EXPECT_TRUE(events.directed[0].fromLocal);
    EXPECT_TRUE(Uint256::equals(events.directed[0].address, overlay->ringPosition()));
    // In nearest mode this node answers for any address when no neighbour is nearer; an arc that
    // leaves out the target has no route.
    overlay->setReceiveMode(GroupOverlay::kNearest);
    EXPECT_EQ(overlay->route(whole, whole, wholeEnd, message.data(), length), GroupOverlay::kDeliveredHere);
    EXPECT_EQ(overlay->route(whole, overlay->ringPosition(), overlay->ringPosition(), message.data(), length),
        GroupOverlay::kNoRoute);
    // A message for all neighbours that no link could take counts as having no route. Picking the
    // nearest clockwise does select a link, and its failure to send is an error.
    EXPECT_EQ(overlay->sendToNeighbor(GroupOverlay::kAllNeighbors, message.data(), length), GroupOverlay::kNoRoute);
    EXPECT_EQ(
        overlay->sendToNeighbor(GroupOverlay::kNearestClockwise, message.data(), length), GroupOverlay::kRouteError);
    // After closing, even the own address, delivered here a moment ago, gives an error.
    overlay->close();
    EXPECT_EQ(
        overlay->route(overlay->ringPosition(), whole, wholeEnd, message.data(), length), GroupOverlay::kRouteError);
}

TEST_F(ExchangeTest, APostingIsDeliveredOnceAndARejectedOneIsKeptButNotPassedOn)
{
    NeighborLink* first = connect(1);
    NeighborLink* second = connect(2);
    Bytes rejected = bytesOf("not for passing on");
    events.acceptPostings = false;
    EXPECT_TRUE(overlay->acceptPosting(rejected.data(), static_cast<uint32_t>(rejected.size()), first, false));
    EXPECT_EQ(events.postings.size(), 1u);
    // The refused posting keeps its record, yet neither link gets anything to announce.
    EXPECT_EQ(overlay->postingCount(), 1);
    EXPECT_FALSE(first->hasAnnouncements());
    EXPECT_FALSE(second->hasAnnouncements());

    events.acceptPostings = true;
    Bytes posting = bytesOf("a posting of some length");
    EXPECT_TRUE(overlay->acceptPosting(posting.data(), static_cast<uint32_t>(posting.size()), first, false));
    // The same bytes from the second neighbour are accepted without a second callback; they only
    // add that neighbour to the record's announcers.
    EXPECT_TRUE(overlay->acceptPosting(posting.data(), static_cast<uint32_t>(posting.size()), second, false));
    ASSERT_EQ(events.postings.size(), 2u);
    EXPECT_EQ(events.postings[1], posting);
    uint8_t id[8];
    // The ID is computed from the posting's bytes, so the record can be found without having kept
    // anything from the delivery.
    ASSERT_TRUE(overlay->postingId(posting.data(), static_cast<uint32_t>(posting.size()), id));
    PostedMessage* record = overlay->findOrCreatePosting(id, 8, false);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->hasAnnouncer(first));
    EXPECT_TRUE(record->hasAnnouncer(second));
    // The accepted posting is queued even on the link that brought it, unlike the refused one
    // above.
    EXPECT_TRUE(first->hasAnnouncements());

    // An announcement of 20 bytes names two postings; both wait for their fetch.
    Bytes announce(21, 0x44);
    announce[0] = NeighborLink::kAnnounce;
    // IDs are eight bytes long. Bytes 1 to 8 make the first and 9 to 16 the second, which this
    // byte sets apart from it; the last four bytes are too few for a third. Two records existed
    // before, so the count becomes 4.
    announce[9] = 0x45;
    first->onPostingControl(announce.data(), static_cast<uint32_t>(announce.size()));
    EXPECT_EQ(overlay->postingCount(), 4);
    EXPECT_EQ(overlay->fetchQueueLength(), 2);
    // Postings are forgotten five minutes after they were first heard of.
    advance(GroupOverlay::kPostingLifetime + 200);
    EXPECT_EQ(overlay->postingCount(), 0);
}

TEST_F(ExchangeTest, HaveAndWantExcludeEachOtherAndAnswersNeedAKnownRequest)
{
    overlay->changeHave(10, 20, true);
    // Adding numbers to one set takes them out of the other, so the later call wins: this one
    // empties have, and the next one empties want again.
    overlay->changeWant(10, 20, true);
    EXPECT_TRUE(overlay->have().isEmpty());
    overlay->changeHave(10, 20, true);
    EXPECT_TRUE(overlay->want().isEmpty());
    // The overlap 15 to 20 moves over to want, which leaves 10 to 14 in have.
    overlay->changeWant(15, 25, true);
    EXPECT_EQ(numbers(overlay->have()), (std::vector<uint64_t> { 10, 11, 12, 13, 14 }));
    EXPECT_EQ(overlay->want().lowest(), 15u);
    EXPECT_EQ(overlay->want().highest(), 25u);

    // Neither ID was handed out to the listener, so both calls fail and create no request.
    EXPECT_FALSE(overlay->denyRequestedObject(2));
    EXPECT_FALSE(overlay->writeRequestedObject(7, nullptr, 0));
    EXPECT_EQ(overlay->pendingRequestCount(), 0);
    EXPECT_EQ(numbers(overlay->have()).size(), 5u);

    // An object nobody asked this neighbour for changes nothing.
    NeighborLink* link = connect(1);
    uint8_t object[] = { NeighborLink::kObject, 16, 'x' };
    // 16 is in the want set, but no request for it went to this neighbour. Being wanted is not
    // enough for an object to be accepted.
    link->onReplicationMessage(object, sizeof object);
    EXPECT_TRUE(events.arrived.empty());
    EXPECT_FALSE(overlay->have().contains(16));
    EXPECT_TRUE(overlay->want().contains(16));
    // What a neighbour announces: one lone index, then ranges.
    uint8_t lone[] = { NeighborLink::kHave, 7 };
    link->onReplicationMessage(lone, sizeof lone);
    EXPECT_EQ(numbers(link->peerHas()), (std::vector<uint64_t> { 7 }));
    // The range 5 to 9 covers the lone 7 from before, so 7 is listed once.
    Bytes ranges = haveMessage({ { 5, 9 }, { 20, 20 } });
    link->onReplicationMessage(ranges.data(), static_cast<uint32_t>(ranges.size()));
    EXPECT_EQ(numbers(link->peerHas()), (std::vector<uint64_t> { 5, 6, 7, 8, 9, 20 }));
    // The neighbour holds 20, which lies in the wanted range 15 to 25, and that makes the link
    // interested.
    EXPECT_TRUE(link->interested());
}

TEST_F(ExchangeTest, WhatANeighbourAnnouncesOrAsksForIsBounded)
{
    NeighborLink* link = connect(1);
    // Ranges one apart: 70,000 announced, the first 65,536 kept.
    DataBuffer have;
    uint8_t type = NeighborLink::kHave;
    have.append(&type, 1);
    for (int i = 0; i < 70000; ++i) {
        // Each range is written as a gap and an extra length. A gap of 0 still leaves one number
        // out, because adjoining ranges would be one, so every pair of bytes costs the receiver a
        // range of its own.
        appendVlu(i == 0 ? 1 : 0, &have);
        appendVlu(0, &have);
    }
    link->onReplicationMessage(have.data(), have.length());
    EXPECT_EQ(link->peerHas().rangeCount(), NeighborLink::kPeerRangeLimit);
    // Requests past the waiting limit are refused at once.
    link->setFlags(NeighborLink::kMayRequest | NeighborLink::kRequestWaiting, 0);
    for (uint8_t i = 0; i < 20; ++i) {
        // The indices stay below 128, so each fits in one VLU byte and the whole request is two
        // bytes.
        uint8_t request[] = { NeighborLink::kRequest, i };
        link->onReplicationMessage(request, sizeof request);
    }
    EXPECT_EQ(link->pendingRequestCount(), NeighborLink::kPendingRequestLimit);
    // Announced posting IDs past the record limit are not taken.
    DataBuffer announce;
    type = NeighborLink::kAnnounce;
    announce.append(&type, 1);
    for (uint32_t i = 0; i < GroupOverlay::kPostingLimit + 10; ++i) {
        // The counter fills the last four bytes, which makes every ID distinct; a repeated one
        // would find its old record and not add to the count.
        uint8_t id[8] = { 0x70, 0, 0, 0, static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16),
            static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i) };
        announce.append(id, 8);
    }
    link->onPostingControl(announce.data(), announce.length());
    EXPECT_EQ(overlay->postingCount(), GroupOverlay::kPostingLimit);
    Bytes mine = bytesOf("one more posting here");
    // The limit holds for local postings too: with the table full, post() fails.
    EXPECT_FALSE(overlay->post(mine.data(), static_cast<uint32_t>(mine.size()), false));
}

TEST_F(ExchangeTest, RarestFirstCountsAreRefreshedAtMostEveryTenSeconds)
{
    NeighborLink* link = connect(1);
    Bytes ranges = haveMessage({ { 1, 3 } });
    link->onReplicationMessage(ranges.data(), static_cast<uint32_t>(ranges.size()));
    overlay->setStrategy(GroupOverlay::kLowestFirst);
    // Lowest first needs no counts, so none are taken. Choosing rarest first takes them at once,
    // and the repeated call right after uses the same ones.
    EXPECT_EQ(overlay->availabilityRefreshes(), 0);
    overlay->setStrategy(GroupOverlay::kRarestFirst);
    overlay->setStrategy(GroupOverlay::kRarestFirst);
    EXPECT_EQ(overlay->availabilityRefreshes(), 1);
    // 9.9 seconds is just short of the interval; the 100 ms added below reach ten seconds exactly,
    // and that is enough for a refresh.
    advance(9900);
    overlay->setStrategy(GroupOverlay::kRarestFirst);
    EXPECT_EQ(overlay->availabilityRefreshes(), 1);
    advance(100);
    overlay->setStrategy(GroupOverlay::kRarestFirst);
    EXPECT_EQ(overlay->availabilityRefreshes(), 2);
    IndexedList counted(retainCallback, releaseCallback);
    SequenceSet all;
    // The neighbour holds 1 to 3, so 0 to 4 splits into 0, 1 to 3 and 4, with counts 0, 1 and 0.
    all.addRange(0, 4);
    overlay->availability().countsFor(&all, &counted);
    ASSERT_EQ(counted.count(), 3);
    // next(0) gives the first entry, so the second step lands on the range 1 to 3, held by one
    // neighbour.
    EXPECT_EQ(static_cast<CountedRange*>(counted.objectAt(counted.next(counted.next(0))))->count, 1u);
}

TEST_F(ExchangeTest, AKeepaliveClosesAnUnwantedLinkOnlyFrom45SecondsOn)
{
    for (int32_t wait : { 44, 45 }) {
        SCOPED_TRACE(wait);
        // The wait doubles as the seed of the peer ID, so the two rounds use different members.
        Bytes id = peerIdOf(wait);
        // A member whose last link failed is not wanted while its backoff runs.
        advance(1000);
        OverlayPeer* peer = overlay->findPeer(id.data(), 32, true);
        // A failure just now with the longest backoff keeps the member unwanted for the whole
        // round.
        peer->lastFailure = instance->seconds();
        peer->backoff = OverlayPeer::kMaxBackoff;
        auto* link = new NeighborLink(overlay, id.data(), 32);
        links.push_back(link);
        link->setFlags(NeighborLink::kEstablished | NeighborLink::kHelloSent, 0);
        uint8_t keepalive = NeighborLink::kKeepalive;
        // This first keepalive comes one second before the wait is over, at 43 or 44 seconds, and
        // must leave the link open.
        advance(wait * 1000 - 1000);
        link->onControlMessage(&keepalive, 1);
        EXPECT_FALSE(link->isClosed());
        advance(1000);
        link->onControlMessage(&keepalive, 1);
        EXPECT_EQ(link->isClosed(), wait == 45);
        // In the round of 44 the link is still open here, and one more second brings it to 45 and
        // closes it.
        if (!link->isClosed()) {
            advance(1000);
            link->onControlMessage(&keepalive, 1);
            EXPECT_TRUE(link->isClosed());
        }
    }
}

TEST_F(ExchangeTest, MemberListsTakeMembersUpToTheAgeLimitWithEightAddressesEach)
{
    NeighborLink* link = connect(1);
    advance(5000);
    DataBuffer message;
    ASSERT_TRUE(appendMemberListHeader(false, true, nullptr, nullptr, &message));
    // Written by hand: nine addresses for member 2 (a writer of this system sends eight).
    Bytes taken = peerIdOf(2), old = peerIdOf(3);
    DataBuffer addresses;
    for (uint8_t i = 1; i <= 9; ++i) {
        // One address in wire form: leading byte 0 for IPv4 with origin 0, then 10.0.0.i, then
        // port 0x1000, which is 4096.
        uint8_t encoded[] = { 0x00, 10, 0, 0, i, 0x10, 0x00 };
        addresses.append(encoded, sizeof encoded);
    }
    // An entry is the ID's length, the ID, the age and an option list. The 0 written last ends the
    // options, and without it the next entry would be read as more of them.
    appendVlu(32, &message);
    message.append(taken.data(), 32);
    // An age of exactly 3600 is still taken; the next member's 3601 is one too many.
    appendVlu(3600, &message);
    appendOption(10, addresses.data(), addresses.length(), &message);
    appendVlu(0, &message);
    ASSERT_TRUE(appendMemberEntry(old.data(), 32, 3601, nullptr, &message));
    // The own peer ID is never taken as a member.
    Bytes own = peerIdOfOwn();
    ASSERT_TRUE(appendMemberEntry(own.data(), static_cast<uint32_t>(own.size()), 0, nullptr, &message));
    // The count is taken first because the link made above may already have added to it. Of the
    // three entries in the message, one may raise it.
    int32_t before = overlay->memberCount();
    link->onControlMessage(message.data(), message.length());
    EXPECT_TRUE(link->peerOverloaded());
    OverlayPeer* member = overlay->findPeer(taken.data(), 32, false);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->addresses().count(), 8);
    EXPECT_EQ(overlay->findPeer(old.data(), 32, false), nullptr);
    EXPECT_EQ(overlay->memberCount(), before + 1);
}

// A stream as the engine would register it: what the overlay told it.
class FakeStream : public OverlayStream {
public:
    void addNeighbor(NeighborLink* link) override { neighbours.push_back(link); }
    // Departures go into their own list and neighbours is left alone, so its size counts arrivals
    // and not the links present.
    void removeNeighbor(NeighborLink* link) override { removed.push_back(link); }
    void startIfUnclaimed() override { ++starts; }
    bool isClosed() const override { return closed; }
    // A stream released without having been closed still gives back the flows it holds.
    ~FakeStream() override { close(); }
    // As a stream must: the flows it took close with it.
    void close() override
    {
        closed = true;
        for (ReceiveFlow* flow : flows) {
            flow->close();
            releaseObject(flow);
        }
        // Clearing the list makes a second close() harmless, which matters because the destructor
        // calls it again.
        flows.clear();
    }
    bool bindControlFlow(NeighborLink* link, ReceiveFlow* flow, const uint8_t* message, uint32_t length) override
    {
        (void)link;
        // The stream keeps its own reference to the flow until close(). Returning true tells the
        // overlay that the flow has been taken.
        flows.push_back(retainObject(flow));
        bound.emplace_back(message, message + length);
        return true;
    }
    std::vector<ReceiveFlow*> flows;
    std::vector<NeighborLink*> neighbours;
    std::vector<Bytes> bound;
    std::vector<NeighborLink*> removed;
    int starts = 0;
    bool closed = false;
};

// Descriptors are "S" and a 32-byte ID.
class FakeFactory : public OverlayStreamFactory {
public:
    OverlayStream* makePublisher(GroupOverlay*, const uint8_t* id, const uint8_t*, uint32_t) override
    {
        // The overlay chooses the ID of a published stream; it is saved here so that a test can
        // look the stream up by it.
        publishedIds.emplace_back(id, id + 32);
        return new FakeStream();
    }
    OverlayStream* makeSubscriber(GroupOverlay*, const uint8_t* descriptor, uint32_t length, DataBuffer* id) override
    {
        if (length != 33 || descriptor[0] != 'S')
            return nullptr;
        // The ID appended here is what the overlay files the stream under, so the same descriptor
        // leads to the same stream again.
        id->append(descriptor + 1, 32);
        return new FakeStream();
    }
    std::vector<Bytes> publishedIds;
};

TEST_F(ExchangeTest, TheStreamRegistryHoldsEachStreamOnceWithTheNeighbours)
{
    FakeFactory factory;
    NeighborLink* link = connect(1);
    // Publishing needs a factory to make the stream and fails until one is set.
    EXPECT_EQ(overlay->publishStream(nullptr, 0), nullptr);
    overlay->setStreamFactory(&factory);
    auto* published = static_cast<FakeStream*>(overlay->publishStream(nullptr, 0));
    ASSERT_NE(published, nullptr);
    ASSERT_EQ(factory.publishedIds.size(), 1u);
    EXPECT_EQ(overlay->findStream(factory.publishedIds[0].data(), 32), published);
    // Links that exist when the stream is registered are reported to it at once, and later ones as
    // they connect.
    EXPECT_EQ(published->neighbours, std::vector<NeighborLink*> { link });
    NeighborLink* second = connect(2);
    EXPECT_EQ(published->neighbours.size(), 2u);
    second->close();
    EXPECT_EQ(published->removed, std::vector<NeighborLink*> { second });

    // By default an announced stream is closed and forgotten.
    Bytes descriptor(33, 0x21);
    descriptor[0] = 'S';
    OverlayStream* dropped = overlay->announceStream(descriptor.data(), 33);
    ASSERT_NE(dropped, nullptr);
    EXPECT_TRUE(dropped->isClosed());
    // Only the published stream is left in the registry.
    EXPECT_EQ(overlay->streamCount(), 1);
    // announceStream() hands its caller a reference even when the group has closed the stream, so
    // the object could still be read above and has to be released here.
    releaseObject(dropped);
    Bytes bad = bytesOf("not a descriptor");
    EXPECT_EQ(overlay->announceStream(bad.data(), static_cast<uint32_t>(bad.size())), nullptr);
    releaseObject(published);
}

TEST_F(ExchangeTest, AnAnnouncedStreamKeptByTheGroupStartsAndIsFoundAgain)
{
    // The overlay keeps a pointer to this listener, so it is declared before the group and
    // outlives it.
    Recorder keeping;
    keeping.keepStreams = true;
    GroupOverlay* group = instance->joinGroupOverlay("group-2", nullptr, &keeping, nullptr);
    ASSERT_NE(group, nullptr);
    FakeFactory factory;
    group->setStreamFactory(&factory);
    Bytes descriptor(33, 0x33);
    descriptor[0] = 'S';
    auto* stream = static_cast<FakeStream*>(group->announceStream(descriptor.data(), 33));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(keeping.announced.size(), 1u);
    EXPECT_EQ(stream->starts, 1);
    // The same descriptor again returns the registered stream with one more reference. The group
    // is not asked a second time, and no second entry appears.
    OverlayStream* again = group->announceStream(descriptor.data(), 33);
    EXPECT_EQ(again, stream);
    EXPECT_EQ(keeping.announced.size(), 1u);
    EXPECT_EQ(group->streamCount(), 1);
    releaseObject(again);
    // Closing the group closes its streams and empties the registry. The test's own reference
    // keeps the stream readable for the check.
    group->close();
    EXPECT_TRUE(stream->closed);
    EXPECT_EQ(group->streamCount(), 0);
    releaseObject(stream);
    releaseObject(group);
}

// --- Two endpoints linked over the simulated network ---

class ExchangeLinkTest : public test::SessionFixture {
protected:
    void TearDown() override
    {
        // The overlays belong to the two endpoints, so they are released before the base class
        // takes those down.
        releaseObject(groupA);
        releaseObject(groupB);
        groupA = groupB = nullptr;
        // Some tests call TearDown() and SetUp() in a loop, so logs and answers go back to their
        // defaults for the next round.
        recA = Recorder();
        recB = Recorder();
        SessionFixture::TearDown();
    }
    IndexedList* addressesOfB(int32_t origin)
    {
        auto* list = new IndexedList(retainCallback, releaseCallback);
        auto* address = new NetAddress();
        address->copyFrom(&b->address);
        address->setOrigin(origin);
        list->append(address);
        // The list holds its own reference to the address. The list itself is the caller's to
        // release.
        releaseObject(address);
        return list;
    }
    void join()
    {
        // Both sides join under the same name, which is what makes them members of one group.
        groupA = a->instance->joinGroupOverlay("group-1", nullptr, &recA, nullptr);
        groupB = b->instance->joinGroupOverlay("group-1", nullptr, &recB, nullptr);
        ASSERT_NE(groupA, nullptr);
        ASSERT_NE(groupB, nullptr);
    }
    void link()
    {
        EndpointIdentity identityB;
        ASSERT_TRUE(identityB.fromCertificate(&b->crypto->certificate()));
        IndexedList* list = addressesOfB(0);
        EXPECT_TRUE(groupA->addPeer(&identityB, list, GroupOverlay::kConnect));
        releaseObject(list);
        pump();
        ASSERT_EQ(groupA->neighborCount(), 1);
        ASSERT_EQ(groupB->neighborCount(), 1);
        // These pointers carry no reference; a test that closes a link and still needs one of its
        // flows retains that flow first.
        atA = groupA->neighbours()[0];
        atB = groupB->neighbours()[0];
    }
    // A holds [first, last] and answers as told, B wants the same, and A lets B request.
    void replicate(uint64_t first, uint64_t last, Recorder::Answer answer)
    {
        join();
        link();
        // The answer is set before any number is announced, so the first request already meets it.
        recA.answer = answer;
        groupA->changeHave(first, last, true);
        groupB->changeWant(first, last, true);
        pump();
        // What A holds and B's interest in it have crossed by now, so A already knows B as an
        // interested neighbour when it lets requesters in.
        a->instance->existingOverlayManager()->admitRequesters();
    }
    // Time in steps of 50 ms, the traffic moved after each.
    void run(int32_t ms)
    {
        // One big step would run every timer before a single datagram moved. Small steps let
        // answers arrive between the timers, as they would on a network.
        for (int32_t t = 0; t < ms; t += 50) {
            advance(50);
            pump();
        }
    }

    Recorder recA, recB;
    GroupOverlay* groupA = nullptr;
    GroupOverlay* groupB = nullptr;
    NeighborLink* atA = nullptr;
    NeighborLink* atB = nullptr;
};

TEST_F(ExchangeLinkTest, LinkedMembersExchangeMemberListsAndTheirObservedAddresses)
{
    join();
    // A knows a third member with nine addresses before linking.
    Bytes third = peerIdOf(9);
    OverlayPeer* known = groupA->findPeer(third.data(), 32, true);
    IndexedList nine(retainCallback, releaseCallback);
    for (uint8_t i = 1; i <= 9; ++i) {
        // The address 10.0.0.i with port 0x1000 + i, so all nine differ in both parts.
        uint8_t storage[16] = { 16, NetAddress::kIPv4, 0x10, i, 10, 0, 0, i };
        auto* address = new NetAddress();
        address->assign(storage);
        nine.append(address);
        releaseObject(address);
    }
    // The addresses are set before linking, so they are in the member list that A sends when the
    // link comes up. Of the nine, eight reach B.
    groupA->setPeerAddresses(known, &nine, true);
    link();
    OverlayPeer* learnt = groupB->findPeer(third.data(), 32, false);
    ASSERT_NE(learnt, nullptr);
    EXPECT_EQ(learnt->addresses().count(), 8);
    // Each side saw the other's address and told it.
    ASSERT_NE(atA->observedAddress(), nullptr);
    // This is A's own address as B saw it and reported it back.
    EXPECT_TRUE(atA->observedAddress()->equals(&a->address));
    IndexedList advertised(retainCallback, releaseCallback);
    groupA->addressesToAdvertise(&advertised);
    ASSERT_GE(advertised.count(), 1);
    // The observed address comes first in what A advertises to others.
    EXPECT_TRUE(static_cast<NetAddress*>(advertised.first())->equals(&a->address));
    Bytes idA = peerIdOfSide(*a);
    OverlayPeer* recordOfA = groupB->findPeer(idA.data(), 32, false);
    ASSERT_NE(recordOfA, nullptr);
    ASSERT_GE(recordOfA->addresses().count(), 1);
    EXPECT_TRUE(static_cast<NetAddress*>(recordOfA->addresses().first())->equals(&a->address));

    // A member B hears of later reaches A when A's maintenance pass asks B for its list.
    Bytes later = peerIdOf(10);
    // Learning of a member sends nothing by itself, which is why A still does not know it after
    // the pump.
    groupB->touch(groupB->findPeer(later.data(), 32, true), b->instance->seconds());
    pump();
    EXPECT_EQ(groupA->findPeer(later.data(), 32, false), nullptr);
    groupA->maintain();
    pump();
    EXPECT_NE(groupA->findPeer(later.data(), 32, false), nullptr);
}

TEST_F(ExchangeLinkTest, ARoutedMessageReachesTheNeighbourNearestItsAddress)
{
    join();
    link();
    Bytes message = bytesOf("to the nearest member");
    uint32_t length = static_cast<uint32_t>(message.size());
    // The address of A's link is B's position on the ring. As both ends of the arc it leaves B as
    // the only possible receiver.
    const Uint256& target = atA->ringAddress();
    EXPECT_EQ(groupA->route(target, target, target, message.data(), length), GroupOverlay::kSentOn);
    EXPECT_EQ(groupA->sendToNeighbor(GroupOverlay::kAllNeighbors, message.data(), length), GroupOverlay::kSentOn);
    pump();
    ASSERT_EQ(recB.directed.size(), 2u);
    EXPECT_FALSE(recB.directed[0].fromLocal);
    // The listener gets the position of the sender, A, and not the address the message was routed
    // to.
    EXPECT_TRUE(Uint256::equals(recB.directed[0].address, groupA->ringPosition()));
    EXPECT_EQ(recB.directed[1].data, message);
    // Over the whole ring, the point just past B: B is nearest while in nearest mode; in exact mode
    // A takes it, and with both exact nobody does, though B's own address still reaches B.
    Uint256 past, one;
    one.setOne();
    Uint256::add(target, one, past);
    // The arc from one past B round to B takes in every point. Seen from its start A is some way
    // along, yet B, one step behind the target, is nearer.
    EXPECT_EQ(groupA->route(past, past, target, message.data(), length), GroupOverlay::kSentOn);
    // B has to tell A about its new mode, so A's view of the neighbour changes only with the pump.
    groupB->setReceiveMode(GroupOverlay::kExact);
    pump();
    EXPECT_FALSE(atA->peerNearest());
    EXPECT_EQ(groupA->route(past, past, target, message.data(), length), GroupOverlay::kDeliveredHere);
    groupA->setReceiveMode(GroupOverlay::kExact);
    EXPECT_EQ(groupA->route(past, past, target, message.data(), length), GroupOverlay::kNoRoute);
    EXPECT_EQ(groupA->route(target, past, target, message.data(), length), GroupOverlay::kSentOn);
    pump();
    // B received two messages at first, then one for the point past it and one for its own
    // address. A kept the single message it delivered to itself.
    EXPECT_EQ(recB.directed.size(), 4u);
    EXPECT_EQ(recA.directed.size(), 1u);
}

TEST_F(ExchangeLinkTest, SmallPostingsGoWholeLargerOnesAreAnnouncedAndFetched)
{
    join();
    link();
    // 16 bytes is the largest posting sent whole. It travels on the data flow, and no control flow
    // is opened for it.
    Bytes small(16, 's');
    ASSERT_TRUE(groupA->post(small.data(), 16, false));
    run(300);
    ASSERT_EQ(recB.postings.size(), 1u);
    EXPECT_EQ(recB.postings[0], small);
    EXPECT_NE(atA->postingDataOut(), nullptr);
    EXPECT_EQ(atA->postingControlOut(), nullptr);
    // B passed it on to nobody: its only neighbour sent it.
    EXPECT_EQ(recA.postings.size(), 0u);

    Bytes large(17, 'l');
    ASSERT_TRUE(groupA->post(large.data(), 17, false));
    run(300);
    EXPECT_NE(atA->postingControlOut(), nullptr);
    // After 300 ms the announcement is out, but the posting itself has not arrived; the longer run
    // below covers B's request and A's answer.
    EXPECT_EQ(recB.postings.size(), 1u);
    run(500);
    ASSERT_EQ(recB.postings.size(), 2u);
    EXPECT_EQ(recB.postings[1], large);
    // B opened its own control flow to ask for the posting.
    EXPECT_NE(atB->postingControlOut(), nullptr);
    EXPECT_EQ(recA.postings.size(), 0u);

    // A request for a posting B never heard of is answered "not available": A stops waiting.
    uint8_t unknown[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // The record is made by hand for an ID that was never announced. While the request is out the
    // link is noted as its fetcher; the refusal clears both the fetcher and the timer, which frees
    // the record for another neighbour.
    PostedMessage* posting = groupA->findOrCreatePosting(unknown, 8, true);
    ASSERT_TRUE(atA->requestPosting(posting));
    EXPECT_EQ(posting->fetcher(), atA);
    pump();
    EXPECT_EQ(posting->fetcher(), nullptr);
    EXPECT_EQ(posting->fetchTimer(), nullptr);
    LinkTraffic traffic;
    groupA->traffic(&traffic);
    EXPECT_GT(traffic.postingDataOut, 0);
    EXPECT_GT(traffic.postingControlOut, 0);
}

TEST_F(ExchangeLinkTest, ObjectsSpreadOncePerRequestLowestFirst)
{
    replicate(1, 10, Recorder::kServe);
    EXPECT_TRUE(atB->interested());
    EXPECT_TRUE(atA->peerInterested());
    EXPECT_TRUE(atA->mayRequest());
    run(500);
    // Exact equality shows both the order and that no object was asked for twice.
    EXPECT_EQ(recA.requests, (std::vector<uint64_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ(recB.arrived, recA.requests);
    // Objects arrive from 1 upwards, so position 6 holds object 7.
    EXPECT_EQ(recB.arrivedData[6], bytesOf("object-7"));
    EXPECT_EQ(numbers(groupB->have()).size(), 10u);
    EXPECT_TRUE(groupB->want().isEmpty());
    EXPECT_TRUE(groupB->inProgress().isEmpty());
    // B told A what it now holds.
    EXPECT_EQ(numbers(atA->peerHas()).size(), 10u);
    LinkTraffic traffic;
    groupA->traffic(&traffic);
    EXPECT_GT(traffic.replicationOut, 0);
}

TEST_F(ExchangeLinkTest, FourRequestsAreOutstandingAndOneIsServedAtATime)
{
    replicate(1, 10, Recorder::kKeep);
    run(300);
    // Four is as many as B has outstanding on one link. At A one of them is with the application
    // and three wait on the link, which makes up the four.
    EXPECT_EQ(numbers(atB->requested()), (std::vector<uint64_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(groupA->pendingRequestCount(), 1);
    EXPECT_EQ(atA->pendingRequestCount(), 3);
    EXPECT_EQ(recA.requests.size(), 1u);
    // Each answer lets the next request in.
    Bytes object = bytesOf("one");
    ASSERT_TRUE(groupA->writeRequestedObject(recA.kept[0], object.data(), 3));
    run(300);
    EXPECT_EQ(recB.arrived, (std::vector<uint64_t> { 1 }));
    // Object 1 has arrived, so B's window moves on to 5, while A hands its second request to the
    // application.
    EXPECT_EQ(numbers(atB->requested()), (std::vector<uint64_t> { 2, 3, 4, 5 }));
    EXPECT_EQ(recA.requests.size(), 2u);
}

TEST_F(ExchangeLinkTest, AClosedLinksReplicationFlowWaitsForItsAnswers)
{
    replicate(1, 10, Recorder::kKeep);
    run(300);
    ASSERT_EQ(numbers(atB->requested()).size(), 4u);
    // The flow is retained because the link is about to close, and it must be examined after that.
    ReceiveFlow* lingering = retainObject(atB->replicationIn());
    ASSERT_NE(lingering, nullptr);
    atB->close();
    // The flow stays for the answers still to come: the one A gives now arrives and counts; when A's
    // link goes too, what was left outstanding failed here.
    EXPECT_TRUE(lingering->isOpen());
    Bytes object = bytesOf("late");
    ASSERT_TRUE(groupA->writeRequestedObject(recA.kept[0], object.data(), 4));
    run(1000);
    EXPECT_EQ(recB.arrived, (std::vector<uint64_t> { 1 }));
    // Of the four outstanding objects 1 was answered in time, so 2, 3 and 4 are reported as
    // failed.
    EXPECT_EQ(recB.failed, (std::vector<uint64_t> { 2, 3, 4 }));
    EXPECT_FALSE(lingering->isOpen());
    EXPECT_TRUE(groupB->inProgress().isEmpty());
    releaseObject(lingering);
}

TEST_F(ExchangeLinkTest, AStreamControlFlowWaitsAtItsLinkUntilItsStreamTakesIt)
{
    struct Case {
        const char* name;
        bool parses;
        bool keep;
        bool bound;
    };
    const Case cases[] = {
        { "taken by the stream it names", true, true, true },
        { "a descriptor that does not parse", false, true, false },
        { "a stream the group closed", true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs fresh endpoints, so the set-up is undone and repeated by hand. The
        // framework's own TearDown() then serves the last round.
        TearDown();
        SetUp();
        join();
        FakeFactory factory;
        groupA->setStreamFactory(&factory);
        recA.keepStreams = c.keep;
        link();
        // B opens a multicast control flow by hand and ties it to the control flow it receives
        // from A. The descriptor written below is its first message.
        SendFlow* control = b->instance->overlayManager()->openGroupFlow(OverlayManager::kMulticastControlKind,
            atB->controlIn(), nullptr, 0, nullptr, 65536, 1, b->instance->overlayManager());
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->associateWith(atB->controlIn()));
        Bytes descriptor(33, 0x5c);
        // Any first letter other than 'S' makes FakeFactory return no stream, so the group is not
        // told of anything.
        descriptor[0] = c.parses ? 'S' : 'X';
        ASSERT_TRUE(control->write(descriptor.data(), 33, nullptr));
        pump();
        EXPECT_EQ(atA->waitingStreamFlows(), 0);
        EXPECT_EQ(groupA->streamCount(), c.bound ? 1 : 0);
        ASSERT_EQ(recA.announced.size(), c.parses ? 1u : 0u);
        if (c.bound) {
            // The recorded pointer has no reference of its own. It is followed only in the case
            // where the group still holds the stream.
            EXPECT_EQ(static_cast<FakeStream*>(recA.announced[0])->bound.size(), 1u);
        }
        // A flow that no stream took is closed by A, and the sender sees that on its end.
        EXPECT_EQ(control->isOpen(), c.bound);
        // The link itself stays.
        EXPECT_EQ(groupA->neighborCount(), 1);
        control->close();
        releaseObject(control);
        // The factory lives for one round only, so the group is closed while the factory still
        // exists.
        groupA->close();
    }
}

TEST_F(ExchangeLinkTest, ThreeRefusalsStopTheNeighboursRequests)
{
    // With a single object in play, the repeated requests are all for number 1: a refused object
    // goes back to being wanted and is asked for again.
    replicate(1, 1, Recorder::kDeny);
    run(500);
    // Three refusals reached B as 0x19, then 0x16; a request that crossed the 0x16 was refused
    // without the application.
    EXPECT_EQ(recA.requests.size(), 3u);
    EXPECT_EQ(atA->denials(), 3u);
    EXPECT_FALSE(atA->mayRequest());
    EXPECT_FALSE(atB->peerAllowsRequests());
    // The request that crossed the stop message may add a failure of its own, so the count has a
    // lower bound only.
    EXPECT_GE(recB.failed.size(), 3u);
    EXPECT_TRUE(groupB->inProgress().isEmpty());
    // Allowed again, B asks again.
    a->instance->existingOverlayManager()->admitRequesters();
    // The new answer has to be in place before time moves on and B's next request arrives.
    recA.answer = Recorder::kServe;
    run(300);
    EXPECT_EQ(recB.arrived, (std::vector<uint64_t> { 1 }));
}

TEST_F(ExchangeLinkTest, RarestFirstRequestsTheLeastAvailableObject)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<uint64_t, uint64_t>> otherHas;
        uint64_t first;
    };
    // A holds 1 to 3 and 7. If the other neighbour has 1 to 3 only, those count two and 7 counts
    // one, so 7 goes first. If it has 7 as well, all count two and the lowest number wins.
    const Case cases[] = {
        { "7 is rarer", { { 1, 3 } }, 7 },
        { "equal counts: the earliest", { { 1, 3 }, { 7, 7 } }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        join();
        link();
        // Keeping the requests unanswered leaves B's first choice at the front of the log.
        recA.answer = Recorder::kKeep;
        groupA->changeHave(1, 3, true);
        groupA->changeHave(7, 7, true);
        pump();
        // A second neighbour of B, made by hand, announced its own objects.
        NeighborLink* other = test::connectByHand(groupB, 5, NeighborLink::kHelloSent);
        Bytes have = haveMessage(c.otherHas);
        other->onReplicationMessage(have.data(), static_cast<uint32_t>(have.size()));
        // The strategy is set after both neighbours have announced their objects. The counts are
        // taken at this moment and stand for ten seconds, so anything announced later would be
        // missing from the choice.
        groupB->setStrategy(GroupOverlay::kRarestFirst);
        groupB->changeWant(1, 10, true);
        pump();
        a->instance->existingOverlayManager()->admitRequesters();
        run(200);
        ASSERT_FALSE(recA.requests.empty());
        EXPECT_EQ(recA.requests[0], c.first);
        // The hand-made link is the test's own, so it is closed and released before the group
        // goes.
        other->close();
        releaseObject(other);
    }
}

TEST_F(ExchangeLinkTest, ARelayAddressIsTriedFiveSecondsAfterOpening)
{
    struct Case {
        int32_t origin;
        int32_t silentFor;
    };
    // Origin 0 is tried immediately, while the relay address with origin 3 must stay silent for
    // the whole delay.
    const Case cases[] = { { 0, 0 }, { 3, NeighborLink::kRelayDelay } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        TearDown();
        SetUp();
        join();
        Bytes idB = peerIdOfSide(*b);
        OverlayPeer* peer = groupA->findPeer(idB.data(), 32, true);
        IndexedList* list = addressesOfB(c.origin);
        groupA->setPeerAddresses(peer, list, true);
        releaseObject(list);
        ASSERT_TRUE(groupA->ensureLink(idB.data(), 32));
        // Looks through the datagrams A has sent for B's port without delivering them, so it shows
        // whether A has tried the address before any answer is possible.
        auto sentToB = [this]() {
            a->settle();
            bool any = false;
            for (auto& datagram : a->platform.sent)
                any = any || datagram.port == b->port;
            return any;
        };
        if (c.silentFor) {
            // One millisecond short of the delay nothing may have gone out; the next millisecond
            // sends.
            advance(c.silentFor - 1);
            EXPECT_FALSE(sentToB());
            advance(1);
        }
        EXPECT_TRUE(sentToB());
        pump();
        EXPECT_EQ(groupA->neighborCount(), 1);
    }
}

TEST_F(ExchangeLinkTest, ClosingALinkClosesItsFlowsOnBothSides)
{
    join();
    link();
    groupA->changeHave(1, 2, true);
    groupB->changeWant(1, 2, true);
    // 40 bytes is above the limit for whole postings, so this one is announced. With the objects
    // and the routed message, the link now has several kinds of flow open.
    Bytes large(40, 'p');
    groupA->post(large.data(), 40, false);
    Bytes message = bytesOf("routed");
    groupA->sendToNeighbor(GroupOverlay::kAllNeighbors, message.data(), static_cast<uint32_t>(message.size()));
    run(200);
    // Both flows are retained so that their state can be read after the link that owned them is
    // gone.
    SendFlow* routing = retainObject(atA->routingOut());
    SendFlow* replication = retainObject(atA->replicationOut());
    ASSERT_NE(routing, nullptr);
    ASSERT_NE(replication, nullptr);
    // Only B closes. A has to learn of it over the network and close its own side.
    atB->close();
    run(200);
    EXPECT_EQ(groupA->neighborCount(), 0);
    EXPECT_EQ(groupB->neighborCount(), 0);
    EXPECT_FALSE(routing->isOpen());
    EXPECT_FALSE(replication->isOpen());
    releaseObject(routing);
    releaseObject(replication);
}

} // namespace
} // namespace tapestry
