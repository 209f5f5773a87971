/*
 * Cuts each published message into numbered fragments and stores them in the base stream, which
 * deals with the neighbours. Name, flow metadata and stream ID are set first, then buildMetadata
 * fixes the announcement that neighbours are given. Messages, heartbeats and the end of the stream
 * all pass through storeOwn, so they share one run of sequence numbers. A timer fills quiet
 * periods with empty fragments once a first message has gone out, and stop stores the closing
 * fragment before the stream turns inactive.
 */
#include "runtime/rtmfp/MulticastPublisher.h"

#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>

namespace tapestry {

namespace {

bool appendVluOption(uint64_t type, uint64_t value, DataBuffer* out)
{
    // A VLU carries seven bits a byte, so a 64-bit value needs at most ten; 300, for example,
    // takes two, 0x82 0x2c.
    uint8_t bytes[10];
    uint32_t n = encodeVlu(value, bytes);
    return appendOption(type, bytes, n, out);
}

} // namespace

MulticastPublisher::MulticastPublisher(MulticastStreamHost* host)
    : MulticastStream(host)
{
    m_pushNeighborLimit = 4;
    m_sendToAll = false;
    // A publisher is active from construction, with no start call.
    m_active = true;
    m_publisher = true;
    m_lastSendAt = now();
}

MulticastPublisher::~MulticastPublisher()
{
    // The timer holds a bare pointer to this object, so it must be gone before the members are.
    cancelTimer(&m_heartbeatTimer);
    releaseObject(m_option0);
    releaseObject(m_streamId);
}

// May be called again until the metadata is built; each call replaces the earlier ID.
bool MulticastPublisher::setStreamId(const uint8_t* id, uint32_t length)
{
    if (m_metadataBuilt || !id || !length)
        return false;
    if (!m_streamId)
        m_streamId = new DataBuffer();
    m_streamId->setLength(0);
    return m_streamId->append(id, length);
}

bool MulticastPublisher::setName(const uint8_t* name, uint32_t length)
{
    if (m_name || (length && !name))
        return false;
    // Created even for an empty name, so that a second call is refused in that case too.
    m_name = new DataBuffer();
    return !length || m_name->append(name, length);
}

// Unlike setStreamId this appends, so several calls build up one option value. A call with zero
// length still makes an empty option appear in the metadata.
bool MulticastPublisher::addMetadataOption0(const uint8_t* bytes, uint32_t length)
{
    if (m_metadataBuilt || (length && !bytes))
        return false;
    if (!m_option0)
        m_option0 = new DataBuffer();
    return !length || m_option0->append(bytes, length);
}

// Builds once and then returns the same bytes, so settings changed later do not show in them.
const DataBuffer* MulticastPublisher::buildMetadata()
{
    if (m_metadataBuilt)
        return &m_metadata;
    uint32_t before = m_metadata.length();
    uint8_t type = kMetadata;
    DataBuffer& out = m_metadata;
    bool ok = out.append(&type, 1)
        && (!m_option0 || appendOption(kStreamFlowMetadata, m_option0->data(), m_option0->length(), &out))
        && appendOption(kStreamName, m_name ? m_name->data() : nullptr, m_name ? m_name->length() : 0, &out)
        && (!m_pushNeighborLimit || appendOption(kStreamPushes, nullptr, 0, &out))
        && (!m_sendToAll || appendOption(kStreamAvailabilityToAll, nullptr, 0, &out))
        && appendVluOption(kStreamWindowDuration, windowDuration(), &out)
        && appendVluOption(kStreamIdleTimeout, m_idleTimeout, &out)
        && appendVluOption(kStreamAvailabilityPeriod, availabilityPeriod(), &out)
        && appendVluOption(kStreamFetchPeriod, fetchPeriod(), &out)
        && (!m_streamId || appendOption(kStreamId, m_streamId->data(), m_streamId->length(), &out));
    if (!ok) {
        // The partial bytes are cut off and m_metadataBuilt stays false, so a later call can try
        // again.
        out.setLength(before);
        return nullptr;
    }
    m_metadataBuilt = true;
    return &m_metadata;
}

bool MulticastPublisher::metadataForNeighbors(const DataBuffer** out)
{
    *out = buildMetadata();
    return *out != nullptr;
}

bool MulticastPublisher::storeOwn(uint8_t flags, uint32_t fragmentsFollowing, const uint8_t* data, uint32_t length)
{
    // The number is used up whether or not the store succeeds, so it is never given to a second
    // fragment.
    return storeFragment(nullptr, flags, m_nextSequence++, fragmentsFollowing, data, length) == 0;
}

bool MulticastPublisher::publish(const uint8_t* data, uint32_t length)
{
    if (!m_active || (!data && length))
        return false;
    attachNeighbors();
    // Rounds up, and gives an empty message one empty fragment so that it still takes a sequence
    // number.
    uint32_t count = std::max<uint32_t>(1, (length + kFragmentSize - 1) / kFragmentSize);
    uint32_t share = length / count;
    uint32_t rest = length % count;
    uint32_t carry = 0;
    uint32_t offset = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t size = length - offset;
        // Spreads the remainder so that sizes differ by at most one byte. For 11 bytes in 3
        // fragments, share is 3 and rest 2: the first gets 3 (carry 2), the second 4 (carry 4,
        // then 1), and the last takes the remaining 4.
        if (k + 1 < count) {
            size = share;
            carry += rest;
            if (carry > count) {
                ++size;
                carry -= count;
            }
        }
        // Of three fragments the first has both flags, the second only kMoreFollow and the last
        // neither; a lone fragment has just kFirst.
        uint8_t flags = static_cast<uint8_t>(
            (k == 0 ? MulticastFragment::kFirst : 0) | (k + 1 < count ? MulticastFragment::kMoreFollow : 0));
        if (!storeOwn(flags, count - 1 - k, data ? data + offset : nullptr, size))
            return false;
        offset += size;
    }
    m_published = true;
    // Armed only when no timer is running; later messages just move m_lastSendAt, which
    // runHeartbeat checks.
    if (m_heartbeatInterval && !m_heartbeatTimer)
        armTimer(&m_heartbeatTimer, fireHeartbeat, static_cast<int32_t>(m_heartbeatInterval));
    m_lastSendAt = now();
    return true;
}

