/*
 * Tests publishing and playing streams without sessions, on a clock the test sets and with
 * neighbours that record or queue their messages. The chain tests join a publisher and subscribers
 * through a net that delivers when pumped, and run() alternates timers and deliveries so both
 * sides make progress. The subscriber tests leave the net out and inject hand-made fragments,
 * which fixes the arrival time and order of each one. Fragment numbers start at 1, and the
 * expected times follow from the default window of 8000 ms unless a test sets its own.
 */
#include "runtime/rtmfp/MulticastPublisher.h"
#include "FlowHeap.h"
#include "MulticastHarness.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "runtime/rtmfp/Vlu.h"
#include "tests/runtime/rtmfp/OptionBytes.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;
using test::Delivered;
using test::join;
using test::MulticastNet;
using test::option;
using test::SetClock;
using test::TestHost;
using test::TestNeighbor;
using test::vluOf;

// Neighbouring bytes differ by 7 modulo 256, and since 7 is odd a value returns only after 256
// bytes. A fragment joined in the wrong place therefore shows up when messages are compared.
Bytes messageOf(uint32_t length, uint8_t seed)
{
    Bytes out(length);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// A host with a codec for the flow metadata option.
class CodecHost : public TestHost {
public:
    using TestHost::TestHost;
    // Supplies the decoder for option 0, which the metadata tests need to tell valid flow metadata
    // from bytes that do not decode.
    FlowMetadataCodec* metadataCodec() override { return &codec; }
    NetFlowMetadataCodec codec;
};

class MulticastPublisherTest : public test::FlowHeapTest {
protected:
    void SetUp() override
    {
        test::FlowHeapTest::SetUp();
        clock = new SetClock();
    }
    // Streams go first since they use their host and its timers, then the hosts, then the clock to
    // which the hosts hold a plain pointer.
    void TearDown() override
    {
        for (MulticastStream* stream : streams) {
            stream->close();
            releaseObject(stream);
        }
        hosts.clear();
        releaseObject(clock);
        test::FlowHeapTest::TearDown();
    }
    TestHost* newHost()
    {
        hosts.push_back(std::make_unique<CodecHost>(clock, &net));
        return hosts.back().get();
    }
    // The fixture owns the new stream: TearDown closes it and releases the reference from new, so
    // tests do not release it.
    template <typename T> T* make(TestHost* host)
    {
        auto* stream = new T(host);
        streams.push_back(stream);
        return stream;
    }
    // Hands the metadata over directly instead of through a neighbour. The publisher builds it
    // once, so its name and other settings must be in place before the first call.
    MulticastSubscriber* subscriberOf(TestHost* host, MulticastPublisher* publisher)
    {
        auto* subscriber = make<MulticastSubscriber>(host);
        const DataBuffer* metadata = publisher->buildMetadata();
        EXPECT_TRUE(subscriber->parseMetadata(metadata->data(), metadata->length()));
        return subscriber;
    }
    // Runs the clock in 10 ms steps, passing messages on after each.
    void run(int32_t ms)
    {
        // The end is compared with timeBefore because the clock wraps. A length that is no
        // multiple of 10 is rounded up to the next step.
        int32_t end = later(clock->clock, static_cast<uint32_t>(ms));
        while (timeBefore(clock->clock, end)) {
            clock->advance(10);
            net.pump();
        }
    }

    SetClock* clock = nullptr;
    MulticastNet net;
    std::vector<std::unique_ptr<TestHost>> hosts;
    std::vector<MulticastStream*> streams;
};

// The number of pieces is the length divided by 1024, rounded up, and at least one. Each piece
// takes the remaining bytes divided by the remaining pieces, rounded down: 3071 gives 3071 / 3 =
// 1023, then 2048 / 2 = 1024, then 1024. Leaving the whole remainder to the last piece would make
// it 1025, over the limit.
TEST_F(MulticastPublisherTest, MessagesAreCutIntoFragmentsOfAtMost1024BytesSharedEvenly)
{
    struct Piece {
        uint32_t length;
        uint8_t flags;
        uint32_t following;
    };
    struct Case {
        uint32_t length;
        std::vector<Piece> pieces;
    };
    // In the flags, 0x20 stands on the first piece and 0x10 on each piece that has others
    // following, so a message in one piece has 0x20 alone. The empty message still takes one
    // fragment and a number.
    const Case cases[] = {
        { 2049, { { 683, 0x30, 2 }, { 683, 0x10, 1 }, { 683, 0x00, 0 } } },
        { 2050, { { 683, 0x30, 2 }, { 683, 0x10, 1 }, { 684, 0x00, 0 } } },
        { 1024, { { 1024, 0x20, 0 } } },
        { 1025, { { 512, 0x30, 1 }, { 513, 0x00, 0 } } },
        { 0, { { 0, 0x20, 0 } } },
        { 3071, { { 1023, 0x30, 2 }, { 1024, 0x10, 1 }, { 1024, 0x00, 0 } } },
    };
    TestHost* host = newHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto* publisher = make<MulticastPublisher>(host);
        Bytes message = messageOf(c.length, 3);
        ASSERT_TRUE(publisher->publish(c.length ? message.data() : nullptr, c.length));
        // Counting starts at 1, so after three pieces the next free number is 4.
        ASSERT_EQ(publisher->nextSequence(), c.pieces.size() + 1);
        Bytes joined;
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            MulticastFragment* fragment = publisher->fragmentAt(k + 1);
            ASSERT_NE(fragment, nullptr);
            EXPECT_EQ(fragment->data->length(), c.pieces[k].length);
            EXPECT_EQ(fragment->flags, c.pieces[k].flags);
            EXPECT_EQ(fragment->fragmentsFollowing, c.pieces[k].following);
            joined.insert(joined.end(), fragment->data->data(), fragment->data->data() + fragment->data->length());
        }
        EXPECT_EQ(joined, message);
        EXPECT_EQ(publisher->next(), c.pieces.size());
    }
}

