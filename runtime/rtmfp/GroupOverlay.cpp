#include "runtime/rtmfp/GroupOverlay.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/MulticastOverlayStream.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/PostedMessage.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Timer.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

std::string memberKey(const uint8_t* bytes, uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

GroupOverlayListener& silentOverlayListener()
{
    static GroupOverlayListener listener;
    return listener;
}

bool wantedHas(const std::vector<OverlayPeer*>& set, const OverlayPeer* peer)
{
    return std::find(set.begin(), set.end(), peer) != set.end();
}

void addWanted(std::vector<OverlayPeer*>& set, OverlayPeer* peer)
{
    if (!wantedHas(set, peer))
        set.push_back(peer);
}

bool linkEstablished(const OverlayPeer* peer) { return peer->link() && peer->link()->isEstablished(); }

bool peerOverloaded(const OverlayPeer* peer) { return peer->link() && peer->link()->peerOverloaded(); }

} // namespace

bool peerRingAddress(CryptoAdapter* crypto, const uint8_t* peerId, uint32_t length, Uint256* out)
{
    EndpointIdentity identity;
    DataBuffer discriminator;
    return peerId && length && identity.setPeerId(peerId, length) && identity.buildDiscriminator(&discriminator)
        && crypto->ringAddress(discriminator.data(), discriminator.length(), out);
}

// --- OverlayPeer ---

OverlayPeer::OverlayPeer(const uint8_t* peerId, uint32_t length, const Uint256& ringAddress, uint32_t second)
    : lastSeen(second)
    , m_peerId(peerId, length, 0)
    , m_ringAddress(ringAddress)
    , m_addresses(retainCallback, releaseCallback)
{
}

OverlayPeer::~OverlayPeer() { releaseObject(m_link); }

void OverlayPeer::setLink(NeighborLink* link)
{
    if (link == m_link)
        return;
    retainObject(link);
    releaseObject(m_link);
    m_link = link;
}

void OverlayPeer::setAddresses(const IndexedList* addresses, bool replace)
{
    if (replace)
        m_addresses.clear();
    if (!addresses)
        return;
    for (int32_t h = addresses->next(0); h > 0; h = addresses->next(h)) {
        auto* address = static_cast<NetAddress*>(addresses->objectAt(h));
        bool known = false;
        for (int32_t k = m_addresses.next(0); k > 0 && !known; k = m_addresses.next(k))
            known = static_cast<NetAddress*>(m_addresses.objectAt(k))->equals(address);
        if (known)
            continue;
        auto* copy = new NetAddress();
        copy->copyFrom(address);
        copy->setOrigin(address->origin());
        m_addresses.append(copy);
        releaseObject(copy);
    }
}

// --- GroupOverlayListener defaults ---

void GroupOverlayListener::onClosed(GroupOverlay* overlay, void* context)
{
    (void)overlay;
    (void)context;
}

void GroupOverlayListener::onNeighborConnected(
    GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId)
{
    (void)overlay;
    (void)context;
    (void)ringAddress;
    (void)peerId;
}

void GroupOverlayListener::onNeighborDisconnected(
    GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId)
{
    (void)overlay;
    (void)context;
    (void)ringAddress;
    (void)peerId;
}

void GroupOverlayListener::onCoverageChanged(GroupOverlay* overlay, void* context)
{
    (void)overlay;
    (void)context;
}

void GroupOverlayListener::onDirectedMessage(
    GroupOverlay* overlay, void* context, const Uint256& address, bool fromLocal, const uint8_t* data, uint32_t length)
{
    (void)overlay;
    (void)context;
    (void)address;
    (void)fromLocal;
    (void)data;
    (void)length;
}

bool GroupOverlayListener::mayFetch(GroupOverlay* overlay, void* context, uint64_t index)
{
    (void)overlay;
    (void)context;
    (void)index;
    return true;
}

void GroupOverlayListener::onFetchFailed(GroupOverlay* overlay, void* context, uint64_t first, uint64_t last)
{
    (void)overlay;
    (void)context;
    (void)first;
    (void)last;
}

