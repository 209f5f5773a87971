#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/Flow.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/GroupSpecifier.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/OverlayStream.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/Uint256.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tapestry {

class CallbackTimer;
class CryptoAdapter;
class FlowListener;
class Group;
class ReceiveFlow;
class RtmfpInstance;
class SendFlow;
class TimerList;

// The bytes of one fragment message carried by a LAN datagram (they point into the group's datagram
// buffer and live only during the call).
struct GroupFragment {
    const uint8_t* data;
    uint32_t length;
};

// The statistics of a handle's stream, in slot order: the stream's four byte rates summed over its
// neighbours (send data, send control, receive data, receive control) and its eight counters; the
// server feed's return and incoming rates and its byte and fragment-message counts; the IP multicast
// rate, bytes and fragments. Sources that do not exist leave their slots 0.
struct MulticastInfo {
    double rates[4] = {};
    uint64_t counters[8] = {};
    double feedReturnRate = 0;
    double feedIncomingRate = 0;
    uint64_t feedBytes = 0;
    uint64_t feedFragments = 0;
    double ipMulticastRate = 0;
    uint64_t ipMulticastBytes = 0;
    uint64_t ipMulticastFragments = 0;
};

// A multicast stream of the group as the group and its handles use it, beside what its overlay
// asks of it (`OverlayStream`): one the overlay announced (played) or one a handle publishes. The
// stream engine implements it; every operation with a body is one a stream may not have.
class GroupStream : public OverlayStream {
public:
    // The stream's name (bytes, compared exactly); empty for none.
    virtual const std::string& streamName() const = 0;
    virtual uint64_t streamId() const { return 0; }
    // Starts delivery in order; whether the stream is active afterwards.
    virtual bool start() = 0;
    virtual bool isActive() const = 0;
    // The six multicast values, indexed as GroupHandle's.
    virtual uint32_t multicastValue(int32_t which) const = 0;
    virtual void setMulticastValue(int32_t which, uint32_t value) = 0;
    // The stream whose fragments are reported as notices: a played stream is its own, a published
    // one has none.
    virtual GroupStream* reportTarget() { return this; }
    // Publishing: the stream's timeout and idle heartbeat (ms), and the data written to it.
    virtual void setStreamTimeout(uint32_t ms) { (void)ms; }
    virtual void setHeartbeat(uint32_t ms) { (void)ms; }
    virtual bool write(const uint8_t* data, uint32_t length)
    {
        (void)data;
        (void)length;
        return false;
    }
    // Slots 0 to 11 of the record.
    virtual void fillMulticastInfo(MulticastInfo* info) const { (void)info; }
};

// What a group asks of its overlay: its ring position and coverage, members to connect to, streams
// to announce or feed, and closing; and what the group's handles ask of it for scripts: posting,
// routing, object replication and the overlay's figures. The operations with a body are those the
// overlay may not serve: they refuse (0, false, or -2 for the two sends).
class GroupOverlayPort {
public:
    virtual ~GroupOverlayPort() = default;
    virtual bool ownRingAddress(Uint256* out) const = 0;
    virtual void localCoverage(Uint256* from, Uint256* to) const = 0;
    // Mode 0 connect, 1 connect and keep, 2 only a hint.
    virtual bool addMember(const uint8_t* peerId, uint32_t length, const NetAddress& address, int32_t mode) = 0;
    // A stream the group names itself never times out.
    virtual bool announceStream(const uint8_t* descriptor, uint32_t length, bool withoutTimeout) = 0;
    // The fragment messages, in order, for the stream with this id; false when no stream has it.
    virtual bool injectStreamFragments(uint64_t streamId, const std::vector<GroupFragment>& fragments) = 0;
    virtual void close() = 0;

