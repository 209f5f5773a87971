/*
 * Runs the life of one joined group between its overlay, its connection's registry and the script
 * handles. Events enter from the overlay's reports, the server link, LAN datagrams and two timers;
 * they pass the closed flag and the group's permission flags and fan out to the handles. Any such
 * call may re-enter the group, so lists are copied and objects retained before calling out, and
 * state is changed before it is reported. LAN traffic needs setKeys first, and
 * addMulticastAddresses to start the announcement timer. close undoes the links in a fixed order,
 * while the destructor only drops the references still held.
 */
#include "runtime/rtmfp/Group.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

constexpr uint32_t kPeerIdSize = 32;
constexpr int32_t kBurstSpacing = 1000;
constexpr uint32_t kServerChannelBuffer = 65536;
constexpr int32_t kServerChannelPriority = 3;
constexpr uint8_t kServerChannelAnnounce = 0x01;
constexpr uint8_t kOptionGroupId = 0x15;

std::string ringText(const Uint256& value)
{
    uint8_t bytes[32];
    value.toBytes(bytes);
    DataBuffer text;
    text.appendHex(bytes, sizeof bytes);
    return std::string(reinterpret_cast<const char*>(text.data()), text.length());
}

// Differences are gathered over all n bytes before the verdict, so the running time does not tell
// where the first mismatch lies.
bool macEquals(const uint8_t* a, const uint8_t* b, uint32_t n)
{
    uint8_t difference = 0;
    for (uint32_t i = 0; i < n; ++i)
        difference |= a[i] ^ b[i];
    return difference == 0;
}

// The next option of a list with its type and value, past markers and the zero padding; false at the
// end of the list or at an option that runs past it.
bool nextOption(const uint8_t*& cursor, const uint8_t* end, uint64_t* type, const uint8_t** value, uint32_t* length)
{
    while (cursor < end) {
        const OptionRead read = readOption(cursor, end, type, value, length);
        // A marker gives neither result, so the loop reads on; zero padding at the end of a
        // decrypted datagram therefore ends the list quietly.
        if (read == OptionRead::kMalformed)
            return false;
        if (read == OptionRead::kOption)
            return true;
    }
    return false;
}

} // namespace

bool peerIdRingAddress(CryptoAdapter* crypto, const uint8_t* peerId, uint32_t length, Uint256* out)
{
    EndpointIdentity identity;
    DataBuffer discriminator;
    // The steps are short-circuited: a missing adapter or a peer ID the identity refuses gives
    // false before anything is hashed.
    return crypto && identity.setPeerId(peerId, length) && identity.buildDiscriminator(&discriminator)
        && crypto->ringAddress(discriminator.data(), discriminator.length(), out);
}

const std::string& GroupHandleBase::waitingName() const
{
    // Being static, the empty string outlives the call, which the returned reference needs.
    static const std::string kNone;
    return kNone;
}

Group::Group(const char* idText, const char* specifier, uint32_t length, GroupOverlayPort* overlay,
    GroupManagerPort* manager, int32_t version, const Flags& flags)
    : m_idText(idText ? idText : "")
    , m_specifier(specifier ? std::string(specifier, length) : std::string())
    , m_overlay(overlay)
    , m_manager(manager)
    , m_version(version)
    , m_flags(flags)
{
    // Must come after m_overlay is set; it gives the coverage texts a value before the first
    // change report. A null overlay leaves both ends at the default Uint256.
    updateCoverageTexts();
}

Group::~Group()
{
    // The timers carry this group as a bare pointer, so they are cancelled here; a later firing
    // would reach a destroyed object.
    if (m_announcementTimer) {
        m_announcementTimer->cancel();
        releaseObject(m_announcementTimer);
    }
    // After close this list is empty, as are the addresses and streams, so the loops release only
    // what a group that was never closed still holds.
    for (GroupHandleBase* handle : m_handles)
        releaseObject(handle);
    if (m_serverChannel)
        releaseObject(m_serverChannel);
    for (IpMulticastAddress* address : m_addresses)
        releaseObject(address);
    for (auto& named : m_streamsByName)
        for (StreamEntry& entry : named.second)
            releaseObject(entry.stream);
    releaseObject(m_overlayOwner);
    if (m_namedStreamTimer) {
        m_namedStreamTimer->cancel();
        releaseObject(m_namedStreamTimer);
    }
}