void GroupOverlayListener::onObjectRequested(
    GroupOverlay* overlay, void* context, uint64_t first, uint64_t last, RefCountedObject* requestHandle)
{
    // Left unanswered unless the group layer answers it.
    (void)overlay;
    (void)context;
    (void)first;
    (void)last;
    (void)requestHandle;
}

bool GroupOverlayListener::onObjectArrived(
    GroupOverlay* overlay, void* context, uint64_t first, uint64_t last, const uint8_t* data, uint32_t length)
{
    (void)overlay;
    (void)context;
    (void)first;
    (void)last;
    (void)data;
    (void)length;
    return true;
}

void GroupOverlayListener::onStreamAnnounced(GroupOverlay* overlay, void* context, OverlayStream* stream)
{
    (void)overlay;
    (void)context;
    if (stream)
        stream->close();
}

bool GroupOverlayListener::onPosting(GroupOverlay* overlay, void* context, const uint8_t* data, uint32_t length)
{
    (void)overlay;
    (void)context;
    (void)data;
    return length < 16385;
}

// --- GroupOverlay ---

GroupOverlay::GroupOverlay(RtmfpInstance* instance, OverlayManager* manager, const DataBuffer* groupId,
    const DataBuffer* authKey, GroupOverlayListener* listener, void* context)
    : m_instance(instance)
    , m_manager(manager)
    , m_listener(listener ? listener : &silentOverlayListener())
    , m_context(context)
    , m_groupId(groupId->data(), groupId->length(), 0)
    , m_ownAddresses(retainCallback, releaseCallback)
    , m_lastPass(instance->now() - 1)
    , m_pendingRequests(retainCallback, releaseCallback)
{
    if (authKey)
        m_authKey = new DataBuffer(authKey->data(), authKey->length(), 0);
    m_ownAddress.assign(manager->ownAddress());
    updateCoverage();
}

GroupOverlay::~GroupOverlay()
{
    shutdown();
    releaseObject(m_authKey);
    for (auto& entry : m_members)
        releaseObject(entry.second);
    m_members.clear();
}

uint32_t GroupOverlay::second() const { return m_instance->seconds(); }

bool GroupOverlay::start()
{
    if (m_closed)
        return false;
    if (!m_maintenanceTimer)
        m_maintenanceTimer
            = m_instance->addTimer(kMaintenanceInterval, kMaintenanceInterval, onMaintenanceTimer, this, false);
    if (!m_expiryTimer)
        m_expiryTimer = m_instance->addTimer(kExpiryInterval, kExpiryInterval, onExpiryTimer, this, false);
    return m_maintenanceTimer && m_expiryTimer;
}

void GroupOverlay::addOwnAddress(const NetAddress& address, int32_t origin)
{
    for (int32_t h = m_ownAddresses.next(0); h > 0; h = m_ownAddresses.next(h))
        if (static_cast<NetAddress*>(m_ownAddresses.objectAt(h))->equals(&address))
            return;
    auto* copy = new NetAddress();
    copy->copyFrom(&address);
    copy->setOrigin(origin);
    m_ownAddresses.append(copy);
    releaseObject(copy);
}

void GroupOverlay::addressesToAdvertise(IndexedList* out) const
{
    if (!out)
        return;
    auto listed = [out](const NetAddress* address) {
        for (int32_t h = out->next(0); h > 0; h = out->next(h))
            if (static_cast<NetAddress*>(out->objectAt(h))->equals(address))
                return true;
        return false;
    };
    for (auto& entry : m_links) {
        const NetAddress* seen = entry.second->observedAddress();
        if (!seen || listed(seen))
            continue;
        auto* copy = new NetAddress();
        copy->copyFrom(seen);
        copy->setOrigin(2);
        out->append(copy);
        releaseObject(copy);
    }
    for (int32_t h = m_ownAddresses.next(0); h > 0; h = m_ownAddresses.next(h)) {
        auto* address = static_cast<NetAddress*>(m_ownAddresses.objectAt(h));
        if (!listed(address))
            out->append(address);
    }
}

