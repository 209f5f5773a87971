/*
 * Adapts one multicast engine to an overlay: calls from the group and overlay go down to m_engine,
 * and the engine's callbacks come back through the host methods and leave through the overlay's
 * listener. The factory constructs the object and then calls makePublisher or makeSubscriber,
 * which creates the engine once; until then the forwarding methods do nothing or return false,
 * zero or null. The descriptor functions at the top write and read the bytes that carry a stream's
 * name and ID. Closing runs both ways, and m_closing keeps the path from the engine back to the
 * overlay from running twice or during destruction.
 */
#include "runtime/rtmfp/MulticastOverlayStream.h"

#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/GroupHandle.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendScheduler.h"
#include "runtime/rtmfp/Vlu.h"

namespace tapestry {

// --- The overlay listener's stream notifications: nothing by default ---

void GroupOverlayListener::onStreamFragment(
    GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle, uint64_t sequence, bool arrived)
{
    (void)overlay;
    (void)context;
    (void)stream;
    (void)userHandle;
    (void)sequence;
    (void)arrived;
}

void GroupOverlayListener::onStreamMessage(GroupOverlay* overlay, void* context, OverlayStream* stream,
    void* userHandle, const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragmentCount)
{
    (void)overlay;
    (void)context;
    (void)stream;
    (void)userHandle;
    (void)data;
    (void)length;
    (void)firstSequence;
    (void)fragmentCount;
}

void GroupOverlayListener::onStreamStatus(
    GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle, int32_t status)
{
    (void)overlay;
    (void)context;
    (void)stream;
    (void)userHandle;
    (void)status;
}

// --- The descriptor codec ---

bool encodeStreamDescriptor(
    const uint8_t* name, uint32_t nameLength, const uint8_t* flowMetadata, uint32_t metadataLength, DataBuffer* out)
{
    // A null pointer is accepted only with a zero length. An empty name passes and is still
    // written as an empty name option, which the decoder counts as a name.
    if ((nameLength && !name) || (metadataLength && !flowMetadata))
        return false;
    // The buffer may already hold bytes, so its length is kept and a failed append cuts back to
    // exactly that point.
    uint32_t before = out->length();
    uint8_t type = MulticastStream::kMetadata;
    // A null flowMetadata leaves the option out, while a non-null pointer with zero length writes
    // an empty one; a reader can tell the two apart by whether its pointer stays null.
    bool ok = out->append(&type, 1)
        && (!flowMetadata || appendOption(kStreamFlowMetadata, flowMetadata, metadataLength, out))
        && appendOption(kStreamName, name, nameLength, out);
    if (!ok)
        out->setLength(before);
    return ok;
}

namespace {

// What a descriptor's options name; false when an option does not read.
struct DescriptorFields {
    // The pointers are views into the descriptor and last only as long as its bytes do.
    const uint8_t* name = nullptr;
    uint32_t nameLength = 0;
    // Counts the name options read, so that the decoder can refuse a descriptor with none or with
    // several.
    int32_t names = 0;
    const uint8_t* flowMetadata = nullptr;
    uint32_t metadataLength = 0;
    // Stays null unless an ID option of exactly kIdLength bytes was read.
    const uint8_t* id = nullptr;
};

// Steps over the first byte without checking it, so the caller must pass at least one byte and
// test the type itself if it matters. When an option repeats, the last one wins. After false, the
// fields may be partly filled and must not be used.
bool readDescriptor(const uint8_t* descriptor, uint32_t length, DescriptorFields* out)
{
    const uint8_t* p = descriptor + 1;
    const uint8_t* end = descriptor + length;
    while (p < end) {
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t size = 0;
        OptionRead read = readOption(p, end, &type, &value, &size);
        if (read == OptionRead::kMalformed)
            return false;
        // A marker does not end the descriptor: reading goes on, and options behind it count as
        // well.
        if (read == OptionRead::kMarker)
            continue;
        if (type == kStreamName) {
            ++out->names;
            out->name = value;
            out->nameLength = size;
        } else if (type == kStreamFlowMetadata) {
            out->flowMetadata = value;
            out->metadataLength = size;
        } else if (type == kStreamId && size == OverlayStream::kIdLength) {
            // An ID option of another size is passed over like an unknown option, so the stream is
            // then known by its digest.
            out->id = value;
        }
    }
    return true;
}

} // namespace

// Writes the outputs only on success. The first byte must be the metadata type and there must be
// exactly one name option, though it may be empty. The flow metadata comes back null when its
// option is absent.
bool decodeStreamDescriptor(const uint8_t* descriptor, uint32_t length, const uint8_t** name, uint32_t* nameLength,
    const uint8_t** flowMetadata, uint32_t* metadataLength)
{
    DescriptorFields fields;
    if (!descriptor || !length || descriptor[0] != MulticastStream::kMetadata
        || !readDescriptor(descriptor, length, &fields) || fields.names != 1)
        return false;
    *name = fields.name;
    *nameLength = fields.nameLength;
    *flowMetadata = fields.flowMetadata;
    *metadataLength = fields.metadataLength;
    return true;
}

// Asks less than decodeStreamDescriptor: neither the type byte nor a name is checked here, only
// that the options read.
bool streamIdOfDescriptor(const uint8_t* descriptor, uint32_t length, DataBuffer* idOut)
{
    DescriptorFields fields;
    if (!descriptor || !length || !readDescriptor(descriptor, length, &fields))
        return false;
    uint8_t digest[OverlayStream::kIdLength];
    const uint8_t* id = fields.id;
    if (!id) {
        // The digest covers the whole descriptor, type byte included, so members get the same ID
        // only from byte-identical descriptors.
        if (!sha256Digest(descriptor, length, digest))
            return false;
        id = digest;
    }
    // The old content of idOut is replaced, and only after the ID is known; a descriptor that does
    // not read leaves it as it was.
    idOut->setLength(0);
    return idOut->append(id, OverlayStream::kIdLength);
}

// --- The stream ---

MulticastOverlayStream::MulticastOverlayStream(GroupOverlay* overlay, const uint8_t* id)
    : m_overlay(retainObject(overlay))
{
    // A subscriber is constructed with a null ID and gets it from the descriptor in
    // makeSubscriber; makePublisher refuses to run without a full one.
    if (id)
        m_id.append(id, kIdLength);
}

MulticastOverlayStream::~MulticastOverlayStream()
{
    // The engine's neighbours hold it: closing lets them go before its host does.
    m_closing = true;
    // With m_closing set, an onStreamClosed raised by this close returns at once. Otherwise it
    // would retain and release an object already being destroyed.
    if (m_engine) {
        m_engine->close();
        releaseObject(m_engine);
    }
    // Released last, since the engine may still call host methods that use m_overlay while it
    // closes.
    releaseObject(m_overlay);
}

// Works once per object. When it returns false after the engine was created, m_engine stays set,
// so the caller must close and release the stream, as the factory does.
bool MulticastOverlayStream::makePublisher(const uint8_t* descriptor, uint32_t length)
{
    const uint8_t* name = nullptr;
    const uint8_t* flowMetadata = nullptr;
    uint32_t nameLength = 0;
    uint32_t metadataLength = 0;
    if (m_engine || m_id.length() != kIdLength
        || !decodeStreamDescriptor(descriptor, length, &name, &nameLength, &flowMetadata, &metadataLength))
        return false;
    auto* publisher = new MulticastPublisher(this);
    m_engine = publisher;
    // The order matters: buildMetadata freezes the metadata, and the publisher refuses a stream ID
    // or flow metadata after it. A failed step skips the rest.
    bool made = publisher->setName(name, nameLength)
        && (!flowMetadata || publisher->addMetadataOption0(flowMetadata, metadataLength))
        && publisher->setStreamId(m_id.data(), m_id.length()) && publisher->buildMetadata();
    takeName();
    return made;
}

// Takes the ID from the descriptor before creating the engine, so options that do not read leave
// no engine behind. A failure in parseMetadata does leave one, for the caller to close.
bool MulticastOverlayStream::makeSubscriber(const uint8_t* descriptor, uint32_t length)
{
    if (m_engine || !streamIdOfDescriptor(descriptor, length, &m_id))
        return false;
    auto* subscriber = new MulticastSubscriber(this);
    m_engine = subscriber;
    if (!subscriber->parseMetadata(descriptor, length))
        return false;
    takeName();
    // Started only after the metadata was accepted, so a refused descriptor never gets this far.
    subscriber->startIdleTimer();
    return true;
}

// The isPublisher test is what makes the static_cast valid; a subscriber engine or none gives
// null.
MulticastPublisher* MulticastOverlayStream::publisher() const
{
    return m_engine && m_engine->isPublisher() ? static_cast<MulticastPublisher*>(m_engine) : nullptr;
}

MulticastSubscriber* MulticastOverlayStream::subscriber() const
{
    return m_engine && !m_engine->isPublisher() ? static_cast<MulticastSubscriber*>(m_engine) : nullptr;
}

void MulticastOverlayStream::addNeighbor(NeighborLink* link)
{
    if (m_engine)
        m_engine->attachNeighbor(link);
}

void MulticastOverlayStream::removeNeighbor(NeighborLink* link)
{
    if (m_engine)
        m_engine->removeNeighbor(link);
}

// A subscriber that was already started, perhaps with another handle or mode, is left as it is,
// and a publisher has nothing to start.
void MulticastOverlayStream::startIfUnclaimed()
{
    if (MulticastSubscriber* stream = subscriber(); stream && !stream->isStarted())
        start();
}

// Can be called repeatedly: only the first call on a subscriber starts it. For a publisher it just
// tells whether the engine is active.
bool MulticastOverlayStream::start()
{
    if (MulticastSubscriber* stream = subscriber(); stream && !stream->isStarted())
        stream->start(this, MulticastSubscriber::kInOrder);
    return isActive();
}

bool MulticastOverlayStream::isActive() const { return m_engine && m_engine->isActive(); }

// A stream without an engine counts as closed, in line with isActive returning false for it.
bool MulticastOverlayStream::isClosed() const { return !m_engine || m_engine->isClosed(); }

void MulticastOverlayStream::close()
{
    if (m_engine)
        m_engine->close();
}

bool MulticastOverlayStream::bindControlFlow(
    NeighborLink* link, ReceiveFlow* flow, const uint8_t* message, uint32_t length)
{
    (void)message;
    (void)length;
    // The message bytes are not looked at here; the link alone picks the neighbour. An ended
    // engine takes no further control flows.
    if (!m_engine || m_engine->isEnded() || !link || !flow)
        return false;
    MulticastNeighbor* neighbor = m_engine->neighborFor(link, true);
    return neighbor && neighbor->attachControlIn(flow);
}

// Zero is returned for an unknown selector and for a missing engine too, so a caller cannot tell
// these from a value that is really zero.
uint32_t MulticastOverlayStream::multicastValue(int32_t which) const
{
    if (!m_engine)
        return 0;
    switch (which) {
    case GroupHandle::kPushNeighborLimit:
        return m_engine->pushNeighborLimit();
    case GroupHandle::kWindowDuration:
        return m_engine->windowDuration();
    case GroupHandle::kRelayMarginDuration:
        return m_engine->relayMargin();
    case GroupHandle::kAvailabilityUpdatePeriod:
        return m_engine->availabilityPeriod();
    case GroupHandle::kFetchPeriod:
        return m_engine->fetchPeriod();
    case GroupHandle::kAvailabilitySendToAll:
        return m_engine->availabilitySendToAll() ? 1 : 0;
    default:
        return 0;
    }
}

// Values set without an engine are dropped, not kept for later, and unknown selectors are ignored.
// For the send-to-all flag, any non-zero value means on.
void MulticastOverlayStream::setMulticastValue(int32_t which, uint32_t value)
{
    if (!m_engine)
        return;
    switch (which) {
    case GroupHandle::kPushNeighborLimit:
        m_engine->setPushNeighborLimit(value);
        break;
    case GroupHandle::kWindowDuration:
        m_engine->setWindowDuration(value);
        break;
    case GroupHandle::kRelayMarginDuration:
        m_engine->setRelayMargin(value);
        break;
    case GroupHandle::kAvailabilityUpdatePeriod:
        m_engine->setAvailabilityPeriod(value);
        break;
    case GroupHandle::kFetchPeriod:
        m_engine->setFetchPeriod(value);
        break;
    case GroupHandle::kAvailabilitySendToAll:
        m_engine->setAvailabilitySendToAll(value != 0);
        break;
    default:
        break;
    }
}

// Only a played stream names itself as the target; a publisher gives null.
GroupStream* MulticastOverlayStream::reportTarget() { return subscriber() ? this : nullptr; }

bool MulticastOverlayStream::write(const uint8_t* data, uint32_t length)
{
    MulticastPublisher* stream = publisher();
    return stream && stream->publish(data, length);
}

void MulticastOverlayStream::setHeartbeat(uint32_t ms)
{
    // The true asks for heartbeats that carry the marker flag. A played stream ignores the call.
    if (MulticastPublisher* stream = publisher())
        stream->setHeartbeat(ms, true);
}

void MulticastOverlayStream::setStreamTimeout(uint32_t ms)
{
    if (m_engine)
        m_engine->setIdleTimeout(ms);
}

// Leaves info untouched when there is no engine, so the caller should initialise it first.
void MulticastOverlayStream::fillMulticastInfo(MulticastInfo* info) const
{
    if (!m_engine || !info)
        return;
    m_engine->rates(info->rates);
    // The position in the array is the contract with the reader of info->counters: bytes come
    // before fragments in each pair, so counters[2] is bytesRequestedByPeers and counters[3] is
    // fragmentsRequestedByPeers.
    const MulticastStream::Statistics& stats = m_engine->statistics();
    const uint64_t counters[8] = { stats.bytesPushedToPeers, stats.fragmentsPushedToPeers, stats.bytesRequestedByPeers,
        stats.fragmentsRequestedByPeers, stats.bytesPushedFromPeers, stats.fragmentsPushedFromPeers,
        stats.bytesRequestedFromPeers, stats.fragmentsRequestedFromPeers };
    for (int i = 0; i < 8; ++i)
        info->counters[i] = counters[i];
}

// Copies the engine's name by length, so zero bytes inside it survive. It is a snapshot taken
// during set-up, and a missing or empty name gives an empty string.
void MulticastOverlayStream::takeName()
{
    const DataBuffer* name = m_engine ? m_engine->name() : nullptr;
    m_name = name && name->length() ? std::string(reinterpret_cast<const char*>(name->data()), name->length()) : "";
}

// --- The engine's host ---

TimerList* MulticastOverlayStream::timers() { return m_overlay ? m_overlay->instance()->timers() : nullptr; }

uint32_t MulticastOverlayStream::random32() { return m_overlay ? m_overlay->manager()->randomNumber() : 0; }

// Appends to out without clearing it and takes no references here, so a caller that keeps the
// links must retain them itself.
void MulticastOverlayStream::connectedLinks(std::vector<RefCountedObject*>& out)
{
    if (!m_overlay || m_overlay->isClosed())
        return;
    for (NeighborLink* link : m_overlay->neighbours())
        if (!link->isClosed())
            out.push_back(link);
}

ReceiveFlow* MulticastOverlayStream::linkControlIn(RefCountedObject* link)
{
    // The engine's links are the overlay's neighbour links.
    auto* neighbour = static_cast<NeighborLink*>(link);
    return neighbour && !neighbour->isClosed() ? neighbour->controlIn() : nullptr;
}

SendFlow* MulticastOverlayStream::openNeighborFlow(
    int32_t kind, const ReceiveFlow* existing, uint32_t bufferLimit, int32_t priority)
{
    // A flow to a neighbour is opened only on the basis of one already received from it; without
    // that, or once the overlay has closed, the engine gets null.
    if (!m_overlay || m_overlay->isClosed() || !existing)
        return nullptr;
    OverlayManager* manager = m_overlay->manager();
    return manager->openGroupFlow(kind, existing, nullptr, 0, nullptr, bufferLimit, priority, manager);
}

FlowMetadataCodec* MulticastOverlayStream::metadataCodec()
{
    return m_overlay ? m_overlay->instance()->metadataCodec() : nullptr;
}

void MulticastOverlayStream::onStreamClosed(MulticastStream* stream)
{
    (void)stream;
    if (m_closing || !m_overlay)
        return;
    // Set before the overlay is told, so a further close notice during forgetStream returns early.
    m_closing = true;
    // The registry's reference may be the last: this object lives to the end of the call.
    retainObject(this);
    m_overlay->forgetStream(this, m_id.data(), m_id.length());
    // May destroy this object, so no member can be used after it.
    releaseObject(this);
}

// Arrival and the unfetchable case below share one listener call; the last argument, true here and
// false there, tells them apart.
void MulticastOverlayStream::onFragmentArrived(MulticastStream* stream, void* userHandle, uint64_t sequence)
{
    (void)stream;
    if (m_overlay)
        m_overlay->listener()->onStreamFragment(m_overlay, m_overlay->context(), this, userHandle, sequence, true);
}

void MulticastOverlayStream::onFragmentUnfetchable(MulticastStream* stream, void* userHandle, uint64_t sequence)
{
    (void)stream;
    if (m_overlay)
        m_overlay->listener()->onStreamFragment(m_overlay, m_overlay->context(), this, userHandle, sequence, false);
}

// The listener is handed this object rather than the engine, since this is the stream the overlay
// knows.
void MulticastOverlayStream::onMessageDelivered(MulticastStream* stream, void* userHandle, const uint8_t* data,
    uint32_t length, uint64_t firstSequence, uint32_t fragmentCount)
{
    (void)stream;
    if (m_overlay)
        m_overlay->listener()->onStreamMessage(
            m_overlay, m_overlay->context(), this, userHandle, data, length, firstSequence, fragmentCount);
}

void MulticastOverlayStream::onStreamStatus(MulticastStream* stream, void* userHandle, int32_t status)
{
    (void)stream;
    if (m_overlay)
        m_overlay->listener()->onStreamStatus(m_overlay, m_overlay->context(), this, userHandle, status);
}

// --- The factory ---

OverlayStream* MulticastStreamFactory::makePublisher(
    GroupOverlay* overlay, const uint8_t* id, const uint8_t* descriptor, uint32_t length)
{
    if (!overlay || !id)
        return nullptr;
    auto* stream = new MulticastOverlayStream(overlay, id);
    // On success the caller gets the reference that came with new. On failure it is dropped here,
    // after a close that winds down an engine that set-up may have left half made.
    if (!stream->makePublisher(descriptor, length)) {
        stream->close();
        releaseObject(stream);
        return nullptr;
    }
    return stream;
}

OverlayStream* MulticastStreamFactory::makeSubscriber(
    GroupOverlay* overlay, const uint8_t* descriptor, uint32_t length, DataBuffer* idOut)
{
    if (!overlay)
        return nullptr;
    auto* stream = new MulticastOverlayStream(overlay, nullptr);
    if (!stream->makeSubscriber(descriptor, length)) {
        stream->close();
        releaseObject(stream);
        return nullptr;
    }
    // Written only on success, so after a null result idOut still holds what the caller had in it.
    idOut->setLength(0);
    idOut->append(stream->id().data(), stream->id().length());
    return stream;
}

} // namespace tapestry
