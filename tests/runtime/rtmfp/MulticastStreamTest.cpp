/*
 * Drives multicast streams over fake links and a clock moved by hand, then checks the messages
 * they send, the fragments they keep and the counters they report. The helpers build control
 * messages as a neighbour would send them and read back what a stream sent, while the fixture
 * makes publishers and relays that share one host and one clock. A typical test adds neighbours,
 * feeds control messages through tell or fragments through storeFragment or publish, moves time
 * and looks at what the fake neighbours recorded. Timed work shows up when the clock is moved, so
 * the order of calls and clock steps matters.
 */
#include "runtime/rtmfp/MulticastStream.h"
#include "FlowHeap.h"
#include "MulticastHarness.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "runtime/rtmfp/Vlu.h"

#include <set>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;
using test::neighborOf;
using test::SetClock;
using test::TestHost;
using test::TestNeighbor;
using test::vluOf;

// The result starts with the message type byte, so it can go to tell as it is, while
// parseAvailability wants the bytes after it. A failed build is checked with EXPECT because the
// fatal ASSERT macros need a function that returns void.
Bytes availabilityOf(const SequenceSet& held, uint64_t windowStart)
{
    DataBuffer out;
    EXPECT_TRUE(buildAvailability(held, windowStart, &out));
    return Bytes(out.data(), out.data() + out.length());
}

// An availability message from a neighbour: N and the numbers below it.
Bytes announce(uint64_t highest, const std::vector<uint64_t>& below = {})
{
    SequenceSet set;
    set.add(highest);
    for (uint64_t n : below)
        set.add(n);
    // A window start of 0 filters nothing out, since fragment numbers begin at 1. A number more
    // than 8192 below the highest would still be lost, because the bitmap does not reach that far.
    return availabilityOf(set, 0);
}

void tell(MulticastStream* stream, TestNeighbor* from, const Bytes& message)
{
    stream->onControlMessage(from, message.data(), static_cast<uint32_t>(message.size()));
}

uint64_t sequenceOf(const Bytes& dataMessage)
{
    MulticastDataMessage read;
    EXPECT_TRUE(parseMulticastData(dataMessage.data(), static_cast<uint32_t>(dataMessage.size()), &read));
    return read.sequence;
}

std::vector<uint64_t> requestsOf(const TestNeighbor* neighbor)
{
    std::vector<uint64_t> out;
    for (const Bytes& message : neighbor->controlOf(MulticastStream::kRequest)) {
        // Byte 0 is the message type; the requested number follows it as a VLU, one number to a
        // message.
        uint64_t n = 0;
        decodeVlu(message.data() + 1, &n, message.data() + message.size());
        out.push_back(n);
    }
    return out;
}

class MulticastStreamTest : public test::FlowHeapTest {
protected:
    void SetUp() override
    {
        test::FlowHeapTest::SetUp();
        clock = new SetClock();
        host = std::make_unique<TestHost>(clock);
    }
    void TearDown() override
    {
        // Streams use the host and the host uses the clock, so streams are closed and released
        // while both still exist, and the base fixture goes last. A stream that its test has
        // already closed is closed a second time here, so close() has to tolerate that.
        for (MulticastStream* stream : streams) {
            stream->close();
            releaseObject(stream);
        }
        host.reset();
        releaseObject(clock);
        test::FlowHeapTest::TearDown();
    }
    template <typename T> T* make()
    {
        auto* stream = new T(host.get());
        // The list takes over the reference that new gives and TearDown drops it, so a test must
        // not release the stream it gets back.
        streams.push_back(stream);
        return stream;
    }
    // A member's copy of a stream, not played: it relays.
    MulticastSubscriber* relay()
    {
        auto* stream = make<MulticastSubscriber>();
        // The 2 is the option's length: it covers the option type and the one-byte name. A longer
        // name needs a larger value here.
        const Bytes metadata = { MulticastStream::kMetadata, 2, MulticastMetadataOption::kStreamName, 's' };
        EXPECT_TRUE(stream->parseMetadata(metadata.data(), static_cast<uint32_t>(metadata.size())));
        return stream;
    }
    TestNeighbor* addNeighbor(MulticastStream* stream)
    {
        // The cast relies on TestHost making its neighbours as TestNeighbor. A fresh link is added
        // for the call, so two calls give two distinct neighbours.
        return static_cast<TestNeighbor*>(stream->neighborFor(host->addLink(), true));
    }

