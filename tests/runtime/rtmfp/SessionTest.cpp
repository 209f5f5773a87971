/*
 * Runs two or three endpoints of the session protocol in one process, with a clock that moves by
 * hand and datagrams that stay in a per-end `sent` list until a test delivers, alters, withholds
 * or drops them. The usual cycle is to advance the clock, settle an end so that its due work runs,
 * and then read its `sent` list; pump() carries an exchange through where the single steps do not
 * matter. Tests about timing stop one millisecond short of a limit and then cross it. Others build
 * packets by hand and pass them to receivePacket(), or call a session's round trip and congestion
 * methods directly without a handshake.
 */
#include "runtime/rtmfp/Session.h"
#include "SessionFixture.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/PeerIdentity.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;

using SessionTest = test::SessionFixture;
using test::Side;

TEST_F(SessionTest, CandidatesAndRedirects)
{
    session = startOpening(*a, *b);
    ASSERT_TRUE(session->addCandidateAddress(b->address, 0));
    // An address that is already a candidate is refused, and no second IHello sender is started
    // for it. The count of one datagram below depends on this.
    EXPECT_FALSE(session->addCandidateAddress(b->address, 0));
    a->settle();
    EXPECT_EQ(a->platform.sent.size(), 1u); // one sender, one socket
    a->platform.sent.clear();
    // The IHellos to one address come back after 1.5 s, then 3 s more.
    advance(1500);
    a->settle();
    EXPECT_EQ(a->platform.sent.size(), 1u);
    // The second wait is twice the first, so the repeats fall at 1500 ms and 4500 ms after the
    // first IHello. Stopping at 4499 ms shows that nothing leaves early.
    advance(2999);
    a->settle();
    EXPECT_EQ(a->platform.sent.size(), 1u);
    advance(1);
    a->settle();
    EXPECT_EQ(a->platform.sent.size(), 2u);

    // A Redirect without addresses makes the redirecting address a candidate; the candidate set
    // takes redirected addresses only up to 24.
    NetAddress rendezvous;
    // The layout is length, family, port with the high byte first, then the IPv4 address. Bytes
    // 0x10 0x00 give port 4096, and the loop below changes the low byte to make further distinct
    // addresses.
    uint8_t storage[16] = { 16, NetAddress::kIPv4, 0x10, 0x00, 127, 0, 0, 9 };
    ASSERT_TRUE(rendezvous.assign(storage));
    IndexedList none(retainCallback, releaseCallback);
    EXPECT_TRUE(session->onRedirect(rendezvous, &none));
    // One candidate is b's own address, the other is the rendezvous that sent the empty Redirect.
    EXPECT_EQ(session->candidateCount(), 2);
    IndexedList many(retainCallback, releaseCallback);
    // These are ports 4097 to 4126, so none repeats the rendezvous at 4096. With two candidates
    // already present, 22 of the 30 fit under the limit of 24 and the other eight are dropped,
    // while onRedirect() still returns true.
    for (int i = 0; i < 30; ++i) {
        auto* address = new NetAddress();
        storage[3] = static_cast<uint8_t>(i + 1);
        address->assign(storage);
        many.append(address);
        // The list took its own reference through retainCallback, so giving up the creator's
        // reference leaves the list as the owner.
        releaseObject(address);
    }
    EXPECT_TRUE(session->onRedirect(rendezvous, &many));
    EXPECT_EQ(session->candidateCount(), 24);
    // Only the high port byte changes. The low byte is still 30 from the loop, so the port is
    // 0x201e, or 8222, which is not among the earlier ones. A refusal is therefore due to the
    // limit and not to a duplicate.
    storage[2] = 0x20;
    auto* late = new NetAddress();
    late->assign(storage);
    IndexedList one(retainCallback, releaseCallback);
    one.append(late);
    releaseObject(late);
    EXPECT_TRUE(session->onRedirect(rendezvous, &one));
    EXPECT_EQ(session->candidateCount(), 24);
    // `late` was released above and lives on through the list `one`, which must stay in scope
    // until this call.
    EXPECT_TRUE(session->addCandidateAddress(*late, 0)); // the opener's own are not limited
    EXPECT_EQ(session->candidateCount(), 25);

    // Without a user the opening session aborts.
    session->releaseUser();
    EXPECT_EQ(session->state(), Session::kOpenFailed);
}

TEST_F(SessionTest, TheOpeningLimitAbortsAnUnansweredSession)
{
    session = startOpening(*a, *b);
    ASSERT_TRUE(session->addCandidateAddress(b->address, 0));
    // The opening limit is 95000 ms. An unanswered session is still opening one millisecond before
    // it, whatever number of IHellos it has sent by then.
    advance(94999);
    a->settle();
    EXPECT_EQ(session->state(), Session::kOpening);
    advance(1);
    a->settle();
    EXPECT_EQ(session->state(), Session::kOpenFailed);
    // The failed session has left the instance's count although the test still holds a reference
    // and can read its state.
    EXPECT_EQ(a->instance->sessionCount(), 0);
}

