#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/SequenceSet.h"
#include "runtime/rtmfp/Uint256.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class CallbackTimer;
class GroupOverlay;
class NeighborLink;
class PostedMessage;
class ReceiveFlow;
class SendFlow;

// A neighbour's request for one object, waiting for the application's answer.
class PendingObjectRequest : public RefCountedObject {
public:
    PendingObjectRequest(NeighborLink* link, uint64_t index);
    ~PendingObjectRequest() override;

    NeighborLink* link() const { return m_link; }
    uint64_t index() const { return m_index; }
    // The handle in the overlay's list of requests waiting for the application; 0 while not listed.
    int32_t id() const { return m_id; }
    void setId(int32_t id) { m_id = id; }
    bool answered = false;

private:
    NeighborLink* m_link;
    uint64_t m_index;
    int32_t m_id = 0;
};

// The bytes per second of a link's flows, summed by the overlay for the group information record.
struct LinkTraffic {
    double postingDataOut = 0;
    double postingControlOut = 0;
    double postingDataIn = 0;
    double postingControlIn = 0;
    double routingOut = 0;
    double routingIn = 0;
    double replicationOut = 0;
    double replicationIn = 0;
};

// This node's connection to one neighbour in one joined group: the link control flows both ways
// (hello, ready, receive mode, member lists and keepalives), the routing flows, the posting flows
// and the object replication flows. The overlay decides whom to link with; the link carries it out
// and tells the overlay when it became established or went away.
class NeighborLink : public RefCountedObject {
public:
    enum Flags : uint16_t {
        kEstablished = 0x001,
        kClosed = 0x002,
        kHelloSent = 0x004,
        kReadySent = 0x008,
        kPeerOverloaded = 0x010,
        kPeerNearest = 0x020,
        kInterested = 0x040,
        kPeerInterested = 0x080,
        kMayRequest = 0x100,
        kPeerAllowsRequests = 0x200,
        kRequestWaiting = 0x400,
    };
    // User values of a link's flows.
    static constexpr uint32_t kUnboundControl = 256;
    static constexpr uint32_t kBoundControl = 272;
    static constexpr uint32_t kRouting = 288;
    static constexpr uint32_t kReplication = 304;
    static constexpr uint32_t kPostingControl = 368;
    static constexpr uint32_t kPostingData = 384;
    static constexpr uint32_t kUnboundStreamControl = 320;
    static constexpr uint32_t kControlBuffer = 130048;
    static constexpr uint32_t kLargeBuffer = 0xfffc00;
    static constexpr uint32_t kSendBuffer = 65536;
    static constexpr int32_t kEstablishLimit = 120000;
    static constexpr uint32_t kKeepaliveInterval = 90;
    static constexpr uint32_t kStaleAfter = 45;
    static constexpr int32_t kRelayDelay = 5000;
    static constexpr uint32_t kReplicationWindow = 30000;
    static constexpr int32_t kReplicationLinger = 30000;
    static constexpr double kLingerRate = 128;
    // Requests beyond the four a peer of this system keeps outstanding, and the ranges of what a
    // peer announced: both bounded before the lists grow.
    static constexpr int32_t kPendingRequestLimit = 16;
    static constexpr int32_t kPeerRangeLimit = 65536;

    enum Message : uint8_t {
        kHello = 0x01,
        kReady = 0x02,
        kMemberList = 0x0a,
        kKeepalive = 0x0c,
        kModeExact = 0x0e,
        kModeNearest = 0x0f,
        kHave = 0x10,
        kHaveNot = 0x11,
        kInterestedMessage = 0x14,
        kNotInterested = 0x15,
        kStopRequesting = 0x16,
        kMayRequestMessage = 0x17,
        kObject = 0x18,
        kNotAvailable = 0x19,
        kRequest = 0x1a,
        kAnnounce = 0x30,
        kPostingAccepted = 0x39,
        kPostingRequest = 0x3a,
        kPostingNotAvailable = 0x3e,
    };