    SetClock* clock = nullptr;
    std::unique_ptr<TestHost> host;
    std::vector<MulticastStream*> streams;
};

// Bit k, counted from the low bit of the first byte, stands for N - 1 - k. With 10 to 20 held, N
// is 20; the first byte covers 19 down to 12 and is 0xff, and the second has bits 0 and 1 set for
// 11 and 10, which gives 0x03.
TEST_F(MulticastStreamTest, AvailabilityNamesTheHighestAndABitmapOfAtMost8192BitsBelowIt)
{
    struct Case {
        uint64_t first, last, windowStart;
        uint64_t highest;
        uint32_t bitmapBytes;
        Bytes head; // the bitmap's first bytes
    };
    const Case cases[] = {
        { 10, 20, 0, 20, 2, { 0xff, 0x03 } }, // 19 down to 10: ten bits
        { 1, 10000, 0, 10000, 1024, { 0xff, 0xff } }, // 9999 down to 1808
        { 10, 20, 15, 20, 1, { 0x0f } }, // nothing at or below the window start
        { 7, 7, 0, 7, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        SequenceSet held;
        held.addRange(c.first, c.last);
        Bytes message = availabilityOf(held, c.windowStart);
        Bytes expected = { MulticastStream::kAvailability };
        Bytes n = vluOf(c.highest);
        expected.insert(expected.end(), n.begin(), n.end());
        // This must be fatal: the comparisons below read the message up to the length expected
        // here and would run past the end of a shorter one.
        ASSERT_EQ(message.size(), expected.size() + c.bitmapBytes);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), message.begin()));
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), message.begin() + expected.size()));
        // Read back: the numbers the bitmap reaches.
        SequenceSet read;
        ASSERT_TRUE(parseAvailability(message.data() + 1, static_cast<uint32_t>(message.size() - 1), &read));
        // The bitmap ends at the highest of three bounds: the first held number, one above the
        // window start, or 8192 below N. For 1 to 10000 that is 10000 - 8192 = 1808, so 8193
        // numbers come back, N itself and 8192 from bits.
        uint64_t lowest = std::max<uint64_t>({ c.first, c.windowStart + 1, c.highest > 8192 ? c.highest - 8192 : 0 });
        EXPECT_EQ(read.lowest(), lowest);
        EXPECT_EQ(read.highest(), c.highest);
        EXPECT_EQ(read.size(), c.highest - lowest + 1);
    }
    // Holding nothing still makes a valid message, with N as 0 and no bitmap. As numbers start at
    // 1, that 0 cannot be taken for a fragment.
    SequenceSet empty;
    EXPECT_EQ(availabilityOf(empty, 0), (Bytes { MulticastStream::kAvailability, 0 }));
}

TEST_F(MulticastStreamTest, ReadAvailabilityStaysAboveZeroAndWithin8192Bits)
{
    // One set serves all the reads, so the exact sizes also show that parsing replaces what the
    // set held and does not add to it.
    SequenceSet read;
    Bytes small = { 3, 0xff }; // N = 3: only two bits can name numbers
    ASSERT_TRUE(parseAvailability(small.data(), 2, &read));
    EXPECT_EQ(read.lowest(), 1u);
    EXPECT_EQ(read.size(), 3u);

    Bytes large = vluOf(100000);
    // 4000 bytes carry 32000 bits, yet reading stops after 8192 of them. The lowest number is then
    // 100000 - 8192 = 91808, and a longer bitmap cannot make the set grow further.
    large.resize(large.size() + 4000, 0xff);
    ASSERT_TRUE(parseAvailability(large.data(), static_cast<uint32_t>(large.size()), &read));
    EXPECT_EQ(read.size(), 8193u);
    EXPECT_EQ(read.lowest(), 100000u - 8192);

    // Nothing lies below N = 0, so the set bits name no number. This reads as an empty set, not as
    // an error.
    Bytes zero = { 0, 0xff };
    ASSERT_TRUE(parseAvailability(zero.data(), 2, &read));
    EXPECT_TRUE(read.isEmpty());
    // The high bit of a VLU byte says that another byte follows, but the data ends here, so the
    // parse fails.
    Bytes broken = { 0x80 };
    EXPECT_FALSE(parseAvailability(broken.data(), 1, &read));
}

