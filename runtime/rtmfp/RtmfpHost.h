#pragma once

#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/SocketWaitSet.h"
#include "runtime/foundation/platform/UdpSocket.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpPlatform.h"
#include "runtime/rtmfp/TurnClient.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class CryptoAdapter;
class EndpointIdentity;
class Flow;
class FlowSyncTable;
class RefCountedObject;
class RtmfpGroupBridge;
class RtmfpHost;
class RtmfpInstance;
class SocketAddress;

// The library's BSD layout from a system socket address; false for other families.
bool fromSystemAddress(const void* bytes, uint32_t length, NetAddress& out);
bool toSystemAddress(const NetAddress& address, SocketAddress& out);

// The fields of one net stream that its RTMFP flows read and write: four send flow slots (0 audio,
// 1 video, 2 commands and data, 3 spare), the flows peers opened to it, its nonces, its flow
// synchronisation collector and what decides how its messages travel. A slot's address is the
// user data of its flow, so a flow finds its stream; the incoming slot is the user data of the flows
// peers opened to it. Owned by the connection side; changed only on the host's loop thread.
struct RtmfpStream {
    struct Slot {
        RtmfpStream* stream = nullptr;
        int32_t kind = 0;
        SendFlow* flow = nullptr; // retained
    };

    RtmfpStream();
    uint32_t streamId = 0;
    // A group specifier for multicast streams ("G:" in either case).
    std::string name;
    double startTimeSeconds = 0;
    bool closed = false;
    bool allFlowsGone = false;
    // Peer streams: the far end's peer ID text, the flow that carried the far end's connection, and
    // whether the stream must not open a session of its own.
    std::string farPeerId;
    Flow* peerConnectionFlow = nullptr; // not retained
    bool noOwnSession = false;
    Slot slots[4];
    Slot incomingSlot;
    std::vector<ReceiveFlow*> incoming; // retained
    ReceiveFlow* firstIncoming = nullptr; // one of incoming
    std::string farIdentity;
    std::string nearNonce;
    std::string farNonce;
    bool noncesSet = false;
    FlowSyncTable* collector = nullptr; // retained
    // A multicast stream's group handle (groups are not built: always null).
    void* groupHandle = nullptr;
    bool audioReliable = true;
    bool videoReliable = true;
    bool dataReliable = true;

    bool isMulticast() const;
    int32_t flowCount() const;
};

// A flow a peer or the server opened that no stream claimed yet.
struct RtmfpPendingFlow {
    uint32_t streamId = 0;
    ReceiveFlow* flow = nullptr; // retained by the entry
    bool closed = false;
};

// One message for the host to send: type, timestamp (ms), stream id and body.
struct RtmfpOutgoingMessage {
    uint8_t type = 0;
    uint32_t timestamp = 0;
    uint32_t streamId = 0;
    const uint8_t* body = nullptr;
    uint32_t length = 0;
};

// What the host asks of its net connection. Statuses may come from any thread; the rest come from
// the host's loop thread.
class RtmfpConnectionSide {
public:
    virtual ~RtmfpConnectionSide() = default;
    virtual void reportStatus(const std::string& code, const std::string& level) = 0;
    // A received message the host did not consume, for the connection's receive dispatch (stream is
    // null for connection messages and flows no stream claimed).
    virtual void receiveMessage(
        uint8_t type, uint32_t timestamp, uint32_t streamId, const uint8_t* body, uint32_t length, RtmfpStream* stream)
        = 0;
    // The send pump: hands queued messages to RtmfpHost::sendMessage; true while more remains.
    virtual bool pumpMessages(RtmfpHost& host) = 0;
    // The server control flow closed: the connection is lost.
    virtual void connectionLost() = 0;
    // The addresses the server knows may have changed: send the peer info again (main thread).
    virtual void resendPeerInfo() = 0;
    // The stream's last flow went (its peer left, or its flows failed): it is closed.
    virtual void streamFlowsGone(RtmfpStream* stream) { (void)stream; }
    // The stream with the id (the connection's stream-list lock is held), or null.
    virtual RtmfpStream* streamWithId(uint32_t streamId)
    {
        (void)streamId;
        return nullptr;
    }
    // Every stream of the connection, under its stream-list lock.
    virtual void forEachStream(const std::function<void(RtmfpStream&)>& visit) { (void)visit; }
    virtual std::mutex& streamListLock() { return m_streamListLock; }
    // The administrator setting naming the TURN relay host (empty: none).
    virtual std::string turnProxy() { return std::string(); }
    // The long-term credentials the relay asks for (an empty user: none).
    virtual std::pair<std::string, std::string> turnCredentials() { return {}; }
    virtual std::string runtimeVersion() { return std::string(); }
    // Subtracted from connection message timestamps.
    virtual uint32_t baseTimeMs() { return 0; }

private:
    std::mutex m_streamListLock;
};