TEST_F(MulticastPublisherTest, TheMetadataCarriesTheSettingsInTheirOrder)
{
    TestHost* host = newHost();
    auto* publisher = make<MulticastPublisher>(host);
    const uint8_t name[] = { 'c', 'a', 'm' };
    ASSERT_TRUE(publisher->setName(name, 3));
    // A name can be set once; a second call is refused, even with the same bytes.
    EXPECT_FALSE(publisher->setName(name, 3));
    const uint8_t flowMetadata[] = { 'T', 'C', 0x04, 0x05 };
    ASSERT_TRUE(publisher->addMetadataOption0(flowMetadata, 4));
    publisher->setAvailabilitySendToAll(true);
    publisher->setIdleTimeout(300000);
    const DataBuffer* metadata = publisher->buildMetadata();
    ASSERT_NE(metadata, nullptr);
    // The order is fixed but not numeric: option 6 comes before 3. Options 2 and 6 are flags
    // without a value. The periods 8000, 100 and 2500 are defaults, while 300000 was set above.
    Bytes expected = join({ { 0x21 }, option(0, { 'T', 'C', 0x04, 0x05 }), option(1, { 'c', 'a', 'm' }), option(2),
        option(6), option(3, vluOf(8000)), option(4, vluOf(300000)), option(5, vluOf(100)), option(7, vluOf(2500)) });
    EXPECT_EQ(Bytes(metadata->data(), metadata->data() + metadata->length()), expected);
    // Built once: later settings do not change it.
    publisher->setIdleTimeout(5);
    // Comparing lengths is enough here: the number 300000 takes three bytes in this encoding and 5
    // takes one, so rebuilt metadata would be shorter.
    EXPECT_EQ(publisher->buildMetadata()->length(), expected.size());

    auto* subscriber = make<MulticastSubscriber>(host);
    ASSERT_TRUE(subscriber->parseMetadata(metadata->data(), metadata->length()));
    EXPECT_TRUE(subscriber->name()->equals(name, 3));
    // Option 2 has no value, yet the reader takes a limit of 4 from it; without the option the
    // limit is 0.
    EXPECT_EQ(subscriber->pushNeighborLimit(), 4u);
    EXPECT_TRUE(subscriber->availabilitySendToAll());
    EXPECT_EQ(subscriber->idleTimeout(), 300000u);
    ASSERT_NE(subscriber->flowMetadata(), nullptr);
    EXPECT_EQ(subscriber->flowMetadata()->kind(), FlowMetadata::kUser);
    EXPECT_EQ(Bytes(subscriber->metadata().data(), subscriber->metadata().data() + subscriber->metadata().length()),
        expected);
}

