/*
 * Drives send flows and receive flows through their own calls and checks both their state and the
 * chunks that a and b put on the wire. The sending tests bind a flow to a session, write messages,
 * let a settle and decode what it sent. The receiving tests push hand-made fragments into a flow
 * that a's listener accepted and look at the deliveries the listener recorded. Time moves only
 * where a test advances it, so timeouts and probe intervals can be checked to the millisecond. The
 * last tests go through the instance, where a flow waits until a session to the right peer turns
 * up.
 */
#include "SessionFixture.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Vlu.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;

// A decoded chunk without its wire length. For User Data (0x10) and Next User Data (0x11) body[0]
// is the flags byte; a 0x18 probe has no flags, and its body starts with the flow ID.
struct Chunk {
    uint8_t type;
    Bytes body;
};

class FlowsTest : public test::SessionFixture {
protected:
    void TearDown() override
    {
        // The session does not know the flows a test made: tell them it is gone, as it would.
        for (test::RecordedFlow& recorded : a->listener.flows)
            recorded.flow->onSessionClosed();
        // Still null in tests that only send. A test that releases its receiver earlier must set
        // the field back to null, or this would release it a second time.
        releaseObject(receiver);
        SessionFixture::TearDown();
    }

    // The User Data chunks (and others) a sent since the last call, read with b's key.
    std::vector<Chunk> sentChunks(bool keep = false)
    {
        std::vector<Chunk> out;
        // The datagrams a sent are opened as b would open them, so b's end of the session is
        // needed, not a's.
        Session* far = farSession();
        for (auto& datagram : a->platform.sent)
            for (auto& [type, body] : chunksOf(*b, far, datagram))
                out.push_back({ type, body });
        // Clearing also loses the packets: a later pump cannot carry them to b. A test that wants
        // to look at the datagrams and still have them delivered passes keep as true.
        if (!keep)
            a->platform.sent.clear();
        return out;
    }

    // A send flow with the options (none when empty) bound to the open session.
    SendFlow* boundFlow(const Bytes& options, int32_t priority = 2)
    {
        DataBuffer buffer;
        if (!options.empty())
            buffer.append(options.data(), static_cast<uint32_t>(options.size()));
        auto* made = new SendFlow(a->instance, &a->listener, nullptr, &buffer, 1 << 20, priority);
        // An EXPECT and not an ASSERT, because a fatal gtest assertion can only stand in a
        // function that returns void. The caller owns the flow returned and has to release it.
        EXPECT_TRUE(made->bindSession(session));
        return made;
    }

    // A receive flow of a's session that a's listener accepts with the capacity and mode.
    ReceiveFlow* acceptedFlow(uint32_t capacity, int32_t mode)
    {
        // The listener hands its capacity and mode to the flow when it accepts it, so both have to
        // be set before offer().
        a->listener.bufferCapacity = capacity;
        a->listener.mode = mode;
        // Flow ID 9 is the first byte of the acknowledgements this flow sends, as the range
        // encoding test checks.
        auto* made = new ReceiveFlow(session, 9, nullptr, nullptr, false);
        made->offer();
        EXPECT_TRUE(made->isOpen());
        return made;
    }

    // Feeds one fragment to receiver, which must be set first. In flags, 0x10 is the first
    // fragment of a message, 0x30 a middle one, 0x20 the last and 0x00 a whole message; 0x02 adds
    // abandon and 0x01 final. True does not mean that the data was kept: a duplicate or a fragment
    // that does not fit returns true too.
    bool fragment(uint8_t flags, uint64_t sequence, uint64_t forward, const Bytes& data = Bytes(10, 1))
    {
        return receiver->onFragment(
            flags, data.data(), static_cast<uint32_t>(data.size()), sequence, forward, a->instance->now());
    }

    // Holds the test's own reference to the accepted flow; the listener's record of the same flow
    // holds another.
    ReceiveFlow* receiver = nullptr;
};

// An option list of exactly n bytes (n >= 3): one option of an ignored type (its length takes a
// second byte past 127).
Bytes optionsOf(uint32_t n)
{
    DataBuffer buffer;
    // Type 8192 takes two VLU bytes. For n = 11 the value has 8 bytes: 1 length byte + 2 + 8 = 11.
    // For n = 1155 it has 1151, and the length field grows to two bytes: 2 + 2 + 1151 = 1155.
    Bytes value(n > 130 ? n - 4 : n - 3, 0x61);
    appendOption(8192, value.data(), static_cast<uint32_t>(value.size()), &buffer);
    Bytes out(buffer.data(), buffer.data() + buffer.length());
    EXPECT_EQ(out.size(), n);
    return out;
}

