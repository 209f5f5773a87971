/*
 * Gives one listener access to a group: it passes group events on to that listener and sends the
 * listener's posts, routed messages, object changes and streams to the group's overlay. Sending
 * calls first test an active flag, a right fixed at construction and whether the group is still
 * open. Playing is a cycle: play() queues the handle under a name, attachStream() gives it a
 * stream, deliverStreamMessage() passes on data and restarts a silence timer, and detachStream()
 * queues it again. References are counted by hand, so methods that call out to the listener or
 * drop timers hold an extra reference to the handle meanwhile.
 */
#include "runtime/rtmfp/GroupHandle.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/rtmfp/Timer.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr uint32_t kHandlePeerIdSize = 32;

int handleHexDigit(char c) { return hexDigitValue(static_cast<uint8_t>(c)); }

// Exactly 64 digits: a peer ID.
bool peerIdBytes(const char* text, uint8_t out[kHandlePeerIdSize])
{
    if (!text || std::strlen(text) != 2 * kHandlePeerIdSize)
        return false;
    for (uint32_t i = 0; i < kHandlePeerIdSize; ++i) {
        int high = handleHexDigit(text[2 * i]);
        int low = handleHexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit of a pair is the high half: "a3" gives 10 << 4 | 3, which is 163.
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

} // namespace

// --- GroupHandleListener defaults ---

void GroupHandleListener::onNeighborConnected(GroupHandle*, void*, const char*, const char*) { }
// The empty defaults let a listener override only the events it needs.
void GroupHandleListener::onNeighborDisconnected(GroupHandle*, void*, const char*, const char*) { }
void GroupHandleListener::onLocalCoverageChanged(GroupHandle*, void*) { }
void GroupHandleListener::onStreamPublished(GroupHandle*, void*, const char*) { }
void GroupHandleListener::onStreamUnpublished(GroupHandle*, void*, const char*) { }
void GroupHandleListener::onStreamMessage(GroupHandle*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) { }
void GroupHandleListener::onStreamReset(GroupHandle*, void*) { }
void GroupHandleListener::onStreamNotice(GroupHandle*, void*, uint32_t, uint32_t) { }
void GroupHandleListener::onPosting(GroupHandle*, void*, const uint8_t*, uint32_t) { }
bool GroupHandleListener::onRoutedMessage(GroupHandle*, void*, const char*, bool fromLocal, const uint8_t*, uint32_t)
{
    return fromLocal;
}
void GroupHandleListener::onFetchSent(GroupHandle*, void*, uint64_t) { }
void GroupHandleListener::onFetchFailed(GroupHandle*, void*, uint64_t) { }
void GroupHandleListener::onObjectRequested(GroupHandle*, void*, uint32_t, uint64_t) { }
void GroupHandleListener::onObjectArrived(GroupHandle*, void*, uint64_t, const uint8_t*, uint32_t) { }

// Reads hex digits from the left and pads with zeros, so short text is accepted: "abc" gives the
// bytes ab, c0, then thirty zeros. Empty text gives all zeros, and whatever follows the 64th digit
// is ignored. A bad digit fails before out is touched. Peer IDs go through the stricter
// peerIdBytes instead.
bool parseHexUint256(const char* text, Uint256* out)
{
    if (!text || !out)
        return false;
    uint8_t bytes[32] = {};
    for (uint32_t i = 0; i < 64 && text[i]; ++i) {
        int digit = handleHexDigit(text[i]);
        if (digit < 0)
            return false;
        // Even positions fill the high half of a byte and odd ones the low half. The OR relies on
        // the buffer starting at zero.
        bytes[i / 2] |= static_cast<uint8_t>(i % 2 ? digit : digit << 4);
    }
    out->fromBytes(bytes);
    return true;
}

// --- GroupHandle ---

GroupHandle::GroupHandle(Group* group, void* context, GroupHandleListener* listener, const Rights& rights)
    : m_group(retainObject(group))
    , m_context(context)
    , m_listener(listener)
{
    // The rights become bits in m_flags here. Closing clears only the active bit, which is why
    // usable() tests both.
    if (rights.publish)
        m_flags |= kMayPublish;
    if (rights.post)
        m_flags |= kMayPost;
    if (rights.route)
        m_flags |= kMayRoute;
    if (rights.replicate)
        m_flags |= kMayReplicate;
}

// Drops the references still held. Closing the publisher and leaving the played stream is done by
// stopPlaying(), which close() calls.
GroupHandle::~GroupHandle()
{
    cancelSilence();
    releaseObject(m_publisher);
    releaseObject(m_subscriber);
    if (m_connectedTimer) {
        m_connectedTimer->cancel();
        releaseObject(m_connectedTimer);
    }
    releaseObject(m_group);
}

// Returns false when there is no timer list or a report is already pending. The report runs from
// the timer with a delay of 0, not directly from this call.
bool GroupHandle::scheduleConnectedReport()
{
    TimerList* timers = m_group && m_group->manager() ? m_group->manager()->timers() : nullptr;
    if (!timers || m_connectedTimer)
        return false;
    m_connectedTimer = new CallbackTimer(onConnectedTimer, this, true);
    return timers->schedule(m_connectedTimer, 0);
}

void GroupHandle::onConnectedTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    static_cast<GroupHandle*>(user)->reportConnected();
}

