#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/Flow.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/SequenceSet.h"

#include <cstdint>

namespace tapestry {

class CallbackTimer;
class FlowMetadata;
class PacketState;
class SendFlow;
class Session;

// A fragment held for reassembly or delivery. A run is a stretch of fragments with consecutive
// sequence numbers; its first fragment keeps the run's last handle and byte count, its last the
// run's first handle.
class ReceivedFragment : public RefCountedObject {
public:
    static constexpr uint8_t kFinal = 0x01;
    static constexpr uint8_t kBegins = 0x02;
    static constexpr uint8_t kEnds = 0x04;
    static constexpr uint8_t kComplete = 0x08;
    static constexpr uint8_t kAbandoned = 0x10;
    DataBuffer data;
    uint64_t sequence = 0;
    int32_t firstHandle = 0;
    int32_t lastHandle = 0;
    uint32_t runLength = 0;
    uint8_t flags = 0;
};

// The receiving half of a flow the far end opened: which sequence numbers arrived, reassembly of
// messages from fragments, delivery in order, as each completes, or held, the sender's forward
// sequence number, the advertised free buffer, the acknowledgement ranges and flow exceptions.
class ReceiveFlow : public Flow {
public:
    enum Flags : uint8_t {
        kAccepted = 0x01,
        kClosedHere = 0x02,
        kFinalSeen = 0x04,
        kComplete = 0x08,
        kNotAccepted = 0x10,
        kDataAfterClose = 0x20,
        kMetadataDecoded = 0x40,
    };
    enum DeliveryMode : int32_t { kInOrder = 0, kAsComplete = 1, kHold = 2 };
    static constexpr int32_t kCompleteLinger = 120000;
    // A fragment further than this above the cumulative acknowledgement is not taken: the numbers
    // and fragments a sender can make the flow keep stay bounded.
    static constexpr uint64_t kMaxAhead = 65536;

    // Retains the session and the return flow; the metadata (decoded by the instance's codec when
    // decoded is set) is the flow's to release.
    ReceiveFlow(Session* session, uint64_t flowId, SendFlow* returnFlow, FlowMetadata* metadata, bool decoded);
    ~ReceiveFlow() override;

    uint64_t flowId() const { return m_flowId; }
    int32_t priority() const override { return 0; }
    bool isOpen() const override { return m_flags & kAccepted; }
    void close() override;

    // Tells the listener of the new flow; one it did not accept is refused.
    void offer();
    bool accept(uint32_t bufferCapacity, void* userData, int32_t mode);
    bool setDeliveryMode(int32_t mode);
    int32_t deliveryMode() const { return m_mode; }
    // Null once the session closed.
    const FlowMetadata* metadata() const { return m_metadata; }
    // The associated send flow while it is open.
    SendFlow* returnFlow() const;

    // --- What the session asks ---
    // A fragment of a User Data or Next User Data chunk; true when the flow owes an acknowledgement,
    // false for one beyond the final fragment.
    bool onFragment(
        uint8_t flags, const uint8_t* data, uint32_t length, uint64_t sequence, uint64_t forwardSequence, int32_t now);
    // Writes the acknowledgement (after a flow exception report when refused or closed) into the
    // instance's packet being built; false, the packet unchanged, when it has no room.
    bool writeAcknowledgement(PacketState& packet);
    void onSessionClosed();
    void onAddressChanged();
    // The deferred delivery after a change of mode.
    void runDeliveryJob();

    // --- State ---
    uint8_t flags() const { return m_flags; }
    uint64_t cumulativeAck() const { return m_cumulativeAck; }
    const SequenceSet& received() const { return m_received; }
    int32_t bufferedBytes() const { return m_fragments.totalWeight(); }
    int32_t heldFragments() const { return m_fragments.count(); }
    uint32_t lastAdvertised() const { return m_lastAdvertised; }
    // The buffer blocks an acknowledgement would advertise now.
    uint32_t advertisedBlocks() const;

private:
    static void onExceptionTimer(CallbackTimer* timer, int32_t now, void* user);
    static void onLingerEnd(CallbackTimer* timer, int32_t now, void* user);
    ReceivedFragment* at(int32_t handle) const { return static_cast<ReceivedFragment*>(m_fragments.objectAt(handle)); }
    int32_t store(uint8_t chunkFlags, const uint8_t* data, uint32_t length, uint64_t sequence);
    bool merge(int32_t leftLast, int32_t rightFirst);
    void applyForward(uint64_t forward, int32_t now);
    void deliver(ReceivedFragment* latest);
    bool deliverFirst(bool inOrder);
    void deliverMessage(int32_t firstHandle);
    void removeRun(int32_t firstHandle);
    void requestAck();
    void releaseMetadata();
    void stopTimer(CallbackTimer** slot);

    uint64_t m_flowId;
    FlowMetadata* m_metadata;
    SendFlow* m_returnFlow;
    uint64_t m_cumulativeAck = 0;
    uint64_t m_finalSequence = 0;
    SequenceSet m_received;
    WeightedList m_fragments;
    uint32_t m_bufferCapacity = 0;
    uint32_t m_lastAdvertised = 0;
    uint32_t m_exceptionCode = 0;
    int32_t m_mode = kInOrder;
    uint8_t m_flags;
    bool m_usesSession = true;
    CallbackTimer* m_exceptionTimer = nullptr;
    CallbackTimer* m_lingerTimer = nullptr;
};

} // namespace tapestry
