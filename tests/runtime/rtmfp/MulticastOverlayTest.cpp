/*
 * Plays a published stream through a whole group: four members joined in a chain, with real
 * sessions, links and flows between them. A publishes, the stream is announced from member to
 * member, and a Member starts its copy on announcement and collects what that copy delivers. Since
 * A is linked to B alone, whatever D plays has been relayed by B and C. Time moves in small steps
 * with the network pumped after each, so announcements, pushes and fetches need enough run time
 * before results are compared. The last test covers the stream descriptor by itself, without a
 * network.
 */
#include "OverlayPeers.h"
#include "SessionFixture.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/MulticastOverlayStream.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;

// A member's group layer: keeps every announced stream, plays it and records what it delivers.
struct Member : GroupOverlayListener {
    // The stream is started inside the announcement, so delivery can begin with the first fragment
    // that arrives. The retained reference is given back by drop().
    void onStreamAnnounced(GroupOverlay*, void*, OverlayStream* stream) override
    {
        auto* played = dynamic_cast<GroupStream*>(stream);
        ASSERT_NE(played, nullptr);
        streams.push_back(retainObject(played));
        EXPECT_TRUE(played->start());
    }
    // The handle is an untyped pointer, so the comparison needs the exact type that was passed in:
    // with several base classes, the address of a base part can differ from that of the object.
    void onStreamMessage(GroupOverlay*, void*, OverlayStream* stream, void* userHandle, const uint8_t* data,
        uint32_t length, uint64_t, uint32_t) override
    {
        // A played stream delivers with itself as the handle.
        EXPECT_EQ(userHandle, static_cast<void*>(dynamic_cast<MulticastOverlayStream*>(stream)));
        messages.emplace_back(data, data + length);
    }
    void onStreamStatus(GroupOverlay*, void*, OverlayStream*, void*, int32_t status) override
    {
        statuses.push_back(status);
    }
    // Must run while the groups still exist, so TearDown calls it first. Clearing the list makes a
    // second call harmless.
    void drop()
    {
        for (GroupStream* stream : streams)
            releaseObject(stream);
        streams.clear();
    }

    std::vector<GroupStream*> streams;
    std::vector<Bytes> messages;
    std::vector<int32_t> statuses;
};

// Four members of one group on the simulated network, linked in a chain A - B - C - D.
class MulticastOverlayTest : public test::SessionFixture {
protected:
    // Also the number of entries of sides() used here: 0 is A and publishes, 1 to 3 are B, C and D
    // and play.
    static constexpr int kMembers = 4;

    void SetUp() override
    {
        test::SessionFixture::SetUp();
        c = std::make_unique<test::Side>(4003);
        d = std::make_unique<test::Side>(4004);
        setClock(10000);
        for (int i = 0; i < kMembers; ++i) {
            members.push_back(std::make_unique<Member>());
            GroupOverlay* group
                = sides()[i]->instance->joinGroupOverlay("stream-group", nullptr, members[i].get(), nullptr);
            ASSERT_NE(group, nullptr);
            group->setStreamFactory(&factory);
            groups.push_back(group);
        }
        // Connects 0-1, 1-2 and 2-3 and nothing else, which leaves the path along the chain as the
        // one way to reach D.
        for (int i = 0; i + 1 < kMembers; ++i)
            connect(i, i + 1);
    }
    void TearDown() override
    {
        // The order follows the pointers: members give up their streams first, then the groups
        // close. The Member objects go last, because the groups hold them as plain listener
        // pointers.
        for (auto& member : members)
            member->drop();
        for (GroupOverlay* group : groups) {
            group->close();
            releaseObject(group);
        }
        groups.clear();
        test::SessionFixture::TearDown();
        members.clear();
        // The loss settings are put back here because a test may call TearDown() and SetUp() in
        // its middle, and the new links must come up without loss.
        dropEvery = 0;
        lossDraw = 1;
        dropped = 0;
    }