// Tells the listener once about the neighbors and streams that are already there. Later changes
// then arrive through the separate event methods, which stay silent until this has run.
void GroupHandle::reportConnected()
{
    if (m_connectedTimer) {
        // The timer holds the handle: let it go once this report is over.
        CallbackTimer* timer = m_connectedTimer;
        m_connectedTimer = nullptr;
        timer->cancel();
        // The timer may hold the last reference to the handle, so the handle takes its own before
        // the timer goes. Both branches thus leave one extra reference, which the end of the
        // method drops.
        retainObject(this);
        releaseObject(timer);
    } else {
        retainObject(this);
    }
    if (!(m_flags & kConnectedReported) && isActive() && !m_group->isClosed()) {
        // Set before the callbacks, so a nested call does not report twice.
        m_flags |= kConnectedReported;
        // This is a copy, so callbacks that change the group's neighbors do not disturb the loop.
        std::vector<Group::NeighborText> known = m_group->neighbors();
        for (const Group::NeighborText& neighbor : known) {
            // The listener may have closed the handle in the previous callback.
            if (!isActive())
                break;
            if (m_listener)
                m_listener->onNeighborConnected(
                    this, m_context, neighbor.groupAddress.c_str(), neighbor.peerId.c_str());
        }
        for (const std::string& name : m_group->streamNames()) {
            if (!isActive())
                break;
            if (m_listener)
                m_listener->onStreamPublished(this, m_context, name.c_str());
        }
    }
    // This may destroy the handle, so no member may be used after it.
    releaseObject(this);
}

bool GroupHandle::usable(uint8_t right) const { return isActive() && (m_flags & right) && !m_group->isClosed(); }

// Unlike usable(), this asks for no right, so the settings and figures below work for any active
// handle in an open group.
GroupOverlayPort* GroupHandle::openOverlay() const
{
    return isActive() && !m_group->isClosed() ? m_group->overlay() : nullptr;
}

bool GroupHandle::post(const uint8_t* data, uint32_t length)
{
    if (!usable(kMayPost) || !m_group->flags().posting)
        return false;
    return m_group->overlay()->postMessage(data, length);
}

// A range needs both ends or neither; one alone is refused. The answer -2 covers a missing right
// as well as text that does not parse; otherwise the overlay's result is passed through.
int32_t GroupHandle::sendToNearest(
    const uint8_t* data, uint32_t length, const char* groupAddress, const char* from, const char* to)
{
    if (!usable(kMayRoute) || (from == nullptr) != (to == nullptr))
        return -2;
    Uint256 address;
    Uint256 rangeFrom;
    Uint256 rangeTo;
    if (!parseHexUint256(groupAddress, &address))
        return -2;
    if (from) {
        if (!parseHexUint256(from, &rangeFrom) || !parseHexUint256(to, &rangeTo))
            return -2;
    } else {
        // With no range given, the end becomes the maximum while the start keeps its default
        // value.
        rangeTo.setMax();
    }
    return m_group->overlay()->routeToNearest(data, length, address, rangeFrom, rangeTo);
}

int32_t GroupHandle::sendToNeighbor(const uint8_t* data, uint32_t length, int32_t selector)
{
    if (!usable(kMayRoute))
        return -2;
    return m_group->overlay()->routeToNeighbor(data, length, selector);
}

bool GroupHandle::changeWantObjects(uint64_t from, uint64_t to, bool add)
{
    // The first argument picks the set: true for wanted objects, false for the ones this side has.
    return usable(kMayReplicate) && m_group->overlay()->changeObjects(true, from, to, add);
}

bool GroupHandle::changeHaveObjects(uint64_t from, uint64_t to, bool add)
{
    return usable(kMayReplicate) && m_group->overlay()->changeObjects(false, from, to, add);
}