// The host of the flow library for one RTMFP net connection: it owns the library's objects, its IPv4
// and IPv6 UDP sockets (and the TURN relay's), and the loop that drives them on the connection's
// thread, the only thread that enters the library. Main-thread callers reach the library through
// synchronous calls the loop runs, or posted work. It opens the connection's and each stream's
// flows, frames their messages, consumes the keepalive and synchronisation events, and hands flows
// peers opened to the connection side.
class RtmfpHost : public RtmfpPlatform, public FlowListener, private TurnDelegate {
public:
    enum State : int32_t { kCreated = 0, kRunning = 1, kClosing = 2, kClosed = 3 };
    static constexpr int32_t kIPv4Interface = 1;
    static constexpr int32_t kIPv6Interface = 2;
    static constexpr int32_t kTurnInterface = 3;
    static constexpr int32_t kDefaultServerKeepalive = 90000;
    static constexpr uint32_t kReceiveLimit = 16776192;
    static constexpr uint32_t kDatagramSize = 5000;

    explicit RtmfpHost(RtmfpConnectionSide* side);
    ~RtmfpHost() override;
    RtmfpHost(const RtmfpHost&) = delete;
    RtmfpHost& operator=(const RtmfpHost&) = delete;

    // Connection thread: opens the sockets and the library, then the server control flow (or, for
    // "rtmfp:" alone, reports success at once). 1 success, 0 failure.
    int32_t connect(const std::string& host, int32_t port, const std::string& url);
    // Connection thread, after a successful connect: 0 when the connection closed, -1 when the wait
    // failed.
    int32_t runLoop();
    // Main thread: only while running; returns once every session closed and the loop ended.
    void close();
    // Any thread: only while running; the loop begins closing and ends once every session closed,
    // without the caller waiting for it.
    void requestClose();
    // Main thread: runs the function on the loop's thread and waits for it. Any other state than
    // running returns that state and calls nothing; otherwise 1.
    int32_t callOnIoThread(const std::function<void()>& function);
    // Any thread: the callback runs on the loop's thread, later.
    void post(std::function<void()> callback);
    // Any thread: the connection queued a message.
    void wakeFlows();
    void networkChanged();
    void checkSessions();

    // --- Connection and stream flows (the loop's thread) ---
    // A stream's or (stream null) the connection's flow of the kind; null when none can open.
    SendFlow* openFlow(uint32_t streamId, int32_t kind, RtmfpStream* stream, const std::string& url);
    // 1 when the message went to a flow, 0 when it stays with the caller.
    int32_t sendMessage(const RtmfpOutgoingMessage& message, RtmfpStream* stream);
    void sendFlowSync(RtmfpStream* stream);
    SendFlow* openStreamCommandFlow(RtmfpStream* stream);
    void closeStreamFlows(RtmfpStream* stream);
    // The stream lets go of its flows without closing them.
    static void releaseStreamFlows(RtmfpStream* stream);
    void closeSlotFlow(RtmfpStream::Slot* slot);
    // Gives a pending incoming flow to the stream, or (null stream) discards it.
    void attachIncomingFlow(RtmfpStream* stream, RtmfpPendingFlow entry);
    // The connection is established (the connect result arrived; serverless at connect).
    void onEstablished();
    // The addresses for the server's peer info: every address of the IPv4 and IPv6 sockets, then the
    // TURN relay's, as text; loopback and link-local addresses are left out.
    std::vector<std::string> peerInfoAddresses();
    void probeSessions();