    // Gives one side the other's identity and address, then pumps until the link is up. Only the
    // from side calls addPeer; the far side learns of the link from the handshake.
    void connect(int from, int to)
    {
        EndpointIdentity identity;
        ASSERT_TRUE(identity.fromCertificate(&sides()[to]->crypto->certificate()));
        auto* list = new IndexedList(retainCallback, releaseCallback);
        auto* address = new NetAddress();
        address->copyFrom(&sides()[to]->address);
        // The list was built with retain and release callbacks and keeps its own reference, so the
        // local one to the address is dropped right after the append.
        list->append(address);
        releaseObject(address);
        EXPECT_TRUE(groups[from]->addPeer(&identity, list, GroupOverlay::kConnect));
        releaseObject(list);
        pump();
        NeighborLink* link = groups[from]->findLink(peerIdOf(to).data(), 32);
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->isEstablished());
    }
    Bytes peerIdOf(int i) { return test::peerIdOfSide(*sides()[i]); }
    // Moves in steps of 50 ms and pumps after each, so a reply can set off the next timer within
    // the same run. Other lengths are rounded up: 120 takes three steps, 150 ms.
    void run(int32_t ms)
    {
        for (int32_t t = 0; t < ms; t += 50) {
            advance(50);
            pump();
        }
    }

    // A stream published at A as a group handle publishes it.
    GroupStream* publish()
    {
        GroupStream* stream = groups[0]->createPublisher("live");
        EXPECT_NE(stream, nullptr);
        if (stream) {
            // Both values are larger than the 29900 ms of clock time that publishing 40 messages
            // takes, so neither a timeout nor a heartbeat should get into the comparison of
            // messages.
            stream->setStreamTimeout(300000);
            stream->setHeartbeat(60000);
            EXPECT_TRUE(stream->start());
            // The checks in this function are EXPECT ones, since ASSERT needs a function returning
            // void; the null test above therefore guards the calls.
            EXPECT_EQ(stream->streamName(), "live");
        }
        return stream;
    }
    // Sizes follow 1 + (i * 397) % 3500: message 0 has 1 byte, message 8 has 3177 and needs four
    // fragments of at most 1024, message 9 wraps to 74. The bytes start at i * 31, so messages
    // differ in content as well as in length.
    static Bytes message(int i)
    {
        // Sizes from one byte to several fragments.
        size_t size = 1 + static_cast<size_t>(i) * 397 % 3500;
        Bytes out(size);
        for (size_t k = 0; k < size; ++k)
            out[k] = static_cast<uint8_t>(i * 31 + k);
        return out;
    }
    // The first message reaches every member before the rest is published, so each of them takes the
    // stream from its start.
    void publishAll(GroupStream* stream, int count, std::vector<Bytes>* sent)
    {
        // For 40 messages this takes 6000 + 39 * 100 ms, and the final 20000 ms leave time for
        // fetching what the pushes missed or the network lost.
        for (int i = 0; i < count; ++i) {
            Bytes bytes = message(i);
            ASSERT_TRUE(stream->write(bytes.data(), static_cast<uint32_t>(bytes.size())));
            sent->push_back(bytes);
            run(i == 0 ? 6000 : 100);
        }
        run(20000);
    }

    MulticastStreamFactory factory;
    std::vector<std::unique_ptr<Member>> members;
    std::vector<GroupOverlay*> groups;
};

// Both cases demand the same result, the full list of messages in the order sent; loss may change
// how fragments travel but not what is played.
TEST_F(MulticastOverlayTest, EveryMemberPlaysThePublishedStreamInOrderAlsoThroughLoss)
{
    struct Case {
        const char* name;
        uint32_t dropEvery;
    };
    const Case cases[] = { { "no loss", 0 }, { "one datagram in twenty carrying fragments lost", 20 } };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.dropEvery) {
            // The lossy case starts over with new sides, groups and links, so nothing from the
            // first stream can satisfy its checks.
            TearDown();
            SetUp();
        }
        // Set after the links are up, so the loss hits the stream and not the handshakes.
        dropEvery = each.dropEvery;
        // Datagrams that carry fragments.
        dropFrom = 600;
        GroupStream* stream = publish();
        ASSERT_NE(stream, nullptr);
        std::vector<Bytes> sent;
        publishAll(stream, 40, &sent);
        for (int i = 1; i < kMembers; ++i) {
            SCOPED_TRACE("member " + std::to_string(i));
            ASSERT_EQ(members[i]->streams.size(), 1u);
            EXPECT_EQ(members[i]->streams[0]->streamName(), "live");
            // A played copy reports to itself, while the published stream below has no target.
            EXPECT_EQ(members[i]->streams[0]->reportTarget(), members[i]->streams[0]);
            EXPECT_EQ(members[i]->messages.size(), sent.size());
            EXPECT_TRUE(members[i]->messages == sent);
            // Each copy is registered under the publisher's ID.
            auto* copy = static_cast<MulticastOverlayStream*>(members[i]->streams[0]);
            // Looked up by the ID the copy carries, which shows that the registry and the copy
            // agree on it; the next line ties that ID to the publisher's.
            EXPECT_EQ(groups[i]->findStream(copy->id().data(), copy->id().length()), copy);
            EXPECT_TRUE(copy->id().equals(&static_cast<MulticastOverlayStream*>(stream)->id()));
            MulticastInfo figures;
            copy->fillMulticastInfo(&figures);
            EXPECT_GT(figures.counters[4] + figures.counters[6], 0u); // bytes pushed or fetched from peers
        }
        // The publisher's own stream, heard back from B, is not made again.
        EXPECT_EQ(groups[0]->streamCount(), 1);
        EXPECT_TRUE(members[0]->streams.empty());
        EXPECT_EQ(stream->reportTarget(), nullptr);
        MulticastInfo figures;
        stream->fillMulticastInfo(&figures);
        EXPECT_GT(figures.counters[0] + figures.counters[2], 0u);
        if (each.dropEvery) {
            // Without this the lossy case could pass with no datagram lost at all.
            EXPECT_GT(dropped, 0u);
        }
        stream->close();
        releaseObject(stream);
    }
}

