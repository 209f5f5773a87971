/*
 * Receives the fragments of one flow, joins them into messages, hands these to the listener and
 * reports progress to the sender. onFragment records the sequence in m_received, stores the
 * payload in m_fragments, moves m_cumulativeAck forward and then delivers what is ready.
 * m_received holds what arrived beyond a gap, while m_fragments holds payload not yet delivered,
 * whose weight sets the advertised room. Payload is kept from accept until close. Listener calls
 * can close or release the flow, so methods that make them hold a reference to it and check the
 * flags again afterwards.
 */
#include "runtime/rtmfp/ReceiveFlow.h"

#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstring>

namespace tapestry {

namespace {

// Weighs a fragment by its payload, so totalWeight is the number of bytes held and can be compared
// with m_bufferCapacity.
int32_t heldWeight(RefCountedObject* object)
{
    return static_cast<int32_t>(static_cast<ReceivedFragment*>(object)->data.length());
}

// State for the range callback in writeAcknowledgement: where to write, the end of the last range
// written and the bytes still free in the packet.
struct RangeWriter {
    DataBuffer* body;
    uint64_t previousEnd;
    uint32_t room;
};

} // namespace

// The metadata reference passes to the flow and is given back by releaseMetadata; the return flow
// gets a reference of its own.
ReceiveFlow::ReceiveFlow(Session* session, uint64_t flowId, SendFlow* returnFlow, FlowMetadata* metadata, bool decoded)
    : Flow(session->instance(), session->instance()->listener(), static_cast<uint32_t>(session->instance()->now()))
    , m_flowId(flowId)
    , m_metadata(metadata)
    , m_returnFlow(retainObject(returnFlow))
    , m_fragments(retainCallback, releaseCallback, heldWeight)
    , m_flags(static_cast<uint8_t>(kNotAccepted | (decoded ? kMetadataDecoded : 0)))
{
    setSession(session);
}

ReceiveFlow::~ReceiveFlow()
{
    // The timers carry this flow as their user pointer, so they must be cancelled before it goes
    // away.
    stopTimer(&m_exceptionTimer);
    stopTimer(&m_lingerTimer);
    m_fragments.clear();
    releaseMetadata();
    releaseObject(m_returnFlow);
}

// Decoded metadata goes back to the codec, other metadata is released directly. The member is
// cleared first, so the destructor finds nothing to release after onSessionClosed has been here.
void ReceiveFlow::releaseMetadata()
{
    FlowMetadata* metadata = m_metadata;
    m_metadata = nullptr;
    if (metadata && (m_flags & kMetadataDecoded))
        instance()->metadataCodec()->release(metadata);
    else
        releaseObject(metadata);
}

void ReceiveFlow::stopTimer(CallbackTimer** slot)
{
    if (!*slot)
        return;
    CallbackTimer* timer = *slot;
    *slot = nullptr;
    timer->cancel();
    releaseObject(timer);
}

// A return flow that is no longer open stays retained but is reported as null.
SendFlow* ReceiveFlow::returnFlow() const { return m_returnFlow && m_returnFlow->isOpen() ? m_returnFlow : nullptr; }

// --- Accepting ---

void ReceiveFlow::offer()
{
    // The listener may drop other references to the flow during the call.
    retainObject(this);
    listener()->onIncomingFlow(this);
    // Acceptance has to happen inside the callback: a listener that returns without calling accept
    // has refused the flow.
    if (m_flags & kNotAccepted)
        close();
    releaseObject(this);
}

bool ReceiveFlow::accept(uint32_t bufferCapacity, void* data, int32_t mode)
{
    // Works once, since success clears kNotAccepted. The mode check relies on kInOrder and kHold
    // being the lowest and highest modes.
    if (!(m_flags & kNotAccepted) || mode < kInOrder || mode > kHold)
        return false;
    m_flags = static_cast<uint8_t>((m_flags & ~kNotAccepted) | kAccepted);
    m_bufferCapacity = bufferCapacity;
    setUserData(data);
    m_mode = mode;
    return true;
}

bool ReceiveFlow::setDeliveryMode(int32_t mode)
{
    if (!(m_flags & kAccepted) || mode < kInOrder || mode > kHold)
        return false;
    if (mode != m_mode) {
        m_mode = mode;
        // This reference belongs to the posted job and is released at the end of runDeliveryJob.
        // Posting it keeps the listener from being called inside setDeliveryMode.
        retainObject(this);
        instance()->post(RtmfpInstance::kReceiveFlowJob, this, false, 0);
    }
    return true;
}

void ReceiveFlow::runDeliveryJob()
{
    int32_t before = m_fragments.totalWeight();
    if (m_flags & kAccepted)
        deliver(nullptr);
    // A changed weight means that delivery freed buffer space, which the sender learns of through
    // a new acknowledgement.
    if (m_fragments.totalWeight() != before && session()) {
        requestAck();
        session()->scheduleAck(this);
    }
    releaseObject(this);
}

void ReceiveFlow::requestAck()
{
    if (session())
        session()->requestImmediateAck();
}

// --- Fragments ---

bool ReceiveFlow::onFragment(
    uint8_t chunkFlags, const uint8_t* data, uint32_t length, uint64_t sequence, uint64_t forward, int32_t now)
{
    retainObject(this);
    // Acknowledges at once while there is a gap, or when the last acknowledgement offered fewer
    // than 2 blocks and the sender may be short of room.
    if (!m_received.isEmpty() || m_lastAdvertised < 2)
        requestAck();
    // Nothing can follow the final sequence; such a fragment is refused before it is recorded or
    // its forward value is used.
    if ((m_flags & kFinalSeen) && sequence > m_finalSequence) {
        releaseObject(this);
        return false;
    }
    bool duplicate = sequence <= m_cumulativeAck;
    if (!duplicate) {
        // Comparing with the last range first spares the search for a fragment newer than
        // everything received.
        SequenceRange* last = m_received.lastRange();
        duplicate = last && sequence <= last->last && m_received.contains(sequence);
    }
    // Beyond the advertised buffer or too far ahead: dropped unrecorded, so the sender sends it again.
    bool overflow = sequence - m_cumulativeAck > kMaxAhead
        || ((m_flags & kAccepted) && static_cast<uint64_t>(m_fragments.totalWeight()) + length > m_bufferCapacity);
    ReceivedFragment* latest = nullptr;
    // Tested before overflow, because for a sequence below m_cumulativeAck the unsigned difference
    // there wraps to a huge number.
    if (duplicate) {
        requestAck();
    } else if (overflow) {
        requestAck();
    } else if ((chunkFlags & 0x03) != 0x02) {
        // A chunk with bit 0x02 but not 0x01 does not get here: it is neither recorded nor stored,
        // and just its forward value counts. Before acceptance the sequence is recorded but the
        // payload is not kept.
        m_received.add(sequence);
        recordTraffic(length, 1, 0, static_cast<uint32_t>(now));
        if (m_flags & kAccepted) {
            // A positive result is the first fragment of a message this one completed. It is
            // retained because deliver may take it off the list before looking at it.
            int32_t completed = store(chunkFlags, data, length, sequence);
            if (completed > 0)
                latest = retainObject(at(completed));
        }
    }
    // Applied for duplicates and dropped fragments too, since the forward value does not depend on
    // the payload.
    applyForward(forward, now);
    if ((chunkFlags & 0x01) && !(m_flags & kFinalSeen)) {
        m_finalSequence = sequence;
        m_flags |= kFinalSeen;
        requestAck();
    }
    if (m_received.isEmpty() && (m_flags & kFinalSeen) && !(m_flags & kComplete)) {
        m_flags |= kComplete;
        // The flow stays with its session for kCompleteLinger after completion; onLingerEnd then
        // removes it.
        m_lingerTimer = instance()->addTimer(kCompleteLinger, 0, onLingerEnd, this, false);
        if (m_usesSession && session()) {
            // Cleared first, so the session's user is given up once.
            m_usesSession = false;
            session()->releaseUser();
        }
    }
    if (m_flags & kAccepted)
        deliver(latest);
    releaseObject(latest);
    if (m_flags & kClosedHere)
        m_flags |= kDataAfterClose;
    if (!m_received.isEmpty() || !(m_flags & kAccepted))
        requestAck();
    releaseObject(this);
    return true;
}

// Inserts the fragment in sequence order and joins it to its neighbours. Returns the handle of a
// message's first fragment when this one completes it, else 0, which also covers a failed copy or
// insertion.
int32_t ReceiveFlow::store(uint8_t chunkFlags, const uint8_t* data, uint32_t length, uint64_t sequence)
{
    auto* fragment = new ReceivedFragment();
    if (length && !fragment->data.append(data, length)) {
        releaseObject(fragment);
        return 0;
    }
    fragment->sequence = sequence;
    // These bits give the place in the message: 0x00 is a whole message, 0x10 its beginning, 0x20
    // its end, and 0x30 a middle part, which gets no flag.
    uint8_t control = chunkFlags & 0x30;
    // Marked as a whole message so that it joins no neighbour; deliverMessage later removes it
    // without calling the listener.
    if (chunkFlags & 0x02)
        fragment->flags = ReceivedFragment::kAbandoned | ReceivedFragment::kBegins | ReceivedFragment::kEnds
            | ReceivedFragment::kComplete;
    else if (control == 0x00)
        fragment->flags = ReceivedFragment::kBegins | ReceivedFragment::kEnds | ReceivedFragment::kComplete;
    else if (control == 0x10)
        fragment->flags = ReceivedFragment::kBegins;
    else if (control == 0x20)
        fragment->flags = ReceivedFragment::kEnds;
    if (chunkFlags & 0x01)
        fragment->flags |= ReceivedFragment::kFinal;
    fragment->runLength = length;
    // Searches from the tail, so a fragment that arrives in order finds its place at once. Handle
    // 0 stands for the position outside the list: previous(0) is the last entry and next(0) the
    // first.
    int32_t before = m_fragments.previous(0);
    while (before > 0 && at(before)->sequence > sequence)
        before = m_fragments.previous(before);
    int32_t handle = m_fragments.insertAfter(fragment, before);
    // The list holds its own reference, so fragment stays usable below once the insertion has
    // succeeded.
    releaseObject(fragment);
    if (handle <= 0)
        return 0;
    // A new fragment is a run of one, being its own first and last.
    fragment->firstHandle = handle;
    fragment->lastHandle = handle;
    if (fragment->flags & ReceivedFragment::kComplete)
        return handle;
    bool completed = false;
    if (!(fragment->flags & ReceivedFragment::kBegins))
        completed = merge(m_fragments.previous(handle), handle);
    // Overwriting completed loses nothing: a fragment that reaches this does not end its message,
    // so the left join cannot have completed it. With 5 beginning and 7 ending a message, the
    // arrival of 6 joins 5 to 6, then 5 to 7, and returns the handle of 5.
    if (!(fragment->flags & ReceivedFragment::kEnds))
        completed = merge(handle, m_fragments.next(handle));
    return completed ? fragment->firstHandle : 0;
}

// Joins two neighbouring runs without walking them. The first fragment knows the run's last handle
// and total length, and the last knows the first handle; those inside may hold outdated values.
// Callers therefore pass the last of the left run and the first of the right.
bool ReceiveFlow::merge(int32_t leftLast, int32_t rightFirst)
{
    if (leftLast <= 0 || rightFirst <= 0)
        return false;
    ReceivedFragment* left = at(leftLast);
    ReceivedFragment* right = at(rightFirst);
    // Runs join only inside one message: never across an end or before a beginning.
    if (right->sequence != left->sequence + 1 || (left->flags & ReceivedFragment::kEnds)
        || (right->flags & ReceivedFragment::kBegins))
        return false;
    ReceivedFragment* first = at(left->firstHandle);
    ReceivedFragment* last = at(right->lastHandle);
    int32_t firstHandle = left->firstHandle;
    first->lastHandle = right->lastHandle;
    last->firstHandle = firstHandle;
    // The total is kept on the first fragment, where deliverMessage reads it to size the buffer.
    first->runLength += right->runLength;
    if ((first->flags & ReceivedFragment::kBegins) && (last->flags & ReceivedFragment::kEnds)) {
        first->flags |= ReceivedFragment::kComplete;
        return true;
    }
    return false;
}

// Moves the cumulative acknowledgement up to forward, counts what was skipped as lost, then takes
// in a received range that now adjoins it.
void ReceiveFlow::applyForward(uint64_t forward, int32_t now)
{
    if (forward > m_cumulativeAck) {
        struct Count {
            uint64_t from;
            uint64_t to;
            uint64_t seen;
        } count { m_cumulativeAck + 1, forward, 0 };
        m_received.forEachRange(
            [](uint64_t first, uint64_t last, void* user) {
                auto* c = static_cast<Count*>(user);
                // Returning 0 ends the walk: this range starts beyond the part being counted.
                if (first > c->to)
                    return 0;
                uint64_t a = first > c->from ? first : c->from;
                uint64_t b = last < c->to ? last : c->to;
                if (a <= b)
                    c->seen += b - a + 1;
                return 1;
            },
            &count);
        // From 10 with forward 15 and 12 to 13 received, 5 - 2 = 3 are lost: 11, 14 and 15.
        uint64_t lost = forward - m_cumulativeAck - count.seen;
        if (lost)
            recordTraffic(0, 0, lost, static_cast<uint32_t>(now));
        m_cumulativeAck = forward;
    }
    if (m_cumulativeAck > 0)
        m_received.removeRange(0, m_cumulativeAck);
    // With the acknowledgement at 15, a first range of 16 to 18 moves it to 18 and is no longer
    // needed as a range.
    SequenceRange* first = m_received.firstRange();
    if (first && first->first <= m_cumulativeAck + 1) {
        m_cumulativeAck = first->last;
        m_received.removeRange(first->first, first->last);
    }
}

// --- Delivery ---

void ReceiveFlow::removeRun(int32_t firstHandle)
{
    // Read before the loop, which removes the first fragment that holds it; in the same way the
    // next handle is read before each removal.
    int32_t last = at(firstHandle)->lastHandle;
    int32_t handle = firstHandle;
    while (handle > 0) {
        int32_t following = m_fragments.next(handle);
        bool end = handle == last;
        m_fragments.removeAt(handle);
        if (end)
            break;
        handle = following;
    }
}

void ReceiveFlow::deliverMessage(int32_t firstHandle)
{
    // Retained because the fragment's data and sequence are still needed after the list has let go
    // of it.
    ReceivedFragment* first = retainObject(at(firstHandle));
    FlowListener* to = listener();
    if (first->lastHandle == firstHandle) {
        // Taken off before the listener runs, so a delivery started from the callback cannot hand
        // over the same message again.
        m_fragments.removeAt(firstHandle);
        if (!(first->flags & ReceivedFragment::kAbandoned))
            to->onMessage(this, userData(), first->data.data(), first->data.length(), first->sequence, 1);
        releaseObject(first);
        return;
    }
    // This buffer belongs to the instance and is reused for later messages, so a listener has to
    // copy what it wants to keep.
    DataBuffer& buffer = instance()->reassemblyBuffer();
    uint32_t total = first->runLength;
    bool abandoned = total > 0 && !buffer.setLength(total);
    uint32_t offset = 0;
    uint32_t count = 0;
    int32_t last = first->lastHandle;
    int32_t handle = firstHandle;
    while (handle > 0) {
        ReceivedFragment* fragment = at(handle);
        int32_t following = m_fragments.next(handle);
        bool end = handle == last;
        abandoned |= (fragment->flags & ReceivedFragment::kAbandoned) != 0;
        uint32_t n = fragment->data.length();
        // Once abandoned, the loop goes on just to take the remaining fragments off the list. The
        // length test keeps the copy inside the buffer.
        if (abandoned || n > total - offset)
            abandoned = true;
        else if (n)
            std::memcpy(buffer.data() + offset, fragment->data.data(), n);
        offset += abandoned ? 0 : n;
        ++count;
        m_fragments.removeAt(handle);
        if (end)
            break;
        handle = following;
    }
    if (!abandoned)
        to->onMessage(this, userData(), buffer.data(), offset, first->sequence, count);
    releaseObject(first);
}

// Delivers the first held message when it may go; false when delivery stops.
bool ReceiveFlow::deliverFirst(bool inOrder)
{
    (void)inOrder;
    int32_t handle = m_fragments.next(0);
    if (handle <= 0 || m_mode == kHold)
        return false;
    ReceivedFragment* first = at(handle);
    if (!(first->flags & ReceivedFragment::kComplete)) {
        // With the last fragment below the acknowledgement, the sequence after it is already
        // settled, so the missing part cannot come any more. A run of 5 to 6 still incomplete at
        // an acknowledgement of 7 is dropped, and the messages behind it can move up.
        if (at(first->lastHandle)->sequence < m_cumulativeAck) {
            removeRun(handle);
            return true;
        }
        return false;
    }
    // A message beyond a gap waits until the gap is filled or skipped, except in kAsComplete.
    if (first->sequence > m_cumulativeAck && m_mode != kAsComplete)
        return false;
    deliverMessage(handle);
    return true;
}

void ReceiveFlow::deliver(ReceivedFragment* latest)
{
    retainObject(this);
    // kAccepted is read again each time because the listener may close the flow during a message.
    while ((m_flags & kAccepted) && deliverFirst(true)) { }
    // In kAsComplete a message can be complete behind an unfinished first one, where the loop
    // above does not reach it.
    if (latest && (m_flags & kAccepted) && m_mode != kHold && (latest->flags & ReceivedFragment::kComplete)
        && (m_mode == kAsComplete || latest->sequence <= m_cumulativeAck)) {
        int32_t handle = latest->firstHandle;
        // The loop may have delivered the message already and its handle may now name another
        // fragment, so the object is compared as well.
        if (m_fragments.isValid(handle) && handle > 0 && at(handle) == latest)
            deliverMessage(handle);
    }
    // The final message has been handed over. Closing first clears kAccepted, so the listener gets
    // this end, with 0, a single time.
    if ((m_flags & kAccepted) && (m_flags & kComplete) && m_fragments.count() == 0) {
        close();
        listener()->onReceiveFlowClosed(this, userData(), 0);
    }
    releaseObject(this);
}

// --- Acknowledgements ---

uint32_t ReceiveFlow::advertisedBlocks() const
{
    // Capacity is rounded up to blocks of 1024 bytes and use is rounded down: 65536 bytes with
    // 3000 held gives 64 - 2 = 62. The 64-bit sum keeps a large capacity from wrapping.
    uint64_t capacityBlocks = (static_cast<uint64_t>(m_bufferCapacity) + 1023) / 1024;
    if (capacityBlocks > 0x3fffff)
        capacityBlocks = 0x3fffff;
    uint64_t usedBlocks = static_cast<uint32_t>(m_fragments.totalWeight()) / 1024;
    if (capacityBlocks > usedBlocks)
        return static_cast<uint32_t>(capacityBlocks - usedBlocks);
    // A full buffer still offers one block, unless the capacity is 0 or the mode is kHold.
    return m_bufferCapacity > 0 && m_mode != kHold ? 1 : 0;
}

bool ReceiveFlow::writeAcknowledgement(PacketState& packet)
{
    uint32_t advertised = advertisedBlocks();
    DataBuffer exception;
    // A flow that was refused or closed before completion sends its exception along with each
    // acknowledgement.
    if (!(m_flags & (kAccepted | kComplete))) {
        appendVlu(m_flowId, &exception);
        appendVlu(m_exceptionCode, &exception);
    }
    DataBuffer body;
    appendVlu(m_flowId, &body);
    appendVlu(advertised, &body);
    appendVlu(m_cumulativeAck, &body);
    // Checked before anything is written, so a packet that is too full is left unchanged. Each
    // chunk is counted with 3 bytes besides its body.
    uint32_t needed = 3 + body.length() + (exception.length() ? 3 + exception.length() : 0);
    if (packet.room() < needed)
        return false;
    // As many ranges as the packet has room for: a sender learns of the rest from a later one.
    RangeWriter writer { &body, m_cumulativeAck, packet.room() - needed };
    m_received.forEachRange(
        [](uint64_t first, uint64_t last, void* user) {
            auto* w = static_cast<RangeWriter*>(user);
            if (first < w->previousEnd + 2)
                return 0;
            uint8_t bytes[20];
            // Ranges are written as distances: after an acknowledgement of 10, the range 13 to 15
            // becomes 1 and 2. At least one sequence is missing in between, hence the 2; the check
            // above keeps the subtraction from wrapping.
            uint32_t n = encodeVlu(first - w->previousEnd - 2, bytes);
            n += encodeVlu(last - first, bytes + n);
            if (n > w->room)
                return 0;
            w->body->append(bytes, n);
            w->room -= n;
            w->previousEnd = last;
            return 1;
        },
        &writer);
    if (exception.length()
        && !(packet.beginChunk(Session::kFlowException) && packet.appendToChunk(exception.data(), exception.length())))
        return false;
    if (!packet.beginChunk(Session::kAckRanges) || !packet.appendToChunk(body.data(), body.length()))
        return false;
    // Kept for onFragment, which acknowledges at once while this is below 2.
    m_lastAdvertised = advertised;
    return true;
}

// --- Closing ---

void ReceiveFlow::close()
{
    if (m_flags & kClosedHere)
        return;
    bool wasAccepted = !(m_flags & kNotAccepted);
    m_flags = static_cast<uint8_t>((m_flags & ~kAccepted) | kClosedHere);
    m_exceptionCode = 0;
    // No exception timer is needed for a complete flow or without an open session. A refused flow
    // reports its exception through writeAcknowledgement instead.
    if ((m_flags & kComplete) || !wasAccepted || !session() || !session()->isOpen())
        return;
    // Due at once, so the first exception goes out from the timer callback and not from within
    // close.
    m_exceptionTimer = instance()->addTimer(0, 0, onExceptionTimer, this, false);
}

void ReceiveFlow::onExceptionTimer(CallbackTimer* timer, int32_t now, void* user)
{
    auto* self = static_cast<ReceiveFlow*>(user);
    Session* bound = self->session();
    // Repeating ends when the session is gone or closed, the flow is complete, or kDataAfterClose
    // is set.
    if (!bound || !bound->isOpen() || (self->m_flags & (kComplete | kDataAfterClose))) {
        self->stopTimer(&self->m_exceptionTimer);
        return;
    }
    retainObject(self);
    uint8_t body[20];
    uint32_t n = encodeVlu(self->m_flowId, body);
    n += encodeVlu(self->m_exceptionCode, body + n);
    bound->sendChunk(Session::kFlowException, body, n);
    // Sending may have stopped this timer or unbound the session, so both are checked before it is
    // set again, two retransmission timeouts later.
    if (self->m_exceptionTimer == timer && self->session())
        timer->setDueTime(later(now, 2 * self->session()->retransmissionTimeout()));
    releaseObject(self);
}

void ReceiveFlow::onLingerEnd(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* self = static_cast<ReceiveFlow*>(user);
    // Removal from the session may drop the last other reference.
    retainObject(self);
    self->stopTimer(&self->m_lingerTimer);
    if (self->session())
        self->session()->removeReceiveFlow(self->m_flowId, self);
    releaseObject(self);
}

void ReceiveFlow::onSessionClosed()
{
    retainObject(this);
    // Nothing of the flow may stay on the instance's timer list once its session is gone.
    stopTimer(&m_lingerTimer);
    // Both timers stop before the listener is told, since its callback may release the flow's
    // other references.
    stopTimer(&m_exceptionTimer);
    if (m_flags & kAccepted) {
        // Closing clears kAccepted before the listener hears of the end, reported here with 1
        // where deliver uses 0.
        close();
        listener()->onReceiveFlowClosed(this, userData(), 1);
    } else {
        close();
    }
    // close may have started this timer again if the session still counted as open.
    stopTimer(&m_exceptionTimer);
    // The flow may outlive its instance (and the codec): the metadata goes back now.
    releaseMetadata();
    releaseObject(this);
}

void ReceiveFlow::onAddressChanged()
{
    if (m_flags & kAccepted)
        listener()->onReceiveFlowAddressChanged(this, userData());
}

} // namespace tapestry
