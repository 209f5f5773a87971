/*
 * Runs a publisher at A and a subscriber at B over the real flows of one session, and follows how
 * their neighbours open, pair and close those flows. The fixture first brings up a link control
 * flow in both directions, and a host hands its incoming one to its neighbours as the flow to
 * answer. A flow opened that way shows the far side its own sending flow as the return flow, which
 * is how the pairing is checked. The order of the steps matters, since the test finds flows by
 * their arrival index in the listeners.
 */
#include "MulticastHarness.h"
#include "SessionFixture.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/MulticastStream.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;

// A group whose neighbours run over the real flows of one session: the link's control flow from
// the peer, and new flows opened in its session (user flows here, whose kind is the metadata value).
class SessionHost : public test::TestHost {
public:
    SessionHost(test::SetClock* clock, test::Side* side)
        : TestHost(clock)
        , m_side(side)
    {
    }
    // Goes past TestHost's override, whose neighbours just record what they send, back to the base
    // class, so that openNeighborFlow below is reached and messages cross the session.
    MulticastNeighbor* makeNeighbor(MulticastStream* stream, RefCountedObject* link) override
    {
        return MulticastStreamHost::makeNeighbor(stream, link);
    }
    // The link argument can be ignored because the fixture gives each host a single incoming link
    // flow. SetUp must fill linkIn before a neighbour is made.
    ReceiveFlow* linkControlIn(RefCountedObject*) override { return linkIn; }
    // The session comes from the existing flow, so the new flow reaches the far side as an answer
    // to it. The request is noted first, so a failed open would still be in the record.
    SendFlow* openNeighborFlow(
        int32_t kind, const ReceiveFlow* existing, uint32_t bufferLimit, int32_t priority) override
    {
        FlowMetadata metadata(1, static_cast<uint32_t>(kind));
        opened.push_back({ kind, bufferLimit, priority });
        return m_side->instance->openFlowInSession(existing, &metadata, bufferLimit, priority, &m_side->listener);
    }
    struct Opened {
        int32_t kind;
        uint32_t bufferLimit;
        int32_t priority;
    };
    test::Side* m_side;
    ReceiveFlow* linkIn = nullptr;
    std::vector<Opened> opened;
};

// Messages are looked up through the recorded order, so index 0 is the first in that order. Both
// lookups use at(), which throws on a missing entry instead of reading past the end.
const Bytes& messageAt(const test::RecordedFlow* flow, size_t i) { return flow->messages.at(flow->order.at(i)); }

class MulticastFlowsTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        test::SessionFixture::SetUp();
        clock = new test::SetClock();
        hostA = std::make_unique<SessionHost>(clock, a.get());
        hostB = std::make_unique<SessionHost>(clock, b.get());
        session = openSession();
        // The link control flows both ways.
        linkOut = test::makeSendFlow(a->instance, &a->listener, 3);
        ASSERT_TRUE(linkOut->bindSession(session));
        // The far side learns of the flow from a message, so one byte is written and pumped before
        // B's listener is asked for it.
        ASSERT_TRUE(test::writeMessage(linkOut, Bytes(1, 1)));
        pump();
        ASSERT_EQ(b->listener.flows.size(), 1u);
        hostB->linkIn = b->listener.flow(0)->flow;
        linkBack = test::makeSendFlow(b->instance, &b->listener, 3);
        ASSERT_TRUE(linkBack->bindSession(farSession()));
        ASSERT_TRUE(test::writeMessage(linkBack, Bytes(1, 1)));
        pump();
        ASSERT_EQ(a->listener.flows.size(), 1u);
        hostA->linkIn = a->listener.flow(0)->flow;
    }
    void TearDown() override
    {
        // Streams hold plain pointers to their hosts, so they are closed and released before the
        // hosts go, and the clock is released after both.
        for (MulticastStream* stream : streams) {
            stream->close();
            releaseObject(stream);
        }
        releaseObject(linkOut);
        releaseObject(linkBack);
        hostA.reset();
        hostB.reset();
        releaseObject(clock);
        test::SessionFixture::TearDown();
    }
    template <typename T> T* keep(T* stream)
    {
        // Takes over the reference from new; TearDown closes the stream and releases it.
        streams.push_back(stream);
        return stream;
    }

    test::SetClock* clock = nullptr;
    std::unique_ptr<SessionHost> hostA;
    std::unique_ptr<SessionHost> hostB;
    SendFlow* linkOut = nullptr;
    SendFlow* linkBack = nullptr;
    std::vector<MulticastStream*> streams;
};