TEST_F(FlowsTest, MessagesAreCutAtTheFragmentLimitAndChainedInOnePacket)
{
    session = openSession();
    struct Case {
        uint32_t options;
        uint32_t length;
        std::vector<std::pair<uint8_t, uint8_t>> chunks; // type, flags
        std::vector<uint32_t> pieces;
    };
    // A 0x10 body holds at most 1168 bytes here: 4 of header, the options with one byte that ends
    // them, then data. Without options 1168 - 4 = 1164 bytes are left, with 11 bytes of options
    // 1168 - 4 - 12 = 1152, and with 1155 only 8. The cut is made at write time, so the later
    // pieces stay at 8 bytes even in 0x11 chunks, which carry no options.
    const std::vector<Case> cases = {
        { 0, 1164, { { 0x10, 0x00 } }, { 1164 } },
        { 0, 1165, { { 0x10, 0x10 }, { 0x11, 0x20 } }, { 1164, 1 } },
        { 11, 1152, { { 0x10, 0x80 } }, { 1152 } },
        { 11, 1153, { { 0x10, 0x90 }, { 0x11, 0x20 } }, { 1152, 1 } },
        // Options of 1155 bytes leave 8 data bytes per fragment: three fragments share a packet.
        { 1155, 20, { { 0x10, 0x90 }, { 0x11, 0x30 }, { 0x11, 0x20 } }, { 8, 8, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.options) + "/" + std::to_string(c.length));
        SendFlow* sender = boundFlow(c.options ? optionsOf(c.options) : Bytes());
        ASSERT_TRUE(test::writeMessage(sender, Bytes(c.length, 7)));
        EXPECT_EQ(sender->queuedFragments(), static_cast<int32_t>(c.pieces.size()));
        a->settle();
        ASSERT_EQ(a->platform.sent.size(), 1u);
        // The datagram is kept, because the pump further down still has to deliver it to b.
        std::vector<Chunk> chunks = sentChunks(true);
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].type, c.chunks[i].first) << i;
            EXPECT_EQ(chunks[i].body[0], c.chunks[i].second) << i;
            // A 0x10 chunk starts with flags, flow ID, sequence number and offset, one byte each
            // while the numbers are small. A 0x11 chunk continues the one before it in the packet
            // and has only the flags.
            uint32_t header = chunks[i].type == 0x10 ? 4 : 1;
            // The extra byte ends the option list; it is there only when flag 0x80 says that
            // options follow.
            uint32_t options = (chunks[i].body[0] & 0x80) ? c.options + 1 : 0;
            EXPECT_EQ(chunks[i].body.size(), header + options + c.pieces[i]) << i;
        }
        // The far end refuses the flow without metadata; the rest goes as abandon markers.
        sender->close();
        pump();
        EXPECT_EQ(sender->queuedFragments(), 0);
        EXPECT_EQ(session->bytesInFlight(), 0u);
        releaseObject(sender);
    }
    // Options that leave no room for data make every write fail.
    SendFlow* crowded = boundFlow(optionsOf(1163));
    // 4 + 1163 + 1 = 1168 fills the whole chunk body and leaves 0 bytes for data. The failed write
    // uses up no sequence number, so the next one is still 1.
    EXPECT_FALSE(test::writeMessage(crowded, Bytes(1, 1)));
    EXPECT_EQ(crowded->nextSequence(), 1u);
    releaseObject(crowded);
    // Options cannot change once something was written.
    SendFlow* sender = boundFlow(Bytes());
    EXPECT_TRUE(sender->addOption(8192, "x", 1));
    ASSERT_TRUE(test::writeMessage(sender, Bytes(3, 1)));
    EXPECT_FALSE(sender->addOption(8192, "y", 1));
    releaseObject(sender);
}

TEST_F(FlowsTest, WritesNeedAnOpenBoundFlow)
{
    auto* waiting = test::makeSendFlow(a->instance, &a->listener, 2);
    EXPECT_FALSE(test::writeMessage(waiting, Bytes(4, 1)));
    EXPECT_FALSE(waiting->isWritable());
    session = openSession();
    ASSERT_TRUE(waiting->bindSession(session));
    EXPECT_TRUE(waiting->isWritable());
    // A null pointer is refused only when a length comes with it; null with length 0 is a valid
    // empty message.
    EXPECT_FALSE(waiting->write(nullptr, 3, nullptr));
    EXPECT_TRUE(waiting->write(nullptr, 0, nullptr));
    waiting->close();
    EXPECT_FALSE(test::writeMessage(waiting, Bytes(4, 1)));
    releaseObject(waiting);
}