    // A publisher for the stream name (the caller takes it), or null.
    virtual GroupStream* createPublisher(const char* name)
    {
        (void)name;
        return nullptr;
    }
    // A message flooded to every member; false when it cannot be posted.
    virtual bool postMessage(const uint8_t* data, uint32_t length)
    {
        (void)data;
        (void)length;
        return false;
    }
    // Towards the member nearest the address, its receive range from..to: 0 or 1 sent (1 kept here),
    // -1 no route, others an error.
    virtual int32_t routeToNearest(
        const uint8_t* data, uint32_t length, const Uint256& address, const Uint256& from, const Uint256& to)
    {
        (void)data;
        (void)length;
        (void)address;
        (void)from;
        (void)to;
        return -2;
    }
    // Selector 0 the next neighbour clockwise, 1 anticlockwise, 2 every neighbour.
    virtual int32_t routeToNeighbor(const uint8_t* data, uint32_t length, int32_t selector)
    {
        (void)data;
        (void)length;
        (void)selector;
        return -2;
    }
    // The want (want) or have set of object indexes gains (add) or loses from..to.
    virtual bool changeObjects(bool want, uint64_t from, uint64_t to, bool add)
    {
        (void)want;
        (void)from;
        (void)to;
        (void)add;
        return false;
    }
    virtual bool writeRequestedObject(uint32_t requestId, const uint8_t* data, uint32_t length)
    {
        (void)requestId;
        (void)data;
        (void)length;
        return false;
    }
    virtual bool denyRequestedObject(uint32_t requestId)
    {
        (void)requestId;
        return false;
    }
    // 0 lowest first, 2 rarest first.
    virtual int32_t replicationStrategy() const { return 0; }
    virtual void setReplicationStrategy(int32_t strategy) { (void)strategy; }
    // 0 exact, 1 nearest.
    virtual int32_t receiveMode() const { return 0; }
    virtual void setReceiveMode(int32_t mode) { (void)mode; }
    virtual double estimatedMemberCount() const { return 0; }
    virtual int32_t neighborCount() const { return 0; }
    // Bytes per second: posting send data, send control, receive data, receive control, routing
    // send, receive, object replication send, receive.
    virtual void trafficRates(double out[8]) const
    {
        for (int i = 0; i < 8; ++i)
            out[i] = 0;
    }
};

// What a group asks of the registry of its connection: the clock, the own identity, randomness, the
// server and the IP multicast sockets.
class GroupManagerPort {
public:
    virtual ~GroupManagerPort() = default;
    virtual TimerList* timers() = 0;
    // 32 bytes.
    virtual const uint8_t* ownPeerId() const = 0;
    virtual bool peerRingAddress(const uint8_t* peerId, uint32_t length, Uint256* out) = 0;
    virtual uint32_t random32() = 0;
    // The far address of the server flow's session; false without a server flow.
    virtual bool serverAddress(NetAddress* out) = 0;
    virtual RtmfpInstance* instance() { return nullptr; }
    // Lists the address (its list handle is stored in it) and opens its socket (the socket id, -1
    // when none could open); false when it could not be listed.
    virtual bool openMulticastSocket(IpMulticastAddress* address) = 0;
    virtual void closeMulticastSocket(IpMulticastAddress* address) = 0;
    virtual void sendMulticast(const uint8_t* data, uint32_t length, const NetAddress& groupAddress) = 0;
    // The group closed: the registry drops it if it still maps its id to it.
    virtual void forgetGroup(Group* group) = 0;
};

// What a group tells the handles its scripts hold. Every report has an empty default.
class GroupHandleBase : public RefCountedObject {
public:
    virtual void onNeighborConnected(const char* groupAddressText, const char* peerIdText)
    {
        (void)groupAddressText;
        (void)peerIdText;
    }
    virtual void onNeighborDisconnected(const char* groupAddressText, const char* peerIdText)
    {
        (void)groupAddressText;
        (void)peerIdText;
    }
    virtual void onLocalCoverageChanged() { }
    virtual void onStreamPublished(const char* name) { (void)name; }
    virtual void onStreamUnpublished(const char* name) { (void)name; }
    virtual void onPosting(const uint8_t* data, uint32_t length)
    {
        (void)data;
        (void)length;
    }
    // A message routed to this member; groupAddressText is the ring address of its sender.
    virtual void onRoutedMessage(const char* groupAddressText, bool fromLocal, const uint8_t* data, uint32_t length)
    {
        (void)groupAddressText;
        (void)fromLocal;
        (void)data;
        (void)length;
    }
    virtual void onFetchSent(uint64_t index) { (void)index; }
    virtual void onFetchFailed(uint64_t index) { (void)index; }
    virtual void onObjectRequested(uint32_t requestId, uint64_t index)
    {
        (void)requestId;
        (void)index;
    }
    virtual void onObjectArrived(uint64_t index, const uint8_t* data, uint32_t length)
    {
        (void)index;
        (void)data;
        (void)length;
    }
    // The group closes: the handle lets go of it.
    virtual void onGroupClosed() { }

    // Streams: the name this handle plays while it waits (empty: none), its played stream, and the
    // group's steps that attach it to a stream, deliver to it and detach it.
    virtual const std::string& waitingName() const;
    virtual GroupStream* playedStream() const { return nullptr; }
    virtual void attachStream(GroupStream* stream) { (void)stream; }
    virtual void deliverStreamMessage(
        GroupStream* stream, const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragments)
    {
        (void)stream;
        (void)data;
        (void)length;
        (void)firstSequence;
        (void)fragments;
    }
    virtual void onStreamNotice(uint64_t sequence) { (void)sequence; }
    // The stream ended: back to waiting while the handle is active.
    virtual void detachStream(GroupStream* stream) { (void)stream; }
};

