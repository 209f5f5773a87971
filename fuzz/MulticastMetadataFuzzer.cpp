// libFuzzer target: a multicast stream's metadata as a neighbour sends it. What a subscriber reads
// must respect the settings' bounds, and a publisher with the same name and settings must write
// metadata that reads back to the same. The same bytes as a stream descriptor: it names a 32-byte
// stream ID whenever its options read, and one that decodes encodes again to the same name.
#include "FlowFuzzHeap.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/MulticastOverlayStream.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "runtime/rtmfp/Timer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace tapestry;

// Reads the input both as a stream descriptor and as subscriber metadata, each with its own round
// trip. The descriptor is decoded, encoded and decoded again; for the metadata, what a subscriber
// read is copied into a publisher, whose built metadata a second subscriber reads. The host gives
// fixed answers: time stands at zero, random32 is constant and no links are listed, so the outcome
// depends on the bytes alone. Input that does not parse skips the round trip and goes on to the
// cleanup.
class FuzzClock : public TimerList {
public:
    int32_t now() const override { return 0; }
};

class FuzzHost : public MulticastStreamHost {
public:
    TimerList* timers() override { return clock; }
    uint32_t random32() override { return 7; }
    void connectedLinks(std::vector<RefCountedObject*>&) override { }
    FlowMetadataCodec* metadataCodec() override { return &codec; }
    FuzzClock* clock = nullptr;
    NetFlowMetadataCodec codec;
};

// Covers six settings only; the caller compares the name and the flow metadata itself.
bool sameSettings(const MulticastStream* a, const MulticastStream* b)
{
    return a->windowDuration() == b->windowDuration() && a->idleTimeout() == b->idleTimeout()
        && a->availabilityPeriod() == b->availabilityPeriod() && a->fetchPeriod() == b->fetchPeriod()
        && a->pushNeighborLimit() == b->pushNeighborLimit() && a->availabilitySendToAll() == b->availabilitySendToAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    if (size > 8192)
        return 0;
    // An exact-sized copy, so that a read past the end leaves the allocation. An empty input still
    // allocates one byte.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    DataBuffer id;
    bool named = streamIdOfDescriptor(bytes, static_cast<uint32_t>(size), &id);
    if (named && id.length() != OverlayStream::kIdLength)
        std::abort();
    const uint8_t* descriptorName = nullptr;
    const uint8_t* descriptorMetadata = nullptr;
    uint32_t nameLength = 0;
    uint32_t metadataLength = 0;
    if (decodeStreamDescriptor(
            bytes, static_cast<uint32_t>(size), &descriptorName, &nameLength, &descriptorMetadata, &metadataLength)) {
        DataBuffer encoded;
        const uint8_t* name = nullptr;
        const uint8_t* metadata = nullptr;
        uint32_t length = 0;
        uint32_t metadataBytes = 0;
        // A descriptor that decodes must also have given a stream ID above. The two decodes are
        // compared by name and metadata, not by whole encodings, so the encoded bytes may differ
        // from the input. The length tests keep memcmp away from empty parts.
        if (!named || !encodeStreamDescriptor(descriptorName, nameLength, descriptorMetadata, metadataLength, &encoded)
            || !decodeStreamDescriptor(encoded.data(), encoded.length(), &name, &length, &metadata, &metadataBytes)
            || length != nameLength || (length && std::memcmp(name, descriptorName, length) != 0)
            || metadataBytes != metadataLength
            || (metadataBytes && std::memcmp(metadata, descriptorMetadata, metadataBytes) != 0))
            std::abort();
    }
    auto* clock = new FuzzClock();
    FuzzHost host;
    host.clock = clock;
    auto* subscriber = new MulticastSubscriber(&host);
    if (subscriber->parseMetadata(bytes, static_cast<uint32_t>(size))) {
        // Accepted metadata must leave the window and idle times within their limits and a name
        // set, and the subscriber must hold the received bytes unchanged.
        if (subscriber->windowDuration() < MulticastStream::kMinWindowDuration
            || subscriber->idleTimeout() > MulticastSubscriber::kMaxIdleTimeout || !subscriber->name()
            || !subscriber->metadata().equals(bytes, static_cast<uint32_t>(size)))
            std::abort();
        auto* publisher = new MulticastPublisher(&host);
        const DataBuffer* name = subscriber->name();
        publisher->setName(name->data(), name->length());
        if (const FlowMetadata* flow = subscriber->flowMetadata()) {
            uint8_t* encoded = nullptr;
            uint32_t length = 0;
            if (host.codec.encode(flow, &encoded, &length))
                publisher->addMetadataOption0(encoded, length);
            // The codec's buffer is released with runtimeFree, not std::free as for the input
            // copy. It runs after a failed encode too, when the pointer may still be null.
            tbgc::runtimeFree(encoded);
        }
        publisher->setWindowDuration(subscriber->windowDuration());
        publisher->setIdleTimeout(subscriber->idleTimeout());
        publisher->setAvailabilityPeriod(subscriber->availabilityPeriod());
        publisher->setFetchPeriod(subscriber->fetchPeriod());
        publisher->setPushNeighborLimit(subscriber->pushNeighborLimit());
        publisher->setAvailabilitySendToAll(subscriber->availabilitySendToAll());
        uint8_t ownId[OverlayStream::kIdLength];
        // A fixed pattern, so that the ID read back from the built metadata can be told to be the
        // one set here.
        std::memset(ownId, 0x5a, sizeof ownId);
        publisher->setStreamId(ownId, sizeof ownId);
        // Built after all the setters, since the comparison below expects each of these settings
        // in it.
        const DataBuffer* written = publisher->buildMetadata();
        DataBuffer writtenId;
        if (!written || !streamIdOfDescriptor(written->data(), written->length(), &writtenId)
            || !writtenId.equals(ownId, sizeof ownId))
            std::abort();
        auto* again = new MulticastSubscriber(&host);
        // Flow metadata is compared by presence and kind, not by content.
        if (!written || !again->parseMetadata(written->data(), written->length()) || !sameSettings(subscriber, again)
            || !again->name()->equals(name)
            || (subscriber->flowMetadata() != nullptr) != (again->flowMetadata() != nullptr)
            || (again->flowMetadata() && again->flowMetadata()->kind() != subscriber->flowMetadata()->kind()))
            std::abort();
        again->close();
        releaseObject(again);
        publisher->close();
        releaseObject(publisher);
    }
    // The name compared above belongs to this subscriber, so it is released only after the
    // comparisons. The clock follows the last stream, as the host hands it out until then.
    subscriber->close();
    releaseObject(subscriber);
    releaseObject(clock);
    std::free(bytes);
    return 0;
}
