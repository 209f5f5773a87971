/*
 * Routes an instance's group traffic to the links, overlays and stream neighbours it belongs to.
 * An incoming flow gets a user value from its metadata kind and is matched to its owner through
 * the send flow it answers. Later messages and closings are dispatched by that value, which also
 * tells what type the flow's user data has. A link control flow has no link yet, so its hello
 * first looks up an overlay by group ID. The admission round, periodic once start() has run, works
 * on the links registered in m_linkFlows.
 */
#include "runtime/rtmfp/OverlayManager.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/MulticastStream.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

std::string groupKey(const uint8_t* bytes, uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

} // namespace

// The fields of out point into data, so they are valid just as long as the message is. If a later
// option is malformed, out may already hold earlier ones, so callers must go by the result.
bool parseLinkHello(const uint8_t* data, uint32_t length, LinkHello* out)
{
    if (!data || !out || length < 1 || data[0] != NeighborLink::kHello)
        return false;
    *out = LinkHello();
    const uint8_t* at = data + 1;
    const uint8_t* end = data + length;
    while (at < end) {
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t valueLength = 0;
        // readOption moves at past the option it read, which is what lets the loop end. Types
        // other than 0, 1 and 3 are skipped without failing the hello.
        OptionRead read = readOption(at, end, &type, &value, &valueLength);
        if (read == OptionRead::kMalformed)
            return false;
        if (read == OptionRead::kMarker)
            break;
        if (type == 0) {
            out->groupId = value;
            out->groupIdLength = valueLength;
            out->hasGroupId = true;
        } else if (type == 1) {
            out->authenticator = value;
            out->authenticatorLength = valueLength;
            out->hasAuthenticator = true;
        } else if (type == 3) {
            out->peerId = value;
            out->peerIdLength = valueLength;
            out->hasPeerId = true;
        }
    }
    return out->hasGroupId;
}

OverlayManager::OverlayManager(RtmfpInstance* instance)
    : m_instance(instance)
{
    CryptoAdapter* crypto = instance->crypto();
    crypto->ownRingAddress(&m_ownAddress);
    uint8_t seedBytes[4] = {};
    crypto->randomBytes(seedBytes, sizeof seedBytes);
    uint32_t seed = (uint32_t(seedBytes[0]) << 24) | (uint32_t(seedBytes[1]) << 16) | (uint32_t(seedBytes[2]) << 8)
        | seedBytes[3];
    seed %= static_cast<uint32_t>(ParkMillerGenerator::maxValue());
    // A zero state would draw zero for ever.
    m_random.setSeed(seed ? static_cast<int32_t>(seed) : 1);
}

OverlayManager::~OverlayManager()
{
    // The timer goes first because its callback holds a plain pointer to this object.
    if (m_timer) {
        m_timer->cancel();
        releaseObject(m_timer);
    }
    // Overlays close while m_linkFlows is still filled, since closing may lead to removeLinkFlow.
    // The loop below then gives back the references of the entries that are left.
    closeAll();
    for (auto& entry : m_linkFlows) {
        releaseObject(const_cast<SendFlow*>(entry.first));
        releaseObject(entry.second);
    }
    m_linkFlows.clear();
}

bool OverlayManager::start()
{
    if (m_timer)
        return true;
    m_timer = m_instance->addTimer(kFirstAdmission, kAdmissionInterval, onAdmissionTimer, this, false);
    return m_timer != nullptr;
}

void OverlayManager::onAdmissionTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    static_cast<OverlayManager*>(user)->admitRequesters();
}

// On success m_overlays holds one reference and the one from new goes to the caller. An empty ID,
// an ID already joined or a closing instance gives null before anything is created.
GroupOverlay* OverlayManager::join(
    const DataBuffer* groupId, const DataBuffer* authKey, GroupOverlayListener* listener, void* context)
{
    if (!groupId || !groupId->length() || m_instance->isClosing())
        return nullptr;
    std::string key = groupKey(groupId->data(), groupId->length());
    if (m_overlays.count(key))
        return nullptr;
    auto* overlay = new GroupOverlay(m_instance, this, groupId, authKey, listener, context);
    m_overlays[key] = retainObject(overlay);
    if (!overlay->start()) {
        overlay->shutdown();
        releaseObject(overlay);
        return nullptr;
    }
    return overlay;
}