OverlayPeer* GroupOverlay::findPeer(const uint8_t* peerId, uint32_t length, bool create)
{
    if (!peerId || !length)
        return nullptr;
    std::string key = memberKey(peerId, length);
    auto it = m_members.find(key);
    if (it != m_members.end())
        return it->second;
    if (!create)
        return nullptr;
    Uint256 ring;
    if (!peerRingAddress(m_instance->crypto(), peerId, length, &ring))
        return nullptr;
    auto* peer = new OverlayPeer(peerId, length, ring, second());
    m_members[key] = peer;
    return peer;
}

bool GroupOverlay::touch(OverlayPeer* peer, uint32_t at)
{
    if (!peer || (at <= peer->lastSeen && (peer->flags & OverlayPeer::kSeen)))
        return false;
    peer->lastSeen = at;
    peer->flags = static_cast<uint8_t>((peer->flags | OverlayPeer::kSeen) & ~OverlayPeer::kHintOnly);
    return true;
}

void GroupOverlay::setPeerAddresses(OverlayPeer* peer, const IndexedList* addresses, bool replace)
{
    if (peer)
        peer->setAddresses(addresses, replace);
}

bool GroupOverlay::addPeer(const EndpointIdentity* identity, const IndexedList* addresses, int32_t mode)
{
    if (!identity || m_closed)
        return false;
    uint32_t length = 0;
    const uint8_t* peerId = identity->peerId(&length);
    OverlayPeer* peer = findPeer(peerId, length, true);
    if (!peer)
        return false;
    if (!peer->link() && !peer->addresses().count())
        peer->setAddresses(addresses, false);
    if (!(peer->flags & OverlayPeer::kSeen)) {
        if (mode == kHintOnly)
            peer->flags |= OverlayPeer::kHintOnly;
        else if (mode == kConnectSticky)
            peer->flags |= OverlayPeer::kSticky;
    }
    if (mode == kHintOnly)
        return true;
    if (!ensureLink(peerId, length))
        return false;
    NeighborLink* link = findLink(peerId, length);
    SendFlow* control = link ? link->controlOut() : nullptr;
    if (control && !control->session() && addresses && addresses->count())
        control->startOpen(addresses, 0, 0);
    return true;
}

NeighborLink* GroupOverlay::findLink(const uint8_t* peerId, uint32_t length) const
{
    auto it = m_links.find(memberKey(peerId, length));
    return it == m_links.end() ? nullptr : it->second;
}

bool GroupOverlay::ensureLink(const uint8_t* peerId, uint32_t length)
{
    if (m_closed || !peerId || !length)
        return false;
    if (findLink(peerId, length))
        return true;
    auto* link = new NeighborLink(this, peerId, length);
    m_links[memberKey(peerId, length)] = link;
    OverlayPeer* peer = findPeer(peerId, length, true);
    if (peer)
        peer->setLink(link);
    retainObject(link);
    bool opened = link->open(nullptr);
    releaseObject(link);
    return opened;
}

bool GroupOverlay::checkAuthenticator(
    const uint8_t* nonce, uint32_t nonceLength, const uint8_t* authenticator, uint32_t length) const
{
    if (!m_authKey)
        return true;
    CryptoAdapter* crypto = m_instance->crypto();
    uint8_t expected[64];
    uint32_t hashLength = crypto->hashLength();
    if (!authenticator || !nonce || length != hashLength || hashLength > sizeof expected
        || !crypto->hmacSha256(m_authKey->data(), m_authKey->length(), nonce, nonceLength, expected))
        return false;
    uint8_t difference = 0;
    for (uint32_t i = 0; i < length; ++i)
        difference = static_cast<uint8_t>(difference | (expected[i] ^ authenticator[i]));
    return difference == 0;
}

bool GroupOverlay::checkHello(const ReceiveFlow* flow, const uint8_t* authenticator, uint32_t length) const
{
    if (!m_authKey)
        return true;
    uint32_t nonceLength = flow ? flow->nearNonce(nullptr, 0) : 0;
    DataBuffer nonce;
    if (!nonceLength || !nonce.setLength(nonceLength) || flow->nearNonce(nonce.data(), nonceLength) != nonceLength)
        return false;
    return checkAuthenticator(nonce.data(), nonceLength, authenticator, length);
}

