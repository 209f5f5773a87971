/*
 * Receives a multicast stream for an application: it takes the settings from the stream's
 * metadata, picks a starting point, joins fragments into whole messages and hands them to the
 * host. parseMetadata reads the settings, and start makes the stream active; until then fragments
 * and availability injected locally are turned away. The first availability or fragment sets the
 * position, after which stored fragments and the window timer move m_next forward through
 * deliverInOrder. The stream finishes with status 0 when the end-of-stream message is reached in
 * order, or status 1 when it stays silent for the idle timeout.
 */
#include "runtime/rtmfp/MulticastSubscriber.h"

#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>

namespace tapestry {

MulticastSubscriber::MulticastSubscriber(MulticastStreamHost* host)
    : MulticastStream(host)
{
}

MulticastSubscriber::~MulticastSubscriber() { releaseFlowMetadata(); }

// What the host's codec decoded goes back through the codec; without one, the plain reference is
// dropped. Clearing the pointer makes a second call harmless.
void MulticastSubscriber::releaseFlowMetadata()
{
    if (!m_flowMetadata)
        return;
    if (FlowMetadataCodec* codec = m_host->metadataCodec())
        codec->release(m_flowMetadata);
    else
        releaseObject(m_flowMetadata);
    m_flowMetadata = nullptr;
}

// Walks the options after the type byte, so the caller must have checked that length is at least
// 1. Each setting applies as soon as it is read; unknown option types are ignored.
bool MulticastSubscriber::readMetadata(const uint8_t* message, uint32_t length, bool* named)
{
    const uint8_t* p = message + 1;
    const uint8_t* end = message + length;
    while (p < end) {
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t size = 0;
        OptionRead read = readOption(p, end, &type, &value, &size);
        if (read == OptionRead::kMalformed)
            return false;
        if (read == OptionRead::kMarker)
            continue;
        uint32_t number = 0;
        bool isNumber = type == kStreamWindowDuration || type == kStreamIdleTimeout || type == kStreamAvailabilityPeriod
            || type == kStreamFetchPeriod;
        // The four numeric options are decoded here, ahead of the switch, so a value that does not
        // decode refuses the message before its setter runs.
        if (isNumber && !decodeVlu32(value, &number, value + size))
            return false;
        switch (type) {
        case kStreamFlowMetadata: {
            FlowMetadataCodec* codec = m_host->metadataCodec();
            FlowMetadata* decoded = nullptr;
            if (!codec || !codec->decode(value, size, &decoded) || !decoded)
                return false;
            releaseFlowMetadata();
            m_flowMetadata = decoded;
            break;
        }
        case kStreamName:
            // A second name refuses the message. An empty name still counts as one and leaves an
            // empty buffer.
            if (*named)
                return false;
            *named = true;
            releaseObject(m_name);
            m_name = new DataBuffer();
            if (size && !m_name->append(value, size))
                return false;
            break;
        case kStreamPushes:
            setPushNeighborLimit(4);
            break;
        case kStreamAvailabilityToAll:
            setAvailabilitySendToAll(true);
            break;
        case kStreamWindowDuration:
            setWindowDuration(number);
            break;
        case kStreamIdleTimeout:
            setIdleTimeout(std::min(number, kMaxIdleTimeout));
            break;
        case kStreamAvailabilityPeriod:
            setAvailabilityPeriod(number);
            break;
        case kStreamFetchPeriod:
            setFetchPeriod(number);
            break;
        default:
            break;
        }
    }
    return true;
}

// Succeeds at most once, since m_metadataBuilt blocks later calls. The raw message is kept whole,
// and the answer is true only if it carried a name.
bool MulticastSubscriber::parseMetadata(const uint8_t* message, uint32_t length)
{
    if (!message || !length || message[0] != kMetadata || m_metadataBuilt)
        return false;
    bool named = false;
    if (!readMetadata(message, length, &named))
        return false;
    m_metadata.setLength(0);
    if (!m_metadata.append(message, length))
        return false;
    m_metadataBuilt = true;
    return named;
}

// Works once, and not after the stream has closed. A delivery mode other than kInOrder or
// kAsComplete hands over no messages.
bool MulticastSubscriber::start(void* userHandle, int32_t deliveryMode)
{
    if (!m_notStarted || m_closed)
        return false;
    m_notStarted = false;
    m_active = true;
    m_userHandle = userHandle;
    m_deliveryMode = deliveryMode;
    return true;
}

void MulticastSubscriber::stop()
{
    m_ended = true;
    cancelIdleTimer();
    closeNeighbors();
    closeAfter();
}

int MulticastSubscriber::injectFragment(const uint8_t* message, uint32_t length)
{
    return m_active ? onDataMessage(nullptr, message, length) : -1;
}

void MulticastSubscriber::injectAvailability(uint64_t sequence)
{
    if (!m_active || !sequence)
        return;
    SequenceSet set;
    set.add(sequence);
    onAvailability(nullptr, &set);
}

void MulticastSubscriber::startIdleTimer() { startIdleTimerAt(later(m_lastFragmentAt, m_idleTimeout)); }

// The first announcement that isn't empty decides where to begin: with 3 to 10 announced,
// everything up to 9 is forgotten and reception starts at 10, the newest.
void MulticastSubscriber::onAvailability(MulticastNeighbor* neighbor, SequenceSet* set)
{
    if (!m_positioned && !set->isEmpty()) {
        m_positioned = true;
        uint64_t highest = set->highest();
        if (highest > 1)
            forgetUpTo(highest - 1);
    }
    baseAvailability(neighbor, set);
}

// If no availability came first, the lowest number in the window becomes the start.
void MulticastSubscriber::onFragmentStored(MulticastFragment* fragment)
{
    if (!m_positioned && m_active && !m_endOfStreamSeen) {
        m_positioned = true;
        uint64_t first = m_window.empty() ? fragment->sequence : m_window.begin()->first;
        if (first > 1)
            forgetUpTo(first - 1);
    }
    if (!m_active || m_endOfStreamSeen)
        return;
    // This runs before deliverInOrder so that a completed last message reaches the host ahead of
    // the end-of-stream status.
    if (m_deliveryMode == kAsComplete && fragment->inWindow)
        deliverCompleted(fragment);
    deliverInOrder();
}

// Counts the fragments of the message starting at first, or gives 0 if one is missing. With 5, 6
// and 7 announcing 2, 1 and 0 following, the answer is 3.
uint32_t MulticastSubscriber::measure(uint64_t first) const
{
    MulticastFragment* fragment = fragmentAt(first);
    if (!fragment || !fragment->data)
        return 0;
    uint32_t count = 1;
    while (fragment->fragmentsFollowing) {
        fragment = fragmentAt(first + count);
        if (!fragment || !fragment->data)
            return 0;
        ++count;
    }
    return count;
}

// Fragments may arrive in any order, so this walks back to the one flagged kFirst, giving up at a
// gap or at the floor.
void MulticastSubscriber::deliverCompleted(MulticastFragment* fragment)
{
    uint64_t first = fragment->sequence;
    while (!(fragmentAt(first)->flags & MulticastFragment::kFirst)) {
        MulticastFragment* before = first > m_floor ? fragmentAt(first - 1) : nullptr;
        if (!before || !before->data)
            return;
        --first;
    }
    uint32_t count = measure(first);
    // The message found must reach the new fragment: if 5 is complete by itself and 6 arrived
    // without kFirst, 5 + 1 > 6 fails and 5 is not delivered again.
    if (count && first + count > fragment->sequence)
        deliver(first, count, true, false);
}

// In kAsComplete mode the messages were already handed over by deliverCompleted, so this pass only
// does the accounting and notices the end of the stream.
void MulticastSubscriber::deliverInOrder()
{
    if ((m_deliveryMode != kInOrder && m_deliveryMode != kAsComplete) || m_pastLast)
        return;
    while (m_active && !m_endOfStreamSeen && !m_closed) {
        MulticastFragment* fragment = fragmentAt(m_next);
        if (!fragment || !fragment->data)
            return;
        if (!(fragment->flags & MulticastFragment::kFirst)) {
            // The start of this message was missed, so its remainder is passed over: at 6 with 1
            // following, m_next becomes 8. The cast keeps the sum from wrapping in 32 bits.
            uint64_t skip = 1 + static_cast<uint64_t>(fragment->fragmentsFollowing);
            if (m_next > UINT64_MAX - skip) {
                // The last number there is: nothing comes after it.
                m_next = UINT64_MAX;
                m_pastLast = true;
                return;
            }
            m_next += skip;
            continue;
        }
        uint32_t count = measure(m_next);
        if (!count)
            return;
        uint64_t first = m_next;
        // m_next moves before the host is called, so a call back into the stream finds this
        // message already consumed. m_pastLast records that the numbers ran out, as m_next cannot
        // go beyond UINT64_MAX.
        m_pastLast = m_next > UINT64_MAX - count;
        m_next = m_pastLast ? UINT64_MAX : m_next + count;
        deliver(first, count, m_deliveryMode == kInOrder, true);
        if (m_pastLast)
            return;
    }
}

// Callers must have measured the run first, because every fragment is used here without a null
// check.
void MulticastSubscriber::deliver(uint64_t first, uint32_t count, bool handOver, bool account)
{
    DataBuffer bytes;
    bool endOfStream = false;
    for (uint32_t i = 0; i < count; ++i) {
        MulticastFragment* fragment = fragmentAt(first + i);
        endOfStream = endOfStream || (fragment->flags & MulticastFragment::kEndOfStream);
        if (fragment->data->length() && !bytes.appendBuffer(fragment->data))
            return;
    }
    bool marker = fragmentAt(first)->flags & MulticastFragment::kMarker;
    if (account) {
        if (!m_deliveredCount)
            m_deliveredFirst = first;
        m_deliveredFirst = std::min(m_deliveredFirst, first);
        m_deliveredLast = std::max(m_deliveredLast, first + count - 1);
        m_deliveredCount += count;
    }
    // Markers and an empty end-of-stream message are counted but not shown to the application.
    if (handOver && !marker && !(endOfStream && !bytes.length()))
        m_host->onMessageDelivered(this, m_userHandle, bytes.data(), bytes.length(), first, count);
    if (account && endOfStream && !m_endOfStreamSeen) {
        m_endOfStreamSeen = true;
        m_active = false;
        m_host->onStreamStatus(this, m_userHandle, 0);
        startIdleTimer();
    }
}

// Gives up on gaps below sequence. With m_next at 5, sequence 12 and data next held at 8, it jumps
// to 8 and delivers from there; with nothing held in between it jumps to 12.
void MulticastSubscriber::onWindowReached(uint64_t sequence)
{
    while (m_next < sequence) {
        deliverInOrder();
        if (m_next >= sequence)
            break;
        uint64_t jump = sequence;
        // upper_bound looks strictly past m_next, so each round advances and the loop ends.
        for (auto it = m_window.upper_bound(m_next); it != m_window.end() && it->first < sequence; ++it) {
            if (it->second->data) {
                jump = it->first;
                break;
            }
        }
        m_next = jump;
    }
    deliverInOrder();
}

void MulticastSubscriber::onIdleTimer()
{
    if (!m_idleTimeout || m_ended) {
        cancelIdleTimer();
        return;
    }
    // The due time is worked out again from the last fragment: with a timeout of 120000 and a
    // fragment at 50000, a firing at 120000 only re-arms for 170000.
    int32_t due = later(m_lastFragmentAt, m_idleTimeout);
    if (timeBefore(now(), due)) {
        startIdleTimerAt(due);
        return;
    }
    cancelIdleTimer();
    // After an end-of-stream m_active is already false, so the stream closes without a second
    // status.
    if (m_active) {
        m_active = false;
        m_host->onStreamStatus(this, m_userHandle, 1);
    }
    m_ended = true;
    closeNeighbors();
    closeAfter();
}

} // namespace tapestry