TEST_F(MulticastFlowsTest, NeighboursOpenTheirFlowsInTheLinksSessionAnsweringItsFlows)
{
    auto* publisher = keep(new MulticastPublisher(hostA.get()));
    const uint8_t name[] = { 'n' };
    publisher->setName(name, 1);
    RefCountedObject* linkA = hostA->addLink();
    MulticastNeighbor* atA = publisher->neighborFor(linkA, true);
    ASSERT_TRUE(atA->hasControl());
    SendFlow* controlA = atA->controlOut();
    ASSERT_NE(controlA, nullptr);
    EXPECT_EQ(controlA->userValue(), MulticastNeighbor::kControlUserValue);
    EXPECT_EQ(controlA->userData(), atA);
    ASSERT_EQ(hostA->opened.size(), 1u);
    EXPECT_EQ(hostA->opened[0].kind, MulticastNeighbor::kControlKind);
    EXPECT_EQ(hostA->opened[0].bufferLimit, 65536u);
    EXPECT_EQ(hostA->opened[0].priority, 1);
    pump();

    // B hears the metadata first, then the availability, on a flow answering its link flow.
    ASSERT_EQ(b->listener.flows.size(), 2u);
    test::RecordedFlow* controlInB = b->listener.flow(1);
    // A opened this flow against hostA->linkIn, the receiving end of linkBack, so linkBack is what
    // B sees as the return flow.
    EXPECT_EQ(controlInB->flow->returnFlow(), linkBack);
    ASSERT_EQ(controlInB->order.size(), 2u);
    const Bytes& metadata = messageAt(controlInB, 0);
    const DataBuffer* built = publisher->buildMetadata();
    EXPECT_EQ(metadata, Bytes(built->data(), built->data() + built->length()));
    // Availability with the number 0: nothing is published yet, and the first fragment will be
    // number 1.
    EXPECT_EQ(messageAt(controlInB, 1), (Bytes { 0x22, 0 }));

    // B's copy of the stream, made from that metadata, answers on its own control flow.
    auto* subscriber = keep(new MulticastSubscriber(hostB.get()));
    ASSERT_TRUE(subscriber->parseMetadata(metadata.data(), static_cast<uint32_t>(metadata.size())));
    RefCountedObject* linkB = hostB->addLink();
    MulticastNeighbor* atB = subscriber->neighborFor(linkB, true);
    ASSERT_TRUE(atB->attachControlIn(controlInB->flow));
    EXPECT_FALSE(atB->attachControlIn(controlInB->flow)); // a second one is closed
    pump();
    ASSERT_EQ(a->listener.flows.size(), 2u);
    test::RecordedFlow* controlInA = a->listener.flow(1);
    // The mirror of the check at B: hostB->linkIn is the receiving end of linkOut.
    EXPECT_EQ(controlInA->flow->returnFlow(), linkOut);
    ASSERT_TRUE(atA->attachControlIn(controlInA->flow));

    // Asked to push everything, A opens its data flow in the session of B's control flow.
    const Bytes pushAll = { MulticastStream::kPushMask, 0xff };
    // The mask 0xff has all eight bits set, so whichever fragment comes next is pushed to B
    // without being fetched.
    atA->onControlMessage(pushAll.data(), 2);
    const uint8_t payload[] = { 'h', 'i' };
    ASSERT_TRUE(publisher->publish(payload, 2));
    ASSERT_NE(atA->dataOut(), nullptr);
    EXPECT_EQ(atA->dataOut()->userValue(), MulticastNeighbor::kDataUserValue);
    EXPECT_EQ(hostA->opened.back().kind, MulticastNeighbor::kDataKind);
    pump();
    ASSERT_EQ(b->listener.flows.size(), 3u);
    test::RecordedFlow* dataInB = b->listener.flow(2);
    // The data flow hangs one level deeper than the control flows: A opened it against B's stream
    // control flow, not against the link's.
    EXPECT_EQ(dataInB->flow->returnFlow(), atB->controlOut());
    ASSERT_TRUE(atB->attachDataIn(dataInB->flow));
    EXPECT_EQ(dataInB->flow->userData(), atB);
    ASSERT_EQ(dataInB->order.size(), 1u);
    const Bytes& data = messageAt(dataInB, 0);
    EXPECT_EQ(atB->onDataMessage(data.data(), static_cast<uint32_t>(data.size())), 0);
    ASSERT_NE(subscriber->fragmentAt(1), nullptr);
    // The two payload bytes 'h' and 'i' are counted, not the larger message that carried them.
    EXPECT_EQ(subscriber->statistics().bytesPushedFromPeers, 2u);
    EXPECT_GT(atA->controlSrtt(), 0u);
    EXPECT_NE(atA->controlSrtt(), MulticastNeighbor::kNoRoundTrip);

    // Closing the neighbour closes its flows.
    retainObject(atA);
    // The reference taken just above keeps atA readable: closing removes it from the publisher,
    // whose count drops to 0, and dataOut() is still asked of it afterwards.
    atA->close();
    EXPECT_FALSE(controlA->isOpen());
    EXPECT_FALSE(atA->dataOut()->isOpen());
    EXPECT_FALSE(controlInA->flow->isOpen());
    EXPECT_EQ(publisher->neighborCount(), 0);
    releaseObject(atA);
}

} // namespace
} // namespace tapestry