bool GroupOverlay::acceptHello(ReceiveFlow* flow, bool addressed)
{
    if (m_closed)
        return false;
    EndpointIdentity far;
    uint32_t length = 0;
    const uint8_t* peerId = far.fromFlowPeer(flow) ? far.peerId(&length) : nullptr;
    if (!peerId || !length)
        return false;
    NeighborLink* link = findLink(peerId, length);
    if (!link) {
        link = new NeighborLink(this, peerId, length);
        m_links[memberKey(peerId, length)] = link;
        if (OverlayPeer* peer = findPeer(peerId, length, true))
            peer->setLink(link);
        retainObject(link);
        bool opened = link->open(flow);
        bool closed = link->isClosed();
        releaseObject(link);
        if (!opened || closed)
            return false;
    }
    return addressed && link->attachControlIn(flow);
}

bool GroupOverlay::ringBefore(const Uint256& a, const Uint256& b) const
{
    Uint256 da, db;
    Uint256::subtract(a, m_ownAddress, da);
    Uint256::subtract(b, m_ownAddress, db);
    return Uint256::less(da, db);
}

void GroupOverlay::onNeighborConnected(NeighborLink* link)
{
    const DataBuffer& peerId = link->peerId();
    std::string key = memberKey(peerId.data(), peerId.length());
    auto it = m_links.find(key);
    if (it == m_links.end())
        m_links[key] = retainObject(link);
    OverlayPeer* peer = findPeer(peerId.data(), peerId.length(), true);
    if (peer) {
        peer->backoff = OverlayPeer::kInitialBackoff;
        peer->connectedAt = second();
        touch(peer, second());
        peer->flags = static_cast<uint8_t>((peer->flags | OverlayPeer::kConnected) & ~OverlayPeer::kHintOnly);
        peer->setLink(link);
    }
    if (std::find(m_neighbours.begin(), m_neighbours.end(), link) == m_neighbours.end()) {
        auto at = std::find_if(m_neighbours.begin(), m_neighbours.end(),
            [this, link](NeighborLink* other) { return ringBefore(link->ringAddress(), other->ringAddress()); });
        m_neighbours.insert(at, retainObject(link));
    }
    for (std::vector<NeighborLink*>* list : { &m_fetchLinks, &m_announceLinks })
        if (std::find(list->begin(), list->end(), link) == list->end())
            list->push_back(retainObject(link));
    tellStreams(link, true);
    if (!m_closed)
        m_listener->onNeighborConnected(this, m_context, link->ringAddress(), peerId);
    updateCoverage();
}

void GroupOverlay::tellStreams(NeighborLink* link, bool added)
{
    std::vector<OverlayStream*> streams;
    for (auto& entry : m_streams)
        streams.push_back(retainObject(entry.second));
    for (OverlayStream* stream : streams) {
        if (added)
            stream->addNeighbor(link);
        else
            stream->removeNeighbor(link);
        releaseObject(stream);
    }
}

void GroupOverlay::onNeighborGone(NeighborLink* link, bool wasEstablished)
{
    const DataBuffer& peerId = link->peerId();
    auto it = m_links.find(memberKey(peerId.data(), peerId.length()));
    if (it == m_links.end() || it->second != link)
        return;
    retainObject(link);
    m_links.erase(it);
    releaseObject(link);
    OverlayPeer* peer = findPeer(peerId.data(), peerId.length(), false);
    if (peer) {
        peer->setLink(nullptr);
        peer->flags &= static_cast<uint8_t>(~OverlayPeer::kConnected);
    }
    forgetPostingLink(link);
    tellStreams(link, false);
    if (!wasEstablished) {
        if (peer) {
            peer->backoff = std::min(2 * peer->backoff, OverlayPeer::kMaxBackoff);
            peer->lastFailure = second();
        }
    } else {
        auto at = std::find(m_neighbours.begin(), m_neighbours.end(), link);
        if (at != m_neighbours.end()) {
            m_neighbours.erase(at);
            releaseObject(link);
        }
        if (!m_closed)
            m_listener->onNeighborDisconnected(this, m_context, link->ringAddress(), peerId);
    }
    updateCoverage();
    releaseObject(link);
}

