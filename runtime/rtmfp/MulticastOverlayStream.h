#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/Group.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/OverlayStream.h"

#include <cstdint>
#include <string>

namespace tapestry {

class GroupOverlay;
class MulticastSubscriber;

// The stream descriptor codec of a group. A descriptor to publish holds option 1 (the stream name)
// and optionally option 0 (the stream's encoded flow metadata) after a 0x21 byte, the form of a
// stream's metadata; an announced descriptor is a whole metadata message. A stream's ID travels in
// its metadata as option kStreamId (32 bytes), which members that do not read it skip; a
// descriptor without one is known by the SHA-256 of its bytes.
bool encodeStreamDescriptor(
    const uint8_t* name, uint32_t nameLength, const uint8_t* flowMetadata, uint32_t metadataLength, DataBuffer* out);
// The name and flow metadata of a descriptor to publish (views of it); false when it does not read or
// names no stream.
bool decodeStreamDescriptor(const uint8_t* descriptor, uint32_t length, const uint8_t** name, uint32_t* nameLength,
    const uint8_t** flowMetadata, uint32_t* metadataLength);
// The 32-byte ID an announced descriptor names; false when its options do not read.
bool streamIdOfDescriptor(const uint8_t* descriptor, uint32_t length, DataBuffer* idOut);

// A group's multicast stream as its overlay registers it and its group plays or publishes it: the
// stream engine (a publisher or a subscriber) with this object as its host, reaching the overlay's
// neighbour links, its flows and its listener.
class MulticastOverlayStream : public GroupStream, public MulticastStreamHost {
public:
    // The overlay is retained.
    MulticastOverlayStream(GroupOverlay* overlay, const uint8_t* id);
    ~MulticastOverlayStream() override;

    // Made and set up by the factory; null until then.
    bool makePublisher(const uint8_t* descriptor, uint32_t length);
    bool makeSubscriber(const uint8_t* descriptor, uint32_t length);

    MulticastStream* engine() const { return m_engine; }
    MulticastPublisher* publisher() const;
    MulticastSubscriber* subscriber() const;
    const DataBuffer& id() const { return m_id; }

    // OverlayStream.
    void addNeighbor(NeighborLink* link) override;
    void removeNeighbor(NeighborLink* link) override;
    void startIfUnclaimed() override;
    bool isClosed() const override;
    void close() override;
    bool bindControlFlow(NeighborLink* link, ReceiveFlow* flow, const uint8_t* message, uint32_t length) override;

    // GroupStream. A played stream delivers in order with itself as the handle.
    const std::string& streamName() const override { return m_name; }
    bool start() override;
    bool isActive() const override;
    uint32_t multicastValue(int32_t which) const override;
    void setMulticastValue(int32_t which, uint32_t value) override;
    GroupStream* reportTarget() override;
    void setStreamTimeout(uint32_t ms) override;
    void setHeartbeat(uint32_t ms) override;
    bool write(const uint8_t* data, uint32_t length) override;
    void fillMulticastInfo(MulticastInfo* info) const override;

    // MulticastStreamHost.
    TimerList* timers() override;
    uint32_t random32() override;
    void connectedLinks(std::vector<RefCountedObject*>& out) override;
    ReceiveFlow* linkControlIn(RefCountedObject* link) override;
    SendFlow* openNeighborFlow(
        int32_t kind, const ReceiveFlow* existing, uint32_t bufferLimit, int32_t priority) override;
    FlowMetadataCodec* metadataCodec() override;
    void onStreamClosed(MulticastStream* stream) override;
    void onFragmentArrived(MulticastStream* stream, void* userHandle, uint64_t sequence) override;
    void onFragmentUnfetchable(MulticastStream* stream, void* userHandle, uint64_t sequence) override;
    void onMessageDelivered(MulticastStream* stream, void* userHandle, const uint8_t* data, uint32_t length,
        uint64_t firstSequence, uint32_t fragmentCount) override;
    void onStreamStatus(MulticastStream* stream, void* userHandle, int32_t status) override;

private:
    void takeName();

    GroupOverlay* m_overlay; // retained
    DataBuffer m_id;
    std::string m_name;
    MulticastStream* m_engine = nullptr;
    bool m_closing = false;
};

// Makes a group's streams over the engine: publishers under the ID the overlay drew, subscribers
// from the metadata a neighbour's control flow opens with (or a descriptor the group names).
class MulticastStreamFactory : public OverlayStreamFactory {
public:
    OverlayStream* makePublisher(
        GroupOverlay* overlay, const uint8_t* id, const uint8_t* descriptor, uint32_t length) override;
    OverlayStream* makeSubscriber(
        GroupOverlay* overlay, const uint8_t* descriptor, uint32_t length, DataBuffer* idOut) override;
};

} // namespace tapestry
