#pragma once

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/rtmfp/RtmfpGroupBridge.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/RtmfpConnection.h"
#include "runtime/rtmp/RtmpConnection.h"
#include "runtime/rtmp/StreamConnection.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
class PlayerNetworkMonitor;
class RemoteSharedObject;
} // namespace tapestry

namespace mvmplus {

class NetConnectionCore;
class NetConnectionObject;
class RemotingConnection;

// One status of a connection: code, level, the optional description and details, text extras, and,
// for a status that came from the server, its info object as the AMF0 bytes of one value.
struct ConnectionStatus {
    std::string code;
    std::string level;
    std::string description;
    std::string details;
    std::vector<std::pair<std::string, std::string>> extras;
    std::vector<uint8_t> info;

    bool isError() const { return level == "error"; }
};

// A status's extra field that is not text: a number, a boolean, or one value as its AMF0 bytes (the
// script model reads it into its own form).
struct StatusValue {
    enum class Kind { Number, Boolean, Value };
    std::string name;
    Kind kind = Kind::Number;
    double number = 0;
    std::vector<uint8_t> value;
};

// One event of the peer-to-peer side or of a stream, queued from any thread for the main thread's
// service pass: what it is (type), whom it concerns (a stream, a group, or the connection), and the
// fields its delivery reads.
struct PeerEventRecord {
    enum Type : uint32_t {
        kFetchNotice = 0, // group: "index"
        kObjectRequest = 1, // group: "index", "requestID"
        kObjectArrived = 2, // group: "index", "object"
        kMulticastReset = 3, // stream: "NetStream.MulticastStream.Reset"
        kPosting = 4, // group: "message", "messageID"
        kDirectMessage = 5, // group: "message", "from", "fromLocal"
        kStreamError = 6, // stream: code, "error"
        kStreamNotice = 7, // group: "name" (and every type above 12)
        kCoverage = 8, // group
        kNeighbor = 9, // group: "neighbor", "peerID"
        kConnectionStatus = 10, // the connection, with the subject named by kind and id
        kSendPeerInfo = 11, // the connection sends its peer information
        kStreamStatus = 12, // stream: code and level, one extra field (subjectKind, subjectId)
    };
    uint32_t type = kConnectionStatus;
    void* stream = nullptr;
    void* group = nullptr;
    std::string code;
    std::string level;
    std::string name;
    std::string peerId;
    std::string sender;
    std::string neighbor;
    uint8_t fromLocal = 0;
    uint64_t index = 0;
    uint32_t requestId = 0;
    std::vector<uint8_t> data;
    // "stream" or "group" (empty: none), and the subject's id; the subject itself, which must still
    // be one of the connection's when the record is delivered.
    std::string subjectKind;
    int64_t subjectId = 0;
    void* subject = nullptr;
};

// What a connection asks of its player: the lowest API level of the player's movies, the URL of the
// movie that connects, the navigation check for connections, the player clock and version, the page
// URL. The defaults answer as a player without a movie.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    virtual int32_t lowestApiLevel() { return 10; }
    virtual std::string movieUrl() { return std::string(); }
    virtual bool mayConnect(const std::string& url)
    {
        (void)url;
        return true;
    }
    virtual uint32_t clockMs() { return 0; }
    virtual std::string playerVersion() { return std::string(); }
    virtual std::string pageUrl() { return std::string(); }
    // Starts the transport of a server connect whose connect commands are built: false when none
    // can start. The RTMP family starts its connection's connect thread.
    virtual bool startConnect(NetConnectionCore& core);
    // The ports the connect sequence tries.
    virtual RtmpPorts rtmpPorts() { return RtmpPorts(); }
    // Where proxy discovery sends its requests.
    virtual LpadTargets lpadTargets() { return LpadTargets(); }
    // The player's thread list a connection's receive thread joins (null: none).
    virtual tapestry::ThreadRegistry* connectionThreads() { return nullptr; }
    // The player the HTTP tunnel's client runs on (null: none).
    virtual tapestry::ASyncPlayer* tunnelPlayer() { return nullptr; }
    // The administrator setting naming the TURN relay of RTMFP connections (empty: none).
    virtual std::string rtmfpTurnProxy() { return std::string(); }
    // Whether the player posts remoting packets: without it an HTTP gateway URL fails to connect.
    virtual bool remotingAvailable() { return false; }
    // Posts a remoting packet to the batch's gateway URL as an AMF body ("application/x-amf") in the
    // security context of the connection; the response comes back through the batch's
    // responseData and responseComplete (or requestReleased). False when the request is refused.
    virtual bool postRemotingRequest(RemotingConnection& batch, const std::vector<uint8_t>& packet)
    {
        (void)batch;
        (void)packet;
        return false;
    }
};