// Bit r of the mask selects the fragments whose number modulo 8 is r. Mask 0x05 has bits 0 and 2
// set, so of the sixteen published numbers, 1 to 16, it picks 8 and 16 for residue 0, and 2 and 10
// for residue 2.
TEST_F(MulticastStreamTest, APushMaskChoosesTheResiduesPushedToTheNeighbour)
{
    auto* publisher = make<MulticastPublisher>();
    TestNeighbor* neighbor = addNeighbor(publisher);
    tell(publisher, neighbor, { MulticastStream::kPushMask, 0x05 });
    for (int i = 0; i < 16; ++i) {
        uint8_t byte = static_cast<uint8_t>(i);
        ASSERT_TRUE(publisher->publish(&byte, 1));
    }
    std::vector<uint64_t> pushed;
    for (const test::SentMessage& message : neighbor->data) {
        pushed.push_back(sequenceOf(message.bytes));
        EXPECT_TRUE(message.limited);
        EXPECT_EQ(message.limits[0], 1000 + 50);
        EXPECT_EQ(message.limits[1], -1);
    }
    EXPECT_EQ(pushed, (std::vector<uint64_t> { 2, 8, 10, 16 }));
    EXPECT_EQ(publisher->statistics().fragmentsPushedToPeers, 4u);
    // The byte counter covers payload alone: four fragments of one byte make 4, whatever their
    // message headers add.
    EXPECT_EQ(publisher->statistics().bytesPushedToPeers, 4u);
}

TEST_F(MulticastStreamTest, ThePushLimitLetsOneNeighbourMoreThanTheLimitReceiveEachFragment)
{
    struct Case {
        uint32_t limit;
        size_t neighbours;
        size_t receivers;
    };
    // The receivers are the smaller of limit + 1 and the number of neighbours, except that a limit
    // of 0 turns pushing off altogether. So limit 4 gives 5 receivers out of 6 neighbours, but 2
    // when there are just 2.
    for (const Case& c : { Case { 1, 3, 2 }, Case { 4, 6, 5 }, Case { 0, 3, 0 }, Case { 4, 2, 2 } }) {
        SCOPED_TRACE(c.limit);
        auto* publisher = make<MulticastPublisher>();
        publisher->setPushNeighborLimit(c.limit);
        std::vector<TestNeighbor*> neighbors;
        for (size_t i = 0; i < c.neighbours; ++i) {
            neighbors.push_back(addNeighbor(publisher));
            tell(publisher, neighbors.back(), { MulticastStream::kPushMask, 0xff });
        }
        uint8_t byte = 1;
        ASSERT_TRUE(publisher->publish(&byte, 1));
        size_t receivers = 0;
        for (TestNeighbor* neighbor : neighbors)
            receivers += neighbor->data.size();
        EXPECT_EQ(receivers, c.receivers);
    }
}

TEST_F(MulticastStreamTest, NoPushGoesToANeighbourThatHoldsTheFragmentOrIsBelowItsWindowStart)
{
    auto* stream = relay();
    // With a limit of 4, two neighbours and full push masks, neither the limit nor a mask can hold
    // a push back. What is left to decide is the holder's announcement and the other's window
    // start.
    stream->setPushNeighborLimit(4);
    TestNeighbor* holder = addNeighbor(stream);
    TestNeighbor* behind = addNeighbor(stream);
    for (TestNeighbor* neighbor : { holder, behind })
        tell(stream, neighbor, { MulticastStream::kPushMask, 0xff });
    Bytes start = { MulticastStream::kWindowStart };
    Bytes w = vluOf(6);
    start.insert(start.end(), w.begin(), w.end());
    tell(stream, behind, start);
    tell(stream, holder, announce(5));
    uint8_t byte = 1;
    // The push happens inside storeFragment, with no clock step. The null sender means that the
    // fragment came from no neighbour.
    ASSERT_EQ(stream->storeFragment(nullptr, MulticastFragment::kFirst, 5, 0, &byte, 1), 0);
    ASSERT_EQ(stream->storeFragment(nullptr, MulticastFragment::kFirst, 6, 0, &byte, 1), 0);
    std::vector<uint64_t> toHolder, toBehind;
    for (const auto& m : holder->data)
        toHolder.push_back(sequenceOf(m.bytes));
    for (const auto& m : behind->data)
        toBehind.push_back(sequenceOf(m.bytes));
    EXPECT_EQ(toHolder, (std::vector<uint64_t> { 6 }));
    EXPECT_EQ(toBehind, (std::vector<uint64_t> { 6 }));
    // The window start also keeps its numbers out of the availability that neighbour hears.
    stream->sendAvailability(behind);
    // The window start works differently at its edge here: fragment 6 was pushed to this
    // neighbour, but availability names only numbers above 6. The stream holds 5 and 6, so N is 0.
    EXPECT_EQ(behind->control.back().bytes, (Bytes { 0x22, 0 }));
}