bool Group::setKeys(const uint8_t* digest32, const char* specifier, uint32_t canonicalLength)
{
    if (!digest32 || !specifier)
        return false;
    // Two cipher objects take the same digest, one for each direction. A failure at any step
    // leaves m_keyed false, even if an earlier call had succeeded, and then sealDatagram and
    // openDatagram refuse.
    m_keyed = m_encryptor.setKey(digest32, 0, false) && m_decryptor.setKey(digest32, 0, true)
        && m_updateMac.setKey(specifier, canonicalLength);
    return m_keyed;
}

bool Group::openServerChannel(const uint8_t* groupId32, ReceiveFlow* serverFlow, FlowListener* listener)
{
    RtmfpInstance* instance = m_manager->instance();
    // A group has one server channel at a time; a second call is refused rather than replacing the
    // flow.
    if (m_serverChannel || !serverFlow || !instance || !groupId32)
        return false;
    FlowMetadata* metadata = new FlowMetadata();
    metadata->setKind(FlowMetadata::kGroupControl);
    SendFlow* flow
        = instance->openFlowInSession(serverFlow, metadata, kServerChannelBuffer, kServerChannelPriority, listener);
    // Drops this function's own reference, whether or not the flow opened.
    releaseObject(metadata);
    if (!flow)
        return false;
    flow->setUserValue(FlowMetadata::kGroupControl);
    DataBuffer message;
    // The message is the byte 0x01 followed by option 0x15 with the 32-byte group id. The chain
    // stops at the first failure, so nothing is written unless the flow was associated and the
    // message is complete.
    bool written = flow->associateWith(serverFlow) && message.append(&kServerChannelAnnounce, 1)
        && appendOption(kOptionGroupId, groupId32, kPeerIdSize, &message)
        && flow->write(message.data(), message.length(), nullptr);
    // Closing and releasing here leaves m_serverChannel null, so a later call can try again.
    if (!written) {
        flow->close();
        releaseObject(flow);
        return false;
    }
    // The reference obtained from opening the flow passes to the member; close or the destructor
    // releases it.
    m_serverChannel = flow;
    return true;
}

void Group::openNamedStreams(const std::vector<std::vector<uint8_t>>& descriptors)
{
    if (m_closed || descriptors.empty())
        return;
    // Calls made before the timer fires add up, and one firing announces them all.
    m_namedStreams.insert(m_namedStreams.end(), descriptors.begin(), descriptors.end());
    if (!m_namedStreamTimer)
        m_namedStreamTimer = new CallbackTimer(fireNamedStreams, this, false);
    // A delay of 0 still goes through the timer list, so the overlay is not entered from the
    // caller's stack.
    m_manager->timers()->schedule(m_namedStreamTimer, 0);
}

void Group::fireNamedStreams(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* group = static_cast<Group*>(user);
    std::vector<std::vector<uint8_t>> descriptors;
    // Taking the list by swap lets a descriptor added during the loop go into the emptied member
    // and wait for its own firing, without disturbing this iteration.
    descriptors.swap(group->m_namedStreams);
    // Announcing can lead to calls that close the group or drop its last outside reference; this
    // one keeps the object valid until the loop ends.
    RefCountedObject::retain(group);
    for (const std::vector<uint8_t>& descriptor : descriptors) {
        if (group->m_closed)
            break;
        group->m_overlay->announceStream(descriptor.data(), static_cast<uint32_t>(descriptor.size()), true);
    }
    releaseObject(group);
}

void Group::onServerLinkMessage(const uint8_t* data, uint32_t length)
{
    uint64_t type = 0;
    // Null data gives size 0 and is dropped along with an undecodable type.
    uint32_t typeSize = data ? decodeVlu(data, &type, data + length) : 0;
    if (!typeSize || m_closed)
        return;
    const uint8_t* peerId = data + typeSize;
    uint32_t peerIdLength = length - typeSize;
    // The peer ID must fill the rest exactly: with type 0x0b, one VLU byte, only a message of 33
    // bytes passes. Other types of the right length fall through below and are ignored.
    if (peerIdLength != kPeerIdSize)
        return;
    if (type == kServerMemberHint)
        addMember(peerId, peerIdLength, 2);
    else if (type == kServerMember)
        addMember(peerId, peerIdLength, 0);
}