void GroupOverlay::onMemberList()
{
    if (++m_memberListsSeen <= 2)
        connectWanted();
}

void GroupOverlay::updateCoverage()
{
    Uint256 from, to;
    if (m_receiveMode == kExact) {
        from.assign(m_ownAddress);
        to.assign(m_ownAddress);
    } else {
        NeighborLink* successor = nullptr;
        NeighborLink* predecessor = nullptr;
        for (NeighborLink* link : m_neighbours) {
            if (!link->peerNearest())
                continue;
            if (!successor)
                successor = link;
            predecessor = link;
        }
        if (successor) {
            Uint256 half;
            Uint256::subtract(m_ownAddress, predecessor->ringAddress(), half);
            Uint256::halve(half, half);
            Uint256::subtract(m_ownAddress, half, from);
            Uint256::subtract(successor->ringAddress(), m_ownAddress, half);
            Uint256::halve(half, half);
            Uint256::add(m_ownAddress, half, to);
        } else {
            Uint256 antipode, one;
            antipode.setHalf();
            Uint256::add(m_ownAddress, antipode, from);
            one.setOne();
            Uint256::subtract(from, one, to);
        }
    }
    bool changed = !m_coverageKnown || Uint256::notEquals(from, m_coverageFrom) || Uint256::notEquals(to, m_coverageTo);
    bool report = m_coverageKnown && changed;
    m_coverageFrom.assign(from);
    m_coverageTo.assign(to);
    m_coverageKnown = true;
    if (report && !m_closed)
        m_listener->onCoverageChanged(this, m_context);
}

void GroupOverlay::setReceiveMode(int32_t mode)
{
    mode = mode == kExact ? kExact : kNearest;
    if (mode != m_receiveMode) {
        m_receiveMode = mode;
        std::vector<NeighborLink*> snapshot;
        for (auto& entry : m_links)
            snapshot.push_back(retainObject(entry.second));
        for (NeighborLink* link : snapshot) {
            link->sendReceiveMode();
            releaseObject(link);
        }
    }
    updateCoverage();
}

double GroupOverlay::estimatedMemberCount() const
{
    size_t n = m_neighbours.size();
    if (n <= 3)
        return static_cast<double>(n + 1);
    Uint256 span;
    Uint256::subtract(m_neighbours[1]->ringAddress(), m_neighbours[n - 2]->ringAddress(), span);
    double d = Uint256::toFraction(span);
    return d > 0 ? 4.0 / d + 1.0 : static_cast<double>(n + 1);
}