    // The groups scripts join over this connection.
    RtmfpGroupBridge& groups() { return *m_groups; }
    // The loop's wait set (the loop's thread): the group layer's multicast sockets join it.
    SocketWaitSet& waitSet() { return m_waitSet; }

    // --- Identity texts (the loop's thread) ---
    std::string nearId() const;
    std::string farId() const;
    std::string nearNonce() const;
    std::string farNonce() const;
    uint32_t copyNearNonce(uint8_t* buffer, uint32_t capacity) const;

    // --- Multicast stream properties ---
    // 0 multicastPushNeighborLimit, 1 multicastWindowDuration, 2 multicastRelayMarginDuration,
    // 3 multicastAvailabilityUpdatePeriod, 4 multicastFetchPeriod, 5 multicastAvailabilitySendToAll.
    // The library form of a value: a count, milliseconds (seconds times 1000) or 0/1; negative
    // values are 0, values above 4294967295 are 4294967295, fractions are cut off.
    static uint32_t multicastLibraryValue(int32_t index, double value);
    static double multicastInterfaceValue(int32_t index, uint32_t libraryValue);
    void setMulticastProperty(RtmfpStream* stream, int32_t index, double value);
    double getMulticastProperty(RtmfpStream* stream, int32_t index);

    // Main thread: the flows nobody claimed yet (the caller attaches or discards each).
    std::vector<RtmfpPendingFlow> takePendingFlows();
    // Main thread: flows taken but not handled wait again, ahead of those that came meanwhile.
    void returnPendingFlows(std::vector<RtmfpPendingFlow> entries);

    // --- RtmfpPlatform ---
    int32_t now() override { return m_loopTime; }
    void timersChanged() override { }
    void schedule(int32_t type, RefCountedObject* job, int32_t argument) override;
    void sendPending(int32_t interface) override;
    void sendDatagram(const uint8_t* data, uint32_t length, const NetAddress& destination, int32_t interface) override;
    void instanceClosed() override;

    // --- FlowListener ---
    void onIncomingFlow(ReceiveFlow* flow) override;
    void onMessage(ReceiveFlow* flow, void* userData, const uint8_t* data, uint32_t length, uint64_t sequence,
        uint32_t count) override;
    void onReceiveFlowClosed(ReceiveFlow* flow, void* userData, uint32_t reason) override;
    bool onWritable(SendFlow* flow, void* userData) override;
    void onSendFlowClosed(SendFlow* flow, void* userData, uint32_t reason) override;

    // --- State ---
    int32_t state() const { return m_state.load(); }
    bool isServerless() const { return m_serverless; }
    bool isConnected() const { return m_connected.load(); }
    bool isEstablished() const { return m_established.load(); }
    bool turnAllocated() const { return m_turnAllocated; }
    bool hasTurn() const { return m_turn != nullptr; }
    int32_t serverKeepalive() const { return m_serverKeepalive; }
    RtmfpInstance* instance() const { return m_instance; }
    SendFlow* serverFlow() const { return m_serverFlow; }
    ReceiveFlow* serverReturnFlow() const { return m_serverReturnFlow; }
    bool hasIPv4() const { return m_ipv4.isOpen(); }
    bool hasIPv6() const { return m_ipv6.isOpen(); }
    int32_t localPort(int32_t interface) const;
    size_t sendFlowCount() const { return m_sendFlows.size(); }
    int32_t datagramsSent() const { return m_datagramsSent.load(); }
    // The relay's port (3478 unless set).
    void setTurnPort(int32_t port) { m_turnPort = port; }
    // Which of the two sockets connect opens (both unless set): a family left out stays idle, as
    // one whose socket cannot open.
    void setSocketFamilies(bool ipv4, bool ipv6)
    {
        m_openIPv4 = ipv4;
        m_openIPv6 = ipv6;
    }

private:
    enum WorkKind : int32_t { kLibraryJob = 0, kHostCallback = 1 };
    struct WorkItem {
        int32_t kind = kHostCallback;
        int32_t type = 0;
        RefCountedObject* job = nullptr; // retained
        std::function<void()> callback;
    };