// A fragment falls due 2500 ms after it becomes known, and the pass that runs then also takes
// those known for at least 2480 ms. Announced at 20, fragment 6 is 2480 old at 2500 and goes along
// with 5; announced at 21 it is 2479 old and waits for its own time, 2521.
TEST_F(MulticastStreamTest, AMissingFragmentIsFetchedOnceKnownFor2480Milliseconds)
{
    struct Case {
        int32_t secondAt;
        bool bothAt2500;
    };
    for (const Case& c : { Case { 20, true }, Case { 21, false } }) {
        SCOPED_TRACE(c.secondAt);
        // The second case goes on from where the first left the clock, so its times count from
        // here.
        int32_t t0 = clock->clock;
        auto* stream = relay();
        TestNeighbor* neighbor = addNeighbor(stream);
        tell(stream, neighbor, announce(5));
        clock->runUntil(t0 + c.secondAt);
        // Fragment 5 is announced again, which must not restart its wait, or it would miss the
        // check at 2500.
        tell(stream, neighbor, announce(6, { 5 }));
        clock->runUntil(t0 + 2499);
        EXPECT_TRUE(requestsOf(neighbor).empty());
        clock->runUntil(t0 + 2500);
        EXPECT_EQ(requestsOf(neighbor), c.bothAt2500 ? (std::vector<uint64_t> { 5, 6 }) : std::vector<uint64_t> { 5 });
        clock->runUntil(t0 + 2521);
        EXPECT_EQ(requestsOf(neighbor), (std::vector<uint64_t> { 5, 6 }));
        for (const Bytes& request : neighbor->controlOf(MulticastStream::kRequest))
            EXPECT_EQ(request.size(), 2u);
        EXPECT_EQ(neighbor->control.back().limits[0], 1000);
        EXPECT_EQ(neighbor->control.back().limits[1], -1);
    }
}

TEST_F(MulticastStreamTest, AFetchThatGoesUnansweredMovesToTheNextHolder)
{
    auto* stream = relay();
    TestNeighbor* first = addNeighbor(stream);
    TestNeighbor* second = addNeighbor(stream); // first in the fetch order
    tell(stream, first, announce(4));
    tell(stream, second, announce(4));
    clock->runUntil(2500);
    EXPECT_EQ(requestsOf(second), (std::vector<uint64_t> { 4 }));
    EXPECT_TRUE(requestsOf(first).empty());
    // 1000 ms and twice the retransmission timeout later the other holder is asked.
    clock->runUntil(2500 + 1399);
    EXPECT_TRUE(requestsOf(first).empty());
    // The 1400 ms are 1000 plus twice a timeout of 200. The check one millisecond earlier pins the
    // exact moment.
    clock->runUntil(2500 + 1400);
    EXPECT_EQ(requestsOf(first), (std::vector<uint64_t> { 4 }));
    // The answer counts as requested from peers; the fetcher leads the fetch order again.
    uint8_t byte = 9;
    // storeFragment returns 0 for a new fragment, 1 for a duplicate and -1 when the stream does
    // not take it.
    EXPECT_EQ(stream->storeFragment(first, MulticastFragment::kFirst, 4, 0, &byte, 1), 0);
    EXPECT_EQ(stream->statistics().fragmentsRequestedFromPeers, 1u);
    EXPECT_EQ(stream->statistics().fragmentsPushedFromPeers, 0u);
    // A late answer of the first one asked is a duplicate that changes no push mask.
    size_t masks = second->controlOf(MulticastStream::kPushMask).size();
    uint8_t ownMask = second->ownPushMask;
    // This neighbour was asked for fragment 4, so its copy is an answer and not a push. An unasked
    // duplicate would clear the residue's bit in the mask.
    EXPECT_EQ(stream->storeFragment(second, MulticastFragment::kFirst, 4, 0, &byte, 1), 1);
    EXPECT_EQ(stream->duplicates(), 1u);
    EXPECT_EQ(second->controlOf(MulticastStream::kPushMask).size(), masks);
    EXPECT_EQ(second->ownPushMask, ownMask);
}