void Group::addMulticastAddresses(const std::vector<IpMulticastAddress*>& addresses)
{
    if (m_closed)
        return;
    bool added = false;
    for (IpMulticastAddress* address : addresses) {
        if (!address)
            continue;
        // The search gives both the place that keeps the list sorted and the only place an equal
        // address could be, so one comparison finds a duplicate.
        auto at = std::lower_bound(m_addresses.begin(), m_addresses.end(), address, IpMulticastAddress::less);
        if (at != m_addresses.end() && IpMulticastAddress::equals(*at, address))
            continue;
        m_addresses.insert(at, retainObject(address));
        // The address is listed and bound to the group before its socket opens, so a datagram can
        // be matched to its group from the start.
        address->setGroup(this);
        m_manager->openMulticastSocket(address);
        added = true;
    }
    // The closed flag is read again because opening sockets calls out of the group. Without a new
    // address the running schedule is left alone.
    if (!added || !m_flags.ipMulticastMemberUpdates || m_closed)
        return;
    // The next two announcements ask for answers: one after 20 to 79 on the timer's clock, the
    // second 1000 later. With the burst at 0, the one after that follows in 25000 to 29999 and
    // asks nothing. The random part keeps members that join together from sending together.
    m_burst = 2;
    int32_t delay = static_cast<int32_t>(20 + m_manager->random32() % 60);
    if (!m_announcementTimer) {
        m_announcementTimer = new CallbackTimer(fireAnnouncement, this, false);
        m_manager->timers()->scheduleRepeating(m_announcementTimer, delay, kBurstSpacing);
        return;
    }
    moveAnnouncement(delay);
}

IpMulticastAddress* Group::multicastAddressWithHandle(int32_t listHandle) const
{
    for (IpMulticastAddress* address : m_addresses)
        if (address->listHandle() == listHandle)
            return address;
    return nullptr;
}

void Group::holdOverlay(RefCountedObject* owner)
{
    // Needed before the release below: if the same owner were released first, its last reference
    // could go before it is retained again.
    if (owner == m_overlayOwner)
        return;
    releaseObject(m_overlayOwner);
    m_overlayOwner = owner ? retainObject(owner) : nullptr;
}

bool Group::addMember(const uint8_t* peerId, uint32_t length, int32_t mode)
{
    // Peers are reached through the server, so without a server address, or once closed, the
    // overlay is not asked.
    NetAddress server;
    if (m_closed || !m_manager->serverAddress(&server))
        return false;
    return m_overlay->addMember(peerId, length, server, mode);
}

// A duplicate is refused because it would hold a second reference and receive every report twice.
bool Group::addHandle(GroupHandleBase* handle)
{
    if (!handle || m_closed || std::find(m_handles.begin(), m_handles.end(), handle) != m_handles.end())
        return false;
    m_handles.push_back(retainObject(handle));
    return true;
}

// Only the pointer is stored, so the handle must be taken out with removeWaiting or removeHandle
// before it is destroyed.
bool Group::addWaiting(GroupHandleBase* handle)
{
    if (!handle || m_closed || std::find(m_waiting.begin(), m_waiting.end(), handle) != m_waiting.end())
        return false;
    m_waiting.push_back(handle);
    return true;
}

void Group::removeWaiting(GroupHandleBase* handle)
{
    auto at = std::find(m_waiting.begin(), m_waiting.end(), handle);
    if (at != m_waiting.end())
        m_waiting.erase(at);
}

// Drops the waiting entry even when the handle is not listed. Handle lists of streams are not
// touched here; leaveStream clears those.
void Group::removeHandle(GroupHandleBase* handle)
{
    removeWaiting(handle);
    auto at = std::find(m_handles.begin(), m_handles.end(), handle);
    if (at == m_handles.end())
        return;
    m_handles.erase(at);
    releaseObject(handle);
    // Reached only when a listed handle was removed. During close the list has already been
    // swapped out, so a handle that removes itself from onGroupClosed returns above and is not
    // released twice.
    if (m_handles.empty())
        close();
}

void Group::fireAnnouncement(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    static_cast<Group*>(user)->announce();
}

