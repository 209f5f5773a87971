// The older model's NetConnection: its natives over the connection cores, statuses reported to the
// object's "onStatus" (errors no handler takes to "System.onStatus"), and the network step that
// serves each connection.

#include "runtime/api/natives/LegacyNetConnections.h"

#include "runtime/api/natives/ClassicMicrophoneBinding.h"

#include "runtime/api/natives/LegacyScriptValues.h"
#include "runtime/api/natives/LegacySharedObjects.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/RemotingRequest.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/ServerStreamEvents.h"
#include "runtime/netstream/StreamMicrophone.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <algorithm>
#include <map>

namespace tapestry {

std::string rtmfpTurnProxySetting()
{
    CTGlobals* globals = CTGlobals::instance();
    return globals && globals->isInitialised() ? globals->settings().rtmfpTurnProxy : std::string();
}

SecurityContext* legacyContextOf(ClassicPlayer& classic, ScriptObject* object)
{
    if (SecurityContext* own = object ? object->getSecurityContext() : nullptr)
        return own;
    return classic.currentSecurityContext();
}

std::vector<uint8_t> legacyEncodeValue(ClassicPlayer& classic, ScriptObject* near, ScriptAtom value)
{
    mvmplus::Amf0Codec encoder(near->gc(), classic, false);
    encoder.writeValue(&value, true);
    const mvmplus::ByteBuffer& bytes = encoder.buffer();
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.length());
}

ScriptAtom legacyDecodeValue(ClassicPlayer& classic, ScriptObject* near, const std::vector<uint8_t>& bytes)
{
    ScriptAtom value;
    if (bytes.empty())
        return value;
    mvmplus::Amf0Codec decoder(near->gc(), classic, false, bytes.data(), uint32_t(bytes.size()));
    decoder.writeValue(&value, true);
    if (decoder.buffer().error()) {
        value.release();
        return ScriptAtom();
    }
    return value;
}

bool legacyHasMethod(ClassicPlayer& classic, ScriptObject* object, const char* name)
{
    ScriptAtom handler;
    bool callable = GetMemberByName(classic, object, name, &handler) && objectOf(handler.unboxed())
        && objectOf(handler.unboxed())->isCallable();
    handler.release();
    return callable;
}

ScriptAtom legacyCallWith(
    ClassicPlayer& classic, ScriptObject* object, const char* name, std::vector<ScriptAtom>& values)
{
    ClassicPlayer::ContextScope scope(classic, legacyContextOf(classic, object));
    object->incrementRef();
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        pushArgument(classic, *it);
    callFunctionAndRunActions(
        classic, object, nullptr, classic.classic().intern(name), int32_t(values.size()), false, nullptr);
    ScriptAtom result = classic.classic().stack.pop();
    object->decrementRef();
    return result;
}

