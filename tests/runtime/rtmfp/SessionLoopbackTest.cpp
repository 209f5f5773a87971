/*
 * Runs complete sessions between nodes on local sockets: opening, data both ways, a ping and the
 * close. openFrom starts an attempt and leaves a flow waiting for it, and exchange then drives the
 * nodes with runUntil until each stage is reached or its limit runs out. The stages build on each
 * other, so exchange needs the session and flow that openFrom produced. The tests differ in the
 * path between the ends: direct, redirected by a third node, or through a relay that loses,
 * repeats and reorders packets.
 */
#include "FlowHeap.h"
#include "LoopbackHarness.h"
#include "runtime/rtmfp/Session.h"

#include "runtime/rtmfp/PeerIdentity.h"

#include <algorithm>
#include <memory>
#include <string>

namespace tapestry {
namespace {

using test::Bytes;
using test::LoopbackNode;
using test::runUntil;

// Content that can be recomputed from the index, so the tests need not keep what they sent. Byte k
// is i * 31 + k modulo 256: message 1 starts with 31 and message 2 with 62, so a mix-up of
// neighbouring messages shows in the first byte.
Bytes message(int i, size_t size)
{
    Bytes out(size);
    for (size_t k = 0; k < size; ++k)
        out[k] = static_cast<uint8_t>(i * 31 + k);
    return out;
}

class SessionLoopbackTest : public test::FlowHeapTest {
protected:
    // A node without a socket has a negative descriptor. The assertion then skips the test body,
    // but TearDown still runs.
    void SetUp() override
    {
        FlowHeapTest::SetUp();
        a = std::make_unique<LoopbackNode>();
        b = std::make_unique<LoopbackNode>();
        ASSERT_GE(a->fd, 0);
        ASSERT_GE(b->fd, 0);
    }
    void TearDown() override
    {
        // The flows and the session are released while their nodes still exist. Tests that leave
        // some of these null rely on releaseObject accepting null.
        releaseObject(flow);
        releaseObject(back);
        releaseObject(session);
        a.reset();
        b.reset();
        c.reset();
        FlowHeapTest::TearDown();
    }

    // A opens a flow towards B's discriminator through the candidate; the session is made for it.
    Session* openFrom(LoopbackNode& node, const NetAddress& candidate, const Bytes& discriminator)
    {
        IndexedList addresses(retainCallback, releaseCallback);
        auto* copy = new NetAddress();
        copy->copyFrom(&candidate);
        addresses.append(copy);
        // The list took its own reference through the retain callback, so dropping this one leaves
        // the list as the owner.
        releaseObject(copy);
        FlowMetadata metadata(1, 5);
        // The peer named by its identity: the digest of its certificate, as its peer ID tells it.
        EndpointIdentity identity;
        identity.parseDiscriminator(discriminator.data(), static_cast<uint32_t>(discriminator.size()));
        flow = node.instance->openSession(&addresses, node.socketId, &identity, &metadata, 1 << 20, 2, &node.listener);
        EXPECT_NE(flow, nullptr);
        // The flow has no session yet, since it binds only when an attempt succeeds; for now it
        // just counts the one attempt it started.
        EXPECT_EQ(flow->session(), nullptr);
        EXPECT_EQ(flow->triedSessions(), 1);
        // The attempt is the instance's one opening session.
        DataBuffer key(discriminator.data(), static_cast<uint32_t>(discriminator.size()), 0);
        // An attempt is found by the discriminator it is opening towards, because the far end has
        // not yet chosen a session ID.
        Session* opening = node.instance->findOpening(&key);
        EXPECT_NE(opening, nullptr);
        EXPECT_EQ(opening->state(), Session::kOpening);
        // The caller gets a reference of its own, so the session can still be examined after the
        // instance has dropped it. TearDown releases it through the session member.
        return retainObject(opening);
    }