bool GroupOverlay::wantedNeighbours(const Uint256& target, std::vector<OverlayPeer*>& out, bool connectedOnly)
{
    if (!m_manager)
        return false;
    uint32_t now = second();
    bool ownTarget = Uint256::equals(target, m_ownAddress);
    int32_t count = ownTarget ? kRandomNeighbours : 6;
    if (ownTarget) {
        for (auto& entry : m_members) {
            OverlayPeer* peer = entry.second;
            if (!(peer->flags & OverlayPeer::kSticky))
                continue;
            bool enters = connectedOnly ? linkEstablished(peer) : (peer->link() || peer->backoffOver(now));
            if (enters)
                addWanted(out, peer);
        }
    }
    auto recent = [now](const OverlayPeer* peer) { return now - peer->lastSeen < kRecentlySeen; };
    auto keepForOtherTarget = [&recent](const OverlayPeer* peer) {
        if (peer->link())
            return true;
        if (!recent(peer))
            return false;
        return !(peer->flags & OverlayPeer::kHintOnly);
    };
    std::vector<OverlayPeer*> candidates;
    for (auto& entry : m_members) {
        OverlayPeer* peer = entry.second;
        if (Uint256::equals(peer->ringAddress(), target))
            continue;
        if (connectedOnly ? !linkEstablished(peer) : (!peer->link() && !peer->backoffOver(now)))
            continue;
        if (!ownTarget && !keepForOtherTarget(peer))
            continue;
        candidates.push_back(peer);
    }
    if (candidates.empty())
        return true;
    std::stable_sort(candidates.begin(), candidates.end(), [&target](OverlayPeer* a, OverlayPeer* b) {
        Uint256 da, db;
        Uint256::subtract(a->ringAddress(), target, da);
        Uint256::subtract(b->ringAddress(), target, db);
        return Uint256::less(da, db);
    });
    // Three on each side.
    for (size_t i = 0; i < candidates.size() && i < 3; ++i)
        addWanted(out, candidates[i]);
    for (size_t i = 0; i < candidates.size() && i < 3; ++i)
        addWanted(out, candidates[candidates.size() - 1 - i]);
    // Fingers at halving distances.
    Uint256 offset;
    offset.setHalf();
    for (int k = 1; k <= 256; ++k) {
        Uint256 point;
        Uint256::add(target, offset, point);
        OverlayPeer* closest = nullptr;
        Uint256 best;
        for (auto& entry : m_members) {
            OverlayPeer* peer = entry.second;
            bool eligible = connectedOnly ? linkEstablished(peer) : (peer->link() || peer->backoffOver(now));
            if (!eligible || Uint256::equals(peer->ringAddress(), target))
                continue;
            Uint256 distance;
            Uint256::ringDistance(peer->ringAddress(), point, distance);
            if (!closest || Uint256::less(distance, best)) {
                closest = peer;
                best.assign(distance);
            }
        }
        if (!closest || closest == candidates[0])
            break;
        addWanted(out, closest);
        Uint256::halve(offset, offset);
    }
    // Lowest latency.
    std::vector<OverlayPeer*> connected;
    for (auto& entry : m_members)
        if (linkEstablished(entry.second))
            connected.push_back(entry.second);
    std::stable_sort(connected.begin(), connected.end(), [&target](OverlayPeer* a, OverlayPeer* b) {
        uint32_t ra = a->link()->srtt(), rb = b->link()->srtt();
        if (ra != rb)
            return ra < rb;
        Uint256 da, db;
        Uint256::ringDistance(a->ringAddress(), target, da);
        Uint256::ringDistance(b->ringAddress(), target, db);
        return Uint256::less(db, da);
    });
    int32_t byLatency = 0;
    for (OverlayPeer* peer : connected) {
        if (byLatency >= count)
            break;
        if (wantedHas(out, peer))
            continue;
        if (!peerOverloaded(peer) || (ownTarget && m_manager->randomFraction() < 0.9)) {
            out.push_back(peer);
            ++byLatency;
        }
    }
    // A few at random.
    std::vector<OverlayPeer*> pool;
    for (OverlayPeer* peer : candidates)
        if (keepForOtherTarget(peer))
            pool.push_back(peer);
    size_t c = pool.size();
    size_t d = out.size();
    int32_t m = count - byLatency + 1;
    if (c > d && m > 0) {
        double chance = static_cast<double>(m) / static_cast<double>(c - d);
        int32_t entered = 0;
        for (OverlayPeer* peer : pool) {
            if (entered >= m)
                break;
            if (wantedHas(out, peer))
                continue;
            if (m_manager->randomFraction() < chance && !peerOverloaded(peer)) {
                out.push_back(peer);
                ++entered;
            }
        }
    }
    return true;
}

void GroupOverlay::connectWanted()
{
    if (m_closed)
        return;
    std::vector<OverlayPeer*> wanted;
    if (!wantedNeighbours(m_ownAddress, wanted, false))
        return;
    std::vector<OverlayPeer*> held;
    for (OverlayPeer* peer : wanted)
        held.push_back(retainObject(peer));
    for (OverlayPeer* peer : held) {
        if (!peer->link() && Uint256::notEquals(peer->ringAddress(), m_ownAddress))
            ensureLink(peer->peerId().data(), peer->peerId().length());
        releaseObject(peer);
    }
}

void GroupOverlay::onMaintenanceTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)now;
    auto* overlay = static_cast<GroupOverlay*>(user);
    if (overlay->m_closed) {
        timer->cancel();
        return;
    }
    retainObject(overlay);
    overlay->maintain();
    releaseObject(overlay);
}