TEST_F(MulticastStreamTest, ANeighbourThatClosesHandsItsFetchesToAnother)
{
    auto* stream = relay();
    TestNeighbor* other = addNeighbor(stream);
    TestNeighbor* fetcher = addNeighbor(stream);
    tell(stream, other, announce(3));
    tell(stream, fetcher, announce(3));
    clock->runUntil(2500);
    ASSERT_EQ(requestsOf(fetcher), (std::vector<uint64_t> { 3 }));
    // Closing takes the neighbour out of the stream, so the test keeps its own reference to read
    // the object afterwards.
    retainObject(fetcher);
    fetcher->close();
    EXPECT_EQ(fetcher->flowCloses, 1);
    // The clock has not moved since the close: the fetch passes to the other holder during close()
    // and does not wait for the 1400 ms timeout.
    EXPECT_EQ(requestsOf(other), (std::vector<uint64_t> { 3 }));
    EXPECT_EQ(stream->neighborCount(), 1);
    EXPECT_EQ(stream->fragmentAt(3)->holders.count(fetcher), 0u);
    releaseObject(fetcher);
}

TEST_F(MulticastStreamTest, NoHolderInTimeGivesTheFragmentUpAndReportsItWithADeadlineMargin)
{
    auto* stream = relay();
    stream->setFetchDeadlineMargin(2000);
    TestNeighbor* neighbor = addNeighbor(stream);
    host->srtt = 6000; // 2500 + 6000 is past the window's 8000
    tell(stream, neighbor, announce(2));
    clock->runUntil(2500);
    EXPECT_TRUE(requestsOf(neighbor).empty());
    // The decision falls when the fetch comes due: an answer expected at 8500 is too late, so no
    // request is sent. The entry stays in the window, marked as given up.
    EXPECT_TRUE(stream->fragmentAt(2)->fetchGivenUp);
    EXPECT_TRUE(host->unfetchable.empty()); // only while active
}

TEST_F(MulticastStreamTest, ADuplicatePushClearsThatResidueOfThePushMaskAskedOfTheSender)
{
    auto* stream = relay();
    TestNeighbor* neighbor = addNeighbor(stream);
    uint8_t byte = 1;
    ASSERT_EQ(stream->storeFragment(nullptr, MulticastFragment::kFirst, 1, 0, &byte, 1), 0);
    // The push-mask step asks the neighbour for residue 0 (the cursor starts at the first draw, 0).
    clock->runUntil(1951);
    ASSERT_EQ(neighbor->controlOf(MulticastStream::kPushMask), (std::vector<Bytes> { { 0x23, 0x01 } }));
    EXPECT_EQ(stream->pushMaskCursor(), 1u);
    ASSERT_EQ(stream->storeFragment(nullptr, MulticastFragment::kFirst, 8, 0, &byte, 1), 0);
    // The neighbour was not asked for 8, so its copy counts as an unneeded push. As 8 modulo 8 is
    // 0, bit 0 is cleared and the mask goes from 0x01 to 0x00.
    EXPECT_EQ(stream->storeFragment(neighbor, MulticastFragment::kFirst, 8, 0, &byte, 1), 1);
    EXPECT_EQ(neighbor->controlOf(MulticastStream::kPushMask).back(), (Bytes { 0x23, 0x00 }));
    EXPECT_EQ(neighbor->ownPushMask, 0);
    // Fragment 8 was new: the next step asks for residue 1; after it, without new fragments, nothing.
    clock->advance(4000);
    EXPECT_EQ(neighbor->controlOf(MulticastStream::kPushMask).back(), (Bytes { 0x23, 0x02 }));
    clock->advance(4000);
    // The three messages are 0x01, 0x00 and 0x02.
    EXPECT_EQ(neighbor->controlOf(MulticastStream::kPushMask).size(), 3u);
}

