#pragma once

#include "runtime/foundation/platform/SocketWaitSet.h"
#include "runtime/foundation/platform/UdpSocket.h"
#include "runtime/rtmfp/GroupHandle.h"
#include "runtime/rtmfp/GroupManager.h"
#include "runtime/rtmfp/PeerIdentity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

class RtmfpGroupBridge;
class RtmfpHost;

// The group a net stream or a script group names: a specifier (or a peer ID) as text, or, when the
// text is empty, an endpoint's identity.
struct GroupSpecifierRecord {
    uint16_t kind = 0;
    // The text does not start with "G:".
    bool notGroupSpec = true;
    std::string text;
    EndpointIdentity identity;

    void setText(const std::string& value)
    {
        text = value;
        notGroupSpec = value.rfind("G:", 0) != 0;
    }
    // Not empty, "G" or "g", then ":".
    bool isGroupSpecifierString() const
    {
        return text.size() >= 2 && (text[0] == 'G' || text[0] == 'g') && text[1] == ':';
    }
    // The text when set, else the identity's peer ID.
    std::string keyText();
};

// What the group layer tells the main thread, as the connection's event queue carries it. The
// bytes are a copy of their own; the record owns them.
struct GroupEventRecord {
    enum Type : uint32_t {
        kReplicationFetch = 0, // "index"
        kReplicationRequest = 1, // "index", "requestID"
        kReplicationResult = 2, // "index", "object"
        kStreamReset = 3, // on the stream
        kPosting = 4, // "message", "messageID"
        kSendTo = 5, // "message", "from", "fromLocal"
        kMulticastStream = 7, // "name"
        kLocalCoverage = 8,
        kNeighbor = 9, // "neighbor", "peerID"
        kStatus = 10, // the connection's status, with "group"
    };
    uint32_t type = 0;
    void* stream = nullptr;
    // The script group the record is about; cleared when that group leaves (the record is then
    // not delivered).
    void* group = nullptr;
    std::string code;
    std::string level = "status";
    std::string name;
    std::string from;
    std::string peerId;
    std::string neighbor;
    bool fromLocal = false;
    uint32_t requestId = 0;
    uint64_t index = 0;
    std::vector<uint8_t> data;
};

// The connection's event queue as the group layer sees it.
class GroupEventSink {
public:
    virtual ~GroupEventSink() = default;
    // Any thread.
    virtual void queueGroupEvent(std::unique_ptr<GroupEventRecord> record) = 0;
    // Clears the group of every record still queued for it.
    virtual void forgetGroupEvents(void* group) = 0;
};

// What a caller on the main thread keeps to find the bridge while it lives: the bridge clears it
// under the lock as it goes. The lock may be taken again on its thread (a collection during an
// operation may let a group go).
struct GroupBridgeLink {
    std::recursive_mutex lock;
    RtmfpGroupBridge* bridge = nullptr;
};

// The host's side of the groups scripts join: every group operation of the main thread runs on the
// loop's thread (a blocking call of the host), the group manager is made on first use, the IP
// multicast sockets the group layer asks for are the host's (read by its loop), and what the
// groups report becomes records for the main thread. An operation on a missing handle, or while
// the host is not running, answers its neutral value. The bridge holds the handles it hands out
// (the library's counts are the loop's alone): callers keep the pointer, and the handle goes with
// leaveGroup or when the library does.
class RtmfpGroupBridge : public MulticastSocketFactory, public GroupHandleListener {
public:
    explicit RtmfpGroupBridge(RtmfpHost& host);
    ~RtmfpGroupBridge() override;
    RtmfpGroupBridge(const RtmfpGroupBridge&) = delete;
    RtmfpGroupBridge& operator=(const RtmfpGroupBridge&) = delete;

    void setEventSink(GroupEventSink* sink) { m_sink = sink; }
    std::shared_ptr<GroupBridgeLink> link() const { return m_link; }

