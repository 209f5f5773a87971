/*
 * Declares a protocol session and the job records that carry its handshake from one deferred step
 * to the next. The instance hands received packets to onPacket and handshake jobs to runStep,
 * while outgoing work waits in the session's queues until onSendOpportunity is called. Both
 * directions share the same state, flag word, timers and outstanding list, so a change on the
 * receiving side can alter what may be sent next. The round-trip and congestion fields start from
 * fixed values that let a session send before it has measured anything.
 */
#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/Flow.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/SortedMap.h"
#include "runtime/rtmfp/SortedSet.h"
#include "runtime/rtmfp/StartupSession.h"
#include "runtime/rtmfp/Timer.h"

#include <cstdint>

namespace tapestry {

class Certificate;
class CryptoAdapter;
class FlowMetadata;
class PacketState;
class RtmfpInstance;
class Session;
class SessionCrypto;
class ReceiveFlow;
class SendFlow;
class SendFragment;

// The handshake records of an opening or accepting session, carried across loop turns by the
// instance's deferred jobs; each retains its session.
class SessionJob : public RefCountedObject {
public:
    explicit SessionJob(Session* session);
    ~SessionJob() override;
    // Has no default, so the constructor must set it. Retaining the session is what keeps this
    // pointer valid when a step runs after the other holders have let go.
    Session* session;
};

// An RHello matched an opening session (steps 1, then 2).
class RHelloJob : public SessionJob {
public:
    RHelloJob(Session* session, CryptoAdapter* adapter);
    ~RHelloJob() override;
    CryptoAdapter* adapter;
    NetAddress address;
    int32_t socket = 0;
    DataBuffer cookie;
    DataBuffer keyComponent;
    DataBuffer payload;
    // Starts null, so a step that reads it must allow for a job that has not been given a
    // certificate.
    Certificate* certificate = nullptr;
    bool ownsCertificate = true;
};

// An RIKeying for a session that sent its IIKeying (steps 7, then 8).
class RIKeyingJob : public SessionJob {
public:
    using SessionJob::SessionJob;
    DataBuffer signedPart;
    DataBuffer component;
    DataBuffer signature;
};

// A responder's new cookie (steps 9, then 10).
class CookieChangeJob : public SessionJob {
public:
    using SessionJob::SessionJob;
    DataBuffer cookie;
    DataBuffer payload;
};

// One session of the flow protocol: the four-way handshake as initiator or responder, its flows,
// acknowledgements, round-trip estimate, retransmission timer, congestion window, keepalives and
// the close exchange. Made only by the instance, whose session list gives it its near session id.
class Session : public SessionBase {
public:
    // Holds one value at a time, unlike the flags below. Sessions start at kNew, and isOpen() is
    // true for kOpen alone, so a session in one of the closing states already counts as not open.
    enum State : int32_t {
        kNew = -1,
        kOpening = 1,
        kKeyingSent = 2,
        kOpen = 3,
        kOpenFailed = 4,
        kNearClose = 5,
        kFarCloseLinger = 6,
        kClosed = 7,
    };
    // Each value is a single bit, so they combine freely in m_flags. Set them with |= and clear
    // them with &= ~flag, since a plain assignment would wipe unrelated facts such as kInitiator.
    // A new flag needs an unused bit; the highest one taken here is 0x1000.
    enum Flags : uint32_t {
        kKeyed = 0x0001,
        kRttSampled = 0x0002,
        kInitiator = 0x0004,
        kClosing = 0x0008,
        kDetached = 0x0010,
        kAddressRegistered = 0x0020,
        kPingOutstanding = 0x0040,
        kProgressClock = 0x0080,
        kAckNow = 0x0100,
        kDataSinceAck = 0x0200,
        kLossSeen = 0x0400,
        kCookieChangeAllowed = 0x0800,
        kPartialMatch = 0x1000,
    };
    enum CloseReason : int32_t { kCloseNear = 0, kCloseFar = 1, kAbort = 2, kCloseAcknowledged = 3 };

