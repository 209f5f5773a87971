#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

class DataBuffer;
class MulticastStream;
class ReceiveFlow;
class ReleasePool;
class SendFlow;

// A server's feed of one multicast stream: the server sends fragments on its flow (FD) and hears
// back, on a flow this node opens in the same session (FC), reports of the stream's counters and
// single numbers.
class FragmentFeedSession : public RefCountedObject {
public:
    enum Message : uint8_t { kReport = 0x25, kNumber = 0x2d };
    static constexpr uint32_t kReturnBuffer = 65536;
    static constexpr int32_t kReturnPriority = 1;
    static constexpr uint32_t kReturnUserValue = 3;
    static constexpr int kCounters = 5;

    // The group's statistics record of a stream: two values the report leads with.
    struct GroupRecord {
        uint64_t first = 0;
        uint64_t second = 0;
    };

    FragmentFeedSession(MulticastStream* stream, ReceiveFlow* incoming);
    // Runs close first.
    ~FragmentFeedSession() override;

    // Whether the return flow is open, opening it in the incoming flow's session when there is none.
    bool ensureReturnFlow();
    // The report (0x25) on the return flow; record may be null. False when the flow cannot be had or
    // the write fails.
    bool sendReport(const GroupRecord* record);
    // 0x2d and the VLU of n on the return flow.
    bool sendNumber(uint64_t n);
    // Once: closes the server's flow and, when there is a return flow, sends a last report and
    // closes it.
    void close(const GroupRecord* record);

    // The report's bytes: 0x25, the record's two values (options 13 and 14), the five counters
    // (options 0 to 4), then the stream's statistics (options 5 to 12), each count before its bytes.
    static bool buildReport(
        const uint64_t counters[kCounters], const MulticastStream& stream, const GroupRecord* record, DataBuffer* out);

    MulticastStream* stream() const { return m_stream; }
    ReceiveFlow* incomingFlow() const { return m_incoming; }
    SendFlow* returnFlow() const { return m_return; }
    bool isClosed() const { return m_closed; }

    uint64_t counters[kCounters] = {};

private:
    void finish(const GroupRecord* record);

    MulticastStream* m_stream; // retained
    ReceiveFlow* m_incoming; // retained
    SendFlow* m_return = nullptr; // retained
    bool m_closed = false;
};

// The last 32 bytes of a message apart from what comes before: two new copies, the body and the
// trailer, handed to the pool. False below 32 bytes.
bool splitTrailer32(const uint8_t* bytes, uint32_t length, ReleasePool* pool, DataBuffer** body, DataBuffer** trailer);

} // namespace tapestry
