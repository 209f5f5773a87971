#pragma once

#include "runtime/rtmfp/BitSet.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/SequenceSet.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace tapestry {

class CallbackTimer;
class FlowListener;
class FlowMetadataCodec;
class MulticastNeighbor;
class MulticastStream;
class ReceiveFlow;
class SendFlow;
class TimerList;

// One numbered piece of a multicast stream: its data once held, the neighbours known to hold it and
// the fetch under way.
class MulticastFragment : public RefCountedObject {
public:
    enum Flags : uint8_t { kEndOfStream = 0x01, kMarker = 0x02, kMoreFollow = 0x10, kFirst = 0x20 };

    ~MulticastFragment() override;

    MulticastStream* stream = nullptr; // not retained: the stream removes its fragments
    bool inWindow = false;
    uint8_t flags = 0;
    uint64_t sequence = 0;
    uint32_t fragmentsFollowing = 0;
    DataBuffer* data = nullptr;
    // Neither set retains: a neighbour leaves both when it closes.
    std::set<MulticastNeighbor*> holders;
    std::set<MulticastNeighbor*> askedNeighbors;
    int32_t createdAt = 0;
    MulticastNeighbor* fetcher = nullptr; // retained
    CallbackTimer* fetchTimer = nullptr;
    bool fetchGivenUp = false;
};

// A data message of a stream's data flow as read from a neighbour: the flags, the sequence number,
// the fragments that follow and the payload (a view of the message).
struct MulticastDataMessage {
    uint8_t flags = 0;
    uint64_t sequence = 0;
    uint32_t fragmentsFollowing = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
};
// False when the sequence number or the count of following fragments does not read.
bool parseMulticastData(const uint8_t* data, uint32_t length, MulticastDataMessage* out);
// Appends the data message of a fragment to out.
bool buildMulticastData(uint8_t flags, uint64_t sequence, uint32_t fragmentsFollowing, const uint8_t* payload,
    uint32_t length, DataBuffer* out);

// An availability message (0x22 and what follows) read into set: N, then the numbers of the bitmap
// below it. At most kMaxAvailabilityBits bits are read and none below 1; false when N does not read.
bool parseAvailability(const uint8_t* data, uint32_t length, SequenceSet* set);
// The availability message announcing held without the numbers at or below windowStart.
bool buildAvailability(const SequenceSet& held, uint64_t windowStart, DataBuffer* out);

// What a stream asks of the group it lives in: the clock, randomness, the connected neighbour links,
// the flows to a neighbour, and the notifications for the application. The overlay implements it;
// tests implement it on a set clock.
class MulticastStreamHost {
public:
    virtual ~MulticastStreamHost() = default;
    virtual TimerList* timers() = 0;
    virtual uint32_t random32() = 0;
    // The established neighbour links (the keys of a stream's neighbours).
    virtual void connectedLinks(std::vector<RefCountedObject*>& out) = 0;
    // The neighbour of a stream for a link; the default makes one that runs over real flows.
    virtual MulticastNeighbor* makeNeighbor(MulticastStream* stream, RefCountedObject* link);
    // For neighbours over real flows: the link's incoming control flow, and a group flow of the kind
    // opened in the session of existing (the caller takes it), whose events reach the overlay. Both
    // null by default.
    virtual ReceiveFlow* linkControlIn(RefCountedObject* link)
    {
        (void)link;
        return nullptr;
    }
    virtual SendFlow* openNeighborFlow(
        int32_t kind, const ReceiveFlow* existing, uint32_t bufferLimit, int32_t priority)
    {
        (void)kind;
        (void)existing;
        (void)bufferLimit;
        (void)priority;
        return nullptr;
    }
    // The codec of the flow metadata a stream's metadata may carry; none by default.
    virtual FlowMetadataCodec* metadataCodec() { return nullptr; }
    // The stream closed: the registry lets it go.
    virtual void onStreamClosed(MulticastStream* stream) { (void)stream; }
    virtual void onFragmentArrived(MulticastStream* stream, void* userHandle, uint64_t sequence)
    {
        (void)stream;
        (void)userHandle;
        (void)sequence;
    }
    virtual void onFragmentUnfetchable(MulticastStream* stream, void* userHandle, uint64_t sequence)
    {
        (void)stream;
        (void)userHandle;
        (void)sequence;
    }
    // A whole message; the bytes are valid only during the call.
    virtual void onMessageDelivered(MulticastStream* stream, void* userHandle, const uint8_t* data, uint32_t length,
        uint64_t firstSequence, uint32_t fragmentCount)
    {
        (void)stream;
        (void)userHandle;
        (void)data;
        (void)length;
        (void)firstSequence;
        (void)fragmentCount;
    }
    // 0: the end-of-stream marker arrived; 1: the stream went silent.
    virtual void onStreamStatus(MulticastStream* stream, void* userHandle, int32_t status)
    {
        (void)stream;
        (void)userHandle;
        (void)status;
    }
};