// The pointer comparison keeps an overlay from removing another one registered under the same ID.
// The entry is erased before the release, because the release may destroy the overlay.
void OverlayManager::forget(GroupOverlay* overlay, const DataBuffer& groupId)
{
    auto it = m_overlays.find(groupKey(groupId.data(), groupId.length()));
    if (it == m_overlays.end() || it->second != overlay)
        return;
    m_overlays.erase(it);
    releaseObject(overlay);
}

GroupOverlay* OverlayManager::findOverlay(const uint8_t* groupId, uint32_t length) const
{
    auto it = m_overlays.find(groupKey(groupId, length));
    return it == m_overlays.end() ? nullptr : it->second;
}

void OverlayManager::closeAll()
{
    // close() may lead back to forget(), which erases from m_overlays and would invalidate an
    // iterator over it. The loop therefore runs over a copy, with a reference on each overlay so
    // that it outlives its own close.
    std::vector<GroupOverlay*> snapshot;
    for (auto& entry : m_overlays)
        snapshot.push_back(retainObject(entry.second));
    for (GroupOverlay* overlay : snapshot) {
        overlay->close();
        releaseObject(overlay);
    }
}

// One link can own several flows, each with an entry that holds a reference to both the flow and
// the link. A flow already entered keeps its first link.
void OverlayManager::addLinkFlow(NeighborLink* link, SendFlow* flow)
{
    if (!link || !flow || m_linkFlows.count(flow))
        return;
    m_linkFlows[retainObject(flow)] = retainObject(link);
}

void OverlayManager::removeLinkFlow(NeighborLink* link, SendFlow* flow)
{
    // A flow that is unknown or belongs to another link is left alone, so a repeated call releases
    // nothing twice.
    auto it = m_linkFlows.find(flow);
    if (it == m_linkFlows.end() || it->second != link)
        return;
    m_linkFlows.erase(it);
    releaseObject(link);
    releaseObject(flow);
}

NeighborLink* OverlayManager::linkOfFlow(const SendFlow* flow) const
{
    auto it = m_linkFlows.find(flow);
    return it == m_linkFlows.end() ? nullptr : it->second;
}

// An existing flow wins over the discriminator. The result is null when setKind refuses the kind
// or neither target is given; the metadata is released through the codec on every path.
SendFlow* OverlayManager::openGroupFlow(int32_t kind, const Flow* existingFlow, const uint8_t* discriminator,
    uint32_t length, const IndexedList* addresses, uint32_t bufferLimit, int32_t priority, FlowListener* listener)
{
    auto* metadata = new FlowMetadata();
    SendFlow* flow = nullptr;
    if (metadata->setKind(kind)) {
        if (existingFlow)
            flow = m_instance->openFlowInSession(existingFlow, metadata, bufferLimit, priority, listener);
        else if (discriminator && length)
            flow = m_instance->openSessionWithDiscriminator(
                addresses, 0, discriminator, length, metadata, bufferLimit, priority, listener);
    }
    m_instance->metadataCodec()->release(metadata);
    return flow;
}

uint32_t OverlayManager::randomNumber() { return static_cast<uint32_t>(m_random.next()); }

double OverlayManager::randomFraction()
{
    return static_cast<double>(randomNumber()) / static_cast<double>(randomMax());
}

// The zero makes onIncomingFlow leave a flow alone. Both control kinds start with an unbound
// value, because what they belong to is not settled until their first message arrives.
uint32_t OverlayManager::userValueOfKind(int32_t kind)
{
    switch (kind) {
    case kLinkControlKind:
        return NeighborLink::kUnboundControl;
    case kRoutingKind:
        return NeighborLink::kRouting;
    case kReplicationKind:
        return NeighborLink::kReplication;
    case kMulticastControlKind:
        return NeighborLink::kUnboundStreamControl;
    case kMulticastDataKind:
        return MulticastNeighbor::kDataUserValue;
    case kPostingControlKind:
        return NeighborLink::kPostingControl;
    case kPostingDataKind:
        return NeighborLink::kPostingData;
    default:
        return 0;
    }
}