TEST_F(SessionTest, HandshakeOpensBothEndsAndRepeatsAreAnsweredOnce)
{
    session = openSession();
    Session* far = farSession();
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(session->isInitiator());
    EXPECT_FALSE(far->isInitiator());
    // Each end picks its own near ID, and the peer uses that value as its far ID. The two pairs
    // must therefore match crosswise, or packets would be addressed to a session the receiver does
    // not know.
    EXPECT_EQ(session->farSessionId(), far->nearSessionId());
    EXPECT_EQ(far->farSessionId(), session->nearSessionId());
    EXPECT_TRUE(session->flags() & Session::kKeyed);
    // The tag ties an RHello to the attempt that asked for it. Once the session is open, a lookup
    // by tag finds nothing.
    EXPECT_EQ(a->instance->findTag(session->tag(), 16), nullptr);
    Bytes discriminator = b->discriminator();
    DataBuffer key(discriminator.data(), static_cast<uint32_t>(discriminator.size()), DataBuffer::kBorrow);
    // The same key gives different answers before and after the handshake: an open session is
    // found by findSession() and no longer by findOpening().
    EXPECT_EQ(a->instance->findSession(&key, nullptr), session);
    EXPECT_EQ(a->instance->findOpening(&key), nullptr);
    EXPECT_TRUE(session->matchesFarCertificate(discriminator.data(), static_cast<uint32_t>(discriminator.size())));
    EXPECT_EQ(b->instance->sessionCount(), 1);
    EXPECT_EQ(a->instance->sessionCount(), 1);
}

TEST_F(SessionTest, BothEndsOpeningTowardsEachOtherKeepOneSession)
{
    session = startOpening(*a, *b);
    Session* reverse = startOpening(*b, *a);
    ASSERT_TRUE(session->addCandidateAddress(b->address, 0));
    ASSERT_TRUE(reverse->addCandidateAddress(a->address, 0));
    pump();
    // An end that gets the other's IIKeying while opening itself stays initiator when the adapter's
    // comparison of the other's certificate with its own is below 1; the other end answers as
    // responder and gives up its own attempt.
    bool aInitiates = !(b->crypto->compareWithOwnCertificate(&a->crypto->certificate()) < 1);
    // Exactly one of the two comparisons must be below 1. Both ends then reach the same verdict
    // independently, without a further message; if they disagreed, both attempts could survive or
    // both could be given up.
    ASSERT_EQ(aInitiates, a->crypto->compareWithOwnCertificate(&b->crypto->certificate()) < 1);
    Session* initiator = aInitiates ? session : reverse;
    Session* given = aInitiates ? reverse : session;
    Side& responderSide = aInitiates ? *b : *a;
    Side& initiatorSide = aInitiates ? *a : *b;
    EXPECT_EQ(initiator->state(), Session::kOpen);
    EXPECT_EQ(given->state(), Session::kOpenFailed);
    EXPECT_EQ(initiatorSide.instance->sessionCount(), 1);
    ASSERT_EQ(responderSide.instance->sessionCount(), 1);
    // This is a third session object, neither `session` nor `reverse`. The responder made it to
    // answer the IIKeying while its own attempt failed, so it has to be looked up by the peer's
    // address.
    Session* answering = responderSide.instance->sessionAtAddress(initiatorSide.address);
    ASSERT_NE(answering, nullptr);
    EXPECT_FALSE(answering->isInitiator());
    EXPECT_EQ(answering->state(), Session::kOpen);
    EXPECT_EQ(answering->farSessionId(), initiator->nearSessionId());
    EXPECT_EQ(initiator->farSessionId(), answering->nearSessionId());
    releaseObject(reverse);
}

TEST_F(SessionTest, APartialDiscriminatorMatchAdoptsTheCertificatesOwn)
{
    EndpointIdentity identity;
    ASSERT_TRUE(identity.fromCertificate(&b->crypto->certificate()));
    // The added hostname makes the requested discriminator differ from the one b's certificate
    // yields by itself. The peer ID still fits, which is what makes the match partial instead of
    // failed.
    ASSERT_TRUE(identity.setHostname("peer.example"));
    DataBuffer requested;
    ASSERT_TRUE(identity.buildDiscriminator(&requested));
    session = a->instance->newSession();
    ASSERT_TRUE(session->open(requested.data(), requested.length()));
    session->addUser();
    EXPECT_EQ(a->instance->findOpening(&requested), session);
    ASSERT_TRUE(session->addCandidateAddress(b->address, 0));
    pump();
    ASSERT_EQ(session->state(), Session::kOpen);
    EXPECT_TRUE(session->flags() & Session::kPartialMatch);
    Bytes own = b->discriminator();
    ASSERT_NE(session->discriminator(), nullptr);
    EXPECT_TRUE(session->discriminator()->equals(own.data(), static_cast<uint32_t>(own.size())));
    // After adoption the session is filed under the certificate's own discriminator, so the
    // requested one must no longer lead to an opening session.
    EXPECT_EQ(a->instance->findOpening(&requested), nullptr);

    // A certificate that matches neither way is ignored: the session stays opening.
    EndpointIdentity other;
    ASSERT_TRUE(other.setPeerIdFromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));
    DataBuffer elsewhere;
    ASSERT_TRUE(other.buildDiscriminator(&elsewhere));
    Session* wrong = a->instance->newSession();
    ASSERT_TRUE(wrong->open(elsewhere.data(), elsewhere.length()));
    wrong->addUser();
    uint8_t* certificate = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(b->crypto->ownCertificate(&certificate, &length));
    const uint8_t cookie[4] = { 1, 2, 3, 4 };
    // The RHello handler is called directly with b's real certificate, which does not belong to
    // the peer ID this session asked for. It returns false and queues no job, so a stray answer
    // costs no key work and a right one can still arrive later.
    EXPECT_FALSE(wrong->onRHello(cookie, 4, certificate, length, b->address, a->socket));
    // ownCertificate() hands out an allocated buffer that the caller has to free with the
    // runtime's own function.
    tbgc::runtimeFree(certificate);
    EXPECT_TRUE(a->platform.jobs.empty());
    EXPECT_EQ(wrong->state(), Session::kOpening);
    wrong->close(Session::kAbort);
    releaseObject(wrong);
}