bool GroupHandle::writeRequestedObject(uint32_t requestId, const uint8_t* data, uint32_t length)
{
    return usable(kMayReplicate) && m_group->overlay()->writeRequestedObject(requestId, data, length);
}

bool GroupHandle::denyRequestedObject(uint32_t requestId)
{
    return usable(kMayReplicate) && m_group->overlay()->denyRequestedObject(requestId);
}

// Needs an open group but no particular right, and the peer ID must be exactly 64 hex digits.
bool GroupHandle::addGroupPeer(const char* peerIdText, bool sticky)
{
    uint8_t peerId[kHandlePeerIdSize];
    if (!openOverlay() || !peerIdBytes(peerIdText, peerId))
        return false;
    return m_group->addMember(peerId, kHandlePeerIdSize, sticky ? 1 : 0);
}

bool GroupHandle::convertPeerIDToGroupAddress(const char* peerIdText, uint8_t out[32])
{
    uint8_t peerId[kHandlePeerIdSize];
    Uint256 ring;
    if (!isActive() || !out || !peerIdBytes(peerIdText, peerId)
        || !m_group->manager()->peerRingAddress(peerId, kHandlePeerIdSize, &ring))
        return false;
    // Reached only when every check has passed, so out stays untouched on failure.
    ring.toBytes(out);
    return true;
}

const char* GroupHandle::localCoverageFrom() const { return m_group->localCoverageText(true).c_str(); }
const char* GroupHandle::localCoverageTo() const { return m_group->localCoverageText(false).c_str(); }

int32_t GroupHandle::receiveMode() const
{
    GroupOverlayPort* overlay = openOverlay();
    return overlay ? overlay->receiveMode() : 0;
}

void GroupHandle::setReceiveMode(int32_t mode)
{
    if (GroupOverlayPort* overlay = openOverlay())
        overlay->setReceiveMode(mode);
}

int32_t GroupHandle::replicationStrategy() const
{
    GroupOverlayPort* overlay = openOverlay();
    return overlay ? overlay->replicationStrategy() : 0;
}

void GroupHandle::setReplicationStrategy(int32_t strategy)
{
    if (GroupOverlayPort* overlay = openOverlay())
        overlay->setReplicationStrategy(strategy);
}

double GroupHandle::estimatedMemberCount() const
{
    GroupOverlayPort* overlay = openOverlay();
    return overlay ? overlay->estimatedMemberCount() : 0;
}

int32_t GroupHandle::neighborCount() const
{
    GroupOverlayPort* overlay = openOverlay();
    return overlay ? overlay->neighborCount() : 0;
}

void GroupHandle::trafficRates(double out[8]) const
{
    // Cleared first, so a closed handle or group answers eight zeros.
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    if (GroupOverlayPort* overlay = openOverlay())
        overlay->trafficRates(out);
}

// Clearing the pointer lets the next stream message create a new timer.
void GroupHandle::cancelSilence()
{
    if (m_silenceTimer) {
        m_silenceTimer->cancel();
        releaseObject(m_silenceTimer);
        m_silenceTimer = nullptr;
    }
}

void GroupHandle::stopPublishing()
{
    if (GroupStream* publisher = m_publisher) {
        // Cleared before close(), so a call that comes back here finds nothing left to stop.
        m_publisher = nullptr;
        publisher->close();
        releaseObject(publisher);
    }
}

// Ends publishing too, so starting to play stops a running publisher. publish() passes true to
// keep the stream name, while play() and close() drop it.
void GroupHandle::stopPlaying(bool keepName)
{
    stopPublishing();
    cancelSilence();
    if (GroupStream* played = m_subscriber) {
        // Cleared before leaving, so a detachStream() call for this stream during leaveStream()
        // does nothing. The reference is kept until the group has finished with the stream.
        m_subscriber = nullptr;
        m_group->leaveStream(played, this);
        releaseObject(played);
    }
    m_group->removeWaiting(this);
    m_waiting = false;
    // Makes the next delivered message come after an onStreamReset().
    m_flags |= kStreamChanged;
    if (!keepName)
        m_streamName.clear();
}

// Whatever was being published or played is stopped before the checks, so a refused publish still
// ends it.
bool GroupHandle::publish(const char* name)
{
    stopPublishing();
    stopPlaying(true);
    if (!(m_flags & kMayPublish) || !isActive() || !name || m_group->isClosed() || !m_group->flags().multicast)
        return false;
    GroupStream* publisher = m_group->overlay()->createPublisher(name);
    if (!publisher)
        return false;
    m_publisher = publisher;
    publisher->setStreamTimeout(kPublisherTimeout);
    publisher->setHeartbeat(kPublisherHeartbeat);
    // The saved values are applied before start(), so the stream begins with them. They may come
    // from setMulticastValue() or from a stream played earlier.
    for (int32_t which = 0; which < kMulticastValueCount; ++which)
        publisher->setMulticastValue(which, m_multicast[which]);
    publisher->start();
    return true;
}

