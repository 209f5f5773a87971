#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/Flow.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/SortedSet.h"

#include <cstdint>

namespace tapestry {

class CallbackTimer;
class NetAddress;
class ReceiveFlow;
class Session;
class SendFlow;

// The limits shared by the fragments of one written message: the longest a fragment may wait for
// its first transmission (-2: no limit) and the longest after it (-1: never again, -2: no limit).
class MessageLifetime : public RefCountedObject {
public:
    static constexpr uint8_t kLimited = 0x01;
    static constexpr uint8_t kExpired = 0x02;
    int32_t unsentLimit = -2;
    int32_t sentLimit = -2;
    uint8_t flags = 0;
};

// One fragment of a sending flow: its bytes and sequence number, the packet that carried its last
// transmission, the negative acknowledgements counted since, the chunk it went in and its place in
// the session's list of outstanding fragments.
class SendFragment : public RefCountedObject {
public:
    static constexpr uint8_t kFinal = 0x01;
    static constexpr uint8_t kAbandon = 0x02;
    static constexpr uint8_t kBegin = 0x10;
    static constexpr uint8_t kEnd = 0x20;
    static constexpr uint8_t kMiddle = 0x30;

    ~SendFragment() override;

    DataBuffer data;
    SendFlow* flow = nullptr; // the owner, not retained
    uint64_t sequence = 0;
    uint64_t packetSequence = 0;
    uint32_t nakCount = 0;
    uint32_t transmissions = 0;
    uint32_t chunkLength = 0;
    uint32_t dataInFlight = 0;
    int32_t outstandingHandle = -1;
    MessageLifetime* lifetime = nullptr; // retained
    int32_t queuedAt = 0;
    int32_t firstTransmission = 0;
    uint8_t chunkFlags = 0;
};

// The sending half of a flow: messages cut into fragments that go out as User Data chunks when the
// session builds a packet at the flow's priority, kept until acknowledged or abandoned by their
// message's limits; the receiver's advertised buffer is honoured and a closed one probed; closing
// marks the last fragment final. A flow made before its session exists opens or joins session
// attempts and binds to the first that opens.
class SendFlow : public Flow {
public:
    enum FillResult : int { kNothingLeft = 0, kCannotSend = 1, kSentFragment = 2 };
    enum Flags : uint8_t {
        kOpen = 0x01,
        kHandedOut = 0x02,
        kLingering = 0x04,
        kRejected = 0x08,
        kWantsWritable = 0x10,
        kWritablePending = 0x20,
    };
    static constexpr uint32_t kMaxFragment = 1164;
    static constexpr uint32_t kMaxMetadata = 512;
    static constexpr int32_t kLingerTime = 130000;
    static constexpr uint32_t kInitialWindow = 65536;
    static constexpr uint32_t kLongestProbeInterval = 60000;

    // discriminator: the far end's endpoint discriminator, or null; options: the encoded options the
    // first chunks carry (an empty one is ignored).
    SendFlow(RtmfpInstance* instance, FlowListener* listener, const DataBuffer* discriminator,
        const DataBuffer* options, uint32_t bufferCapacity, int32_t priority);
    ~SendFlow() override;

    uint32_t flowId() const { return m_flowId; }
    void setFlowId(uint32_t id) { m_flowId = id; }
    int32_t priority() const override { return m_priority; }
    bool isOpen() const override { return m_flags & kOpen; }
    void close() override;
    double defaultRatio() const override;
    uint8_t flags() const { return m_flags; }
    void markHandedOut() { m_flags |= kHandedOut; }

    // Queues a message (limits: {unsent, sent} in ms, null for none); false unless the flow is open
    // and bound to an open session.
    bool write(const uint8_t* data, uint32_t length, const int32_t* limits);
    bool isWritable() const;
    void requestWritable();
    bool associateWith(ReceiveFlow* flow);
    bool addOption(uint64_t type, const void* value, uint32_t length);
    // Expires the queued messages queued at least ms ago (0: all); the next packet abandons them.
    void abandonOlderThan(uint32_t ms);

