#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/Group.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/OverlayStream.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/SequenceSet.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tapestry {

class CallbackTimer;
class EndpointIdentity;
class GroupOverlay;
class NeighborLink;
class OverlayManager;
class PendingObjectRequest;
class PostedMessage;
class ReceiveFlow;
struct LinkTraffic;
class RtmfpInstance;
class CryptoAdapter;

// A member's place on the ring: the digest of the discriminator that holds its peer ID.
bool peerRingAddress(CryptoAdapter* crypto, const uint8_t* peerId, uint32_t length, Uint256* out);

// A member of a group this node heard of: its ring address, its link while connected, the
// addresses it can be reached at, and when it was last heard of, last connected and last failed.
class OverlayPeer : public RefCountedObject {
public:
    enum Flags : uint8_t { kConnected = 0x1, kSeen = 0x2, kSticky = 0x4, kHintOnly = 0x8 };
    static constexpr uint32_t kInitialBackoff = 64;
    static constexpr uint32_t kMaxBackoff = 900;

    OverlayPeer(const uint8_t* peerId, uint32_t length, const Uint256& ringAddress, uint32_t second);
    ~OverlayPeer() override;

    const DataBuffer& peerId() const { return m_peerId; }
    const Uint256& ringAddress() const { return m_ringAddress; }
    NeighborLink* link() const { return m_link; }
    void setLink(NeighborLink* link);
    // NetAddress entries.
    const IndexedList& addresses() const { return m_addresses; }
    // Adds copies of the addresses not yet known (replace: forgets the old ones first).
    void setAddresses(const IndexedList* addresses, bool replace);
    // Whether the backoff since the last failed link has run out at the second.
    bool backoffOver(uint32_t second) const { return !lastFailure || second - lastFailure >= backoff; }

    uint32_t lastSeen = 0;
    uint32_t connectedAt = 0;
    uint32_t lastFailure = 0;
    uint32_t backoff = kInitialBackoff;
    uint8_t flags = 0;

private:
    DataBuffer m_peerId;
    Uint256 m_ringAddress;
    NeighborLink* m_link = nullptr;
    IndexedList m_addresses;
};

// What an overlay tells the group layer. Every operation has a default: most do nothing, a fetch
// may go out, a requested object is left unanswered (the group layer answers through the overlay's
// writeRequestedObject or denyRequestedObject with the request's id), an arriving object refused, and
// a posting accepted below 16385 bytes.
class GroupOverlayListener {
public:
    virtual ~GroupOverlayListener() = default;
    virtual void onClosed(GroupOverlay* overlay, void* context);
    virtual void onNeighborConnected(
        GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId);
    virtual void onNeighborDisconnected(
        GroupOverlay* overlay, void* context, const Uint256& ringAddress, const DataBuffer& peerId);
    virtual void onCoverageChanged(GroupOverlay* overlay, void* context);
    virtual void onDirectedMessage(GroupOverlay* overlay, void* context, const Uint256& address, bool fromLocal,
        const uint8_t* data, uint32_t length);
    // Whether the request for the index may go out now.
    virtual bool mayFetch(GroupOverlay* overlay, void* context, uint64_t index);
    virtual void onFetchFailed(GroupOverlay* overlay, void* context, uint64_t first, uint64_t last);
    virtual void onObjectRequested(
        GroupOverlay* overlay, void* context, uint64_t first, uint64_t last, RefCountedObject* requestHandle);
    // Whether the object was refused (it stays wanted).
    virtual bool onObjectArrived(
        GroupOverlay* overlay, void* context, uint64_t first, uint64_t last, const uint8_t* data, uint32_t length);
    // A neighbour announced a stream new here (by default it is closed).
    virtual void onStreamAnnounced(GroupOverlay* overlay, void* context, OverlayStream* stream);
    // A stream's traffic for the application (nothing by default): a fragment stored while the stream
    // was active, one that cannot be fetched in time, a whole message (the bytes valid only during the
    // call), and the end of the stream (0: its end marker, 1: silence). userHandle is the one the
    // stream was started with.
    virtual void onStreamFragment(
        GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle, uint64_t sequence, bool arrived);
    virtual void onStreamMessage(GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle,
        const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragmentCount);
    virtual void onStreamStatus(
        GroupOverlay* overlay, void* context, OverlayStream* stream, void* userHandle, int32_t status);
    // 1 takes the posting and passes it on.
    virtual bool onPosting(GroupOverlay* overlay, void* context, const uint8_t* data, uint32_t length);
};