// Shifts the due time of the repeating timer instead of scheduling another, so one announcement is
// pending at a time. Does nothing until addMulticastAddresses has created the timer.
void Group::moveAnnouncement(int32_t delay)
{
    if (m_announcementTimer)
        m_announcementTimer->setDueTime(later(m_manager->timers()->now(), static_cast<uint32_t>(delay)));
}

// On false, due is left unwritten.
bool Group::nextAnnouncement(int32_t* due) const
{
    if (!m_announcementTimer || m_announcementTimer->isCancelled() || !m_announcementTimer->owner())
        return false;
    *due = m_announcementTimer->dueTime();
    return true;
}

bool Group::sealDatagram(const DataBuffer& options, DataBuffer* out)
{
    if (!m_keyed || !out)
        return false;
    // Rounds up to whole 16-byte blocks: 35 bytes of options give (35 + 15) / 16 * 16 = 48, so 13
    // zeros are added and the datagram is 56 bytes with its MAC. Exactly 32 bytes stay 32. Since
    // the sum must fit 8192, the padded part is at most 8176.
    uint32_t padded = (options.length() + AesCipher::kBlockSize - 1) / AesCipher::kBlockSize * AesCipher::kBlockSize;
    if (padded + kMacSize > kMaxDatagram || !out->setLength(0) || !out->append(options.data(), options.length())
        || !out->appendZeros(padded - options.length()))
        return false;
    uint8_t iv[AesCipher::kBlockSize] = {};
    uint8_t mac[32];
    // Encrypts in place, then computes the MAC over the ciphertext; openDatagram relies on this
    // order. The MAC object is shared by both directions, hence the reset before each use.
    if (!m_encryptor.cbcEncrypt(iv, out->data(), padded / AesCipher::kBlockSize, out->data()) || !m_updateMac.reset()
        || !m_updateMac.update(out->data(), padded) || !m_updateMac.finish(mac))
        return false;
    // Only the first 8 of the 32 MAC bytes are sent.
    return out->append(mac, kMacSize);
}

int32_t Group::openDatagram(const uint8_t* data, uint32_t length)
{
    // The minimum is tested before the subtraction, which would wrap for fewer than 8 bytes. A
    // length of 56 leaves 48, three blocks, and passes; 57 leaves 49 and is refused.
    if (!m_keyed || !data || length < kMinDatagram || length > kMaxDatagram
        || (length - kMacSize) % AesCipher::kBlockSize)
        return -1;
    uint32_t cipherLength = length - kMacSize;
    uint8_t mac[32];
    // The MAC is checked before decrypting, so a datagram under another key leaves m_datagram as
    // it was.
    if (!m_updateMac.reset() || !m_updateMac.update(data, cipherLength) || !m_updateMac.finish(mac)
        || !macEquals(mac, data + cipherLength, kMacSize))
        return -1;
    uint8_t iv[AesCipher::kBlockSize] = {};
    // The plaintext keeps its zero padding, as the options' true length is not sent. Each
    // successful call overwrites the buffer, which ends the life of pointers into the previous
    // datagram.
    if (!m_decryptor.cbcDecrypt(iv, data, cipherLength / AesCipher::kBlockSize, m_datagram))
        return -1;
    return static_cast<int32_t>(cipherLength);
}

void Group::announce()
{
    if (m_closed)
        return;
    DataBuffer options;
    bool built = appendOption(kOptionPeerId, m_manager->ownPeerId(), kPeerIdSize, &options);
    // While the burst lasts, an empty option asks the hearers to announce themselves.
    if (m_burst > 0) {
        built = built && appendOption(kOptionAnswerRequest, nullptr, 0, &options);
        --m_burst;
    }
    DataBuffer datagram;
    if (built && sealDatagram(options, &datagram)) {
        for (const IpMulticastAddress* address : m_addresses) {
            // Addresses bound to a source are listened on but not announced to.
            if (!address->sourceAddress())
                m_manager->sendMulticast(datagram.data(), datagram.length(), *address->groupAddress());
        }
    }
    // Starts a new cycle: with no budget left, the next member heard may push this member's
    // announcement back. The next one is scheduled even if this one could not be built or sealed.
    m_replyBudget = 0;
    moveAnnouncement(m_burst > 0 ? kBurstSpacing : static_cast<int32_t>(25000 + m_manager->random32() % 5000));
}