// Feeds one message to a new subscriber per case, so values left by an earlier case cannot hide a
// failure.
TEST_F(MulticastPublisherTest, MetadataIsReadOptionByOption)
{
    struct Case {
        const char* what;
        Bytes message;
        bool named;
        uint32_t window, idle, availability, fetch, pushLimit;
    };
    const Bytes s = option(1, { 's' });
    // The first case shows two limits: a window of 10 is raised to 40, and an idle time of 600000
    // is lowered to 450000. Options are a length, a type and the value, so { 5, 1, 's' } claims
    // five bytes where two follow. The lone 0x80 announces another byte of the number that is not
    // there.
    const Case cases[] = {
        { "window and idle limits", join({ { 0x21 }, s, option(3, vluOf(10)), option(4, vluOf(600000)) }), true, 40,
            450000, 100, 2500, 0 },
        { "periods", join({ { 0x21 }, s, option(5, vluOf(250)), option(7, vluOf(1000)), option(2) }), true, 8000,
            120000, 250, 1000, 4 },
        { "unknown types skipped", join({ { 0x21 }, option(9, { 1, 2 }), s, option(100) }), true, 8000, 120000, 100,
            2500, 0 },
        { "no name", join({ { 0x21 }, option(3, vluOf(500)) }), false, 500, 120000, 100, 2500, 0 },
        { "second name", join({ { 0x21 }, s, s }), false, 8000, 120000, 100, 2500, 0 },
        { "broken number", join({ { 0x21 }, s, option(3, { 0x80 }) }), false, 8000, 120000, 100, 2500, 0 },
        { "empty number", join({ { 0x21 }, s, option(5) }), false, 8000, 120000, 100, 2500, 0 },
        { "flow metadata that does not decode", join({ { 0x21 }, option(0, { 'X', 'Y' }), s }), false, 8000, 120000,
            100, 2500, 0 },
        { "option past the end", { 0x21, 5, 1, 's' }, false, 8000, 120000, 100, 2500, 0 },
        { "another message", join({ { 0x22 }, s }), false, 8000, 120000, 100, 2500, 0 },
        { "empty", {}, false, 8000, 120000, 100, 2500, 0 },
    };
    TestHost* host = newHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* subscriber = make<MulticastSubscriber>(host);
        EXPECT_EQ(subscriber->parseMetadata(c.message.data(), static_cast<uint32_t>(c.message.size())), c.named);
        // For a refused message the return value is the whole check. The case without a name is
        // the exception: its options are read and kept, so its window of 500 is compared although
        // the result is false.
        if (!c.named && std::string(c.what) != "no name")
            continue;
        EXPECT_EQ(subscriber->windowDuration(), c.window);
        EXPECT_EQ(subscriber->idleTimeout(), c.idle);
        EXPECT_EQ(subscriber->availabilityPeriod(), c.availability);
        EXPECT_EQ(subscriber->fetchPeriod(), c.fetch);
        EXPECT_EQ(subscriber->pushNeighborLimit(), c.pushLimit);
    }
}