// The core of an older-model connection: the answers of calls (the connection's and its streams')
// reach their responders' "onResult" and "onStatus", the server's calls (and a gateway's headers and
// bodies) the object's methods, or for a name with "/" the method after its last "/" of the object
// the part before names, and what the server sends for a stream and its stream events reach the
// engine stream of that id.
class LegacyNetConnections::Core final : public mvmplus::NetConnectionCore {
public:
    Core(tbgc::GC* gc, ClassicPlayer& classic, ScriptObject* owner)
        : NetConnectionCore(gc, nullptr)
        , m_classic(classic)
        , m_owner(owner)
    {
    }
    ~Core() override
    {
        detachTransport();
        for (auto& [responder, count] : m_kept) {
            for (int32_t i = 0; i < count; ++i)
                static_cast<ScriptObject*>(responder)->decrementRef();
        }
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const auto& kept : m_kept)
            gc->markObject(static_cast<ScriptObject*>(kept.first));
        return false;
    }
    void keepResponder(void* responder) override
    {
        static_cast<ScriptObject*>(responder)->incrementRef();
        ++m_kept[responder];
    }
    int32_t addStreamResponder(ScriptObject* responder) override
    {
        const int32_t transaction = takeCallNumber();
        if (responder) {
            keepResponder(responder);
            pendingCalls.push_front(mvmplus::PendingCall { responder, transaction });
        }
        return transaction;
    }
    void onStreamControl(int16_t event, uint32_t streamId, std::optional<uint32_t> value) override
    {
        dispatchServerStreamEvent(*this, event, streamId, value, capabilities);
    }
    bool routeToStream(uint32_t streamId, MediaMessage* message) override
    {
        return receiveServerMessage(*this, streamId, message);
    }
    bool routeToStreamObject(void* stream, MediaMessage* message) override
    {
        return receiveStreamMessage(*this, stream, message);
    }
    void releaseResponder(void* responder) override
    {
        auto found = m_kept.find(responder);
        if (found == m_kept.end())
            return;
        static_cast<ScriptObject*>(responder)->decrementRef();
        if (--found->second == 0)
            m_kept.erase(found);
    }
    bool deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value) override
    {
        auto* target = static_cast<ScriptObject*>(responder);
        const char* name = isResult ? "onResult" : "onStatus";
        if (!target || !legacyHasMethod(m_classic, target, name))
            return false;
        std::vector<ScriptAtom> values { legacyDecodeValue(m_classic, target, value) };
        ScriptAtom result = legacyCallWith(m_classic, target, name, values);
        result.release();
        for (ScriptAtom& each : values)
            each.release();
        return true;
    }
    bool callMethodByPath(const std::string& name, const std::vector<std::vector<uint8_t>>& arguments,
        std::vector<uint8_t>& answer) override
    {
        const size_t slash = name.rfind('/');
        ScriptObject* target
            = slash == std::string::npos ? m_owner : objectAtPath(name.substr(0, slash), name[0] == '/');
        const std::string method = slash == std::string::npos ? name : name.substr(slash + 1);
        if (!target || method.empty() || !legacyHasMethod(m_classic, target, method.c_str()))
            return false;
        std::vector<ScriptAtom> values;
        for (const auto& argument : arguments)
            values.push_back(legacyDecodeValue(m_classic, target, argument));
        ScriptAtom result = legacyCallWith(m_classic, target, method.c_str(), values);
        answer = legacyEncodeValue(m_classic, m_owner, result);
        result.release();
        for (ScriptAtom& each : values)
            each.release();
        return true;
    }

    bool pathNamesObject(const std::string& path) override { return objectAtPath(path, path[0] == '/') != nullptr; }

private:
    // The object a target path names: from the connection object, or from the root movie for a path
    // that starts with "/" (the empty path names the start itself). It is looked up, and must be
    // reachable, in the connection's security context; null when any part names nothing.
    ScriptObject* objectAtPath(const std::string& path, bool fromRoot)
    {
        ClassicPlayer::ContextScope scope(m_classic, legacyContextOf(m_classic, m_owner));
        ScriptObject* start = m_owner;
        if (fromRoot) {
            void* root = m_classic.levelRoot(0);
            start = root ? clipPeerOf(m_classic, root, true) : nullptr;
        }
        if (!start || path.empty())
            return start;
        return resolvePath(m_classic, start, path.c_str(), 0);
    }

    ClassicPlayer& m_classic;
    ScriptObject* m_owner;
    std::map<void*, int32_t> m_kept;
};

// What a connection asks of the player: the movie's URL, the navigation check, the clock, the
// thread list a receive thread joins.
class LegacyNetConnections::Host final : public mvmplus::ConnectionHost {
public:
    Host(CorePlayer& player, ClassicPlayer& classic, ScriptObject* owner)
        : m_player(player)
        , m_classic(classic)
        , m_owner(owner)
    {
    }
    std::string movieUrl() override
    {
        SecurityContext* context = legacyContextOf(m_classic, m_owner);
        const char* url = context ? context->getFinalUrl() : nullptr;
        return url ? std::string(url) : std::string();
    }
    bool mayConnect(const std::string& url) override
    {
        return checkNavigationUrl(url.c_str(), legacyContextOf(m_classic, m_owner), m_player, kOperationData, false)
            == kNavigationAllowed;
    }
    uint32_t clockMs() override { return static_cast<uint32_t>(m_player.getTimerMillis()); }
    ThreadRegistry* connectionThreads() override { return &m_player.threads(); }
    std::string rtmfpTurnProxy() override { return rtmfpTurnProxySetting(); }
    // A gateway URL connects: its packets go through the player's URL streams.
    bool remotingAvailable() override { return true; }
    bool postRemotingRequest(mvmplus::RemotingConnection& batch, const std::vector<uint8_t>& packet) override
    {
        return RemotingRequest::start(
            std::make_unique<Owner>(m_player, m_owner, legacyContextOf(m_classic, m_owner)), batch, packet);
    }

private:
    // What a posted packet keeps: the connection object, its player, the context it connected in.
    class Owner final : public RemotingRequestOwner {
    public:
        Owner(CorePlayer& player, ScriptObject* object, SecurityContext* context)
            : m_player(player)
            , m_object(object)
            , m_context(context)
        {
        }
        tbgc::RCObject* object() override { return m_object; }
        CorePlayer* player() override { return &m_player; }
        SecurityContext* context() override { return m_context; }

