#include "runtime/rtmfp/NeighborLink.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr int32_t kControlPriority = 3;

} // namespace

NeighborLink::NeighborLink(GroupOverlay* overlay, const uint8_t* peerId, uint32_t length)
    : m_overlay(overlay)
    , m_peerId(peerId, length, 0)
{
    peerRingAddress(overlay->instance()->crypto(), peerId, length, &m_ringAddress);
    m_lastKeepalive = m_establishedAt = overlay->instance()->seconds();
}

NeighborLink::~NeighborLink()
{
    if (m_establishTimer) {
        m_establishTimer->cancel();
        releaseObject(m_establishTimer);
    }
    releaseObject(m_controlOut);
    releaseObject(m_controlIn);
    for (ReceiveFlow* flow : m_routingIn)
        releaseObject(flow);
    releaseObject(m_replicationOut);
    releaseObject(m_replicationIn);
}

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
        // The peer ID is the discriminator the session looks for.
        EndpointIdentity identity;
        DataBuffer discriminator;
        OverlayPeer* peer = m_overlay->findPeer(m_peerId.data(), m_peerId.length(), false);
        if (identity.setPeerId(m_peerId.data(), m_peerId.length()) && identity.buildDiscriminator(&discriminator))
            m_controlOut = manager->openGroupFlow(OverlayManager::kLinkControlKind, nullptr, discriminator.data(),
                discriminator.length(), peer ? &peer->addresses() : nullptr, kSendBuffer, kControlPriority, manager);
    }
    if (!m_controlOut) {
        close();
        return false;
    }
    m_controlOut->setUserValue(kBoundControl);
    m_controlOut->setUserData(this);
    manager->addLinkFlow(this, m_controlOut);
    m_establishTimer = m_overlay->instance()->addTimer(kEstablishLimit, 0, onEstablishLimit, this, false);
    m_controlOut->requestWritable();
    return true;
}

void NeighborLink::onEstablishLimit(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* link = static_cast<NeighborLink*>(user);
    if (!link->isEstablished())
        link->close();
}

bool NeighborLink::attachControlIn(ReceiveFlow* flow)
{
    if (m_controlIn || !flow || isClosed())
        return false;
    m_controlIn = retainObject(flow);
    flow->setUserData(this);
    flow->setUserValue(kBoundControl);
    if (!open(flow))
        return false;
    // The peer's flow may arrive after the hello went out: ready follows now.
    if (m_controlOut && (m_flags & kHelloSent))
        m_controlOut->requestWritable();
    checkEstablished();
    return true;
}

bool NeighborLink::checkEstablished()
{
    if (isEstablished())
        return true;
    if (!m_controlOut || !m_controlIn || !(m_flags & kHelloSent) || isClosed())
        return false;
    m_flags |= kEstablished;
    m_establishedAt = m_overlay->instance()->seconds();
    retainObject(this);
    m_overlay->onNeighborConnected(this);
    releaseObject(this);
    return true;
}

bool NeighborLink::onWritable(SendFlow* flow)
{
    if (flow != m_controlOut || isClosed())
        return false;
    if (!(m_flags & kHelloSent)) {
        DataBuffer hello;
        uint8_t authenticator[64];
        uint32_t authenticatorLength = 0;
        CryptoAdapter* crypto = m_overlay->instance()->crypto();
        const DataBuffer* key = m_overlay->authKey();
        bool ok = true;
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
        if (!ok) {
            close();
            return false;
        }
        m_flags |= kHelloSent;
    }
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

bool NeighborLink::sendControl(const uint8_t* data, uint32_t length)
{
    return m_controlOut && m_controlOut->write(data, length, nullptr);
}

void NeighborLink::sendReceiveMode()
{
    uint8_t message = m_overlay->receiveMode() == GroupOverlay::kNearest ? kModeNearest : kModeExact;
    sendControl(&message, 1);
}

void NeighborLink::onControlMessage(const uint8_t* data, uint32_t length)
{
    if (!(m_flags & kHelloSent) || isClosed())
        return;
    checkEstablished();
    OverlayPeer* peer = m_overlay->findPeer(m_peerId.data(), m_peerId.length(), true);
    if (peer)
        m_overlay->touch(peer, m_overlay->instance()->seconds());
    if (!length || !isEstablished())
        return;
    switch (data[0]) {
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
        // Member lists are not read here; everything else is ignored.
        break;
    }
}

void NeighborLink::onRoutingMessage(const uint8_t* data, uint32_t length)
{
    // Routing through the ring is not built: messages are read and dropped.
    (void)data;
    (void)length;
}

bool NeighborLink::acceptRouting(ReceiveFlow* flow)
{
    if (!checkEstablished() || !flow->accept(kLargeBuffer, this, ReceiveFlow::kInOrder))
        return false;
    m_routingIn.push_back(retainObject(flow));
    return true;
}

void NeighborLink::onRoutingFlowClosed(ReceiveFlow* flow)
{
    auto it = std::find(m_routingIn.begin(), m_routingIn.end(), flow);
    if (it != m_routingIn.end()) {
        m_routingIn.erase(it);
        releaseObject(flow);
    }
    close();
}

void NeighborLink::sendKeepalive()
{
    uint32_t now = m_overlay->instance()->seconds();
    if (now - m_lastKeepalive < kKeepaliveInterval)
        return;
    uint8_t message = kKeepalive;
    sendControl(&message, 1);
    m_lastKeepalive = now;
}

void NeighborLink::closeIfStale()
{
    if (m_overlay->instance()->seconds() - m_establishedAt >= kStaleAfter)
        close();
}

void NeighborLink::sendReplication(uint8_t message)
{
    if (m_replicationOut)
        m_replicationOut->write(&message, 1, nullptr);
}

void NeighborLink::allowRequests()
{
    if (mayRequest())
        return;
    m_flags |= kMayRequest;
    sendReplication(kMayRequestMessage);
}

void NeighborLink::stopRequests()
{
    if (!mayRequest())
        return;
    m_flags &= ~kMayRequest;
    sendReplication(kStopRequesting);
}

uint32_t NeighborLink::srtt() const
{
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
        m_controlOut->close();
        m_overlay->manager()->removeLinkFlow(this, m_controlOut);
    }
    if (m_controlIn)
        m_controlIn->close();
    std::vector<ReceiveFlow*> routing;
    routing.swap(m_routingIn);
    for (ReceiveFlow* flow : routing) {
        flow->close();
        releaseObject(flow);
    }
    if (m_replicationOut)
        m_replicationOut->close();
    if (m_replicationIn)
        m_replicationIn->close();
    m_overlay->onNeighborGone(this, wasEstablished);
    releaseObject(this);
}

} // namespace tapestry