bool GroupHandle::write(const uint8_t* data, uint32_t length)
{
    return isActive() && m_publisher && m_publisher->write(data, length);
}

// A null name only stops what is playing and still returns true. With a name, true does not mean
// that a stream was found.
bool GroupHandle::play(const char* name)
{
    stopPlaying(false);
    if (!m_group->flags().multicast || !isActive())
        return false;
    if (name) {
        // addWaiting() receives only the handle, so the name must be in place first.
        m_streamName = name;
        if (!m_group->isClosed())
            m_waiting = m_group->addWaiting(this);
    }
    return true;
}

const std::string& GroupHandle::waitingName() const
{
    return m_waiting ? m_streamName : GroupHandleBase::waitingName();
}

// Attaching the same stream again changes no reference and causes no reset, but its multicast
// values are still read again.
void GroupHandle::attachStream(GroupStream* stream)
{
    if (!stream)
        return;
    m_waiting = false;
    if (stream != m_subscriber) {
        GroupStream* earlier = m_subscriber;
        // The new stream is held before the earlier one is left and released.
        m_subscriber = retainObject(stream);
        if (earlier) {
            m_group->leaveStream(earlier, this);
            releaseObject(earlier);
        }
        m_flags |= kStreamChanged;
    }
    // Overwrites values set earlier through setMulticastValue(), and a later publish() will use
    // these.
    for (int32_t which = 0; which < kMulticastValueCount; ++which)
        m_multicast[which] = stream->multicastValue(which);
}

void GroupHandle::deliverStreamMessage(
    GroupStream* stream, const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragments)
{
    if (!isActive() || stream != m_subscriber)
        return;
    // The listener may drop the last outside reference during a callback.
    retainObject(this);
    if (m_flags & kStreamChanged) {
        // Cleared before the callback, so a change of stream made inside it marks the flag afresh.
        m_flags &= static_cast<uint8_t>(~kStreamChanged);
        if (m_listener)
            m_listener->onStreamReset(this, m_context);
    }
    if (m_listener && isActive())
        m_listener->onStreamMessage(this, m_context, data, length, firstSequence, fragments);
    TimerList* timers = m_group->manager() ? m_group->manager()->timers() : nullptr;
    // The callbacks may have closed the handle or stopped playing, so both are tested again.
    if (timers && isActive() && m_subscriber) {
        if (!m_silenceTimer)
            m_silenceTimer = new CallbackTimer(onSilenceTimer, this, false);
        // Scheduled again with each message: the timer runs out only after the stream's window
        // duration plus a margin without one.
        timers->schedule(
            m_silenceTimer, static_cast<int32_t>(m_subscriber->multicastValue(kWindowDuration)) + kSilenceMargin);
    }
    releaseObject(this);
}

void GroupHandle::onSilenceTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* handle = static_cast<GroupHandle*>(user);
    // Silent too long: wait for a stream of the name again.
    if (GroupStream* played = handle->m_subscriber)
        handle->detachStream(played);
}

void GroupHandle::onStreamNotice(uint64_t sequence)
{
    if (isActive() && m_listener)
        m_listener->onStreamNotice(
            this, m_context, static_cast<uint32_t>(sequence), static_cast<uint32_t>(sequence >> 32));
}

// Ignores a stream that is not the one being played. The name survives, so an active handle in an
// open group goes back to waiting for it, unlike after stopPlaying(false).
void GroupHandle::detachStream(GroupStream* stream)
{
    if (!stream || stream != m_subscriber)
        return;
    m_subscriber = nullptr;
    m_group->leaveStream(stream, this);
    releaseObject(stream);
    m_flags |= kStreamChanged;
    cancelSilence();
    if (isActive() && !m_streamName.empty() && !m_group->isClosed())
        m_waiting = m_group->addWaiting(this);
}

bool GroupHandle::multicastInfo(MulticastInfo* info) const
{
    GroupStream* stream = activeStream();
    if (!info || !stream)
        return false;
    *info = MulticastInfo();
    stream->fillMulticastInfo(info);
    // Without such statistics the stream's own figures stand unchanged. Without a timer list the
    // rate is 0, but bytes and fragments are still filled in.
    if (const Group::StreamStats* stats = m_group->ipMulticastStats(stream->streamId())) {
        TimerList* timers = m_group->manager() ? m_group->manager()->timers() : nullptr;
        info->ipMulticastRate = timers ? stats->meter.rate(static_cast<uint32_t>(timers->now())) : 0;
        info->ipMulticastBytes = stats->bytes;
        info->ipMulticastFragments = stats->fragments;
        // Added to what the stream has already put there, so this must come after
        // fillMulticastInfo().
        info->rates[2] += info->ipMulticastRate;
    }
    return true;
}