TEST_F(SessionTest, AMobilityCheckMovesTheSessionOnlyWhileFresh)
{
    session = openSession();
    Session* far = farSession();
    NetAddress moved;
    uint8_t storage[16] = { 16, NetAddress::kIPv4, 0x0f, 0xa9, 127, 0, 0, 1 }; // port 4009
    ASSERT_TRUE(moved.assign(storage));
    for (int i = 0; i < 2; ++i) {
        advance(1000);
        a->settle();
    }
    // A packet of the far end from a new address: a mobility check goes there.
    auto pingFromFar = [&](const NetAddress& source) {
        // The far end sends an ordinary ping under the session's keys, and the test then presents
        // the datagram with another source address. The contents are genuine and the address alone
        // is new, as after a change of network.
        far->sendChunk(Session::kPing, nullptr, 0);
        b->settle();
        // In a lambda a failed ASSERT returns from the lambda and not from the test, so the later
        // expectations still run and may fail as a consequence. It also needs b's `sent` list to
        // be empty on entry.
        ASSERT_EQ(b->platform.sent.size(), 1u);
        auto datagram = b->platform.sent[0].bytes;
        b->platform.sent.clear();
        a->instance->receivePacket(
            datagram.data(), static_cast<uint32_t>(datagram.size()), source.storage(), 16, a->socket);
        a->settle();
    };
    auto answerCheck = [&](int32_t ageMs) {
        ASSERT_EQ(a->platform.sent.size(), 2u); // the ping's reply, then the check
        EXPECT_EQ(a->platform.sent[1].port, 4009);
        auto check = a->platform.sent[1].bytes;
        a->platform.sent.clear();
        // The check is held back before it is delivered, so its age is the waiting time: 133000 ms
        // takes 133 rounds. Settling a in each round lets its timers run on schedule instead of in
        // one jump.
        for (int32_t waited = 0; waited < ageMs; waited += 1000) {
            advance(1000);
            a->settle();
        }
        // The far end answers the check's ping; its reply reaches us from the new address.
        b->instance->receivePacket(
            check.data(), static_cast<uint32_t>(check.size()), a->address.storage(), 16, b->socket);
        b->settle();
        ASSERT_EQ(b->platform.sent.size(), 1u);
        auto reply = b->platform.sent[0].bytes;
        b->platform.sent.clear();
        a->instance->receivePacket(reply.data(), static_cast<uint32_t>(reply.size()), moved.storage(), 16, a->socket);
        a->settle();
    };
    pingFromFar(moved);
    answerCheck(133000);
    EXPECT_TRUE(session->farAddress().equals(&b->address)); // 133 s old: not moved
    // (That reply came from the new address too, so a check went out again: one per second.)
    advance(1000);
    a->settle();
    a->platform.sent.clear();
    pingFromFar(moved);
    answerCheck(2000);
    EXPECT_TRUE(session->farAddress().equals(&moved));
    EXPECT_EQ(a->instance->sessionAtAddress(moved), session);
    // The index by address follows the move. A leftover entry for the old address would give this
    // session to a different peer that later appears there.
    EXPECT_EQ(a->instance->sessionAtAddress(b->address), nullptr);
    // The round trip estimate was measured on the old path, so the move marks the session as not
    // yet sampled.
    EXPECT_FALSE(session->flags() & Session::kRttSampled);
}

TEST_F(SessionTest, EarlyPacketsWhileKeyingKeepTheNewestTwelveInOrder)
{
    session = startOpening(*a, *b);
    ASSERT_TRUE(session->addCandidateAddress(b->address, 0));
    a->settle();
    deliver(*a); // IHello
    b->settle();
    deliver(*b); // RHello
    a->settle();
    EXPECT_EQ(session->state(), Session::kKeyingSent);
    // deliver() empties the list it sends from, so the IIKeying is copied first for the
    // retransmission at the end of the test.
    auto iiKeying = a->platform.sent;
    deliver(*a); // IIKeying
    b->settle();
    Session* far = farSession();
    ASSERT_NE(far, nullptr);
    ASSERT_EQ(far->state(), Session::kOpen);
    ASSERT_EQ(b->platform.sent.size(), 1u);
    // The RIKeying is kept back here. The responder is already open and can send under the new
    // keys, while the initiator does not have them yet.
    auto riKeying = b->platform.sent;
    b->platform.sent.clear();
    // Thirteen pings under the new keys reach the initiator before the RIKeying does.
    for (uint8_t i = 0; i < 13; ++i)
        far->sendChunk(Session::kPing, &i, 1);
    b->settle();
    ASSERT_EQ(b->platform.sent.size(), 13u);
    deliver(*b);
    // The pings carry the bytes 0 to 12. With room for twelve packets, the thirteenth pushes out
    // the oldest, the one carrying 0.
    EXPECT_EQ(session->earlyPacketCount(), 12);

    // An RIKeying that does not key (anyone can send one under the default key) leaves the far
    // session ID as it was.
    PacketState& forged = b->instance->packet();
    ASSERT_TRUE(forged.beginPacket(0, true));
    const uint8_t body[] = { 0x99, 0x99, 0x99, 0x19, 0x02, 0x0d, 0x01, 0x58 };
    ASSERT_TRUE(forged.beginChunk(Session::kRIKeying));
    ASSERT_TRUE(forged.appendToChunk(body, sizeof body));
    // A null key selects the default key, and the packet is addressed to the initiator's near ID
    // so that it reaches the session that is waiting for an RIKeying.
    ASSERT_TRUE(b->instance->finishPacket(nullptr, session->nearSessionId()));
    a->instance->receivePacket(forged.datagram(), forged.datagramLength(), b->address.storage(), 16, a->socket);
    a->settle();
    EXPECT_EQ(session->state(), Session::kKeyingSent);
    // Zero means that no far ID has been taken. The ID may be stored only once keying succeeds,
    // since otherwise a failed RIKeying would send later packets to the wrong session.
    EXPECT_EQ(session->farSessionId(), 0u);
    a->platform.sent.clear();
    b->platform.sent = riKeying;
    deliver(*b);
    a->settle();
    ASSERT_EQ(session->state(), Session::kOpen);
    // Keying replays the held packets and empties the queue, so each ping gets its reply now.
    EXPECT_EQ(session->earlyPacketCount(), 0);
    ASSERT_EQ(a->platform.sent.size(), 12u);
    for (uint8_t i = 0; i < 12; ++i) {
        auto chunks = chunksOf(*b, far, a->platform.sent[i]);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].first, Session::kPingReply);
        // Reply i echoes i + 1: the first carries 1 and the last carries 12. This shows both that
        // the packet with 0 was the one dropped and that the rest kept their order.
        EXPECT_EQ(chunks[0].second, Bytes { static_cast<uint8_t>(i + 1) });
    }

    // The IIKeying once more (a retransmission): the responder's session sends its RIKeying again
    // and nothing new is made.
    a->platform.sent = iiKeying;
    deliver(*a);
    b->settle();
    ASSERT_EQ(b->platform.sent.size(), 1u);
    // Equal bytes mean that the stored answer is sent again. A newly made one could carry other
    // key material than the initiator has already used.
    EXPECT_EQ(b->platform.sent[0].bytes, riKeying[0].bytes);
    EXPECT_EQ(b->instance->sessionCount(), 1);
    EXPECT_TRUE(b->platform.jobs.empty());
}

