#pragma once

#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/Group.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>
#include <map>
#include <string>

namespace tapestry {

class GroupHandle;
class GroupHandleListener;
class ReceiveFlow;
class RtmfpInstance;

// The host's IP multicast sockets, lent to the group layer. The tag comes back with every datagram
// the socket reads (GroupManager::onMulticastDatagram).
class MulticastSocketFactory {
public:
    virtual ~MulticastSocketFactory() = default;
    // A socket joined to the group address (source-specific when a source is given) on the group's
    // port; its id, or -1.
    virtual int32_t openSocket(
        const NetAddress& groupAddress, const NetAddress* sourceAddress, int32_t tag, void* hostContext)
        = 0;
    virtual void closeSocket(int32_t id, void* hostContext) = 0;
    // Through the host's unicast socket of the address's family.
    virtual void send(const uint8_t* data, uint32_t length, const NetAddress& address, void* hostContext) = 0;
};

// The registry of the groups one connection joined: it reads a specifier, checks its passwords,
// finds or makes the group with its overlay and hands out one handle per join. It opens the groups'
// IP multicast sockets through the host and passes what they read to the group of the address.
class GroupManager : public RefCountedObject, public GroupManagerPort {
public:
    static constexpr uint32_t kMemberExpiry = 360000;
    static constexpr int32_t kBootstrapConnectLimit = 10;

    // The instance is required; the factory may be null (no IP multicast).
    GroupManager(RtmfpInstance* instance, MulticastSocketFactory* factory, void* hostContext);
    ~GroupManager() override;

    // The flow the server opened back to this connection (retained; replaces the previous one).
    void setServerFlow(ReceiveFlow* flow);
    ReceiveFlow* serverFlow() const { return m_serverFlow; }

    // A handle on the group the specifier names (the caller takes the reference), or null when the
    // text is not a specifier, no listener is given or the group cannot be made. A password that
    // does not match only leaves the handle without that right.
    GroupHandle* join(const char* specifier, void* context, GroupHandleListener* listener);

    // A datagram an IP multicast socket read; the tag is the address's list handle.
    void onMulticastDatagram(const uint8_t* data, uint32_t length, const NetAddress* source, int32_t socketTag);

    // Closes every group and drops the server flow.
    void closeAll();

    Group* findGroup(const char* idText) const;
    uint32_t groupCount() const { return static_cast<uint32_t>(m_groups.size()); }
    uint32_t openAddressCount() const { return static_cast<uint32_t>(m_addresses.count()); }

    // GroupManagerPort.
    TimerList* timers() override;
    const uint8_t* ownPeerId() const override;
    bool peerRingAddress(const uint8_t* peerId, uint32_t length, Uint256* out) override;
    uint32_t random32() override;
    bool serverAddress(NetAddress* out) override;
    RtmfpInstance* instance() override { return m_instance; }
    bool openMulticastSocket(IpMulticastAddress* address) override;
    void closeMulticastSocket(IpMulticastAddress* address) override;
    void sendMulticast(const uint8_t* data, uint32_t length, const NetAddress& groupAddress) override;
    void forgetGroup(Group* group) override;

private:
    // What each overlay reports, passed to the group it belongs to (the overlay's context).
    class OverlayEvents : public GroupOverlayListener {
    public:
        void onNeighborConnected(
            GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId) override;
        void onNeighborDisconnected(
            GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId) override;
        void onCoverageChanged(GroupOverlay* overlay, void* context) override;
        void onDirectedMessage(GroupOverlay* overlay, void* context, const Uint256& address, bool fromLocal,
            const uint8_t* data, uint32_t length) override;
        // A request for the index goes out: the group tells its handles.
        bool mayFetch(GroupOverlay* overlay, void* context, uint64_t index) override;
        void onFetchFailed(GroupOverlay* overlay, void* context, uint64_t first, uint64_t last) override;
        void onObjectRequested(GroupOverlay* overlay, void* context, uint64_t first, uint64_t last,
            RefCountedObject* requestHandle) override;
        bool onObjectArrived(GroupOverlay* overlay, void* context, uint64_t first, uint64_t last, const uint8_t* data,
            uint32_t length) override;
        bool onPosting(GroupOverlay* overlay, void* context, const uint8_t* data, uint32_t length) override;
        // A stream the group can play joins it; any other is closed.
        void onStreamAnnounced(GroupOverlay* overlay, void* context, OverlayStream* stream) override;
        // A played stream's messages and fragments reach the group; its end, whatever the reason.
        void onStreamFragment(GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle,
            uint64_t sequence, bool arrived) override;
        void onStreamMessage(GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle,
            const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragmentCount) override;
        void onStreamStatus(
            GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle, int32_t status) override;
    };

    Group* makeGroup(const std::string& idText, const char* specifier, const ParsedGroupSpecifier& parsed,
        const uint8_t* digest, const uint8_t* groupId);

    RtmfpInstance* m_instance; // not retained: its owner keeps it past the manager
    MulticastSocketFactory* m_factory;
    void* m_hostContext;
    ReceiveFlow* m_serverFlow = nullptr; // retained
    std::map<std::string, Group*> m_groups; // retained
    IndexedList m_addresses; // IpMulticastAddress entries; the handles are the sockets' tags
    OverlayEvents m_overlayEvents;
    // The server channels' listener: nothing they report needs an answer.
    FlowListener m_channelListener;
    uint8_t m_peerId[32] = {};
    bool m_closing = false;
};

} // namespace tapestry