// Follows one stream through its whole life at the far end of a chain: start, 60 messages, marked
// heartbeats, unmarked ones and the end marker.
TEST_F(MulticastPublisherTest, AChainOfFourMembersCarriesEveryMessageInOrderAndItsEnd)
{
    std::vector<TestHost*> members = { newHost(), newHost(), newHost(), newHost() };
    auto* publisher = make<MulticastPublisher>(members[0]);
    const uint8_t name[] = { 'v' };
    publisher->setName(name, 1);
    std::vector<MulticastStream*> chain = { publisher };
    for (size_t i = 1; i < members.size(); ++i)
        chain.push_back(subscriberOf(members[i], publisher));
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        test::joinStreams(chain[i], members[i], chain[i + 1], members[i + 1]);
    auto* last = static_cast<MulticastSubscriber*>(chain.back());
    // Just the last member plays. The two in the middle are not started and still have to take
    // fragments in and pass them on.
    ASSERT_TRUE(last->start(nullptr, MulticastSubscriber::kInOrder));
    EXPECT_FALSE(last->start(nullptr, MulticastSubscriber::kInOrder));

    std::vector<Bytes> sent;
    for (int i = 0; i < 60; ++i) {
        // Sizes run from 0 to below 3000: message 0 is empty, message 7 has 2779 bytes, message 8
        // wraps to 176. The empty first message must be delivered like the others.
        sent.push_back(messageOf(static_cast<uint32_t>((i * 397) % 3000), static_cast<uint8_t>(i)));
        ASSERT_TRUE(publisher->publish(sent.back().data(), static_cast<uint32_t>(sent.back().size())));
        // The longer first run lets the new stream reach the last member before the rest follows
        // quickly, so that member takes up the stream at number 1.
        run(i == 0 ? 1000 : 50);
    }
    // Pushes start as members ask for residues, one every two seconds; fetches fill the rest.
    run(20000);
    const std::vector<Delivered>& got = members.back()->delivered;
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got[i].bytes, sent[i]) << i;
    EXPECT_EQ(last->deliveredFirst(), 1u);
    // This counts fragments and not messages, hence the comparison with the publisher's numbers.
    EXPECT_EQ(last->deliveredCount(), publisher->nextSequence() - 1);
    // The middle members relayed what they got, by pushes or fetches.
    const MulticastStream::Statistics& relayed = chain[2]->statistics();
    EXPECT_GT(relayed.fragmentsPushedToPeers + relayed.fragmentsRequestedByPeers, 0u);
    // The sum equals the number of fragments published exactly, so each was obtained once, by a
    // push or by a fetch, and none twice.
    EXPECT_EQ(relayed.fragmentsPushedFromPeers + relayed.fragmentsRequestedFromPeers, publisher->nextSequence() - 1);

    // Heartbeats with the marker are not delivered; without it they arrive as empty messages.
    publisher->setHeartbeat(1000, true);
    run(5000);
    EXPECT_EQ(got.size(), sent.size());
    // Read after the marked heartbeats, so a delivery at or above this number belongs to the
    // unmarked period.
    uint64_t beats = publisher->nextSequence();
    EXPECT_GE(beats, 60u + 4);
    publisher->setHeartbeat(1000, false);
    run(15000);
    ASSERT_GT(got.size(), sent.size());
    for (size_t i = sent.size(); i < got.size(); ++i) {
        EXPECT_TRUE(got[i].bytes.empty());
        EXPECT_GE(got[i].first, beats); // none of the marked ones
    }

    // The end marker ends the stream at the last member, which reports it and stops delivering.
    publisher->stop();
    EXPECT_FALSE(publisher->isActive());
    // After stop() nothing more can be published, which leaves the end marker as the last
    // fragment.
    EXPECT_FALSE(publisher->publish(name, 1));
    run(15000);
    // Status 0 reports a stream that ended by its marker; a stream that fell silent reports 1.
    EXPECT_EQ(members.back()->statuses, (std::vector<int32_t> { 0 }));
    EXPECT_FALSE(last->isActive());
    EXPECT_TRUE(last->endOfStreamSeen());
}

TEST_F(MulticastPublisherTest, LostFragmentsAreFetchedAgainAlongTheChain)
{
    // Every fourth data message is dropped on either link. The net loses a given fragment at most
    // once per receiver, so a second request succeeds.
    net.dropEvery = 4;
    std::vector<TestHost*> members = { newHost(), newHost(), newHost() };
    auto* publisher = make<MulticastPublisher>(members[0]);
    const uint8_t name[] = { 'l' };
    publisher->setName(name, 1);
    std::vector<MulticastStream*> chain
        = { publisher, subscriberOf(members[1], publisher), subscriberOf(members[2], publisher) };
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        test::joinStreams(chain[i], members[i], chain[i + 1], members[i + 1]);
    ASSERT_TRUE(static_cast<MulticastSubscriber*>(chain.back())->start(nullptr, MulticastSubscriber::kInOrder));
    std::vector<Bytes> sent;
    for (int i = 0; i < 40; ++i) {
        // Sizes lie between 100 and 2599, so messages have one to three fragments and a loss can
        // hit any part of one.
        sent.push_back(messageOf(static_cast<uint32_t>(100 + (i * 911) % 2500), static_cast<uint8_t>(i)));
        ASSERT_TRUE(publisher->publish(sent.back().data(), static_cast<uint32_t>(sent.back().size())));
        run(i == 0 ? 1000 : 100);
    }
    run(20000);
    // Makes sure the loss was real before the complete result below is given any weight.
    EXPECT_GT(net.dropped.size(), 10u);
    const std::vector<Delivered>& got = members.back()->delivered;
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got[i].bytes, sent[i]) << i;
    EXPECT_GT(chain[2]->statistics().fragmentsRequestedFromPeers, 0u);
}

