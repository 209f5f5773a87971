/*
 * Runs the client side of a NetConnection: ConnectionPeer holds what the script sees and creates a
 * NetConnectionCore for a connect, and the core encodes AMF0 commands, matches replies to waiting
 * calls and sends statuses back through the peer. A connect takes one of three paths: a null URL
 * succeeds at once, a gateway URL queues calls in remoting batches, and the rest start an RTMP or
 * RTMFP transport. Received messages with stream id 0 wait in commandChannel until
 * processCommands() drains them, after the queued peer events and the streams whose peers went.
 * Status handlers run script that may close or tear down the connection, so the code after a
 * dispatch rereads flags such as m_tornDown and m_closed. close() stops the transports and keeps
 * the core, while teardown() cuts its links to peer, transports and queues.
 */
#include "runtime/rtmp/NetConnectionCore.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RemoteSharedObject.h"
#include "runtime/rtmp/RemotingConnection.h"
#include "runtime/rtmp/SharedObjectMessage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace mvmplus {

namespace {

// Each of the two loops in processCommands() has this limit to itself, so one pass handles up to
// 16 shared object messages and then up to 16 commands; what remains stays queued for the next
// pass.
constexpr int32_t kMaxCommandsPerTick = 16;
constexpr size_t kMaxCommandValues = 64;
// The server keeps its connections' script objects across closes.
constexpr int32_t kCapabilityKeepsObject = 0x20;

bool isExactlyRtmfp(const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    return text.size() - start == 6 && hasUrlPrefix(text, "rtmfp:");
}

// A status from a server's info object: its "code" and "level" members, and the object itself.
ConnectionStatus statusFromInfo(const EncodedValue& info)
{
    // A member that is absent, or that is not a string, ends as an empty text rather than an
    // error, so a malformed info object still yields a status.
    ConnectionStatus status;
    if (auto code = amf0Member(info, "code"))
        status.code = amf0String(*code).value_or(std::string());
    if (auto level = amf0Member(info, "level"))
        status.level = amf0String(*level).value_or(std::string());
    status.info = info;
    return status;
}

// Delivers the status to the object's "onStatus"; an error nobody handled goes to System.onStatus.
bool deliverStatus(ConnectionPeer* peer, const ConnectionStatus& status)
{
    // With no peer the status is dropped, which is how a core that has let go of its script object
    // stays silent.
    if (!peer)
        return false;
    bool ran = peer->onStatus(status);
    if (!ran && status.isError())
        peer->systemOnStatus(status);
    // The fallback to System.onStatus does not count as handled: false still tells the caller that
    // the object's own handler did not run.
    return ran;
}

// Holds the mutex from construction to the end of the scope, early returns and breaks included.
// Copying is deleted because a second copy would unlock the same mutex again.
class Locked {
public:
    explicit Locked(tapestry::TMutex& mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
    }
    ~Locked() { m_mutex.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    tapestry::TMutex& m_mutex;
};

} // namespace

// The host may be null; connect() then works with a default ConnectionHost.
ConnectionPeer::ConnectionPeer(tbgc::GC* gc, ConnectionHost* host)
    : m_gc(gc)
    , m_host(host)
{
}

// A core that the server keeps has cleared m_core in detachScriptObject(), so it is not deleted
// along with the peer.
ConnectionPeer::~ConnectionPeer() { destroyCore(); }

NetConnectionCore* ConnectionPeer::createCore() { return new NetConnectionCore(m_gc, nullptr); }

void ConnectionPeer::destroyCore()
{
    // m_core is cleared before the delete, so whatever the core's teardown reaches through this
    // peer finds no half-destroyed core. Without a core this does nothing.
    NetConnectionCore* core = m_core;
    m_core = nullptr;
    delete core;
}

// Reports a refusal made before a core exists, when NetConnectionCore::reportConnectResult() can't
// be used yet.
void ConnectionPeer::failConnect()
{
    ConnectionStatus status;
    status.code = "NetConnection.Connect.Failed";
    status.level = "error";
    deliverStatus(this, status);
}

// Undefined means that nothing was attempted, False that the connect was refused, and True that it
// is under way. For a server URL the outcome arrives later as a status from
// handleConnectResponse() or serviceTransport(), so True there does not yet mean connected.
CoreAnswer ConnectionPeer::connect(
    bool hasArgument, const std::optional<std::string>& url, const std::vector<std::vector<uint8_t>>& arguments)
{
    if (!hasArgument)
        return CoreAnswer::Undefined;
    if (m_core) {
        // Not from inside the core's own status dispatch or result delivery: the core is in use.
        if (m_core->inStatus() || m_core->inDelivery())
            return CoreAnswer::Undefined;
        // close() comes first because it sends the Closed status, which destroyCore() alone does
        // not. A core kept for the server unhooks itself inside close(), and destroyCore() then
        // finds nothing to delete.
        close();
        destroyCore();
    }
    std::string text = url ? *url : std::string("null");
    m_uri = text;
    lpadInfo.reset();
    // Only a missing url makes the connection local. A script that passes the string "null" leaves
    // the same text in m_uri but goes on to URL completion and the host's checks.
    bool local = !url;
    if (text.empty() || !isConnectionObject) {
        failConnect();
        return CoreAnswer::False;
    }
    // Serves this call only. The core is given m_host, which may be null, and not a pointer to
    // this stack object.
    ConnectionHost defaults;
    ConnectionHost& host = m_host ? *m_host : defaults;
    if ((hasUrlPrefix(text, "rtmpe:") || hasUrlPrefix(text, "rtmpte:")) && host.lowestApiLevel() >= 8) {
        failConnect();
        return CoreAnswer::False;
    }
    // Chosen from the URL as the script gave it; startRtmpConnect() derives the protocol again
    // from the completed URL.
    ConnectProtocol protocol = connectProtocolOf(text);
    std::string completed = text;
    bool normalized = false;
    if (!local) {
        // Completes the URL in place against the movie's URL. A bare "rtmfp:" may fail here and
        // still go on, since it names no server to complete.
        normalized = normalizeUrl(completed, host.movieUrl());
        if (!normalized && !isExactlyRtmfp(text)) {
            failConnect();
            return CoreAnswer::False;
        }
    }

    NetConnectionCore* core = createCore();
    m_core = core;
    // The links and URLs are set before a start path runs: reportConnectResult() reaches the
    // script through the peer, and startRtmpConnect() reads the URL parts that setUrl() parses.
    core->m_host = m_host;
    // m_owner and m_peer name the same object but end separately. m_peer is where statuses go,
    // while m_owner is the link used to clear the peer's m_core when the core goes or is kept
    // without it.
    core->m_owner = this;
    core->setPeer(this);
    core->isRemoting = protocol == ConnectProtocol::Remoting && normalized;
    core->setLocal(local);
    core->setUri(text);
    core->setUrl(completed);
    if (!local) {
        if (hasUrlPrefix(text, "asfunction:") || !host.mayConnect(completed)) {
            core->reportConnectResult(false);
            destroyCore();
            return CoreAnswer::False;
        }
        // Both forms of the connect command are encoded ahead with the same transaction number:
        // index 0 has "lpad" true, index 1 has it false. startRtmfpConnect() sends the second.
        if (!core->isRemoting && !isExactlyRtmfp(text)) {
            core->connectCommand[0] = core->buildConnectCommand(host, true, arguments);
            core->connectCommand[1] = core->buildConnectCommand(host, false, arguments);
            // Later calls count from 2, because processCommands() takes a reply to transaction 1
            // as the answer to connect.
            core->nextTransactionId = 2;
        }
        if (core->isRemoting) {
            // A gateway URL connects without a status; its calls wait in the first batch.
            if (!host.remotingAvailable()) {
                core->reportConnectResult(false);
                destroyCore();
                return CoreAnswer::False;
            }
            if (!core->remotingCalls.empty())
                return CoreAnswer::False;
            // The front of remotingCalls is the newest batch, the one that call(), addHeader() and
            // sendRemoting() work on.
            core->remotingCalls.push_front(core->createRemotingCall(completed));
            return CoreAnswer::True;
        }
        // The RTMP family needs its transport started.
        if (!host.startConnect(*core) || !isConnectionObject) {
            core->reportConnectResult(false);
            destroyCore();
            return CoreAnswer::False;
        }
        return CoreAnswer::True;
    }
    // A local connection has nothing to wait for, so the script's status handler runs before
    // connect() returns.
    core->reportConnectResult(true);
    return CoreAnswer::True;
}

void ConnectionPeer::close()
{
    // The local copy is needed to the end: detachScriptObject() sets m_core to null for a kept
    // core, and core->close() must still be reached.
    NetConnectionCore* core = m_core;
    // A close() from inside the core's own status handler is ignored, so the dispatch in progress
    // keeps its core.
    if (!core || core->inStatus())
        return;
    m_uri.reset();
    // Whichever way the core is detached, it no longer has this peer or is no longer m_core
    // afterwards, so a second close() does not report Closed again.
    if (core->peer())
        core->reportClosed();
    // Tests one bit of what the server announced: capabilities of 47 (0x2F) include 0x20 and the
    // core is left to live on without its peer, while 15 (0x0F) do not.
    if (!core->isLocal() && (core->capabilities & kCapabilityKeepsObject)) {
        core->detachPending = true;
        core->detachScriptObject();
    }
    core->close();
}

std::optional<std::string> ConnectionPeer::propertyText(int32_t method)
{
    // Nothing is answered before the connect has succeeded or after it has closed, even for the
    // properties whose text is fixed.
    if (!m_core || !m_isConnected)
        return std::nullopt;
    switch (method) {
    case kConnectedProxyType:
        return std::string("none");
    case kUsingTls:
        return std::string("false");
    case kProtocol:
        return std::string(m_core->rtmfp() ? "rtmfp" : "rtmp");
    case kNearId:
    case kFarId:
    case kNearNonce:
    case kFarNonce: {
        // The RTMFP host answers on its loop's thread; without one the texts are empty.
        std::string text;
        if (RtmfpConnection* rtmfp = m_core->rtmfp()) {
            tapestry::RtmfpHost& host = rtmfp->host();
            // The lambda writes to text by reference, so the call has to finish before text is
            // returned. If the lambda does not run, text stays empty.
            host.callOnIoThread([&] {
                text = method == kNearId   ? host.nearId()
                    : method == kFarId     ? host.farId()
                    : method == kNearNonce ? host.nearNonce()
                                           : host.farNonce();
            });
        }
        return text;
    }
    default:
        return std::nullopt;
    }
}

NetConnectionCore::NetConnectionCore(tbgc::GC* gc, void* player)
    : GCRoot(gc, Exact {})
    , StreamConnection(false, std::string())
    , commandChannel(this, nullptr, -1, 1)
    , m_player(player)
{
    // No transport exists at this point, so only StreamConnection's own list takes the channel.
    registerChannel(&commandChannel, 10);
}

NetConnectionCore::~NetConnectionCore()
{
    // teardown() ends in close(), so the call after it finds m_closed set and returns at once.
    teardown();
    close();
}

bool NetConnectionCore::gcTrace(tbgc::GC*) { return false; }

// The caller must list the new batch in remotingCalls; from there removeRemotingBatch() or
// teardown() deletes it.
RemotingConnection* NetConnectionCore::createRemotingCall(const std::string& gatewayUrl)
{
    return new RemotingConnection(this, gatewayUrl);
}

void NetConnectionCore::close()
{
    if (m_closed)
        return;
    // Set before the transports and batches are closed, so a close() reached again from one of
    // them returns at once.
    m_closed = true;
    {
        Locked held(m_peerEventLock);
        m_peerEvents.clear();
    }
    if (m_rtmp)
        m_rtmp->close(1);
    // The host closes its sessions on its own thread.
    if (m_rtmfp)
        m_rtmfp->close();
    // The newest batch sends what it holds and reports its close; no batch follows it.
    m_cancellingRemoting = true;
    // The loop walks a copy because closing a batch can lead to removeRemotingBatch(), which
    // erases and deletes. A pointer is used only after it is found to be still listed. With
    // batches c, b, a (newest first), c is closed properly and b and a are only marked closed.
    const std::deque<RemotingConnection*> batches = remotingCalls;
    for (size_t i = 0; i < batches.size(); ++i) {
        if (std::find(remotingCalls.begin(), remotingCalls.end(), batches[i]) == remotingCalls.end())
            continue;
        if (i == 0)
            batches[i]->close();
        else
            batches[i]->markClosed();
    }
}

void NetConnectionCore::addHeader(const std::string& name, bool mustUnderstand, const std::vector<uint8_t>& value)
{
    // A header belongs to a remoting batch; without one it is dropped silently.
    if (!isRemoting || remotingCalls.empty())
        return;
    remotingCalls.front()->addHeader(name, mustUnderstand, value.data(), uint32_t(value.size()));
}

void NetConnectionCore::sendRemoting()
{
    if (!remotingCalls.empty())
        remotingCalls.front()->send();
}

// Opens the batch that takes the calls made after the previous one was sent, carrying over the
// headers of the sent batch. While the connection closes or is torn down it does nothing, so a
// closing batch gets no successor.
void NetConnectionCore::startRemotingBatch(const std::string& gatewayUrl, const RemotingConnection* sent)
{
    if (m_cancellingRemoting)
        return;
    RemotingConnection* batch = createRemotingCall(gatewayUrl);
    if (sent)
        batch->copyHeadersFrom(*sent);
    remotingCalls.push_front(batch);
}

void NetConnectionCore::removeRemotingBatch(RemotingConnection* batch)
{
    // A batch that isn't listed is left alone, so a second request for the same batch doesn't
    // delete it twice.
    auto listed = std::find(remotingCalls.begin(), remotingCalls.end(), batch);
    if (listed == remotingCalls.end())
        return;
    remotingCalls.erase(listed);
    delete batch;
    // Once the last batch is gone, call() no longer looks for a batch and takes the command
    // channel path.
    if (remotingCalls.empty())
        isRemoting = false;
}

// The returned pointer is borrowed: the pending entry keeps its hold until answerCall() or
// removeResponder() releases it. Null also stands for an unknown transaction.
void* NetConnectionCore::responderOf(int32_t transactionId) const
{
    for (const PendingCall& pending : pendingCalls) {
        if (pending.transactionId == transactionId)
            return pending.responder;
    }
    return nullptr;
}

void NetConnectionCore::removeResponder(int32_t transactionId)
{
    auto pending = std::find_if(pendingCalls.begin(), pendingCalls.end(),
        [transactionId](const PendingCall& entry) { return entry.transactionId == transactionId; });
    if (pending == pendingCalls.end())
        return;
    // The pointer is saved because erase() destroys the entry. The release comes last, when the
    // call can no longer be found by code that the release may run.
    void* responder = pending->responder;
    pendingCalls.erase(pending);
    if (responder)
        releaseResponder(responder);
}

// The return value says whether the transaction was waiting, and ran whether its responder handled
// the answer. processCommands() needs both to decide if an error must be shown as a status on the
// connection.
bool NetConnectionCore::answerCall(int32_t transaction, bool isResult, const EncodedValue& value, bool& ran)
{
    ran = false;
    auto pending = std::find_if(pendingCalls.begin(), pendingCalls.end(),
        [transaction](const PendingCall& entry) { return entry.transactionId == transaction; });
    if (pending == pendingCalls.end())
        return false;
    // The call stays listed (and its responder kept) while the responder runs; what the responder's
    // code calls meanwhile may add calls, so the entry is found again afterwards.
    void* responder = pending->responder;
    if (responder) {
        // The old value is put back rather than false, so a delivery nested in this one doesn't
        // clear the flag for the outer one. connect() asks inDelivery() before it destroys a core.
        const bool was = m_delivering;
        m_delivering = true;
        ran = deliverResult(responder, isResult, value);
        m_delivering = was;
    }
    // The old iterator may be invalid by now. Matching both number and responder means that a call
    // removed by the responder's own code isn't released a second time.
    pending = std::find_if(pendingCalls.begin(), pendingCalls.end(),
        [&](const PendingCall& entry) { return entry.transactionId == transaction && entry.responder == responder; });
    if (pending != pendingCalls.end()) {
        pendingCalls.erase(pending);
        if (responder)
            releaseResponder(responder);
    }
    return true;
}

bool NetConnectionCore::answerStreamCall(
    int32_t transaction, bool isResult, const std::vector<uint8_t>& value, bool& ran)
{
    return answerCall(transaction, isResult, value, ran);
}

bool ConnectionHost::startConnect(NetConnectionCore& core) { return core.startRtmpConnect(*this); }

// Starts the transport that fits the completed URL. False makes ConnectionPeer::connect() report
// the failure, so no status is sent from here.
bool NetConnectionCore::startRtmpConnect(ConnectionHost& host)
{
    ConnectProtocol protocol = connectProtocolOf(m_url);
    if (protocol == ConnectProtocol::Rtmfp)
        return startRtmfpConnect(host);
    if (protocol != ConnectProtocol::Rtmp && protocol != ConnectProtocol::Rtmpt && protocol != ConnectProtocol::Rtmps)
        return false;
    RtmpConnectOptions options;
    // Without a peer the options keep their defaults and the URI stays as RtmpConnectOptions sets
    // it.
    if (m_peer) {
        options = m_peer->connectOptions;
        options.proxyType = proxyTypeOf(m_peer->proxyType);
        options.uri = m_peer->uri().value_or(std::string());
    }
    if (!m_rtmp)
        m_rtmp = std::make_unique<RtmpConnection>(*this, host.tunnelPlayer(), host.rtmpPorts());
    // Targets and thread registry are handed over before startConnect(), which begins the attempt.
    m_rtmp->setDiscoveryTargets(host.lpadTargets());
    m_rtmp->setThreadRegistry(host.connectionThreads());
    // If parsing found no host, the whole URL serves as the target.
    const std::string& target = m_urlParts.host.empty() ? m_url : m_urlParts.host;
    return m_rtmp->startConnect(target, m_urlParts.port, protocol, options);
}

bool NetConnectionCore::startRtmfpConnect(ConnectionHost& host)
{
    // A core that already has an RTMP transport refuses, so the two kinds are not started side by
    // side.
    if (connectProtocolOf(m_url) != ConnectProtocol::Rtmfp || m_rtmp)
        return false;
    if (!m_rtmfp)
        m_rtmfp = std::make_unique<RtmfpConnection>(*this);
    bool serverless = isExactlyRtmfp(m_url);
    if (!serverless) {
        // The connect command goes out first, once the server's flow can take it.
        const std::vector<uint8_t>& command = connectCommand[1];
        if (tapestry::MediaMessage* message = tapestry::MediaMessage::create(uint32_t(command.size()))) {
            message->setType(20);
            // data() of an empty vector may be null, which memcpy must not be given even for zero
            // bytes.
            if (!command.empty())
                std::memcpy(message->data(), command.data(), command.size());
            // The message waits here until handleConnectResponse() sees a successful answer and
            // calls clearPendingConnect().
            setPendingConnect(message);
        }
    }
    // The accepted text may have leading whitespace, so the serverless form is passed on in its
    // plain spelling.
    std::string url = serverless ? std::string("rtmfp:") : m_url;
    return m_rtmfp->startConnect(
        m_urlParts.host, m_urlParts.port, url, host.connectionThreads(), host.rtmfpTurnProxy(), host.playerVersion());
}

// Tells the server this client's addresses with transaction 0, which asks for no reply. The values
// are the name, the number, a null and one string per address, so two addresses make five values.
void NetConnectionCore::sendPeerInfo()
{
    if (!m_rtmfp || m_closed)
        return;
    std::vector<std::string> addresses;
    tapestry::RtmfpHost& host = m_rtmfp->host();
    // The addresses are filled in on the host's thread. If the host isn't running they were not
    // collected, and no command is sent.
    if (host.callOnIoThread([&] { addresses = host.peerInfoAddresses(); }) != tapestry::RtmfpHost::kRunning)
        return;
    EncodedValue values;
    writeAmf0String(values, "setPeerInfo");
    writeAmf0Number(values, 0);
    writeAmf0Null(values);
    for (const std::string& address : addresses)
        writeAmf0String(values, address);
    sendCommand(values);
}

void NetConnectionCore::registerChannel(tapestry::MessageChannel* channel, int32_t priority)
{
    // The base class keeps the list, but a transport that already exists must be told separately.
    // Channels and sources follow this pattern both when added and when removed.
    StreamConnection::registerChannel(channel, priority);
    if (m_rtmp)
        m_rtmp->addChannel(*channel, priority);
    if (m_rtmfp)
        m_rtmfp->addChannel(*channel, priority);
}

void NetConnectionCore::unregisterChannel(tapestry::MessageChannel* channel)
{
    StreamConnection::unregisterChannel(channel);
    if (m_rtmp)
        m_rtmp->removeChannel(*channel);
    if (m_rtmfp)
        m_rtmfp->removeChannel(*channel);
}

void NetConnectionCore::registerSource(const RegisteredSource& source)
{
    StreamConnection::registerSource(source);
    if (m_rtmp)
        m_rtmp->addSource(source);
    if (m_rtmfp)
        m_rtmfp->addSource(source);
}

void NetConnectionCore::unregisterSources(void* user)
{
    StreamConnection::unregisterSources(user);
    if (m_rtmp)
        m_rtmp->removeSources(user);
    if (m_rtmfp)
        m_rtmfp->removeSources(user);
}

void NetConnectionCore::sendControl(const uint8_t* bytes, size_t length)
{
    // The RTMP transport has its own queue for control messages; without one, RTMFP included, the
    // base class handles them.
    if (!m_rtmp) {
        StreamConnection::sendControl(bytes, length);
        return;
    }
    m_rtmp->queueUserControl(bytes, length);
}

void NetConnectionCore::wakeWriter()
{
    StreamConnection::wakeWriter();
    if (m_rtmp)
        m_rtmp->wakeWriter();
    if (m_rtmfp)
        m_rtmfp->wake();
}

bool NetConnectionCore::peerFlowFigures(void* stream, int32_t kind, double* srtt, double* lossRate)
{
    // Without an RTMFP transport the answer is false and the two output values are left untouched.
    return m_rtmfp && m_rtmfp->flowFigures(stream, kind, srtt, lossRate);
}

// Polls for a transport that has ended and turns that into one status. closedSeen is set before
// anything is reported, so later passes, or a handler that leads back here, do not report the end
// again.
void NetConnectionCore::serviceTransport()
{
    bool ended = m_rtmp && m_rtmp->closeReason() != 0;
    if (m_rtmfp)
        ended = m_rtmfp->hasEnded();
    if (closedSeen || !ended)
        return;
    closedSeen = true;
    if (m_rtmfp) {
        // The server went (or the connect failed): the host's sessions with peers end too, and the
        // commands that wait for the script go.
        m_rtmfp->close();
        // The lock ends with this block, so it isn't held while the status below runs script.
        Locked held(commandChannel.lock);
        for (tapestry::MediaMessage* message : commandChannel.incoming)
            message->release();
        commandChannel.incoming.clear();
    }
    // The same end means Closed for a connection that had succeeded and Failed for one that never
    // did.
    if (isConnected())
        reportClosed();
    else
        reportConnectResult(false);
}

// Gives waiting incoming flows a stream of their own until the peer limit is reached, which is 8
// unless the script set maxPeerConnections. A closed flow is turned away and the loop goes on; an
// open flow over the limit is turned away and ends the loop. With 8 streams and the flows closed,
// open, open, the first two are refused and the third is returned for later.
void NetConnectionCore::acceptPeerFlows()
{
    if (!m_rtmfp)
        return;
    tapestry::RtmfpHost& host = m_rtmfp->host();
    std::vector<tapestry::RtmfpPendingFlow> entries = host.takePendingFlows();
    const int32_t limit = m_peer && m_peer->maxPeerConnections ? *m_peer->maxPeerConnections : 8;
    size_t next = 0;
    for (; next < entries.size(); ++next) {
        tapestry::RtmfpPendingFlow entry = entries[next];
        if (entry.closed || peerStreamCount() >= limit) {
            // Attaching to a null stream is the refusal. It is posted to the host's thread with a
            // copy of the entry, since it may run after this loop has moved on.
            host.post([&host, entry] { host.attachIncomingFlow(nullptr, entry); });
            if (!entry.closed)
                break;
            continue;
        }
        void* stream = makePeerStream(entry.streamId);
        if (!stream) {
            host.post([&host, entry] { host.attachIncomingFlow(nullptr, entry); });
            continue;
        }
        // The stream is bound to its flow before peerStreamBound() announces it.
        m_rtmfp->bindPeerStream(stream, entry.streamId, entry);
        peerStreamBound(stream);
    }
    // The flows after a refusal wait for the next pass.
    if (next + 1 < entries.size())
        host.returnPendingFlows(
            std::vector<tapestry::RtmfpPendingFlow>(entries.begin() + long(next) + 1, entries.end()));
}

// --- Peer events ---

void NetConnectionCore::queuePeerEvent(
    const std::string& code, const std::string& level, void* subject, int64_t subjectId)
{
    PeerEventRecord record;
    record.type = PeerEventRecord::kConnectionStatus;
    record.code = code;
    record.level = level;
    if (subject) {
        // The code's prefix decides what the subject is, ignoring case.
        // "NetStream.Connect.Success" matches the nine letters and gives "stream";
        // "NetGroup.Connect.Success" differs at the fourth letter and gives "group", as does a
        // code under nine characters. Without a subject the kind stays empty, and the status goes
        // to the connection itself.
        bool stream = code.size() >= 9;
        for (size_t i = 0; stream && i < 9; ++i)
            stream = std::tolower(static_cast<unsigned char>(code[i])) == "netstream"[i];
        record.subjectKind = stream ? "stream" : "group";
        record.subject = subject;
        record.subjectId = subjectId;
    }
    queuePeerEventRecord(std::move(record));
}

void NetConnectionCore::queuePeerEventRecord(PeerEventRecord record)
{
    // The queue is touched under this lock throughout, so events can be added while
    // processPeerEvents() drains it on another thread.
    Locked held(m_peerEventLock);
    m_peerEvents.push_back(std::move(record));
}

size_t NetConnectionCore::queuedPeerEvents()
{
    Locked held(m_peerEventLock);
    return m_peerEvents.size();
}

void NetConnectionCore::dropPeerEventsIf(const std::function<bool(const PeerEventRecord&)>& drop)
{
    // The predicate runs with the lock held, so it should only look at the record and not queue or
    // drop events itself.
    Locked held(m_peerEventLock);
    m_peerEvents.erase(std::remove_if(m_peerEvents.begin(), m_peerEvents.end(), drop), m_peerEvents.end());
}

void NetConnectionCore::dropPeerEventsOf(void* stream)
{
    // A stream can appear in either of two places: as the record's stream, or as the subject of a
    // connection status. Both are cleared, so no later event names a stream that has gone.
    dropPeerEventsIf([stream](const PeerEventRecord& record) {
        return record.stream == stream || (record.subjectKind == "stream" && record.subject == stream);
    });
}

// Turns a group's own record into a peer event and takes ownership of it, which is why its texts
// and data can be moved out. A group status becomes a connection status with the group as subject.
// Records without a group, or of a type not listed, are dropped.
void NetConnectionCore::queueGroupEvent(std::unique_ptr<tapestry::GroupEventRecord> from)
{
    using tapestry::GroupEventRecord;
    if (!from || !from->group)
        return;
    PeerEventRecord record;
    switch (from->type) {
    case GroupEventRecord::kStatus:
        record.type = PeerEventRecord::kConnectionStatus;
        record.subjectKind = "group";
        record.subject = from->group;
        break;
    case GroupEventRecord::kReplicationFetch:
    case GroupEventRecord::kReplicationRequest:
    case GroupEventRecord::kReplicationResult:
    case GroupEventRecord::kPosting:
    case GroupEventRecord::kSendTo:
    case GroupEventRecord::kMulticastStream:
    case GroupEventRecord::kLocalCoverage:
    case GroupEventRecord::kNeighbor:
        // The two record sets number their group types alike.
        record.type = from->type;
        break;
    default:
        return;
    }
    record.group = from->group;
    record.code = std::move(from->code);
    record.level = std::move(from->level);
    record.name = std::move(from->name);
    record.sender = std::move(from->from);
    record.peerId = std::move(from->peerId);
    record.neighbor = std::move(from->neighbor);
    record.fromLocal = from->fromLocal ? 1 : 0;
    record.requestId = from->requestId;
    record.index = from->index;
    record.data = std::move(from->data);
    queuePeerEventRecord(std::move(record));
}

void NetConnectionCore::forgetGroupEvents(void* group)
{
    // Without this check a null group would match the records that carry no group, and events of
    // streams would be dropped with them.
    if (!group)
        return;
    dropPeerEventsIf([group](const PeerEventRecord& record) {
        return record.group == group || (record.subjectKind == "group" && record.subject == group);
    });
}

bool NetConnectionCore::streamHasScriptObject(void* stream)
{
    if (!stream)
        return false;
    // The pointer is only compared with the list and never followed, so a stale one taken from a
    // queued event can be asked about.
    Locked held(streamsLock);
    return std::find(streams.begin(), streams.end(), stream) != streams.end();
}

namespace {

std::string lowerHex(const uint8_t* bytes, size_t count)
{
    // Writes two digits per byte, high half first: 0x3F becomes "3f", and a 32-byte digest becomes
    // 64 characters.
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

StatusValue numberValue(const char* name, double number)
{
    StatusValue value;
    value.name = name;
    value.number = number;
    return value;
}

StatusValue dataValue(const char* name, const std::vector<uint8_t>& data)
{
    StatusValue value;
    value.name = name;
    value.kind = StatusValue::Kind::Value;
    value.value = data;
    return value;
}

} // namespace

void NetConnectionCore::processPeerEvents()
{
    // What the peer-to-peer side reports after a close concerns a connection that is gone.
    if (m_closed) {
        Locked held(m_peerEventLock);
        m_peerEvents.clear();
        return;
    }
    for (;;) {
        PeerEventRecord record;
        {
            // One record is taken at a time and the lock is released before it is dispatched. A
            // handler can therefore queue more events, or drop those still waiting, without
            // meeting a lock held by this loop.
            Locked held(m_peerEventLock);
            if (m_peerEvents.empty())
                break;
            record = std::move(m_peerEvents.front());
            m_peerEvents.pop_front();
        }
        ConnectionStatus status;
        status.code = record.code;
        status.level = "status";
        std::vector<StatusValue> values;
        // Inside the switch a break skips only the current record; the loop then checks m_tornDown
        // and takes the next one.
        switch (record.type) {
        case PeerEventRecord::kMulticastReset:
        case PeerEventRecord::kStreamError:
        case PeerEventRecord::kStreamStatus: {
            // The stream may have lost its script object after the event was queued; such an event
            // is discarded.
            if (!streamHasScriptObject(record.stream))
                break;
            if (record.type == PeerEventRecord::kMulticastReset)
                status.code = "NetStream.MulticastStream.Reset";
            else if (record.type == PeerEventRecord::kStreamError)
                status.level = "error";
            else {
                status.level = record.level;
                values.push_back(numberValue(record.subjectKind.c_str(), double(record.subjectId)));
            }
            dispatchStreamStatus(record.stream, status, values);
            break;
        }
        case PeerEventRecord::kConnectionStatus: {
            status.level = record.level;
            if (!record.subjectKind.empty()) {
                bool stream = record.subjectKind == "stream";
                if (!stream && record.subjectKind != "group")
                    break;
                // The subject gets the same test as a stream or group event, with its kind
                // choosing the list to search.
                if (stream ? !streamHasScriptObject(record.subject) : !groupHasScriptObject(record.subject))
                    break;
            }
            if (!m_peer)
                break;
            // The flag is set before the handler runs, so a script that reads connection
            // properties inside its Success handler gets answers.
            if (record.code == "NetConnection.Connect.Success")
                m_peer->setConnected(true);
            if (record.subjectKind.empty())
                dispatchStatus(status);
            else
                dispatchSubjectStatus(status, record.subjectKind, record.subject);
            break;
        }
        case PeerEventRecord::kSendPeerInfo:
            sendPeerInfo();
            break;
        default: {
            // The group events.
            if (!groupHasScriptObject(record.group))
                break;
            // Adds the members that belong to the event's type; a type without a case of its own
            // carries only a name.
            switch (record.type) {
            case PeerEventRecord::kFetchNotice:
                values.push_back(numberValue("index", double(record.index)));
                break;
            case PeerEventRecord::kObjectRequest:
                values.push_back(numberValue("index", double(record.index)));
                values.push_back(numberValue("requestID", double(record.requestId)));
                break;
            case PeerEventRecord::kObjectArrived:
                values.push_back(numberValue("index", double(record.index)));
                values.push_back(dataValue("object", record.data));
                break;
            case PeerEventRecord::kPosting: {
                values.push_back(dataValue("message", record.data));
                uint8_t digest[32];
                // The message id is the SHA-256 digest of the posted data in lower-case hex, so
                // equal data gives an equal id. If the digest fails, the member is left out.
                if (tapestry::sha256Digest(record.data.data(), uint32_t(record.data.size()), digest))
                    status.extras.emplace_back("messageID", lowerHex(digest, sizeof(digest)));
                break;
            }
            case PeerEventRecord::kDirectMessage: {
                values.push_back(dataValue("message", record.data));
                status.extras.emplace_back("from", record.sender);
                StatusValue local;
                local.name = "fromLocal";
                local.kind = StatusValue::Kind::Boolean;
                local.number = record.fromLocal ? 1 : 0;
                values.push_back(local);
                break;
            }
            case PeerEventRecord::kCoverage:
                break;
            case PeerEventRecord::kNeighbor:
                status.extras.emplace_back("neighbor", record.neighbor);
                status.extras.emplace_back("peerID", record.peerId);
                break;
            default:
                status.extras.emplace_back("name", record.name);
                break;
            }
            dispatchGroupStatus(record.group, status, values);
            break;
        }
        }
        // A handler may have closed the connection: what was queued went with it.
        if (m_tornDown)
            return;
    }
    // Incoming flows are looked at only once the event queue has been emptied.
    acceptPeerFlows();
}

// Reports each stream whose peer has gone and then frees its place in the transport. The status
// goes first, while the stream is still bound, so the order of these calls matters.
void NetConnectionCore::processGonePeers()
{
    if (!m_rtmfp || !m_peer)
        return;
    for (void* stream : m_rtmfp->takeGoneStreams()) {
        if (!streamHasScriptObject(stream))
            continue;
        ConnectionStatus status;
        status.code = "NetStream.Connect.Closed";
        status.level = "status";
        dispatchSubjectStatus(status, "stream", stream);
        // The handler may have torn the connection down or given the transport away, and the rest
        // of the loop needs both.
        if (m_tornDown || !m_rtmfp)
            return;
        dropPeerEventsOf(stream);
        // A handler may have let the stream go meanwhile.
        if (!streamHasScriptObject(stream))
            continue;
        peerStreamGone(stream);
        m_rtmfp->releasePeerStream(stream);
    }
}

bool NetConnectionCore::registerPeerStream(void* stream, uint32_t streamId, const std::string& peerId)
{
    // subscribePeerStream() makes the same checks but only returns false; here a failure also
    // reaches the script as a status on the connection.
    if (m_rtmfp && stream && !peerId.empty()) {
        m_rtmfp->setFarPeer(stream, streamId, peerId);
        return true;
    }
    ConnectionStatus status;
    status.code = "NetStream.Connect.Failed";
    status.level = "error";
    dispatchStatus(status);
    return false;
}

void NetConnectionCore::onNetworkChange(tapestry::PlayerNetworkMonitor* monitor)
{
    if (!hasLiveTransport())
        return;
    // An RTMP transport deals with the change itself, so the status below is sent only when there
    // is none.
    if (m_rtmp) {
        m_rtmp->onNetworkChange(monitor);
        return;
    }
    ConnectionStatus status;
    status.code = "NetConnection.Connect.NetworkChange";
    status.level = "status";
    dispatchStatus(status);
    // A handler may have closed the connection.
    if (m_rtmfp && !m_closed)
        m_rtmfp->host().networkChanged();
}

void NetConnectionCore::unregisterPeerStream(void* stream)
{
    if (m_rtmfp && stream)
        m_rtmfp->releasePeerStream(stream);
}

bool NetConnectionCore::subscribePeerStream(void* stream, uint32_t streamId, const std::string& peerId)
{
    if (!m_rtmfp || !stream || peerId.empty())
        return false;
    m_rtmfp->setFarPeer(stream, streamId, peerId);
    return true;
}

void NetConnectionCore::setUrl(const std::string& url)
{
    // The text and its parsed parts are set together because the transport start and
    // buildConnectCommand() read both.
    m_url = url;
    parseUrl(url, m_urlParts);
}

bool NetConnectionCore::deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value)
{
    (void)responder;
    (void)isResult;
    (void)value;
    // This version has no responder code to run. With false, processCommands() shows an "_error"
    // answer as a status on the connection.
    return false;
}

bool NetConnectionCore::callMethodByPath(
    const std::string& name, const std::vector<std::vector<uint8_t>>& arguments, std::vector<uint8_t>& answer)
{
    (void)name;
    (void)arguments;
    (void)answer;
    // False means that no such method ran, and processCommands() answers the server with
    // NetConnection.Call.Failed if a reply was asked for.
    return false;
}

bool NetConnectionCore::dispatchStatus(const ConnectionStatus& status, bool wantResult)
{
    // The earlier value is restored so that a nested dispatch doesn't clear the flag for the outer
    // one. While it is set, ConnectionPeer refuses connect() and close().
    bool wasInStatus = m_inStatus;
    m_inStatus = true;
    bool ran = deliverStatus(m_peer, status);
    m_inStatus = wasInStatus;
    // False says that nobody handled the status only when the caller passed wantResult as true.
    return wantResult && ran;
}

void NetConnectionCore::reportConnectResult(bool ok)
{
    // The connected state changes even when a status is already being handled; only the new status
    // is held back in that case.
    if (m_peer)
        m_peer->setConnected(ok);
    if (m_inStatus)
        return;
    ConnectionStatus status;
    status.code = ok ? "NetConnection.Connect.Success" : "NetConnection.Connect.Failed";
    status.level = ok ? "status" : "error";
    dispatchStatus(status);
}

void NetConnectionCore::reportClosed()
{
    // Shared objects are disconnected first, and the script object is let go last because the
    // Closed status still has to reach it. A core the server keeps isn't detached here;
    // ConnectionPeer::close() does that.
    disconnectSharedObjects();
    if (m_peer)
        m_peer->setConnected(false);
    if (!m_inStatus) {
        ConnectionStatus status;
        status.code = "NetConnection.Connect.Closed";
        status.level = "status";
        dispatchStatus(status);
    }
    if (isLocal() || !(capabilities & kCapabilityKeepsObject))
        detachScriptObject();
}

void NetConnectionCore::detachScriptObject()
{
    // For a kept core both directions of the link are cut, so the peer can create a new core and
    // won't delete this one. Otherwise only m_peer goes, and the owner still deletes the core.
    if (!isLocal() && (capabilities & kCapabilityKeepsObject) && m_owner) {
        m_owner->m_core = nullptr;
        m_owner = nullptr;
    }
    m_peer = nullptr;
}

void NetConnectionCore::queueStatusCode(std::string code)
{
    Locked held(m_statusLock);
    m_statusCodes.push_back(std::move(code));
}

void NetConnectionCore::deliverQueuedStatusCodes()
{
    std::deque<std::string> codes;
    {
        // The list is swapped out under the lock and delivered without it, so a handler may queue
        // further codes; those wait for the next call.
        Locked held(m_statusLock);
        codes.swap(m_statusCodes);
    }
    for (std::string& code : codes) {
        // A code that comes up while a status is being handled is passed over and is not put back
        // in the queue.
        if (m_inStatus)
            continue;
        ConnectionStatus status;
        status.code = std::move(code);
        status.level = "status";
        dispatchStatus(status);
    }
}

void NetConnectionCore::sendCommand(const std::vector<uint8_t>& values)
{
    // With an object encoding above 2 the command goes out as type 17 with a leading zero byte,
    // otherwise as plain type 20. The values after that byte are AMF0 in both cases, and
    // processCommands() strips the same byte on the way in.
    uint8_t type = 20;
    std::vector<uint8_t> bytes;
    if (hasScriptVmObject() && objectEncoding() > 2) {
        type = 17;
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), values.begin(), values.end());
    tapestry::sendStreamMessage(commandChannel, type, bytes.data(), uint32_t(bytes.size()), clockMs());
}

