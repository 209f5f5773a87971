/*
 * Tests the member's end of a fragment feed: the server a sends on one flow, and b's feed session
 * answers with reports and numbers on a return flow tied to it. The fixture sets up a publisher
 * and a real flow from a to b, and the tests compare the bytes b sends with reports built
 * directly. The report layout and the splitting of a 32-byte trailer are also checked without a
 * session.
 */
#include "MulticastHarness.h"
#include "SessionFixture.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/FragmentFeedSession.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "tests/runtime/rtmfp/OptionBytes.h"

#include <vector>

namespace tapestry {
namespace {

using test::Bytes;
using test::join;
using test::option;
using test::vluOf;

// The options of a report, each counter as a VLU value, in the order written.
std::vector<std::pair<uint64_t, uint64_t>> reportOptions(const Bytes& message)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    // Skips the message type byte, so the message must not be empty. Reading stops at the first
    // thing that is not an option; a malformed report thus gives a shorter list, which the size
    // checks of the callers catch.
    const uint8_t* p = message.data() + 1;
    const uint8_t* end = message.data() + message.size();
    while (p < end) {
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        if (readOption(p, end, &type, &value, &length) != OptionRead::kOption)
            break;
        uint64_t n = 0;
        decodeVlu(value, &n, value + length);
        out.emplace_back(type, n);
    }
    return out;
}

// A server (a) feeding fragments to a member (b) over a flow of b's session with it.
class FragmentFeedTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        test::SessionFixture::SetUp();
        clock = new test::SetClock();
        host = std::make_unique<test::TestHost>(clock);
        stream = new MulticastPublisher(host.get());
        session = openSession();
        feed = test::makeSendFlow(a->instance, &a->listener, 2);
        ASSERT_TRUE(feed->bindSession(session));
        // b gets its receive flow only when data arrives on it, so one message has to cross before
        // incoming can be read. b's listener keeps that flow, and TearDown does not release it.
        ASSERT_TRUE(test::writeMessage(feed, Bytes(4, 1)));
        pump();
        ASSERT_FALSE(b->listener.flows.empty());
        incoming = b->listener.flow(0)->flow;
    }
    void TearDown() override
    {
        // The order follows who uses whom: the stream was given the host and the host the clock,
        // so they go in the order stream, host, clock.
        releaseObject(feed);
        stream->close();
        releaseObject(stream);
        host.reset();
        releaseObject(clock);
        test::SessionFixture::TearDown();
    }
    test::SetClock* clock = nullptr;
    std::unique_ptr<test::TestHost> host;
    MulticastPublisher* stream = nullptr;
    SendFlow* feed = nullptr;
    ReceiveFlow* incoming = nullptr;
};

TEST_F(FragmentFeedTest, ReportsGoBackOnAFetchFlowAssociatedWithTheServersFlow)
{
    auto* feedSession = new FragmentFeedSession(stream, incoming);
    feedSession->counters[0] = 7;
    // 300 needs two VLU bytes, as does the number 129 below, so encodings longer than one byte are
    // covered.
    feedSession->counters[4] = 300;
    uint8_t byte = 1;
    ASSERT_TRUE(stream->publish(&byte, 1));
    ASSERT_TRUE(feedSession->sendReport(nullptr));
    ASSERT_TRUE(feedSession->sendNumber(129));
    SendFlow* back = feedSession->returnFlow();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isOpen());
    EXPECT_EQ(back->session(), incoming->session());
    EXPECT_EQ(back->userValue(), FragmentFeedSession::kReturnUserValue);
    EXPECT_EQ(back->userData(), feedSession);
    EXPECT_EQ(back->listener(), incoming->listener());
    EXPECT_EQ(back->priority(), FragmentFeedSession::kReturnPriority);
    // A second call must keep the flow that the first report opened and not replace it.
    EXPECT_TRUE(feedSession->ensureReturnFlow()); // the same flow
    EXPECT_EQ(feedSession->returnFlow(), back);

    // What the server reads: the report, then the number, on that flow.
    DataBuffer report;
    // The counters have not changed since sendReport, so building the report again gives the bytes
    // that should be on the wire.
    ASSERT_TRUE(FragmentFeedSession::buildReport(feedSession->counters, *stream, nullptr, &report));
    auto options = reportOptions(Bytes(report.data(), report.data() + report.length()));
    ASSERT_EQ(options.size(), 13u);
    for (uint64_t i = 0; i < 13; ++i)
        EXPECT_EQ(options[i].first, i);
    EXPECT_EQ(options[0].second, 7u);
    EXPECT_EQ(options[4].second, 300u);
    std::vector<Bytes> expected
        = { Bytes(report.data(), report.data() + report.length()), join({ { 0x2d }, vluOf(129) }) };
    b->settle();
    std::vector<bool> found(expected.size(), false);
    for (auto& datagram : b->platform.sent)
        for (auto& chunk : chunksOf(*a, session, datagram))
            for (size_t i = 0; i < expected.size(); ++i)
                if ((chunk.first == 0x10 || chunk.first == 0x11) && chunk.second.size() >= expected[i].size()
                    && std::equal(expected[i].begin(), expected[i].end(),
                        chunk.second.end() - static_cast<long>(expected[i].size())))
                    found[i] = true;
    EXPECT_EQ(found, std::vector<bool>(expected.size(), true));

    // Closing closes the server's flow and the return flow after a last report.
    uint64_t before = back->nextSequence();
    feedSession->close(nullptr);
    EXPECT_TRUE(feedSession->isClosed());
    EXPECT_FALSE(incoming->isOpen());
    EXPECT_FALSE(back->isOpen());
    // The sequence number can only have grown if the last report was written before the return
    // flow closed; afterwards the write would have failed.
    EXPECT_GT(back->nextSequence(), before);
    releaseObject(feedSession);
}