uint32_t GroupHandle::multicastValue(int32_t which) const
{
    return which >= 0 && which < kMulticastValueCount ? m_multicast[which] : 0;
}

void GroupHandle::setMulticastValue(int32_t which, uint32_t value)
{
    if (which < 0 || which >= kMulticastValueCount)
        return;
    // Stored as 0 or 1 for this entry, so 5 becomes 1; other entries keep the value as given. It
    // is saved even with no stream, for a later publish().
    m_multicast[which] = which == kAvailabilitySendToAll ? (value ? 1 : 0) : value;
    if (GroupStream* stream = activeStream())
        stream->setMulticastValue(which, m_multicast[which]);
}

// Releasing the timer or leaving the group may drop the last other reference, so the handle holds
// itself until the end.
void GroupHandle::close()
{
    retainObject(this);
    // Cleared first, so events raised during the teardown no longer reach the listener.
    m_flags &= static_cast<uint8_t>(~kActive);
    if (m_connectedTimer) {
        CallbackTimer* timer = m_connectedTimer;
        m_connectedTimer = nullptr;
        timer->cancel();
        releaseObject(timer);
    }
    stopPlaying(false);
    m_group->removeHandle(this);
    releaseObject(this);
}

// Held back until the first report is made, since that report lists the neighbors known by then.
// The stream published and unpublished events follow the same rule.
void GroupHandle::onNeighborConnected(const char* groupAddressText, const char* peerIdText)
{
    if (isActive() && connectedReported() && m_listener)
        m_listener->onNeighborConnected(this, m_context, groupAddressText, peerIdText);
}

void GroupHandle::onNeighborDisconnected(const char* groupAddressText, const char* peerIdText)
{
    if (isActive() && connectedReported() && m_listener)
        m_listener->onNeighborDisconnected(this, m_context, groupAddressText, peerIdText);
}

void GroupHandle::onLocalCoverageChanged()
{
    if (isActive() && m_listener)
        m_listener->onLocalCoverageChanged(this, m_context);
}

void GroupHandle::onStreamPublished(const char* name)
{
    if (isActive() && connectedReported() && m_listener)
        m_listener->onStreamPublished(this, m_context, name);
}

void GroupHandle::onStreamUnpublished(const char* name)
{
    if (isActive() && connectedReported() && m_listener)
        m_listener->onStreamUnpublished(this, m_context, name);
}

// Does not wait for the first report, as postings are not part of it.
void GroupHandle::onPosting(const uint8_t* data, uint32_t length)
{
    if (isActive() && m_listener)
        m_listener->onPosting(this, m_context, data, length);
}

void GroupHandle::onRoutedMessage(const char* groupAddressText, bool fromLocal, const uint8_t* data, uint32_t length)
{
    if (isActive() && m_listener)
        m_listener->onRoutedMessage(this, m_context, groupAddressText, fromLocal, data, length);
}

void GroupHandle::onFetchSent(uint64_t index)
{
    if (isActive() && m_listener)
        m_listener->onFetchSent(this, m_context, index);
}

void GroupHandle::onFetchFailed(uint64_t index)
{
    if (isActive() && m_listener)
        m_listener->onFetchFailed(this, m_context, index);
}

void GroupHandle::onObjectRequested(uint32_t requestId, uint64_t index)
{
    if (isActive() && m_listener)
        m_listener->onObjectRequested(this, m_context, requestId, index);
}

void GroupHandle::onObjectArrived(uint64_t index, const uint8_t* data, uint32_t length)
{
    if (isActive() && m_listener)
        m_listener->onObjectArrived(this, m_context, index, data, length);
}

// Leaves the stream references for close() or the destructor, and does not notify the listener.
void GroupHandle::onGroupClosed()
{
    // The handle stays valid and answers 0 from now on.
    m_flags &= static_cast<uint8_t>(~kActive);
    m_waiting = false;
    cancelSilence();
    if (CallbackTimer* timer = m_connectedTimer) {
        // It holds the handle.
        m_connectedTimer = nullptr;
        timer->cancel();
        // May destroy the handle, so it has to stay the last step.
        releaseObject(timer);
    }
}

} // namespace tapestry