    private:
        CorePlayer& m_player;
        ScriptObject* m_object;
        SecurityContext* m_context;
    };

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    ScriptObject* m_owner;
};

// One NetConnection object's side of its connection; it holds a count on the object.
class LegacyNetConnections::Peer final : public mvmplus::ConnectionPeer {
public:
    Peer(CorePlayer& player, ClassicPlayer& classic, ScriptObject* owner)
        : ConnectionPeer(owner->gc(), &m_host)
        , m_classic(classic)
        , m_owner(owner)
        , m_host(player, classic, owner)
    {
        owner->incrementRef();
    }
    ~Peer() override
    {
        destroyCore();
        m_owner->decrementRef();
    }
    ScriptObject* owner() const { return m_owner; }
    mvmplus::NetConnectionCore* createCore() override { return new Core(gc(), m_classic, m_owner); }

    bool onStatus(const mvmplus::ConnectionStatus& status) override
    {
        ClassicPlayer::ContextScope scope(m_classic, legacyContextOf(m_classic, m_owner));
        // The object's read-only "isConnected" follows the connection before its handler runs.
        if (MemberSlot* slot = m_owner->findMemberByName("isConnected"))
            slot->value.setBoolean(isConnected());
        else
            SetMemberByName(m_owner, "isConnected", booleanValue(isConnected()), kDontEnum | kDontDelete | kReadOnly);
        ScriptAtom handler;
        bool callable = GetMemberByName(m_classic, m_owner, "onStatus", &handler) && objectOf(handler.unboxed())
            && objectOf(handler.unboxed())->isCallable();
        handler.release();
        if (!callable)
            return false;
        ScriptAtom argument = objectAtom(info(status));
        callClassicHandler(m_owner, "onStatus", &argument);
        return true;
    }
    bool systemOnStatus(const mvmplus::ConnectionStatus& status) override
    {
        ClassicPlayer::ContextScope scope(m_classic, legacyContextOf(m_classic, m_owner));
        return callSystemOnStatus(m_classic, info(status));
    }

private:
    static ScriptAtom booleanValue(bool value)
    {
        return ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse);
    }
    ScriptObject* info(const mvmplus::ConnectionStatus& status)
    {
        ScriptObject* object = ScriptObject::newScriptObject(m_classic, 0);
        SetMemberByName(object, "code", stringAtom(m_classic, status.code.c_str()), 0);
        SetMemberByName(object, "level", stringAtom(m_classic, status.level.c_str()), 0);
        for (const auto& [name, value] : status.extras)
            SetMemberByName(object, name.c_str(), stringAtom(m_classic, value.c_str()), 0);
        if (!status.description.empty())
            SetMemberByName(object, "description", stringAtom(m_classic, status.description.c_str()), 0);
        if (!status.details.empty())
            SetMemberByName(object, "details", stringAtom(m_classic, status.details.c_str()), 0);
        return object;
    }

    ClassicPlayer& m_classic;
    ScriptObject* m_owner;
    Host m_host;
};

// The objects of the live connections, for the marking collector.
class LegacyNetConnections::Roots final : public tbgc::GCRoot {
public:
    Roots(tbgc::GC* gc, const std::vector<std::unique_ptr<Peer>>& peers)
        : GCRoot(gc, Exact {})
        , m_peers(peers)
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const auto& peer : m_peers)
            gc->markObject(peer->owner());
        return false;
    }

private:
    const std::vector<std::unique_ptr<Peer>>& m_peers;
};

LegacyNetConnections::LegacyNetConnections(CorePlayer& player, ClassicPlayer& classic)
    : m_player(player)
    , m_classic(classic)
{
    m_player.netConnections().add(this);
}

LegacyNetConnections::~LegacyNetConnections()
{
    m_player.netConnections().remove(this);
    // The shared objects leave their connections first.
    m_sharedObjects.reset();
    // Each connection closes with its core; its object is let go.
    m_peers.clear();
    // Each waits for its host's sessions.
    m_closingRtmfp.clear();
    m_roots.reset();
}

std::unique_ptr<LegacyNetConnectionService> LegacyNetConnections::make(CorePlayer& player)
{
    ClassicPlayer* classic = player.classicPlayer();
    if (!classic)
        return nullptr;
    return std::make_unique<LegacyNetConnections>(player, *classic);
}