// The publish at 5000 leads to a heartbeat at 6000, number 2. The publish at 6500 moves the next
// one from 7000 to 7500, so nothing has been added when the clock stands at 7000.
TEST_F(MulticastPublisherTest, HeartbeatsGoOutOnlyAfterAQuietInterval)
{
    TestHost* host = newHost();
    auto* publisher = make<MulticastPublisher>(host);
    publisher->setHeartbeat(1000, true);
    clock->advance(5000);
    EXPECT_EQ(publisher->nextSequence(), 1u); // nothing published yet
    uint8_t byte = 1;
    publisher->publish(&byte, 1);
    clock->advance(999);
    EXPECT_EQ(publisher->nextSequence(), 2u);
    clock->advance(1);
    EXPECT_EQ(publisher->nextSequence(), 3u);
    // A heartbeat is an ordinary fragment with its own number; the marker bit is what lets a
    // player leave it out.
    EXPECT_EQ(publisher->fragmentAt(2)->flags, MulticastFragment::kFirst | MulticastFragment::kMarker);
    // A publish within the interval puts the next heartbeat off.
    clock->advance(500);
    publisher->publish(&byte, 1);
    clock->advance(500);
    EXPECT_EQ(publisher->nextSequence(), 4u);
    // An interval of 0 turns heartbeats off, including the one that was due at 7500.
    publisher->setHeartbeat(0, true);
    clock->advance(5000);
    EXPECT_EQ(publisher->nextSequence(), 4u);
}

// The neighbour first asks for everything and then claims to have number 9 of a stream with no
// fragments. The claim clears its push mask, so the later publish sends it nothing.
TEST_F(MulticastPublisherTest, ANeighbourClaimingUnpublishedNumbersIsNotPushedTo)
{
    TestHost* host = newHost();
    auto* publisher = make<MulticastPublisher>(host);
    auto* neighbor = static_cast<TestNeighbor*>(publisher->neighborFor(host->addLink(), true));
    Bytes mask = { MulticastStream::kPushMask, 0xff };
    publisher->onControlMessage(neighbor, mask.data(), 2);
    Bytes claim = join({ { MulticastStream::kAvailability }, vluOf(9) });
    publisher->onControlMessage(neighbor, claim.data(), static_cast<uint32_t>(claim.size()));
    EXPECT_EQ(neighbor->peerPushMask.bitCount(), 0u);
    uint8_t byte = 1;
    publisher->publish(&byte, 1);
    EXPECT_TRUE(neighbor->data.empty());
}

// Derives from the publisher fixture for its clock, hosts and cleanup. Tests written for the base
// are not run again for this class.
class MulticastSubscriberTest : public MulticastPublisherTest {
protected:
    // Makes a new host on each call, so host and the deliveries recorded in it belong to the
    // latest subscriber. The metadata holds a name alone, which leaves the periods at their
    // defaults.
    MulticastSubscriber* playing(int32_t mode)
    {
        host = newHost();
        auto* subscriber = make<MulticastSubscriber>(host);
        Bytes metadata = join({ { 0x21 }, option(1, { 's' }) });
        EXPECT_TRUE(subscriber->parseMetadata(metadata.data(), static_cast<uint32_t>(metadata.size())));
        EXPECT_TRUE(subscriber->start(this, mode));
        return subscriber;
    }
    // Builds a data message with a one-byte payload and injects it as if it had just arrived. The
    // result is 0 for a fragment that was taken and -1 for one that was refused.
    int store(MulticastSubscriber* subscriber, uint8_t flags, uint64_t sequence, uint32_t following, uint8_t byte)
    {
        DataBuffer message;
        EXPECT_TRUE(buildMulticastData(flags, sequence, following, &byte, 1, &message));
        return subscriber->injectFragment(message.data(), message.length());
    }
    // Lists deliveries by the number of their first fragment, which shows order and gaps at once.
    std::vector<uint64_t> firsts() const
    {
        std::vector<uint64_t> out;
        for (const Delivered& d : host->delivered)
            out.push_back(d.first);
        return out;
    }
    TestHost* host = nullptr;
};