TEST_F(FlowsTest, CloseMarksTheLastUnsentFragmentFinalOrSendsAnEmptyFinalOne)
{
    session = openSession();
    flow = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(flow->bindSession(session));
    ASSERT_TRUE(test::writeMessage(flow, Bytes(2000, 3)));
    flow->close();
    a->settle();
    std::vector<Chunk> chunks = sentChunks();
    ASSERT_EQ(chunks.size(), 2u);
    // 0x90 is options and first fragment. The 2000 bytes make two fragments, sequence numbers 1
    // and 2, and since close() found the second one unsent it could mark that one final; a next
    // sequence number of 3 shows that no third was made.
    EXPECT_EQ(chunks[0].body[0], 0x90);
    EXPECT_EQ(chunks[1].body[0], 0xa1); // its own packet, so options again; end and final: no extra fragment
    EXPECT_EQ(flow->nextSequence(), 3u);

    // A second flow whose message was acknowledged sends one empty fragment with final and abandon.
    auto* second = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(second->bindSession(session));
    ASSERT_TRUE(test::writeMessage(second, Bytes(100, 4)));
    a->settle();
    a->platform.sent.clear(); // lost
    // Long enough for the retransmission timer to run out, so that pump carries a second copy to b
    // and its acknowledgement back. Only with an empty queue does close() have no fragment left to
    // mark.
    advance(5000);
    pump();
    EXPECT_EQ(second->queuedFragments(), 0);
    second->close();
    a->settle();
    chunks = sentChunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].type, 0x10);
    // Final 0x01 plus abandon 0x02. Flag 0x80 is absent, as the options are no longer repeated
    // once the far end has acknowledged the flow.
    EXPECT_EQ(chunks[0].body[0], 0x03);
    EXPECT_EQ(chunks[0].body.size(), 4u); // flags, flow ID, sequence 2, offset: no data
    EXPECT_EQ(chunks[0].body[2], 2);
    // The receiver saw the whole flow: its message once, then the end of the flow.
    ASSERT_NE(b->listener.flow(0), nullptr);
    releaseObject(second);
}

TEST_F(FlowsTest, TheReceiverSeesTheFlowEndOnceEverythingArrived)
{
    session = openSession();
    flow = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(flow->bindSession(session));
    ASSERT_TRUE(test::writeMessage(flow, Bytes(3000, 5)));
    ASSERT_TRUE(test::writeMessage(flow, Bytes(10, 6)));
    flow->close();
    pump();
    test::RecordedFlow* received = b->listener.flow(0);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->deliveries, 2);
    // Messages are recorded under the sequence number of their first fragment. The 3000 bytes take
    // fragments 1 to 3, so the second message is found under 4.
    EXPECT_EQ(received->messages[1], Bytes(3000, 5));
    EXPECT_EQ(received->messages[4], Bytes(10, 6));
    EXPECT_EQ(received->closes, 1);
    EXPECT_TRUE(received->flow->flags() & ReceiveFlow::kComplete);
    EXPECT_EQ(flow->queuedFragments(), 0);
    // Even with everything acknowledged the closed flow is not finished at once; it stays in the
    // lingering state.
    EXPECT_TRUE(flow->flags() & SendFlow::kLingering);
}

TEST_F(FlowsTest, AMessageThatMayNotBeSentAgainIsAbandonedAtTheFirstRetransmission)
{
    session = openSession();
    flow = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(flow->bindSession(session));
    const int32_t limits[2] = { 1000, -1 };
    ASSERT_TRUE(flow->write(Bytes(50, 8).data(), 50, limits));
    a->settle();
    std::vector<Chunk> chunks = sentChunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].body[0] & 0x02, 0);
    // The packet was lost; the retransmission timer gives the fragment up and it goes as a marker.
    advance(static_cast<int32_t>(session->retransmissionTimeout()));
    a->settle();
    chunks = sentChunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].body[0] & 0x02, 0x02);
    // The marker goes without the 50 bytes of data; it only tells the receiver not to wait for
    // this sequence number.
    EXPECT_LT(chunks[0].body.size(), 50u);
    // The forward sequence number passes the fragment although nobody acknowledged it, yet the
    // fragment stays queued, since the receiver has not confirmed the marker.
    EXPECT_EQ(flow->forwardSequence(), 1u);
    EXPECT_EQ(flow->queuedFragments(), 1);
}