void NetConnectionCore::call(
    const std::string& command, void* responder, const std::vector<std::vector<uint8_t>>& arguments)
{
    // A local connection has no server to receive the call.
    if (isLocal())
        return;
    if (isRemoting) {
        if (remotingCalls.empty())
            return;
        // The path carries the transaction number back with the gateway's answer: a call numbered
        // 5 uses "/5", one without a responder just "/".
        std::string responsePath = "/";
        if (responder) {
            int32_t transaction = takeCallNumber();
            // This hold is the one that answerCall() or removeResponder() gives up. The call is
            // listed before it is sent, so that an answer can find it.
            keepResponder(responder);
            pendingCalls.push_front(PendingCall { responder, transaction });
            responsePath += std::to_string(transaction);
        }
        // Builds an AMF0 strict array: the marker 0x0A and the count in four bytes, highest first.
        // Two arguments start with 0A 00 00 00 02, followed by their bytes, which are encoded
        // already.
        EncodedValue array { 0x0A, uint8_t(arguments.size() >> 24), uint8_t(arguments.size() >> 16),
            uint8_t(arguments.size() >> 8), uint8_t(arguments.size()) };
        for (const auto& argument : arguments)
            array.insert(array.end(), argument.begin(), argument.end());
        remotingCalls.front()->addCall(command, responsePath, array.data(), uint32_t(array.size()));
        return;
    }
    EncodedValue values;
    writeAmf0String(values, command);
    // Zero stays in place when there is no responder and tells the other side that no reply is
    // wanted.
    int32_t transaction = 0;
    if (responder) {
        transaction = takeCallNumber();
        keepResponder(responder);
        pendingCalls.push_front(PendingCall { responder, transaction });
    }
    writeAmf0Number(values, transaction);
    // The null fills the third place, where a command object would go; arguments start at the
    // fourth, as processCommands() expects of incoming commands.
    writeAmf0Null(values);
    for (const auto& argument : arguments)
        values.insert(values.end(), argument.begin(), argument.end());
    sendCommand(values);
}