// One neighbour of one stream: the four flows with it, what it asked this node to push and what it
// holds, and what this node asked it to push. The flow operations are virtual: the default runs
// over the link's session, a test neighbour records them.
class MulticastNeighbor : public RefCountedObject {
public:
    static constexpr uint32_t kControlUserValue = 336;
    static constexpr uint32_t kDataUserValue = 352;
    static constexpr uint32_t kDataBuffer = 16776192;
    static constexpr uint32_t kSendBuffer = 65536;
    static constexpr int32_t kPriority = 1;
    static constexpr uint32_t kNoRoundTrip = 131072;
    static constexpr int32_t kControlKind = 17;
    static constexpr int32_t kDataKind = 18;

    MulticastNeighbor(MulticastStream* stream, RefCountedObject* link);
    ~MulticastNeighbor() override;

    MulticastStream* stream() const { return m_stream; }
    RefCountedObject* link() const { return m_link; }
    bool isClosed() const { return m_closed; }
    bool hasControl() const { return m_hasControl && !m_closed; }

    // The neighbour's control flow to this node (the first message, the metadata, was read by the
    // overlay); a second one is closed at once. False when refused.
    bool attachControlIn(ReceiveFlow* flow);
    // The neighbour's data flow, whose association named this neighbour's control flow.
    bool attachDataIn(ReceiveFlow* flow);
    // A message of the neighbour's control or data flow.
    void onControlMessage(const uint8_t* data, uint32_t length);
    int onDataMessage(const uint8_t* data, uint32_t length);
    // Closes the neighbour (once); the stream lets it go.
    void close();

    // --- Flow operations ---
    // Opens the control flow to the neighbour with the metadata as its first message.
    virtual bool openControl(const DataBuffer& metadata);
    virtual bool writeControl(const uint8_t* data, uint32_t length, const int32_t* limits);
    // Opens the data flow when needed.
    virtual bool writeData(const uint8_t* data, uint32_t length, const int32_t* limits);
    // kNoRoundTrip without a control flow.
    virtual uint32_t controlSrtt() const;
    virtual uint32_t dataSrtt() const;
    virtual uint32_t retransmitTimeout() const;
    // Bytes per second: send data, send control, receive data, receive control.
    virtual void rates(uint32_t now, double out[4]) const;
    virtual void closeFlows();

    // --- State the stream keeps ---
    BitSet peerPushMask { 0u };
    uint8_t ownPushMask = 0;
    uint64_t peerWindowStart = 0;
    SequenceSet peerAvailability;
    uint64_t lastAvailabilityCount = 0;
    bool controlOpened = false;

    SendFlow* controlOut() const { return m_controlOut; }
    ReceiveFlow* controlIn() const { return m_controlIn; }
    SendFlow* dataOut() const { return m_dataOut; }
    ReceiveFlow* dataIn() const { return m_dataIn; }

protected:
    MulticastStream* m_stream; // retained
    RefCountedObject* m_link; // retained
    bool m_closed = false;
    bool m_hasControl = false;

private:
    friend class MulticastStream;
    SendFlow* m_controlOut = nullptr;
    ReceiveFlow* m_controlIn = nullptr;
    SendFlow* m_dataOut = nullptr;
    ReceiveFlow* m_dataIn = nullptr;
};

// The engine of a multicast stream shared by its publisher and its subscribers: the window of
// recent fragments, availability told to and heard from neighbours, pushes to neighbours that ask
// for them, fetches of missing fragments, push masks asked of neighbours, forgetting, and the
// traffic counts of the stream's multicast information.
class MulticastStream : public RefCountedObject {
public:
    enum ControlMessage : uint8_t {
        kMetadata = 0x21,
        kAvailability = 0x22,
        kPushMask = 0x23,
        kWindowStart = 0x2a,
        kRequest = 0x2b,
    };
    static constexpr uint32_t kMaxAvailabilityBits = 8192;
    static constexpr uint64_t kMaxWindowEntries = 32768;
    static constexpr int32_t kLifeAfterEnd = 900000;
    static constexpr uint32_t kMinWindowDuration = 40;
    // The longest of every period and time-out: the window and relay margin together stay within
    // half the wrapping millisecond clock, where due times still compare.
    static constexpr uint32_t kMaxPeriod = 0x3fffffff;
    static constexpr int32_t kPushMaskInterval = 1950;
    static constexpr uint32_t kPushMaskJitter = 100;
    static constexpr int32_t kFetchAhead = 20;
    static constexpr int32_t kRequestLifetime = 1000;