TEST_F(MulticastStreamTest, AvailabilityGoesToOneNeighbourAPeriodOrToAllWhenAsked)
{
    for (bool toAll : { false, true }) {
        SCOPED_TRACE(toAll);
        auto* stream = relay();
        stream->setAvailabilitySendToAll(toAll);
        std::vector<TestNeighbor*> neighbors = { addNeighbor(stream), addNeighbor(stream), addNeighbor(stream) };
        for (TestNeighbor* neighbor : neighbors)
            ASSERT_EQ(neighbor->controlOf(MulticastStream::kAvailability).size(), 1u); // at once, when new
        uint8_t byte = 1;
        int32_t start = clock->clock;
        ASSERT_EQ(stream->storeFragment(nullptr, MulticastFragment::kFirst, 1, 0, &byte, 1), 0);
        clock->runUntil(start + 100);
        // The message a neighbour got when it was added is subtracted below, so this counts what
        // the new fragment caused.
        size_t told = 0;
        for (TestNeighbor* neighbor : neighbors)
            told += neighbor->controlOf(MulticastStream::kAvailability).size() - 1;
        EXPECT_EQ(told, toAll ? 3u : 1u);
        // Three periods of 100 ms are enough to reach three neighbours one at a time. N = 1 has
        // nothing below it, so the message has no bitmap.
        clock->runUntil(start + 300);
        for (TestNeighbor* neighbor : neighbors)
            EXPECT_EQ(neighbor->controlOf(MulticastStream::kAvailability).back(), (Bytes { 0x22, 1 }));
        // Nothing changed: the timer stops.
        clock->runUntil(start + 1000);
        for (TestNeighbor* neighbor : neighbors)
            EXPECT_EQ(neighbor->controlOf(MulticastStream::kAvailability).size(), 2u);
    }
}

TEST_F(MulticastStreamTest, ARequestIsAnsweredFromTheHeldFragmentsAndCounted)
{
    auto* publisher = make<MulticastPublisher>();
    TestNeighbor* neighbor = addNeighbor(publisher);
    Bytes payload(700, 0x5a);
    ASSERT_TRUE(publisher->publish(payload.data(), 700));
    tell(publisher, neighbor, { MulticastStream::kRequest, 1 });
    tell(publisher, neighbor, { MulticastStream::kRequest, 9 }); // not held
    // The neighbour set no push mask, so publishing sent it nothing and this one message is the
    // answer to the request for 1. The request for 9 brings no reply and is left out of the
    // counters.
    ASSERT_EQ(neighbor->data.size(), 1u);
    MulticastDataMessage read;
    ASSERT_TRUE(parseMulticastData(
        neighbor->data[0].bytes.data(), static_cast<uint32_t>(neighbor->data[0].bytes.size()), &read));
    EXPECT_EQ(read.flags, MulticastFragment::kFirst);
    EXPECT_EQ(read.length, 700u);
    EXPECT_EQ(publisher->statistics().fragmentsRequestedByPeers, 1u);
    EXPECT_EQ(publisher->statistics().bytesRequestedByPeers, 700u);
    // A publisher takes no fragments from neighbours.
    uint8_t byte = 0;
    // Number 2 is not held yet, so -1 comes from the stream being a publisher and not from a
    // duplicate.
    EXPECT_EQ(publisher->storeFragment(neighbor, MulticastFragment::kFirst, 2, 0, &byte, 1), -1);
}

// A fragment goes 10000 ms after it was published: number 1 from time 0 at 10000, number 2 from
// time 5000 at 15000. The floor moves to one above the last forgotten number, and does so even
// when the window ends up empty.
TEST_F(MulticastStreamTest, FragmentsAreForgottenAfterTheWindowAndTheRelayMargin)
{
    auto* publisher = make<MulticastPublisher>();
    uint8_t byte = 1;
    ASSERT_TRUE(publisher->publish(&byte, 1));
    clock->runUntil(5000);
    ASSERT_TRUE(publisher->publish(&byte, 1));
    clock->runUntil(9999);
    EXPECT_EQ(publisher->windowCount(), 2);
    clock->runUntil(10000);
    EXPECT_EQ(publisher->windowCount(), 1);
    EXPECT_FALSE(publisher->held().contains(1));
    EXPECT_EQ(publisher->floor(), 2u);
    clock->runUntil(15000);
    EXPECT_EQ(publisher->windowCount(), 0);
    EXPECT_EQ(publisher->floor(), 3u);
}