    // Chunk types as they stand in the first byte of a chunk. Both ends must agree on them, so the
    // numbers are fixed by the protocol and cannot be renumbered.
    static constexpr uint8_t kPing = 0x01;
    static constexpr uint8_t kCloseRequest = 0x0c;
    static constexpr uint8_t kForwardedHello = 0x0f;
    static constexpr uint8_t kUserData = 0x10;
    // Carries no flow id or sequence number of its own. It continues the User Data chunk before it
    // in the same packet, which is why the session keeps the m_lastData fields.
    static constexpr uint8_t kNextUserData = 0x11;
    static constexpr uint8_t kBufferProbe = 0x18;
    static constexpr uint8_t kPingReply = 0x41;
    static constexpr uint8_t kCloseAck = 0x4c;
    static constexpr uint8_t kAckBitmap = 0x50;
    static constexpr uint8_t kAckRanges = 0x51;
    static constexpr uint8_t kFlowException = 0x5e;
    static constexpr uint8_t kRIKeying = 0x78;

    // This and the other time constants here are in milliseconds, so the opening limit is 95
    // seconds and leaves room for about 63 handshake periods of 1500.
    static constexpr int32_t kOpeningLimit = 95000;
    static constexpr int32_t kHandshakePeriod = 1500;
    static constexpr int32_t kTimerRecheck = 5000;
    static constexpr int32_t kDelayedAck = 200;
    static constexpr int32_t kFarCloseLingerTime = 19000;
    static constexpr int32_t kTimeCriticalHold = 800;
    // Also the window a new session starts with. Two full packets of 1195 bytes take 2390 of the
    // 3072, which leaves too little for a third full one.
    static constexpr uint32_t kMinimumWindow = 3072;
    static constexpr uint32_t kMaxPacketSize = 1195;
    static constexpr int32_t kMaxCandidates = 24;
    static constexpr int32_t kMaxEarlyPackets = 12;
    static constexpr uint32_t kMaxUnacknowledgedPackets = 5;
    static constexpr uint32_t kMobilityWindow = 132;

    // Copies the instance's session defaults.
    explicit Session(RtmfpInstance* instance);
    ~Session() override;

    // --- Opening as initiator ---
    bool open(const uint8_t* discriminator, uint32_t length);
    // The delay goes with the single address, so several candidates for one session can be given
    // different starting times.
    bool addCandidateAddress(const NetAddress& address, int32_t delay);
    bool onRedirect(const NetAddress& source, IndexedList* addresses);
    // The cookie and certificate come as pointers with separate lengths, and neither carries an
    // end mark, so each length must match its own pointer.
    bool onRHello(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* certificate, uint32_t certificateLength,
        const NetAddress& address, int32_t socket);
    // --- Accepting as responder (the keyed IIKeying of the instance) ---
    bool acceptResponder(IIKeyingJob* job);
    // An IIKeying again for this open responder session: the RIKeying goes out again.
    bool resendRIKeying(
        uint32_t farSessionId, const Certificate* certificate, const uint8_t* component, uint32_t componentLength);
    // The instance's deferred steps of this session's handshake and traffic.
    void runStep(int32_t type, RefCountedObject* job);

    // --- Users, flows and closing ---
    void addUser();
    // Pairs with addUser(). The count starts at 0, so each release needs an earlier add.
    void releaseUser();
    int32_t users() const { return m_users; }
    bool registerSendFlow(SendFlow* flow);
    void removeSendFlow(uint32_t id, SendFlow* flow);
    // Receive flow ids are 64 bits wide while send flow ids have 32. The far end chooses the
    // former, and this end gives out the latter as places in its own list.
    void removeReceiveFlow(uint64_t id, ReceiveFlow* flow);
    SendFlow* sendFlow(uint32_t id) const;
    ReceiveFlow* receiveFlow(uint64_t id) const;
    bool matchesAddress(const NetAddress& address) const;
    bool matchesFarCertificate(const uint8_t* discriminator, uint32_t length) const;
    void close(int32_t reason);
    void detach(bool final);

    // --- Traffic ---
    bool enqueue(SendFlow* flow, int32_t priority);
    // Fragments held here make up bytesInFlight(), so each one added must leave again through
    // removal or loss, or the window stays partly used up.
    bool addOutstanding(SendFragment* fragment);
    void removeOutstanding(SendFragment* fragment);
    void markTimeCriticalSend(int32_t now);
    bool sendChunk(uint8_t type, const uint8_t* data, uint32_t length);
    void scheduleAck(ReceiveFlow* flow);
    // The next acknowledgement goes out in the next packet rather than within 200 ms.
    void requestImmediateAck() { m_flags |= kAckNow; }
    void sendKeepalivePing();
    void sendMobilityCheck(const NetAddress& address, int32_t socket);
    bool verifyMobilityCheck(const uint8_t* body, uint32_t length, const NetAddress& address);
    // The next packet's sequence number, taken by a flow that places a fragment.
    uint64_t nextPacketSequence() const { return m_nextPacketSequence; }