TEST_F(FragmentFeedTest, AReportWithZeroCountersIs40BytesAndTheGroupsRecordLeads)
{
    uint64_t zero[FragmentFeedSession::kCounters] = {};
    DataBuffer plain;
    ASSERT_TRUE(FragmentFeedSession::buildReport(zero, *stream, nullptr, &plain));
    // One type byte and 13 options of three bytes: 1 + 13 * 3 = 40. An option with a zero counter
    // is length 2, its type and the value 0, as the first four bytes show.
    EXPECT_EQ(plain.length(), 40u);
    EXPECT_EQ(Bytes(plain.data(), plain.data() + 4), (Bytes { 0x25, 2, 0, 0 }));

    FragmentFeedSession::GroupRecord record { 5, 1000 };
    DataBuffer withRecord;
    ASSERT_TRUE(FragmentFeedSession::buildReport(zero, *stream, &record, &withRecord));
    auto options = reportOptions(Bytes(withRecord.data(), withRecord.data() + withRecord.length()));
    // The record adds options 13 and 14 in front of the 13 counters, whose types still start at 0.
    ASSERT_EQ(options.size(), 15u);
    EXPECT_EQ(options[0], (std::pair<uint64_t, uint64_t> { 13, 5 }));
    EXPECT_EQ(options[1], (std::pair<uint64_t, uint64_t> { 14, 1000 }));
    EXPECT_EQ(options[2].first, 0u);
}

TEST_F(FragmentFeedTest, ATrailerOf32BytesSplitsOffTheEnd)
{
    struct Case {
        uint32_t length;
        bool splits;
    };
    // 32 is the smallest length that splits and leaves an empty body; 31 is one byte short.
    for (const Case& c : { Case { 40, true }, Case { 32, true }, Case { 31, false }, Case { 0, false } }) {
        SCOPED_TRACE(c.length);
        Bytes message(c.length);
        for (uint32_t i = 0; i < c.length; ++i)
            message[i] = static_cast<uint8_t>(i);
        ReleasePool pool;
        DataBuffer* body = nullptr;
        DataBuffer* trailer = nullptr;
        EXPECT_EQ(splitTrailer32(message.data(), c.length, &pool, &body, &trailer), c.splits);
        if (!c.splits)
            continue;
        EXPECT_EQ(body->length(), c.length - 32);
        EXPECT_EQ(trailer->length(), 32u);
        // The bytes count up from 0, so the first trailer byte gives its offset: for 40 bytes the
        // body is 0 to 7 and the trailer starts with 8.
        EXPECT_EQ(trailer->data()[0], static_cast<uint8_t>(c.length - 32));
        // Both buffers belong to the pool, so the test does not release them itself.
        EXPECT_EQ(pool.count(), 2);
    }
}

} // namespace
} // namespace tapestry