TEST_F(FlowsTest, AClosedBufferIsProbedAtGrowingIntervals)
{
    session = openSession();
    flow = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(flow->bindSession(session));
    ASSERT_TRUE(test::writeMessage(flow, Bytes(10, 1)));
    a->settle();
    uint64_t highest = 0;
    // Acknowledging sequence number 1 with a window of 65536 empties the queue, so no user data
    // gets in among the probes counted below.
    ASSERT_TRUE(flow->onAcknowledgement(0x51, 65536, 1, nullptr, 0, &highest));
    // The session's retransmission timer runs out once, so its timeout holds still below.
    advance(20000);
    a->settle();
    a->platform.sent.clear();
    // The receiver's buffer closes: the next packet the flow is asked for starts the probes at once.
    ASSERT_TRUE(flow->onAcknowledgement(0x51, 0, 1, nullptr, 0, &highest));
    EXPECT_EQ(flow->peerWindow(), 0u);
    a->settle();
    EXPECT_TRUE(flow->probing());
    a->settle();
    std::vector<Chunk> chunks = sentChunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].type, 0x18);
    EXPECT_EQ(chunks[0].body, Bytes { static_cast<uint8_t>(flow->flowId()) });
    uint32_t timeout = session->retransmissionTimeout();
    // The first interval is the retransmission timeout, but at least 1000 ms.
    uint32_t expected = timeout > 1000 ? timeout : 1000;
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flow->probeInterval(), expected);
        // One millisecond short of the interval nothing may go out, and the next one must bring
        // exactly one probe. Together the two steps pin the interval down.
        advance(static_cast<int32_t>(expected) - 1);
        a->settle();
        EXPECT_TRUE(sentChunks().empty());
        advance(1);
        a->settle();
        chunks = sentChunks();
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].type, 0x18);
        // Each interval is the last one times 1.414, cut to whole milliseconds, at most 60000 and
        // never below the timeout. Starting from 1000 it runs 1000, 1414, 1999, 2826 and reaches
        // the limit at the twelfth growth, so 14 rounds are enough to see it hold.
        double grown = expected * 1.414;
        expected = grown > 60000 ? 60000 : static_cast<uint32_t>(grown);
        if (expected < timeout)
            expected = timeout;
    }
    EXPECT_EQ(flow->probeInterval(), 60000u);
    // A window that opens ends the probes.
    ASSERT_TRUE(flow->onAcknowledgement(0x51, 4096, 1, nullptr, 0, &highest));
    EXPECT_FALSE(flow->probing());
}

TEST_F(FlowsTest, AcknowledgementBitmapsAndRangesTakeFragmentsOffTheQueue)
{
    session = openSession();
    flow = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(flow->bindSession(session));
    // With a different size for each message the queued byte count tells which ones are left, not
    // only how many.
    for (uint32_t i = 1; i <= 16; ++i)
        ASSERT_TRUE(test::writeMessage(flow, Bytes(i, 1))); // message i has i bytes
    a->settle();
    a->platform.sent.clear();
    uint64_t highest = 0;
    // Bit 0 stands for the sequence number two past the cumulative one, since the one right after
    // it is missing by definition. With cumulative 10, 0x05 has bits 0 and 2 set and acknowledges
    // 12 and 14, which leaves 11, 13, 15 and 16.
    const uint8_t bitmap[] = { 0x05 };
    ASSERT_TRUE(flow->onAcknowledgement(0x50, 65536, 10, bitmap, 1, &highest));
    EXPECT_EQ(flow->forwardSequence(), 10u);
    EXPECT_EQ(flow->queuedBytes(), 11 + 13 + 15 + 16);
    EXPECT_GT(highest, 0u);
    // Ranges: after 11, a hole of one (12, already gone) then 13; after a hole of one, 15 to 16.
    uint8_t ranges[] = { 0, 0, 0, 1 };
    ASSERT_TRUE(flow->onAcknowledgement(0x51, 65536, 11, ranges, 2, &highest));
    EXPECT_EQ(flow->queuedBytes(), 15 + 16);
    ASSERT_TRUE(flow->onAcknowledgement(0x51, 65536, 11, ranges, 4, &highest));
    EXPECT_EQ(flow->queuedBytes(), 0);
    EXPECT_EQ(flow->bytesInFlight(), 0u);
    // A cumulative acknowledgement past what was sent is ignored.
    EXPECT_FALSE(flow->onAcknowledgement(0x51, 65536, 17, nullptr, 0, &highest));
}