std::vector<uint8_t> NetConnectionCore::buildConnectCommand(
    ConnectionHost& host, bool discovery, const std::vector<std::vector<uint8_t>>& arguments)
{
    EncodedValue out;
    writeAmf0String(out, "connect");
    // The number is used but not taken, so both forms of the command carry the same one.
    writeAmf0Number(out, nextTransactionId);
    beginAmf0Object(out);
    std::string app = m_urlParts.path;
    // Only one leading slash is removed: "/live/room" gives the app "live/room".
    if (!app.empty() && app[0] == '/')
        app.erase(0, 1);
    writeAmf0Key(out, "app");
    writeAmf0String(out, app);
    writeAmf0Key(out, "lumenVer");
    writeAmf0String(out, host.playerVersion());
    std::string movie = host.movieUrl();
    writeAmf0Key(out, "swfUrl");
    // The path of a local movie file is withheld from the server; undefined is sent instead. The
    // page URL below gets the same treatment, also when it is empty.
    if (hasUrlPrefix(movie, "file:"))
        writeAmf0Undefined(out);
    else
        writeAmf0String(out, movie);
    writeAmf0Key(out, "tcUrl");
    writeAmf0String(out, m_url);
    writeAmf0Key(out, "lpad");
    writeAmf0Boolean(out, discovery);
    const std::pair<const char*, double> numbers[]
        = { { "capabilities", 232 }, { "audioCodecs", 2551 }, { "videoCodecs", 124 }, { "videoFunction", 1 } };
    for (const auto& [key, number] : numbers) {
        writeAmf0Key(out, key);
        writeAmf0Number(out, number);
    }
    std::string page = host.pageUrl();
    writeAmf0Key(out, "pageUrl");
    if (page.empty() || hasUrlPrefix(page, "file:"))
        writeAmf0Undefined(out);
    else
        writeAmf0String(out, page);
    // handleConnectResponse() later compares the server's answer with this encoding and fails the
    // connection if they differ.
    if (hasScriptVmObject()) {
        writeAmf0Key(out, "objectEncoding");
        writeAmf0Number(out, objectEncoding());
    }
    endAmf0Object(out);
    for (const auto& argument : arguments)
        out.insert(out.end(), argument.begin(), argument.end());
    return out;
}