// Up to kRequestSlots candidates are taken by transfer rate, then up to kExtraSlots by the random
// tie break. With six candidates, three go by rate, the lowest tie break among the other three
// adds one, and m_admitted becomes 4. With two candidates both are taken and rest is empty.
void OverlayManager::admitRequesters()
{
    // A link with several flows is listed once. References are held to the end of the round,
    // because the calls on a link may remove its flows from m_linkFlows.
    std::vector<NeighborLink*> links;
    for (auto& entry : m_linkFlows)
        if (std::find(links.begin(), links.end(), entry.second) == links.end())
            links.push_back(retainObject(entry.second));
    for (NeighborLink* link : links)
        link->setTieBreak(randomNumber());
    std::vector<NeighborLink*> candidates;
    for (NeighborLink* link : links)
        if (link->peerInterested() && !link->isClosed())
            candidates.push_back(link);
    // A single overlay that reports objects makes receive rates count for every candidate,
    // whatever its group; otherwise send rates do.
    bool anyObjects = false;
    for (auto& entry : m_overlays)
        anyObjects = anyObjects || entry.second->hasObjects();
    // Read once, so that all comparisons of the sort use the same moment and the order stays
    // consistent.
    uint32_t now = static_cast<uint32_t>(m_instance->now());
    std::stable_sort(candidates.begin(), candidates.end(), [anyObjects, now](NeighborLink* a, NeighborLink* b) {
        double ra = anyObjects ? a->replicationReceiveRate(now) : a->replicationSendRate(now);
        double rb = anyObjects ? b->replicationReceiveRate(now) : b->replicationSendRate(now);
        return ra < rb;
    });
    size_t byRate = std::min<size_t>(candidates.size(), kRequestSlots);
    std::vector<NeighborLink*> taken(candidates.begin(), candidates.begin() + static_cast<long>(byRate));
    std::vector<NeighborLink*> rest(candidates.begin() + static_cast<long>(byRate), candidates.end());
    std::stable_sort(
        rest.begin(), rest.end(), [](NeighborLink* a, NeighborLink* b) { return a->tieBreak() < b->tieBreak(); });
    for (size_t i = 0; i < rest.size() && i < static_cast<size_t>(kExtraSlots); ++i)
        taken.push_back(rest[i]);
    // Runs over all links, not just the candidates, so a neighbour that lost its interest or its
    // slot is stopped too.
    for (NeighborLink* link : links) {
        if (std::find(taken.begin(), taken.end(), link) != taken.end())
            link->allowRequests();
        else
            link->stopRequests();
    }
    m_admitted = static_cast<int32_t>(taken.size());
    for (NeighborLink* link : links)
        releaseObject(link);
}

bool OverlayManager::onLinkHello(ReceiveFlow* flow, const uint8_t* data, uint32_t length)
{
    LinkHello hello;
    bool taken = false;
    if (parseLinkHello(data, length, &hello)) {
        // A hello without a peer ID counts as addressed to this node. One that names another peer,
        // or an ID that gives no ring address, is not refused here: acceptHello gets the flag and
        // decides.
        bool addressed = true;
        if (hello.hasPeerId) {
            Uint256 named;
            addressed = peerRingAddress(m_instance->crypto(), hello.peerId, hello.peerIdLength, &named)
                && Uint256::equals(named, m_ownAddress);
        }
        GroupOverlay* overlay = findOverlay(hello.groupId, hello.groupIdLength);
        taken = overlay && overlay->checkHello(flow, hello.authenticator, hello.authenticatorLength)
            && overlay->acceptHello(flow, addressed);
    }
    if (!taken)
        flow->close();
    return taken;
}

void OverlayManager::onIncomingFlow(ReceiveFlow* flow)
{
    const FlowMetadata* metadata = flow->metadata();
    int32_t kind = metadata ? metadata->kind() : FlowMetadata::kNone;
    uint32_t userValue = userValueOfKind(kind);
    if (!userValue)
        return;
    // Set before the flow is accepted, since onMessage picks the handler by this value.
    flow->setUserValue(userValue);
    if (kind == kLinkControlKind) {
        flow->accept(NeighborLink::kControlBuffer, nullptr, ReceiveFlow::kInOrder);
        return;
    }
    // Kinds other than link control must answer a flow of this node; that send flow leads back to
    // the owner.
    SendFlow* associated = flow->returnFlow();
    if (!associated)
        return;
    // The owner of stream data is found in the user data of the control flow it answers, so this
    // kind branches off before the link lookup.
    if (kind == kMulticastDataKind) {
        acceptStreamData(flow, associated);
        return;
    }
    NeighborLink* link = linkOfFlow(associated);
    if (!link)
        return;
    switch (kind) {
    case kMulticastControlKind:
        link->acceptStreamControl(flow);
        break;
    case kRoutingKind:
        link->acceptRouting(flow);
        break;
    case kReplicationKind:
        link->acceptReplication(flow);
        break;
    case kPostingControlKind:
        link->acceptPostingControl(flow);
        break;
    case kPostingDataKind:
        link->acceptPostingData(flow);
        break;
    default:
        break;
    }
}