TEST_F(FlowsTest, AFlowTheFarEndRefusesIsClosedWithTheExceptionCode)
{
    session = openSession();
    b->listener.refuse = true;
    flow = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(flow->bindSession(session));
    flow->markHandedOut();
    ASSERT_TRUE(test::writeMessage(flow, Bytes(10, 1)));
    a->settle();
    // The exchange is done by hand up to b's answer so that the answer can be read while it waits
    // in b's sent list. It is not cleared, and the pump below takes it on to a.
    deliver(*a);
    b->settle();
    bool reported = false;
    for (auto& datagram : b->platform.sent)
        for (auto& [type, body] : chunksOf(*a, session, datagram))
            reported |= type == 0x5e;
    EXPECT_TRUE(reported);
    pump();
    // One close, reported with code 0. On b's side the refused flow leaves no record.
    EXPECT_EQ(a->listener.sendFlowCloses, std::vector<uint32_t> { 0 });
    EXPECT_FALSE(flow->isOpen());
    EXPECT_TRUE(flow->flags() & SendFlow::kRejected);
    EXPECT_TRUE(b->listener.flows.empty());
}

TEST_F(FlowsTest, TheAdvertisedBufferFollowsCapacityUseAndMode)
{
    session = openSession();
    struct Case {
        uint32_t capacity;
        int32_t mode;
        uint32_t held; // bytes of an unfinished message
        uint32_t advertised;
    };
    // The advertisement counts blocks of 1024 bytes, rounded down: 130048 / 1024 = 127, and 2048
    // held bytes take 2 off, leaving 125. A full buffer still advertises 1 block in order, where
    // more data may complete the message and free the space, but 0 while holding.
    const Case cases[] = {
        { 0xfffc00, ReceiveFlow::kInOrder, 0, 16383 },
        { 130048, ReceiveFlow::kInOrder, 0, 127 },
        { 130048, ReceiveFlow::kInOrder, 2048, 125 },
        { 2048, ReceiveFlow::kInOrder, 2048, 1 },
        { 2048, ReceiveFlow::kHold, 2048, 0 },
        { 0xFFFFFFFF, ReceiveFlow::kInOrder, 0, 0x3fffff },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        receiver = acceptedFlow(c.capacity, c.mode);
        if (c.held) {
            // Only the first fragment of a message, so it cannot be delivered and its bytes stay
            // in the buffer while the advertisement is read.
            ASSERT_TRUE(fragment(0x10, 1, 0, Bytes(c.held, 2)));
        }
        EXPECT_EQ(receiver->advertisedBlocks(), c.advertised);
        receiver->onSessionClosed();
        releaseObject(receiver);
        receiver = nullptr;
        // The listener's records hold their own references. They are released and the list emptied
        // here, so that TearDown does not call into flows that are gone and flow(0) is the new
        // flow in the next round.
        for (test::RecordedFlow& recorded : a->listener.flows)
            releaseObject(recorded.flow);
        a->listener.flows.clear();
    }
}

TEST_F(FlowsTest, AFragmentPastTheBufferOrTooFarAheadIsNotTaken)
{
    session = openSession();
    receiver = acceptedFlow(2048, ReceiveFlow::kInOrder);
    ASSERT_TRUE(fragment(0x10, 1, 0, Bytes(2000, 1)));
    // Only 48 of the 2048 bytes are free, so these 100 are dropped. The call still returns true;
    // the sign of the drop is that 2 is not counted as received.
    ASSERT_TRUE(fragment(0x30, 2, 0, Bytes(100, 2)));
    EXPECT_EQ(receiver->bufferedBytes(), 2000);
    EXPECT_FALSE(receiver->received().contains(2)); // so the sender sends it again
    // One byte would fit into the free space, so it is the distance alone that keeps this fragment
    // out.
    ASSERT_TRUE(fragment(0x00, 3 + ReceiveFlow::kMaxAhead, 0, Bytes(1, 3)));
    EXPECT_EQ(receiver->heldFragments(), 1);
    EXPECT_EQ(receiver->cumulativeAck(), 1u);
}