TEST_F(MulticastSubscriberTest, PositionedInsideAMessageItSkipsToTheNextStart)
{
    MulticastSubscriber* subscriber = playing(MulticastSubscriber::kInOrder);
    EXPECT_EQ(store(subscriber, 0x10, 500, 2, 1), 0);
    EXPECT_TRUE(subscriber->isPositioned());
    // Fragment 500 has two more following, so its message ends at 502 and the next one starts at
    // 503. Its beginning can no longer be had, so 501 is refused although it is new.
    EXPECT_EQ(subscriber->next(), 503u);
    EXPECT_EQ(store(subscriber, 0x10, 501, 1, 2), -1);
    EXPECT_EQ(store(subscriber, 0x20, 503, 0, 3), 0);
    ASSERT_EQ(firsts(), (std::vector<uint64_t> { 503 }));
    EXPECT_EQ(host->delivered[0].bytes, (Bytes { 3 }));
}

TEST_F(MulticastSubscriberTest, AMissingFragmentIsSkippedOnceTheWindowPassedIt)
{
    MulticastSubscriber* subscriber = playing(MulticastSubscriber::kInOrder);
    store(subscriber, 0x20, 1, 0, 1);
    clock->advance(100);
    store(subscriber, 0x30, 3, 1, 3); // 2 never comes
    store(subscriber, 0x00, 4, 0, 4);
    store(subscriber, 0x20, 5, 0, 5);
    EXPECT_EQ(firsts(), (std::vector<uint64_t> { 1 }));
    // Fragments 3 to 5 arrived at 100, so the window passes them at 100 + 8000 = 8100. Until then
    // 2 may still come and delivery waits, even at 8099.
    clock->runUntil(8099);
    EXPECT_EQ(firsts(), (std::vector<uint64_t> { 1 }));
    clock->runUntil(8100);
    // Giving up number 2 releases everything behind it in one go, with 3 and 4 joined into one
    // message.
    EXPECT_EQ(firsts(), (std::vector<uint64_t> { 1, 3, 5 }));
    EXPECT_EQ(host->delivered[1].bytes, (Bytes { 3, 4 }));
    EXPECT_EQ(host->delivered[1].count, 2u);
}

TEST_F(MulticastSubscriberTest, AsCompleteDeliversEachMessageWhenItsLastPieceArrives)
{
    MulticastSubscriber* subscriber = playing(MulticastSubscriber::kAsComplete);
    store(subscriber, 0x30, 1, 1, 1);
    store(subscriber, 0x20, 3, 0, 3);
    store(subscriber, 0x00, 2, 0, 2);
    // Fragment 3 is a whole message and goes out at once. The message at 1 waits for its second
    // piece, and the gap does not hold 3 back.
    EXPECT_EQ(firsts(), (std::vector<uint64_t> { 3, 1 }));
    EXPECT_EQ(subscriber->deliveredCount(), 3u);
    // With 1 to 3 delivered, the position moves past all of them, although 3 went out first.
    EXPECT_EQ(subscriber->next(), 4u);
}

TEST_F(MulticastSubscriberTest, SilenceEndsTheStreamAfterTheIdleTimeout)
{
    MulticastSubscriber* subscriber = playing(MulticastSubscriber::kInOrder);
    subscriber->setIdleTimeout(1000);
    subscriber->startIdleTimer();
    clock->advance(500);
    // The fragment at 500 restarts the idle time, so the stream ends at 500 + 1000 = 1500 and not
    // at 1000.
    store(subscriber, 0x20, 1, 0, 1);
    clock->runUntil(1499);
    EXPECT_TRUE(host->statuses.empty());
    clock->runUntil(1500);
    EXPECT_EQ(host->statuses, (std::vector<int32_t> { 1 }));
    EXPECT_TRUE(subscriber->isEnded());
    EXPECT_FALSE(subscriber->isActive());
    // An ended stream refuses input before looking at it, so a null pointer with length 0 is fine
    // here.
    EXPECT_EQ(subscriber->injectFragment(nullptr, 0), -1);
    clock->runUntil(1500 + 900000);
    // Some time after ending, the stream closes by itself. TearDown then calls close() on it
    // again.
    EXPECT_TRUE(subscriber->isClosed());
}