    // The TURN client's delegate (the host's TURN transport).
    void allocated(TurnClient* client, void* user) override;
    void failed(TurnClient* client, void* user) override;
    void received(TurnClient* client, void* user, const uint8_t* data, uint32_t length, const uint8_t* fromSockaddr,
        uint32_t fromLength, int32_t context) override;
    void send(TurnClient* client, void* user, const uint8_t* data, uint32_t length, const uint8_t* toSockaddr,
        uint32_t toLength) override;

    void sampleTime();
    void beginClosing();
    void releaseLibrary();
    void readDatagram(UdpSocket& socket, int32_t interface);
    void runWorkItem();
    void runCall();
    void pumpFlows();
    void setupTurn();
    bool openTurnSocket(const NetAddress& server);
    bool restartTurn();
    RtmfpStream* streamOfSlot(void* userData, int32_t* kind) const;
    bool isIncomingSlot(void* userData) const;
    void removeSendFlow(SendFlow* flow);
    void computeNonces(RtmfpStream* stream, const Flow* flow);
    void markStreamClosedIfEmpty(RtmfpStream* stream);
    static void onCheckTimer(class CallbackTimer* timer, int32_t now, void* user);

    RtmfpConnectionSide* m_side;
    std::atomic<int32_t> m_state { kCreated };
    bool m_serverless = false;
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_established { false };
    bool m_turnAllocated = false;
    bool m_loopFailed = false;
    std::string m_serverHost;
    int32_t m_serverPort = 0;
    std::string m_url;
    RtmfpInstance* m_instance = nullptr;
    CryptoAdapter* m_crypto = nullptr;
    NetFlowMetadataCodec m_codec { true };
    SendFlow* m_serverFlow = nullptr; // retained
    ReceiveFlow* m_serverReturnFlow = nullptr; // retained
    std::string m_farIdentity;
    std::string m_nearId;
    std::vector<SendFlow*> m_sendFlows; // retained, newest first
    UdpSocket m_ipv4;
    UdpSocket m_ipv6;
    UdpSocket m_turnSocket;
    int32_t m_socketIds[4] = { -1, -1, -1, -1 };
    bool m_sendPending[4] = {};
    TurnClient* m_turn = nullptr; // retained
    std::vector<std::array<uint8_t, NetAddress::kStorage>> m_turnAddresses;
    size_t m_turnCurrent = 0;
    int32_t m_turnPort = TurnClient::kDefaultPort;
    CallbackTimer* m_checkTimer = nullptr;
    std::atomic<bool> m_checkPending { false };
    int32_t m_serverKeepalive = kDefaultServerKeepalive;
    int32_t m_loopTime = 0;
    int32_t m_lastClass = -1;
    uint32_t m_syncCounter = 0;
    std::atomic<int32_t> m_datagramsSent { 0 };
    bool m_openIPv4 = true;
    bool m_openIPv6 = true;

    // The wait set, in the loop's order of priority.
    WakePipeNode m_closePipe;
    SocketWaitNode m_ipv4Source;
    SocketWaitNode m_ipv6Source;
    SocketWaitNode m_turnSource;
    WakePipeNode m_workPipe;
    WakePipeNode m_flowCheckPipe;
    WakePipeNode m_callPipe;
    SocketWaitSet m_waitSet;

    std::mutex m_workLock;
    std::deque<WorkItem> m_work;
    std::mutex m_callerLock; // one synchronous caller at a time
    mutable std::mutex m_callLock;
    std::function<void()> m_callFunction;
    bool m_callPending = false;
    PlatformEvent m_callEvent;
    PlatformEvent m_closedEvent;
    std::mutex m_flowListLock;
    std::vector<RtmfpPendingFlow> m_pendingFlows;
    // Last: it goes first, while the wait set it uses is still there.
    std::unique_ptr<RtmfpGroupBridge> m_groups;
};

} // namespace tapestry