    // The overlay is not retained; the peer ID is copied. The ring address is the crypto adapter's
    // hash of the peer ID.
    NeighborLink(GroupOverlay* overlay, const uint8_t* peerId, uint32_t length);
    ~NeighborLink() override;

    // Opens the control send flow when there is none: in the session of the incoming flow when
    // given, else towards the peer ID at the addresses the overlay knows (relay addresses 5 s
    // later). False (and closed) when that fails.
    bool open(ReceiveFlow* incoming);
    // Takes the peer's control flow when the link has none yet; false otherwise.
    bool attachControlIn(ReceiveFlow* flow);
    bool checkEstablished();
    // The control send flow has room: the hello once, then ready and the receive mode once the
    // peer's control flow is here.
    bool onWritable(SendFlow* flow);
    void onControlMessage(const uint8_t* data, uint32_t length);
    // The members the overlay would want around the neighbour, with this node's addresses.
    bool sendMemberList(bool requestReply);
    void sendKeepalive();
    void closeIfStale();
    void sendReceiveMode();

    // Routing: a message for the neighbour's routing flow (opened on first use); limits as
    // SendFlow::write takes them, null for none.
    bool sendRouted(const uint8_t* data, uint32_t length, const int32_t* limits);
    void onRoutingMessage(const uint8_t* data, uint32_t length);

    // Incoming flows of the peer, each taken only while established (the first of each kind for
    // replication and postings); false leaves the flow refused.
    bool acceptRouting(ReceiveFlow* flow);
    bool acceptReplication(ReceiveFlow* flow);
    bool acceptPostingControl(ReceiveFlow* flow);
    bool acceptPostingData(ReceiveFlow* flow);
    // A stream control flow waits here until its first message names its stream.
    bool acceptStreamControl(ReceiveFlow* flow);
    void onStreamControlMessage(ReceiveFlow* flow, const uint8_t* data, uint32_t length);
    int32_t waitingStreamFlows() const { return static_cast<int32_t>(m_multicastIn.size()); }
    // One of the link's flows ended: the link closes (a routing flow leaves routingIn first; a
    // waiting stream flow only leaves).
    void onReceiveFlowClosed(ReceiveFlow* flow);
    void onSendFlowClosed(SendFlow* flow);

    // Postings.
    void queueAnnouncement(PostedMessage* posting);
    bool hasAnnouncements() const { return !m_toAnnounce.empty(); }
    // Announces (or sends whole, up to 16 bytes) what was queued; the number announced or sent.
    int32_t announce();
    bool requestPosting(PostedMessage* posting);
    void onPostingControl(const uint8_t* data, uint32_t length);
    void onPostingData(const uint8_t* data, uint32_t length);

    // Object replication.
    bool openReplication();
    void announceHave(uint64_t first, uint64_t last, bool added);
    void onWantChanged(bool grew);
    void onReplicationMessage(const uint8_t* data, uint32_t length);
    void fetch();
    // The requester choice's outcome: 0x17 when newly allowed, 0x16 when no longer.
    void allowRequests();
    void stopRequests();
    void serveNextRequest();
    void sendObject(uint64_t index, const uint8_t* data, uint32_t length);
    void sendNotAvailable(uint64_t index);

    void close();

    // The link hello this link sends: 0x01, the group ID (option 0), the authenticator over the
    // nonce when the group has a key (option 1) and the peer ID addressed (option 3).
    static bool buildHello(const DataBuffer* groupId, const uint8_t* authenticator, uint32_t authenticatorLength,
        const uint8_t* peerId, uint32_t peerIdLength, DataBuffer* out);