    // --- The session base ---
    SessionCrypto* cryptoKey() override;
    bool addHeaderFlags(bool first) override;
    void onPacket(const NetAddress& address, uint32_t sessionId, int32_t socket) override;
    void onUndecryptablePacket(
        const NetAddress& address, int32_t socket, const uint8_t* datagram, uint32_t length) override;
    // The priority passed here is the one whose queue is to be served. The socket and interface
    // ids tell which path is ready to send.
    int onSendOpportunity(int32_t socketId, int32_t interface, int32_t priority) override;

    // --- Round trip and congestion (the received packet's header is the instance's) ---
    void updateRtt(int32_t now);
    void onAcknowledged(uint64_t highest, uint32_t flight);
    // The flight size is an argument because removing acknowledged or lost fragments already
    // changes bytesInFlight(); the caller passes the amount that was in flight at the event.
    void onCongestionEvent(uint32_t flight, bool loss);
    void onRetransmissionTimeout();
    void armRetransmissionTimer();
    // No session of the instance sends time-critical data, this one neither, and no time-critical
    // reverse flag arrived within 800 ms.
    bool mayGrowAggressively() const;
    // The timer pointer itself is the state, so there is no second flag to keep in step. The slot
    // must be null whenever the timer is not running, or the session would go on reporting
    // time-critical sending.
    bool sendsTimeCritical() const { return m_timeCriticalSendTimer != nullptr; }

    // --- State ---
    RtmfpInstance* instance() const { return m_instance; }
    int32_t state() const { return m_state; }
    uint32_t flags() const { return m_flags; }
    // The masked bit is converted to bool, so any nonzero result becomes true whatever the bit's
    // position.
    bool isInitiator() const { return m_flags & kInitiator; }
    bool isOpen() const { return m_state == kOpen; }
    uint32_t nearSessionId() const { return m_nearSessionId; }
    // The id is this session's place in the instance's list, so it must change only together with
    // that list.
    void setNearSessionId(uint32_t id) { m_nearSessionId = id; }
    uint32_t farSessionId() const { return m_farSessionId; }
    // Returns a reference to the member, so a caller that needs the old address after
    // setFarAddress() must copy it first.
    const NetAddress& farAddress() const { return m_farAddress; }
    void setFarAddress(const NetAddress& address);
    int32_t socket() const { return m_socket; }
    void setSocket(int32_t socket);
    const DataBuffer* discriminator() const { return m_discriminator; }
    const Certificate* farCertificate() const { return m_farCertificate; }
    // Points at 16 bytes inside the session, valid only while the session lives. The pointer is
    // never null, so it does not tell whether a tag has been set; m_hasTag holds that.
    const uint8_t* tag() const { return m_tag; }
    const DataBuffer* handshakePayload() const { return m_payload; }
    int32_t candidateCount() const { return m_candidates.count(); }
    int32_t earlyPacketCount() const { return m_earlyPackets.count(); }
    int32_t lastSend() const { return m_lastSend; }
    bool progressClockRunning() const { return m_flags & kProgressClock; }

    uint32_t noProgressLimit() const { return m_noProgressLimit; }
    void setNoProgressLimit(uint32_t ms) { m_noProgressLimit = ms; }
    uint32_t idleLimit() const { return m_idleLimit; }
    uint32_t nearCloseDuration() const { return m_nearCloseDuration; }
    uint32_t keepalivePeriod() const { return m_keepalivePeriod; }
    void setKeepalivePeriod(uint32_t ms);