void Group::memberAnnounced(const uint8_t* peerId, uint32_t length, bool* own)
{
    Uint256 theirs;
    Uint256 ours;
    // Multicast can bring back this member's own datagram. Equal ring addresses reveal it, and own
    // tells the caller to handle no further announcers and not to answer itself.
    if (m_manager->peerRingAddress(peerId, length, &theirs) && m_overlay->ownRingAddress(&ours)
        && Uint256::equals(theirs, ours)) {
        *own = true;
        return;
    }
    // The first ten announcements ask the overlay to connect; later ones are passed on only as
    // hints. The count is never lowered.
    if (m_membersFromLan < kMaxLanMembers) {
        addMember(peerId, length, 0);
        ++m_membersFromLan;
    } else {
        addMember(peerId, length, 2);
    }
    // Keeps a crowded network quiet. After a request this member is due within 499 and has a
    // budget of 5: five announcements heard first use it up, and a sixth moves its own to 15000 to
    // 29999. During a burst the schedule is not pushed back.
    if (m_replyBudget > 0)
        --m_replyBudget;
    else if (m_burst == 0)
        moveAnnouncement(static_cast<int32_t>(15000 + m_manager->random32() % 15000));
}

void Group::onMulticastDatagram(const uint8_t* data, uint32_t length, const NetAddress* source)
{
    (void)source;
    if (m_closed)
        return;
    // Wrong length, wrong MAC or missing keys all end here, before any option is read.
    int32_t plainLength = openDatagram(data, length);
    if (plainLength < 0)
        return;
    RefCountedObject::retain(this); // a member added or a stream fed may close the group
    const uint8_t* cursor = m_datagram;
    const uint8_t* end = m_datagram + plainLength;
    uint64_t type = 0;
    const uint8_t* value = nullptr;
    uint32_t valueLength = 0;
    bool haveStreamId = false;
    uint64_t streamId = 0;
    bool answerRequested = false;
    bool own = false;
    std::vector<GroupFragment> fragments;
    std::vector<GroupFragment> announcers;
    // Fragments and announcers are only collected here, because their handling depends on options
    // that may come later in the list, such as the stream id. They point into m_datagram and must
    // be used before another datagram is opened.
    while (nextOption(cursor, end, &type, &value, &valueLength)) {
        switch (type) {
        case kOptionStreamId:
            haveStreamId = decodeVlu(value, &streamId, value + valueLength) != 0;
            break;
        case kOptionFragment:
            fragments.push_back({ value, valueLength });
            break;
        case kOptionPeerId:
            if (valueLength == kPeerIdSize)
                announcers.push_back({ value, valueLength });
            break;
        case kOptionMemberHint:
            if (m_flags.ipMulticastMemberUpdates && valueLength == kPeerIdSize)
                addMember(value, valueLength, 2);
            break;
        case kOptionStreamDescriptor:
            // Stops the network from introducing more streams once 16 are known.
            if (m_flags.multicast && m_knownStreams < static_cast<int32_t>(kMaxKnownStreams))
                m_overlay->announceStream(value, valueLength, false);
            break;
        case kOptionAnswerRequest:
            answerRequested = true;
            break;
        default:
            break;
        }
    }
    if (m_flags.ipMulticastMemberUpdates) {
        for (const GroupFragment& announcer : announcers) {
            if (!m_closed && !own)
                memberAnnounced(announcer.data, announcer.length, &own);
        }
    }
    // Comes after the announcers, so the requester's own announcement neither delays this answer
    // nor spends the new budget. The answer is due in 125 to 499; a member still in its burst will
    // announce soon anyway.
    if (answerRequested && !own && m_burst == 0 && !m_closed) {
        moveAnnouncement(static_cast<int32_t>(125 + m_manager->random32() % 375));
        m_replyBudget = kReplyBudget;
    }
    // Statistics are kept only when the overlay has the stream. The byte count and the meter take
    // the whole datagram, padding and MAC included.
    if (!fragments.empty() && haveStreamId && !m_closed && m_overlay->injectStreamFragments(streamId, fragments)) {
        uint32_t now = static_cast<uint32_t>(m_manager->timers()->now());
        auto stats = m_stats.try_emplace(streamId, now).first;
        stats->second.fragments += 1;
        stats->second.bytes += length;
        stats->second.meter.add(length, now);
    }
    releaseObject(this);
}