    GroupOverlay* overlay() const { return m_overlay; }
    const DataBuffer& peerId() const { return m_peerId; }
    const Uint256& ringAddress() const { return m_ringAddress; }
    uint16_t flags() const { return m_flags; }
    void setFlags(uint16_t set, uint16_t clear) { m_flags = static_cast<uint16_t>((m_flags | set) & ~clear); }
    bool isEstablished() const { return m_flags & kEstablished; }
    bool isClosed() const { return m_flags & kClosed; }
    bool peerNearest() const { return m_flags & kPeerNearest; }
    bool peerOverloaded() const { return m_flags & kPeerOverloaded; }
    bool peerInterested() const { return m_flags & kPeerInterested; }
    bool interested() const { return m_flags & kInterested; }
    bool mayRequest() const { return m_flags & kMayRequest; }
    bool peerAllowsRequests() const { return m_flags & kPeerAllowsRequests; }
    uint32_t tieBreak() const { return m_tieBreak; }
    void setTieBreak(uint32_t value) { m_tieBreak = value; }
    uint32_t denials() const { return m_denials; }
    // The smoothed round trip of the control flows' session (0 without one).
    uint32_t srtt() const;
    double replicationReceiveRate(uint32_t now) const;
    double replicationSendRate(uint32_t now) const;
    // Adds this link's figures.
    void addTraffic(uint32_t now, LinkTraffic* out) const;
    SendFlow* controlOut() const { return m_controlOut; }
    ReceiveFlow* controlIn() const { return m_controlIn; }
    SendFlow* routingOut() const { return m_routingOut; }
    SendFlow* replicationOut() const { return m_replicationOut; }
    SendFlow* postingControlOut() const { return m_postingControlOut; }
    SendFlow* postingDataOut() const { return m_postingDataOut; }
    ReceiveFlow* replicationIn() const { return m_replicationIn; }
    uint32_t establishedAt() const { return m_establishedAt; }
    // This node's address as the neighbour reported seeing it; null when it did not.
    const NetAddress* observedAddress() const { return m_hasObserved ? &m_observed : nullptr; }
    const SequenceSet& peerHas() const { return m_peerHas; }
    const SequenceSet& requested() const { return m_requested; }
    int32_t pendingRequestCount() const { return m_pendingRequests.count(); }

private:
    bool sendControl(const uint8_t* data, uint32_t length);
    // A flow of the kind in the session of the peer's control flow, returning to it.
    SendFlow* openLinkFlow(int32_t kind, uint32_t userValue, int32_t priority);
    bool ensurePostingControl();
    bool ensurePostingData();
    bool writeReplication(uint8_t message, const uint64_t* index, const uint8_t* data, uint32_t length);
    void writeIndexMessage(uint8_t message, uint64_t first, uint64_t last);
    void onMemberList(const uint8_t* data, uint32_t length);
    void updateInterest();
    void sendInterest();
    bool chooseIndex(const SequenceSet& candidates, uint64_t* out);
    void closeReplicationIn();
    void finishReplicationIn();
    void answerPendingNotAvailable();
    static void onEstablishLimit(CallbackTimer* timer, int32_t now, void* user);
    static void onReplicationLinger(CallbackTimer* timer, int32_t now, void* user);
    static void onPostingFetchExpired(CallbackTimer* timer, int32_t now, void* user);

    GroupOverlay* m_overlay;
    DataBuffer m_peerId;
    Uint256 m_ringAddress;
    SendFlow* m_controlOut = nullptr;
    ReceiveFlow* m_controlIn = nullptr;
    SendFlow* m_routingOut = nullptr;
    std::vector<ReceiveFlow*> m_routingIn;
    SendFlow* m_replicationOut = nullptr;
    ReceiveFlow* m_replicationIn = nullptr;
    SendFlow* m_postingControlOut = nullptr;
    SendFlow* m_postingDataOut = nullptr;
    ReceiveFlow* m_postingControlIn = nullptr;
    ReceiveFlow* m_postingDataIn = nullptr;
    std::vector<ReceiveFlow*> m_multicastIn;
    std::vector<PostedMessage*> m_toAnnounce;
    SequenceSet m_peerHas;
    SequenceSet m_requested;
    IndexedList m_pendingRequests;
    NetAddress m_observed;
    bool m_hasObserved = false;
    CallbackTimer* m_establishTimer = nullptr;
    CallbackTimer* m_lingerTimer = nullptr;
    uint32_t m_lastKeepalive;
    uint32_t m_establishedAt;
    uint32_t m_tieBreak = 0xFFFFFFFF;
    uint32_t m_denials = 0;
    uint16_t m_flags = 0;
};

} // namespace tapestry