TEST_F(SessionTest, ClosingTwiceSendsFromOneTimerAndTheAcknowledgementEndsIt)
{
    session = openSession();
    Session* far = farSession();
    // farSession() gives a pointer without a reference. The far session leaves b's instance when
    // its linger ends, and its state is read after that, so the test keeps it alive.
    retainObject(far);
    session->close(Session::kCloseNear);
    // The second close must not start a second timer. One request goes out at once and one after
    // 5000 ms, so the total below is two; two timers would make it more.
    session->close(Session::kCloseNear);
    EXPECT_EQ(session->state(), Session::kNearClose);
    a->settle();
    EXPECT_EQ(a->platform.sent.size(), 1u);
    advance(5000);
    a->settle();
    ASSERT_EQ(a->platform.sent.size(), 2u);
    auto chunks = chunksOf(*b, far, a->platform.sent[0]);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, Session::kCloseRequest);
    pump();
    EXPECT_EQ(session->state(), Session::kClosed);
    EXPECT_EQ(session->nearSessionId(), 0u);
    // The two ends finish differently. The one that asked is closed by the acknowledgement and
    // gives up its near ID, while the one that answered lingers so that it can answer a repeated
    // request.
    EXPECT_EQ(far->state(), Session::kFarCloseLinger);
    advance(19000);
    pump();
    EXPECT_EQ(far->state(), Session::kClosed);
    EXPECT_EQ(b->instance->sessionCount(), 0);
    releaseObject(far);
    // Reason 2 on a closed session still completes.
    session->close(Session::kAbort);
    EXPECT_EQ(session->state(), Session::kClosed);
}

TEST_F(SessionTest, AnAcknowledgementBeforeACloseAcknowledgementArmsNoTimer)
{
    session = openSession();
    Session* far = farSession();
    // A packet is built in a fixed order: begin it, add the chunks, add the header flags, then
    // finish it with the key and the receiver's session ID. It is built with b's state, so a
    // accepts it as coming from the far end.
    PacketState& packet = b->instance->packet();
    ASSERT_TRUE(packet.beginPacket(1195, false));
    const uint8_t ack[] = { 0x02, 0x40, 0x00 }; // flow 2, which has no sender here: ignored
    ASSERT_TRUE(packet.beginChunk(Session::kAckRanges));
    ASSERT_TRUE(packet.appendToChunk(ack, sizeof ack));
    // The session is open and has sent no close request, yet this chunk closes it. The
    // acknowledgement ahead of it in the same packet is handled first and must not leave a timer
    // on a session that is about to go.
    ASSERT_TRUE(packet.beginChunk(Session::kCloseAck));
    ASSERT_TRUE(far->addHeaderFlags(true));
    ASSERT_TRUE(b->instance->finishPacket(far->cryptoKey(), far->farSessionId()));
    a->instance->receivePacket(packet.datagram(), packet.datagramLength(), b->address.storage(), 16, a->socket);
    EXPECT_EQ(session->state(), Session::kClosed);
    EXPECT_EQ(a->instance->sessionCount(), 0);
    // A session outliving its instance (a job of the host may still hold it) has no timer left
    // on the instance's list.
    Session* kept = session;
    // The fixture's pointer is cleared so that the test alone decides when the session goes. The
    // instance is destroyed first and the session after it, so a timer still linked to the
    // instance would reach into freed memory here.
    session = nullptr;
    a.reset();
    releaseObject(kept);
}