TEST_F(MulticastStreamTest, TheWindowKeepsAtMost32768EntriesBelowTheHighest)
{
    auto* stream = relay();
    TestNeighbor* neighbor = addNeighbor(stream);
    uint64_t highest = 0;
    // Each message names N and up to 8192 numbers below it, so the five steps together announce 1
    // to 40960 without a gap. The floor must then be at least 40960 - 32768 = 8192.
    for (uint64_t n = 8192; n <= 40960; n += 8192) {
        Bytes message = vluOf(n);
        message.insert(message.begin(), MulticastStream::kAvailability);
        message.resize(message.size() + 1024, 0xff);
        tell(stream, neighbor, message);
        highest = n;
    }
    EXPECT_LE(stream->windowCount(), 32768 + 8192);
    EXPECT_GE(stream->floor(), highest - 32768);
    EXPECT_EQ(stream->highest(), highest);

    // Fragments a neighbour pushes are held to the same bound.
    auto* pushed = relay();
    TestNeighbor* pusher = addNeighbor(pushed);
    uint8_t byte = 1;
    for (uint64_t n = 1; n <= 40000; ++n)
        ASSERT_EQ(pushed->storeFragment(pusher, MulticastFragment::kFirst, n * 3, 0, &byte, 1), 0);
    EXPECT_LE(pushed->windowCount(), 32768);
    // Numbers go up in threes to 120000. Dropping just the oldest 7232 of the 40000 stored
    // fragments would leave the floor near 21700, so this check needs the bound to count the gaps
    // too. The clock stands still, so age plays no part.
    EXPECT_GT(pushed->floor(), 32768u); // the oldest went
}

TEST_F(MulticastStreamTest, ClosingEndsTheStreamForItsNeighboursAndTheRegistry)
{
    auto* stream = relay();
    TestNeighbor* neighbor = addNeighbor(stream);
    // The stream's close also closes its neighbours, and this reference keeps the object readable
    // for the check afterwards.
    retainObject(neighbor);
    stream->closeAfter();
    clock->runUntil(899999);
    EXPECT_FALSE(stream->isClosed());
    clock->runUntil(900000);
    EXPECT_TRUE(stream->isClosed());
    EXPECT_TRUE(neighbor->isClosed());
    EXPECT_EQ(host->closed, (std::vector<MulticastStream*> { stream }));
    // A closed stream refuses new neighbours with null and new fragments with -1, so callers have
    // to check both results.
    EXPECT_EQ(stream->neighborFor(host->addLink(), true), nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(stream->storeFragment(nullptr, MulticastFragment::kFirst, 1, 0, &byte, 1), -1);
    releaseObject(neighbor);
}

TEST_F(MulticastStreamTest, NeighboursAttachOnceTheStreamHasTrafficAndNotAfterItEnded)
{
    auto* stream = relay();
    RefCountedObject* early = host->addLink();
    // The stream ignores this call, but the link stays connected at the host. That is why the
    // first stored fragment can attach it later.
    stream->attachNeighbor(early); // before the first attach: ignored
    EXPECT_EQ(stream->neighborCount(), 0);
    uint8_t byte = 1;
    ASSERT_EQ(stream->storeFragment(nullptr, MulticastFragment::kFirst, 1, 0, &byte, 1), 0);
    EXPECT_EQ(stream->neighborCount(), 1); // every connected link
    TestNeighbor* neighbor = neighborOf(stream, early);
    ASSERT_NE(neighbor, nullptr);
    // A neighbour's flow is opened with the stream's metadata, byte for byte.
    EXPECT_EQ(
        neighbor->opened, Bytes(stream->metadata().data(), stream->metadata().data() + stream->metadata().length()));
    stream->attachNeighbor(host->addLink());
    EXPECT_EQ(stream->neighborCount(), 2);
    stream->stop();
    EXPECT_EQ(stream->neighborCount(), 0);
    // stop() has ended the stream, so a link that connects later is not attached, though the
    // stream did have traffic.
    stream->attachNeighbor(host->addLink());
    EXPECT_EQ(stream->neighborCount(), 0);
    EXPECT_TRUE(stream->isEnded());
}

TEST_F(MulticastStreamTest, NeighboursCountTheirFlowRatesIntoTheStreams)
{
    auto* stream = relay();
    addNeighbor(stream);
    addNeighbor(stream);
    double rates[4];
    stream->rates(rates);
    // The stream adds up its neighbours' rates slot by slot: with two alike, each brings 1 to the
    // first slot and 4 to the last.
    EXPECT_EQ(rates[0], 2);
    EXPECT_EQ(rates[3], 8);
    EXPECT_EQ(stream->setWindowDuration(10), false);
    // The duration in force is 40 and not the 10 asked for, so a caller that gets false should
    // read the value back.
    EXPECT_EQ(stream->windowDuration(), 40u);
}

} // namespace
} // namespace tapestry
