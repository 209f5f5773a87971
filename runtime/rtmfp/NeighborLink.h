#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/Uint256.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class CallbackTimer;
class GroupOverlay;
class ReceiveFlow;
class SendFlow;

// This node's connection to one neighbour in one joined group: the link control flows both ways
// (the hello, ready, receive mode and keepalive messages), the routing flows, and the state the
// overlay reads when it chooses neighbours and requesters. The overlay decides whom to link with;
// the link carries it out and tells the overlay when it became established or went away.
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
    static constexpr uint32_t kControlBuffer = 130048;
    static constexpr uint32_t kLargeBuffer = 0xfffc00;
    static constexpr uint32_t kSendBuffer = 65536;
    static constexpr int32_t kEstablishLimit = 120000;
    static constexpr uint32_t kKeepaliveInterval = 90;
    static constexpr uint32_t kStaleAfter = 45;

    enum Message : uint8_t {
        kHello = 0x01,
        kReady = 0x02,
        kMemberList = 0x0a,
        kKeepalive = 0x0c,
        kModeExact = 0x0e,
        kModeNearest = 0x0f,
        kStopRequesting = 0x16,
        kMayRequestMessage = 0x17,
    };

    // The overlay is not retained; the peer ID is copied. The ring address is the crypto adapter's
    // hash of the peer ID.
    NeighborLink(GroupOverlay* overlay, const uint8_t* peerId, uint32_t length);
    ~NeighborLink() override;

    // Opens the control send flow when there is none: in the session of the incoming flow when
    // given, else towards the peer ID at the addresses the overlay knows. False (and closed) when
    // that fails.
    bool open(ReceiveFlow* incoming);
    // Takes the peer's control flow when the link has none yet; false otherwise.
    bool attachControlIn(ReceiveFlow* flow);
    bool checkEstablished();
    // The control send flow has room: the hello once, then ready and the receive mode once the
    // peer's control flow is here.
    bool onWritable(SendFlow* flow);
    void onControlMessage(const uint8_t* data, uint32_t length);
    void onRoutingMessage(const uint8_t* data, uint32_t length);
    // A routing flow from the peer; refused unless established.
    bool acceptRouting(ReceiveFlow* flow);
    void onRoutingFlowClosed(ReceiveFlow* flow);
    void sendKeepalive();
    void closeIfStale();
    void sendReceiveMode();
    // The requester choice's outcome: 0x17 when newly allowed, 0x16 when no longer.
    void allowRequests();
    void stopRequests();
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
    bool mayRequest() const { return m_flags & kMayRequest; }
    uint32_t tieBreak() const { return m_tieBreak; }
    void setTieBreak(uint32_t value) { m_tieBreak = value; }
    // The smoothed round trip of the control flows' session (0 without one).
    uint32_t srtt() const;
    double replicationReceiveRate(uint32_t now) const;
    double replicationSendRate(uint32_t now) const;
    SendFlow* controlOut() const { return m_controlOut; }
    ReceiveFlow* controlIn() const { return m_controlIn; }
    uint32_t establishedAt() const { return m_establishedAt; }

private:
    bool sendControl(const uint8_t* data, uint32_t length);
    void sendReplication(uint8_t message);
    static void onEstablishLimit(CallbackTimer* timer, int32_t now, void* user);

    GroupOverlay* m_overlay;
    DataBuffer m_peerId;
    Uint256 m_ringAddress;
    SendFlow* m_controlOut = nullptr;
    ReceiveFlow* m_controlIn = nullptr;
    std::vector<ReceiveFlow*> m_routingIn;
    SendFlow* m_replicationOut = nullptr;
    ReceiveFlow* m_replicationIn = nullptr;
    CallbackTimer* m_establishTimer = nullptr;
    uint32_t m_lastKeepalive;
    uint32_t m_establishedAt;
    uint32_t m_tieBreak = 0xFFFFFFFF;
    uint16_t m_flags = 0;
};

} // namespace tapestry