TEST_F(SessionTest, ClosingTheInstanceClosesItsSessionsAndReportsOnceTheyAreGone)
{
    session = openSession();
    a->instance->close(Session::kCloseNear);
    EXPECT_EQ(session->state(), Session::kNearClose);
    // An instance that is closing hands out no new sessions, so the number it waits for can only
    // fall.
    EXPECT_FALSE(a->instance->newSession());
    a->settle();
    // No report may come yet, because the close request is still unanswered and the session is
    // still counted.
    EXPECT_EQ(a->platform.closedReports, 0);
    pump();
    EXPECT_EQ(session->state(), Session::kClosed);
    EXPECT_EQ(a->instance->sessionCount(), 0);
    a->settle();
    EXPECT_EQ(a->platform.closedReports, 1);
    EXPECT_EQ(farSession(), nullptr); // the far end lingers unregistered
    // Lookup and count differ on purpose for a lingering session: it can no longer be found, but
    // it stays in the count until the linger ends.
    EXPECT_EQ(b->instance->sessionCount(), 1);
}

TEST_F(SessionTest, AnOpenSessionWithoutUsersClosesAfterTheIdleLimit)
{
    session = openSession();
    session->releaseUser();
    // The limit is 300000 ms without a user. By the last check 599998 ms have passed in two
    // stretches, and the session is still open because the short visit of a user restarted the
    // limit.
    advance(299999);
    a->settle();
    EXPECT_EQ(session->state(), Session::kOpen);
    session->addUser();
    session->releaseUser(); // the limit starts again
    advance(299999);
    a->settle();
    EXPECT_EQ(session->state(), Session::kOpen);
    advance(1);
    a->settle();
    EXPECT_EQ(session->state(), Session::kNearClose);
}

