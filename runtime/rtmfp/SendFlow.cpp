/*
 * Splits outgoing messages into numbered fragments, keeps them queued until they are acknowledged
 * or abandoned, and binds the flow to a session. startOpen either binds to an open session or
 * registers attempts, and the onSession reports later narrow, bind or fail them. Once bound, write
 * fills the queue and askForSlot enqueues the flow with its session; fillPacket then moves
 * fragments into the instance's current packet, and onAcknowledgement removes them and reopens the
 * window. The queue, the bytes in flight, the peer's window and the forward sequence are shared by
 * these steps. Closing sends a final fragment, waits for the queue to drain and lingers before the
 * flow leaves its session.
 */
#include "runtime/rtmfp/SendFlow.h"

#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

namespace tapestry {

namespace {

// Weighs a queued fragment by its payload alone, so the queue's total weight is the buffered byte
// count that isWritable compares with the capacity. Chunk headers and options do not count.
int32_t dataWeight(RefCountedObject* object)
{
    return static_cast<int32_t>(static_cast<SendFragment*>(object)->data.length());
}

// Null stands for both a missing and an empty source, so a non-null discriminator or options
// buffer made here holds at least one byte.
DataBuffer* copyOf(const DataBuffer* source)
{
    if (!source || source->length() == 0)
        return nullptr;
    auto* copy = new DataBuffer();
    if (!copy->append(source->data(), source->length())) {
        releaseObject(copy);
        return nullptr;
    }
    return copy;
}

// Adds without wrapping; false when the sum passes 2^64 - 1.
bool addChecked(uint64_t a, uint64_t b, uint64_t* out)
{
    // Tested by subtraction before adding, because the unsigned sum itself would wrap silently:
    // with b = 1, only a = 2^64 - 1 is refused.
    if (a > UINT64_MAX - b)
        return false;
    *out = a + b;
    return true;
}

} // namespace

// Every fragment of a message holds its own reference on the shared lifetime, which therefore
// lasts as long as the last of them.
SendFragment::~SendFragment() { releaseObject(lifetime); }

// The discriminator and options are copied, so the caller keeps its buffers. Tried addresses
// compare by value but tried sessions by identity. Priority is clamped to 0..7: -3 becomes 0 and
// 12 becomes 7.
SendFlow::SendFlow(RtmfpInstance* instance, FlowListener* listener, const DataBuffer* discriminator,
    const DataBuffer* options, uint32_t bufferCapacity, int32_t priority)
    : Flow(instance, listener, static_cast<uint32_t>(instance->now()))
    , m_discriminator(copyOf(discriminator))
    , m_options(copyOf(options))
    , m_triedAddresses(netAddressHashLess, netAddressEquals, retainCallback, releaseCallback)
    , m_triedSessions(addressLess, identityEquals, retainCallback, releaseCallback)
    , m_bufferCapacity(bufferCapacity)
    , m_priority(priority < 0 ? 0 : (priority > 7 ? 7 : priority))
    , m_queue(retainCallback, releaseCallback, dataWeight)
    , m_flags(kOpen)
{
}

SendFlow::~SendFlow()
{
    // Both timers are added without retaining the flow and carry a bare pointer to it, so they
    // have to be cancelled before the flow goes away.
    stopProbe();
    if (m_lingerTimer) {
        m_lingerTimer->cancel();
        releaseObject(m_lingerTimer);
    }
    // A fragment can outlive the queue when something else still references it, so its pointer
    // back to the flow is cleared first.
    for (int32_t h = m_queue.next(0); h > 0; h = m_queue.next(h))
        static_cast<SendFragment*>(m_queue.objectAt(h))->flow = nullptr;
    m_queue.clear();
    releaseTriedSessions(nullptr);
    releaseObject(m_discriminator);
    releaseObject(m_options);
}

// Nothing known yet while something waits: nothing is known to arrive.
double SendFlow::defaultRatio() const { return m_queue.count() == 0 || hasCountedTraffic() ? 1.0 : 0.0; }

// --- Writing ---

bool SendFlow::write(const uint8_t* data, uint32_t length, const int32_t* limits)
{
    // Accepts a message only while the flow is open and bound to an open session. The buffer
    // capacity is not checked here: isWritable is the caller's means of respecting it.
    Session* bound = session();
    if (!(m_flags & kOpen) || !bound || !bound->isOpen() || (!data && length > 0))
        return false;
    // Options too long to leave room for data in a first chunk cannot go out at all.
    if (m_options && m_options->length() >= kMaxFragment - 1)
        return false;
    // Any fragment may become the first chunk of a packet and carry the options, so all are cut to
    // leave room for them plus the one-byte zero that ends the list. Options of 20 bytes leave
    // kMaxFragment - 21 for data.
    uint32_t maxPayload = m_options ? kMaxFragment - 1 - m_options->length() : kMaxFragment;
    // One lifetime is shared by the whole message: once one fragment expires, the others expire
    // with it, since a message with a hole is of no use to the receiver.
    auto* lifetime = new MessageLifetime();
    if (limits) {
        lifetime->unsentLimit = limits[0];
        lifetime->sentLimit = limits[1];
        lifetime->flags = MessageLifetime::kLimited;
    }
    int32_t now = instance()->now();
    uint32_t offset = 0;
    // The body runs at least once, so an empty message still takes a sequence number and one
    // fragment without data.
    do {
        uint32_t piece = length - offset < maxPayload ? length - offset : maxPayload;
        auto* fragment = new SendFragment();
        if (piece && !fragment->data.append(data + offset, piece)) {
            releaseObject(fragment);
            break;
        }
        fragment->flow = this;
        fragment->sequence = m_nextSequence++;
        fragment->lifetime = retainObject(lifetime);
        fragment->queuedAt = now;
        // A placeholder: writeFragment replaces it on the first transmission, and expired does not
        // read it before then.
        fragment->firstTransmission = later(now, -1);
        // With a payload limit of 1000, a message of 2500 bytes becomes begin (1000), middle
        // (1000) and end (500); one of 2000 is begin and end; one of 1000 or less is a single
        // whole fragment with no flags.
        if (length <= maxPayload)
            fragment->chunkFlags = 0x00;
        else if (offset == 0)
            fragment->chunkFlags = SendFragment::kBegin;
        else if (offset + piece == length)
            fragment->chunkFlags = SendFragment::kEnd;
        else
            fragment->chunkFlags = SendFragment::kMiddle;
        // The queue takes its own reference, so the one from creation is dropped right after.
        m_queue.append(fragment);
        releaseObject(fragment);
        offset += piece;
    } while (offset < length);
    releaseObject(lifetime);
    askForSlot();
    return true;
}

// Fragments in flight still count towards the capacity, as they stay queued until acknowledged or
// abandoned. The comparison is strict, so a capacity of 0 is never writable.
bool SendFlow::isWritable() const
{
    Session* bound = session();
    return bound && bound->isOpen() && (m_flags & kOpen)
        && static_cast<uint32_t>(m_queue.totalWeight()) < m_bufferCapacity;
}

// Does not call the listener directly: checkWritable posts a job, so the callback comes from a
// later runWritableJob.
void SendFlow::requestWritable()
{
    m_flags |= kWantsWritable;
    checkWritable();
}

// Works only before the first fragment has been numbered and for a receive flow of the same
// session, because the option names that flow by its ID within the session.
bool SendFlow::associateWith(ReceiveFlow* flow)
{
    if (!flow || m_nextSequence != 1 || !session() || !session()->isOpen() || flow->session() != session())
        return false;
    // Ten bytes hold any 64-bit value in groups of seven bits.
    uint8_t value[10];
    uint32_t n = encodeVlu(flow->flowId(), value);
    if (!m_options)
        m_options = new DataBuffer();
    return appendOption(0x0a, value, n, m_options);
}

// Refused once something has been written: the queued fragments were sized to leave room for the
// options as they were then.
bool SendFlow::addOption(uint64_t type, const void* value, uint32_t length)
{
    if (m_nextSequence > 1)
        return false;
    if (!m_options)
        m_options = new DataBuffer();
    return appendOption(type, value, length, m_options);
}

// A window of zero still asks for a slot, because fillPacket is what starts the probe timer. A
// rejected flow asks whatever the window, since its abandoned fragments must still be announced.
void SendFlow::askForSlot()
{
    Session* bound = session();
    if (bound && (m_bytesInFlight < m_peerWindow || m_peerWindow == 0 || (m_flags & kRejected)))
        bound->enqueue(this, m_priority);
}

// --- Lifetimes ---

bool SendFlow::expired(SendFragment* fragment, int32_t now) const
{
    // Two clocks apply in turn: unsentLimit runs from queueing until the first transmission,
    // sentLimit from that transmission on; -2 switches either off. Queued at 1000 with an unsent
    // limit of 500, a fragment expires after 1500; if it went out at 1400 with a sent limit of
    // 2000, it lives until 3400.
    MessageLifetime* lifetime = fragment->lifetime;
    if (!lifetime)
        return false;
    if (lifetime->flags & MessageLifetime::kExpired)
        return true;
    if (!(lifetime->flags & MessageLifetime::kLimited))
        return false;
    if (fragment->transmissions == 0)
        return lifetime->unsentLimit != -2 && timeBefore(later(fragment->queuedAt, lifetime->unsentLimit), now);
    return lifetime->sentLimit != -2 && timeBefore(later(fragment->firstTransmission, lifetime->sentLimit), now);
}

// Marks the whole message expired but leaves the fragment queued. The kAbandon flag makes
// writeFragment omit the data, and testing it first keeps a fragment from being counted as
// abandoned twice.
void SendFlow::abandon(SendFragment* fragment, int32_t now)
{
    if (fragment->lifetime)
        fragment->lifetime->flags |= MessageLifetime::kExpired;
    if (fragment->chunkFlags & SendFragment::kAbandon)
        return;
    fragment->chunkFlags |= SendFragment::kAbandon;
    recordTraffic(0, 0, 1, static_cast<uint32_t>(now));
}

void SendFlow::abandonOlderThan(uint32_t ms)
{
    int32_t now = instance()->now();
    for (int32_t h = m_queue.next(0); h > 0; h = m_queue.next(h)) {
        auto* fragment = static_cast<SendFragment*>(m_queue.objectAt(h));
        // Fragments are queued in time order, so the first one young enough ends the walk. With ms
        // = 200, one queued 200 ms ago expires and one queued 199 ms ago stops the loop; 0 expires
        // the whole queue.
        if (ms > 0 && timeBefore(now, later(fragment->queuedAt, static_cast<int32_t>(ms))))
            break;
        if (fragment->lifetime)
            fragment->lifetime->flags |= MessageLifetime::kExpired;
    }
}

// --- Packets ---

int SendFlow::fillPacket(int32_t now)
{
    Session* bound = session();
    if (!bound)
        return kNothingLeft;
    // The window is tested once per call, not per fragment, so the fragments of one packet may
    // together pass it. A window of zero always lands here, even with nothing in flight, and
    // starts a probe that is due at once.
    if (m_bytesInFlight >= m_peerWindow && !(m_flags & kRejected)) {
        if (m_peerWindow == 0 && !m_probeTimer && !(m_flags & (kLingering | kRejected)) && bound->isOpen()) {
            m_probeInterval = 0;
            m_probeTimer = instance()->addTimer(0, 0, onProbe, this, false);
        }
        return kNothingLeft;
    }
    // True while everything passed so far is expired and not in flight. Only over such an unbroken
    // run at the head may the forward sequence advance; otherwise the receiver would be told to
    // give up on data that is still coming.
    bool headRun = true;
    int32_t abandonedHead = 0;
    bool written = false;
    uint64_t lastWritten = 0;
    int32_t handle = m_queue.next(0);
    while (handle > 0) {
        auto* fragment = static_cast<SendFragment*>(m_queue.objectAt(handle));
        int32_t following = m_queue.next(handle);
        // Already in flight: it is neither sent again nor abandoned until its session drops it
        // from the outstanding list.
        if (fragment->outstandingHandle > 0) {
            headRun = false;
            handle = following;
            continue;
        }
        if (expired(fragment, now)) {
            abandon(fragment, now);
            if (headRun) {
                if (fragment->sequence > m_forwardSequence)
                    m_forwardSequence = fragment->sequence;
                // Only the newest abandoned fragment of the head run is kept, as a marker. If 5
                // and 6 have expired and 7 is live, the forward sequence becomes 6, 5 is removed,
                // 6 stays, and 7 goes out with an offset of 7 - 6 = 1.
                if (abandonedHead > 0) {
                    auto* previous = static_cast<SendFragment*>(m_queue.objectAt(abandonedHead));
                    m_bytesInFlight
                        -= previous->dataInFlight < m_bytesInFlight ? previous->dataInFlight : m_bytesInFlight;
                    m_queue.removeAt(abandonedHead);
                }
                abandonedHead = handle;
            }
            handle = following;
            continue;
        }
        // The short chunk form carries no flow ID, sequence or offset, so it is valid only right
        // after the preceding number in the same packet. Options go with the first chunk, which is
        // always the long form.
        bool next = written && fragment->sequence == lastWritten + 1;
        if (!writeFragment(fragment, next, !written && m_options, now))
            return written ? kSentFragment : kCannotSend;
        written = true;
        headRun = false;
        lastWritten = fragment->sequence;
        handle = following;
    }
    // No live data went out, so the marker is sent as an empty chunk to tell the receiver how far
    // to move on. After abandoning 5 and 6, that is sequence 6 with offset 0.
    if (!written && abandonedHead > 0) {
        auto* marker = static_cast<SendFragment*>(m_queue.objectAt(abandonedHead));
        return writeFragment(marker, false, m_options != nullptr, now) ? kSentFragment : kCannotSend;
    }
    return written ? kSentFragment : kNothingLeft;
}

// Writes one chunk completely or not at all: if a part does not fit or the session refuses the
// fragment, the chunk is discarded and the flow's counters stay as they were.
bool SendFlow::writeFragment(SendFragment* fragment, bool next, bool withOptions, int32_t now)
{
    Session* bound = session();
    PacketState& packet = instance()->packet();
    bool abandoned = fragment->chunkFlags & SendFragment::kAbandon;
    // The top bit announces an option list, which follows the sequence fields and ends with a
    // zero.
    uint8_t flags = fragment->chunkFlags | (withOptions ? 0x80 : 0x00);
    bool ok = packet.beginChunk(next ? Session::kNextUserData : Session::kUserData) && packet.appendToChunk(&flags, 1);
    if (ok && !next) {
        ok = packet.appendVluToChunk(m_flowId) && packet.appendVluToChunk(fragment->sequence)
            && packet.appendVluToChunk(fragment->sequence - m_forwardSequence);
    }
    if (ok && withOptions)
        ok = packet.appendToChunk(m_options->data(), m_options->length()) && packet.appendVluToChunk(0);
    if (ok && !abandoned && fragment->data.length())
        ok = packet.appendToChunk(fragment->data.data(), fragment->data.length());
    if (ok) {
        fragment->chunkLength = packet.chunkLength();
        ok = bound->addOutstanding(fragment);
    }
    if (!ok) {
        packet.discardChunk();
        return false;
    }
    // What this transmission adds to the window is remembered per fragment, so loss or
    // acknowledgement takes back the same amount; an abandoned chunk carries no data and adds 0.
    fragment->dataInFlight = abandoned ? 0 : fragment->data.length();
    fragment->packetSequence = bound->nextPacketSequence();
    fragment->nakCount = 0;
    // Only the first transmission sets the time from which sentLimit runs; retransmissions do not
    // extend the message's life.
    if (fragment->transmissions++ == 0)
        fragment->firstTransmission = now;
    m_bytesInFlight += fragment->dataInFlight;
    // Priorities 4 to 7 are time critical. The mark sits in the packet header, so it covers
    // whatever else shares the packet.
    if (m_priority > 3) {
        packet.setHeaderFlags(packet.headerFlags() | 0x80);
        bound->markTimeCriticalSend(now);
    }
    return true;
}

// Takes the fragment out of the window count but leaves it queued, so a later fillPacket can send
// it again. That skips it while outstandingHandle is above zero, which is not changed here.
void SendFlow::onFragmentLost(SendFragment* fragment)
{
    if (!fragment)
        return;
    // Subtracts no more than is counted, so the unsigned total cannot wrap.
    m_bytesInFlight -= fragment->dataInFlight < m_bytesInFlight ? fragment->dataInFlight : m_bytesInFlight;
    fragment->dataInFlight = 0;
    askForSlot();
}

// --- Buffer probes ---

void SendFlow::onProbe(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<SendFlow*>(user);
    Session* bound = self->session();
    if (self->m_peerWindow != 0 || !bound || !bound->isOpen() || (self->m_flags & (kLingering | kRejected))) {
        self->stopProbe();
        return;
    }
    // The timer holds no reference to the flow, so one is taken here to keep it alive while the
    // chunk is sent.
    retainObject(self);
    uint8_t body[10];
    bound->sendChunk(Session::kBufferProbe, body, encodeVlu(self->m_flowId, body));
    uint32_t interval;
    // Starting from 0, the intervals run 1000, 1414, 1999, 2826 ms and so on up to
    // kLongestProbeInterval. The retransmission timeout is applied after that cap and so can
    // exceed it.
    if (self->m_probeInterval < 1000) {
        interval = 1000;
    } else {
        double grown = static_cast<double>(self->m_probeInterval) * 1.414;
        interval = grown > kLongestProbeInterval ? kLongestProbeInterval : static_cast<uint32_t>(grown);
    }
    if (self->session() && interval < self->session()->retransmissionTimeout())
        interval = self->session()->retransmissionTimeout();
    self->m_probeInterval = interval;
    // The timer is rearmed only if it is still the flow's probe: stopProbe may have cancelled it
    // in the meantime.
    if (self->m_probeTimer == timer)
        timer->setDueTime(later(now, static_cast<int32_t>(interval)));
    releaseObject(self);
}

void SendFlow::stopProbe()
{
    if (!m_probeTimer)
        return;
    // The field is cleared before the cancel, so a repeated call finds nothing to do.
    CallbackTimer* timer = m_probeTimer;
    m_probeTimer = nullptr;
    timer->cancel();
    releaseObject(timer);
}

// --- Acknowledgements ---

void SendFlow::acknowledge(SendFragment* fragment, uint64_t* highest, uint64_t* bytes, uint64_t* count)
{
    // A fragment still counted in flight leaves the count even when its session already dropped it
    // from its outstanding list (a session that closed).
    m_bytesInFlight -= fragment->dataInFlight < m_bytesInFlight ? fragment->dataInFlight : m_bytesInFlight;
    // Zeroed so the same bytes cannot be subtracted again.
    fragment->dataInFlight = 0;
    if (fragment->outstandingHandle > 0) {
        if (session())
            session()->removeOutstanding(fragment);
        fragment->outstandingHandle = -1;
    }
    // This is the sequence of the packet that last carried the fragment, not the fragment's own
    // number in the flow.
    if (fragment->packetSequence > *highest)
        *highest = fragment->packetSequence;
    *bytes += fragment->data.length();
    ++*count;
    fragment->flow = nullptr;
}

// Ranges come in ascending order: each walk goes on from where the last one stopped (cursor: the
// first queued fragment not yet passed, 0 past the end).
void SendFlow::acknowledgeRange(
    uint64_t first, uint64_t last, int32_t* cursor, uint64_t* highest, uint64_t* bytes, uint64_t* count)
{
    int32_t handle = *cursor;
    while (handle > 0) {
        auto* fragment = static_cast<SendFragment*>(m_queue.objectAt(handle));
        // Leaves the cursor on this fragment, since the next, higher range may cover it.
        if (fragment->sequence > last)
            break;
        // Read before the fragment is removed, as its handle is gone afterwards.
        int32_t following = m_queue.next(handle);
        if (fragment->sequence >= first) {
            acknowledge(fragment, highest, bytes, count);
            m_queue.removeAt(handle);
        }
        handle = following;
    }
    *cursor = handle;
}

bool SendFlow::onAcknowledgement(
    uint8_t type, uint32_t bufferBytes, uint64_t cumulative, const uint8_t* rest, uint32_t length, uint64_t* highest)
{
    // Refuses an acknowledgement of something never numbered: with the next sequence at 8, the
    // cumulative value can be at most 7.
    if (cumulative >= m_nextSequence || (type != Session::kAckBitmap && type != Session::kAckRanges))
        return false;
    retainObject(this);
    // An acknowledgement shows that the receiver has the flow, so the options need not be
    // repeated, and later messages can use the full fragment size.
    releaseObject(m_options);
    m_options = nullptr;
    m_peerWindow = bufferBytes;
    if (bufferBytes != 0)
        stopProbe();
    if (cumulative > m_forwardSequence)
        m_forwardSequence = cumulative;
    uint64_t acked = 0;
    uint64_t bytes = 0;
    uint64_t reported = highest ? *highest : 0;
    int32_t cursor = m_queue.next(0);
    if (cumulative > 0)
        acknowledgeRange(0, cumulative, &cursor, &reported, &bytes, &acked);
    const uint8_t* at = rest;
    const uint8_t* end = rest + length;
    bool wellFormed = true;
    if (type == Session::kAckBitmap) {
        for (uint32_t k = 0; k < length && cursor > 0; ++k) {
            uint8_t bits = rest[k];
            for (uint32_t i = 0; i < 8 && bits; ++i) {
                // Sequence cumulative + 1 is known to be missing and has no bit, so bit i of byte
                // k stands for cumulative + 2 + 8k + i. With cumulative 10, a first byte of 0x05
                // acknowledges 12 and 14, and bit 0 of the second byte means 20.
                uint64_t n = 0;
                if (!(bits & (1u << i)))
                    continue;
                if (!addChecked(cumulative, 2 + 8 * static_cast<uint64_t>(k) + i, &n))
                    break;
                acknowledgeRange(n, n, &cursor, &reported, &bytes, &acked);
            }
        }
    } else {
        // Each pair holds the missing and the received count, both less one, relative to the end
        // of the previous range. With cumulative 10, the pair (0, 2) acknowledges 12 to 14, and a
        // following (1, 0) skips 15 and 16 and acknowledges 17.
        uint64_t previousEnd = cumulative;
        while (at < end && cursor > 0) {
            uint64_t holes = 0, received = 0;
            uint32_t used = decodeVlu(at, &holes, end);
            // A truncated number ends the walk and makes the result false, but the ranges already
            // applied stay acknowledged.
            if (!used) {
                wellFormed = false;
                break;
            }
            at += used;
            if (!(used = decodeVlu(at, &received, end))) {
                wellFormed = false;
                break;
            }
            at += used;
            uint64_t first = 0, last = 0;
            if (!addChecked(previousEnd, 2, &first) || !addChecked(first, holes, &first)
                || !addChecked(first, received, &last))
                break;
            acknowledgeRange(first, last, &cursor, &reported, &bytes, &acked);
            previousEnd = last;
        }
    }
    if (highest)
        *highest = reported;
    int32_t now = instance()->now();
    if (acked)
        recordTraffic(bytes, acked, 0, static_cast<uint32_t>(now));
    // These run after the removals because they depend on them: the freed buffer may allow
    // writing, an empty queue on a closed flow starts the linger, and a smaller flight may allow
    // sending.
    checkWritable();
    checkLinger();
    askForSlot();
    releaseObject(this);
    return wellFormed;
}

void SendFlow::onException(uint64_t code)
{
    if (m_flags & kRejected)
        return;
    retainObject(this);
    // Set before close, so that askForSlot and fillPacket already ignore the window for what
    // remains.
    m_flags |= kRejected;
    if (m_flags & kOpen) {
        close();
        listener()->onSendFlowClosed(this, userData(), static_cast<uint32_t>(code > 0xFFFFFFFF ? 0xFFFFFFFF : code));
    }
    // Comes after close so that a final fragment added there expires too; fillPacket then abandons
    // the queue instead of sending its data.
    for (int32_t h = m_queue.next(0); h > 0; h = m_queue.next(h)) {
        auto* fragment = static_cast<SendFragment*>(m_queue.objectAt(h));
        if (fragment->lifetime)
            fragment->lifetime->flags |= MessageLifetime::kExpired;
    }
    askForSlot();
    releaseObject(this);
}

void SendFlow::onAddressChanged()
{
    if (m_flags & kOpen)
        listener()->onSendFlowAddressChanged(this, userData());
}

// --- Closing ---

void SendFlow::close()
{
    // Three cases follow: an unbound flow gives up its attempts, a flow that has written something
    // to an open session ends with a final fragment, and otherwise the flow leaves its session at
    // once.
    bool wasOpen = m_flags & kOpen;
    m_flags &= ~kOpen;
    Session* bound = session();
    if (!bound) {
        releaseTriedSessions(nullptr);
        m_triedAddresses.clear();
        instance()->removeWaitingFlow(this);
        return;
    }
    if (bound->isOpen() && m_nextSequence > 1) {
        // The final fragment was arranged by the first close; a second one would take another
        // sequence number.
        if (!wasOpen)
            return;
        auto* last = static_cast<SendFragment*>(m_queue.last());
        // The newest fragment can carry the final flag only if it has not gone out yet. With the
        // next sequence at 8, an unsent 7 is flagged; if 7 was sent or is no longer queued, an
        // empty fragment 8 carries the flag.
        if (last && last->transmissions == 0 && last->sequence + 1 == m_nextSequence) {
            last->chunkFlags |= SendFragment::kFinal;
        } else {
            auto* fragment = new SendFragment();
            fragment->flow = this;
            fragment->sequence = m_nextSequence++;
            fragment->lifetime = new MessageLifetime();
            fragment->queuedAt = instance()->now();
            fragment->firstTransmission = later(fragment->queuedAt, -1);
            // Marked abandoned from the start, so it goes out without data and is not counted as
            // lost traffic.
            fragment->chunkFlags = SendFragment::kFinal | SendFragment::kAbandon;
            m_queue.append(fragment);
            releaseObject(fragment);
        }
        askForSlot();
        return;
    }
    // Keeps the flow alive through the steps below, which give up its place in the session.
    retainObject(this);
    // The session no longer holds anything of the flow in flight.
    for (int32_t h = m_queue.next(0); h > 0; h = m_queue.next(h)) {
        auto* fragment = static_cast<SendFragment*>(m_queue.objectAt(h));
        if (fragment->outstandingHandle > 0)
            bound->removeOutstanding(fragment);
        fragment->dataInFlight = 0;
    }
    m_bytesInFlight = 0;
    // Nothing of the flow may stay on the instance's timer list once it leaves its session.
    stopProbe();
    if (m_lingerTimer) {
        m_lingerTimer->cancel();
        releaseObject(m_lingerTimer);
        m_lingerTimer = nullptr;
    }
    bound->removeSendFlow(m_flowId, this);
    releaseSessionUse();
    releaseObject(this);
}

// Starts once a closed flow's queue is empty. The flow gives up its use of the session now but
// stays registered there until onLinger; the kLingering flag keeps this from happening twice.
void SendFlow::checkLinger()
{
    Session* bound = session();
    if ((m_flags & (kOpen | kLingering)) || !bound || !bound->isOpen() || m_queue.count() > 0)
        return;
    m_flags |= kLingering;
    stopProbe();
    m_lingerTimer = instance()->addTimer(kLingerTime, 0, onLinger, this, false);
    releaseSessionUse();
}

// Ends the linger by taking the flow out of its session. The field is cleared first so that the
// destructor does not cancel the timer again, and the flow is held because the removal may drop
// its last other reference.
void SendFlow::onLinger(CallbackTimer* timer, int32_t now, void* user)
{
    (void)now;
    auto* self = static_cast<SendFlow*>(user);
    if (self->m_lingerTimer == timer) {
        self->m_lingerTimer = nullptr;
        timer->cancel();
    }
    retainObject(self);
    if (self->session())
        self->session()->removeSendFlow(self->m_flowId, self);
    releaseObject(timer);
    releaseObject(self);
}

// Balances the addUser in bindSession exactly once; the flag is cleared before the release so that
// a nested call does nothing.
void SendFlow::releaseSessionUse()
{
    if (!m_usesSession)
        return;
    m_usesSession = false;
    if (session())
        session()->releaseUser();
}

// --- Writable notifications ---

void SendFlow::checkWritable()
{
    if (!(m_flags & kWantsWritable) || (m_flags & kWritablePending) || !isWritable())
        return;
    // Allows one job at a time. The reference taken here belongs to that job and is released at
    // the end of runWritableJob.
    m_flags |= kWritablePending;
    retainObject(this);
    instance()->post(RtmfpInstance::kWritableJob, this, false, 0);
}

void SendFlow::runWritableJob()
{
    bool again = true;
    // The listener may write or close the flow during its callback, so the conditions are tested
    // again each round. It is called until it returns false or the buffer is full; in the latter
    // case the wish stays set for a later checkWritable.
    while (again && (m_flags & kWantsWritable) && isWritable()) {
        again = listener()->onWritable(this, userData());
        if (again)
            m_flags |= kWantsWritable;
        else
            m_flags &= ~kWantsWritable;
    }
    // Cleared only after the loop, so a request made inside the callback does not post a second
    // job.
    m_flags &= ~kWritablePending;
    releaseObject(this);
}

// --- Opening and binding ---

namespace {

struct OpenStep {
    SendFlow* flow;
    RtmfpInstance* instance;
    int32_t delay;
    int32_t stagger;
};

} // namespace

// Binds at once if a fitting session is open; otherwise joins the waiting flows and starts or
// joins attempts, whose outcome arrives through the onSession methods. A flow that is bound or
// closed is left alone.
void SendFlow::startOpen(const IndexedList* addresses, int32_t firstDelay, int32_t stagger)
{
    if (session() || !(m_flags & kOpen))
        return;
    RtmfpInstance* endpoint = instance();
    // Towards a discriminator only its own sessions count: another peer may sit at an address.
    Session* existing
        = m_discriminator ? endpoint->findSession(m_discriminator, nullptr) : endpoint->findSession(nullptr, addresses);
    if (existing && existing->isOpen()) {
        bindSession(existing);
        return;
    }
    endpoint->addWaitingFlow(this);
    int32_t delay = firstDelay;
    if (m_discriminator) {
        // Flows towards the same discriminator share one opening session, and each adds its
        // candidate addresses to it.
        Session* opening = retainObject(endpoint->findOpening(m_discriminator));
        if (!opening) {
            opening = endpoint->newSession();
            if (!opening || !opening->open(m_discriminator->data(), m_discriminator->length())) {
                if (opening)
                    opening->close(Session::kAbort);
                releaseObject(opening);
                return;
            }
        }
        // The user count is raised only when the session is new to the set, so one release per
        // entry in releaseTriedSessions balances it.
        if (!m_triedSessions.find(opening) && m_triedSessions.insert(opening))
            opening->addUser();
        if (addresses) {
            // Staggers the attempts: with a first delay of 0 and a stagger of 250, three addresses
            // are tried at 0, 250 and 500 ms.
            for (int32_t h = addresses->next(0); h > 0; h = addresses->next(h)) {
                opening->addCandidateAddress(*static_cast<NetAddress*>(addresses->objectAt(h)), delay);
                delay += stagger;
            }
        }
        releaseObject(opening);
        return;
    }
    if (!addresses)
        return;
    // Without a discriminator each address gets its own attempt, since different peers may answer.
    // An address tried before is skipped and does not lengthen the delay.
    for (int32_t h = addresses->next(0); h > 0; h = addresses->next(h)) {
        auto* address = static_cast<NetAddress*>(addresses->objectAt(h));
        if (m_triedAddresses.find(address))
            continue;
        auto* copy = new NetAddress();
        copy->copyFrom(address);
        m_triedAddresses.insert(copy);
        releaseObject(copy);
        Session* opening = endpoint->sessionAtAddress(*address);
        // Only a session still in its handshake can be joined; one in another state is replaced by
        // a new attempt.
        if (opening && opening->state() != Session::kOpening && opening->state() != Session::kKeyingSent)
            opening = nullptr;
        // Gives a session found here a reference like the one newSession hands over, so both paths
        // end in the same release.
        retainObject(opening);
        if (!opening) {
            opening = endpoint->newSession();
            if (!opening || !opening->open(nullptr, 0)) {
                if (opening)
                    opening->close(Session::kAbort);
                releaseObject(opening);
                continue;
            }
        }
        opening->addCandidateAddress(*address, delay);
        if (!m_triedSessions.find(opening) && m_triedSessions.insert(opening))
            opening->addUser();
        releaseObject(opening);
        delay += stagger;
    }
}

bool SendFlow::bindSession(Session* target)
{
    if (!target || session())
        return false;
    retainObject(this);
    // Taken before the tried sessions are released: the target is often one of them, and its user
    // count must not fall to zero in between.
    target->addUser();
    m_usesSession = true;
    bool registered = target->registerSendFlow(this);
    releaseTriedSessions(nullptr);
    m_triedAddresses.clear();
    instance()->removeWaitingFlow(this);
    if (!registered) {
        m_usesSession = false;
        target->releaseUser();
        fail();
        releaseObject(this);
        return false;
    }
    // A writable request made while the flow was still opening can be met now.
    checkWritable();
    if (m_queue.count() > 0)
        askForSlot();
    releaseObject(this);
    return true;
}

void SendFlow::fail()
{
    // Read before close clears it: the listener hears of the failure only if the flow was still
    // open and has been handed out, with code 0.
    bool wasOpen = m_flags & kOpen;
    close();
    if (wasOpen && (m_flags & kHandedOut))
        listener()->onSendFlowClosed(this, userData(), 0);
}

void SendFlow::releaseTriedSessions(Session* except)
{
    // Works on a copy with the set already emptied, so a close report arriving while a user is
    // released does not find the session and fail the flow. The exception goes back in without
    // another addUser, because its count was never given up.
    IndexedList tried(retainCallback, releaseCallback);
    m_triedSessions.copyToList(&tried);
    m_triedSessions.clear();
    for (int32_t h = tried.next(0); h > 0; h = tried.next(h)) {
        auto* attempt = static_cast<Session*>(tried.objectAt(h));
        if (attempt == except)
            m_triedSessions.insert(attempt);
        else
            attempt->releaseUser();
    }
}

void SendFlow::onSessionProgress(
    Session* reached, Session* existing, const DataBuffer* discriminator, const NetAddress* address)
{
    if (session() || !reached)
        return;
    // A session belongs to this flow if the flow tried it or if its far certificate matches the
    // wanted discriminator.
    auto mine = [this](Session* candidate) {
        return m_triedSessions.find(candidate)
            || (m_discriminator
                && candidate->matchesFarCertificate(m_discriminator->data(), m_discriminator->length()));
    };
    bool sameTarget = m_discriminator && discriminator && discriminator->equals(m_discriminator);
    bool triedAddress = address && m_triedAddresses.find(address);
    if (!mine(reached) && !sameTarget && !triedAddress)
        return;
    // Normally the session reached, but if that is not open yet and an existing one that fits is
    // further along, the flow follows the existing one.
    Session* target = reached;
    if (!reached->isOpen() && existing && mine(existing)
        && (existing->state() == Session::kKeyingSent || existing->state() == Session::kOpen))
        target = existing;
    retainObject(this);
    if (target->isOpen()) {
        bindSession(target);
    } else {
        // Narrows the attempts to one: if A, B and C were tried and B makes progress, A and C lose
        // this flow as a user and B stays until it opens or closes.
        if (!m_triedSessions.find(target) && m_triedSessions.insert(target))
            target->addUser();
        releaseTriedSessions(target);
    }
    releaseObject(this);
}

void SendFlow::onSessionOpened(Session* opened)
{
    if (session() || !opened || !opened->isOpen())
        return;
    // Addresses are not compared here; the session must have been tried by this flow or match its
    // discriminator.
    bool fits = m_triedSessions.find(opened)
        || (m_discriminator && opened->matchesFarCertificate(m_discriminator->data(), m_discriminator->length()));
    if (fits)
        bindSession(opened);
}

void SendFlow::onSessionClosed(Session* closed)
{
    if (session() || !closed || !m_triedSessions.find(closed))
        return;
    retainObject(this);
    m_triedSessions.removeExact(closed);
    // One failed attempt does not fail the flow: with three tried sessions, only the close of the
    // third does.
    if (m_triedSessions.count() == 0) {
        instance()->removeWaitingFlow(this);
        fail();
    }
    releaseObject(this);
}

} // namespace tapestry