// Takes over the message: it is routed to a stream, queued for processCommands(), parked or
// released. A given stream object has priority over the stream id in the message.
void NetConnectionCore::dispatchReceived(tapestry::MediaMessage* message, void* stream)
{
    if (!message)
        return;
    if (stream) {
        // A five-byte message with codec id 7 gets its second byte set to 2 before routing. The
        // path by stream id does the same, so streams receive one form whichever way the message
        // came.
        if (message->kind() == 1 && message->length() == 5 && message->codecId() == 7)
            message->data()[1] = 2;
        if (!routeToStreamObject(stream, message))
            message->release();
        return;
    }
    uint32_t id = message->streamId();
    if (id == 0) {
        commandChannel.appendIncoming(message);
        return;
    }
    if (message->kind() == 1 && message->length() == 5 && message->codecId() == 7)
        message->data()[1] = 2;
    if (routeToStream(id, message))
        return;
    if (message->kind() == 0)
        message->release();
    else
        park(message);
}

void NetConnectionCore::registerSharedObject(tapestry::RemoteSharedObject* object)
{
    // An object is listed once, however often it registers. The list doesn't own its objects, so
    // they must unregister before they are destroyed.
    if (object && std::find(m_sharedObjects.begin(), m_sharedObjects.end(), object) == m_sharedObjects.end())
        m_sharedObjects.push_back(object);
}

