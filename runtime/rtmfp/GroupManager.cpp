/*
 * Turns a group specifier into a joined handle and passes what overlays and IP multicast sockets
 * report to the right group. A join parses the text, derives the group ID, finds the group under
 * that ID or builds it with its own overlay, and wraps it in a new handle. Overlay reports come
 * back with the group as their context, while datagrams come back with a list handle as their tag.
 * The map holds one reference on each listed group, given up when the group is forgotten or
 * everything is closed. The server flow must be set before a join for the server address, the
 * server channel and the bootstrap peers to be used.
 */
#include "runtime/rtmfp/GroupManager.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/GroupHandle.h"
#include "runtime/rtmfp/GroupSpecifier.h"
#include "runtime/rtmfp/MulticastOverlayStream.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendScheduler.h"

#include <cstring>
#include <vector>

namespace tapestry {

namespace {

constexpr uint32_t kManagerPeerIdSize = 32;
constexpr uint32_t kPrivateSuffixBytes = 32;
constexpr int32_t kServerOrigin = 3;

// Two digits a byte, so a 32-byte ID becomes 64 characters. The length is passed to the string
// because the buffer is not assumed to end in a null.
std::string managerHexOf(const uint8_t* bytes, uint32_t length)
{
    DataBuffer text;
    text.appendHex(bytes, length);
    return std::string(reinterpret_cast<const char*>(text.data()), text.length());
}

// The context stays null from the moment the overlay is joined until makeGroup sets the group on
// it, which is why the handlers test the result before using it.
Group* groupOfContext(void* context) { return static_cast<Group*>(context); }

} // namespace

// --- What the overlays report ---

void GroupManager::OverlayEvents::onNeighborConnected(
    GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId)
{
    (void)overlay;
    // The hexadecimal text is a temporary that lives only until this call returns, so a receiver
    // that wants the ID later must copy it.
    if (Group* group = groupOfContext(context))
        group->onNeighborConnected(ringAddress, managerHexOf(peerId.data(), peerId.length()).c_str());
}

void GroupManager::OverlayEvents::onNeighborDisconnected(
    GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId)
{
    (void)overlay;
    if (Group* group = groupOfContext(context))
        group->onNeighborDisconnected(ringAddress, managerHexOf(peerId.data(), peerId.length()).c_str());
}

void GroupManager::OverlayEvents::onCoverageChanged(GroupOverlay* overlay, void* context)
{
    (void)overlay;
    if (Group* group = groupOfContext(context))
        group->onLocalCoverageChanged();
}

void GroupManager::OverlayEvents::onDirectedMessage(
    GroupOverlay* overlay, void* context, const Uint256& address, bool fromLocal, const uint8_t* data, uint32_t length)
{
    (void)overlay;
    if (Group* group = groupOfContext(context))
        group->onRoutedMessage(address, fromLocal, data, length);
}

void GroupManager::OverlayEvents::onFetchFailed(GroupOverlay* overlay, void* context, uint64_t first, uint64_t last)
{
    (void)overlay;
    (void)last;
    if (Group* group = groupOfContext(context))
        group->onFetchFailed(first);
}

bool GroupManager::OverlayEvents::mayFetch(GroupOverlay* overlay, void* context, uint64_t index)
{
    (void)overlay;
    if (Group* group = groupOfContext(context))
        group->onFetchSent(index);
    // The group is told of the fetch but has no veto: the answer is true even when there is no
    // group.
    return true;
}

void GroupManager::OverlayEvents::onObjectRequested(
    GroupOverlay* overlay, void* context, uint64_t first, uint64_t last, RefCountedObject* requestHandle)
{
    (void)overlay;
    (void)last;
    auto* request = static_cast<PendingObjectRequest*>(requestHandle);
    Group* group = groupOfContext(context);
    // IDs are signed here but unsigned further on, so zero and negative ones stop at this test
    // instead of turning into large request numbers.
    if (group && request && request->id() > 0)
        group->onObjectRequested(static_cast<uint32_t>(request->id()), first);
}

// True refuses the object (it stays wanted).
bool GroupManager::OverlayEvents::onObjectArrived(
    GroupOverlay* overlay, void* context, uint64_t first, uint64_t last, const uint8_t* data, uint32_t length)
{
    (void)overlay;
    (void)last;
    Group* group = groupOfContext(context);
    // The two answers have opposite senses: the group returns true to accept, the overlay reads
    // true as a refusal. With no group the object is therefore refused.
    return !group || !group->onObjectArrived(first, data, length);
}

bool GroupManager::OverlayEvents::onPosting(GroupOverlay* overlay, void* context, const uint8_t* data, uint32_t length)
{
    Group* group = groupOfContext(context);
    // Evaluated left to right: the group sees the posting only after the base listener has let it
    // through, and a false from either one is the answer.
    return group && GroupOverlayListener::onPosting(overlay, context, data, length) && group->onPosting(data, length);
}

void GroupManager::OverlayEvents::onStreamAnnounced(GroupOverlay* overlay, void* context, OverlayStream* stream)
{
    auto* played = dynamic_cast<GroupStream*>(stream);
    Group* group = groupOfContext(context);
    // Only a GroupStream can be handed to the group. Another kind of stream, or one announced
    // before the context is set, gets the base listener's default handling.
    if (!group || !played) {
        GroupOverlayListener::onStreamAnnounced(overlay, context, stream);
        return;
    }
    group->onStreamAnnounced(played);
}

void GroupManager::OverlayEvents::onStreamFragment(
    GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle, uint64_t sequence, bool arrived)
{
    (void)overlay;
    (void)userHandle;
    Group* group = groupOfContext(context);
    auto* played = dynamic_cast<GroupStream*>(stream);
    // The overlay also reports fragments that did not arrive; those are dropped here, so handles
    // get notices for received data only.
    if (group && played && arrived)
        group->onStreamFragment(played, sequence);
}

void GroupManager::OverlayEvents::onStreamMessage(GroupOverlay* overlay, void* context, OverlayStream* stream,
    void* userHandle, const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragmentCount)
{
    (void)overlay;
    (void)userHandle;
    Group* group = groupOfContext(context);
    auto* played = dynamic_cast<GroupStream*>(stream);
    if (group && played)
        group->onStreamMessage(played, data, length, firstSequence, fragmentCount);
}

void GroupManager::OverlayEvents::onStreamStatus(
    GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle, int32_t status)
{
    (void)overlay;
    (void)userHandle;
    (void)status;
    Group* group = groupOfContext(context);
    auto* played = dynamic_cast<GroupStream*>(stream);
    if (group && played)
        group->onStreamEnded(played);
}

// --- GroupManager ---

GroupManager::GroupManager(RtmfpInstance* instance, MulticastSocketFactory* factory, void* hostContext)
    : m_instance(instance)
    , m_factory(factory)
    , m_hostContext(hostContext)
    , m_addresses(retainCallback, releaseCallback)
{
    uint32_t length = 0;
    const uint8_t* own = instance && instance->crypto() ? instance->crypto()->identity().peerId(&length) : nullptr;
    // With no crypto adapter, or an ID of another length, the stored peer ID stays all zeros;
    // ownPeerId still returns a pointer to 32 bytes.
    if (own && length == kManagerPeerIdSize)
        std::memcpy(m_peerId, own, kManagerPeerIdSize);
}

GroupManager::~GroupManager()
{
    closeAll();
    for (auto& entry : m_groups)
        releaseObject(entry.second);
    m_groups.clear();
}

void GroupManager::setServerFlow(ReceiveFlow* flow)
{
    if (flow == m_serverFlow)
        return;
    ReceiveFlow* previous = m_serverFlow;
    // The new flow is retained and stored before the old one is released, so code that runs during
    // the release already sees the new flow.
    m_serverFlow = flow ? retainObject(flow) : nullptr;
    releaseObject(previous);
}

// The pointer is borrowed from the map: a caller that goes on to anything that may close the group
// must retain it first, as join does. A null ID finds nothing.
Group* GroupManager::findGroup(const char* idText) const
{
    auto at = idText ? m_groups.find(idText) : m_groups.end();
    return at == m_groups.end() ? nullptr : at->second;
}

// Builds and lists a group that findGroup did not have. The reference from new passes to the map,
// so the caller must retain the result for itself. Null means nothing was listed.
Group* GroupManager::makeGroup(const std::string& idText, const char* specifier, const ParsedGroupSpecifier& parsed,
    const uint8_t* digest, const uint8_t* groupId)
{
    // Members of a group without peer-to-peer share no overlay: a private suffix makes this one ours.
    std::string overlayText(specifier, parsed.canonicalLength);
    if (parsed.peerToPeerDisabled) {
        uint8_t suffix[kPrivateSuffixBytes];
        // Without random bytes the group is not made, because a predictable suffix could match
        // another member's and the two would share an overlay after all.
        if (!m_instance->crypto()->randomBytes(suffix, sizeof suffix))
            return nullptr;
        // Only the overlay's text gets the suffix. The ID used as the map key is unchanged, so a
        // second join of the same specifier in this manager still finds this group.
        overlayText += managerHexOf(suffix, sizeof suffix);
    }
    GroupOverlay* overlay
        = m_instance->joinGroupOverlay(idText.c_str(), overlayText.c_str(), &m_overlayEvents, nullptr);
    if (!overlay)
        return nullptr;
    overlay->setMemberExpiry(kMemberExpiry);
    // The factory keeps nothing: one serves every overlay, however long it lives.
    static MulticastStreamFactory streamFactory;
    overlay->setStreamFactory(&streamFactory);
    NetAddress server;
    if (serverAddress(&server))
        overlay->addOwnAddress(server, kServerOrigin);
    Group::Flags flags;
    flags.routing = parsed.routingEnabled;
    flags.multicast = parsed.multicastEnabled;
    flags.objectReplication = parsed.objectReplicationEnabled;
    flags.posting = parsed.postingEnabled;
    flags.ipMulticastMemberUpdates = parsed.ipMulticastMemberUpdatesEnabled;
    auto* group = new Group(
        idText.c_str(), specifier, parsed.canonicalLength, overlay, this, static_cast<int32_t>(parsed.version), flags);
    // The group takes its hold first; releasing the local reference below before that could
    // destroy the overlay.
    group->holdOverlay(overlay);
    overlay->setContext(group);
    releaseObject(overlay);
    // When the ID is already listed, the new group is closed and dropped. If that close reaches
    // forgetGroup, the listed group stays, since forgetGroup compares the pointer as well as the
    // ID.
    if (!m_groups.emplace(idText, group).second) {
        group->close();
        releaseObject(group);
        return nullptr;
    }
    group->setKeys(digest, specifier, parsed.canonicalLength);
    // The channel is opened only while the group is being made, so a server flow set later does
    // not give one to a group already listed.
    if (parsed.serverChannelEnabled && m_serverFlow)
        group->openServerChannel(groupId, m_serverFlow, &m_channelListener);
    overlay->setReceiveMode(GroupOverlay::kExact);
    if (!parsed.streamDescriptors.empty())
        group->openNamedStreams(
            std::vector<std::vector<uint8_t>>(parsed.streamDescriptors.begin(), parsed.streamDescriptors.end()));
    return group;
}

GroupHandle* GroupManager::join(const char* specifier, void* context, GroupHandleListener* listener)
{
    // Joins are refused while closeAll runs; otherwise a listener called during a close could add
    // a group that the closing loop would miss.
    if (!listener || !specifier || !m_instance || m_closing)
        return nullptr;
    std::string_view text(specifier);
    ParsedGroupSpecifier parsed;
    if (!parsed.parse(text))
        return nullptr;
    uint8_t digest[32];
    uint8_t groupId[32];
    // The digest covers just the canonical part of the specifier and is used only for a new
    // group's keys; the group ID is what decides whether two joins meet in the same group.
    if (!sha256Digest(specifier, parsed.canonicalLength, digest) || !groupIdOf(text, parsed, groupId))
        return nullptr;
    std::string idText = managerHexOf(groupId, sizeof groupId);

    GroupHandle::Rights rights;
    // Rights belong to the handle, not to the group: two joins of one group with different
    // passwords share the overlay but may differ in what they can do.
    rights.publish
        = checkGroupPassword(parsed.multicastEnabled, parsed.publishSalt, parsed.publishDigest, parsed.publishPassword);
    rights.post
        = checkGroupPassword(parsed.postingEnabled, parsed.postingSalt, parsed.postingDigest, parsed.postingPassword);
    rights.route = parsed.routingEnabled;
    rights.replicate = parsed.objectReplicationEnabled;

    Group* group = findGroup(idText.c_str());
    if (group) {
        // Both branches leave join with a reference of its own, released at the end. It keeps the
        // group alive through a close that takes it out of the map.
        retainObject(group);
    } else {
        group = makeGroup(idText, specifier, parsed, digest, groupId);
        if (!group)
            return nullptr;
        retainObject(group);
    }

    // Done for a found group too, so a later join can bring addresses the first one did not have.
    group->addMulticastAddresses(parsed.multicastAddresses);
    NetAddress server;
    if (serverAddress(&server)) {
        for (const ParsedGroupSpecifier::Bytes& peer : parsed.bootstrapPeers) {
            // The count is read again for each peer, as adding one may change it. With 9
            // neighbours a peer is added to connect to; with 10 or more it is only a hint. Without
            // a server address the whole list is skipped.
            int32_t mode = group->overlay()->neighborCount() < kBootstrapConnectLimit ? GroupOverlay::kConnect
                                                                                      : GroupOverlay::kHintOnly;
            group->overlay()->addMember(peer.data(), static_cast<uint32_t>(peer.size()), server, mode);
        }
    }

    auto* handle = new GroupHandle(group, context, listener, rights);
    // The report is not scheduled if the group refuses the handle. Either failure takes the handle
    // out again, and the group is closed only if no other handle uses it, so a failed join leaves
    // earlier ones working.
    if (!group->addHandle(handle) || !handle->scheduleConnectedReport()) {
        group->removeHandle(handle);
        if (!group->handleCount())
            group->close();
        releaseObject(handle);
        handle = nullptr;
    }
    // The handle retains the group itself, so this reference is no longer needed.
    releaseObject(group);
    return handle;
}

void GroupManager::onMulticastDatagram(
    const uint8_t* data, uint32_t length, const NetAddress* source, int32_t socketTag)
{
    // A datagram can come in after its address was taken off the list, so the tag is checked
    // before it is looked up.
    if (socketTag <= 0 || !m_addresses.isValid(socketTag))
        return;
    auto* address = static_cast<IpMulticastAddress*>(m_addresses.objectAt(socketTag));
    Group* group = address ? address->group() : nullptr;
    if (!group)
        return;
    // Handling the datagram may close the group, so it is held until the call returns.
    retainObject(group);
    group->onMulticastDatagram(data, length, source);
    releaseObject(group);
}

void GroupManager::closeAll()
{
    m_closing = true;
    std::vector<Group*> groups;
    // Closing a group can call back into forgetGroup, which erases from the map. Walking a
    // separate, retained list keeps the iteration valid and the groups alive.
    for (auto& entry : m_groups)
        groups.push_back(retainObject(entry.second));
    for (Group* group : groups) {
        group->close();
        releaseObject(group);
    }
    // Groups that forgot themselves while closing are already out of the map and had its reference
    // released there. Only those still listed are released here, so none is released twice.
    for (auto& entry : m_groups)
        releaseObject(entry.second);
    m_groups.clear();
    // Dropped after the groups, so the server address can still be asked for while they close.
    setServerFlow(nullptr);
    m_closing = false;
}

// --- GroupManagerPort ---

TimerList* GroupManager::timers() { return m_instance ? m_instance->timers() : nullptr; }

const uint8_t* GroupManager::ownPeerId() const { return m_peerId; }

bool GroupManager::peerRingAddress(const uint8_t* peerId, uint32_t length, Uint256* out)
{
    return m_instance && peerIdRingAddress(m_instance->crypto(), peerId, length, out);
}

uint32_t GroupManager::random32()
{
    uint8_t bytes[4] = {};
    if (m_instance && m_instance->crypto())
        m_instance->crypto()->randomBytes(bytes, sizeof bytes);
    // Most significant byte first: bytes 1, 2, 3, 4 give 0x01020304. The cast comes before the
    // shift because a byte widened to a signed int could overflow when shifted by 24. Without a
    // crypto adapter the result is 0.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool GroupManager::serverAddress(NetAddress* out)
{
    if (!m_serverFlow || !out)
        return false;
    uint8_t storage[NetAddress::kStorage] = {};
    uint32_t length = sizeof storage;
    return m_serverFlow->farAddress(storage, &length) && out->assign(storage);
}

bool GroupManager::openMulticastSocket(IpMulticastAddress* address)
{
    if (!address || !address->groupAddress())
        return false;
    // The address is listed before the socket is opened because the list handle is the tag the
    // socket needs.
    int32_t handle = m_addresses.append(address);
    if (handle <= 0)
        return false;
    address->setListHandle(handle);
    int32_t id = m_factory
        ? m_factory->openSocket(*address->groupAddress(), address->sourceAddress(), handle, m_hostContext)
        : -1;
    address->setSocketId(id);
    // True means the address is listed, not that a socket is open: with no factory, or when the
    // host fails, the socket ID is -1 and the entry remains until closeMulticastSocket.
    return true;
}

void GroupManager::closeMulticastSocket(IpMulticastAddress* address)
{
    if (!address)
        return;
    int32_t handle = address->listHandle();
    int32_t id = address->socketId();
    // Both numbers are copied and cleared before the host is called, so a repeated close of the
    // same address finds -1 twice and does nothing.
    address->setListHandle(-1);
    address->setSocketId(-1);
    if (id >= 0 && m_factory)
        m_factory->closeSocket(id, m_hostContext);
    // The entry is removed only if it still holds this address. This comes last because the list
    // may have the final reference to it.
    if (handle > 0 && m_addresses.objectAt(handle) == address)
        m_addresses.remove(handle);
}

void GroupManager::sendMulticast(const uint8_t* data, uint32_t length, const NetAddress& groupAddress)
{
    if (m_factory)
        m_factory->send(data, length, groupAddress, m_hostContext);
}

void GroupManager::forgetGroup(Group* group)
{
    if (!group)
        return;
    auto at = m_groups.find(group->idText());
    // A group that was never listed, or whose ID now belongs to another group, must not remove
    // that entry or release a reference the map does not hold for it.
    if (at == m_groups.end() || at->second != group)
        return;
    // Erased before the release, which may destroy the group; the map never holds a dead pointer,
    // and the group is not touched afterwards.
    m_groups.erase(at);
    releaseObject(group);
}

} // namespace tapestry