    // --- What the session asks ---
    // Writes the flow's fragments into the instance's packet being built.
    int fillPacket(int32_t now);
    // An acknowledgement chunk (0x50 bitmap, 0x51 ranges): the receiver's buffer in bytes, the
    // cumulative acknowledgement and the rest of the chunk. Raises highest to the highest packet
    // sequence number it now knows acknowledged; false for one to ignore or a malformed body.
    bool onAcknowledgement(uint8_t type, uint32_t bufferBytes, uint64_t cumulative, const uint8_t* rest,
        uint32_t length, uint64_t* highest);
    void onException(uint64_t code);
    // The session gave the fragment up as lost (it left the outstanding list): send it again.
    void onFragmentLost(SendFragment* fragment);
    void onAddressChanged();

    // --- Opening and binding ---
    // Hands the addresses (NetAddress, may be empty) to session attempts, the first after firstDelay
    // and each next stagger later; binds at once to an open session that fits.
    void startOpen(const IndexedList* addresses, int32_t firstDelay, int32_t stagger);
    bool bindSession(Session* session);
    // The instance's reports to a waiting flow: a session reached a peer (existing: another session
    // to the same peer, when one is known), opened, or failed.
    // A session reached a peer: `existing` is another session towards the same peer, `discriminator` and
    // `address` what the session now knows of it (either may be null).
    void onSessionProgress(
        Session* session, Session* existing, const DataBuffer* discriminator, const NetAddress* address);
    void onSessionOpened(Session* session);
    void onSessionClosed(Session* session);
    // The deferred writable notification.
    void runWritableJob();

    // --- State ---
    uint64_t nextSequence() const { return m_nextSequence; }
    uint64_t forwardSequence() const { return m_forwardSequence; }
    uint32_t bytesInFlight() const { return m_bytesInFlight; }
    uint32_t peerWindow() const { return m_peerWindow; }
    uint32_t probeInterval() const { return m_probeInterval; }
    bool probing() const { return m_probeTimer != nullptr; }
    int32_t queuedFragments() const { return m_queue.count(); }
    int32_t queuedBytes() const { return m_queue.totalWeight(); }
    const DataBuffer* metadataOptions() const { return m_options; }
    const DataBuffer* discriminator() const { return m_discriminator; }
    int32_t triedSessions() const { return m_triedSessions.count(); }

private:
    static void onProbe(CallbackTimer* timer, int32_t now, void* user);
    static void onLinger(CallbackTimer* timer, int32_t now, void* user);
    bool writeFragment(SendFragment* fragment, bool next, bool withOptions, int32_t now);
    bool expired(SendFragment* fragment, int32_t now) const;
    void abandon(SendFragment* fragment, int32_t now);
    void askForSlot();
    void checkWritable();
    void checkLinger();
    void acknowledge(SendFragment* fragment, uint64_t* highest, uint64_t* bytes, uint64_t* count);
    void acknowledgeRange(
        uint64_t first, uint64_t last, int32_t* cursor, uint64_t* highest, uint64_t* bytes, uint64_t* count);
    void releaseTriedSessions(Session* except);
    void fail();
    void stopProbe();
    void releaseSessionUse();

    uint32_t m_flowId = 0;
    DataBuffer* m_discriminator = nullptr;
    DataBuffer* m_options = nullptr;
    SortedSet m_triedAddresses;
    SortedSet m_triedSessions;
    CallbackTimer* m_probeTimer = nullptr;
    CallbackTimer* m_lingerTimer = nullptr;
    uint32_t m_probeInterval = 1000;
    uint32_t m_bufferCapacity;
    uint32_t m_peerWindow = kInitialWindow;
    uint32_t m_bytesInFlight = 0;
    int32_t m_priority;
    uint64_t m_nextSequence = 1;
    uint64_t m_forwardSequence = 0;
    WeightedList m_queue;
    uint8_t m_flags = 0;
    bool m_usesSession = false;
};

} // namespace tapestry