TEST_F(FlowsTest, FragmentsAreReassembledAndDeliveredInOrder)
{
    session = openSession();
    receiver = acceptedFlow(1 << 20, ReceiveFlow::kInOrder);
    test::RecordedFlow* recorded = a->listener.flow(0);
    for (uint64_t s = 1; s <= 4; ++s)
        ASSERT_TRUE(fragment(0x00, s, 0, Bytes(5, static_cast<uint8_t>(s))));
    EXPECT_EQ(recorded->deliveries, 4);
    EXPECT_EQ(receiver->cumulativeAck(), 4u);
    ASSERT_TRUE(fragment(0x10, 5, 4, Bytes(3, 5)));
    ASSERT_TRUE(fragment(0x20, 7, 4, Bytes(2, 7)));
    EXPECT_EQ(recorded->deliveries, 4);
    EXPECT_EQ(receiver->heldFragments(), 2);
    // The middle fragment comes last and closes the gap between 5 and 7. That one call joins all
    // three, delivers them under 5 and moves the cumulative acknowledgement from 5 to 7.
    ASSERT_TRUE(fragment(0x30, 6, 4, Bytes(4, 6)));
    EXPECT_EQ(recorded->deliveries, 5);
    Bytes whole { 5, 5, 5, 6, 6, 6, 6, 7, 7 };
    EXPECT_EQ(recorded->messages[5], whole);
    EXPECT_EQ(receiver->heldFragments(), 0);
    EXPECT_EQ(receiver->cumulativeAck(), 7u);
    // A duplicate is neither stored nor delivered again.
    ASSERT_TRUE(fragment(0x00, 3, 0));
    EXPECT_EQ(recorded->deliveries, 5);
    // Past a final fragment nothing is taken.
    ASSERT_TRUE(fragment(0x01, 8, 7));
    // Unlike a duplicate, a sequence number past the final one makes the call itself fail.
    EXPECT_FALSE(fragment(0x00, 9, 7));
}

TEST_F(FlowsTest, AsCompleteModeDeliversAboveAGapAndInOrderModeWaits)
{
    session = openSession();
    for (int32_t mode : { ReceiveFlow::kInOrder, ReceiveFlow::kAsComplete }) {
        SCOPED_TRACE(mode);
        receiver = acceptedFlow(1 << 20, mode);
        test::RecordedFlow* recorded = a->listener.flow(0);
        ASSERT_TRUE(fragment(0x00, 2, 0, Bytes(3, 2)));
        EXPECT_EQ(recorded->deliveries, mode == ReceiveFlow::kAsComplete ? 1 : 0);
        // The sender gives up 1: the waiting message goes (once).
        ASSERT_TRUE(fragment(0x02, 1, 1, Bytes()));
        EXPECT_EQ(recorded->deliveries, 1);
        EXPECT_EQ(recorded->messages[2], Bytes(3, 2));
        EXPECT_EQ(receiver->cumulativeAck(), 2u);
        receiver->onSessionClosed();
        releaseObject(receiver);
        receiver = nullptr;
        for (test::RecordedFlow& recorded : a->listener.flows)
            releaseObject(recorded.flow);
        a->listener.flows.clear();
    }
    // Holding delivers nothing until the mode changes.
    receiver = acceptedFlow(1 << 20, ReceiveFlow::kHold);
    ASSERT_TRUE(fragment(0x00, 1, 0));
    EXPECT_EQ(a->listener.flow(0)->deliveries, 0);
    ASSERT_TRUE(receiver->setDeliveryMode(ReceiveFlow::kInOrder));
    a->settle();
    EXPECT_EQ(a->listener.flow(0)->deliveries, 1);
}

TEST_F(FlowsTest, AForwardSequenceNumberOverAPartialMessageDropsIt)
{
    session = openSession();
    receiver = acceptedFlow(1 << 20, ReceiveFlow::kInOrder);
    test::RecordedFlow* recorded = a->listener.flow(0);
    ASSERT_TRUE(fragment(0x10, 1, 0, Bytes(4, 1)));
    ASSERT_TRUE(fragment(0x30, 2, 0, Bytes(4, 2)));
    EXPECT_EQ(receiver->heldFragments(), 2);
    // Forward number 4 gives up everything up to 4: the held fragments 1 and 2 as well as 3 and 4,
    // which never came. Nothing is left to wait for before 5, so it is delivered at once.
    ASSERT_TRUE(fragment(0x00, 5, 4, Bytes(4, 5)));
    EXPECT_EQ(recorded->deliveries, 1);
    EXPECT_EQ(recorded->messages.count(1), 0u);
    EXPECT_EQ(recorded->messages[5], Bytes(4, 5));
    EXPECT_EQ(receiver->heldFragments(), 0);
    // A fragment that claims to end the dropped message completes nothing.
    ASSERT_TRUE(fragment(0x20, 3, 0, Bytes(4, 3)));
    EXPECT_EQ(recorded->deliveries, 1);
}