// Closes B's copy while its flows are live, then the publisher's stream, and looks at the flows
// and at the stream count of each group.
TEST_F(MulticastOverlayTest, ClosingTheStreamClosesItsFlowsAndTheRegistryForgetsIt)
{
    GroupStream* stream = publish();
    ASSERT_NE(stream, nullptr);
    std::vector<Bytes> sent;
    publishAll(stream, 2, &sent);
    auto* copy = static_cast<MulticastOverlayStream*>(members[1]->streams.at(0));
    MulticastStream* engine = copy->engine();
    ASSERT_GT(engine->neighborCount(), 0);
    std::vector<Flow*> flows;
    // A neighbour of B's copy that sent it fragments has both control flows and a data flow.
    MulticastNeighbor* neighbour = nullptr;
    // B has links to A and to C, and fragments may come from either. Passing false looks a
    // neighbour up without making one, so the result can be null.
    for (NeighborLink* link : groups[1]->neighbours()) {
        MulticastNeighbor* each = engine->neighborFor(link, false);
        if (each && each->dataIn())
            neighbour = each;
    }
    ASSERT_NE(neighbour, nullptr);
    ASSERT_NE(neighbour->controlIn(), nullptr);
    ASSERT_NE(neighbour->controlOut(), nullptr);
    // The three flows are held as their common base and retained, because the neighbour lets go of
    // them on closing and they are examined afterwards.
    for (Flow* flow : { static_cast<Flow*>(neighbour->controlIn()), static_cast<Flow*>(neighbour->controlOut()),
             static_cast<Flow*>(neighbour->dataIn()) })
        flows.push_back(retainObject(flow));
    copy->close();
    EXPECT_TRUE(copy->isClosed());
    EXPECT_EQ(groups[1]->streamCount(), 0);
    for (Flow* flow : flows) {
        EXPECT_FALSE(flow->isOpen());
        // The flow must no longer point at the neighbour, which may be gone by the time something
        // else still holds the flow.
        EXPECT_EQ(flow->userData(), nullptr);
        releaseObject(flow);
    }
    stream->close();
    EXPECT_EQ(groups[0]->streamCount(), 0);
    releaseObject(stream);
}

// B opens two data flows towards A that differ in just the flow they answer. A's decision is read
// at B: a refused flow is closed from the far side, an accepted one stays open.
TEST_F(MulticastOverlayTest, AStreamDataFlowIsTakenOnlyWhenItAnswersAStreamControlFlow)
{
    GroupStream* stream = publish();
    ASSERT_NE(stream, nullptr);
    std::vector<Bytes> sent;
    publishAll(stream, 1, &sent);
    // Seen from B, the peer with index 0 is A, so this is the first link of the chain.
    NeighborLink* atB = groups[1]->findLink(peerIdOf(0).data(), 32);
    auto* copy = static_cast<MulticastOverlayStream*>(members[1]->streams.at(0));
    MulticastNeighbor* neighbour = copy->engine()->neighborFor(atB, false);
    ASSERT_NE(neighbour, nullptr);
    OverlayManager* manager = b->instance->overlayManager();
    struct Case {
        const char* name;
        ReceiveFlow* answering;
        bool taken;
    };
    // The link's own control flow from A, and the stream control flow A opened for the stream.
    const Case cases[] = { { "answering the link's control flow", atB->controlIn(), false },
        { "answering the stream's control flow", neighbour->controlIn(), true } };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SendFlow* data = manager->openGroupFlow(
            OverlayManager::kMulticastDataKind, each.answering, nullptr, 0, nullptr, 65536, 1, manager);
        ASSERT_NE(data, nullptr);
        // The data flow is tied to the flow it answers before the first write, so that A can tell
        // which of its sending flows it belongs to when the flow arrives.
        ASSERT_TRUE(data->associateWith(each.answering));
        const Bytes payload = { 'x' };
        DataBuffer built;
        // A published one fragment, so number 1000 does not repeat one it already has.
        ASSERT_TRUE(buildMulticastData(MulticastFragment::kFirst, 1000, 0, payload.data(), 1, &built));
        ASSERT_TRUE(data->write(built.data(), built.length(), nullptr));
        // Gives the message time to reach A and a refusal time to come back.
        run(500);
        EXPECT_EQ(data->isOpen(), each.taken);
        data->close();
        releaseObject(data);
    }
    stream->close();
    releaseObject(stream);
}