    struct Statistics {
        uint64_t bytesPushedToPeers = 0;
        uint64_t fragmentsPushedToPeers = 0;
        uint64_t bytesRequestedByPeers = 0;
        uint64_t fragmentsRequestedByPeers = 0;
        uint64_t bytesPushedFromPeers = 0;
        uint64_t fragmentsPushedFromPeers = 0;
        uint64_t bytesRequestedFromPeers = 0;
        uint64_t fragmentsRequestedFromPeers = 0;
    };

    // The host must outlive the stream or see it closed first. Neighbours hold the stream: close
    // lets them go, and with them those references.
    explicit MulticastStream(MulticastStreamHost* host);
    ~MulticastStream() override;

    // --- Neighbours ---
    void attachNeighbors();
    void attachNeighbor(RefCountedObject* link);
    MulticastNeighbor* neighborFor(RefCountedObject* link, bool create);
    void removeNeighbor(RefCountedObject* link);
    int32_t neighborCount() const { return static_cast<int32_t>(m_neighbors.size()); }

    // --- Fragments ---
    // 0 stored, 1 a duplicate, -1 refused.
    int storeFragment(MulticastNeighbor* neighbor, uint8_t flags, uint64_t sequence, uint32_t fragmentsFollowing,
        const uint8_t* data, uint32_t length);
    // As storeFragment; -1 as well for a malformed message.
    int onDataMessage(MulticastNeighbor* neighbor, const uint8_t* message, uint32_t length);
    void onControlMessage(MulticastNeighbor* neighbor, const uint8_t* message, uint32_t length);

    void close();
    void closeAfter();

    // --- Settings; each setter answers whether the stream ended ---
    bool setPushNeighborLimit(uint32_t n);
    bool setWindowDuration(uint32_t ms);
    bool setRelayMargin(uint32_t ms);
    bool setIdleTimeout(uint32_t ms);
    bool setAvailabilityPeriod(uint32_t ms);
    bool setFetchPeriod(uint32_t ms);
    bool setFetchDeadlineMargin(uint32_t ms);
    bool setAvailabilitySendToAll(bool all);
    uint32_t pushNeighborLimit() const { return m_pushNeighborLimit; }
    uint32_t windowDuration() const { return m_windowDuration; }
    uint32_t relayMargin() const { return m_relayMargin; }
    uint32_t idleTimeout() const { return m_idleTimeout; }
    uint32_t availabilityPeriod() const { return m_availabilityPeriod; }
    uint32_t fetchPeriod() const { return m_fetchPeriod; }
    uint32_t fetchDeadlineMargin() const { return m_fetchDeadlineMargin; }
    bool availabilitySendToAll() const { return m_sendToAll; }
    uint32_t rateWindow() const { return m_rateWindow; }

    // --- State ---
    const Statistics& statistics() const { return m_stats; }
    // Bytes per second over all neighbours: send data, send control, receive data, receive control.
    void rates(double out[4]) const;
    uint64_t next() const { return m_next; }
    uint64_t highest() const { return m_highest; }
    uint64_t floor() const { return m_floor; }
    uint64_t storedCount() const { return m_storedCount; }
    uint32_t duplicates() const { return m_duplicates; }
    uint32_t pushMaskCursor() const { return m_pushMaskCursor; }
    const SequenceSet& held() const { return m_held; }
    MulticastFragment* fragmentAt(uint64_t sequence) const;
    int32_t windowCount() const { return static_cast<int32_t>(m_window.size()); }
    bool isActive() const { return m_active; }
    bool isEnded() const { return m_ended; }
    bool isClosed() const { return m_closed; }
    bool isPublisher() const { return m_publisher; }
    bool endOfStreamSeen() const { return m_endOfStreamSeen; }
    void* userHandle() const { return m_userHandle; }
    const DataBuffer& metadata() const { return m_metadata; }
    const DataBuffer* name() const { return m_name; }
    MulticastStreamHost* host() const { return m_host; }
    int32_t now() const;

    // The work of each timer, callable directly.
    void runAvailability();
    void runFetch();
    void runPushMask();
    void runWindow();
    void runRelayMargin();
    // Removes the entries up to and including the sequence number.
    void forgetUpTo(uint64_t sequence);