// This node's membership in one group: the members it heard of, its neighbour links in ring order,
// the range of the ring it answers for, and the periodic choice of the neighbours it wants. It is
// what its group reaches through the group's overlay port.
class GroupOverlay : public RefCountedObject, public GroupOverlayPort {
public:
    enum ReceiveMode : int32_t { kExact = 0, kNearest = 1 };
    enum AddMode : int32_t { kConnect = 0, kConnectSticky = 1, kHintOnly = 2 };
    static constexpr int32_t kMaintenanceInterval = 15000;
    static constexpr int32_t kExpiryInterval = 16381;
    static constexpr uint32_t kDefaultMemberExpiry = 3600000;
    static constexpr int32_t kRandomNeighbours = 6;
    static constexpr uint32_t kRecentlySeen = 300;

    // groupId and authKey are copied; authKey may be null.
    GroupOverlay(RtmfpInstance* instance, OverlayManager* manager, const DataBuffer* groupId, const DataBuffer* authKey,
        GroupOverlayListener* listener, void* context);
    ~GroupOverlay() override;

    // The maintenance and member expiry timers; false when either cannot be made.
    bool start();
    void setMemberExpiry(uint32_t ms) { m_memberExpiry = ms; }
    uint32_t memberExpiry() const { return m_memberExpiry; }
    void setContext(void* context) { m_context = context; }
    void* context() const { return m_context; }
    RtmfpInstance* instance() const { return m_instance; }
    OverlayManager* manager() const { return m_manager; }
    GroupOverlayListener* listener() const { return m_listener; }
    const Uint256& ringPosition() const { return m_ownAddress; }
    const DataBuffer& groupId() const { return m_groupId; }
    const DataBuffer* authKey() const { return m_authKey; }

    // A copy of the address with the origin (0 unknown, 1 local, 2 observed, 3 relay).
    void addOwnAddress(const NetAddress& address, int32_t origin);
    // The addresses neighbours reported seeing this node at, then its own.
    void addressesToAdvertise(IndexedList* out) const;

    OverlayPeer* findPeer(const uint8_t* peerId, uint32_t length, bool create);
    bool touch(OverlayPeer* peer, uint32_t second);
    void setPeerAddresses(OverlayPeer* peer, const IndexedList* addresses, bool replace);
    // addresses: NetAddress entries, may be null.
    bool addPeer(const EndpointIdentity* identity, const IndexedList* addresses, int32_t mode);
    bool ensureLink(const uint8_t* peerId, uint32_t length);
    NeighborLink* findLink(const uint8_t* peerId, uint32_t length) const;

    // For the manager: the authenticator against the near nonce of the flow's session, then the
    // flow bound to the link of its peer.
    bool checkHello(const ReceiveFlow* flow, const uint8_t* authenticator, uint32_t length) const;
    // The same check on nonce bytes already read.
    bool checkAuthenticator(
        const uint8_t* nonce, uint32_t nonceLength, const uint8_t* authenticator, uint32_t length) const;
    bool acceptHello(ReceiveFlow* flow, bool addressed);

    // From the links.
    void onNeighborConnected(NeighborLink* link);
    void onNeighborGone(NeighborLink* link, bool wasEstablished);
    void onMemberList();
    void onNeighborModeChanged() { updateCoverage(); }

    // The members wanted as neighbours around target (peer ID keys); false when it cannot tell.
    bool wantedNeighbours(const Uint256& target, std::vector<OverlayPeer*>& out, bool connectedOnly);
    void connectWanted();

    void setReceiveMode(int32_t mode) override;
    int32_t receiveMode() const override { return m_receiveMode; }
    const Uint256& coverageFrom() const { return m_coverageFrom; }
    const Uint256& coverageTo() const { return m_coverageTo; }
    double estimatedMemberCount() const override;
    int32_t neighborCount() const override { return static_cast<int32_t>(m_neighbours.size()); }
    const std::vector<NeighborLink*>& neighbours() const { return m_neighbours; }
    int32_t linkCount() const { return static_cast<int32_t>(m_links.size()); }
    int32_t memberCount() const { return static_cast<int32_t>(m_members.size()); }
    bool overloaded() const { return m_overloaded; }
    bool isClosed() const { return m_closed; }
    bool hasObjects() const { return !m_have.isEmpty(); }
    bool wantsObjects() const { return !m_want.isEmpty(); }