// What a connect or a property read answers: a value, false, or nothing (undefined).
enum class CoreAnswer { Undefined, False, True };

// The older-model object of class 2100 that carries a connection's state: its "isConnected" and
// "uri" members (uri absent is undefined), "proxyType" ("none" until set), "maxPeerConnections"
// (absent: 8), the core that serves it, and its status handler. The numbered methods run on the
// core. A script-VM NetConnection keeps one as its shadow object; its status handler raises the
// script's "netStatus" events.
class ConnectionPeer {
public:
    // Method ids of the class's natives.
    enum Method : int32_t {
        kConnect = 0,
        kClose = 1,
        kCall = 2,
        kAddHeader = 3,
        kConnectedProxyType = 4,
        kUsingTls = 5,
        kProtocol = 6,
        kNearId = 7,
        kFarId = 8,
        kNearNonce = 9,
        kFarNonce = 10,
        kConstruct = 200,
        kConnectFromScriptVm = 300,
    };

    explicit ConnectionPeer(tbgc::GC* gc, ConnectionHost* host);
    virtual ~ConnectionPeer();
    ConnectionPeer(const ConnectionPeer&) = delete;
    ConnectionPeer& operator=(const ConnectionPeer&) = delete;

    // The status handler ("onStatus"): true when one ran. The base has none.
    virtual bool onStatus(const ConnectionStatus& status)
    {
        (void)status;
        return false;
    }
    // The global "System.onStatus", which gets the error statuses no "onStatus" handled.
    virtual bool systemOnStatus(const ConnectionStatus& status)
    {
        (void)status;
        return false;
    }
    // The core a connect makes for this object: a plain core, or a subclass's.
    virtual NetConnectionCore* createCore();

    // connect (ids 0 and 300): url absent without arguments; a null URL connects locally.
    CoreAnswer connect(bool hasArgument, const std::optional<std::string>& url,
        const std::vector<std::vector<uint8_t>>& arguments = {});
    // close (id 1).
    void close();
    // Properties 4 to 10: the text, or nothing when not connected (and the two ids not built).
    std::optional<std::string> propertyText(int32_t method);

    bool isConnected() const { return m_isConnected; }
    void setConnected(bool connected) { m_isConnected = connected; }
    const std::optional<std::string>& uri() const { return m_uri; }
    void setUri(std::optional<std::string> uri) { m_uri = std::move(uri); }
    std::string proxyType = "none";
    std::optional<int32_t> maxPeerConnections;
    // The object's connect option members other than "proxyType" and "uri" (the connect reads them).
    RtmpConnectOptions connectOptions;
    // "lpadInfo": the discovery answer a connection that connected through one went through (gone at
    // the next connect).
    std::optional<LpadReply> lpadInfo;
    bool isConnectionObject = true;

    NetConnectionCore* core() const { return m_core; }
    // Destroys the core, if any (tear-down with the object's death).
    void destroyCore();
    ConnectionHost* host() const { return m_host; }
    void setHost(ConnectionHost* host) { m_host = host; }
    tbgc::GC* gc() const { return m_gc; }

private:
    friend class NetConnectionCore;
    void failConnect();

    tbgc::GC* m_gc;
    ConnectionHost* m_host;
    NetConnectionCore* m_core = nullptr;
    bool m_isConnected = false;
    std::optional<std::string> m_uri;
};

// A call whose answer is awaited: the responder object (opaque to the core) and its transaction id.
struct PendingCall {
    void* responder = nullptr;
    int32_t transactionId = 0;
};

// The player-side state of one net connection: a collector root allocated with `new`, and the
// connection the streams of the NetStream engine use. Its script-visible state lives in the
// ConnectionPeer. A null connection is local and connected at once; an rtmp, rtmps or rtmpt URL
// connects through its RtmpConnection. Received command messages wait in the command channel's
// incoming queue until the per-tick service processes them.
class NetConnectionCore : public tbgc::GCRoot, public tapestry::StreamConnection, public tapestry::GroupEventSink {
public:
    NetConnectionCore(tbgc::GC* gc, void* player);
    ~NetConnectionCore() override;
    // Traced exactly, not scanned: the connection's threads change its channels and queues while
    // the collector runs. Its own fields refer to no collected object; a subclass marks those it
    // refers to.
    bool gcTrace(tbgc::GC* gc) override;