LegacyNetConnections::Peer* LegacyNetConnections::peerOf(ScriptObject* object, bool create)
{
    for (const auto& peer : m_peers) {
        if (peer->owner() == object)
            return peer.get();
    }
    if (!create)
        return nullptr;
    if (!m_roots)
        m_roots = std::make_unique<Roots>(object->gc(), m_peers);
    m_peers.push_back(std::make_unique<Peer>(m_player, m_classic, object));
    return m_peers.back().get();
}

mvmplus::NetConnectionCore* LegacyNetConnections::coreOf(ScriptObject* object)
{
    Peer* peer = peerOf(object, false);
    return peer ? peer->core() : nullptr;
}

void LegacyNetConnections::routine(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self || !info->player)
        return;
    using Method = mvmplus::ConnectionPeer::Method;
    switch (info->methodIndex) {
    case Method::kConnect: {
        if (info->argc < 1)
            return;
        std::optional<std::string> url;
        ScriptAtom value = info->args[0].unboxed();
        if (!isUndefinedOrNull(value))
            url = takeText(scriptAtomToCString(m_classic, value));
        Peer* peer = peerOf(self, true);
        // Only an object the constructor made a connection may connect.
        peer->isConnectionObject = self->kind() == 15;
        mvmplus::CoreAnswer answer = peer->connect(true, url);
        if (answer != mvmplus::CoreAnswer::Undefined)
            info->result.setBoolean(answer == mvmplus::CoreAnswer::True);
        return;
    }
    case Method::kClose:
        if (Peer* peer = peerOf(self, false))
            peer->close();
        return;
    case Method::kConnectedProxyType:
    case Method::kUsingTls:
    case Method::kProtocol:
    case Method::kNearId:
    case Method::kFarId:
    case Method::kNearNonce:
    case Method::kFarNonce: {
        Peer* peer = peerOf(self, false);
        std::optional<std::string> text = peer ? peer->propertyText(info->methodIndex) : std::nullopt;
        if (!text)
            info->result = ScriptAtom::fromBits(ScriptAtom::kNull);
        else if (info->methodIndex == Method::kUsingTls)
            info->result.setBoolean(*text == "true");
        else
            info->result = stringAtom(m_classic, text->c_str());
        return;
    }
    case Method::kCall: {
        // The command, the responder (an object, else none), then the arguments as AMF0.
        Peer* peer = peerOf(self, false);
        mvmplus::NetConnectionCore* core = peer ? peer->core() : nullptr;
        if (!core || info->argc < 1)
            return;
        std::string command = takeText(scriptAtomToCString(m_classic, info->args[0].unboxed()));
        ScriptObject* responder = info->argc > 1 ? objectOf(info->args[1].unboxed()) : nullptr;
        std::vector<std::vector<uint8_t>> arguments;
        for (int32_t i = 2; i < info->argc; ++i)
            arguments.push_back(legacyEncodeValue(m_classic, self, info->args[i]));
        core->call(command, responder, arguments);
        return;
    }
    case Method::kAddHeader: {
        // Name, must-understand, value (none when undefined: the header goes); gateways only.
        Peer* peer = peerOf(self, false);
        mvmplus::NetConnectionCore* core = peer ? peer->core() : nullptr;
        if (!core || !core->isRemoting || info->argc < 1 || info->args[0].unboxed().kind() != ScriptAtom::kString)
            return;
        std::string name = takeText(scriptAtomToCString(m_classic, info->args[0].unboxed()));
        const bool mustUnderstand = info->argc > 1 && scriptAtomToBoolean(m_classic, info->args[1]);
        std::vector<uint8_t> value;
        if (info->argc > 2 && !info->args[2].unboxed().isUndefined())
            value = legacyEncodeValue(m_classic, self, info->args[2]);
        core->addHeader(name, mustUnderstand, value);
        return;
    }
    default:
        return;
    }
}

void LegacyNetConnections::sharedObjectRoutine(NativeCallInfo* info)
{
    if (!m_sharedObjects)
        m_sharedObjects = std::make_unique<LegacySharedObjects>(m_player, m_classic, *this);
    m_sharedObjects->routine(info);
}