    // --- Routing ---
    enum RouteResult : int32_t { kDeliveredHere = 1, kSentOn = 0, kNoRoute = -1, kRouteError = -2 };
    // Towards the member nearest target among those on the clockwise arc [from, to].
    int32_t route(const Uint256& target, const Uint256& from, const Uint256& to, const uint8_t* data, uint32_t length);
    enum NeighborMode : int32_t { kNearestClockwise = 0, kNearestCounterClockwise = 1, kAllNeighbors = 2 };
    // 0 sent, -1 nobody to send to, -2 error.
    int32_t sendToNeighbor(int32_t mode, const uint8_t* data, uint32_t length);
    // A routed message arrived on a link from the neighbour at fromAddress.
    void deliverRouted(const Uint256& fromAddress, const uint8_t* data, uint32_t length);

    // --- Postings ---
    static constexpr int32_t kPostingLifetime = 300000;
    // The posting records kept at once: announcements past it are not taken (they expire with
    // their five minutes).
    static constexpr int32_t kPostingLimit = 65536;
    static constexpr int32_t kFetchDelay = 350;
    // The first 8 bytes of the posting's SHA-256.
    bool postingId(const uint8_t* data, uint32_t length, uint8_t* out8) const;
    bool post(const uint8_t* data, uint32_t length, bool noForward);
    // fromLink null: posted here.
    bool acceptPosting(const uint8_t* data, uint32_t length, NeighborLink* fromLink, bool noForward);
    PostedMessage* findOrCreatePosting(const uint8_t* id, uint32_t length, bool create);
    void queueFetch(PostedMessage* posting);
    // A fetch ran out or was refused: another announcer is asked.
    void onPostingFetchExpired(PostedMessage* posting);
    int32_t postingCount() const { return static_cast<int32_t>(m_postings.size()); }
    int32_t fetchQueueLength() const { return static_cast<int32_t>(m_fetchQueue.size()); }
    // The timers' work, callable directly.
    void runFetchQueue();
    void runAnnouncements();
    void expirePostings();

    // --- Object replication ---
    enum Strategy : int32_t { kLowestFirst = 0, kHighestFirst = 1, kRarestFirst = 2 };
    static constexpr int32_t kAvailabilityInterval = 10000;
    const SequenceSet& have() const { return m_have; }
    const SequenceSet& want() const { return m_want; }
    const SequenceSet& inProgress() const { return m_inProgress; }
    const CountedRangeList& availability() const { return m_availability; }
    int32_t availabilityRefreshes() const { return m_availabilityRefreshes; }
    void changeHave(uint64_t first, uint64_t last, bool add);
    void changeWant(uint64_t first, uint64_t last, bool add);
    bool mayFetchObject(uint64_t index);
    void markInProgress(uint64_t index) { m_inProgress.add(index); }
    void onFetchFailed(uint64_t first, uint64_t last, NeighborLink* exceptLink);
    void onObjectArrived(uint64_t first, uint64_t last, const uint8_t* data, uint32_t length);
    void onObjectRequest(PendingObjectRequest* request);
    // False for an id no request waits under.
    bool writeRequestedObject(int32_t requestId, const uint8_t* data, uint32_t length);
    bool denyRequestedObject(int32_t requestId);
    int32_t pendingRequestCount() const { return m_pendingRequests.count(); }
    void setStrategy(int32_t strategy);
    int32_t strategy() const { return m_strategy; }
    void refreshAvailability();

    // --- Multicast streams ---
    // Not owned; without one no stream is made.
    void setStreamFactory(OverlayStreamFactory* factory) { m_streamFactory = factory; }
    // A stream this node publishes, under 32 random bytes no stream has yet (the caller takes it).
    OverlayStream* publishStream(const uint8_t* descriptor, uint32_t length);
    // The stream of a descriptor a neighbour announced: the one already registered under its ID,
    // else a new one the group layer hears of (the caller takes a reference either way); null when
    // the descriptor does not parse.
    OverlayStream* announceStream(const uint8_t* descriptor, uint32_t length);
    OverlayStream* findStream(const uint8_t* id, uint32_t length) const;
    void forgetStream(OverlayStream* stream, const uint8_t* id, uint32_t length);
    // The first message of a neighbour's stream control flow names its stream (found or made as
    // announced); false when no open stream takes the flow.
    bool bindStreamFlow(NeighborLink* link, ReceiveFlow* flow, const uint8_t* message, uint32_t length);
    int32_t streamCount() const { return static_cast<int32_t>(m_streams.size()); }

    // The bytes per second of the links' flows, summed.
    void traffic(LinkTraffic* out) const;

    // The periodic work, callable directly: one maintenance pass and one member expiry run.
    void maintain();
    void expireMembers();

    void close() override;
    void shutdown();

