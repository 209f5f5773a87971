#pragma once

#include "runtime/rtmfp/MulticastStream.h"

#include <cstdint>

namespace tapestry {

// The options of a stream's metadata message (0x21 and RFC 7016 options).
enum MulticastMetadataOption : uint8_t {
    kStreamFlowMetadata = 0,
    kStreamName = 1,
    kStreamPushes = 2,
    kStreamWindowDuration = 3,
    kStreamIdleTimeout = 4,
    kStreamAvailabilityPeriod = 5,
    kStreamAvailabilityToAll = 6,
    kStreamFetchPeriod = 7,
    // The stream's 32-byte ID in its group, written last.
    kStreamId = 8,
};

// The source of a multicast stream in a group: it describes the stream in its metadata, cuts each
// message into fragments of at most 1024 bytes with fresh sequence numbers, sends heartbeats while
// idle and an end-of-stream marker when it stops.
class MulticastPublisher : public MulticastStream {
public:
    static constexpr uint32_t kFragmentSize = 1024;

    explicit MulticastPublisher(MulticastStreamHost* host);
    ~MulticastPublisher() override;

    // Once; false after the first.
    bool setName(const uint8_t* name, uint32_t length);
    // The stream's flow metadata, already encoded, carried as the first option.
    bool addMetadataOption0(const uint8_t* bytes, uint32_t length);
    // The ID the stream's metadata carries; before the metadata is built.
    bool setStreamId(const uint8_t* id, uint32_t length);
    // Built once; null when it cannot be.
    const DataBuffer* buildMetadata();
    // data may be null only with length 0; false when not active or a fragment was refused.
    bool publish(const uint8_t* data, uint32_t length);
    void setHeartbeat(uint32_t interval, bool marker);
    void stop();

    uint64_t nextSequence() const { return m_nextSequence; }
    uint32_t heartbeatInterval() const { return m_heartbeatInterval; }
    bool heartbeatMarker() const { return m_heartbeatMarker; }
    // The heartbeat's work, callable directly.
    void runHeartbeat();

protected:
    bool metadataForNeighbors(const DataBuffer** out) override;
    void onAvailability(MulticastNeighbor* neighbor, SequenceSet* set) override;
    void onFragmentStored(MulticastFragment* fragment) override;

private:
    static void fireHeartbeat(CallbackTimer* timer, int32_t now, void* user);
    bool storeOwn(uint8_t flags, uint32_t fragmentsFollowing, const uint8_t* data, uint32_t length);

    DataBuffer* m_option0 = nullptr;
    DataBuffer* m_streamId = nullptr;
    uint64_t m_nextSequence = 1;
    uint32_t m_heartbeatInterval = 0;
    bool m_heartbeatMarker = true;
    bool m_published = false;
    CallbackTimer* m_heartbeatTimer = nullptr;
    int32_t m_lastSendAt;
};

} // namespace tapestry
