#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/ParkMillerGenerator.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/Uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tapestry {

class CallbackTimer;
class Flow;
class GroupOverlay;
class GroupOverlayListener;
class IndexedList;
class NeighborLink;
class RtmfpInstance;

// What a link hello carries: the group ID (required), the authenticator and the peer ID the
// sender addresses (each optional). The pointers view the message.
struct LinkHello {
    const uint8_t* groupId = nullptr;
    uint32_t groupIdLength = 0;
    const uint8_t* authenticator = nullptr;
    uint32_t authenticatorLength = 0;
    const uint8_t* peerId = nullptr;
    uint32_t peerIdLength = 0;
    bool hasGroupId = false;
    bool hasAuthenticator = false;
    bool hasPeerId = false;
};

// 0x01 and the options to the end (or to an empty option). False for another first byte, an
// option whose length or type cannot be read or that runs past the end, or no group ID; a type
// given twice counts as given last.
bool parseLinkHello(const uint8_t* data, uint32_t length, LinkHello* out);

// The instance's entry to its joined groups: the overlays by group ID, every flow a peer opens for
// group traffic handed to its link or overlay, link hellos checked, group flows opened for the
// links, the group layer's random draws, and every 10 seconds the choice of the neighbours that may
// request objects from this node.
class OverlayManager : public RefCountedObject, public FlowListener {
public:
    // The overlay kind codes of group flows' metadata.
    enum Kind : int32_t {
        kMulticastControlKind = 17,
        kMulticastDataKind = 18,
        kReplicationKind = 21,
        kPostingControlKind = 24,
        kPostingDataKind = 25,
        kLinkControlKind = 28,
        kRoutingKind = 29,
    };
    static constexpr int32_t kRequestSlots = 3;
    static constexpr int32_t kExtraSlots = 1;
    static constexpr int32_t kFirstAdmission = 1000;
    static constexpr int32_t kAdmissionInterval = 10000;

    explicit OverlayManager(RtmfpInstance* instance);
    ~OverlayManager() override;

    // The admission timer; false when it cannot be made.
    bool start();
    // A new overlay for a group ID not joined yet (the caller takes a reference), else null.
    GroupOverlay* join(
        const DataBuffer* groupId, const DataBuffer* authKey, GroupOverlayListener* listener, void* context);
    void forget(GroupOverlay* overlay, const DataBuffer& groupId);
    GroupOverlay* findOverlay(const uint8_t* groupId, uint32_t length) const;
    int32_t overlayCount() const { return static_cast<int32_t>(m_overlays.size()); }
    void closeAll();

    void addLinkFlow(NeighborLink* link, SendFlow* flow);
    void removeLinkFlow(NeighborLink* link, SendFlow* flow);
    NeighborLink* linkOfFlow(const SendFlow* flow) const;
    int32_t linkFlowCount() const { return static_cast<int32_t>(m_linkFlows.size()); }

    // A group flow of the kind: in the session of existingFlow when given, else towards the
    // discriminator at the addresses (NetAddress entries, may be null). The caller takes the flow.
    SendFlow* openGroupFlow(int32_t kind, const Flow* existingFlow, const uint8_t* discriminator, uint32_t length,
        const IndexedList* addresses, uint32_t bufferLimit, int32_t priority, FlowListener* listener);

    uint32_t randomNumber();
    uint32_t randomMax() const { return ParkMillerGenerator::maxValue(); }
    // In [0, 1).
    double randomFraction();
    const Uint256& ownAddress() const { return m_ownAddress; }
    // The flow's user value for an overlay kind; 0 for a kind that is not a group flow.
    static uint32_t userValueOfKind(int32_t kind);

    // Which neighbours may request objects; callable directly.
    void admitRequesters();
    int32_t admitted() const { return m_admitted; }

    // A link hello on an unbound link control flow: taken by the overlay it names, or the flow is
    // closed. The outcome, for the callers that want it.
    bool onLinkHello(ReceiveFlow* flow, const uint8_t* data, uint32_t length);

    // FlowListener.
    void onIncomingFlow(ReceiveFlow* flow) override;
    void onMessage(ReceiveFlow* flow, void* userData, const uint8_t* data, uint32_t length, uint64_t sequence,
        uint32_t count) override;
    void onReceiveFlowClosed(ReceiveFlow* flow, void* userData, uint32_t reason) override;
    bool onWritable(SendFlow* flow, void* userData) override;
    void onSendFlowClosed(SendFlow* flow, void* userData, uint32_t reason) override;

private:
    static void onAdmissionTimer(CallbackTimer* timer, int32_t now, void* user);
    // A neighbour's stream data flow answering our control flow of its stream; a message on a flow a
    // stream neighbour took.
    void acceptStreamData(ReceiveFlow* flow, SendFlow* associated);
    void onStreamMessage(ReceiveFlow* flow, const uint8_t* data, uint32_t length);

    RtmfpInstance* m_instance;
    Uint256 m_ownAddress;
    ParkMillerGenerator m_random;
    std::map<const SendFlow*, NeighborLink*> m_linkFlows;
    std::map<std::string, GroupOverlay*> m_overlays;
    CallbackTimer* m_timer = nullptr;
    int32_t m_admitted = 0;
};

} // namespace tapestry