void NetConnectionCore::unregisterSharedObject(tapestry::RemoteSharedObject* object)
{
    m_sharedObjects.erase(std::remove(m_sharedObjects.begin(), m_sharedObjects.end(), object), m_sharedObjects.end());
}

std::function<void(tapestry::MediaMessage*)> NetConnectionCore::sharedObjectSender()
{
    // The returned function keeps a plain pointer to this core and must not be called after the
    // core is gone. Once the connection is closed it drops what it is given.
    return [this](tapestry::MediaMessage* message) {
        if (m_closed || !message)
            return;
        // The object releases its own reference once the message is handed over.
        message->addRef();
        // Stream id 0 marks the message as belonging to the connection and not to one of its
        // streams.
        message->setStreamId(0);
        commandChannel.enqueueOutgoing(message);
    };
}

bool NetConnectionCore::routeSharedObjectMessage(const tapestry::MediaMessage& message)
{
    namespace SO = tapestry::SharedObjectMessage;
    SO::Header header;
    // A negative encoding is raised to 0 before the conversion, as it would otherwise become a
    // huge unsigned number.
    uint32_t encoding = uint32_t(std::max(0, objectEncoding()));
    if (!SO::readRoutingHeader(message, hasScriptVmObject(), encoding, header))
        return false;
    // Flags bit 1: the server keeps the object; bit 3: a secure object.
    constexpr uint32_t kIdentityFlags = 2 | 8;
    for (tapestry::RemoteSharedObject* object : m_sharedObjects) {
        // Name and the two identity flags must agree; other flags are ignored. Object flags 2 and
        // message flags 3 both mask to 2 and match, while message flags 10 stay 10 and do not. The
        // first match takes the message.
        if (object->connected && object->name == header.name
            && (object->flags & kIdentityFlags) == (header.flags & kIdentityFlags)) {
            object->receive(message.data(), message.length(), message.type(), encoding);
            return true;
        }
    }
    return false;
}