TEST_F(MulticastSubscriberTest, TheEndMarkerIsReportedOnceAndNeverDelivered)
{
    MulticastSubscriber* subscriber = playing(MulticastSubscriber::kInOrder);
    store(subscriber, 0x20, 1, 0, 1);
    DataBuffer end;
    // The marker has number 2 and no payload. It counts as passed, so deliveredLast() becomes 2,
    // but no message is handed to the host.
    ASSERT_TRUE(buildMulticastData(0x21, 2, 0, nullptr, 0, &end));
    EXPECT_EQ(subscriber->injectFragment(end.data(), end.length()), 0);
    EXPECT_EQ(firsts(), (std::vector<uint64_t> { 1 }));
    EXPECT_EQ(host->statuses, (std::vector<int32_t> { 0 }));
    EXPECT_EQ(subscriber->deliveredLast(), 2u);
    EXPECT_EQ(store(subscriber, 0x20, 3, 0, 3), -1); // no longer active
}

// The first case claims five fragments beyond the largest number, where the sum would wrap round
// to 5 and delivery would start over. The second is a whole message at that number and must be
// delivered once.
TEST_F(MulticastSubscriberTest, DeliveryStopsAtTheLastSequenceNumber)
{
    struct Case {
        uint8_t flags;
        uint32_t following;
        size_t delivered;
    };
    for (const Case& c : { Case { 0x10, 5, 0 }, Case { 0x20, 0, 1 } }) {
        SCOPED_TRACE(c.flags);
        MulticastSubscriber* subscriber = playing(MulticastSubscriber::kInOrder);
        EXPECT_EQ(store(subscriber, c.flags, UINT64_MAX, c.following, 1), 0);
        clock->advance(20000); // the window passes it
        EXPECT_EQ(host->delivered.size(), c.delivered);
        // The position stays on the last number instead of moving to 0, and the delivery count
        // shows that the message there is not repeated.
        EXPECT_EQ(subscriber->next(), UINT64_MAX);
    }
}

TEST_F(MulticastSubscriberTest, PeriodsFromAPeerStayWithinTheClocksReach)
{
    // Periods past half the wrapping clock would make every timer due at once, for ever.
    host = newHost();
    auto* subscriber = make<MulticastSubscriber>(host);
    // Added to a 32-bit clock, 0xfffffff0 acts like -16: a timer set that far ahead would already
    // be 16 ms late.
    Bytes metadata = join({ { 0x21 }, option(1, { 's' }), option(3, vluOf(0xfffffff0u)), option(5, vluOf(0xfffffff0u)),
        option(7, vluOf(0xfffffff0u)) });
    ASSERT_TRUE(subscriber->parseMetadata(metadata.data(), static_cast<uint32_t>(metadata.size())));
    EXPECT_EQ(subscriber->windowDuration(), MulticastStream::kMaxPeriod);
    EXPECT_EQ(subscriber->fetchPeriod(), MulticastStream::kMaxPeriod);
    subscriber->setRelayMargin(0xffffffffu);
    subscriber->setIdleTimeout(0xffffffffu);
    EXPECT_EQ(subscriber->idleTimeout(), MulticastStream::kMaxPeriod);
    ASSERT_TRUE(subscriber->start(nullptr, MulticastSubscriber::kInOrder));
    subscriber->startIdleTimer();
    EXPECT_EQ(store(subscriber, 0x20, 1, 0, 1), 0);
    // A timer that was due again each time it ran would keep runUntil() from returning, so coming
    // back from this call is part of the test.
    clock->advance(100000);
    EXPECT_EQ(firsts(), (std::vector<uint64_t> { 1 }));
    EXPECT_FALSE(subscriber->isEnded());
}

} // namespace
} // namespace tapestry