TEST_F(SessionTest, DataIsAcknowledgedAtOnceEverySecondPacketElseWithin200Ms)
{
    session = openSession();
    flow = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(flow->bindSession(session));
    EXPECT_EQ(flow->flowId(), 2u);
    // A new flow's first packet is acknowledged at once.
    ASSERT_TRUE(test::writeMessage(flow, Bytes(1000, 0)));
    a->settle();
    ASSERT_EQ(a->platform.sent.size(), 1u);
    deliver(*a);
    b->settle();
    ASSERT_EQ(b->platform.sent.size(), 1u);
    deliver(*b);
    a->settle();
    // Fragments stay queued until they are acknowledged, so an empty queue shows that the
    // acknowledgement arrived and was applied.
    EXPECT_EQ(flow->queuedFragments(), 0);

    for (uint8_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(test::writeMessage(flow, Bytes(1000, i)));
    a->settle();
    ASSERT_EQ(a->platform.sent.size(), 3u);
    EXPECT_EQ(session->packetsSinceAck(), 3u);
    auto sent = a->platform.sent;
    // The three datagrams are handed over one at a time, so that the receiver's count of
    // unacknowledged packets is known at each step: the first is held, the second triggers the
    // acknowledgement.
    a->platform.sent = { sent[0] };
    deliver(*a);
    b->settle();
    EXPECT_TRUE(b->platform.sent.empty());
    a->platform.sent = { sent[1] };
    deliver(*a);
    b->settle();
    ASSERT_EQ(b->platform.sent.size(), 1u);
    deliver(*b);
    a->settle();
    EXPECT_EQ(flow->queuedFragments(), 1);
    // One fragment is still outstanding, yet the count is zero. It restarts with an arriving
    // acknowledgement and does not wait until everything sent has been covered.
    EXPECT_EQ(session->packetsSinceAck(), 0u);
    a->platform.sent = { sent[2] };
    deliver(*a);
    b->settle();
    EXPECT_TRUE(b->platform.sent.empty());
    // The third packet has no successor to trigger an acknowledgement, so the delay timer has to
    // send it, at 200 ms and not at 199.
    advance(199);
    b->settle();
    EXPECT_TRUE(b->platform.sent.empty());
    advance(1);
    b->settle();
    ASSERT_EQ(b->platform.sent.size(), 1u);
    deliver(*b);
    a->settle();
    EXPECT_EQ(flow->queuedFragments(), 0);
    ASSERT_NE(b->listener.flow(0), nullptr);
    EXPECT_EQ(b->listener.flow(0)->messages.size(), 4u);
    // Messages are keyed from 1. The opening message filled with 0 is number 1, so the one filled
    // with 3 is number 4.
    EXPECT_EQ(b->listener.flow(0)->messages[4], Bytes(1000, 3));

    // What a flow learns from its session.
    EXPECT_EQ(flow->session(), session);
    EXPECT_EQ(flow->srtt(), session->smoothedRtt());
    EXPECT_EQ(flow->retransmitTimeout(), session->retransmissionTimeout());
    uint8_t near[32], far[32];
    // Called without a buffer, nearNonce() reports the size needed. The second call then copies
    // the 32 bytes, and the same value must appear as the far nonce at the other end.
    ASSERT_EQ(flow->nearNonce(nullptr, 0), 32u);
    ASSERT_EQ(flow->nearNonce(near, 32), 32u);
    ASSERT_EQ(b->listener.flow(0)->flow->farNonce(far, 32), 32u);
    EXPECT_EQ(Bytes(near, near + 32), Bytes(far, far + 32));
    uint8_t address[28];
    // The length carries the buffer's capacity in and the size of the address out, here 16 of the
    // 28 bytes.
    uint32_t length = sizeof address;
    ASSERT_TRUE(flow->farAddress(address, &length));
    EXPECT_EQ(Bytes(address, address + length), Bytes(b->address.storage(), b->address.storage() + 16));
    Certificate* certificate = flow->farCertificate();
    ASSERT_NE(certificate, nullptr);
    EXPECT_TRUE(a->crypto->certificatesEqual(certificate, &b->crypto->certificate()));
    // The flow hands out a certificate that the caller must give back through the adapter.
    a->crypto->releaseCertificate(certificate);
    flow->setKeepalive(60000);
    flow->setNoProgressLimit(30000);
    EXPECT_EQ(session->keepalivePeriod(), 60000u);
    EXPECT_EQ(session->noProgressLimit(), 30000u);
    session->close(Session::kAbort);
    // Closing detaches the flow from its session. The flow object lives on, and its getters answer
    // with null or zero instead of reaching into the closed session.
    EXPECT_EQ(flow->session(), nullptr);
    EXPECT_EQ(flow->srtt(), 0u);
    EXPECT_EQ(flow->farCertificate(), nullptr);
    EXPECT_EQ(flow->nearNonce(nullptr, 0), 0u);
}

TEST_F(SessionTest, ANextUserDataChunkFirstInAPacketEndsIt)
{
    session = openSession();
    Session* far = farSession();
    // The two packets differ in the leading chunk alone. A Next User Data chunk continues a User
    // Data chunk earlier in the same packet, and with none before it there is nothing to continue,
    // so the ping behind it is not handled.
    auto sendFromFar = [&](bool nextFirst) {
        PacketState& packet = b->instance->packet();
        ASSERT_TRUE(packet.beginPacket(1195, false));
        if (nextFirst) {
            const uint8_t body[] = { 0x00, 'x' };
            ASSERT_TRUE(packet.beginChunk(Session::kNextUserData));
            ASSERT_TRUE(packet.appendToChunk(body, 2));
        }
        ASSERT_TRUE(packet.beginChunk(Session::kPing));
        ASSERT_TRUE(far->addHeaderFlags(true));
        ASSERT_TRUE(b->instance->finishPacket(far->cryptoKey(), far->farSessionId()));
        a->instance->receivePacket(packet.datagram(), packet.datagramLength(), b->address.storage(), 16, a->socket);
        a->settle();
    };
    sendFromFar(true);
    EXPECT_TRUE(a->platform.sent.empty());
    // The same ping without the leading chunk is answered, which shows that the silence before
    // came from that chunk and not from the packet's framing or key.
    sendFromFar(false);
    EXPECT_EQ(a->platform.sent.size(), 1u); // the ping's reply
}

TEST_F(SessionTest, AFarOpenedFlowIsRefusedAndReportedUnlessItsOptionsAreUnderstood)
{
    session = openSession();
    Session* far = farSession();
    ASSERT_NE(far, nullptr);
    // The answered flow has a listener of its own, so the test can tell whether an offer went to
    // the flow being answered or to the instance's listener.
    test::RecordingFlowListener answerListener;
    SendFlow* answered = test::makeSendFlow(a->instance, &answerListener, 2);
    ASSERT_TRUE(answered->bindSession(session));
    SendFlow* closed = test::makeSendFlow(a->instance, &a->listener, 2);
    ASSERT_TRUE(closed->bindSession(session));
    // The unacknowledged message keeps the closed flow registered with the session. The case that
    // answers it therefore finds a flow that is closed, which is a different path from finding
    // none.
    ASSERT_TRUE(test::writeMessage(closed, Bytes(4, 1)));
    closed->close();
    a->settle();
    ASSERT_FALSE(closed->isOpen());
    ASSERT_EQ(session->sendFlow(closed->flowId()), closed);
    // IDs below 128 take one byte in the variable-length encoding, so the cast in the case table
    // below yields a complete flow ID.
    ASSERT_LT(closed->flowId(), 128u);

    // User Data bodies as RFC 7016 lays them out: flags, flow ID, sequence number, forward offset,
    // then (flag 0x80) options, each a length and a type, ended by a zero length; then the data.
    const Bytes metadata = { 0x04, 0x00, 'T', 'C', 0x00 };
    // Joins the options without the ending zero, which the loop below appends once for each body
    // that has options.
    auto withOptions = [&](std::initializer_list<Bytes> options) {
        Bytes out;
        for (const Bytes& option : options)
            out.insert(out.end(), option.begin(), option.end());
        return out;
    };
    struct Case {
        const char* name;
        uint8_t flowId;
        bool hasOptions;
        Bytes options;
        test::RecordingFlowListener* listener; // who is offered the flow; null when it is refused
    };
    // The cases share one session, and even a refused flow stays registered, so each uses its own
    // ID from 3 to 10. Option type 5 must be understood and causes refusal. The bytes 0xc0 0x00
    // encode 0x40 x 128 = 8192, where the ignorable types begin. Type 0x0a names the send flow
    // being answered, and 0x63 is 99, which no send flow here has.
    const std::vector<Case> cases = {
        { "no metadata", 3, false, {}, nullptr },
        { "metadata that does not decode", 4, true, { 0x03, 0x00, 'Z', 'Z' }, nullptr },
        { "unknown must-understand option", 5, true, withOptions({ metadata, { 0x02, 0x05, 0x01 } }), nullptr },
        { "a group flow without an overlay", 6, true, { 0x03, 0x00, 'G', 'C' }, nullptr },
        { "answering no send flow", 7, true, withOptions({ metadata, { 0x02, 0x0a, 0x63 } }), nullptr },
        { "answering a closed send flow", 8, true,
            withOptions({ metadata, { 0x02, 0x0a, static_cast<uint8_t>(closed->flowId()) } }), nullptr },
        { "an ignorable option", 9, true, withOptions({ metadata, { 0x03, 0xc0, 0x00, 0x01 } }), &a->listener },
        { "answering an open send flow", 10, true,
            withOptions({ metadata, { 0x02, 0x0a, static_cast<uint8_t>(answered->flowId()) } }), &answerListener },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both listeners collect flows across the cases, so an offer shows up as a rise of the
        // combined count.
        size_t offeredBefore = a->listener.flows.size() + answerListener.flows.size();
        Bytes body = { static_cast<uint8_t>(c.hasOptions ? 0x80 : 0x00), c.flowId, 0x01, 0x00 };
        if (c.hasOptions) {
            body.insert(body.end(), c.options.begin(), c.options.end());
            // Without this zero the parser would go on and take the data byte 'h' as the length of
            // another option.
            body.push_back(0x00);
        }
        body.insert(body.end(), { 'h', 'i' });
        a->platform.sent.clear();
        PacketState& packet = b->instance->packet();
        ASSERT_TRUE(packet.beginPacket(1195, false));
        ASSERT_TRUE(packet.beginChunk(Session::kUserData));
        ASSERT_TRUE(packet.appendToChunk(body.data(), static_cast<uint32_t>(body.size())));
        ASSERT_TRUE(far->addHeaderFlags(true));
        ASSERT_TRUE(b->instance->finishPacket(far->cryptoKey(), far->farSessionId()));
        a->instance->receivePacket(packet.datagram(), packet.datagramLength(), b->address.storage(), 16, a->socket);
        a->settle();

        // A new flow is acknowledged at once; a refused one gets its exception report first.
        bool reported = false, acknowledged = false;
        for (auto& datagram : a->platform.sent) {
            for (auto& [type, chunk] : chunksOf(*b, far, datagram)) {
                // Both chunk types looked for start with the flow ID, in one byte for these small
                // values. The filter skips chunks about other flows, such as the earlier cases.
                if (!chunk.empty() && chunk[0] == c.flowId) {
                    reported |= type == Session::kFlowException;
                    acknowledged |= type == Session::kAckRanges;
                }
            }
        }
        EXPECT_TRUE(acknowledged);
        EXPECT_EQ(reported, c.listener == nullptr);
        // A refused flow is registered too. The session needs that state to acknowledge and report
        // it, even though no listener was offered the flow.
        ASSERT_NE(session->receiveFlow(c.flowId), nullptr);
        size_t offered = a->listener.flows.size() + answerListener.flows.size();
        if (!c.listener) {
            EXPECT_EQ(offered, offeredBefore);
        } else {
            ASSERT_EQ(offered, offeredBefore + 1);
            ASSERT_FALSE(c.listener->flows.empty());
            EXPECT_EQ(c.listener->flows.back().flow, session->receiveFlow(c.flowId));
            EXPECT_EQ(c.listener->flows.back().flow->returnFlow(), c.listener == &answerListener ? answered : nullptr);
        }
    }
    // The session is closed before the test drops its references, so the flows are already
    // detached when they are released.
    session->close(Session::kAbort);
    releaseObject(answered);
    releaseObject(closed);
}

TEST_F(SessionTest, RoundTripSamples)
{
    session = a->instance->newSession();
    PacketState& packet = a->instance->packet();
    auto sample = [&](int32_t now, uint32_t rtt4) {
        // Echoes count 4 ms ticks in 16 bits. For now = 10000 and rtt4 = 25 the echo is 2500 - 25
        // = 2475, and updateRtt() gets 25 ticks, or 100 ms, back from the difference.
        packet.setHeaderFlags(PacketState::kTimestampEcho);
        packet.setTimestampEcho(static_cast<uint16_t>(static_cast<uint32_t>(now) / 4 - rtt4));
        session->updateRtt(now);
    };
    // 2500 - 32767 wraps to 35269 in 16 bits. The age of 131068 ms is rejected and the initial
    // estimate of 200 ms stays.
    sample(10000, 32767); // too old
    EXPECT_FALSE(session->flags() & Session::kRttSampled);
    EXPECT_EQ(session->smoothedRtt(), 200u);
    // The first accepted sample sets the estimate directly: smoothed 100 and variance half of
    // that, 50. The timeout of 501 fits 100 + 4 x 50 + 201.
    sample(10000, 25);
    EXPECT_EQ(session->rttVariance(), 50u);
    EXPECT_EQ(session->smoothedRtt(), 100u);
    EXPECT_EQ(session->estimatedTimeout(), 501u);
    EXPECT_EQ(session->retransmissionTimeout(), 501u);
    sample(10000, 25); // the same echo again
    EXPECT_EQ(session->smoothedRtt(), 100u);
    sample(10400, 50); // 200 ms: (3 x 50 + 100) / 4, (7 x 100 + 200) / 8
    // The result also shows that the repeated echo was skipped. Had it counted, the variance would
    // have fallen from 50 to 37, and this sample would give (3 x 37 + 100) / 4 = 52 instead of 62.
    EXPECT_EQ(session->rttVariance(), 62u);
    EXPECT_EQ(session->smoothedRtt(), 112u);

    Session* other = a->instance->newSession();
    PacketState& same = a->instance->packet();
    same.setHeaderFlags(PacketState::kTimestampEcho);
    // The echo equals the current tick, so the measured time is zero and is raised to 1 ms. The
    // estimated timeout is then 202, and the retransmission timeout is held at its lower bound of
    // 250.
    same.setTimestampEcho(static_cast<uint16_t>(2500));
    other->updateRtt(10000);
    EXPECT_EQ(other->smoothedRtt(), 1u);
    EXPECT_EQ(other->estimatedTimeout(), 202u);
    EXPECT_EQ(other->retransmissionTimeout(), 250u);
    releaseObject(other);
}

TEST_F(SessionTest, CongestionSteps)
{
    session = a->instance->newSession();
    ASSERT_TRUE(session->mayGrowAggressively());
    // While aggressive growth is allowed, a loss at a high load takes off one eighth: 80000 x 7 /
    // 8 = 70000. The window is cut to the threshold.
    session->onCongestionEvent(80000, true);
    EXPECT_EQ(session->slowStartThreshold(), 70000u);
    EXPECT_EQ(session->congestionWindow(), 70000u);
    // Half of 4000 is 2000, which is below the minimum, so the threshold stops at 3072.
    session->onCongestionEvent(4000, true);
    EXPECT_EQ(session->slowStartThreshold(), 3072u);
    session->onCongestionEvent(60000, true); // below 67201: half
    EXPECT_EQ(session->slowStartThreshold(), 30000u);

    // 1000 bytes newly acknowledged with 4000 still in flight: S = 312, three steps of 48.
    auto* fragment = new SendFragment();
    fragment->chunkLength = 3968;
    ASSERT_TRUE(session->addOutstanding(fragment));
    // A fragment already on the list is refused, so its bytes are not counted twice. Each fragment
    // counts 32 bytes more than its chunk: 3968 + 32 = 4000.
    EXPECT_FALSE(session->addOutstanding(fragment));
    EXPECT_EQ(session->bytesInFlight(), 4000u);
    // The arguments are window, threshold and growth accumulator. A window above the threshold
    // selects the slow growth in steps.
    session->setCongestionState(5000, 3072, 0);
    // The first argument is what was in flight before the event. Compared with the 4000 still
    // outstanding, that makes 1000 bytes newly acknowledged.
    session->onCongestionEvent(5000, false);
    EXPECT_EQ(session->congestionWindow(), 5144u);
    // Three steps use 3 x 312 = 936 of the 1000 bytes, and the remaining 64 are carried over, so
    // small acknowledgements still add up to a step.
    EXPECT_EQ(session->growthAccumulator(), 64u);
    // Slow start grows by what was acknowledged.
    session->setCongestionState(5000, 20000, 0);
    session->onCongestionEvent(5000, false);
    EXPECT_EQ(session->congestionWindow(), 6000u);
    // A window above what was in flight is left alone while growth is allowed.
    session->onCongestionEvent(1000, false);
    EXPECT_EQ(session->congestionWindow(), 6000u);
    session->removeOutstanding(fragment);
    EXPECT_EQ(session->bytesInFlight(), 0u);
    releaseObject(fragment);

    // A timeout: the threshold keeps 3/4 of the window, the window collapses, the timeout grows.
    session->setCongestionState(8000, 3072, 10);
    // The threshold becomes 8000 x 3 / 4 = 6000, from the window before it collapses to the
    // minimum. No round trip has been sampled here, so the timeout grows from its initial value.
    session->onRetransmissionTimeout();
    EXPECT_EQ(session->slowStartThreshold(), 6000u);
    EXPECT_EQ(session->congestionWindow(), 3072u);
    EXPECT_EQ(session->retransmissionTimeout(), 4243u);
}

TEST_F(SessionTest, KeepalivePeriodsAreCopiedAndTheQuietCheckProbesTheOldest)
{
    a->instance->setKeepalivePeriod(7200000);
    Session* early = a->instance->newSession();
    a->instance->setKeepalivePeriod(0);
    // Setting zero restores the default of one hour. The session made before keeps its 7200000,
    // because the period is copied when a session is made.
    EXPECT_EQ(a->instance->keepalivePeriod(), 3600000);
    EXPECT_EQ(early->keepalivePeriod(), 7200000u);
    Session* later = a->instance->newSession();
    EXPECT_EQ(later->keepalivePeriod(), 3600000u);
    releaseObject(early);
    releaseObject(later);
    early->close(Session::kAbort);
    later->close(Session::kAbort);

    // Two open sessions, to b and to c; the one to c sent last.
    a->instance->setKeepalivePeriod(7200000);
    // Two hours is longer than the hour after which the quiet check acts, so a session's own
    // keepalive does not send first and hide the result.
    b->instance->setKeepalivePeriod(7200000);
    c = std::make_unique<Side>(4003);
    c->instance->setKeepalivePeriod(7200000);
    setClock(a->platform.clock);
    session = openSession();
    Session* toC = startOpening(*a, *c);
    ASSERT_TRUE(toC->addCandidateAddress(c->address, 0));
    pump();
    ASSERT_EQ(toC->state(), Session::kOpen);
    // The session at c needs a user. Without one it would close after the idle limit of 300000 ms,
    // long before the hour has passed.
    c->instance->sessionAtAddress(a->address)->addUser();
    advance(1000);
    // The pings set the order: the session to b sends one second before the one to c, so b's is
    // the one that has been silent longer.
    session->sendKeepalivePing();
    pump();
    advance(1000);
    toC->sendKeepalivePing();
    pump();
    // A stopped progress clock on both sessions shows that the pings were answered, so no
    // retransmission disturbs the quiet time.
    EXPECT_FALSE(toC->progressClockRunning());
    EXPECT_FALSE(session->progressClockRunning());
    int32_t quietFrom = a->instance->lastSend();
    // The time already gone since the last send is subtracted, so the clock lands exactly 3599999
    // ms after it. A last send 500 ms ago, for example, leaves 3599499 ms to advance.
    advance(3599999 - (a->platform.clock - quietFrom));
    a->settle();
    EXPECT_TRUE(a->platform.sent.empty());
    advance(1);
    // The other two ends reach their own limits at about the same time. They are settled first and
    // their datagrams dropped, so a acts on its own check and not on a packet from them.
    b->settle();
    c->settle();
    b->platform.sent.clear();
    c->platform.sent.clear();
    a->settle();
    ASSERT_EQ(a->platform.sent.size(), 1u);
    // One probe goes out for the whole instance, to the session that has gone longest without
    // sending, instead of one for each session.
    EXPECT_EQ(a->platform.sent[0].port, b->port);
    releaseObject(toC);
}

} // namespace
} // namespace tapestry