void GroupOverlay::maintain()
{
    if (m_closed)
        return;
    int32_t now = m_instance->now();
    int32_t sinceLast = now - m_lastPass;
    int32_t wait = std::min(std::max(0, kMaintenanceInterval - sinceLast), kMaintenanceInterval);
    wait += static_cast<int32_t>(m_manager->randomFraction() * kMaintenanceInterval);
    if (m_maintenanceTimer)
        m_maintenanceTimer->setDelay(wait);
    m_lastPass = now;

    connectWanted();
    // Gossip: one established link drawn at random hears the member list and answers with its own.
    double draw = m_manager->randomFraction();
    size_t k = static_cast<size_t>(draw * static_cast<double>(m_neighbours.size()));
    NeighborLink* gossip = nullptr;
    size_t seen = 0;
    for (auto& entry : m_links) {
        if (!entry.second->isEstablished())
            continue;
        if (seen++ == k) {
            gossip = retainObject(entry.second);
            break;
        }
    }
    if (gossip) {
        gossip->sendMemberList(true);
        releaseObject(gossip);
    }
    if (m_closed)
        return;

    std::vector<OverlayPeer*> wanted;
    if (!wantedNeighbours(m_ownAddress, wanted, true))
        return;
    size_t wantedLinks = 0;
    for (OverlayPeer* peer : wanted)
        if (peer->link())
            ++wantedLinks;
    size_t links = m_links.size();
    m_overloaded = static_cast<double>(links) > 2.5 * static_cast<double>(wantedLinks);
    double pruneChance = links > 3 * wantedLinks ? 0.1 : 0.0;
    std::vector<NeighborLink*> snapshot;
    for (auto& entry : m_links) {
        NeighborLink* link = entry.second;
        if (!link->isEstablished())
            continue;
        bool isWanted = std::any_of(wanted.begin(), wanted.end(), [link](OverlayPeer* p) { return p->link() == link; });
        if (!isWanted)
            snapshot.push_back(retainObject(link));
    }
    for (NeighborLink* link : snapshot) {
        if (m_manager->randomFraction() < pruneChance)
            link->closeIfStale();
        else
            link->sendKeepalive();
        releaseObject(link);
    }
}

void GroupOverlay::onExpiryTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)now;
    auto* overlay = static_cast<GroupOverlay*>(user);
    if (overlay->m_closed) {
        timer->cancel();
        return;
    }
    overlay->expireMembers();
}

void GroupOverlay::expireMembers()
{
    if (m_closed)
        return;
    int64_t limit = static_cast<int64_t>((m_memberExpiry + 999) / 1000);
    int64_t oldest = static_cast<int64_t>(second()) - limit;
    std::vector<OverlayPeer*> candidates;
    for (auto& entry : m_members)
        if (!entry.second->link())
            candidates.push_back(entry.second);
    std::stable_sort(
        candidates.begin(), candidates.end(), [](OverlayPeer* a, OverlayPeer* b) { return a->lastSeen < b->lastSeen; });
    size_t quota = 0;
    if (candidates.size() > 19 && candidates.size() >= 2 * m_links.size())
        quota = candidates.size() / 8;
    size_t removed = 0;
    for (OverlayPeer* peer : candidates) {
        if (peer->flags & OverlayPeer::kSticky)
            continue;
        bool expired = static_cast<int64_t>(peer->lastSeen) < oldest;
        bool drawn = !expired && removed < quota && m_manager->randomNumber() < m_manager->randomMax() / 4;
        if (!expired && !drawn)
            continue;
        m_members.erase(memberKey(peer->peerId().data(), peer->peerId().length()));
        releaseObject(peer);
        ++removed;
    }
}

void GroupOverlay::close()
{
    if (!m_closed) {
        m_closed = true;
        retainObject(this);
        m_listener->onClosed(this, m_context);
        shutdown();
        releaseObject(this);
        return;
    }
    shutdown();
}