void NetConnectionCore::disconnectSharedObjects()
{
    std::vector<tapestry::RemoteSharedObject*> objects;
    // The list is emptied before the loop, so an object that unregisters itself while
    // disconnecting doesn't change the vector being walked.
    objects.swap(m_sharedObjects);
    for (tapestry::RemoteSharedObject* object : objects)
        object->disconnect();
}

void NetConnectionCore::processCommands()
{
    // Peer events and gone streams come before the commands, and both run script handlers. After
    // either, a torn-down core has no channel left to read, hence the two checks.
    processPeerEvents();
    if (m_tornDown)
        return;
    processGonePeers();
    if (m_tornDown)
        return;
    for (int32_t handled = 0; handled < kMaxCommandsPerTick; ++handled) {
        tapestry::MediaMessage* message = commandChannel.takeIncoming(19);
        if (!message)
            message = commandChannel.takeIncoming(15);
        if (!message)
            break;
        // The message is released whether or not a shared object took it; one without a matching
        // object is dropped.
        routeSharedObjectMessage(*message);
        message->release();
    }
    for (int32_t handled = 0; handled < kMaxCommandsPerTick; ++handled) {
        tapestry::MediaMessage* message = commandChannel.takeIncoming(20);
        if (!message)
            break;
        const uint8_t* bytes = message->data();
        uint32_t length = message->length();
        bool usable = true;
        // Type 17 must start with the zero byte that sendCommand() writes. With an empty body or
        // another first byte the message yields no values and is discarded.
        if (message->type() == 17 && hasScriptVmObject() && objectEncoding() > 2) {
            usable = length > 0 && bytes[0] == 0;
            ++bytes;
            --length;
        }
        std::vector<EncodedValue> values;
        if (usable)
            splitAmf0Values(bytes, length, values, kMaxCommandValues);
        // Released only after the split, because bytes points into the message; values holds
        // copies.
        message->release();
        // Name, transaction number and command object are required; a shorter message is skipped.
        if (values.size() < 3)
            continue;
        std::optional<std::string> name = amf0String(values[0]);
        if (!name)
            continue;
        double number = amf0Number(values[1]).value_or(0);
        // Converting a double outside the int32_t range is undefined in C++, so infinities, NaN
        // and magnitudes from 2147483648 up become 0, which counts as no transaction. A fraction
        // is cut off: 2.7 becomes 2.
        int32_t transaction = std::isfinite(number) && std::fabs(number) < 2147483648.0 ? int32_t(number) : 0;
        bool isResult = *name == "_result";
        // A single byte, the AMF0 marker for undefined, stands in when the reply has no fourth
        // value.
        EncodedValue undefined { 6 };
        const EncodedValue& fourth = values.size() > 3 ? values[3] : undefined;
        if ((isResult || *name == "_error") && transaction == 1) {
            handleConnectResponse(isResult, values);
            continue;
        }
        if (isResult || *name == "_error") {
            bool handled = false;
            // An error becomes a status on the connection only if its call was waiting and the
            // responder didn't handle it. Replies to unknown transactions are ignored.
            if (answerCall(transaction, isResult, fourth, handled) && !isResult && !handled)
                dispatchStatus(statusFromInfo(fourth));
            continue;
        }
        if (*name == "onStatus") {
            if (amf0IsObject(fourth))
                dispatchStatus(statusFromInfo(fourth));
            continue;
        }
        std::vector<EncodedValue> arguments(values.begin() + 3, values.end());
        EncodedValue answer;
        // A name that isn't a reply or a status is the server calling a method of the script
        // object. The method runs even when transaction is 0; only the reply is left out then.
        bool ran = callMethodByPath(*name, arguments, answer);
        if (transaction == 0)
            continue;
        EncodedValue reply;
        writeAmf0String(reply, ran ? "_result" : "_error");
        writeAmf0Number(reply, transaction);
        writeAmf0Null(reply);
        // The reply needs a value in fourth place: a status object when the method didn't run, or
        // undefined when it ran but gave nothing.
        if (!ran)
            answer = amf0StatusObject({ { "code", "NetConnection.Call.Failed" }, { "level", "error" } });
        else if (answer.empty())
            writeAmf0Undefined(answer);
        reply.insert(reply.end(), answer.begin(), answer.end());
        sendCommand(reply);
    }
}