void MulticastPublisher::runHeartbeat()
{
    if (!m_heartbeatInterval || !m_active) {
        cancelTimer(&m_heartbeatTimer);
        return;
    }
    // Subtracting as unsigned keeps the difference right when the 32-bit clock wraps.
    int32_t quiet = static_cast<int32_t>(static_cast<uint32_t>(now()) - static_cast<uint32_t>(m_lastSendAt));
    if (quiet >= static_cast<int32_t>(m_heartbeatInterval)) {
        uint8_t flags
            = m_heartbeatMarker ? MulticastFragment::kFirst | MulticastFragment::kMarker : MulticastFragment::kFirst;
        storeOwn(flags, 0, nullptr, 0);
        m_lastSendAt = now();
    }
    // Re-armed for a full interval even if nothing was sent. With 1000 and messages at 0 and 300,
    // the run at 1000 sees 700 of quiet and skips, and the one at 2000 sends. Both conditions are
    // tested again because storeOwn ran in between.
    if (m_active && m_heartbeatInterval)
        armTimer(&m_heartbeatTimer, fireHeartbeat, static_cast<int32_t>(m_heartbeatInterval));
}

void MulticastPublisher::setHeartbeat(uint32_t interval, bool marker)
{
    m_heartbeatInterval = std::min(interval, kMaxPeriod);
    interval = m_heartbeatInterval;
    m_heartbeatMarker = marker;
    if (m_heartbeatTimer) {
        // A running timer is made due at once, so the new interval takes hold without waiting out
        // the old one; a heartbeat is sent only if the quiet time already reaches it.
        if (interval)
            armTimer(&m_heartbeatTimer, fireHeartbeat, 0);
        else
            cancelTimer(&m_heartbeatTimer);
    } else if (interval && m_published) {
        // Before the first message nothing is armed here; publish does it then.
        armTimer(&m_heartbeatTimer, fireHeartbeat, static_cast<int32_t>(interval));
    }
}

void MulticastPublisher::stop()
{
    cancelTimer(&m_heartbeatTimer);
    if (!m_active)
        return;
    // The end marker takes the next sequence number like any other fragment. A second stop returns
    // above, so there is only one.
    storeOwn(MulticastFragment::kFirst | MulticastFragment::kEndOfStream, 0, nullptr, 0);
    m_active = false;
    closeAfter();
}

void MulticastPublisher::onAvailability(MulticastNeighbor* neighbor, SequenceSet* set)
{
    // A neighbour that claims numbers not yet published is not pushed to.
    if (neighbor && set->highest() >= m_nextSequence) {
        // m_nextSequence is the first unused number: when it is 10, a claim up to 9 is fine and 10
        // is not. The refused set does not reach baseAvailability.
        neighbor->peerPushMask.resize(0);
        return;
    }
    baseAvailability(neighbor, set);
}

// Own fragments are numbered in rising order, so the latest one stored can be taken without
// comparing.
void MulticastPublisher::onFragmentStored(MulticastFragment* fragment) { m_next = fragment->sequence; }

void MulticastPublisher::fireHeartbeat(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* publisher = static_cast<MulticastPublisher*>(user);
    // Storing a heartbeat can lead to calls outside this class; the extra reference keeps the
    // publisher alive until runHeartbeat has returned.
    retainObject(publisher);
    publisher->runHeartbeat();
    releaseObject(publisher);
}

} // namespace tapestry