// The pointer lasts until the stream's entry is erased, when it ends or the group closes; entries
// added for other streams do not move it.
const Group::StreamStats* Group::ipMulticastStats(uint64_t streamId) const
{
    auto at = m_stats.find(streamId);
    return at == m_stats.end() ? nullptr : &at->second;
}

void Group::onNeighborConnected(const Uint256& ringAddress, const char* peerIdText)
{
    if (m_closed || !peerIdText)
        return;
    // The reports use this local copy, since a handle's reaction may change m_neighbors.
    NeighborText neighbor { ringText(ringAddress), peerIdText };
    m_neighbors.push_back(neighbor);
    eachHandle([&](GroupHandleBase* handle) {
        handle->onNeighborConnected(neighbor.groupAddress.c_str(), neighbor.peerId.c_str());
    });
}

void Group::onNeighborDisconnected(const Uint256& ringAddress, const char* peerIdText)
{
    if (!peerIdText)
        return;
    std::string address = ringText(ringAddress);
    auto at = std::find_if(m_neighbors.begin(), m_neighbors.end(),
        [&](const NeighborText& n) { return n.groupAddress == address && n.peerId == peerIdText; });
    if (at == m_neighbors.end())
        return;
    // Erased before the reports, so a handle that reads neighbors() from its callback no longer
    // finds it. An unknown pair is not reported.
    m_neighbors.erase(at);
    if (m_closed)
        return;
    eachHandle([&](GroupHandleBase* handle) { handle->onNeighborDisconnected(address.c_str(), peerIdText); });
}

void Group::updateCoverageTexts()
{
    Uint256 from;
    Uint256 to;
    if (m_overlay)
        m_overlay->localCoverage(&from, &to);
    m_coverageFrom = ringText(from);
    m_coverageTo = ringText(to);
}

void Group::onLocalCoverageChanged()
{
    // The texts are renewed first because the report carries no values; handles read them through
    // localCoverageText.
    updateCoverageTexts();
    if (m_closed)
        return;
    eachHandle([&](GroupHandleBase* handle) { handle->onLocalCoverageChanged(); });
}

// The counterpart of onStreamAnnounced without arguments, for streams known only by id; the count
// stops at 0.
void Group::onStreamEnded(uint64_t streamId)
{
    m_stats.erase(streamId);
    if (m_knownStreams > 0)
        --m_knownStreams;
}

// All handles are copied and retained before the first report. One removed during the round is
// still alive for its call, and one added during it is not called.
void Group::eachHandle(const std::function<void(GroupHandleBase*)>& report)
{
    std::vector<GroupHandleBase*> handles;
    handles.reserve(m_handles.size());
    for (GroupHandleBase* handle : m_handles)
        handles.push_back(retainObject(handle));
    for (GroupHandleBase* handle : handles) {
        report(handle);
        releaseObject(handle);
    }
}

void Group::onRoutedMessage(const Uint256& address, bool fromLocal, const uint8_t* data, uint32_t length)
{
    if (m_closed || !m_flags.routing)
        return;
    std::string text = ringText(address);
    eachHandle([&](GroupHandleBase* handle) { handle->onRoutedMessage(text.c_str(), fromLocal, data, length); });
}

// True means the group accepts postings, even if no handle is there to hear it.
bool Group::onPosting(const uint8_t* data, uint32_t length)
{
    if (m_closed || !m_flags.posting)
        return false;
    eachHandle([&](GroupHandleBase* handle) { handle->onPosting(data, length); });
    return true;
}

void Group::onFetchSent(uint64_t index)
{
    if (!m_closed)
        eachHandle([&](GroupHandleBase* handle) { handle->onFetchSent(index); });
}

void Group::onFetchFailed(uint64_t index)
{
    if (!m_closed)
        eachHandle([&](GroupHandleBase* handle) { handle->onFetchFailed(index); });
}

void Group::onObjectRequested(uint32_t requestId, uint64_t index)
{
    if (!m_closed)
        eachHandle([&](GroupHandleBase* handle) { handle->onObjectRequested(requestId, index); });
}