    // GroupOverlayPort: the group's view. Streams are announced and published through the stream
    // factory; none is fed by a server yet.
    bool ownRingAddress(Uint256* out) const override;
    void localCoverage(Uint256* from, Uint256* to) const override;
    // The peer as a member reachable at the address (through the server: a relay address).
    bool addMember(const uint8_t* peerId, uint32_t length, const NetAddress& address, int32_t mode) override;
    bool announceStream(const uint8_t* descriptor, uint32_t length, bool withoutTimeout) override;
    bool injectStreamFragments(uint64_t streamId, const std::vector<GroupFragment>& fragments) override;
    GroupStream* createPublisher(const char* name) override;
    bool postMessage(const uint8_t* data, uint32_t length) override;
    int32_t routeToNearest(
        const uint8_t* data, uint32_t length, const Uint256& address, const Uint256& from, const Uint256& to) override;
    int32_t routeToNeighbor(const uint8_t* data, uint32_t length, int32_t selector) override;
    bool changeObjects(bool want, uint64_t from, uint64_t to, bool add) override;
    bool writeRequestedObject(uint32_t requestId, const uint8_t* data, uint32_t length) override;
    bool denyRequestedObject(uint32_t requestId) override;
    int32_t replicationStrategy() const override { return m_strategy; }
    void setReplicationStrategy(int32_t strategy) override { setStrategy(strategy); }
    void trafficRates(double out[8]) const override;

private:
    void updateCoverage();
    // a lies before b going clockwise from the own address.
    bool ringBefore(const Uint256& a, const Uint256& b) const;
    static void onMaintenanceTimer(CallbackTimer* timer, int32_t now, void* user);
    static void onExpiryTimer(CallbackTimer* timer, int32_t now, void* user);
    // The posting timers: the running mark cleared, then the work.
    template <bool GroupOverlay::*Running, void (GroupOverlay::*Work)()>
    static void onPostingTimer(CallbackTimer* timer, int32_t now, void* user);
    uint32_t second() const;
    void startTimer(CallbackTimer** slot, bool* running, int32_t delay, CallbackTimer::Callback callback);
    void armFetch(int32_t delay);
    // After 50 to 149 ms.
    void armAnnounce();
    void armExpiry(int32_t delay);
    void forgetPostingLink(NeighborLink* link);
    void dropPostings();
    // Out of the waiting list, marked answered (the caller takes it); null for an unknown id.
    PendingObjectRequest* takeRequest(int32_t requestId);
    // Over a snapshot: each stream adds or drops the link.
    void tellStreams(NeighborLink* link, bool added);
    void closeStreams();
    // The established links, held, for walks that may change the lists.
    std::vector<NeighborLink*> heldNeighbours() const;

    RtmfpInstance* m_instance;
    OverlayManager* m_manager;
    GroupOverlayListener* m_listener;
    void* m_context;
    DataBuffer m_groupId;
    DataBuffer* m_authKey = nullptr;
    Uint256 m_ownAddress;
    std::map<std::string, NeighborLink*> m_links;
    std::map<std::string, OverlayPeer*> m_members;
    std::vector<NeighborLink*> m_neighbours;
    IndexedList m_ownAddresses;
    CallbackTimer* m_maintenanceTimer = nullptr;
    CallbackTimer* m_expiryTimer = nullptr;
    int32_t m_lastPass;
    int32_t m_memberListsSeen = 0;
    uint32_t m_memberExpiry = kDefaultMemberExpiry;
    int32_t m_receiveMode = kNearest;
    Uint256 m_coverageFrom;
    Uint256 m_coverageTo;
    bool m_coverageKnown = false;
    bool m_overloaded = false;
    bool m_closed = false;

    // Postings.
    std::map<std::string, PostedMessage*> m_postings;
    std::vector<PostedMessage*> m_postingAge;
    std::vector<PostedMessage*> m_fetchQueue;
    std::vector<NeighborLink*> m_fetchLinks;
    std::vector<NeighborLink*> m_announceLinks;
    CallbackTimer* m_fetchTimer = nullptr;
    CallbackTimer* m_announceTimer = nullptr;
    CallbackTimer* m_postingExpiryTimer = nullptr;
    bool m_fetchRunning = false;
    bool m_announceRunning = false;
    bool m_postingExpiryRunning = false;

    // Multicast streams by ID.
    OverlayStreamFactory* m_streamFactory = nullptr;
    std::map<std::string, OverlayStream*> m_streams;

    // Object replication.
    SequenceSet m_have;
    SequenceSet m_want;
    SequenceSet m_inProgress;
    IndexedList m_pendingRequests;
    CountedRangeList m_availability;
    int32_t m_availabilityTime = 0;
    bool m_availabilityKnown = false;
    int32_t m_availabilityRefreshes = 0;
    int32_t m_strategy = kLowestFirst;
};

} // namespace tapestry