void NetConnectionCore::handleConnectResponse(bool isResult, const std::vector<std::vector<uint8_t>>& values)
{
    // The state is set before the early return below, so it is right even when no status can be
    // sent.
    if (m_peer)
        m_peer->setConnected(isResult);
    if (isResult) {
        if (m_peer && m_rtmp && m_peer->isConnectionObject)
            m_peer->lpadInfo = m_rtmp->discovery();
        clearPendingConnect();
        if (m_rtmfp) {
            // The pointer is captured by value because the posted work runs later, on the host's
            // own thread.
            tapestry::RtmfpHost* host = &m_rtmfp->host();
            host->post([host] { host->onEstablished(); });
        }
    }
    if (m_inStatus || values.size() < 4 || !amf0IsObject(values[3]))
        return;
    const EncodedValue& info = values[3];
    if (isResult && hasScriptVmObject()) {
        double encoding = 0;
        if (auto member = amf0Member(info, "objectEncoding"))
            encoding = amf0Number(*member).value_or(0);
        // A server that leaves the member out counts as 0, so a client using encoding 3 fails
        // here. The script gets Failed and then Closed, and only then does the connection close.
        if (int32_t(encoding) != objectEncoding()) {
            if (m_peer)
                m_peer->setUri(std::nullopt);
            ConnectionStatus failed;
            failed.code = "NetConnection.Connect.Failed";
            failed.level = "error";
            failed.description = "objectEncoding error";
            dispatchStatus(failed);
            reportClosed();
            close();
            return;
        }
    }
    // The third value describes the server. Its capabilities are stored before the final status,
    // as reportClosed() and ConnectionPeer::close() later decide by them whether the core outlives
    // its script object.
    if (amf0IsObject(values[2])) {
        if (auto member = amf0Member(values[2], "capabilities")) {
            double number = amf0Number(*member).value_or(0);
            if (std::isfinite(number) && std::fabs(number) < 2147483648.0)
                capabilities = int32_t(number);
        }
    }
    dispatchStatus(statusFromInfo(info));
}