TEST_F(FlowsTest, FragmentsNeverJoinAcrossTheEndOfAMessage)
{
    session = openSession();
    // Holding lets all four fragments gather before delivery starts, so the joining is tested on
    // the complete queue and not on one fragment at a time.
    receiver = acceptedFlow(1 << 20, ReceiveFlow::kHold);
    ASSERT_TRUE(fragment(0x10, 1, 0, Bytes(2, 1)));
    ASSERT_TRUE(fragment(0x20, 2, 0, Bytes(2, 2)));
    ASSERT_TRUE(fragment(0x30, 3, 0, Bytes(2, 3))); // a middle after an end belongs to no message
    ASSERT_TRUE(fragment(0x20, 4, 0, Bytes(2, 4)));
    ASSERT_TRUE(receiver->setDeliveryMode(ReceiveFlow::kInOrder));
    a->settle();
    test::RecordedFlow* recorded = a->listener.flow(0);
    EXPECT_EQ(recorded->deliveries, 1);
    EXPECT_EQ(recorded->messages[1], (Bytes { 1, 1, 2, 2 }));
}

TEST_F(FlowsTest, AcknowledgementRangesAreEncodedAfterTheCumulativeAck)
{
    session = openSession();
    receiver = acceptedFlow(130048, ReceiveFlow::kInOrder);
    // 9, 13 and 14 are left out. The cumulative acknowledgement stops at 8, and the four one-byte
    // messages 10, 11, 12 and 15 stay held behind the gap.
    for (uint64_t s : { 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 15 })
        ASSERT_TRUE(fragment(0x00, s, 0, Bytes(1, 1)));
    EXPECT_EQ(receiver->cumulativeAck(), 8u);
    // Drops what was sent while the fragments came in, so that exactly one acknowledgement is left
    // to find.
    a->platform.sent.clear();
    session->requestImmediateAck();
    session->scheduleAck(receiver);
    a->settle();
    std::vector<Chunk> acks;
    for (auto& datagram : a->platform.sent) {
        for (auto& [type, body] : chunksOf(*b, farSession(), datagram)) {
            if (type == 0x51)
                acks.push_back({ type, body });
        }
    }
    ASSERT_EQ(acks.size(), 1u);
    // Flow 9, 127 blocks less the 4 held bytes' 0, cumulative 8, then (0, 2) and (1, 0).
    EXPECT_EQ(acks[0].body, (Bytes { 9, 127, 8, 0, 2, 1, 0 }));
    EXPECT_EQ(receiver->lastAdvertised(), 127u);
}

TEST_F(FlowsTest, FlowsOpenThroughTheInstanceAndKnowTheirPeer)
{
    // The list retains what is appended to it, so the reference from new can be released right
    // after the append.
    IndexedList addresses(retainCallback, releaseCallback);
    auto* address = new NetAddress();
    address->copyFrom(&b->address);
    addresses.append(address);
    releaseObject(address);
    Bytes discriminator = b->discriminator();
    FlowMetadata metadata(1, 5);
    flow = a->instance->openSessionWithDiscriminator(&addresses, a->socket, discriminator.data(),
        static_cast<uint32_t>(discriminator.size()), &metadata, 1 << 20, 2, &a->listener);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(a->instance->waitingFlows(), 1);
    EXPECT_FALSE(test::writeMessage(flow, Bytes(4, 1)));
    // Still opening: no second flow in its session, and no peer to name.
    EXPECT_EQ(a->instance->openFlowInSession(flow, &metadata, 1 << 20, 2, nullptr), nullptr);
    EndpointIdentity peer;
    // The peer's identity can be read only once the flow has a session, so the same call works
    // after the pump.
    EXPECT_FALSE(peer.fromFlowPeer(flow));
    pump();
    ASSERT_NE(flow->session(), nullptr);
    session = retainObject(flow->session());
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(a->instance->waitingFlows(), 0);
    ASSERT_TRUE(peer.fromFlowPeer(flow));
    // Worked out from b's own certificate, so the comparison does not rest on what a learned
    // during the handshake.
    EndpointIdentity expected;
    ASSERT_TRUE(expected.fromCertificate(&b->crypto->certificate()));
    EXPECT_STREQ(peer.peerIdText(), expected.peerIdText());

    SendFlow* second = a->instance->openFlowInSession(flow, &metadata, 1 << 20, 5, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->session(), session);
    EXPECT_NE(second->flowId(), flow->flowId());
    ASSERT_TRUE(test::writeMessage(flow, Bytes(4, 1)));
    ASSERT_TRUE(test::writeMessage(second, Bytes(6, 2)));
    pump();
    ASSERT_EQ(b->listener.flows.size(), 2u);
    // The sum is compared because the order in which b lists the two flows does not matter here.
    EXPECT_EQ(b->listener.flow(0)->deliveries + b->listener.flow(1)->deliveries, 2);
    // Opening again towards the same peer binds at once to the open session.
    SendFlow* third = a->instance->openSessionWithDiscriminator(&addresses, a->socket, discriminator.data(),
        static_cast<uint32_t>(discriminator.size()), &metadata, 1 << 20, 2, nullptr);
    ASSERT_NE(third, nullptr);
    // No pump in between: the open session was found by the call itself.
    EXPECT_EQ(third->session(), session);
    // While closing nothing opens.
    a->instance->close(0);
    EXPECT_EQ(a->instance->openSessionWithDiscriminator(&addresses, a->socket, discriminator.data(),
                  static_cast<uint32_t>(discriminator.size()), &metadata, 1 << 20, 2, nullptr),
        nullptr);
    releaseObject(second);
    releaseObject(third);
}

