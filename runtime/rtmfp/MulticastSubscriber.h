#pragma once

#include "runtime/rtmfp/MulticastStream.h"

#include <cstdint>

namespace tapestry {

class FlowMetadata;

// A member's copy of a multicast stream: made from the metadata a neighbour sends, it relays
// fragments and, once played, reassembles messages and hands them over in order (or each as soon as
// it is complete); it notices the end of the stream by its marker or by silence.
class MulticastSubscriber : public MulticastStream {
public:
    enum DeliveryMode : int32_t { kInOrder = 0, kAsComplete = 1 };
    static constexpr uint32_t kMaxIdleTimeout = 450000;

    explicit MulticastSubscriber(MulticastStreamHost* host);
    ~MulticastSubscriber() override;

    // The stream's metadata message; true when it is valid and names the stream.
    bool parseMetadata(const uint8_t* message, uint32_t length);
    // Only once: the stream becomes active and delivers to the handle.
    bool start(void* userHandle, int32_t deliveryMode);
    void stop();
    // A data message from a local source (IP multicast); -1 when not active.
    int injectFragment(const uint8_t* message, uint32_t length);
    void injectAvailability(uint64_t sequence);
    // The group layer starts the idle timer when it makes the subscriber.
    void startIdleTimer();

    const FlowMetadata* flowMetadata() const { return m_flowMetadata; }
    int32_t deliveryMode() const { return m_deliveryMode; }
    bool isStarted() const { return !m_notStarted; }
    bool isPositioned() const { return m_positioned; }
    uint64_t deliveredFirst() const { return m_deliveredFirst; }
    uint64_t deliveredLast() const { return m_deliveredLast; }
    uint64_t deliveredCount() const { return m_deliveredCount; }

protected:
    void onAvailability(MulticastNeighbor* neighbor, SequenceSet* set) override;
    void onFragmentStored(MulticastFragment* fragment) override;
    void onWindowReached(uint64_t sequence) override;
    void onIdleTimer() override;

private:
    bool readMetadata(const uint8_t* message, uint32_t length, bool* named);
    // The fragment count of the message starting at first, 0 while it is incomplete.
    uint32_t measure(uint64_t first) const;
    void deliverInOrder();
    void deliverCompleted(MulticastFragment* fragment);
    void deliver(uint64_t first, uint32_t count, bool handOver, bool account);
    void releaseFlowMetadata();

    FlowMetadata* m_flowMetadata = nullptr;
    int32_t m_deliveryMode = kInOrder;
    bool m_positioned = false;
    bool m_notStarted = true;
    // Delivery went past the highest sequence number there is.
    bool m_pastLast = false;
    uint64_t m_deliveredFirst = 0;
    uint64_t m_deliveredLast = 0;
    uint64_t m_deliveredCount = 0;
};

} // namespace tapestry
