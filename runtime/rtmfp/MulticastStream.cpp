/*
 * Receives, stores and redistributes the numbered fragments of one multicast stream among the
 * neighbours of a group. Data messages reach storeFragment through a neighbour, enter the window
 * map and are pushed on; availability messages create entries without data, which the fetch timer
 * later requests from a neighbour that has them. The stream owns its neighbours through
 * m_neighbors while each neighbour retains the stream, so closing a neighbour is what breaks that
 * cycle. One-shot timers, re-armed by their own handlers, drive availability, fetching, push masks
 * and the dropping of old fragments. The order vectors hold plain pointers and decide who is tried
 * first.
 */
#include "runtime/rtmfp/MulticastStream.h"

#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>

namespace tapestry {

namespace {

// Second entry of the limits pairs given to fragment and request writes, next to the lifetime in
// milliseconds.
constexpr int32_t kNeverAgain = -1;

// Subtracts as unsigned so that a clock passing the int32 limit still gives a small difference:
// now = -2147483648 and then = 2147483647 yield 1. The result is negative when then lies ahead,
// and callers also use it the other way round, as elapsedSince(due, now()), for the time left.
int32_t elapsedSince(int32_t now, int32_t then)
{
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

// Keeps a stream alive across calls that may hand its last reference away.
class Hold {
public:
    explicit Hold(RefCountedObject* object)
        : m_object(retainObject(object))
    {
    }
    ~Hold() { releaseObject(m_object); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    RefCountedObject* m_object;
};

} // namespace

// Adapts a member function to the timer callback signature. The hold is needed because the
// handler, close for instance, can lead to the last outside reference being dropped while it is
// still running.
template <void (MulticastStream::*Run)()> void MulticastStream::fire(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* stream = static_cast<MulticastStream*>(user);
    Hold hold(stream);
    (stream->*Run)();
}

// --- Wire forms ---

bool parseMulticastData(const uint8_t* data, uint32_t length, MulticastDataMessage* out)
{
    // The shortest message is a flags byte and a one-byte sequence number, with an empty payload.
    if (!data || length < 2)
        return false;
    const uint8_t* end = data + length;
    const uint8_t* p = data + 1;
    out->flags = data[0];
    uint32_t used = decodeVlu(p, &out->sequence, end);
    if (!used)
        return false;
    p += used;
    out->fragmentsFollowing = 0;
    // The count of following fragments is on the wire only when its flag is set. An 8-byte message
    // with the flag, sequence 5 and count 2 spends one byte on each of the three, leaving a 5-byte
    // payload.
    if (out->flags & MulticastFragment::kMoreFollow) {
        used = decodeVlu32(p, &out->fragmentsFollowing, end);
        if (!used)
            return false;
        p += used;
    }
    // The payload points into the caller's message and is not copied, so it is usable only as long
    // as that buffer is.
    out->payload = p;
    out->length = static_cast<uint32_t>(end - p);
    return true;
}

// The reverse of parseMulticastData, appending to out. A nonzero count forces the flag on, since
// the reader looks for the count only when the flag is there; a flag that came in with a zero
// count still gets its count written. On failure out is cut back to its former length.
bool buildMulticastData(uint8_t flags, uint64_t sequence, uint32_t fragmentsFollowing, const uint8_t* payload,
    uint32_t length, DataBuffer* out)
{
    if (fragmentsFollowing)
        flags |= MulticastFragment::kMoreFollow;
    uint32_t before = out->length();
    bool ok = out->append(&flags, 1) && appendVlu(sequence, out)
        && (!(flags & MulticastFragment::kMoreFollow) || appendVlu(fragmentsFollowing, out))
        && (!length || out->append(payload, length));
    if (!ok)
        out->setLength(before);
    return ok;
}

// Reads the highest held number followed by a bitmap of the numbers below it, lowest bit first.
// The set is cleared before anything else, so a malformed message leaves it empty. Highest 10 with
// the bitmap byte 0x05 sets bits 0 and 2, which gives 9 and 7, so the set becomes 7, 9 and 10.
bool parseAvailability(const uint8_t* data, uint32_t length, SequenceSet* set)
{
    set->clear();
    if (!data || !length)
        return false;
    const uint8_t* end = data + length;
    uint64_t highest = 0;
    uint32_t used = decodeVlu(data, &highest, end);
    if (!used)
        return false;
    // Highest 0 is a valid message from a sender that holds nothing.
    if (!highest)
        return true;
    set->add(highest);
    const uint8_t* bitmap = data + used;
    uint64_t bits = static_cast<uint64_t>(end - bitmap) * 8;
    // The last limit, highest - 1, keeps the lowest number reached at 1: bit highest - 2 stands
    // for 1, and a further bit would stand for 0 and then wrap around.
    bits = std::min<uint64_t>({ bits, MulticastStream::kMaxAvailabilityBits, highest - 1 });
    // Runs of set bits become ranges: bit i stands for highest - 1 - i.
    uint64_t runStart = 0;
    bool inRun = false;
    for (uint64_t i = 0; i < bits; ++i) {
        bool set_ = bitmap[i / 8] & (1u << (i % 8));
        if (set_ && !inRun) {
            runStart = i;
            inRun = true;
        } else if (!set_ && inRun) {
            // Bit i is the first clear one, so the run ended at bit i - 1, which stands for
            // highest - i. Higher bits mean lower numbers, hence the run's end is the range's
            // first number.
            set->addRange(highest - i, highest - 1 - runStart);
            inRun = false;
        }
    }
    // A run that reaches the final bit has no clear bit after it to close it; bit bits - 1 stands
    // for highest - bits.
    if (inRun)
        set->addRange(highest - bits, highest - 1 - runStart);
    return true;
}

// Writes the message type and then the form parseAvailability reads. Holding 7, 9 and 10 gives
// highest 10, from 7 and 3 bits: 9 sets bit 0 and 7 sets bit 2, so the bitmap is 0x05. On failure
// out may keep a partial message.
bool buildAvailability(const SequenceSet& held, uint64_t windowStart, DataBuffer* out)
{
    // Works on a copy, because what lies before the peer's window is hidden from that peer only
    // and must stay in the held set.
    SequenceSet shown;
    shown.addAll(&held);
    if (windowStart)
        shown.removeRange(0, windowStart);
    uint8_t type = MulticastStream::kAvailability;
    uint64_t highest = shown.highest();
    if (!out->append(&type, 1) || !appendVlu(highest, out))
        return false;
    if (!highest)
        return true;
    // The bitmap reaches down to the lowest shown number but covers at most kMaxAvailabilityBits;
    // the comparison before the subtraction prevents an unsigned wrap when highest is small.
    uint64_t from = std::max<uint64_t>(shown.lowest(),
        highest > MulticastStream::kMaxAvailabilityBits ? highest - MulticastStream::kMaxAvailabilityBits : 0);
    uint32_t bits = static_cast<uint32_t>(highest - from);
    uint32_t start = out->length();
    if (!out->appendZeros(BitSet::byteCountFor(bits)))
        return false;
    uint8_t* bitmap = out->data() + start;
    const IndexedList& ranges = shown.ranges();
    for (int32_t h = ranges.next(0); h > 0; h = ranges.next(h)) {
        auto* range = static_cast<SequenceRange*>(ranges.objectAt(h));
        uint64_t first = std::max(range->first, from);
        // The highest number is already sent as a number and has no bit. A range holding only that
        // number ends up with first above last, and the loop condition skips it.
        uint64_t last = std::min(range->last, highest - 1);
        for (uint64_t n = first; n <= last && first <= last; ++n) {
            uint64_t i = highest - 1 - n;
            bitmap[i / 8] = static_cast<uint8_t>(bitmap[i / 8] | (1u << (i % 8)));
        }
    }
    return true;
}

// --- Fragments ---

MulticastFragment::~MulticastFragment()
{
    // The timer carries a plain pointer to this fragment, so it has to be cancelled before the
    // fragment goes away.
    if (fetchTimer) {
        fetchTimer->cancel();
        releaseObject(fetchTimer);
    }
    releaseObject(fetcher);
    releaseObject(data);
}

// --- The host's default neighbour ---

MulticastNeighbor* MulticastStreamHost::makeNeighbor(MulticastStream* stream, RefCountedObject* link)
{
    return new MulticastNeighbor(stream, link);
}

// --- Neighbours ---

MulticastNeighbor::MulticastNeighbor(MulticastStream* stream, RefCountedObject* link)
    : m_stream(retainObject(stream))
    , m_link(retainObject(link))
{
}

// Flow references last until here, not just until close, so the flow pointers stay valid in a
// closed neighbour that somebody still holds.
MulticastNeighbor::~MulticastNeighbor()
{
    releaseObject(m_controlOut);
    releaseObject(m_controlIn);
    releaseObject(m_dataOut);
    releaseObject(m_dataIn);
    releaseObject(m_link);
    releaseObject(m_stream);
}

// Takes the neighbour's incoming control flow, once. A flow that comes too late or as a second one
// is closed here, so the caller has nothing left to do with it. writeData depends on this flow
// being attached.
bool MulticastNeighbor::attachControlIn(ReceiveFlow* flow)
{
    if (!flow)
        return false;
    if (m_closed || m_controlIn || m_stream->isEnded()) {
        flow->close();
        return false;
    }
    m_controlIn = retainObject(flow);
    flow->setUserValue(kControlUserValue);
    flow->setUserData(this);
    return true;
}

// Unlike attachControlIn, a refused flow is not closed here and remains the caller's to deal with.
// A flow that is not open yet is accepted first, and the neighbour keeps it only if that succeeds.
bool MulticastNeighbor::attachDataIn(ReceiveFlow* flow)
{
    if (!flow || m_closed || m_dataIn || m_stream->isEnded())
        return false;
    if (!flow->isOpen() && !flow->accept(kDataBuffer, this, ReceiveFlow::kAsComplete))
        return false;
    m_dataIn = retainObject(flow);
    flow->setUserValue(kDataUserValue);
    flow->setUserData(this);
    flow->setWindow(m_stream->rateWindow());
    return true;
}

void MulticastNeighbor::onControlMessage(const uint8_t* data, uint32_t length)
{
    if (!m_closed)
        m_stream->onControlMessage(this, data, length);
}

// Returns 0 for a stored fragment, 1 for a duplicate and -1 for one refused, as storeFragment
// does.
int MulticastNeighbor::onDataMessage(const uint8_t* data, uint32_t length)
{
    return m_closed ? -1 : m_stream->onDataMessage(this, data, length);
}

// The closed flag goes up first so that a nested call returns at once. The hold keeps this object
// alive while onNeighborClosed releases the reference the stream's map had.
void MulticastNeighbor::close()
{
    if (m_closed)
        return;
    m_closed = true;
    Hold hold(this);
    closeFlows();
    m_stream->onNeighborClosed(this);
}

// Opens the outgoing control flow against the link's own flow and sends the stream's metadata as
// its first message. If the flow exists already the answer is true and the metadata is not sent
// again. False means there is no usable control, and neighborFor then leaves m_hasControl unset.
bool MulticastNeighbor::openControl(const DataBuffer& metadata)
{
    MulticastStreamHost* host = m_stream->host();
    ReceiveFlow* linkFlow = host->linkControlIn(m_link);
    if (!linkFlow || m_controlOut)
        return m_controlOut != nullptr;
    m_controlOut = host->openNeighborFlow(kControlKind, linkFlow, kSendBuffer, kPriority);
    if (!m_controlOut)
        return false;
    m_controlOut->setUserValue(kControlUserValue);
    m_controlOut->setUserData(this);
    m_controlOut->setWindow(m_stream->rateWindow());
    m_controlOut->associateWith(linkFlow);
    return m_controlOut->write(metadata.data(), metadata.length(), nullptr);
}

bool MulticastNeighbor::writeControl(const uint8_t* data, uint32_t length, const int32_t* limits)
{
    return m_controlOut && m_controlOut->write(data, length, limits);
}

bool MulticastNeighbor::writeData(const uint8_t* data, uint32_t length, const int32_t* limits)
{
    if (!m_dataOut) {
        // The data flow is opened with the first fragment and is tied to the neighbour's incoming
        // control flow, so nothing can be sent before that flow has been attached.
        if (!m_controlIn)
            return false;
        m_dataOut = m_stream->host()->openNeighborFlow(kDataKind, m_controlIn, kSendBuffer, kPriority);
        if (!m_dataOut)
            return false;
        m_dataOut->setUserValue(kDataUserValue);
        m_dataOut->setUserData(this);
        m_dataOut->setWindow(m_stream->rateWindow());
        m_dataOut->associateWith(m_controlIn);
    }
    return m_dataOut->write(data, length, limits);
}

uint32_t MulticastNeighbor::controlSrtt() const { return m_controlOut ? m_controlOut->srtt() : kNoRoundTrip; }

// Falls back to the control flow's round trip and then to 0, because sendFragment adds the result
// to a lifetime and 0 adds nothing. controlSrtt reports kNoRoundTrip instead, as fetch compares it
// with a deadline.
uint32_t MulticastNeighbor::dataSrtt() const
{
    return m_dataOut ? m_dataOut->srtt() : (m_controlOut ? m_controlOut->srtt() : 0);
}

uint32_t MulticastNeighbor::retransmitTimeout() const { return m_controlOut ? m_controlOut->retransmitTimeout() : 0; }

// The order is data out, control out, data in, control in; a flow that does not exist counts as 0.
void MulticastNeighbor::rates(uint32_t now, double out[4]) const
{
    out[0] = m_dataOut ? m_dataOut->bytesPerSecond(now) : 0;
    out[1] = m_controlOut ? m_controlOut->bytesPerSecond(now) : 0;
    out[2] = m_dataIn ? m_dataIn->bytesPerSecond(now) : 0;
    out[3] = m_controlIn ? m_controlIn->bytesPerSecond(now) : 0;
}

void MulticastNeighbor::closeFlows()
{
    // The flows may outlive this neighbour (a send flow lingers): none keeps pointing at it.
    for (Flow* flow : { static_cast<Flow*>(m_controlOut), static_cast<Flow*>(m_controlIn),
             static_cast<Flow*>(m_dataOut), static_cast<Flow*>(m_dataIn) }) {
        // User data that no longer points here belongs to somebody else and is left alone.
        if (flow && flow->userData() == this)
            flow->setUserData(nullptr);
    }
    if (m_controlOut)
        m_controlOut->close();
    if (m_controlIn)
        m_controlIn->close();
    if (m_dataOut)
        m_dataOut->close();
    if (m_dataIn)
        m_dataIn->close();
}

// --- The stream ---

MulticastStream::MulticastStream(MulticastStreamHost* host)
    : m_host(host)
{
    // Counts as the last arrival until a fragment comes, so an idle time worked out from it starts
    // at creation.
    m_lastFragmentAt = now();
    // A random starting slice and a random extra delay keep streams from asking for the same slice
    // at the same moment.
    m_pushMaskCursor = host->random32() % 8;
    armTimer(&m_pushMaskTimer, fire<&MulticastStream::runPushMask>,
        kPushMaskInterval + static_cast<int32_t>(host->random32() % kPushMaskJitter));
}

MulticastStream::~MulticastStream()
{
    // The timers carry a plain pointer to the stream and must be gone before its members are.
    for (CallbackTimer** timer : { &m_windowTimer, &m_relayTimer, &m_fetchTimer, &m_availabilityTimer, &m_pushMaskTimer,
             &m_idleTimer, &m_endOfLifeTimer })
        cancelTimer(timer);
    while (!m_window.empty())
        removeEntry(m_window.begin());
    for (auto& entry : m_neighbors)
        releaseObject(entry.second);
    releaseObject(m_name);
}

int32_t MulticastStream::now() const { return m_host->timers()->now(); }

void MulticastStream::cancelTimer(CallbackTimer** timer)
{
    if (*timer) {
        (*timer)->cancel();
        releaseObject(*timer);
        *timer = nullptr;
    }
}

// Moves the timer in the slot to a new due time if it accepts one, and otherwise replaces it, so a
// slot has at most one timer. A closed stream arms nothing, which lets handlers re-arm without
// checking whether a callback closed the stream. The slot stays null when scheduling fails.
CallbackTimer* MulticastStream::armTimer(
    CallbackTimer** slot, void (*fire)(CallbackTimer*, int32_t, void*), int32_t delay)
{
    if (m_closed)
        return nullptr;
    if (*slot && (*slot)->setDueTime(later(now(), static_cast<uint32_t>(delay))))
        return *slot;
    cancelTimer(slot);
    auto* timer = new CallbackTimer(fire, this, false);
    if (!m_host->timers()->schedule(timer, delay)) {
        releaseObject(timer);
        return nullptr;
    }
    *slot = timer;
    return timer;
}

MulticastFragment* MulticastStream::fragmentAt(uint64_t sequence) const
{
    auto found = m_window.find(sequence);
    return found == m_window.end() ? nullptr : found->second;
}

// An entry can exist without data, when a neighbour has announced the number but the fragment has
// not come. Existing entries are returned whatever their number, while new ones are refused below
// m_next or m_floor, so a forgotten fragment that turns up late is not stored again.
MulticastFragment* MulticastStream::entryFor(uint64_t sequence, bool create)
{
    auto found = m_window.find(sequence);
    if (found != m_window.end())
        return found->second;
    if (!create || m_closed || sequence < m_next || sequence < m_floor)
        return nullptr;
    auto* fragment = new MulticastFragment();
    fragment->stream = this;
    fragment->sequence = sequence;
    // Time runs from when the number was first heard of, not from when the data came; the fetch
    // deadline and the window are both measured from here.
    fragment->createdAt = now();
    fragment->inWindow = true;
    m_window.emplace(sequence, fragment);
    m_newFragments = true;
    return fragment;
}

// Takes the entry out of the map and drops the map's reference. Callers further up may still hold
// the fragment, so inWindow is cleared to tell them, and the timer, fetcher and neighbour pointers
// are removed at once. The iterator is invalid afterwards.
void MulticastStream::removeEntry(std::map<uint64_t, MulticastFragment*>::iterator it)
{
    MulticastFragment* fragment = it->second;
    m_window.erase(it);
    m_held.removeNumber(fragment->sequence);
    fragment->inWindow = false;
    if (fragment->fetchTimer) {
        fragment->fetchTimer->cancel();
        releaseObject(fragment->fetchTimer);
        fragment->fetchTimer = nullptr;
    }
    releaseObject(fragment->fetcher);
    fragment->fetcher = nullptr;
    fragment->holders.clear();
    fragment->askedNeighbors.clear();
    releaseObject(fragment);
}

// Drops entries up to and including sequence and raises the floor to the next entry still present.
// With 5, 6 and 9 in the window, forgetting up to 6 sets the floor to 9, so 7 and 8 can no longer
// be added; with only 5 and 6 it becomes 7. m_next never stays behind the floor.
void MulticastStream::forgetUpTo(uint64_t sequence)
{
    bool removed = false;
    uint64_t lastRemoved = 0;
    while (!m_window.empty() && m_window.begin()->first <= sequence) {
        lastRemoved = m_window.begin()->first;
        removed = true;
        removeEntry(m_window.begin());
    }
    m_held.removeRange(0, sequence);
    uint64_t candidate = !m_window.empty() ? m_window.begin()->first : (removed ? lastRemoved + 1 : 0);
    m_floor = std::max(sequence, candidate);
    m_next = std::max(m_next, m_floor);
}

void MulticastStream::boundWindow()
{
    // The first test prevents an unsigned wrap in the subtraction. Afterwards the window covers at
    // most the kMaxWindowEntries numbers ending at m_highest.
    if (m_highest > kMaxWindowEntries && m_window.size() > kMaxWindowEntries)
        forgetUpTo(m_highest - kMaxWindowEntries);
}

// --- Neighbours ---

void MulticastStream::attachNeighbors()
{
    // Runs on the first stored fragment or announcement and connects the links existing at that
    // time. attachNeighbor ignores a link until this has happened, since the link list gathered
    // here will include those still connected.
    if (m_neighborsAttached || m_ended || m_closed)
        return;
    m_neighborsAttached = true;
    std::vector<RefCountedObject*> links;
    m_host->connectedLinks(links);
    for (RefCountedObject* link : links)
        neighborFor(link, true);
}

void MulticastStream::attachNeighbor(RefCountedObject* link)
{
    if (m_neighborsAttached && !m_ended && !m_closed)
        neighborFor(link, true);
}

bool MulticastStream::metadataForNeighbors(const DataBuffer** out)
{
    if (!m_metadataBuilt)
        return false;
    *out = &m_metadata;
    return true;
}

// Finds the neighbour for a link or, if asked, creates it; an ended or closed stream creates none.
// The map takes over the reference from makeNeighbor.
MulticastNeighbor* MulticastStream::neighborFor(RefCountedObject* link, bool create)
{
    if (!link)
        return nullptr;
    auto found = m_neighbors.find(link);
    if (found != m_neighbors.end())
        return found->second;
    if (!create || m_ended || m_closed)
        return nullptr;
    MulticastNeighbor* neighbor = m_host->makeNeighbor(this, link);
    if (!neighbor)
        return nullptr;
    m_neighbors.emplace(link, neighbor);
    m_pushOrder.push_back(neighbor);
    m_availabilityOrder.push_back(neighbor);
    // Newcomers go to the front of the push mask and fetch orders, so they are tried first there,
    // but to the back of the push and availability orders.
    m_pushMaskOrder.insert(m_pushMaskOrder.begin(), neighbor);
    m_fetchOrder.insert(m_fetchOrder.begin(), neighbor);
    const DataBuffer* metadata = nullptr;
    // Availability is written on the control flow, so it can go out only once that flow is open
    // and the metadata has been sent.
    if (metadataForNeighbors(&metadata) && neighbor->openControl(*metadata)) {
        neighbor->m_hasControl = true;
        sendAvailability(neighbor);
    }
    return neighbor;
}

void MulticastStream::removeNeighbor(RefCountedObject* link)
{
    if (MulticastNeighbor* neighbor = neighborFor(link, false))
        neighbor->close();
}

// Removes a closing neighbour from the fragments, the orders and the map, and only then reassigns
// what it was fetching, so that it cannot be chosen again. The pointer comparison ignores a
// neighbour that the map no longer has under its link.
void MulticastStream::onNeighborClosed(MulticastNeighbor* neighbor)
{
    auto found = m_neighbors.find(neighbor->link());
    if (found == m_neighbors.end() || found->second != neighbor)
        return;
    Hold hold(this);
    std::vector<MulticastFragment*> fetching;
    for (auto& entry : m_window) {
        MulticastFragment* fragment = entry.second;
        fragment->holders.erase(neighbor);
        fragment->askedNeighbors.erase(neighbor);
        if (fragment->fetcher == neighbor)
            fetching.push_back(retainObject(fragment));
    }
    for (auto* order : { &m_pushOrder, &m_pushMaskOrder, &m_fetchOrder, &m_availabilityOrder })
        order->erase(std::remove(order->begin(), order->end(), neighbor), order->end());
    m_neighbors.erase(found);
    // Treated as an expired request: the old fetcher is released and another neighbour is asked.
    for (MulticastFragment* fragment : fetching) {
        if (fragment->fetchTimer)
            fireFragmentFetch(fragment->fetchTimer, now(), fragment);
        releaseObject(fragment);
    }
    releaseObject(neighbor);
    // Lets another neighbour be asked for a slice right away instead of at the next timer run.
    runPushMask();
}

// A neighbour missing from the list is not added, so one already removed by onNeighborClosed does
// not come back.
void MulticastStream::moveToBack(std::vector<MulticastNeighbor*>& order, MulticastNeighbor* neighbor)
{
    auto found = std::find(order.begin(), order.end(), neighbor);
    if (found != order.end()) {
        order.erase(found);
        order.push_back(neighbor);
    }
}

void MulticastStream::moveToFront(std::vector<MulticastNeighbor*>& order, MulticastNeighbor* neighbor)
{
    auto found = std::find(order.begin(), order.end(), neighbor);
    if (found != order.end()) {
        order.erase(found);
        order.insert(order.begin(), neighbor);
    }
}

// --- Storing ---

int MulticastStream::storeFragment(MulticastNeighbor* neighbor, uint8_t flags, uint64_t sequence,
    uint32_t fragmentsFollowing, const uint8_t* data, uint32_t length)
{
    // Returns 0 when stored, 1 for a duplicate and -1 when refused. A null neighbour means the
    // stream's own fragment; a publisher refuses fragments that come from neighbours.
    if (m_closed || (m_publisher && neighbor) || (length && !data))
        return -1;
    Hold hold(this);
    // The window and relay timers start with the first fragment, as there is nothing to age before
    // that.
    if (!m_windowStarted) {
        m_windowStarted = true;
        armTimer(&m_windowTimer, fire<&MulticastStream::runWindow>, static_cast<int32_t>(m_windowDuration));
        armTimer(&m_relayTimer, fire<&MulticastStream::runRelayMargin>,
            static_cast<int32_t>(m_windowDuration + m_relayMargin));
    }
    MulticastFragment* fragment = entryFor(sequence, true);
    if (!fragment)
        return -1;
    // Host callbacks and sends below may take the entry out of the window; the hold keeps the
    // fragment usable until the end.
    Hold holdFragment(fragment);
    bool fetched = false;
    if (neighbor) {
        // Recorded before push runs, so the fragment is not sent back to the neighbour it came
        // from.
        fragment->holders.insert(neighbor);
        fetched = fragment->askedNeighbors.count(neighbor) != 0;
        // The neighbour being waited for has answered: its timer is stopped and it moves to the
        // front of the fetch order, so it is preferred for the next request.
        if (fragment->fetcher == neighbor) {
            if (fragment->fetchTimer) {
                fragment->fetchTimer->cancel();
                releaseObject(fragment->fetchTimer);
                fragment->fetchTimer = nullptr;
            }
            releaseObject(fragment->fetcher);
            fragment->fetcher = nullptr;
            moveToFront(m_fetchOrder, neighbor);
        }
    }
    if (fragment->data) {
        ++m_duplicates;
        // A duplicate that was not requested means two neighbours push the same slice. This one is
        // asked to stop: sequence 13 gives 13 % 8 = 5, so bit 0x20 is cleared and a mask of 0x21
        // becomes 0x01. Requested duplicates leave the mask alone.
        if (neighbor && !fetched) {
            moveToBack(m_pushMaskOrder, neighbor);
            auto bit = static_cast<uint8_t>(1u << (sequence % 8));
            if (neighbor->ownPushMask & bit) {
                neighbor->ownPushMask = static_cast<uint8_t>(neighbor->ownPushMask & ~bit);
                sendPushMask(neighbor);
            }
        }
        return 1;
    }
    fragment->data = new DataBuffer();
    if (length && !fragment->data->append(data, length)) {
        releaseObject(fragment->data);
        // Data must be null again, since a non-null buffer marks the fragment as present.
        fragment->data = nullptr;
        return -1;
    }
    fragment->flags = flags;
    fragment->fragmentsFollowing = fragmentsFollowing;
    if (neighbor) {
        if (fetched) {
            m_stats.bytesRequestedFromPeers += length;
            ++m_stats.fragmentsRequestedFromPeers;
        } else {
            m_stats.bytesPushedFromPeers += length;
            ++m_stats.fragmentsPushedFromPeers;
        }
    }
    ++m_storedCount;
    m_newFragments = true;
    // Added to the held set before attachNeighbors, so the first availability sent to a new
    // neighbour already includes this fragment.
    m_held.add(sequence);
    m_lastFragmentAt = now();
    m_highest = std::max(m_highest, sequence);
    if (!m_availabilityTimer)
        armTimer(
            &m_availabilityTimer, fire<&MulticastStream::runAvailability>, static_cast<int32_t>(m_availabilityPeriod));
    attachNeighbors();
    push(fragment);
    if (m_active)
        m_host->onFragmentArrived(this, m_userHandle, sequence);
    // The host's callback may have closed the stream or dropped the entry.
    if (fragment->inWindow)
        onFragmentStored(fragment);
    boundWindow();
    return 0;
}

int MulticastStream::onDataMessage(MulticastNeighbor* neighbor, const uint8_t* message, uint32_t length)
{
    MulticastDataMessage read;
    if (!parseMulticastData(message, length, &read))
        return -1;
    return storeFragment(neighbor, read.flags, read.sequence, read.fragmentsFollowing, read.payload, read.length);
}

// --- Pushing ---

bool MulticastStream::sendFragment(MulticastNeighbor* neighbor, MulticastFragment* fragment)
{
    if (!fragment->data || neighbor->isClosed())
        return false;
    DataBuffer message;
    if (!buildMulticastData(fragment->flags, fragment->sequence, fragment->fragmentsFollowing, fragment->data->data(),
            fragment->data->length(), &message))
        return false;
    // The lifetime grows with the neighbour's round trip. The end-of-stream marker is written
    // without limits.
    int32_t limits[2] = { static_cast<int32_t>(kRequestLifetime + neighbor->dataSrtt()), kNeverAgain };
    bool unlimited = fragment->flags & MulticastFragment::kEndOfStream;
    return neighbor->writeData(message.data(), message.length(), unlimited ? nullptr : limits);
}

// Sends a new fragment to neighbours whose mask asks for its slice: with an 8-bit mask, sequence
// 13 tests bit 5. A neighbour is passed over if it has the fragment already or its window starts
// later. An empty mask asks for nothing, and testing for it first avoids a division by zero. A
// limit of 0 turns pushing off.
void MulticastStream::push(MulticastFragment* fragment)
{
    if (!m_pushNeighborLimit)
        return;
    uint32_t pushed = 0;
    std::vector<MulticastNeighbor*> order = m_pushOrder;
    for (MulticastNeighbor* neighbor : order) {
        const BitSet& mask = neighbor->peerPushMask;
        if (neighbor->isClosed() || !mask.bitCount() || !mask.testBit(fragment->sequence % mask.bitCount())
            || fragment->sequence < neighbor->peerWindowStart || fragment->holders.count(neighbor))
            continue;
        if (!sendFragment(neighbor, fragment))
            continue;
        m_stats.bytesPushedToPeers += fragment->data->length();
        ++m_stats.fragmentsPushedToPeers;
        if (++pushed > m_pushNeighborLimit)
            break;
    }
}

// --- Availability ---

bool MulticastStream::sendAvailability(MulticastNeighbor* neighbor)
{
    if (!neighbor->hasControl())
        return false;
    DataBuffer message;
    if (!buildAvailability(m_held, neighbor->peerWindowStart, &message)
        || !neighbor->writeControl(message.data(), message.length(), nullptr))
        return false;
    // runAvailability and the window start message compare this count with m_storedCount to see
    // whether the neighbour still lacks news.
    neighbor->lastAvailabilityCount = m_storedCount;
    return true;
}

// Tells one neighbour per run, or each one that lacks news when m_sendToAll is set, and moves it
// to the back so that the others get their turn. The loop uses a copy because that move changes
// the list. When nothing was sent the timer stops, and storeFragment starts it again with the next
// new fragment.
void MulticastStream::runAvailability()
{
    if (m_held.isEmpty()) {
        cancelTimer(&m_availabilityTimer);
        return;
    }
    Hold hold(this);
    bool sent = false;
    std::vector<MulticastNeighbor*> order = m_availabilityOrder;
    for (MulticastNeighbor* neighbor : order) {
        if (!neighbor->hasControl() || neighbor->lastAvailabilityCount == m_storedCount)
            continue;
        if (!sendAvailability(neighbor))
            continue;
        sent = true;
        moveToBack(m_availabilityOrder, neighbor);
        if (!m_sendToAll)
            break;
    }
    if (sent)
        armTimer(
            &m_availabilityTimer, fire<&MulticastStream::runAvailability>, static_cast<int32_t>(m_availabilityPeriod));
    else
        cancelTimer(&m_availabilityTimer);
}

void MulticastStream::onAvailability(MulticastNeighbor* neighbor, SequenceSet* set) { baseAvailability(neighbor, set); }

void MulticastStream::baseAvailability(MulticastNeighbor* neighbor, SequenceSet* set)
{
    if (m_closed)
        return;
    // Trims the caller's own set; for a control message that is the neighbour's peerAvailability,
    // which fetch consults later.
    if (m_next > 1)
        set->removeRange(0, m_next - 1);
    attachNeighbors();
    const IndexedList& ranges = set->ranges();
    bool stop = false;
    // Walks from the highest number down and stops at the first one entryFor refuses: refusals
    // come from a lower bound or a closed stream, so going lower would gain nothing.
    for (int32_t h = ranges.previous(0); h > 0 && !stop; h = ranges.previous(h)) {
        auto* range = static_cast<SequenceRange*>(ranges.objectAt(h));
        // The end is tested in the body because n is unsigned: with a range starting at 0, a test
        // of n >= first would never fail.
        for (uint64_t n = range->last;; --n) {
            MulticastFragment* fragment = entryFor(n, true);
            if (!fragment) {
                stop = true;
                break;
            }
            m_highest = std::max(m_highest, n);
            // Worked out before the neighbour is added as a holder. Only a number nobody had
            // announced starts the fetch timer; a publisher never fetches.
            bool unknown = !fragment->data && fragment->holders.empty();
            if (neighbor)
                fragment->holders.insert(neighbor);
            if (!m_publisher && !m_fetchTimer && n >= m_next && unknown)
                armTimer(&m_fetchTimer, fire<&MulticastStream::runFetch>, static_cast<int32_t>(m_fetchPeriod));
            if (n == range->first)
                break;
        }
    }
    boundWindow();
}

// --- Control messages ---

void MulticastStream::onControlMessage(MulticastNeighbor* neighbor, const uint8_t* message, uint32_t length)
{
    if (!message || !length || m_closed || !neighbor || neighbor->isClosed())
        return;
    Hold hold(this);
    const uint8_t* end = message + length;
    switch (message[0]) {
    // parseAvailability clears the neighbour's set first, so each message replaces the earlier
    // one, and an empty or malformed one leaves nothing to fetch from this neighbour.
    case kAvailability:
        if (parseAvailability(message + 1, length - 1, &neighbor->peerAvailability)
            && !neighbor->peerAvailability.isEmpty())
            onAvailability(neighbor, &neighbor->peerAvailability);
        break;
    case kPushMask:
        neighbor->peerPushMask.assignBytes(message + 1, length - 1);
        break;
    // The new start changes what the neighbour is told, so availability goes out at once if it has
    // not yet heard of the latest fragments.
    case kWindowStart: {
        uint64_t start = 0;
        if (!decodeVlu(message + 1, &start, end))
            break;
        neighbor->peerWindowStart = start;
        if (neighbor->lastAvailabilityCount != m_storedCount)
            sendAvailability(neighbor);
        break;
    }
    case kRequest: {
        uint64_t sequence = 0;
        if (decodeVlu(message + 1, &sequence, end))
            onRequest(neighbor, sequence);
        break;
    }
    default:
        break;
    }
}

void MulticastStream::onRequest(MulticastNeighbor* neighbor, uint64_t sequence)
{
    // A request for something not held gets no reply; the asking side has its own timer for that.
    MulticastFragment* fragment = fragmentAt(sequence);
    if (!fragment || !fragment->data || !sendFragment(neighbor, fragment))
        return;
    m_stats.bytesRequestedByPeers += fragment->data->length();
    ++m_stats.fragmentsRequestedByPeers;
}

// --- Fetching ---

void MulticastStream::runFetch()
{
    if (m_closed)
        return;
    Hold hold(this);
    int32_t at = now();
    std::vector<MulticastFragment*> due;
    bool waiting = false;
    int32_t earliest = 0;
    // Divides the missing entries into those old enough to request now and those still waiting,
    // which decide when the timer fires next. Waiting gives pushes a chance to bring the fragment.
    // kFetchAhead takes along entries that are almost due.
    for (auto it = m_window.lower_bound(m_next); it != m_window.end(); ++it) {
        MulticastFragment* fragment = it->second;
        if (fragment->data || fragment->fetcher || fragment->fetchGivenUp)
            continue;
        if (elapsedSince(at, fragment->createdAt) + kFetchAhead >= static_cast<int32_t>(m_fetchPeriod)) {
            due.push_back(retainObject(fragment));
        } else {
            int32_t when = later(fragment->createdAt, m_fetchPeriod);
            if (!waiting || timeBefore(when, earliest))
                earliest = when;
            waiting = true;
        }
    }
    for (MulticastFragment* fragment : due) {
        // Checked again because an earlier fetch in this loop may have called the host and changed
        // the window.
        if (fragment->inWindow && !fragment->data && !fragment->fetcher)
            fetch(fragment);
        releaseObject(fragment);
    }
    if (waiting)
        armTimer(&m_fetchTimer, fire<&MulticastStream::runFetch>, std::max(0, elapsedSince(earliest, now())));
    else
        cancelTimer(&m_fetchTimer);
}

// Requests the fragment from the first neighbour in fetch order that announced it and can answer
// in time. With a window of 10000 and a margin of 2000, requests are made only below an age of
// 8000. At an age of 7900 a round trip of 500 fits, but one of 3000 would pass the deadline at
// 10000.
void MulticastStream::fetch(MulticastFragment* fragment)
{
    int32_t at = now();
    int32_t deadline = later(fragment->createdAt, m_windowDuration);
    MulticastNeighbor* chosen = nullptr;
    // Signed 64-bit, because the margin can be larger than the window; the result is then negative
    // and the fragment is given up.
    int64_t room = static_cast<int64_t>(m_windowDuration) - m_fetchDeadlineMargin;
    if (room > 0 && timeBefore(at, later(fragment->createdAt, static_cast<uint32_t>(room)))) {
        std::vector<MulticastNeighbor*> order = m_fetchOrder;
        for (MulticastNeighbor* neighbor : order) {
            if (neighbor->isClosed() || !neighbor->peerAvailability.contains(fragment->sequence))
                continue;
            uint32_t rtt = neighbor->hasControl() ? neighbor->controlSrtt() : MulticastNeighbor::kNoRoundTrip;
            if (!timeBefore(later(at, rtt), deadline))
                continue;
            // One type byte plus at most ten for the number, as a 64-bit value needs ten groups of
            // seven bits.
            uint8_t request[11] = { kRequest };
            uint32_t n = 1 + encodeVlu(fragment->sequence, request + 1);
            int32_t limits[2] = { kRequestLifetime, kNeverAgain };
            if (!neighbor->hasControl() || !neighbor->writeControl(request, n, limits))
                continue;
            chosen = neighbor;
            break;
        }
    }
    if (!chosen) {
        // runFetch skips the entry from now on, but a pushed copy is still stored if it arrives.
        fragment->fetchGivenUp = true;
        if (m_active && m_fetchDeadlineMargin)
            m_host->onFragmentUnfetchable(this, m_userHandle, fragment->sequence);
        return;
    }
    releaseObject(fragment->fetcher);
    fragment->fetcher = retainObject(chosen);
    fragment->askedNeighbors.insert(chosen);
    if (!fragment->fetchTimer)
        fragment->fetchTimer = new CallbackTimer(fireFragmentFetch, fragment, false);
    // Allows for the request's own lifetime and two retransmission timeouts before another
    // neighbour is tried.
    m_host->timers()->schedule(
        fragment->fetchTimer, static_cast<int32_t>(kRequestLifetime + 2 * chosen->retransmitTimeout()));
    // Spreads consecutive requests over the neighbours; storeFragment moves this one to the front
    // again when it answers.
    moveToBack(m_fetchOrder, chosen);
}

// Runs when a request times out and also when the fetching neighbour closes. The fetcher's
// reference moves to a local and is released here, so the fragment is free for a new fetch. That
// happens only if it is still in the window, still missing and not yet passed by m_next.
void MulticastStream::fireFragmentFetch(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* fragment = static_cast<MulticastFragment*>(user);
    MulticastStream* stream = fragment->stream;
    Hold hold(stream);
    Hold holdFragment(fragment);
    MulticastNeighbor* fetcher = fragment->fetcher;
    fragment->fetcher = nullptr;
    if (fragment->fetchTimer) {
        fragment->fetchTimer->cancel();
        releaseObject(fragment->fetchTimer);
        fragment->fetchTimer = nullptr;
    }
    if (fetcher) {
        if (!fetcher->isClosed())
            stream->moveToBack(stream->m_fetchOrder, fetcher);
        releaseObject(fetcher);
    }
    if (fragment->inWindow && !fragment->data && fragment->sequence >= stream->m_next && !stream->m_closed)
        stream->fetch(fragment);
}

// --- Push masks ---

void MulticastStream::sendPushMask(MulticastNeighbor* neighbor)
{
    // The whole mask is sent each time, and the receiver replaces its copy, so clearing a bit
    // needs no separate message.
    uint8_t message[2] = { kPushMask, neighbor->ownPushMask };
    neighbor->writeControl(message, 2, nullptr);
}

// If fragments appeared since the last run, asks one more neighbour to push the slice at the
// cursor: cursor 10 selects bit 2, that is sequences 2, 10, 18 and so on. The cursor advances only
// when a neighbour was found. Overlapping requests are undone by storeFragment when duplicates
// arrive.
void MulticastStream::runPushMask()
{
    if (m_closed)
        return;
    if (m_newFragments) {
        m_newFragments = false;
        auto bit = static_cast<uint8_t>(1u << (m_pushMaskCursor % 8));
        std::vector<MulticastNeighbor*> order = m_pushMaskOrder;
        for (MulticastNeighbor* neighbor : order) {
            if (neighbor->isClosed() || (neighbor->ownPushMask & bit) || !neighbor->hasControl())
                continue;
            neighbor->ownPushMask = static_cast<uint8_t>(neighbor->ownPushMask | bit);
            sendPushMask(neighbor);
            moveToBack(m_pushMaskOrder, neighbor);
            ++m_pushMaskCursor;
            break;
        }
    }
    armTimer(&m_pushMaskTimer, fire<&MulticastStream::runPushMask>,
        kPushMaskInterval + static_cast<int32_t>(m_host->random32() % kPushMaskJitter));
}

// --- Window and relay margin ---

void MulticastStream::runWindow()
{
    if (m_closed)
        return;
    Hold hold(this);
    int32_t at = now();
    const auto window = static_cast<int32_t>(m_windowDuration);
    uint64_t reached = 0;
    bool found = false;
    // Searches from the newest entry for one with data that is at least a window old;
    // onWindowReached is called once, with the highest such number.
    for (auto it = m_window.rbegin(); it != m_window.rend(); ++it) {
        if (it->second->data && elapsedSince(at, it->second->createdAt) >= window) {
            reached = it->first;
            found = true;
            break;
        }
    }
    if (found)
        onWindowReached(reached);
    // The next run is due when the first younger fragment reaches the window's age, or after a
    // whole window if there is none.
    int32_t due = later(at, m_windowDuration);
    for (auto& entry : m_window) {
        MulticastFragment* fragment = entry.second;
        if (fragment->data && elapsedSince(at, fragment->createdAt) < window) {
            due = later(fragment->createdAt, m_windowDuration);
            break;
        }
    }
    armTimer(&m_windowTimer, fire<&MulticastStream::runWindow>, std::max(0, elapsedSince(due, now())));
}

void MulticastStream::runRelayMargin()
{
    if (m_closed)
        return;
    Hold hold(this);
    int32_t at = now();
    // Fragments are kept for the relay margin beyond the window so that neighbours can still
    // request them: a window of 10000 and a margin of 2000 keep them for 12000 ms.
    const auto keep = static_cast<int32_t>(m_windowDuration + m_relayMargin);
    uint64_t reached = 0;
    bool found = false;
    for (auto it = m_window.rbegin(); it != m_window.rend(); ++it) {
        MulticastFragment* fragment = it->second;
        // Numbers beyond m_next are not forgotten on account of age, and an end-of-stream marker
        // does not by itself cause forgetting.
        if (it->first > m_next || !fragment->data || (fragment->flags & MulticastFragment::kEndOfStream))
            continue;
        if (elapsedSince(at, fragment->createdAt) >= keep) {
            reached = it->first;
            found = true;
            break;
        }
    }
    if (found)
        forgetUpTo(reached);
    int32_t due = later(at, static_cast<uint32_t>(keep));
    for (auto& entry : m_window) {
        MulticastFragment* fragment = entry.second;
        if (fragment->data && elapsedSince(at, fragment->createdAt) < keep) {
            due = later(fragment->createdAt, static_cast<uint32_t>(keep));
            break;
        }
    }
    armTimer(&m_relayTimer, fire<&MulticastStream::runRelayMargin>, std::max(0, elapsedSince(due, now())));
}

// --- Life ---

void MulticastStream::closeNeighbors()
{
    // Closing a neighbour erases it from m_neighbors, so the loop needs its own retained list.
    std::vector<MulticastNeighbor*> neighbors;
    for (auto& entry : m_neighbors)
        neighbors.push_back(retainObject(entry.second));
    for (MulticastNeighbor* neighbor : neighbors) {
        neighbor->close();
        releaseObject(neighbor);
    }
}

void MulticastStream::close()
{
    if (m_closed)
        return;
    Hold hold(this);
    // Set before the neighbours close, so that no new one is created meanwhile.
    m_ended = true;
    m_active = false;
    closeNeighbors();
    // Comes after closeNeighbors, which can re-arm the push mask timer through onNeighborClosed.
    // The loop below cancels that timer too, and from here armTimer refuses new ones.
    m_closed = true;
    for (CallbackTimer** timer : { &m_windowTimer, &m_relayTimer, &m_fetchTimer, &m_availabilityTimer, &m_pushMaskTimer,
             &m_idleTimer, &m_endOfLifeTimer })
        cancelTimer(timer);
    while (!m_window.empty())
        removeEntry(m_window.begin());
    m_held.clear();
    m_host->onStreamClosed(this);
}

void MulticastStream::closeAfter()
{
    // Repeated calls do not put off the close that is already scheduled.
    if (!m_endOfLifeTimer)
        armTimer(&m_endOfLifeTimer, fire<&MulticastStream::close>, kLifeAfterEnd);
}

void MulticastStream::startIdleTimerAt(int32_t due)
{
    // A timeout of 0 means no idle limit.
    if (!m_idleTimeout || m_ended) {
        cancelIdleTimer();
        return;
    }
    armTimer(&m_idleTimer, fire<&MulticastStream::onIdleTimer>, std::max(0, elapsedSince(due, now())));
}

void MulticastStream::cancelIdleTimer() { cancelTimer(&m_idleTimer); }

// --- Settings ---

bool MulticastStream::setPushNeighborLimit(uint32_t n)
{
    // 0 disables pushing. Like the other setters here, this returns whether the stream has ended,
    // not whether the value was taken.
    m_pushNeighborLimit = n;
    return m_ended;
}

bool MulticastStream::setWindowDuration(uint32_t ms)
{
    m_windowDuration = std::clamp(ms, kMinWindowDuration, kMaxPeriod);
    // Running the handler now applies the new duration to fragments already stored and re-arms the
    // timer. Without a timer no fragment has come yet, and storeFragment will use the new value.
    if (m_windowTimer)
        runWindow();
    return m_ended;
}

bool MulticastStream::setRelayMargin(uint32_t ms)
{
    m_relayMargin = std::min(ms, kMaxPeriod);
    if (m_relayTimer)
        runRelayMargin();
    return m_ended;
}

bool MulticastStream::setIdleTimeout(uint32_t ms)
{
    ms = std::min(ms, kMaxPeriod);
    m_idleTimeout = ms;
    // Counts from the last fragment and not from this call, so a shorter timeout may already be
    // over and fire at once. 0 goes through here as well, to cancel the timer.
    if (m_idleTimer || !ms)
        startIdleTimerAt(later(m_lastFragmentAt, ms));
    return m_ended;
}

bool MulticastStream::setAvailabilityPeriod(uint32_t ms)
{
    ms = std::min(ms, kMaxPeriod);
    m_availabilityPeriod = ms;
    if (m_availabilityTimer)
        armTimer(&m_availabilityTimer, fire<&MulticastStream::runAvailability>, static_cast<int32_t>(ms));
    return m_ended;
}

bool MulticastStream::setFetchPeriod(uint32_t ms)
{
    m_fetchPeriod = std::min(ms, kMaxPeriod);
    if (m_fetchTimer)
        runFetch();
    return m_ended;
}

bool MulticastStream::setFetchDeadlineMargin(uint32_t ms)
{
    // A margin of 0 also stops the host from being told about fragments that cannot be fetched.
    m_fetchDeadlineMargin = std::min(ms, kMaxPeriod);
    if (m_fetchTimer)
        runFetch();
    return m_ended;
}

bool MulticastStream::setAvailabilitySendToAll(bool all)
{
    m_sendToAll = all;
    return m_ended;
}

// Sums the neighbours' figures in their order: data out, control out, data in, control in.
void MulticastStream::rates(double out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = 0;
    auto at = static_cast<uint32_t>(now());
    for (const auto& entry : m_neighbors) {
        double one[4];
        entry.second->rates(at, one);
        for (int i = 0; i < 4; ++i)
            out[i] += one[i];
    }
}

} // namespace tapestry