    uint32_t smoothedRtt() const { return m_smoothedRtt; }
    uint32_t rttVariance() const { return m_rttVariance; }
    uint32_t estimatedTimeout() const { return m_estimatedTimeout; }
    uint32_t retransmissionTimeout() const { return m_timeout; }
    uint32_t congestionWindow() const { return m_window; }
    uint32_t slowStartThreshold() const { return m_threshold; }
    uint32_t growthAccumulator() const { return m_growth; }
    // Computed from the outstanding list instead of a separate counter, so it follows each
    // fragment added or removed. The cast keeps the low 32 bits of the total.
    uint32_t bytesInFlight() const { return static_cast<uint32_t>(m_outstanding.totalWeight()); }
    uint32_t packetsSinceAck() const { return m_packetsSinceAck; }
    // Test and tuning hooks of the congestion state.
    void setCongestionState(uint32_t window, uint32_t threshold, uint32_t growth)
    {
        // The three values are stored as given, with no lower bound applied, so a caller that
        // wants at least kMinimumWindow must pass it.
        m_window = window;
        m_threshold = threshold;
        m_growth = growth;
    }

private:
    friend class RtmfpInstance;

    // The timer callbacks are static and have no this pointer, so each must reach its session
    // through the user argument.
    static void onOpeningLimit(CallbackTimer* timer, int32_t now, void* user);
    static void onIdle(CallbackTimer* timer, int32_t now, void* user);
    static void onKeepalive(CallbackTimer* timer, int32_t now, void* user);
    static void onDelayedAck(CallbackTimer* timer, int32_t now, void* user);
    static void onRetransmissionTimer(CallbackTimer* timer, int32_t now, void* user);
    static void onCloseRequestTimer(CallbackTimer* timer, int32_t now, void* user);
    static void onCloseEnd(CallbackTimer* timer, int32_t now, void* user);
    static void onTimeCriticalReceive(CallbackTimer* timer, int32_t now, void* user);
    static void onTimeCriticalSend(CallbackTimer* timer, int32_t now, void* user);

    // Takes the address of the member that holds the timer, so the member can be updated together
    // with the timer. stopTimer takes the same kind of slot, which keeps tests for a null timer
    // meaningful.
    CallbackTimer* startTimer(CallbackTimer** slot, int32_t first, int32_t interval, CallbackTimer::Callback callback);
    static void stopTimer(CallbackTimer** slot);
    void startIdleAndKeepalive();

    bool buildIIKeyingPayload(const DataBuffer& cookie, const DataBuffer& component, DataBuffer* out);
    void rHelloKeying(RHelloJob* job);
    void rHelloResult(RHelloJob* job);
    void startIIKeyingSender();
    bool onCookieChange(const uint8_t* body, uint32_t length);
    bool onRIKeying(const uint8_t* body, uint32_t length);
    void verifyRIKeying(RIKeyingJob* job);
    void onKeyingAccepted(RIKeyingJob* job);
    void buildRIKeying(IIKeyingJob* job);
    void sendRIKeying(IIKeyingJob* job);
    void notifyAddressChanged();

    // The results come back through pointers because one packet may hold several chunks. The
    // caller can act once on the whole packet, for instance with the highest acknowledged
    // sequence, instead of once per chunk.
    bool processChunk(uint8_t type, const uint8_t* body, uint32_t length, const NetAddress& address, int32_t socket,
        bool* dataAccepted, bool* ackAccepted, uint64_t* highestAcked);
    bool onUserData(uint8_t type, const uint8_t* body, uint32_t length, int32_t now);
    bool onAcknowledgementChunk(uint8_t type, const uint8_t* body, uint32_t length, uint64_t* highest);
    void timeCriticalReceived(bool timeCritical, bool reverse, int32_t now);
    bool trySendData(int32_t priority);
    bool sendAcks();
    bool mobilityDigest(uint32_t counter, const NetAddress& address, uint8_t* out);
    void lose(SendFragment* fragment);