    // --- Main thread ---
    // A handle (the caller keeps the pointer in its group; the bridge holds it), or null; either
    // way the join's status is queued for the group ("NetGroup.Connect.Success", else
    // "NetGroup.Connect.Failed" at level "error"). One handle per group.
    GroupHandle* joinGroup(const std::string& specifier, void* group);
    // The group's handle leaves and the pointer is cleared; records queued for the group are not
    // delivered (also when it has no handle: a failed join's status).
    void leaveGroup(void* group, GroupHandle*& handle);
    // The message the caller serialized; false when posting is refused.
    bool post(GroupHandle* handle, const uint8_t* data, uint32_t length);
    // "sent" (0, 1), "no route" (-1) or "error"; none without a handle.
    std::optional<std::string> sendToNearest(GroupHandle* handle, const uint8_t* data, uint32_t length,
        const std::string* address, const std::string* from, const std::string* to);
    // Mode "nextIncreasing", "nextDecreasing" or "allNeighbors"; any other is "error" unsent.
    std::optional<std::string> sendToNeighbor(
        GroupHandle* handle, const uint8_t* data, uint32_t length, const std::string* mode);
    std::optional<std::string> receiveMode(GroupHandle* handle);
    // "exact" or "nearest"; any other text changes nothing.
    void setReceiveMode(GroupHandle* handle, const std::string& mode);
    std::string replicationStrategy(GroupHandle* handle);
    // "lowestFirst" or "rarestFirst"; any other text, or none, changes nothing.
    void setReplicationStrategy(GroupHandle* handle, const std::string* strategy);
    double estimatedMemberCount(GroupHandle* handle);
    double neighborCount(GroupHandle* handle);
    std::string localCoverageFrom(GroupHandle* handle);
    std::string localCoverageTo(GroupHandle* handle);
    void changeWantObjects(GroupHandle* handle, uint64_t start, uint64_t end, bool add);
    void changeHaveObjects(GroupHandle* handle, uint64_t start, uint64_t end, bool add);
    bool writeRequestedObject(GroupHandle* handle, uint32_t requestId, const uint8_t* data, uint32_t length);
    bool denyRequestedObject(GroupHandle* handle, uint32_t requestId);
    bool addGroupPeer(GroupHandle* handle, const std::string& peerId, bool sticky);
    // 64 hexadecimal digits, "" when it fails.
    std::string convertPeerIDToGroupAddress(GroupHandle* handle, const std::string& peerId);
    // Posting send data, send control, receive data, receive control, routing send and receive,
    // object replication send and receive, in bytes per second.
    void groupInfo(GroupHandle* handle, double out[8]);

    // --- The loop's thread ---
    GroupManager* manager() const { return m_manager; }
    // The wait-set ordinal of a multicast socket that is ready: its datagram goes to the manager.
    // False when no multicast socket has that ordinal.
    bool readMulticast(int32_t ordinal);
    // Every handle and group closes and the manager goes (before the library does).
    void closeAll();
    size_t joinedCount() const { return m_joined.size(); }
    size_t multicastSocketCount() const;

    // MulticastSocketFactory (the loop's thread).
    int32_t openSocket(
        const NetAddress& groupAddress, const NetAddress* sourceAddress, int32_t tag, void* hostContext) override;
    void closeSocket(int32_t id, void* hostContext) override;
    void send(const uint8_t* data, uint32_t length, const NetAddress& address, void* hostContext) override;

    // GroupHandleListener: the group's reports as records (the loop's thread).
    void onNeighborConnected(
        GroupHandle* handle, void* context, const char* groupAddressText, const char* peerIdText) override;
    void onNeighborDisconnected(
        GroupHandle* handle, void* context, const char* groupAddressText, const char* peerIdText) override;
    void onLocalCoverageChanged(GroupHandle* handle, void* context) override;
    void onStreamPublished(GroupHandle* handle, void* context, const char* name) override;
    void onStreamUnpublished(GroupHandle* handle, void* context, const char* name) override;
    void onPosting(GroupHandle* handle, void* context, const uint8_t* data, uint32_t length) override;
    bool onRoutedMessage(GroupHandle* handle, void* context, const char* groupAddressText, bool fromLocal,
        const uint8_t* data, uint32_t length) override;
    void onFetchSent(GroupHandle* handle, void* context, uint64_t index) override;
    void onFetchFailed(GroupHandle* handle, void* context, uint64_t index) override;
    void onObjectRequested(GroupHandle* handle, void* context, uint32_t requestId, uint64_t index) override;
    void onObjectArrived(
        GroupHandle* handle, void* context, uint64_t index, const uint8_t* data, uint32_t length) override;

private:
    struct MulticastSocket {
        UdpSocket socket;
        SocketWaitNode node;
        int32_t id = -1;
        int32_t tag = -1;
    };

    // Runs on the loop's thread; false when the host is not running.
    bool onLoop(const std::function<void()>& work);
    GroupManager* ensureManager();
    void queue(std::unique_ptr<GroupEventRecord> record);
    std::unique_ptr<GroupEventRecord> record(uint32_t type, void* group, const char* code);
    bool copyData(GroupEventRecord& record, const uint8_t* data, uint32_t length);
    // Stream publications and resets only while the host runs and is established.
    bool streamEventsOpen() const;
    static std::string sendResult(int32_t result);

    RtmfpHost& m_host;
    GroupEventSink* m_sink = nullptr;
    void releaseJoined(void* group);

    GroupManager* m_manager = nullptr; // retained; the loop's thread
    std::map<void*, GroupHandle*> m_joined; // retained; the loop's thread
    std::shared_ptr<GroupBridgeLink> m_link;
    mutable std::mutex m_socketLock;
    std::vector<std::unique_ptr<MulticastSocket>> m_sockets;
    int32_t m_nextSocketId = 0;
};

} // namespace tapestry