namespace {

// The values whose user data is a NeighborLink. kUnboundControl is absent because its link is not
// known before the hello, and the MulticastNeighbor values because their user data has another
// type and must not be called as a link.
bool isLinkFlowValue(uint32_t value)
{
    return value == NeighborLink::kBoundControl || value == NeighborLink::kRouting
        || value == NeighborLink::kReplication || value == NeighborLink::kPostingControl
        || value == NeighborLink::kPostingData || value == NeighborLink::kUnboundStreamControl;
}

} // namespace

void OverlayManager::onMessage(
    ReceiveFlow* flow, void* userData, const uint8_t* data, uint32_t length, uint64_t sequence, uint32_t count)
{
    (void)sequence;
    (void)count;
    // This cast holds just for the link values. The stream cases ignore the pointer, and
    // onStreamMessage reads the user data again as a MulticastNeighbor.
    auto* link = static_cast<NeighborLink*>(userData);
    switch (flow->userValue()) {
    case NeighborLink::kUnboundControl:
        onLinkHello(flow, data, length);
        break;
    case NeighborLink::kBoundControl:
        if (link)
            link->onControlMessage(data, length);
        break;
    case NeighborLink::kRouting:
        if (link)
            link->onRoutingMessage(data, length);
        break;
    case NeighborLink::kReplication:
        if (link)
            link->onReplicationMessage(data, length);
        break;
    case NeighborLink::kPostingControl:
        if (link)
            link->onPostingControl(data, length);
        break;
    case NeighborLink::kPostingData:
        if (link)
            link->onPostingData(data, length);
        break;
    case NeighborLink::kUnboundStreamControl:
        if (link)
            link->onStreamControlMessage(flow, data, length);
        break;
    case MulticastNeighbor::kControlUserValue:
    case MulticastNeighbor::kDataUserValue:
        onStreamMessage(flow, data, length);
        break;
    default:
        break;
    }
}

void OverlayManager::acceptStreamData(ReceiveFlow* flow, SendFlow* associated)
{
    // Only a stream neighbour's open control flow carries its value; a closed one may outlive it.
    if (associated->userValue() != MulticastNeighbor::kControlUserValue || !associated->isOpen())
        return;
    auto* neighbor = static_cast<MulticastNeighbor*>(associated->userData());
    if (neighbor)
        neighbor->attachDataIn(flow);
}

void OverlayManager::onStreamMessage(ReceiveFlow* flow, const uint8_t* data, uint32_t length)
{
    auto* neighbor = static_cast<MulticastNeighbor*>(flow->userData());
    if (!neighbor || neighbor->isClosed())
        return;
    // Handling a message may close the neighbour and drop its last reference, so one is held until
    // the call returns.
    retainObject(neighbor);
    if (flow->userValue() == MulticastNeighbor::kControlUserValue)
        neighbor->onControlMessage(data, length);
    else
        neighbor->onDataMessage(data, length);
    releaseObject(neighbor);
}

void OverlayManager::onReceiveFlowClosed(ReceiveFlow* flow, void* userData, uint32_t reason)
{
    (void)reason;
    auto* link = static_cast<NeighborLink*>(userData);
    if (!link)
        return;
    if (isLinkFlowValue(flow->userValue()))
        link->onReceiveFlowClosed(flow);
}

bool OverlayManager::onWritable(SendFlow* flow, void* userData)
{
    auto* link = static_cast<NeighborLink*>(userData);
    if (link && (flow->userValue() == NeighborLink::kBoundControl || flow->userValue() == NeighborLink::kReplication))
        return link->onWritable(flow);
    return false;
}

// The user value is checked before the link is called, so a flow whose user data is a
// MulticastNeighbor is passed over.
void OverlayManager::onSendFlowClosed(SendFlow* flow, void* userData, uint32_t reason)
{
    (void)reason;
    auto* link = static_cast<NeighborLink*>(userData);
    if (link && isLinkFlowValue(flow->userValue()))
        link->onSendFlowClosed(flow);
}

} // namespace tapestry