using MulticastStreamDescriptor = test::FlowHeapTest;

// Encodes a name and flow metadata, reads both back, and then derives the stream's ID with and
// without an ID option appended to the same descriptor.
TEST_F(MulticastStreamDescriptor, CarriesTheNameAndTheIdOrIsKnownByItsDigest)
{
    DataBuffer descriptor;
    const uint8_t name[] = { 'a', 'b' };
    const uint8_t flowMetadata[] = { 'T', 'C', 0 };
    ASSERT_TRUE(encodeStreamDescriptor(name, 2, flowMetadata, 3, &descriptor));
    const uint8_t* readName = nullptr;
    const uint8_t* readMetadata = nullptr;
    uint32_t nameLength = 0;
    uint32_t metadataLength = 0;
    ASSERT_TRUE(decodeStreamDescriptor(
        descriptor.data(), descriptor.length(), &readName, &nameLength, &readMetadata, &metadataLength));
    EXPECT_EQ(Bytes(readName, readName + nameLength), Bytes(name, name + 2));
    EXPECT_EQ(Bytes(readMetadata, readMetadata + metadataLength), Bytes(flowMetadata, flowMetadata + 3));

    // No ID option: the digest of the bytes, the same for the same bytes.
    DataBuffer first;
    DataBuffer second;
    ASSERT_TRUE(streamIdOfDescriptor(descriptor.data(), descriptor.length(), &first));
    ASSERT_TRUE(streamIdOfDescriptor(descriptor.data(), descriptor.length(), &second));
    EXPECT_EQ(first.length(), 32u);
    // The ID must depend on the bytes alone, or two members with the same descriptor would take it
    // for two streams.
    EXPECT_TRUE(first.equals(&second));
    // An ID option of 32 bytes names the stream; one of another size does not.
    Bytes id(32, 0x7a);
    DataBuffer withId;
    withId.append(descriptor.data(), descriptor.length());
    ASSERT_TRUE(appendOption(kStreamId, id.data(), 32, &withId));
    DataBuffer read;
    ASSERT_TRUE(streamIdOfDescriptor(withId.data(), withId.length(), &read));
    EXPECT_EQ(Bytes(read.data(), read.data() + read.length()), id);
    DataBuffer shortId;
    shortId.append(descriptor.data(), descriptor.length());
    // One byte short of 32: the descriptor is still accepted, but its ID is not taken from the
    // option.
    ASSERT_TRUE(appendOption(kStreamId, id.data(), 31, &shortId));
    ASSERT_TRUE(streamIdOfDescriptor(shortId.data(), shortId.length(), &read));
    EXPECT_NE(Bytes(read.data(), read.data() + read.length()), id);

    // Descriptors that do not read.
    const Bytes bad[] = { {}, { 0x20, 0x03, 0x01, 'a', 'b' }, { 0x21, 0x09, 0x01 }, { 0x21 } };
    // In order: no bytes; a well-formed name option behind 0x20 where the good descriptor has
    // 0x21; an option claiming 9 bytes with one left; and a lone 0x21, which reads but has no
    // name.
    for (const Bytes& bytes : bad) {
        EXPECT_FALSE(decodeStreamDescriptor(
            bytes.data(), static_cast<uint32_t>(bytes.size()), &readName, &nameLength, &readMetadata, &metadataLength));
    }
    EXPECT_FALSE(streamIdOfDescriptor(bad[2].data(), 3, &read));
}

} // namespace
} // namespace tapestry