void LegacyNetConnections::attachAudio(NativeCallInfo* info)
{
    // A microphone object of the player's goes out on the stream while it publishes; anything else
    // (null, another value, a microphone that went) detaches the one it had.
    NetStreamCore* stream = netStreamOf(objectOf(info->thisAtom.unboxed()));
    if (!stream)
        return;
    MicrophoneInstanceManager* microphones = m_player.captureDevices().microphones();
    MicrophoneInstance* instance = microphones && info->argc > 0 ? findByAtom(*microphones, info->args[0]) : nullptr;
    attachStreamMicrophone(*stream, instance);
}

void LegacyNetConnections::streamRoutine(NativeCallInfo* info)
{
    const int32_t command = info->methodIndex;
    if (command == kAttachAudio)
        attachAudio(info);
    if (command != kConstructClassic && command != kAttach) {
        dispatchNetStreamCommand(info);
        return;
    }
    // The engine reads a connection object's core from its native data: the object carries it for
    // the length of the command.
    ScriptObject* stream = info->argc > 0 ? objectOf(info->args[0].unboxed()) : nullptr;
    ScriptObject* connection = info->argc > 1 ? objectOf(info->args[1].unboxed()) : nullptr;
    Peer* peer = connection && connection->kind() == kConnectionObjectKind ? peerOf(connection, false) : nullptr;
    mvmplus::NetConnectionCore* core = peer ? peer->core() : nullptr;
    if (!stream || !core || core->isClosed() || connection->auxData().nativeData)
        return;
    NetStreamCore* before = netStreamOf(stream);
    connection->setNativeData(static_cast<StreamConnection*>(core));
    dispatchNetStreamCommand(info);
    connection->setNativeData(nullptr);
    NetStreamCore* engine = netStreamOf(stream);
    const bool joined = engine && engine->connection == core && (command == kAttach || engine != before);
    // A server stream asks its connection for a stream: the answer reaches the stream's "onResult",
    // a failure its "onStatus".
    if (joined && !core->isLocal() && !engine->isDirectPublisher)
        core->call("createStream", stream, {});
}

bool LegacyNetConnections::hasLiveConnection() const
{
    return std::any_of(m_peers.begin(), m_peers.end(),
        [](const std::unique_ptr<Peer>& peer) { return peer->core() && peer->core()->hasLiveTransport(); });
}

void LegacyNetConnections::onNetworkChanged()
{
    // A status handler may close or connect any connection: each finds its peer again.
    std::vector<ScriptObject*> owners;
    for (const auto& peer : m_peers)
        owners.push_back(peer->owner());
    for (ScriptObject* owner : owners) {
        Peer* peer = peerOf(owner, false);
        if (mvmplus::NetConnectionCore* core = peer ? peer->core() : nullptr)
            core->onNetworkChange(m_player.networkMonitor());
    }
}

void LegacyNetConnections::service()
{
    // Handlers run by one step may close or connect any connection: each step finds its peer again.
    std::vector<ScriptObject*> owners;
    for (const auto& peer : m_peers)
        owners.push_back(peer->owner());
    for (ScriptObject* owner : owners) {
        Peer* peer = peerOf(owner, false);
        mvmplus::NetConnectionCore* core = peer ? peer->core() : nullptr;
        if (!core)
            continue;
        // A local connection has only its streams to serve.
        if (core->isLocal()) {
            serviceConnectionStreams(*core, m_player.telemetry());
            continue;
        }
        // A gateway connection posts the calls of the last frame; it has no transport of its own.
        if (core->isRemoting) {
            core->sendRemoting();
            continue;
        }
        core->serviceTransport();
        if ((peer = peerOf(owner, false)) && (core = peer->core()))
            core->processCommands();
        if ((peer = peerOf(owner, false)) && (core = peer->core()))
            core->deliverQueuedStatusCodes();
        if ((peer = peerOf(owner, false)) && (core = peer->core()))
            serviceConnectionStreams(*core, m_player.telemetry());
    }
    // Connections that ended let their objects go; their RTMFP hosts close on their own threads.
    std::erase_if(m_closingRtmfp,
        [](const std::unique_ptr<mvmplus::RtmfpConnection>& connection) { return connection->finished(); });
    for (const std::unique_ptr<Peer>& peer : m_peers) {
        if (peer->core() && peer->core()->isClosed()) {
            if (std::unique_ptr<mvmplus::RtmfpConnection> rtmfp = peer->core()->releaseRtmfpTransport())
                m_closingRtmfp.push_back(std::move(rtmfp));
        }
    }
    m_peers.erase(std::remove_if(m_peers.begin(), m_peers.end(),
                      [](const std::unique_ptr<Peer>& peer) { return !peer->core() || peer->core()->isClosed(); }),
        m_peers.end());
}

} // namespace tapestry