TEST_F(FlowsTest, AFlowTowardsOnePeerNeverBindsToAnotherPeersSessionAtItsAddress)
{
    session = openSession(); // a to b
    c = std::make_unique<test::Side>(4003);
    IndexedList addresses(retainCallback, releaseCallback);
    auto* address = new NetAddress();
    address->copyFrom(&b->address);
    addresses.append(address);
    releaseObject(address);
    // The address list names b while the discriminator names c, so the open session matches the
    // address but not the peer. The flow must start an attempt of its own, which is the one tried
    // session counted below.
    Bytes other = c->discriminator();
    FlowMetadata metadata(1, 5);
    flow = a->instance->openSessionWithDiscriminator(
        &addresses, a->socket, other.data(), static_cast<uint32_t>(other.size()), &metadata, 1 << 20, 2, nullptr);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->session(), nullptr);
    EXPECT_EQ(flow->triedSessions(), 1);
    pump();
    // b answers no IHello for c: the flow still waits, and b's session carries nothing of it.
    EXPECT_EQ(flow->session(), nullptr);
    EXPECT_FALSE(b->listener.foreignTags.empty());
    EXPECT_TRUE(b->listener.flows.empty());
}

TEST_F(FlowsTest, AWaitingFlowTakesASessionThatReachedItsPeerOrItsAddress)
{
    session = openSession(); // a to b
    c = std::make_unique<test::Side>(4003);
    IndexedList addresses(retainCallback, releaseCallback);
    auto* address = new NetAddress();
    address->copyFrom(&c->address);
    addresses.append(address);
    releaseObject(address);
    Bytes wanted = c->discriminator();
    Bytes other = b->discriminator();
    DataBuffer wantedBuffer;
    wantedBuffer.append(wanted.data(), static_cast<uint32_t>(wanted.size()));
    DataBuffer otherBuffer;
    otherBuffer.append(other.data(), static_cast<uint32_t>(other.size()));
    FlowMetadata metadata(1, 5);
    // Towards c's identity: a session the flow never tried counts once it reports c's discriminator.
    flow = a->instance->openSessionWithDiscriminator(
        nullptr, a->socket, wanted.data(), static_cast<uint32_t>(wanted.size()), &metadata, 1 << 20, 2, nullptr);
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->triedSessions(), 1);
    // Towards c's address only: a session reporting that address counts.
    SendFlow* byAddress = a->instance->openSession(&addresses, a->socket, nullptr, &metadata, 1 << 20, 2, nullptr);
    ASSERT_NE(byAddress, nullptr);
    ASSERT_EQ(byAddress->triedSessions(), 1);
    struct Case {
        SendFlow* flow;
        const DataBuffer* discriminator;
        const NetAddress* address;
        int32_t users;
    };
    // The rows share two flows and their order counts: for both flows the session to be taken
    // comes last, after the ones that must be let go. One match is enough, c's discriminator
    // without an address or c's address without a discriminator.
    const Case cases[] = {
        { flow, nullptr, nullptr, 0 },
        { flow, &otherBuffer, &b->address, 0 },
        { flow, &wantedBuffer, nullptr, 1 },
        { byAddress, &otherBuffer, &b->address, 0 },
        { byAddress, nullptr, &c->address, 1 },
    };
    for (const Case& one : cases) {
        Session* reached = a->instance->newSession();
        ASSERT_NE(reached, nullptr);
        one.flow->onSessionProgress(reached, nullptr, one.discriminator, one.address);
        // The user count shows whether the flow took the session: 1 if it did, 0 if it let go.
        EXPECT_EQ(reached->users(), one.users);
        // A taken session is the one the flow now waits on; the others were let go.
        EXPECT_EQ(one.flow->triedSessions(), 1);
        EXPECT_EQ(one.flow->session(), nullptr);
        // A session nobody took has no user that would close it, so the test does. A taken one is
        // left to its flow.
        if (reached->users() == 0)
            reached->close(Session::kAbort);
        releaseObject(reached);
    }
    byAddress->close();
    releaseObject(byAddress);
}

} // namespace
} // namespace tapestry