bool Group::onObjectArrived(uint64_t index, const uint8_t* data, uint32_t length)
{
    if (m_closed || !m_flags.objectReplication)
        return false;
    eachHandle([&](GroupHandleBase* handle) { handle->onObjectArrived(index, data, length); });
    return true;
}

// --- Streams ---

Group::StreamEntry* Group::entryOf(GroupStream* stream)
{
    if (!stream)
        return nullptr;
    auto named = m_streamsByName.find(stream->streamName());
    if (named == m_streamsByName.end())
        return nullptr;
    for (StreamEntry& entry : named->second)
        if (entry.stream == stream)
            return &entry;
    return nullptr;
}

// Returns a copy, so callers can walk it while handles leave the stream.
std::vector<GroupHandleBase*> Group::streamHandles(GroupStream* stream) const
{
    auto named = stream ? m_streamsByName.find(stream->streamName()) : m_streamsByName.end();
    if (named != m_streamsByName.end())
        for (const StreamEntry& entry : named->second)
            if (entry.stream == stream)
                return entry.handles;
    return {};
}

void Group::leaveStream(GroupStream* stream, GroupHandleBase* handle)
{
    if (StreamEntry* entry = entryOf(stream)) {
        auto at = std::find(entry->handles.begin(), entry->handles.end(), handle);
        if (at != entry->handles.end())
            entry->handles.erase(at);
    }
}

std::vector<std::string> Group::streamNames() const
{
    std::vector<std::string> names;
    for (const auto& named : m_streamsByName)
        names.push_back(named.first);
    return names;
}

void Group::onStreamAnnounced(GroupStream* stream)
{
    if (!stream)
        return;
    // A stream the group cannot use is closed at once and never listed, so no end is expected for
    // it.
    if (stream->streamName().empty() || !m_flags.multicast || m_closed) {
        stream->close();
        return;
    }
    auto named = m_streamsByName.find(stream->streamName());
    bool newName = named == m_streamsByName.end();
    if (!newName) {
        for (const StreamEntry& entry : named->second)
            if (entry.stream == stream)
                return;
    } else {
        named = m_streamsByName.emplace(stream->streamName(), std::vector<StreamEntry>()).first;
    }
    StreamEntry entry;
    // This reference belongs to the entry and is dropped by onStreamEnded or the destructor.
    entry.stream = retainObject(stream);
    named->second.push_back(entry);
    ++m_knownStreams;
    uint32_t now = static_cast<uint32_t>(m_manager->timers()->now());
    m_stats.try_emplace(stream->streamId(), now);
    // The entry is in place before starting, because onStreamMessage ignores streams without one
    // and starting may already deliver.
    bool active = stream->start();
    // Only the first stream of a name is published to the handles; a second one with the same name
    // is added silently. Starting may have closed the group, hence the test.
    if (active && newName && !m_closed) {
        std::string name = stream->streamName();
        eachHandle([&](GroupHandleBase* handle) { handle->onStreamPublished(name.c_str()); });
    }
}

void Group::onStreamMessage(
    GroupStream* stream, const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragments)
{
    if (!stream || m_closed || !entryOf(stream))
        return;
    // A handle may end the stream while handling the message; this keeps it valid to the end of
    // the call.
    retainObject(stream);
    // Handles waiting for this name attach first.
    std::vector<GroupHandleBase*> waiting = m_waiting;
    for (GroupHandleBase* handle : waiting) {
        if (handle->waitingName() != stream->streamName())
            continue;
        // Removed before attaching, so that a handle which goes back to waiting inside
        // attachStream is not struck off again.
        removeWaiting(handle);
        handle->attachStream(stream);
        // Looked up afresh, because attachStream may have ended the stream or listed the handle
        // already.
        if (StreamEntry* entry = entryOf(stream))
            if (std::find(entry->handles.begin(), entry->handles.end(), handle) == entry->handles.end())
                entry->handles.push_back(handle);
    }
    // Taken after the waiting handles attached, so they get this very message too.
    std::vector<GroupHandleBase*> attached = streamHandles(stream);
    for (GroupHandleBase* handle : attached)
        retainObject(handle);
    for (GroupHandleBase* handle : attached) {
        // An earlier callback of this round may have moved the handle to another stream, which
        // must not receive this data.
        if (handle->playedStream() == stream)
            handle->deliverStreamMessage(stream, data, length, firstSequence, fragments);
        releaseObject(handle);
    }
    releaseObject(stream);
}