void GroupOverlay::shutdown()
{
    m_closed = true;
    for (CallbackTimer** slot :
        { &m_maintenanceTimer, &m_expiryTimer, &m_fetchTimer, &m_announceTimer, &m_postingExpiryTimer }) {
        if (*slot) {
            (*slot)->cancel();
            releaseObject(*slot);
            *slot = nullptr;
        }
    }
    std::vector<NeighborLink*> snapshot;
    for (auto& entry : m_links)
        snapshot.push_back(retainObject(entry.second));
    for (NeighborLink* link : snapshot) {
        link->close();
        releaseObject(link);
    }
    // Links that were closed already but still listed.
    for (auto& entry : m_links)
        releaseObject(entry.second);
    m_links.clear();
    for (NeighborLink* link : m_neighbours)
        releaseObject(link);
    m_neighbours.clear();
    dropPostings();
    closeStreams();
    m_pendingRequests.clear();
    OverlayManager* manager = m_manager;
    m_manager = nullptr;
    if (manager)
        manager->forget(this, m_groupId);
}

// --- The group's port ---

bool GroupOverlay::ownRingAddress(Uint256* out) const
{
    if (!out)
        return false;
    out->assign(m_ownAddress);
    return true;
}

void GroupOverlay::localCoverage(Uint256* from, Uint256* to) const
{
    if (from)
        from->assign(m_coverageFrom);
    if (to)
        to->assign(m_coverageTo);
}

bool GroupOverlay::addMember(const uint8_t* peerId, uint32_t length, const NetAddress& address, int32_t mode)
{
    EndpointIdentity identity;
    if (m_closed || !identity.setPeerId(peerId, length))
        return false;
    IndexedList addresses(retainCallback, releaseCallback);
    auto* copy = new NetAddress();
    copy->copyFrom(&address);
    addresses.append(copy);
    releaseObject(copy);
    return addPeer(&identity, &addresses, mode);
}

bool GroupOverlay::announceStream(const uint8_t* descriptor, uint32_t length, bool withoutTimeout)
{
    OverlayStream* stream = announceStream(descriptor, length);
    auto* played = dynamic_cast<GroupStream*>(stream);
    if (played && withoutTimeout)
        played->setStreamTimeout(0);
    releaseObject(stream);
    return stream != nullptr;
}

GroupStream* GroupOverlay::createPublisher(const char* name)
{
    DataBuffer descriptor;
    if (!name
        || !encodeStreamDescriptor(
            reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(std::strlen(name)), nullptr, 0, &descriptor))
        return nullptr;
    OverlayStream* stream = publishStream(descriptor.data(), descriptor.length());
    auto* publisher = dynamic_cast<GroupStream*>(stream);
    if (!publisher && stream) {
        stream->close();
        releaseObject(stream);
    }
    return publisher;
}

bool GroupOverlay::injectStreamFragments(uint64_t streamId, const std::vector<GroupFragment>& fragments)
{
    (void)streamId;
    (void)fragments;
    return false;
}

bool GroupOverlay::postMessage(const uint8_t* data, uint32_t length) { return post(data, length, false); }

int32_t GroupOverlay::routeToNearest(
    const uint8_t* data, uint32_t length, const Uint256& address, const Uint256& from, const Uint256& to)
{
    return route(address, from, to, data, length);
}

int32_t GroupOverlay::routeToNeighbor(const uint8_t* data, uint32_t length, int32_t selector)
{
    return sendToNeighbor(selector, data, length);
}

bool GroupOverlay::changeObjects(bool want, uint64_t from, uint64_t to, bool add)
{
    if (m_closed)
        return false;
    if (want)
        changeWant(from, to, add);
    else
        changeHave(from, to, add);
    return true;
}

bool GroupOverlay::writeRequestedObject(uint32_t requestId, const uint8_t* data, uint32_t length)
{
    return requestId <= INT32_MAX && writeRequestedObject(static_cast<int32_t>(requestId), data, length);
}

bool GroupOverlay::denyRequestedObject(uint32_t requestId)
{
    return requestId <= INT32_MAX && denyRequestedObject(static_cast<int32_t>(requestId));
}

void GroupOverlay::trafficRates(double out[8]) const
{
    LinkTraffic sums;
    traffic(&sums);
    const double rates[8] = { sums.postingDataOut, sums.postingControlOut, sums.postingDataIn, sums.postingControlIn,
        sums.routingOut, sums.routingIn, sums.replicationOut, sums.replicationIn };
    for (int i = 0; i < 8; ++i)
        out[i] = rates[i];
}

} // namespace tapestry