void NetConnectionCore::detachTransport()
{
    if (m_rtmfp) {
        // The transport drops its link to the core before it is destroyed, so ending it doesn't
        // call back into a core that is going away.
        m_rtmfp->detachCore();
        m_rtmfp.reset();
    }
    if (m_rtmp) {
        // The connection's writer reads the command channel: it goes first, once its threads end.
        m_rtmp->detachCore();
        // Ownership leaves m_rtmp here and passes with the raw pointer to reapConnections().
        RtmpConnection* list = m_rtmp.release();
        RtmpConnection::reapConnections(list, true);
    }
}

std::unique_ptr<RtmfpConnection> NetConnectionCore::releaseRtmfpTransport()
{
    if (!m_rtmfp)
        return nullptr;
    // The transport forgets this core before the caller takes it over; m_rtmfp is null afterwards.
    m_rtmfp->detachCore();
    return std::move(m_rtmfp);
}

RtmpConnection* NetConnectionCore::releaseTransport()
{
    if (!m_rtmp)
        return nullptr;
    // As with RTMFP, the link is cut first; the caller owns the raw pointer that is returned.
    m_rtmp->detachCore();
    return m_rtmp.release();
}

// Ends the core's life once, whether called directly or by the destructor. Shared objects
// disconnect while the transport still exists, the transport then goes before the command channel
// that its writer reads, and only after that are the queues emptied.
void NetConnectionCore::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    disconnectSharedObjects();
    detachTransport();
    unregisterChannel(&commandChannel);
    if (m_owner) {
        m_owner->m_core = nullptr;
        m_owner = nullptr;
    }
    m_peer = nullptr;
    {
        Locked held(m_statusLock);
        m_statusCodes.clear();
    }
    {
        Locked held(m_peerEventLock);
        m_peerEvents.clear();
    }
    // Batches are deleted here without being closed, so they send nothing more, and the flag keeps
    // startRemotingBatch() from adding another.
    m_cancellingRemoting = true;
    for (RemotingConnection* batch : remotingCalls)
        delete batch;
    remotingCalls.clear();
    pendingCalls.clear();
    commandChannel.reset();
    releaseQueued();
    // Transports and batches are gone by now, so unless it ran earlier this mainly sets m_closed,
    // which makes later sends from shared objects do nothing.
    close();
}

} // namespace mvmplus
