#pragma once

#include "runtime/rtmfp/Group.h"
#include "runtime/rtmfp/Uint256.h"

#include <cstdint>
#include <string>

namespace tapestry {

class CallbackTimer;
class GroupHandle;

// What a handle reports to the one who joined (a script's group or a net stream in a group), with
// the context given at join. Every report has an empty default; the routed message's answers its
// from-local flag.
class GroupHandleListener {
public:
    virtual ~GroupHandleListener() = default;
    virtual void onNeighborConnected(
        GroupHandle* handle, void* context, const char* groupAddressText, const char* peerIdText);
    virtual void onNeighborDisconnected(
        GroupHandle* handle, void* context, const char* groupAddressText, const char* peerIdText);
    virtual void onLocalCoverageChanged(GroupHandle* handle, void* context);
    virtual void onStreamPublished(GroupHandle* handle, void* context, const char* name);
    virtual void onStreamUnpublished(GroupHandle* handle, void* context, const char* name);
    virtual void onStreamMessage(GroupHandle* handle, void* context, const uint8_t* data, uint32_t length,
        uint64_t firstSequence, uint32_t fragments);
    virtual void onStreamReset(GroupHandle* handle, void* context);
    // A fragment of the played stream arrived: its sequence number in two halves, low first.
    virtual void onStreamNotice(GroupHandle* handle, void* context, uint32_t sequenceLow, uint32_t sequenceHigh);
    virtual void onPosting(GroupHandle* handle, void* context, const uint8_t* data, uint32_t length);
    virtual bool onRoutedMessage(GroupHandle* handle, void* context, const char* groupAddressText, bool fromLocal,
        const uint8_t* data, uint32_t length);
    virtual void onFetchSent(GroupHandle* handle, void* context, uint64_t index);
    virtual void onFetchFailed(GroupHandle* handle, void* context, uint64_t index);
    virtual void onObjectRequested(GroupHandle* handle, void* context, uint32_t requestId, uint64_t index);
    virtual void onObjectArrived(
        GroupHandle* handle, void* context, uint64_t index, const uint8_t* data, uint32_t length);
};

// Reads 64 hexadecimal digits (either case) into the number, most significant first; fewer digits
// leave the low bytes 0 and digits past the 64th are not read. False for null or a character that
// is not a hexadecimal digit among those read.
bool parseHexUint256(const char* text, Uint256* out);

// One joined use of a group: a script's group or a net stream in the group. It carries the rights
// granted at join (publishing and posting only with the password the specifier asks for), the
// caller's context and listener, the name it plays and the six multicast values its stream is tuned
// with. Every operation but the getters needs the handle active; refused ones answer 0 (-2 for the
// two sends).
class GroupHandle : public GroupHandleBase {
public:
    struct Rights {
        bool publish = false;
        bool post = false;
        bool route = false;
        bool replicate = false;
    };
    enum Flag : uint8_t {
        kActive = 0x01,
        kConnectedReported = 0x02,
        kStreamChanged = 0x04,
        kMayPublish = 0x08,
        kMayPost = 0x10,
        kMayRoute = 0x20,
        kMayReplicate = 0x40,
    };
    // The multicast values, in the order the getters and setters index them.
    enum MulticastValue : int32_t {
        kPushNeighborLimit = 0,
        kWindowDuration = 1,
        kRelayMarginDuration = 2,
        kAvailabilityUpdatePeriod = 3,
        kFetchPeriod = 4,
        kAvailabilitySendToAll = 5,
        kMulticastValueCount = 6,
    };
    // Send selectors of sendToNeighbor.
    enum Selector : int32_t { kNextIncreasing = 0, kNextDecreasing = 1, kAllNeighbors = 2 };

    GroupHandle(Group* group, void* context, GroupHandleListener* listener, const Rights& rights);
    ~GroupHandle() override;

    // A timer due at once that marks the handle connected and replays the neighbours known so far;
    // false when it cannot be scheduled.
    bool scheduleConnectedReport();
    // What the timer runs.
    void reportConnected();