    // Data both ways, a ping, and the close exchange, over what the nodes' sockets and the relay carry.
    void exchange(int count, size_t size, test::LossyRelay* relay, int32_t limit)
    {
        // Both ends run in this thread, so each wait has to turn both nodes; the relay, if there
        // is one, is turned along with them.
        std::vector<LoopbackNode*> nodes { a.get(), b.get() };
        ASSERT_TRUE(runUntil(
            nodes, [&] { return session->state() == Session::kOpen; }, limit, relay));
        // The waiting flow bound itself to the session that opened.
        EXPECT_EQ(flow->session(), session);
        EXPECT_EQ(a->instance->waitingFlows(), 0);
        EXPECT_NE(session->farSessionId(), 0u);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(test::writeMessage(flow, message(i, size)));

        test::RecordedFlow* received = nullptr;
        ASSERT_TRUE(runUntil(
            nodes,
            [&] {
                received = b->listener.flow(0);
                // Waits for the sender's queue as well as the arrivals, so the data is off the
                // sender's hands before the next stage begins.
                return received && received->messages.size() == static_cast<size_t>(count)
                    && flow->queuedFragments() == 0;
            },
            limit, relay));
        // Message numbers start at 1, so message i is found under i + 1.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(received->messages[static_cast<uint64_t>(i + 1)], message(i, size)) << i;
        // The map has one entry per number and would hide a repeated delivery. The separate
        // counter shows it.
        EXPECT_EQ(received->deliveries, count);
        EXPECT_TRUE(std::is_sorted(received->order.begin(), received->order.end()));
        EXPECT_EQ(received->flow->flowId(), flow->flowId());

        // The answer goes back in the responder's session on a flow associated with ours.
        Session* far = received->flow->session();
        ASSERT_NE(far, nullptr);
        EXPECT_EQ(far->state(), Session::kOpen);
        EXPECT_FALSE(far->isInitiator());
        FlowMetadata metadata(1, 6);
        back = b->instance->openFlowInSession(received->flow, &metadata, 1 << 20, 1, &b->listener);
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(back->associateWith(received->flow));
        // Indexes from 1000 give the answers other content than the requests, and half the count
        // and size keep the two directions distinct.
        for (int i = 0; i < count / 2; ++i)
            ASSERT_TRUE(test::writeMessage(back, message(1000 + i, size / 2)));
        test::RecordedFlow* answer = nullptr;
        ASSERT_TRUE(runUntil(
            nodes,
            [&] {
                answer = a->listener.flow(0);
                return answer && answer->messages.size() == static_cast<size_t>(count / 2)
                    && back->queuedFragments() == 0;
            },
            limit, relay));
        for (int i = 0; i < count / 2; ++i)
            ASSERT_EQ(answer->messages[static_cast<uint64_t>(i + 1)], message(1000 + i, size / 2));
        EXPECT_EQ(answer->deliveries, count / 2);
        EXPECT_TRUE(std::is_sorted(answer->order.begin(), answer->order.end()));
        // The answer arrived on the flow associated with ours, so it reached our flow's listener.
        EXPECT_EQ(answer->flow->listener(), &a->listener);
        EXPECT_GT(session->smoothedRtt(), 0u);
        EXPECT_TRUE(session->flags() & Session::kRttSampled);

        // A ping is answered.
        session->sendKeepalivePing();
        // The flag is raised as soon as the ping is sent and cleared by the reply, so waiting for
        // it to clear proves the round trip.
        EXPECT_TRUE(session->flags() & Session::kPingOutstanding);
        ASSERT_TRUE(runUntil(
            nodes, [&] { return !(session->flags() & Session::kPingOutstanding); }, limit, relay));

        // Closing: our close request is acknowledged; the far end lingers.
        retainObject(far);
        session->close(Session::kCloseNear);
        // close only begins the exchange. The session becomes kClosed once the far end has
        // acknowledged, which is why both nodes must keep running.
        EXPECT_EQ(session->state(), Session::kNearClose);
        ASSERT_TRUE(runUntil(
            nodes, [&] { return session->state() == Session::kClosed; }, limit, relay));
        EXPECT_EQ(far->state(), Session::kFarCloseLinger);
        EXPECT_EQ(a->instance->sessionCount(), 0);
        // A closed session lets go of its flows, although the test still holds references to both.
        EXPECT_EQ(flow->session(), nullptr);
        releaseObject(far);
    }

    std::unique_ptr<LoopbackNode> a;
    std::unique_ptr<LoopbackNode> b;
    std::unique_ptr<LoopbackNode> c;
    SendFlow* flow = nullptr;
    SendFlow* back = nullptr;
    Session* session = nullptr;
};

TEST_F(SessionLoopbackTest, TwoInstancesOpenExchangeDataAndClose)
{
    session = openFrom(*a, b->address(), b->discriminator());
    // 40 messages of 900 bytes go out, and 20 of 450 come back.
    exchange(40, 900, nullptr, 20000);
}

TEST_F(SessionLoopbackTest, ARendezvousRedirectsTheInitiatorToThePeer)
{
    c = std::make_unique<LoopbackNode>();
    test::LoopbackAddress peer(b->port);
    // The listener gets a pointer to a local, so peer has to stay in scope while the nodes run.
    c->listener.redirectTo = &peer;
    // The attempt names b's discriminator but is sent to c, whose certificate does not match it.
    session = openFrom(*a, c->address(), b->discriminator());
    std::vector<LoopbackNode*> nodes { a.get(), b.get(), c.get() };
    ASSERT_TRUE(runUntil(
        nodes, [&] { return session->state() == Session::kOpen; }, 20000));
    EXPECT_EQ(c->listener.foreignTags.size() >= 1, true);
    // The redirect adds b's address to the one the attempt began with; it does not replace it.
    EXPECT_EQ(session->candidateCount(), 2);
    EXPECT_TRUE(session->farAddress().equals(&peer));
    // The third node only points the way and keeps no session of its own.
    EXPECT_EQ(c->instance->sessionCount(), 0);
    EXPECT_EQ(flow->session(), session);
    ASSERT_TRUE(test::writeMessage(flow, message(7, 300)));
    ASSERT_TRUE(runUntil(
        nodes, [&] { return b->listener.flow(0) && b->listener.flow(0)->messages.size() == 1; }, 20000));
    EXPECT_EQ(b->listener.flow(0)->messages[1], message(7, 300));
}

TEST_F(SessionLoopbackTest, ALossyRelayStillDeliversEveryChunkOnce)
{
    test::LossyRelay relay(a->port, b->port, 20270103);
    // The candidate is the relay's port and not b's, so the packets between the two ends pass
    // through the relay.
    session = openFrom(*a, test::LoopbackAddress(relay.portFacingA), b->discriminator());
    exchange(60, 1000, &relay, 30000);
    // Without these three checks a relay that happened to pass everything unharmed would let the
    // test succeed without testing recovery.
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    EXPECT_GT(relay.reordered, 0);
    test::RecordedFlow* received = b->listener.flow(0);
    // deliveries counts arrivals and messages counts distinct numbers. Both being 60 means that
    // nothing was lost and nothing was handed over twice.
    EXPECT_EQ(received->deliveries, 60);
    EXPECT_EQ(received->messages.size(), 60u);
}

} // namespace
} // namespace tapestry