    // The stream whose fragment notices the group reports; none in the base.
    virtual MulticastStream* reportTarget() { return nullptr; }

    // The send of one fragment to a neighbour, as pushes and answers make it.
    bool sendFragment(MulticastNeighbor* neighbor, MulticastFragment* fragment);
    bool sendAvailability(MulticastNeighbor* neighbor);

protected:
    // The metadata a new neighbour's control flow opens with; false when it cannot be had.
    virtual bool metadataForNeighbors(const DataBuffer** out);
    // The neighbour (null for a local source) holds the numbers of the set.
    virtual void onAvailability(MulticastNeighbor* neighbor, SequenceSet* set);
    virtual void onFragmentStored(MulticastFragment* fragment) { (void)fragment; }
    // The window timer found a fragment aged windowDuration: delivery may skip up to it.
    virtual void onWindowReached(uint64_t sequence) { (void)sequence; }
    void baseAvailability(MulticastNeighbor* neighbor, SequenceSet* set);
    void startIdleTimerAt(int32_t due);
    void cancelIdleTimer();
    virtual void onIdleTimer() { }
    void closeNeighbors();
    void cancelTimer(CallbackTimer** timer);
    CallbackTimer* armTimer(CallbackTimer** slot, void (*fire)(CallbackTimer*, int32_t, void*), int32_t delay);
    int32_t lastFragmentAt() const { return m_lastFragmentAt; }

    MulticastStreamHost* m_host;
    void* m_userHandle = nullptr;
    DataBuffer* m_name = nullptr;
    DataBuffer m_metadata;
    bool m_metadataBuilt = false;
    uint64_t m_next = 1;
    uint64_t m_highest = 0;
    uint64_t m_floor = 0;
    int32_t m_lastFragmentAt = 0;
    bool m_active = false;
    bool m_ended = false;
    bool m_closed = false;
    bool m_publisher = false;
    bool m_endOfStreamSeen = false;
    uint32_t m_pushNeighborLimit = 0;
    uint32_t m_idleTimeout = 120000;
    bool m_sendToAll = false;
    std::map<uint64_t, MulticastFragment*> m_window;

private:
    friend class MulticastNeighbor;
    MulticastFragment* entryFor(uint64_t sequence, bool create);
    void removeEntry(std::map<uint64_t, MulticastFragment*>::iterator it);
    void boundWindow();
    void push(MulticastFragment* fragment);
    void fetch(MulticastFragment* fragment);
    void startFetchTimer(int32_t delay);
    void onNeighborClosed(MulticastNeighbor* neighbor);
    void onRequest(MulticastNeighbor* neighbor, uint64_t sequence);
    void sendPushMask(MulticastNeighbor* neighbor);
    void moveToBack(std::vector<MulticastNeighbor*>& order, MulticastNeighbor* neighbor);
    void moveToFront(std::vector<MulticastNeighbor*>& order, MulticastNeighbor* neighbor);
    static void fireFragmentFetch(CallbackTimer* timer, int32_t now, void* user);
    // The callback of a stream timer whose work is the member function.
    template <void (MulticastStream::*Run)()> static void fire(CallbackTimer* timer, int32_t now, void* user);

    std::map<RefCountedObject*, MulticastNeighbor*> m_neighbors;
    std::vector<MulticastNeighbor*> m_pushOrder;
    std::vector<MulticastNeighbor*> m_pushMaskOrder;
    std::vector<MulticastNeighbor*> m_fetchOrder;
    std::vector<MulticastNeighbor*> m_availabilityOrder;
    SequenceSet m_held;
    uint64_t m_storedCount = 0;
    uint32_t m_pushMaskCursor = 0;
    uint32_t m_duplicates = 0;
    uint32_t m_windowDuration = 8000;
    uint32_t m_relayMargin = 2000;
    uint32_t m_availabilityPeriod = 100;
    uint32_t m_fetchPeriod = 2500;
    uint32_t m_fetchDeadlineMargin = 0;
    uint32_t m_rateWindow = 5000;
    CallbackTimer* m_windowTimer = nullptr;
    CallbackTimer* m_relayTimer = nullptr;
    CallbackTimer* m_fetchTimer = nullptr;
    CallbackTimer* m_availabilityTimer = nullptr;
    CallbackTimer* m_pushMaskTimer = nullptr;
    CallbackTimer* m_idleTimer = nullptr;
    CallbackTimer* m_endOfLifeTimer = nullptr;
    bool m_neighborsAttached = false;
    bool m_newFragments = false;
    bool m_windowStarted = false;
    Statistics m_stats;
};

} // namespace tapestry
