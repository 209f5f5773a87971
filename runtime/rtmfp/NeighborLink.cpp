/*
 * Runs one connection to a neighbouring group member, from handshake to teardown. A link counts as
 * established once its own control flow is open, the peer's control flow has been attached and the
 * hello is written; control messages and the other incoming flows are refused until then. Routing,
 * posting and replication flows are opened over the peer's session when first needed, and what
 * arrives on them goes to the overlay. Replication lets each side state what it has and wants,
 * then works through a short set of outstanding requests. Overlay calls can close the link, so
 * methods hold a reference to it and test isClosed() again afterwards.
 */
#include "runtime/rtmfp/NeighborLink.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/LinkMessages.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/PostedMessage.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>

namespace tapestry {

namespace {

// These are passed on when a flow is opened: control has the highest number and replication, which
// carries whole objects, the lowest.
constexpr int32_t kControlPriority = 3;
constexpr int32_t kRoutingPriority = 2;
constexpr int32_t kPostingPriority = 1;
constexpr int32_t kReplicationPriority = 0;

// False for a null flow, a flow without a known far address, or bytes that do not form an address;
// out is assigned only when the first two tests pass.
bool farAddressOf(const Flow* flow, NetAddress* out)
{
    uint8_t storage[NetAddress::kStorage];
    uint32_t length = sizeof storage;
    return flow && flow->farAddress(storage, &length) && out->assign(storage);
}

// The member is cleared before close(), so a callback that re-enters the link while the flow
// closes finds no flow and cannot release it a second time.
void closeAndRelease(ReceiveFlow*& flow)
{
    if (flow) {
        ReceiveFlow* held = flow;
        flow = nullptr;
        held->close();
        releaseObject(held);
    }
}

void closeAndRelease(SendFlow*& flow)
{
    if (flow) {
        SendFlow* held = flow;
        flow = nullptr;
        held->close();
        releaseObject(held);
    }
}

} // namespace

// Holding a reference to the link lets a request be kept and answered later, even after the link
// has been closed.
PendingObjectRequest::PendingObjectRequest(NeighborLink* link, uint64_t index)
    : m_link(retainObject(link))
    , m_index(index)
{
}

PendingObjectRequest::~PendingObjectRequest() { releaseObject(m_link); }

// The overlay is stored without taking a reference; only a lingering replication flow takes one.
// Both clocks start now, so the first keepalive waits a full interval, and m_establishedAt is set
// again when the handshake completes.
NeighborLink::NeighborLink(GroupOverlay* overlay, const uint8_t* peerId, uint32_t length)
    : m_overlay(overlay)
    , m_peerId(peerId, length, 0)
    , m_pendingRequests(retainCallback, releaseCallback)
{
    peerRingAddress(overlay->instance()->crypto(), peerId, length, &m_ringAddress);
    m_lastKeepalive = m_establishedAt = overlay->instance()->seconds();
}

// Only drops references, since closing flows and telling the overlay is the work of close(). The
// two control flows are released here and not in close(), which keeps their addresses and round
// trip figures readable on a closed link.
NeighborLink::~NeighborLink()
{
    // Both callbacks turn their user pointer back into this link, so neither timer may fire once
    // the link is gone.
    for (CallbackTimer** slot : { &m_establishTimer, &m_lingerTimer }) {
        if (*slot) {
            (*slot)->cancel();
            releaseObject(*slot);
        }
    }
    releaseObject(m_controlOut);
    releaseObject(m_controlIn);
    releaseObject(m_routingOut);
    for (ReceiveFlow* flow : m_routingIn)
        releaseObject(flow);
    releaseObject(m_replicationOut);
    releaseObject(m_replicationIn);
    releaseObject(m_postingControlOut);
    releaseObject(m_postingDataOut);
    releaseObject(m_postingControlIn);
    releaseObject(m_postingDataIn);
    for (PostedMessage* posting : m_toAnnounce)
        releaseObject(posting);
    for (ReceiveFlow* flow : m_multicastIn)
        releaseObject(flow);
}

// The hello is a type byte followed by options: 0 with the group ID, 1 with the authenticator if
// there is one, 3 with the peer ID if given. On false, out may already hold part of the message.
bool NeighborLink::buildHello(const DataBuffer* groupId, const uint8_t* authenticator, uint32_t authenticatorLength,
    const uint8_t* peerId, uint32_t peerIdLength, DataBuffer* out)
{
    uint8_t first = kHello;
    if (!groupId || !out->append(&first, 1) || !appendOption(0, groupId->data(), groupId->length(), out))
        return false;
    if (authenticator && !appendOption(1, authenticator, authenticatorLength, out))
        return false;
    return !peerId || appendOption(3, peerId, peerIdLength, out);
}

// Serves both directions: with an incoming flow it answers over that flow's session, without one
// it looks for the peer by its ID. Calling it on a link that already has its outgoing flow changes
// nothing and returns true.
bool NeighborLink::open(ReceiveFlow* incoming)
{
    if (isClosed())
        return false;
    if (m_controlOut)
        return true;
    OverlayManager* manager = m_overlay->manager();
    if (incoming) {
        m_controlOut = manager->openGroupFlow(
            OverlayManager::kLinkControlKind, incoming, nullptr, 0, nullptr, kSendBuffer, kControlPriority, manager);
    } else {
        // The peer ID is the discriminator the session looks for. Relay addresses are tried only
        // when the direct ones had 5 s.
        EndpointIdentity identity;
        DataBuffer discriminator;
        OverlayPeer* peer = m_overlay->findPeer(m_peerId.data(), m_peerId.length(), false);
        // Addresses with origin 3 are relayed ones and go in a list of their own, because the two
        // lists are tried at different times.
        IndexedList direct(retainCallback, releaseCallback);
        IndexedList relayed(retainCallback, releaseCallback);
        if (peer) {
            const IndexedList& known = peer->addresses();
            for (int32_t h = known.next(0); h > 0; h = known.next(h)) {
                auto* address = static_cast<NetAddress*>(known.objectAt(h));
                (address->origin() == 3 ? relayed : direct).append(address);
            }
        }
        if (identity.setPeerId(m_peerId.data(), m_peerId.length()) && identity.buildDiscriminator(&discriminator))
            m_controlOut = manager->openGroupFlow(OverlayManager::kLinkControlKind, nullptr, discriminator.data(),
                discriminator.length(), &direct, kSendBuffer, kControlPriority, manager);
        if (m_controlOut && relayed.count())
            m_controlOut->startOpen(&relayed, kRelayDelay, 0);
    }
    // Failure goes through close(), so the overlay is told that the link is gone and an attached
    // incoming flow is closed too.
    if (!m_controlOut) {
        close();
        return false;
    }
    m_controlOut->setUserValue(kBoundControl);
    m_controlOut->setUserData(this);
    manager->addLinkFlow(this, m_controlOut);
    m_establishTimer = m_overlay->instance()->addTimer(kEstablishLimit, 0, onEstablishLimit, this, false);
    // The hello is written from onWritable() and not here, because its authenticator is computed
    // from the far nonce of the flow's session.
    m_controlOut->requestWritable();
    return true;
}

void NeighborLink::onEstablishLimit(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* link = static_cast<NeighborLink*>(user);
    // Establishing the link does not cancel this timer, so it can still expire on a working link;
    // the flag decides whether that matters.
    if (!link->isEstablished())
        link->close();
}

// Takes the peer's control flow, one per link; a second is refused. The flow is stored before
// open() runs, so that a failure there closes it along with the link.
bool NeighborLink::attachControlIn(ReceiveFlow* flow)
{
    if (m_controlIn || !flow || isClosed())
        return false;
    m_controlIn = retainObject(flow);
    flow->setUserData(this);
    flow->setUserValue(kBoundControl);
    // When this side had already opened its own flow, this returns at once; otherwise the reply
    // flow is opened over the session the peer came in on.
    if (!open(flow))
        return false;
    // The peer's flow may arrive after the hello went out: ready follows now.
    if (m_controlOut && (m_flags & kHelloSent))
        m_controlOut->requestWritable();
    checkEstablished();
    return true;
}

// Called wherever one of the conditions may just have become true, and cheap to repeat. It still
// returns true when the overlay closes the link during the notification, which is why callers test
// isClosed() after it.
bool NeighborLink::checkEstablished()
{
    if (isEstablished())
        return true;
    if (!m_controlOut || !m_controlIn || !(m_flags & kHelloSent) || isClosed())
        return false;
    // Set before the overlay is told, so calls that come back into the link from there see it as
    // established and do not announce it twice.
    m_flags |= kEstablished;
    m_establishedAt = m_overlay->instance()->seconds();
    retainObject(this);
    m_overlay->onNeighborConnected(this);
    // The overlay may have rejected the new neighbour in the call above; member list and
    // replication are only for a link that survived it.
    if (!isClosed()) {
        sendMemberList(false);
        if (m_overlay->hasObjects() || m_overlay->wantsObjects())
            openReplication();
    }
    releaseObject(this);
    return true;
}

// The result says whether the notification should go on. The control flow answers false, as it
// asks again when it has more to say; the replication flow goes on while requests are queued and
// none is waiting for its answer.
bool NeighborLink::onWritable(SendFlow* flow)
{
    if (isClosed())
        return false;
    if (flow == m_replicationOut) {
        serveNextRequest();
        // An answer given at once asks for the next turn here: the notification goes on.
        return !isClosed() && !(m_flags & kRequestWaiting) && m_pendingRequests.count() > 0;
    }
    if (flow != m_controlOut)
        return false;
    // The hello has to be the first message on the control flow, ahead of ready, the receive mode
    // and the member list.
    if (!(m_flags & kHelloSent)) {
        DataBuffer hello;
        uint8_t authenticator[64];
        uint32_t authenticatorLength = 0;
        CryptoAdapter* crypto = m_overlay->instance()->crypto();
        const DataBuffer* key = m_overlay->authKey();
        bool ok = true;
        // In a group with a key, the hello proves knowledge of it by an HMAC over the far nonce,
        // which ties the proof to this session. The first farNonce() call only asks for the
        // length; a length of 0 fails the handshake. The hash length is compared with the buffer
        // before anything is written to it.
        if (key) {
            uint32_t nonceLength = flow->farNonce(nullptr, 0);
            DataBuffer nonce;
            ok = nonceLength && nonce.setLength(nonceLength) && flow->farNonce(nonce.data(), nonceLength)
                && crypto->hashLength() <= sizeof authenticator
                && crypto->hmacSha256(key->data(), key->length(), nonce.data(), nonceLength, authenticator);
            authenticatorLength = crypto->hashLength();
        }
        ok = ok
            && buildHello(&m_overlay->groupId(), key ? authenticator : nullptr, authenticatorLength, m_peerId.data(),
                m_peerId.length(), &hello)
            && sendControl(hello.data(), hello.length());
        // Without a hello the link can never become established, so it ends now and does not wait
        // for the establish timer.
        if (!ok) {
            close();
            return false;
        }
        m_flags |= kHelloSent;
    }
    // Ready goes out only once the peer's own control flow is here. If the write fails, kReadySent
    // stays clear and the next writable turn tries again.
    if (m_controlIn && !(m_flags & kReadySent)) {
        uint8_t ready = kReady;
        if (sendControl(&ready, 1)) {
            m_flags |= kReadySent;
            sendReceiveMode();
        }
    }
    checkEstablished();
    return false;
}

// False when there is no control flow yet or the flow does not take the message.
bool NeighborLink::sendControl(const uint8_t* data, uint32_t length)
{
    return m_controlOut && m_controlOut->write(data, length, nullptr);
}

void NeighborLink::sendReceiveMode()
{
    uint8_t message = m_overlay->receiveMode() == GroupOverlay::kNearest ? kModeNearest : kModeExact;
    sendControl(&message, 1);
}

// Messages are dropped until the own hello is out. After that even an empty message, or one that
// comes before the link is established, marks the peer as seen now.
void NeighborLink::onControlMessage(const uint8_t* data, uint32_t length)
{
    if (!(m_flags & kHelloSent) || isClosed())
        return;
    checkEstablished();
    OverlayPeer* peer = m_overlay->findPeer(m_peerId.data(), m_peerId.length(), true);
    if (peer)
        m_overlay->touch(peer, m_overlay->instance()->seconds());
    // Tested again because checkEstablished() can run the overlay's connect handling, which may
    // close the link.
    if (!length || !isEstablished() || isClosed())
        return;
    // Several of the cases below can end in close(), after which the overlay may drop its
    // reference while this method is still running.
    retainObject(this);
    switch (data[0]) {
    case kMemberList:
        onMemberList(data, length);
        break;
    // A keepalive doubles as the moment to ask whether the link is still useful. Once it is
    // kStaleAfter seconds old, it stays only if the peer is among the neighbours wanted around our
    // own ring position; it is also closed when that list cannot be worked out.
    case kKeepalive: {
        if (m_overlay->instance()->seconds() - m_establishedAt < kStaleAfter)
            break;
        std::vector<OverlayPeer*> wanted;
        bool known = m_overlay->wantedNeighbours(m_overlay->ringPosition(), wanted, false);
        bool kept = known && std::any_of(wanted.begin(), wanted.end(), [this](OverlayPeer* p) {
            return p->peerId().equals(&m_peerId);
        });
        if (!kept)
            close();
        break;
    }
    case kModeExact:
        m_flags &= ~kPeerNearest;
        m_overlay->onNeighborModeChanged();
        break;
    case kModeNearest:
        m_flags |= kPeerNearest;
        m_overlay->onNeighborModeChanged();
        break;
    default:
        break;
    }
    releaseObject(this);
}

// Sends the peer the members that suit its place on the ring: the neighbours are chosen around
// m_ringAddress, not around our own position. Nothing is sent if any part of the message cannot be
// built.
bool NeighborLink::sendMemberList(bool requestReply)
{
    if (!isEstablished() || isClosed() || !m_controlOut)
        return false;
    std::vector<OverlayPeer*> members;
    if (!m_overlay->wantedNeighbours(m_ringAddress, members, false))
        return false;
    // The address we see the peer at is sent along, so that it learns how it looks from outside.
    NetAddress seen;
    bool hasSeen = farAddressOf(m_controlOut, &seen);
    IndexedList own(retainCallback, releaseCallback);
    m_overlay->addressesToAdvertise(&own);
    DataBuffer message;
    if (!appendMemberListHeader(requestReply, m_overlay->overloaded(), hasSeen ? &seen : nullptr, &own, &message))
        return false;
    uint32_t now = m_overlay->instance()->seconds();
    for (OverlayPeer* member : members) {
        if (member->peerId().equals(&m_peerId))
            continue;
        // Members travel with an age and not a time, since the two clocks are unrelated. A
        // lastSeen of 70 at time 100 gives 30; a lastSeen ahead of the clock gives 0 and not a
        // huge unsigned number.
        uint32_t age = now >= member->lastSeen ? now - member->lastSeen : 0;
        if (!appendMemberEntry(member->peerId().data(), member->peerId().length(), age, &member->addresses(), &message))
            return false;
    }
    return sendControl(message.data(), message.length());
}

// Takes in the peer's view of the group: its own addresses, the address it sees us at, its
// overload mark and the members it knows.
void NeighborLink::onMemberList(const uint8_t* data, uint32_t length)
{
    // Cleared first, so a list without the mark ends an earlier overload.
    m_flags &= ~kPeerOverloaded;
    MemberListReader reader(data, length);
    MemberListHeader header;
    if (!reader.readHeader(&header))
        return;
    // The sender's addresses: where its session comes from, then what it lists.
    MemberAddresses sender;
    NetAddress far;
    // The address the session really uses comes first and is marked with origin 2, as is the
    // observed address below.
    if (farAddressOf(m_controlIn, &far)) {
        far.setOrigin(2);
        sender.add(far, false);
    }
    for (uint32_t i = 0; i < header.addresses.count; ++i)
        sender.add(header.addresses.entries[i], false);
    if (header.hasObserved) {
        m_observed.copyFrom(&header.observed);
        m_observed.setOrigin(2);
        m_hasObserved = true;
    }
    if (header.mark)
        m_flags |= kPeerOverloaded;
    if (OverlayPeer* self = m_overlay->findPeer(m_peerId.data(), m_peerId.length(), true)) {
        IndexedList list(retainCallback, releaseCallback);
        sender.appendTo(&list);
        m_overlay->setPeerAddresses(self, &list, header.hasAddressOption);
    }
    uint32_t now = m_overlay->instance()->seconds();
    // The expiry is in milliseconds and ages are in seconds, so it is rounded up: 1500 becomes 2.
    // The sum is made in 64 bits so that adding 999 cannot overflow.
    uint64_t ageLimit = (static_cast<uint64_t>(m_overlay->memberExpiry()) + 999) / 1000;
    CryptoAdapter* crypto = m_overlay->instance()->crypto();
    MemberEntry entry;
    // The overlay calls in the loop may close the link, which ends the reading early.
    while (reader.nextEntry(&entry) == 1 && !isClosed()) {
        if (entry.age > ageLimit)
            continue;
        Uint256 ring;
        // Our own entry comes back from peers that know us; it is recognised by its ring address
        // and skipped.
        if (!peerRingAddress(crypto, entry.peerId, entry.peerIdLength, &ring)
            || Uint256::equals(ring, m_overlay->ringPosition()))
            continue;
        OverlayPeer* member = m_overlay->findPeer(entry.peerId, entry.peerIdLength, true);
        if (!member)
            continue;
        // Turns the age into a time on our clock, with one second added so that news grows older
        // each time it is passed on. At time 100 an age of 30 gives 69; an age of 100 would fall
        // before the clock's start and gives 0.
        uint32_t seen = entry.age + 1 > now ? 0 : now - static_cast<uint32_t>(entry.age + 1);
        // Addresses are replaced only when touch() accepts the report and the entry brings some,
        // so an empty entry does not wipe what is known.
        if (m_overlay->touch(member, seen) && entry.addresses.count) {
            IndexedList list(retainCallback, releaseCallback);
            entry.addresses.appendTo(&list);
            m_overlay->setPeerAddresses(member, &list, true);
        }
    }
    if (isClosed())
        return;
    // The reply does not ask for one in return, otherwise two members would answer each other
    // without end.
    if (header.replyRequested)
        sendMemberList(false);
    m_overlay->onMemberList();
}

// May be called as often as the caller likes: nothing goes out until kKeepaliveInterval seconds
// have passed since the last one.
void NeighborLink::sendKeepalive()
{
    uint32_t now = m_overlay->instance()->seconds();
    if (now - m_lastKeepalive < kKeepaliveInterval)
        return;
    uint8_t message = kKeepalive;
    sendControl(&message, 1);
    m_lastKeepalive = now;
}

// Age counts from the time the link was established, not from the last message.
void NeighborLink::closeIfStale()
{
    if (m_overlay->instance()->seconds() - m_establishedAt >= kStaleAfter)
        close();
}

// Opens a flow on the session that brought the peer's control flow, so it needs that flow to be
// attached. The caller owns the returned reference; null means that nothing was left open.
SendFlow* NeighborLink::openLinkFlow(int32_t kind, uint32_t userValue, int32_t priority)
{
    if (isClosed() || !m_controlIn)
        return nullptr;
    OverlayManager* manager = m_overlay->manager();
    if (!manager)
        return nullptr;
    SendFlow* flow = manager->openGroupFlow(kind, m_controlIn, nullptr, 0, nullptr, kSendBuffer, priority, manager);
    if (!flow)
        return nullptr;
    // A flow that cannot be tied to the peer's control flow is of no use to the link and is given
    // up at once.
    if (!flow->associateWith(m_controlIn)) {
        flow->close();
        releaseObject(flow);
        return nullptr;
    }
    flow->setUserValue(userValue);
    flow->setUserData(this);
    return flow;
}

// --- Routing ---

bool NeighborLink::sendRouted(const uint8_t* data, uint32_t length, const int32_t* limits)
{
    if (!isEstablished() || isClosed() || !m_controlIn)
        return false;
    // Opened by the first message to route. After a failed attempt the member is still null, so
    // the next message tries again.
    if (!m_routingOut)
        m_routingOut = openLinkFlow(OverlayManager::kRoutingKind, kRouting, kRoutingPriority);
    return m_routingOut && m_routingOut->write(data, length, limits);
}

void NeighborLink::onRoutingMessage(const uint8_t* data, uint32_t length)
{
    if (isClosed())
        return;
    retainObject(this);
    m_overlay->deliverRouted(m_ringAddress, data, length);
    releaseObject(this);
}

// A peer may have several routing flows, while replication and postings allow one of each kind.
// The flow is accepted only after all other conditions hold, so a refused one is left untouched.
bool NeighborLink::acceptRouting(ReceiveFlow* flow)
{
    if (!checkEstablished() || isClosed() || !flow->accept(kLargeBuffer, this, ReceiveFlow::kInOrder))
        return false;
    m_routingIn.push_back(retainObject(flow));
    return true;
}

bool NeighborLink::acceptReplication(ReceiveFlow* flow)
{
    // The handshake may be completed by this very call, since the peer can start using the link
    // before our side has checked. accept() stays last because it is the step that takes effect.
    if (m_replicationIn || !checkEstablished() || isClosed()
        || !flow->accept(kLargeBuffer, this, ReceiveFlow::kInOrder))
        return false;
    flow->setWindow(kReplicationWindow);
    m_replicationIn = retainObject(flow);
    return true;
}

bool NeighborLink::acceptPostingControl(ReceiveFlow* flow)
{
    if (m_postingControlIn || !checkEstablished() || isClosed()
        || !flow->accept(kLargeBuffer, this, ReceiveFlow::kInOrder))
        return false;
    m_postingControlIn = retainObject(flow);
    return true;
}

bool NeighborLink::acceptPostingData(ReceiveFlow* flow)
{
    // Postings are independent of each other, so each is taken as soon as it is complete and a
    // lost one does not hold up the rest.
    if (m_postingDataIn || !checkEstablished() || isClosed()
        || !flow->accept(kLargeBuffer, this, ReceiveFlow::kAsComplete))
        return false;
    m_postingDataIn = retainObject(flow);
    return true;
}

// At this point it is unknown which stream the flow belongs to. It waits in m_multicastIn until
// its first message tells.
bool NeighborLink::acceptStreamControl(ReceiveFlow* flow)
{
    if (!checkEstablished() || isClosed() || !flow->accept(kControlBuffer, this, ReceiveFlow::kInOrder))
        return false;
    m_multicastIn.push_back(retainObject(flow));
    return true;
}

// Only the first message of a waiting flow is handled here. It leaves the list before the overlay
// binds it, so a close during that call does not find it there and release it again.
void NeighborLink::onStreamControlMessage(ReceiveFlow* flow, const uint8_t* data, uint32_t length)
{
    auto it = std::find(m_multicastIn.begin(), m_multicastIn.end(), flow);
    if (it == m_multicastIn.end() || isClosed())
        return;
    // The list's reference is held for the call.
    m_multicastIn.erase(it);
    retainObject(this);
    // No stream wants the flow, so the peer is told by closing it.
    if (!m_overlay->bindStreamFlow(this, flow, data, length))
        flow->close();
    releaseObject(flow);
    releaseObject(this);
}

// What the end of an incoming flow means depends on the flow: one still waiting for its stream
// just goes, the lingering replication flow of a closed link finishes the shutdown, and any other
// takes the whole link down.
void NeighborLink::onReceiveFlowClosed(ReceiveFlow* flow)
{
    auto waiting = std::find(m_multicastIn.begin(), m_multicastIn.end(), flow);
    if (waiting != m_multicastIn.end()) {
        m_multicastIn.erase(waiting);
        releaseObject(flow);
        return;
    }
    auto it = std::find(m_routingIn.begin(), m_routingIn.end(), flow);
    // Taken off the list before close() runs, which would otherwise close and release it as well.
    if (it != m_routingIn.end()) {
        m_routingIn.erase(it);
        releaseObject(flow);
    }
    if (flow == m_replicationIn && isClosed()) {
        // The lingering flow of a closed link ended.
        finishReplicationIn();
        return;
    }
    close();
}

void NeighborLink::onSendFlowClosed(SendFlow* flow)
{
    (void)flow;
    // Losing any outgoing flow ends the link. When the link itself is closing the flow, this call
    // finds it closed already and does nothing.
    close();
}

// --- Postings ---

bool NeighborLink::ensurePostingControl()
{
    if (!m_postingControlOut)
        m_postingControlOut = openLinkFlow(OverlayManager::kPostingControlKind, kPostingControl, kPostingPriority);
    return m_postingControlOut != nullptr;
}

bool NeighborLink::ensurePostingData()
{
    if (!m_postingDataOut)
        m_postingDataOut = openLinkFlow(OverlayManager::kPostingDataKind, kPostingData, kPostingPriority);
    return m_postingDataOut != nullptr;
}

// The queue holds its own reference to each posting and takes a posting only once, however often
// it is offered before the next announce().
void NeighborLink::queueAnnouncement(PostedMessage* posting)
{
    if (!posting || isClosed())
        return;
    if (std::find(m_toAnnounce.begin(), m_toAnnounce.end(), posting) == m_toAnnounce.end())
        m_toAnnounce.push_back(retainObject(posting));
}

// Sends out the queue and returns how many postings were covered: two IDs in the announcement and
// one body sent directly give 3. All IDs share one message.
int32_t NeighborLink::announce()
{
    std::vector<PostedMessage*> queued;
    // The queue is emptied up front, so postings queued during the calls below wait for the next
    // round and do not disturb the loop.
    queued.swap(m_toAnnounce);
    DataBuffer message;
    uint8_t first = kAnnounce;
    message.append(&first, 1);
    int32_t ids = 0;
    int32_t sent = 0;
    for (PostedMessage* posting : queued) {
        const DataBuffer* data = posting->data();
        // Postings dropped since they were queued are passed over, as are those the peer announced
        // itself and so already has.
        if (!isClosed() && posting->isHeld() && data && !posting->hasAnnouncer(this)) {
            // Announcing costs the ID twice, once in the announcement and once in the request, so
            // a body no longer than that is sent straight away. With an ID of 32 bytes, a body of
            // 64 is sent and one of 65 is announced.
            if (data->length() > 2 * posting->id().length()) {
                message.append(posting->id().data(), posting->id().length());
                ++ids;
            } else if (ensurePostingData() && m_postingDataOut->write(data->data(), data->length(), nullptr)) {
                ++sent;
            }
        }
        releaseObject(posting);
    }
    if (ids && !(ensurePostingControl() && m_postingControlOut->write(message.data(), message.length(), nullptr)))
        ids = 0;
    return ids + sent;
}

// Asks the peer for the body of a posting it announced. Once the request is written, the posting
// records this link as its fetcher, and a timer ends the fetch if no answer comes.
bool NeighborLink::requestPosting(PostedMessage* posting)
{
    if (!posting || isClosed() || !ensurePostingControl())
        return false;
    DataBuffer message;
    uint8_t first = kPostingRequest;
    message.append(&first, 1);
    message.append(posting->id().data(), posting->id().length());
    const int32_t limits[2] = { 5000, -2 };
    if (!m_postingControlOut->write(message.data(), message.length(), limits))
        return false;
    // The session's estimate before its 250 ms floor.
    Session* session = m_postingControlOut->session();
    // The wait is 10 s plus the session's timeout estimate: 300 gives 10300 ms, and no session
    // gives 10000.
    uint32_t rto = session ? session->estimatedTimeout() : 0;
    retainObject(posting);
    CallbackTimer* timer
        = m_overlay->instance()->addTimer(static_cast<int32_t>(rto + 10000), 0, onPostingFetchExpired, posting, false);
    posting->setFetch(this, timer);
    releaseObject(timer);
    releaseObject(posting);
    return true;
}

// The timer carries the posting and not the link, so the link is looked up as the posting's
// current fetcher.
void NeighborLink::onPostingFetchExpired(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* posting = static_cast<PostedMessage*>(user);
    // Read and held before clearFetch(), which makes the posting forget its fetcher.
    NeighborLink* fetcher = retainObject(posting->fetcher());
    retainObject(posting);
    posting->clearFetch();
    if (fetcher)
        fetcher->m_overlay->onPostingFetchExpired(posting);
    releaseObject(posting);
    releaseObject(fetcher);
}

void NeighborLink::onPostingControl(const uint8_t* data, uint32_t length)
{
    if (!length || isClosed())
        return;
    const uint32_t idLength = PostedMessage::kIdLength;
    retainObject(this);
    switch (data[0]) {
    case kAnnounce: {
        int32_t clock = m_overlay->instance()->now();
        // Reads whole IDs only; bytes left over at the end that are too few for an ID are ignored.
        // An ID not seen before creates an empty posting to be fetched later.
        for (uint32_t at = 1; at + idLength <= length && !isClosed(); at += idLength) {
            PostedMessage* posting = m_overlay->findOrCreatePosting(data + at, idLength, true);
            if (!posting)
                break;
            posting->addAnnouncer(this);
            // The peer is noted as a source in any case, but the posting is queued only if it can
            // be fetched at this moment.
            if (posting->isFetchable(clock))
                m_overlay->queueFetch(posting);
        }
        break;
    }
    case kPostingRequest: {
        if (length < 1 + idLength)
            break;
        PostedMessage* posting = m_overlay->findOrCreatePosting(data + 1, idLength, false);
        // A posting may be known by its ID alone, so its body is sent only when it is really held.
        const DataBuffer* held = posting && posting->isHeld() ? posting->data() : nullptr;
        if (held && ensurePostingData()) {
            // The time limit grows with the round trip: an srtt of 80 gives 5080.
            const int32_t limits[2] = { static_cast<int32_t>(5000 + m_postingDataOut->srtt()), -2 };
            m_postingDataOut->write(held->data(), held->length(), limits);
        } else if (ensurePostingControl()) {
            // The refusal repeats the requested ID, which lets the peer end its fetch now and not
            // wait for its timer.
            uint8_t answer[1 + PostedMessage::kIdLength];
            answer[0] = kPostingNotAvailable;
            std::copy(data + 1, data + 1 + idLength, answer + 1);
            m_postingControlOut->write(answer, sizeof answer, nullptr);
        }
        break;
    }
    case kPostingNotAvailable:
    // Both answers end the fetch, but only a refusal removes the peer as a source. A late answer
    // from a link that is no longer the fetcher leaves the present fetch alone.
    case kPostingAccepted: {
        if (length < 1 + idLength)
            break;
        PostedMessage* posting = m_overlay->findOrCreatePosting(data + 1, idLength, false);
        if (!posting)
            break;
        retainObject(posting);
        if (data[0] == kPostingNotAvailable)
            posting->removeAnnouncer(this);
        if (posting->fetcher() == this) {
            posting->clearFetch();
            m_overlay->onPostingFetchExpired(posting);
        }
        releaseObject(posting);
        break;
    }
    default:
        break;
    }
    releaseObject(this);
}

void NeighborLink::onPostingData(const uint8_t* data, uint32_t length)
{
    if (isClosed())
        return;
    retainObject(this);
    m_overlay->acceptPosting(data, length, this, false);
    releaseObject(this);
}

// --- Object replication ---

bool NeighborLink::writeReplication(uint8_t message, const uint64_t* index, const uint8_t* data, uint32_t length)
{
    // The flow is opened on demand, and opening it first writes the have list and the interest, so
    // those precede this message.
    if (!m_replicationOut && !openReplication())
        return false;
    DataBuffer bytes;
    bytes.append(&message, 1);
    if (index)
        appendVlu(*index, &bytes);
    if (length)
        bytes.append(data, length);
    return m_replicationOut && m_replicationOut->write(bytes.data(), bytes.length(), nullptr);
}

void NeighborLink::writeIndexMessage(uint8_t message, uint64_t first, uint64_t last)
{
    DataBuffer bytes;
    bytes.append(&message, 1);
    if (appendIndexChange(first, last, &bytes) && m_replicationOut)
        m_replicationOut->write(bytes.data(), bytes.length(), nullptr);
}

// Opens the outgoing flow and brings the peer up to date: first everything the overlay has, then
// whether we are interested. Later messages carry only changes to this state.
bool NeighborLink::openReplication()
{
    if (m_replicationOut)
        return true;
    if (!isEstablished() || isClosed())
        return false;
    m_replicationOut = openLinkFlow(OverlayManager::kReplicationKind, kReplication, kReplicationPriority);
    if (!m_replicationOut)
        return false;
    DataBuffer have;
    uint8_t first = kHave;
    have.append(&first, 1);
    appendIndexList(m_overlay->have(), &have);
    m_replicationOut->write(have.data(), have.length(), nullptr);
    // We are interested when the peer has something we want: it has 5 to 9, we want 8 to 12, so 8
    // and 9 remain. The flag is set directly, since the interest must be sent here even if it did
    // not change.
    SequenceSet common;
    common.addAll(&m_peerHas);
    common.intersectWith(&m_overlay->want());
    setFlags(common.isEmpty() ? 0 : kInterested, common.isEmpty() ? kInterested : 0);
    sendInterest();
    return true;
}

void NeighborLink::sendInterest()
{
    uint8_t message = interested() ? kInterestedMessage : kNotInterested;
    if (m_replicationOut)
        m_replicationOut->write(&message, 1, nullptr);
}

// Works out the interest anew and writes a message only when it has changed.
void NeighborLink::updateInterest()
{
    if (isClosed())
        return;
    SequenceSet common;
    common.addAll(&m_peerHas);
    common.intersectWith(&m_overlay->want());
    bool now = !common.isEmpty();
    if (now == interested())
        return;
    setFlags(now ? kInterested : 0, now ? 0 : kInterested);
    // Opening announces everything, the interest included.
    if (!m_replicationOut)
        openReplication();
    else
        sendInterest();
}

void NeighborLink::announceHave(uint64_t first, uint64_t last, bool added)
{
    if (isClosed())
        return;
    // Opening sends the overlay's full have list, so the single change is not written separately.
    if (!m_replicationOut) {
        openReplication();
        return;
    }
    writeIndexMessage(added ? kHave : kHaveNot, first, last);
}

void NeighborLink::onWantChanged(bool grew)
{
    if (isClosed())
        return;
    if (!m_replicationOut) {
        openReplication();
        return;
    }
    // A larger want can only create interest and a smaller one can only end it. When the present
    // state already matches, nothing can change and the set comparison is saved.
    if (interested() != grew)
        updateInterest();
}

namespace {

// Carries the target set and the kind of change through the callback that reads an index list.
struct PeerHasUpdate {
    SequenceSet* set;
    bool add;
    int32_t limit;
};

bool applyRange(uint64_t first, uint64_t last, void* user)
{
    auto* update = static_cast<PeerHasUpdate*>(user);
    if (!update->add) {
        update->set->removeRange(first, last);
        return true;
    }
    // What a peer announces is kept in a bounded number of ranges.
    if (update->set->rangeCount() >= update->limit)
        return false;
    update->set->addRange(first, last);
    return true;
}

} // namespace

// Handles both roles on one flow: the peer's answers to our requests, and its requests to us.
// Messages with an index that cannot be decoded are ignored.
void NeighborLink::onReplicationMessage(const uint8_t* data, uint32_t length)
{
    if (!length)
        return;
    uint8_t type = data[0];
    // A closed link still takes the answers to its requests while its flow lingers.
    if (isClosed() && type != kObject && type != kNotAvailable)
        return;
    const uint8_t* end = data + length;
    retainObject(this);
    switch (type) {
    case kHave:
    case kHaveNot: {
        PeerHasUpdate update { &m_peerHas, type == kHave, kPeerRangeLimit };
        readIndexList(data + 1, end, applyRange, &update);
        // As with changes to the want set, a have can only start interest and a have-not can only
        // end it, so the other two cases skip the work.
        if ((type == kHave && !interested()) || (type == kHaveNot && interested()))
            updateInterest();
        fetch();
        break;
    }
    case kInterestedMessage:
        m_flags |= kPeerInterested;
        break;
    case kNotInterested:
        m_flags &= ~kPeerInterested;
        break;
    case kStopRequesting:
        m_flags &= ~kPeerAllowsRequests;
        break;
    case kMayRequestMessage:
        m_flags |= kPeerAllowsRequests;
        fetch();
        break;
    case kObject: {
        uint64_t index = 0;
        uint32_t used = decodeVlu(data + 1, &index, end);
        // Only objects that were asked for on this link are taken; an unexpected or repeated one
        // is dropped.
        if (!used || !m_requested.contains(index))
            break;
        // Removed before the overlay gets the data, so the slot is free for the fetch() below and
        // a close in between does not report the object as failed.
        m_requested.removeNumber(index);
        const uint8_t* bytes = data + 1 + used;
        m_overlay->onObjectArrived(index, index, bytes, static_cast<uint32_t>(end - bytes));
        fetch();
        break;
    }
    case kNotAvailable: {
        uint64_t index = 0;
        if (!decodeVlu(data + 1, &index, end) || !m_requested.contains(index))
            break;
        m_requested.removeNumber(index);
        m_overlay->onFetchFailed(index, index, this);
        break;
    }
    case kRequest: {
        uint64_t index = 0;
        if (!decodeVlu(data + 1, &index, end))
            break;
        // A request made while requests are not allowed, or beyond the queue limit, is answered at
        // once, so the peer can try elsewhere.
        if (!mayRequest() || m_pendingRequests.count() >= kPendingRequestLimit) {
            writeReplication(kNotAvailable, &index, nullptr, 0);
            break;
        }
        auto* request = new PendingObjectRequest(this, index);
        m_pendingRequests.append(request);
        releaseObject(request);
        // While an answer is being waited for, the new request just queues; sending that answer
        // asks for the next writable turn.
        if (!(m_flags & kRequestWaiting) && m_replicationOut)
            m_replicationOut->requestWritable();
        break;
    }
    default:
        break;
    }
    releaseObject(this);
}

// Picks the next object to ask for: strategy 1 takes the highest index, 2 the one fewest
// neighbours have, any other the lowest. The candidates must not be empty.
bool NeighborLink::chooseIndex(const SequenceSet& candidates, uint64_t* out)
{
    int32_t strategy = m_overlay->strategy();
    if (strategy == 1) {
        *out = candidates.highest();
        return true;
    }
    *out = candidates.lowest();
    if (strategy != 2)
        return true;
    IndexedList counted(retainCallback, releaseCallback);
    m_overlay->availability().countsFor(&candidates, &counted);
    const CountedRange* best = nullptr;
    // Ranges nobody is counted for are passed over, and the first of equal counts wins. With 4 to
    // 6 held by three and 7 to 9 held by one, the answer is 7; if nothing is counted, the lowest
    // index set above stands.
    for (int32_t h = counted.next(0); h > 0; h = counted.next(h)) {
        auto* range = static_cast<const CountedRange*>(counted.objectAt(h));
        if (range->count && (!best || range->count < best->count))
            best = range;
    }
    if (best)
        *out = best->first;
    return true;
}

// Fills the request slots of this link, at most four at a time. It is called after every event
// that can free a slot or bring a new candidate, and returns early when there is nothing it may
// do.
void NeighborLink::fetch()
{
    if (!peerAllowsRequests() || !interested() || isClosed() || !m_replicationOut || m_requested.size() > 3)
        return;
    retainObject(this);
    if (m_overlay->strategy() == 2)
        m_overlay->refreshAvailability();
    SequenceSet candidates;
    // Candidates are wanted, not under way on any link, and held by this peer. Wanting 1 to 10
    // with 3 and 4 in progress and a peer that has 2 to 6 leaves 2, 5 and 6.
    candidates.addAll(&m_overlay->want());
    candidates.removeAll(&m_overlay->inProgress());
    candidates.intersectWith(&m_peerHas);
    // All conditions are tested on each pass, because the overlay calls inside may change the
    // interest or close the link or the overlay.
    while (!candidates.isEmpty() && m_requested.size() <= 3 && !m_overlay->isClosed() && interested() && !isClosed()) {
        uint64_t index = 0;
        if (!chooseIndex(candidates, &index))
            break;
        if (m_overlay->mayFetchObject(index)) {
            if (writeReplication(kRequest, &index, nullptr, 0)) {
                m_requested.add(index);
                m_overlay->markInProgress(index);
            }
        } else {
            // An object that may not be fetched is taken off the want set, so that other links do
            // not try it either.
            m_overlay->changeWant(index, index, false);
        }
        // Done whether or not the request went out, so each index is tried once and the loop ends.
        candidates.removeNumber(index);
    }
    releaseObject(this);
}

// Permission starts a fresh count of denials; see sendNotAvailable().
void NeighborLink::allowRequests()
{
    if (mayRequest() || isClosed())
        return;
    writeReplication(kMayRequestMessage, nullptr, nullptr, 0);
    m_flags |= kMayRequest;
    m_denials = 0;
}

void NeighborLink::stopRequests()
{
    if (!mayRequest())
        return;
    writeReplication(kStopRequesting, nullptr, nullptr, 0);
    // Cleared before the queue is answered, so a request that arrives from now on is refused on
    // receipt and never queued.
    m_flags &= ~kMayRequest;
    answerPendingNotAvailable();
}

void NeighborLink::answerPendingNotAvailable()
{
    while (m_pendingRequests.count()) {
        auto* request = static_cast<PendingObjectRequest*>(m_pendingRequests.first());
        // The index is copied first, because removing the request from the list may free it.
        uint64_t index = request->index();
        request->answered = true;
        m_pendingRequests.removeFirst();
        if (!isClosed())
            writeReplication(kNotAvailable, &index, nullptr, 0);
    }
}

// Hands one request to the overlay, which may answer now or later. The next is not served until
// that answer has gone out, so objects are not loaded faster than the flow can send them.
void NeighborLink::serveNextRequest()
{
    if (isClosed())
        return;
    auto* request = static_cast<PendingObjectRequest*>(m_pendingRequests.first());
    if (!request) {
        m_flags &= ~kRequestWaiting;
        return;
    }
    retainObject(request);
    m_pendingRequests.removeFirst();
    // Set before the overlay is asked, since an immediate answer clears the flag again; set
    // afterwards, it would stay on and stall the queue.
    m_flags |= kRequestWaiting;
    retainObject(this);
    m_overlay->onObjectRequest(request);
    releaseObject(request);
    releaseObject(this);
}

void NeighborLink::sendNotAvailable(uint64_t index)
{
    if (isClosed())
        return;
    writeReplication(kNotAvailable, &index, nullptr, 0);
    // The third denial since requests were last allowed withdraws the permission: the counter
    // reads 0, 1 and then 2 here.
    if (m_denials++ >= 2)
        stopRequests();
    m_flags &= ~kRequestWaiting;
    if (m_replicationOut)
        m_replicationOut->requestWritable();
}

void NeighborLink::sendObject(uint64_t index, const uint8_t* data, uint32_t length)
{
    if (isClosed())
        return;
    writeReplication(kObject, &index, data, length);
    if (m_replicationOut)
        m_replicationOut->requestWritable();
    // With the flag clear, onWritable() keeps its notification going while more requests are
    // queued.
    m_flags &= ~kRequestWaiting;
}

// Ends the incoming flow, but not at once if objects are still on their way: closing it then would
// waste what has already been received of them.
void NeighborLink::closeReplicationIn()
{
    if (!m_replicationIn)
        return;
    // Nothing to wait for: no request is open, nobody is left to take the answers, or the flow has
    // ended already.
    if (m_requested.isEmpty() || m_overlay->isClosed() || !m_replicationIn->isOpen()) {
        finishReplicationIn();
        return;
    }
    if (m_lingerTimer)
        return;
    // The overlay stays while the flow lingers: the answers still go to it.
    m_lingerTimer = m_overlay->instance()->addTimer(kReplicationLinger, 0, onReplicationLinger, this, true);
    if (m_lingerTimer)
        retainObject(m_overlay);
    else
        finishReplicationIn();
}

// Gives the flow another period for as long as requests are open and data comes in at kLingerRate
// or more; a slow or idle flow is ended.
void NeighborLink::onReplicationLinger(CallbackTimer* timer, int32_t now, void* user)
{
    auto* link = static_cast<NeighborLink*>(user);
    ReceiveFlow* flow = link->m_replicationIn;
    bool busy = flow && flow->isOpen() && !link->m_requested.isEmpty() && !link->m_overlay->isClosed()
        && flow->bytesPerSecond(static_cast<uint32_t>(now)) >= kLingerRate;
    if (busy) {
        timer->setDelay(kReplicationLinger);
        return;
    }
    link->finishReplicationIn();
}

void NeighborLink::finishReplicationIn()
{
    // A lingering flow is finished in two passes: this one removes the timer and calls the method
    // again for the rest. The overlay is kept in a local variable, because releasing the link may
    // destroy it before the overlay's reference is given back.
    if (m_lingerTimer) {
        m_lingerTimer->cancel();
        CallbackTimer* timer = m_lingerTimer;
        GroupOverlay* overlay = m_overlay;
        m_lingerTimer = nullptr;
        retainObject(this);
        finishReplicationIn();
        releaseObject(timer);
        releaseObject(this);
        releaseObject(overlay);
        return;
    }
    ReceiveFlow* flow = m_replicationIn;
    m_replicationIn = nullptr;
    m_flags &= ~kPeerAllowsRequests;
    // The open requests are moved to a local set before anything else is called, so the link no
    // longer shows them as outstanding while the overlay looks for other sources.
    SequenceSet left;
    left.addAll(&m_requested);
    m_requested.clear();
    if (flow) {
        flow->close();
        releaseObject(flow);
    }
    if (m_overlay->isClosed())
        return;
    // At most four, each reported.
    left.forEachNumber(
        [](uint64_t index, void* user) {
            auto* link = static_cast<NeighborLink*>(user);
            // Tested for each index, since reporting one failure may close the overlay.
            if (!link->m_overlay->isClosed())
                link->m_overlay->onFetchFailed(index, index, link);
            return 1;
        },
        this);
}

// --- Figures ---

uint32_t NeighborLink::srtt() const
{
    // The outgoing flow is preferred, the incoming one is the substitute, and 0 means that neither
    // exists.
    if (m_controlOut)
        return m_controlOut->srtt();
    return m_controlIn ? m_controlIn->srtt() : 0;
}

double NeighborLink::replicationReceiveRate(uint32_t now) const
{
    return m_replicationIn ? m_replicationIn->bytesPerSecond(now) : 0;
}

double NeighborLink::replicationSendRate(uint32_t now) const
{
    return m_replicationOut ? m_replicationOut->bytesPerSecond(now) : 0;
}

// Adds to the figures already in out, so one structure can sum up many links: 100 from one and 50
// from the next make 150. The caller clears it first. Control flows are not counted.
void NeighborLink::addTraffic(uint32_t now, LinkTraffic* out) const
{
    auto rate = [now](const Flow* flow) { return flow ? flow->bytesPerSecond(now) : 0.0; };
    out->postingDataOut += rate(m_postingDataOut);
    out->postingControlOut += rate(m_postingControlOut);
    out->postingDataIn += rate(m_postingDataIn);
    out->postingControlIn += rate(m_postingControlIn);
    out->routingOut += rate(m_routingOut);
    for (const ReceiveFlow* flow : m_routingIn)
        out->routingIn += rate(flow);
    out->replicationOut += rate(m_replicationOut);
    out->replicationIn += rate(m_replicationIn);
}

// Ends the link for good; later calls return at once. The flag is set before any flow is closed,
// because closing flows can lead back here.
void NeighborLink::close()
{
    if (isClosed())
        return;
    m_flags |= kClosed;
    retainObject(this);
    bool wasEstablished = isEstablished();
    if (m_establishTimer) {
        m_establishTimer->cancel();
        releaseObject(m_establishTimer);
        m_establishTimer = nullptr;
    }
    if (m_controlOut) {
        // Closed but not released: the pointer stays valid until the destructor.
        m_controlOut->close();
        if (OverlayManager* manager = m_overlay->manager())
            manager->removeLinkFlow(this, m_controlOut);
    }
    if (m_controlIn)
        m_controlIn->close();
    closeAndRelease(m_routingOut);
    std::vector<ReceiveFlow*> routing;
    // The list is emptied before its flows are closed, so onReceiveFlowClosed() cannot find one of
    // them there and release it twice. The waiting stream flows below are treated the same way.
    routing.swap(m_routingIn);
    for (ReceiveFlow* flow : routing) {
        flow->close();
        releaseObject(flow);
    }
    closeAndRelease(m_replicationOut);
    // The overlay may still hold some of these requests; the mark shows that no answer is
    // expected. The outgoing flow is gone by now, so no refusals are sent.
    for (int32_t h = m_pendingRequests.next(0); h > 0; h = m_pendingRequests.next(h))
        static_cast<PendingObjectRequest*>(m_pendingRequests.objectAt(h))->answered = true;
    m_pendingRequests.clear();
    closeReplicationIn();
    closeAndRelease(m_postingControlOut);
    closeAndRelease(m_postingDataOut);
    closeAndRelease(m_postingControlIn);
    closeAndRelease(m_postingDataIn);
    std::vector<PostedMessage*> queued;
    queued.swap(m_toAnnounce);
    for (PostedMessage* posting : queued)
        releaseObject(posting);
    std::vector<ReceiveFlow*> waiting;
    waiting.swap(m_multicastIn);
    for (ReceiveFlow* flow : waiting) {
        flow->close();
        releaseObject(flow);
    }
    // Comes last, when the link has let go of its flows and queues, and happens once per link. The
    // overlay also learns whether the neighbour was ever announced to it as connected.
    m_overlay->onNeighborGone(this, wasEstablished);
    releaseObject(this);
}

} // namespace tapestry