// The ring address of a peer: the digest of the discriminator holding its peer ID.
bool peerIdRingAddress(CryptoAdapter* crypto, const uint8_t* peerId, uint32_t length, Uint256* out);

// The library's record of one joined group: its keys, IP multicast addresses, the server channel,
// the streams it knows, the neighbours scripts see, and the LAN member updates, encrypted
// announcements on the group's multicast addresses by which members on one network find each other.
class Group : public RefCountedObject {
public:
    struct Flags {
        bool routing = false;
        bool multicast = false;
        bool objectReplication = false;
        bool posting = false;
        bool ipMulticastMemberUpdates = false;
    };

    static constexpr uint32_t kMacSize = 8;
    static constexpr uint32_t kMinDatagram = 8;
    static constexpr uint32_t kMaxDatagram = 8192;
    static constexpr uint32_t kMaxLanMembers = 10;
    static constexpr uint32_t kMaxKnownStreams = 16;
    static constexpr uint32_t kReplyBudget = 5;

    enum Option : uint8_t {
        kOptionStreamId = 0x01,
        kOptionFragment = 0x0d,
        kOptionPeerId = 0x1a,
        kOptionMemberHint = 0x1b,
        kOptionStreamDescriptor = 0x21,
        kOptionAnswerRequest = 0x2a,
    };
    enum ServerLinkMessage : uint8_t {
        kServerMember = 0x0b,
        kServerMemberHint = 0x1b,
    };

    // idText: the group id's lowercase hexadecimal; specifier: the whole text.
    Group(const char* idText, const char* specifier, uint32_t length, GroupOverlayPort* overlay,
        GroupManagerPort* manager, int32_t version, const Flags& flags);
    ~Group() override;

    // The update cipher takes the first 16 bytes of the digest of the specifier's canonical part, the
    // update MAC the canonical text itself.
    bool setKeys(const uint8_t* digest32, const char* specifier, uint32_t canonicalLength);

    // Announces the group on a new flow in the server's session, returning to serverFlow.
    bool openServerChannel(const uint8_t* groupId32, ReceiveFlow* serverFlow, FlowListener* listener);
    SendFlow* serverChannel() const { return m_serverChannel; }

    // Descriptors of streams to announce at once, in the next turn of the clock.
    void openNamedStreams(const std::vector<std::vector<uint8_t>>& descriptors);
    // A message of the server's link back to the group: a VLU type, then a peer ID to connect to
    // (0x0b) or to keep as a hint (0x1b).
    void onServerLinkMessage(const uint8_t* data, uint32_t length);

    // Each address not yet known is kept (retained), bound to the group and gets its socket; with
    // member updates the announcement burst starts.
    void addMulticastAddresses(const std::vector<IpMulticastAddress*>& addresses);
    // The address whose socket the host reports a datagram with, or null.
    IpMulticastAddress* multicastAddressWithHandle(int32_t listHandle) const;
    uint32_t multicastAddressCount() const { return static_cast<uint32_t>(m_addresses.size()); }

    // Through the server's address, when there is a server.
    bool addMember(const uint8_t* peerId, uint32_t length, int32_t mode);

    bool addHandle(GroupHandleBase* handle);
    // Closes the group when it was the last.
    void removeHandle(GroupHandleBase* handle);
    uint32_t handleCount() const { return static_cast<uint32_t>(m_handles.size()); }
    // Handles playing a name no stream has yet (not retained: a handle leaves before it goes).
    bool addWaiting(GroupHandleBase* handle);
    void removeWaiting(GroupHandleBase* handle);
    const std::vector<GroupHandleBase*>& waitingHandles() const { return m_waiting; }

    void onMulticastDatagram(const uint8_t* data, uint32_t length, const NetAddress* source);
    // Sends this member's announcement now and schedules the next one.
    void announce();

    // The object that owns the overlay port, kept while the group lives.
    void holdOverlay(RefCountedObject* owner);
    GroupOverlayPort* overlay() const { return m_overlay; }
    GroupManagerPort* manager() const { return m_manager; }
    const std::vector<GroupHandleBase*>& handles() const { return m_handles; }