    // Older content: encoding 0.
    int32_t objectEncoding() override { return 0; }
    // The version of the remoting packets: 0 for older content (the subclass answers 0 or 3).
    virtual int32_t remotingEncoding() { return 0; }
    // A new batch of remoting calls for the URL, owned by the caller.
    virtual RemotingConnection* createRemotingCall(const std::string& gatewayUrl);
    virtual NetConnectionObject* scriptPeer() { return nullptr; }
    // Drops the older-model object's link to its native data.
    virtual void detachPeer() { }
    virtual int32_t peerObjectEncoding() { return 0; }
    // Whether the connection belongs to a script-VM object (its commands then follow its encoding).
    virtual bool hasScriptVmObject() { return scriptPeer() != nullptr; }
    // The answer of a call reaches its responder: "onResult" (isResult) or "onStatus" with the
    // value's AMF0 bytes; true when a handler ran. The base has no responders that handle.
    virtual bool deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value);
    // A call waiting for its answer keeps its responder: taken when the call is listed, handed back
    // when it leaves the list after its answer. The base keeps nothing.
    virtual void keepResponder(void* responder) { (void)responder; }
    virtual void releaseResponder(void* responder) { (void)responder; }
    // A call from the server: true when a method ran, with its answer's AMF0 bytes (empty: undefined).
    virtual bool callMethodByPath(
        const std::string& name, const std::vector<std::vector<uint8_t>>& arguments, std::vector<uint8_t>& answer);
    // Whether the target path (the part of a name before its last "/") names an object whose
    // methods callMethodByPath runs; the base names none.
    virtual bool pathNamesObject(const std::string& path)
    {
        (void)path;
        return false;
    }
    // Whether the object that takes the server's calls (a script client, or the connection without
    // one) has a property of the name; the base has no such object to ask and answers true.
    virtual bool clientHasProperty(const std::string& name)
    {
        (void)name;
        return true;
    }
    // Delivers a status to the peer: its "onStatus", else, for an error, "System.onStatus". True
    // when wantResult and the handler answered true. Re-entry on the same core is suppressed.
    virtual bool dispatchStatus(const ConnectionStatus& status, bool wantResult = false);
    // Stops the connection; acts only the first time it runs.
    void close();
    // Makes the RTMP connection and starts its connect with the URL's host, port and protocol, and
    // the object's proxy type: false when the URL is not of the RTMP family.
    bool startRtmpConnect(ConnectionHost& host);
    // Makes the RTMFP connection and starts its thread with the URL's host and port ("rtmfp:" alone
    // connects without a server): false when the URL is not an rtmfp one or the thread cannot start.
    bool startRtmfpConnect(ConnectionHost& host);
    // The RTMP connection, once a connect started one.
    RtmpConnection* rtmp() const { return m_rtmp.get(); }
    // The RTMFP connection, once a connect started one.
    RtmfpConnection* rtmfp() const { return m_rtmfp.get(); }
    // Whether a network change concerns the connection: it has an RTMP or RTMFP connection and is
    // not closed.
    bool hasLiveTransport() const { return (m_rtmp || m_rtmfp) && !m_closed; }
    // The device's network changed: the RTMP connection hears of it, or, after
    // "NetConnection.Connect.NetworkChange", the RTMFP host, which restarts its relay and probes its
    // sessions (main thread).
    void onNetworkChange(tapestry::PlayerNetworkMonitor* monitor);
    // The step of the per-tick service that watches the RTMP or RTMFP connection: once it has ended,
    // the script hears "NetConnection.Connect.Closed" when connected, else
    // "NetConnection.Connect.Failed". An RTMFP connection's success is reported here too, and the
    // peer info it owes the server is sent ("setPeerInfo" with the host's addresses).
    void serviceTransport();
    // The stream plays from the peer the ID names: it joins the RTMFP connection's peer-to-peer
    // session; false (after "NetStream.Connect.Failed" on the connection) when there is none.
    bool registerPeerStream(void* stream, uint32_t streamId, const std::string& peerId) override;
    void unregisterPeerStream(void* stream) override;
    bool subscribePeerStream(void* stream, uint32_t streamId, const std::string& peerId) override;
    // Flows that peers opened to this connection, each made into a stream that stands for its peer
    // (makePeerStream) up to "maxPeerConnections" (8 when absent) such streams; at the limit the
    // flow is refused and the rest wait for the next pass.
    void acceptPeerFlows();
    // A new stream of the connection for the peer whose flow carries the stream id; it stands for
    // that peer (null: refused). The base makes none.
    virtual void* makePeerStream(uint32_t streamId)
    {
        (void)streamId;
        return nullptr;
    }
    // The stream made for a peer is bound to the peer's flow.
    virtual void peerStreamBound(void* stream) { (void)stream; }
    // How many of the connection's streams stand for peers. The base has no streams.
    virtual int32_t peerStreamCount() { return 0; }
    // The "setPeerInfo" command with the RTMFP host's addresses, on the command channel.
    void sendPeerInfo();

    // Remoting batches, newest first: calls and headers go to the newest; the network tick sends it.
    std::deque<RemotingConnection*> remotingCalls;
    // addHeader (id 3): only for a remoting connection; an empty value removes the header.
    void addHeader(const std::string& name, bool mustUnderstand, const std::vector<uint8_t>& value);
    // The network tick's remoting step: the newest batch posts what it holds.
    void sendRemoting();
    // After a batch was posted: a new batch for the URL with its headers takes the next calls.
    void startRemotingBatch(const std::string& gatewayUrl, const RemotingConnection* sent);
    // Removes and destroys the batch; an empty list ends remoting.
    void removeRemotingBatch(RemotingConnection* batch);
    // The responder of the pending call with the id, or null; removing lets the call go.
    void* responderOf(int32_t transactionId) const;
    void removeResponder(int32_t transactionId);
    // The answer to the pending call with the id: its responder hears it (deliverResult; ran tells
    // whether a handler ran) and the call leaves the list. False when no call has the id.
    bool answerCall(int32_t transaction, bool isResult, const std::vector<uint8_t>& value, bool& ran);
    // The streams' calls wait in the same list: their answers come through the stream.
    bool answerStreamCall(int32_t transaction, bool isResult, const std::vector<uint8_t>& value, bool& ran) override;
    // The player side the connect was made with (null before).
    ConnectionHost* host() const { return m_host; }

    void* player() const { return m_player; }
    bool isClosed() const { return m_closed; }

    // --- Peer events ---
    // Any thread: a status record (type 10) of the code and level for the connection; with a subject
    // (a stream of the connection, or a group) its kind ("stream" for a code starting with
    // "NetStream", ignoring case, else "group") and id go with it, and the delivery names it.
    void queuePeerEvent(
        const std::string& code, const std::string& level, void* subject = nullptr, int64_t subjectId = 0);
    // Any thread: appends the record.
    void queuePeerEventRecord(PeerEventRecord record);
    // Main thread: the records one at a time, oldest first (a record whose stream or group has no
    // script object any more is dropped; type 11 sends the peer information), then the flows peers
    // opened (acceptPeerFlows). A closed connection drops what still arrives.
    void processPeerEvents();
    size_t queuedPeerEvents();
    // Drops the queued records that concern the stream.
    void dropPeerEventsOf(void* stream);
    // Any thread: what the host's groups report becomes a peer event record (the join's and close's
    // statuses become the connection's, naming the group; the stream resets and any other type are
    // not the group bridge's to queue and are dropped).
    void queueGroupEvent(std::unique_ptr<tapestry::GroupEventRecord> record) override;
    // Any thread: the records still queued for the group go.
    void forgetGroupEvents(void* group) override;
    // The streams that play from a peer or stand for one and whose flows are all gone: once each, the
    // connection hears "NetStream.Connect.Closed" naming the stream (peerStreamGone), the record of
    // the stream's events goes and its flows leave the host.
    void processGonePeers();
    // A status naming its subject (a stream or group of the connection, of the kind given) in the
    // field of the kind's name; the base, which has no script objects for them, delivers it without.
    virtual bool dispatchSubjectStatus(const ConnectionStatus& status, const std::string& kind, void* subject)
    {
        (void)kind;
        (void)subject;
        return dispatchStatus(status);
    }
    // Whether the stream is one of the connection's and has a script object (the base: one of its
    // streams).
    virtual bool streamHasScriptObject(void* stream);
    // Whether the group is one of the connection's with a script object (no groups in the base).
    virtual bool groupHasScriptObject(void* group)
    {
        (void)group;
        return false;
    }
    // A stream's status from a record, with its extras (none in the base, which has no streams).
    virtual void dispatchStreamStatus(
        void* stream, const ConnectionStatus& status, const std::vector<StatusValue>& values)
    {
        (void)stream;
        (void)status;
        (void)values;
    }
    // A group's status from a record, with its extras (none in the base, which has no groups).
    virtual void dispatchGroupStatus(
        void* group, const ConnectionStatus& status, const std::vector<StatusValue>& values)
    {
        (void)group;
        (void)status;
        (void)values;
    }
    // A stream standing for a peer, or playing from one, lost its peer: it leaves
    // "unconnectedPeerStreams" and the publisher it subscribed to. The base keeps no such list.
    virtual void peerStreamGone(void* stream) { (void)stream; }

    // The script object, null once detached.
    ConnectionPeer* peer() const { return m_peer; }
    void setPeer(ConnectionPeer* peer) { m_peer = peer; }
    bool isRemoting = false;
    int32_t capabilities = 0;
    bool inStatus() const { return m_inStatus; }
    // A call's answer is being handed to its responder.
    bool inDelivery() const { return m_delivering; }
    // Marks the core as handing answers over while it lives (a remoting response's bodies).
    class DeliveryScope {
    public:
        explicit DeliveryScope(NetConnectionCore& core)
            : m_core(core)
            , m_was(core.m_delivering)
        {
            core.m_delivering = true;
        }
        ~DeliveryScope() { m_core.m_delivering = m_was; }
        DeliveryScope(const DeliveryScope&) = delete;
        DeliveryScope& operator=(const DeliveryScope&) = delete;

    private:
        NetConnectionCore& m_core;
        bool m_was;
    };
    bool closedSeen = false;
    bool detachPending = false;
    const std::string& url() const { return m_url; }
    const UrlParts& urlParts() const { return m_urlParts; }
    void setUrl(const std::string& url);

    // Pending calls, newest first.
    std::deque<PendingCall> pendingCalls;
    // The channel of the connection's own commands (no stream; stream id 0).
    tapestry::MessageChannel commandChannel;
    // The prepared connect commands (with and without address discovery) until a transport sends one.
    std::vector<uint8_t> connectCommand[2];

    // "isConnected" of the script object, and the two reports that change it.
    bool isConnected() const override { return m_peer && m_peer->isConnected(); }
    void reportConnectResult(bool ok);
    void reportClosed();

    // Any thread: a status code delivered with level "status" on the next service pass.
    void queueStatusCode(std::string code);
    // call (id 2): command name, a responder (null: none), the arguments as AMF0 value bytes.
    // Nothing for a local connection.
    void call(const std::string& command, void* responder, const std::vector<std::vector<uint8_t>>& arguments);
    // The connect command with its info object; the further arguments are AMF0 value bytes.
    std::vector<uint8_t> buildConnectCommand(
        ConnectionHost& host, bool discovery, const std::vector<std::vector<uint8_t>>& arguments);

    // A message from the reader (takes ownership): stream id 0 joins the command channel; a stream's
    // goes to routeToStream, a 5-byte AVC video message first marked as an end of sequence. For an
    // id no stream has, audio is released and anything else parked until the stream gets its id.
    // A message a peer-to-peer flow carried for one stream (stream non-null) goes to that stream.
    void dispatchReceived(tapestry::MediaMessage* message, void* stream = nullptr);
    // Hands a message to the stream (one of the connection's; it then owns the message); false when
    // the stream is not the connection's any more. The base has no streams.
    virtual bool routeToStreamObject(void* stream, tapestry::MediaMessage* message)
    {
        (void)stream;
        (void)message;
        return false;
    }
    // Hands a message to the stream with the id (which then owns it); false when no stream has it.
    // The base has no streams.
    virtual bool routeToStream(uint32_t streamId, tapestry::MediaMessage* message)
    {
        (void)streamId;
        (void)message;
        return false;
    }

    // The stream events of the server's User Control messages, on the receive thread under the
    // connection's processing lock: 0 stream begin, 1 end of the stream, 2 stream dry, 4 a recorded
    // stream, 31 and 32 buffer events, 43 to 45 offsets (value: the 32 bits after the stream id, when
    // the message carries them). The base has no streams.
    virtual void onStreamControl(int16_t event, uint32_t streamId, std::optional<uint32_t> value)
    {
        (void)event;
        (void)streamId;
        (void)value;
    }
    // Once the RTMP connection is made its writer takes the registered channels as sources, the
    // user control messages on its control queue, and every wake-up.
    void registerChannel(tapestry::MessageChannel* channel, int32_t priority) override;
    void unregisterChannel(tapestry::MessageChannel* channel) override;
    void registerSource(const RegisteredSource& source) override;
    void unregisterSources(void* user) override;
    void sendControl(const uint8_t* bytes, size_t length) override;
    void wakeWriter() override;
    // The RTMFP flow of a stream's channel answers through the host's loop.
    bool peerFlowFigures(void* stream, int32_t kind, double* srtt, double* lossRate) override;

    // The steps of the per-tick service: up to 16 received commands, then the queued status codes.
    // Shared-object messages (types 19, 16 and 15) received meanwhile go to their objects first.
    void processCommands();

    // Remote shared objects connected through this connection. A registered object sends through
    // the command channel; a received message reaches the connected object with its name, server
    // persistence (flags bit 1) and secure flag (bit 3). Types 15 and 16 need the AMF3 marker and a
    // script object with encoding 3 or more. The object unregisters itself before it goes.
    void registerSharedObject(tapestry::RemoteSharedObject* object);
    void unregisterSharedObject(tapestry::RemoteSharedObject* object);
    // The sender a registered object is connected with: the message goes on the command channel.
    std::function<void(tapestry::MediaMessage*)> sharedObjectSender();
    // Hands one received shared-object message (the caller's) to its object; false when dropped.
    bool routeSharedObjectMessage(const tapestry::MediaMessage& message);
    // The connection closed: every registered object disconnects and leaves the list.
    void disconnectSharedObjects();
    const std::vector<tapestry::RemoteSharedObject*>& sharedObjects() const { return m_sharedObjects; }
    void deliverQueuedStatusCodes();

    // Forgets the script object (the base keeps nothing else of it).
    virtual void detachScriptObject();
    // Releases what the core holds; once.
    void teardown();
    // Lets the RTMP connection go once its threads have ended, so that they reach the core no more.
    // A derived core's destructor calls it first: its own body then runs with no thread inside.
    void detachTransport();
    // Lets the RTMP connection go without waiting for its threads: the caller's reaping list takes it
    // (reapConnections destroys it once both threads ended). Null when the core has none.
    RtmpConnection* releaseTransport();
    // The same for the RTMFP connection: its host closes on its own thread, and the caller keeps it
    // until it finished (its destructor waits for that). Null when the core has none.
    std::unique_ptr<RtmfpConnection> releaseRtmfpTransport();