    RtmfpInstance* m_instance;
    // Like m_instance, the four limits below and m_lastSend, this has no default here, so each
    // constructor must set it before it is read.
    CryptoAdapter* m_adapter;
    int32_t m_state = kNew;
    uint32_t m_nearSessionId = 0;
    uint32_t m_farSessionId = 0;
    NetAddress m_farAddress;
    int32_t m_socket = -1;
    uint32_t m_noProgressLimit;
    uint32_t m_idleLimit;
    uint32_t m_nearCloseDuration;
    uint32_t m_keepalivePeriod;
    // Used until a round trip has been measured: both timeouts begin at 3000 ms, far above the
    // assumed smoothed round trip of 200 ms.
    uint32_t m_estimatedTimeout = 3000;
    uint32_t m_timeout = 3000;
    uint32_t m_rttVariance = 0;
    uint32_t m_smoothedRtt = 200;
    uint32_t m_window = kMinimumWindow;
    // Far above the starting window of 3072, so a new session begins below its threshold, in slow
    // start, until a congestion event lowers it.
    uint32_t m_threshold = 0x3FFFFFFF;
    uint32_t m_growth = 0;
    uint32_t m_packetsSinceAck = 0;
    uint32_t m_maxPacketSize = kMaxPacketSize;
    int32_t m_lastSend;
    // Header timestamps have 16 bits, so 0xFFFFFFFF equals none of them and the first comparison
    // always finds a difference. The echo fields start at the same value for the same reason.
    uint32_t m_lastTimestampSent = 0xFFFFFFFF;
    uint32_t m_lastEchoSent = 0xFFFFFFFF;
    uint32_t m_lastMobilityCheck = 0;
    uint32_t m_lastAcceptedMobilityCheck = 0;
    int32_t m_farTimestampArrival = 0;
    uint32_t m_lastFarTimestamp = 0;
    uint32_t m_lastEchoProcessed = 0xFFFFFFFF;
    // Needed because 0 is a possible timestamp, so m_lastFarTimestamp alone cannot show that
    // nothing has arrived yet.
    bool m_farTimestampSeen = false;
    int32_t m_users = 0;
    SortedSet m_candidates;
    DataBuffer* m_discriminator = nullptr;
    uint8_t m_tag[16] = {};
    // Tells whether m_tag has been filled, so its bytes never have to be inspected to find out.
    bool m_hasTag = false;
    DataBuffer* m_nearComponent = nullptr;
    DataBuffer* m_farComponent = nullptr;
    DataBuffer* m_payload = nullptr;
    Certificate* m_farCertificate = nullptr;
    // Null until the session has its crypto state, so code that can run early in the handshake
    // must check it.
    SessionCrypto* m_crypto = nullptr;
    IndexedList m_earlyPackets;
    int32_t m_lastAckSent = 0;
    CallbackTimer* m_delayedAckTimer = nullptr;
    CallbackTimer* m_retransmissionTimer = nullptr;
    int32_t m_retransmissionDeadline = 0;
    int32_t m_firstUnacknowledged = 0;
    CallbackTimer* m_timeCriticalReceiveTimer = nullptr;
    int32_t m_lastTimeCriticalReceived = 0;
    int32_t m_lastTimeCriticalReverse = 0;
    CallbackTimer* m_timeCriticalSendTimer = nullptr;
    int32_t m_lastTimeCriticalSend = 0;
    CallbackTimer* m_idleTimer = nullptr;
    CallbackTimer* m_keepaliveTimer = nullptr;
    CallbackTimer* m_openingTimer = nullptr;
    CallbackTimer* m_closeRequestTimer = nullptr;
    CallbackTimer* m_closeEndTimer = nullptr;
    // Starts at 1, so 0 is never the number of a packet and can stand for none. Reading it through
    // nextPacketSequence() does not advance it.
    uint64_t m_nextPacketSequence = 1;
    IndexedList m_sendFlows;
    // Keyed by the far end's 64-bit flow ids, which may be sparse, so this is a map where the send
    // flows use an indexed list.
    IdMap m_receiveFlows;
    SortedSet m_ackSet;
    WeightedList m_outstanding;
    // One queue per priority. The priority is the index, so it must lie in 0..7 before it is used
    // here.
    IndexedList m_sendQueues[8];
    bool m_riKeyingAccepted = false;
    // A new session starts with only this bit set; the other flags begin clear.
    uint32_t m_flags = kCookieChangeAllowed;
    // The chunk reader's memory of the last User Data chunk of the packet being read.
    bool m_dataChainOpen = false;
    // Flow, sequence and forward number of the last User Data chunk, from which a following 0x11
    // chunk takes its own. They mean something only while m_dataChainOpen is true and must not
    // carry over into another packet.
    uint64_t m_lastDataFlow = 0;
    uint64_t m_lastDataSequence = 0;
    uint64_t m_lastDataForward = 0;
};

} // namespace tapestry