    bool post(const uint8_t* data, uint32_t length);
    // The address and the optional range (from and to both or neither) are hexadecimal 256-bit
    // numbers; -2 when refused or unreadable.
    int32_t sendToNearest(
        const uint8_t* data, uint32_t length, const char* groupAddress, const char* from, const char* to);
    int32_t sendToNeighbor(const uint8_t* data, uint32_t length, int32_t selector);
    bool changeWantObjects(uint64_t from, uint64_t to, bool add);
    bool changeHaveObjects(uint64_t from, uint64_t to, bool add);
    bool writeRequestedObject(uint32_t requestId, const uint8_t* data, uint32_t length);
    bool denyRequestedObject(uint32_t requestId);
    // The peer (hexadecimal ID) becomes a member to connect to, kept through pruning when sticky.
    bool addGroupPeer(const char* peerIdText, bool sticky);
    // The ring address of the peer, 32 bytes most significant first.
    bool convertPeerIDToGroupAddress(const char* peerIdText, uint8_t out[32]);
    const char* localCoverageFrom() const;
    const char* localCoverageTo() const;

    // The overlay's figures and modes; 0 (or nothing done) when inactive or the group closed.
    int32_t receiveMode() const;
    void setReceiveMode(int32_t mode);
    int32_t replicationStrategy() const;
    void setReplicationStrategy(int32_t strategy);
    double estimatedMemberCount() const;
    int32_t neighborCount() const;
    void trafficRates(double out[8]) const;

    // Publishing under the name (with the right to publish): a publisher from the overlay, tuned with
    // the handle's six values; playing stops. Whether a publisher was made.
    bool publish(const char* name);
    void stopPublishing();
    // To the publisher, when there is one.
    bool write(const uint8_t* data, uint32_t length);
    // Playing: the name is kept and waits for a stream of that name (true), or playing stops (null).
    bool play(const char* name);
    const std::string& playName() const { return m_streamName; }
    bool isWaiting() const { return m_waiting; }
    GroupStream* publisher() const { return m_publisher; }
    // The active stream's figures; false without one.
    bool multicastInfo(MulticastInfo* info) const;

    // The six multicast values: a setter stores the value and passes it to the active stream.
    uint32_t multicastValue(int32_t which) const;
    void setMulticastValue(int32_t which, uint32_t value);

    void close();

    Group* group() const { return m_group; }
    void* context() const { return m_context; }
    GroupHandleListener* listener() const { return m_listener; }
    uint8_t flags() const { return m_flags; }
    bool isActive() const { return m_flags & kActive; }
    bool connectedReported() const { return m_flags & kConnectedReported; }

    // GroupHandleBase.
    void onNeighborConnected(const char* groupAddressText, const char* peerIdText) override;
    void onNeighborDisconnected(const char* groupAddressText, const char* peerIdText) override;
    void onLocalCoverageChanged() override;
    void onStreamPublished(const char* name) override;
    void onStreamUnpublished(const char* name) override;
    void onPosting(const uint8_t* data, uint32_t length) override;
    void onRoutedMessage(const char* groupAddressText, bool fromLocal, const uint8_t* data, uint32_t length) override;
    void onFetchSent(uint64_t index) override;
    void onFetchFailed(uint64_t index) override;
    void onObjectRequested(uint32_t requestId, uint64_t index) override;
    void onObjectArrived(uint64_t index, const uint8_t* data, uint32_t length) override;
    void onGroupClosed() override;
    const std::string& waitingName() const override;
    GroupStream* playedStream() const override { return m_subscriber; }
    void attachStream(GroupStream* stream) override;
    void deliverStreamMessage(
        GroupStream* stream, const uint8_t* data, uint32_t length, uint64_t firstSequence, uint32_t fragments) override;
    void onStreamNotice(uint64_t sequence) override;
    void detachStream(GroupStream* stream) override;

    static constexpr uint32_t kPublisherTimeout = 300000;
    static constexpr uint32_t kPublisherHeartbeat = 60000;
    static constexpr int32_t kSilenceMargin = 5000;

private:
    static void onConnectedTimer(CallbackTimer* timer, int32_t now, void* user);
    static void onSilenceTimer(CallbackTimer* timer, int32_t now, void* user);
    // The played stream is let go; keepName keeps the name asked for.
    void stopPlaying(bool keepName);
    void cancelSilence();
    GroupStream* activeStream() const { return m_publisher ? m_publisher : m_subscriber; }
    bool usable(uint8_t right) const;
    GroupOverlayPort* openOverlay() const;

    Group* m_group; // retained
    void* m_context;
    GroupHandleListener* m_listener;
    CallbackTimer* m_connectedTimer = nullptr;
    CallbackTimer* m_silenceTimer = nullptr;
    GroupStream* m_publisher = nullptr; // retained
    GroupStream* m_subscriber = nullptr; // retained
    std::string m_streamName;
    bool m_waiting = false;
    uint32_t m_multicast[kMulticastValueCount] = { 4, 8000, 2000, 100, 2500, 0 };
    uint8_t m_flags = kActive;
};

} // namespace tapestry