protected:
    friend class ConnectionPeer;
    // Sends a command value list on the command channel (type 20, or 17 after a zero byte when the
    // object encoding is above 2).
    void sendCommand(const std::vector<uint8_t>& values);
    void handleConnectResponse(bool isResult, const std::vector<std::vector<uint8_t>>& values);

private:
    void* m_player;
    ConnectionPeer* m_peer = nullptr;
    ConnectionHost* m_host = nullptr;
    bool m_cancellingRemoting = false;
    // The object whose native data this core is (it outlives m_peer's detach for local cores).
    ConnectionPeer* m_owner = nullptr;
    bool m_closed = false;
    bool m_inStatus = false;
    bool m_delivering = false;
    bool m_tornDown = false;
    std::string m_url;
    UrlParts m_urlParts;
    tapestry::TMutex m_statusLock;
    std::deque<std::string> m_statusCodes;
    tapestry::TMutex m_peerEventLock;
    std::deque<PeerEventRecord> m_peerEvents;
    // Drops the queued records the test picks.
    void dropPeerEventsIf(const std::function<bool(const PeerEventRecord&)>& drop);

    std::unique_ptr<RtmpConnection> m_rtmp;
    std::unique_ptr<RtmfpConnection> m_rtmfp;
    std::vector<tapestry::RemoteSharedObject*> m_sharedObjects;
};

} // namespace mvmplus