    // The overlay's reports.
    void onNeighborConnected(const Uint256& ringAddress, const char* peerIdText);
    void onNeighborDisconnected(const Uint256& ringAddress, const char* peerIdText);
    void onLocalCoverageChanged();
    void onStreamAnnounced() { ++m_knownStreams; }
    void onStreamEnded(uint64_t streamId);
    // The overlay's streams: announced (kept by name and started, or closed when the group has no
    // multicast or the stream no name), a message (waiting handles of its name attach first), a new
    // fragment (notices to the handles attached to its report target), and its end.
    void onStreamAnnounced(GroupStream* stream);
    void onStreamMessage(
        GroupStream* stream, const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragments);
    void onStreamFragment(GroupStream* stream, uint64_t sequence);
    void onStreamEnded(GroupStream* stream);
    // The handles attached to the stream (its handle set).
    std::vector<GroupHandleBase*> streamHandles(GroupStream* stream) const;
    void leaveStream(GroupStream* stream, GroupHandleBase* handle);
    // The names of the streams known now.
    std::vector<std::string> streamNames() const;
    // Only when the group allows routing.
    void onRoutedMessage(const Uint256& address, bool fromLocal, const uint8_t* data, uint32_t length);
    // Only when the group allows posting; false when refused.
    bool onPosting(const uint8_t* data, uint32_t length);
    void onFetchSent(uint64_t index);
    void onFetchFailed(uint64_t index);
    void onObjectRequested(uint32_t requestId, uint64_t index);
    bool onObjectArrived(uint64_t index, const uint8_t* data, uint32_t length);

    struct NeighborText {
        std::string groupAddress;
        std::string peerId;
    };
    const std::vector<NeighborText>& neighbors() const { return m_neighbors; }

    struct StreamStats {
        explicit StreamStats(uint32_t now)
            : meter(now)
        {
        }
        rtmfp::RateMeter meter;
        uint64_t fragments = 0;
        uint64_t bytes = 0;
    };
    const StreamStats* ipMulticastStats(uint64_t streamId) const;

    void close();

    const char* idText() const { return m_idText.c_str(); }
    const char* specifier() const { return m_specifier.c_str(); }
    int32_t version() const { return m_version; }
    bool isClosed() const { return m_closed; }
    const Flags& flags() const { return m_flags; }
    const std::string& localCoverageText(bool from) const { return from ? m_coverageFrom : m_coverageTo; }
    uint32_t random32() { return m_manager->random32(); }
    int32_t knownStreams() const { return m_knownStreams; }
    uint32_t membersFromLan() const { return m_membersFromLan; }
    int32_t announcementBurst() const { return m_burst; }
    int32_t replyBudget() const { return m_replyBudget; }
    // The announcement's due time on the manager's clock; false when none is scheduled.
    bool nextAnnouncement(int32_t* due) const;

    // The datagram of one announcement: padded options, encrypted, with the MAC.
    bool sealDatagram(const DataBuffer& options, DataBuffer* out);
    // Checks the MAC and decrypts into the group's datagram buffer; the plaintext length, or -1.
    int32_t openDatagram(const uint8_t* data, uint32_t length);

private:
    static void fireAnnouncement(CallbackTimer* timer, int32_t now, void* user);
    static void fireNamedStreams(CallbackTimer* timer, int32_t now, void* user);
    void moveAnnouncement(int32_t delay);
    void memberAnnounced(const uint8_t* peerId, uint32_t length, bool* own);
    void updateCoverageTexts();
    // Each handle of the moment, kept alive for its report.
    void eachHandle(const std::function<void(GroupHandleBase*)>& report);

    std::string m_idText;
    std::string m_specifier;
    GroupOverlayPort* m_overlay;
    GroupManagerPort* m_manager;
    int32_t m_version;
    Flags m_flags;
    bool m_closed = false;
    SendFlow* m_serverChannel = nullptr;
    int32_t m_knownStreams = 0;
    CallbackTimer* m_announcementTimer = nullptr;
    CallbackTimer* m_namedStreamTimer = nullptr;
    std::vector<std::vector<uint8_t>> m_namedStreams;
    int32_t m_burst = 0;
    int32_t m_replyBudget = 0;
    uint32_t m_membersFromLan = 0;
    std::vector<GroupHandleBase*> m_handles;
    std::vector<GroupHandleBase*> m_waiting;
    struct StreamEntry {
        GroupStream* stream = nullptr; // retained
        std::vector<GroupHandleBase*> handles; // not retained: they leave before they go
    };
    std::map<std::string, std::vector<StreamEntry>> m_streamsByName;
    StreamEntry* entryOf(GroupStream* stream);
    std::map<uint64_t, StreamStats> m_stats;
    std::string m_coverageFrom;
    std::string m_coverageTo;
    std::vector<IpMulticastAddress*> m_addresses; // retained, in address order
    RefCountedObject* m_overlayOwner = nullptr; // retained
    std::vector<NeighborText> m_neighbors;
    HmacSha256 m_updateMac;
    AesCipher m_encryptor;
    AesCipher m_decryptor;
    bool m_keyed = false;
    uint8_t m_datagram[kMaxDatagram];
};

} // namespace tapestry