void Group::onStreamFragment(GroupStream* stream, uint64_t sequence)
{
    // Notices go to the handles of the target, not of the stream itself; without a target, as for
    // a published stream, there are none.
    GroupStream* target = stream && !m_closed ? stream->reportTarget() : nullptr;
    if (!target)
        return;
    std::vector<GroupHandleBase*> attached = streamHandles(target);
    for (GroupHandleBase* handle : attached)
        retainObject(handle);
    for (GroupHandleBase* handle : attached) {
        if (handle->playedStream() == target)
            handle->onStreamNotice(sequence);
        releaseObject(handle);
    }
}

void Group::onStreamEnded(GroupStream* stream)
{
    auto named = stream ? m_streamsByName.find(stream->streamName()) : m_streamsByName.end();
    if (named == m_streamsByName.end())
        return;
    auto at = std::find_if(named->second.begin(), named->second.end(),
        [stream](const StreamEntry& entry) { return entry.stream == stream; });
    if (at == named->second.end())
        return;
    // The copy carries the entry's reference and handle list beyond the erase. With the entry gone
    // first, a nested end of the same stream returns above and nothing is released twice.
    StreamEntry entry = *at;
    named->second.erase(at);
    std::string name = stream->streamName();
    bool lastOfName = named->second.empty();
    if (lastOfName)
        m_streamsByName.erase(named);
    m_stats.erase(stream->streamId());
    for (GroupHandleBase* handle : entry.handles)
        retainObject(handle);
    for (GroupHandleBase* handle : entry.handles) {
        handle->detachStream(stream);
        releaseObject(handle);
    }
    // Told after the handles are detached, and only when no other stream bears the name. While the
    // group closes it is left out, as the handles get onGroupClosed instead.
    if (lastOfName && !m_closed)
        eachHandle([&](GroupHandleBase* handle) { handle->onStreamUnpublished(name.c_str()); });
    if (m_knownStreams > 0)
        --m_knownStreams;
    releaseObject(entry.stream);
}

void Group::close()
{
    if (m_closed)
        return;
    // Handles and the registry let go of the group below; without this reference it could be
    // destroyed midway.
    RefCountedObject::retain(this);
    // Set before anything else, so a nested close returns at once and the reports set off below
    // are held back.
    m_closed = true;
    m_overlay->close();
    if (m_serverChannel) {
        m_serverChannel->close();
        releaseObject(m_serverChannel);
        m_serverChannel = nullptr;
    }
    std::vector<GroupStream*> streams;
    // A separate list with its own references: onStreamEnded changes the map and drops the entry's
    // reference, yet the stream must still be there to be closed.
    for (auto& named : m_streamsByName)
        for (StreamEntry& entry : named.second)
            streams.push_back(retainObject(entry.stream));
    for (GroupStream* stream : streams) {
        onStreamEnded(stream);
        stream->close();
        releaseObject(stream);
    }
    m_streamsByName.clear();
    std::vector<GroupHandleBase*> handles;
    // Swapped out before the handles are told, so their calls to removeHandle find nothing and
    // this loop alone releases them.
    handles.swap(m_handles);
    for (GroupHandleBase* handle : handles) {
        handle->onGroupClosed();
        releaseObject(handle);
    }
    std::vector<IpMulticastAddress*> addresses;
    addresses.swap(m_addresses);
    for (IpMulticastAddress* address : addresses) {
        // The socket goes while the address still names its group; only then is the link cut and
        // the reference dropped.
        m_manager->closeMulticastSocket(address);
        address->setGroup(nullptr);
        releaseObject(address);
    }
    m_stats.clear();
    m_waiting.clear();
    m_knownStreams = 0;
    m_neighbors.clear();
    m_manager->forgetGroup(this);
    // The timers are cancelled but kept until the destructor, since close may be running inside
    // one of their callbacks.
    if (m_announcementTimer)
        m_announcementTimer->cancel();
    if (m_namedStreamTimer)
        m_namedStreamTimer->cancel();
    m_namedStreams.clear();
    // May destroy the group, so no member can be used after it.
    releaseObject(this);
}

} // namespace tapestry
