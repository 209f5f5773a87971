// The product's way from a script NetStream to the stream engine: each stream gets an older-model
// peer object (kind 16) whose engine stream the dispatcher made, its numbered calls reach the
// dispatcher with their values converted, and the engine's statuses and data handlers come back
// to the script object. The per-tick service of the core's connections lives here too.

#include "runtime/api/natives/NetStreamBridge.h"

#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/XMLDocument.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/api/natives/StageVideoView.h"
#include "runtime/api/natives/ToplevelAmfServices.h"

#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/MediaStreamLoader.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/PlayOptionsConversion.h"
#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/netstream/StreamSoundPlayer.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetCodecHost.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/VmAmfCodecs.h"
#include "runtime/stage/View.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tapestry {

namespace {

using mvmplus::Atom;

// The player's stage view as the streams' output hosts see it: its lock and its display context's
// kind. The view of this platform makes the decoders' 32-bit surfaces in memory (its GPU contexts
// make none); a player without a stage view makes them the same way under a lock of its own. The
// decode threads never reach the player: the script thread looks the stage view up whenever a
// stream builds its pipeline and keeps it in an atomic word, which the decoders read. The view
// lives as long as the player's stage display, which outlives the player's streams.
class PlayerSurfaceView final : public VideoSurfaceView {
public:
    explicit PlayerSurfaceView(PlayerMvmCore* core)
        : m_core(core)
    {
    }
    // On the script thread: the stage view the decoders use from now on.
    void refresh() { m_stageView.store(stageView()); }
    PlatformCriticalSection* viewLock() override
    {
        View* view = m_stageView.load();
        return view ? static_cast<PlatformCriticalSection*>(&view->lock()) : &m_lock;
    }
    int32_t gpuRendererKind() override
    {
        View* view = m_stageView.load();
        return view ? view->gpuRendererKind() : 0;
    }
    VideoSurface* createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        return m_memory.createSurface(width, height, format, flags);
    }

private:
    View* stageView() const
    {
        CorePlayer* player = m_core->player();
        PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
        return display ? display->stageView() : nullptr;
    }

    PlayerMvmCore* m_core;
    std::atomic<View*> m_stageView { nullptr };
    TMutex m_lock;
    MemorySurfaceView m_memory;
};

// What the engine streams of a VM core's scripts ask of their player: the runtime clock, the
// player's content version, current security context and sound output's mixer, and the decoders.
class ScriptStreamPlayer final : public StreamPlayer {
public:
    explicit ScriptStreamPlayer(PlayerMvmCore* core)
        : m_core(core)
    {
    }
    uint32_t timerMillis() override { return uint32_t(getTimerMs()); }
    int32_t contentVersion() override
    {
        CorePlayer* player = m_core->player();
        int32_t version = player ? player->getContentVersion() : 0;
        return version > 0 ? version : 10;
    }
    PlatformCriticalSection* mediaLock() override { return nullptr; }
    int32_t globalVolumePercent() override
    {
        CorePlayer* player = m_core->player();
        return player ? player->globalSoundTransform().volume : 100;
    }
    SoundMix* soundMix() override
    {
        CorePlayer* player = m_core->player();
        SoundOutput* output = player ? player->soundOutput() : nullptr;
        return output ? output->soundMix() : nullptr;
    }
    SpeakerManager* speakerManager() override
    {
        CorePlayer* player = m_core->player();
        CTGlobals* globals = player ? player->globals() : nullptr;
        return globals ? globals->speakerManager() : nullptr;
    }
    void setSoundOutputNewerModel() override
    {
        CorePlayer* player = m_core->player();
        if (SoundOutput* output = player ? player->soundOutput() : nullptr)
            output->setNewerModel(true);
    }
    SecurityContext* securityContext() override
    {
        CorePlayer* player = m_core->player();
        return player ? player->securityContexts().current() : nullptr;
    }
    SecurityContext* contextForUrl(const std::string& url) override
    {
        CorePlayer* player = m_core->player();
        return player ? player->securityContexts().getContextForUrl(url.c_str(), player->getContentVersion()) : nullptr;
    }
    // A context's sample access mode is its access override: what reading its sounds' samples is
    // classified as (1 allowed, 4 refused).
    void setSampleAccessMode(SecurityContext* context, int32_t mode) override
    {
        if (context)
            context->setAccessOverride(mode);
    }
    DecodePlatform* decodePlatform() override { return &m_platform; }
    // Asked on the script thread as a stream builds its pipeline.
    VideoSurfaceView* videoSurfaceView() override
    {
        m_surfaces.refresh();
        return &m_surfaces;
    }
    // A network URL of a stream on a local connection is downloaded into its media source.
    void queueUrlRequest(const std::string& url, uint32_t, void* requester, NetStreamCore& stream) override
    {
        MediaStreamLoader::start(m_loaders, m_core->player(), m_core->gc(), url, requester, stream);
    }
    void cancelLoads(void* requester) override { m_loaders.cancel(requester); }
    // The diagnostics of every playback are kept while the runtime's file logging has its external
    // video category (bit 0x2 of "EnableFileLogging"); the line goes to that category at close.
    bool diagnosticsLogging() override
    {
        CorePlayer* player = m_core->player();
        CTGlobals* globals = player ? player->globals() : nullptr;
        return globals && (globals->settings().enabledLogCategories & (1u << kLogExternalVideo));
    }
    // The player's policy files decide for the stream's security context (a site file the check needs
    // is read as the stream's loader reads it); done runs on the answer.
    void checkPolicyFile(const std::string& url, NetStreamCore& stream, std::function<void()> done) override
    {
        CorePlayer* player = m_core->player();
        SecurityContext* context = stream.securityContext ? stream.securityContext : securityContext();
        if (!player || !context) {
            StreamPlayer::checkPolicyFile(url, stream, std::move(done));
            return;
        }
        const char* contextUrl = context->getFinalUrl();
        LoadPermissionRequest* request = LoadPermissionRequest::create(
            player, context, [done = std::move(done)](LoadPermissionRequest&, bool) { done(); },
            contextUrl ? contextUrl : "", url.c_str(), LoadPermissionRequest::siteRuleFor(context));
        request->fromNetStream = true;
        request->checkLoadAllowed();
    }
    StreamSoundHost* streamSoundHost() override { return &m_sound; }
    TelemetrySink* telemetry() override
    {
        CorePlayer* player = m_core->player();
        return player ? player->telemetry() : nullptr;
    }
    // The player's stage view redraws its whole display list at once.
    void requestDisplayUpdate() override
    {
        CorePlayer* player = m_core->player();
        PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
        if (View* view = display ? display->stageView() : nullptr)
            view->invalidate(true);
    }
    // The system player plays on the stage video the stream presents on.
    SystemPlayerView* createSystemPlayerView(NetStreamCore& stream) override
    {
        StreamVideoOutput* video = stream.attachedVideo();
        StageVideoObject* stageVideo = video ? StageVideoObject::fromPresenter(video->stageVideoPresenter()) : nullptr;
        return stageVideo ? new StageVideoView(*stageVideo, stream, m_core->player()) : nullptr;
    }

private:
    PlayerMvmCore* m_core;
    StreamDecodePlatform m_platform;
    PlayerSurfaceView m_surfaces { m_core };
    MediaStreamLoaderList m_loaders;
    StreamPlayerSoundHost m_sound { *this };
};

// The older-model player of a VM core's stream objects: the core's collector, the player's content
// version and current security context; every object is reachable (the script VM did the checks).
class ScriptClassicPlayer final : public ClassicPlayer {
public:
    explicit ScriptClassicPlayer(PlayerMvmCore* core)
        : m_core(core)
        , m_streams(core)
    {
    }
    StreamPlayer* streamPlayer() { return &m_streams; }
    tbgc::GC* collector() override { return m_core->gc(); }
    bool canScriptAccess(const ScriptObject*) override { return true; }
    int32_t contentVersion() override
    {
        CorePlayer* player = m_core->player();
        int32_t version = player ? player->getContentVersion() : 0;
        return version > 0 ? version : 10;
    }
    SecurityContext* currentSecurityContext() override
    {
        CorePlayer* player = m_core->player();
        return player ? player->securityContexts().current() : nullptr;
    }
    int32_t securityContextVersion() override
    {
        SecurityContext* context = currentSecurityContext();
        return context ? context->contentVersion() : 0;
    }

private:
    PlayerMvmCore* m_core;
    ScriptStreamPlayer m_streams;
};

StreamPlayer* resolveScriptStreamPlayer(ClassicPlayer& player)
{
    auto* script = dynamic_cast<ScriptClassicPlayer*>(&player);
    return script ? script->streamPlayer() : nullptr;
}

// What the net codec asks when it reads a script stream's command and data bodies: the player's
// content version and XML documents, wrappers of the VM values it reads, the stream's object
// encoding; script errors of the reading go to the player's handling in the stream's context. A
// stream has no shared-object properties.
class StreamCodecHost final : public mvmplus::NetCodecHost {
public:
    StreamCodecHost(NetStreamObject* owner, ClassicPlayer& player)
        : m_owner(owner)
        , m_player(player)
    {
    }
    int32_t contentVersion() override { return m_player.contentVersion(); }
    bool isMovieClip(mvmplus::BaseObject* object) override { return hooks().isMovieClip(object); }
    bool isXmlDocument(mvmplus::BaseObject* object) override { return hooks().isXmlDocument(object); }
    Atom newXmlDocument(mvmplus::String* text) override { return hooks().newXmlDocument(text); }
    Atom wrappedValue(const ScriptAtom& value) override { return mvmplus::wrappedVmAtom(objectOf(value.unboxed())); }
    void storeWrapped(ScriptAtom* slot, Atom value) override
    {
        mvmplus::vmAtomToScriptAtom(slot, m_player, m_owner->toplevel(), value, nullptr);
    }
    void release(ScriptAtom* slot) override { slot->copyRaw(ScriptAtom()); }
    int32_t objectEncodingOfOwner(mvmplus::BaseObject*) override
    {
        auto* connection = static_cast<NetConnectionObject*>(m_owner->connection.get());
        return connection ? int32_t(connection->objectEncoding) : 3;
    }
    uint32_t propertyStateCount(mvmplus::BaseObject*) override { return 0; }
    mvmplus::String* propertyStateName(mvmplus::BaseObject*, uint32_t) override { return nullptr; }
    int32_t propertyState(mvmplus::BaseObject*, uint32_t) override { return 0; }
    void setPropertyState(mvmplus::BaseObject*, mvmplus::String*, int32_t) override { }
    mvmplus::BaseObject* sharedObjectData(mvmplus::BaseObject*) override { return nullptr; }
    void handleUncaughtException(mvmplus::Exception* exception) override
    {
        if (auto* core = dynamic_cast<PlayerMvmCore*>(m_owner->core()))
            core->handleUncaughtException(exception, m_owner->securityContext(), m_owner->toplevel());
    }

private:
    ToplevelAmfServices hooks() const
    {
        return ToplevelAmfServices(PlayerToplevel::of(m_owner), m_player.contentVersion());
    }

    NetStreamObject* m_owner;
    ClassicPlayer& m_player;
};

// What the engine stream of a script NetStream tells it: statuses as "netStatus" events, seek
// points, the system player's metadata and data handlers as calls of the client.
class ScriptStreamPeer final : public NetStreamApiPeer {
public:
    explicit ScriptStreamPeer(NetStreamObject* owner)
        : m_owner(owner)
    {
    }
    NetStreamObject* owner() const { return m_owner; }
    void deliverStatus(
        const char* code, const char* level, const char* description, const std::vector<StatusExtra>& extras) override
    {
        std::vector<std::pair<std::string, double>> values;
        for (const StatusExtra& extra : extras)
            values.emplace_back(extra.name, extra.value);
        m_owner->dispatchNetStatus(code ? code : "", level ? level : "", description, values);
    }
    void onRender() override { m_owner->dispatchRender(); }
    void onSeekPoint(double seconds, double position) override
    {
        mvmplus::MvmCore* core = m_owner->core();
        m_owner->callScriptMethod(
            "onSeekPoint", { mvmplus::numberAtom(core, seconds), mvmplus::numberAtom(core, position) });
    }
    void onMetaData(double duration, int32_t width, int32_t height) override
    {
        mvmplus::MvmCore* core = m_owner->core();
        mvmplus::Toplevel* top = m_owner->toplevel();
        Atom info = top->objectClass()->newInstance();
        top->setPublicProperty(info, "duration", mvmplus::numberAtom(core, duration));
        top->setPublicProperty(info, "width", mvmplus::numberAtom(core, width));
        top->setPublicProperty(info, "height", mvmplus::numberAtom(core, height));
        m_owner->callScriptMethod("onMetaData", { info });
    }
    // The info object's metadata and XMP data are read from the stream again.
    void metadataReleased() override
    {
        m_owner->cachedMetaData = mvmplus::undefinedAtom;
        m_owner->cachedXmpData = mvmplus::undefinedAtom;
    }
    void callDataHandler(
        const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count, uint32_t timestampMs) override
    {
        mvmplus::MvmCore* core = m_owner->core();
        // The converted values stay where the collector sees them while the handler runs: kept in a
        // vector's memory alone, a new object could be freed by the next allocation.
        mvmplus::StackAtoms kept(core->gc(), static_cast<size_t>(count > 0 ? count : 0) + 2);
        std::vector<Atom> arguments = convertValues(kept, player, values, count);
        // Movies of content version 12 and later also hear the message as a "mediaTypeData" event:
        // the handler's name and its values, at the message's time.
        SecurityContext* context = m_owner->securityContext();
        const bool dataEvent = context && context->contentVersion() >= 12;
        Atom info = dataEvent ? dataEventInfo(kept, static_cast<size_t>(arguments.size()), name, arguments)
                              : mvmplus::undefinedAtom;
        m_owner->callScriptMethod(name, arguments);
        if (info != mvmplus::undefinedAtom)
            m_owner->dispatchNetDataEvent(core->internConstantString("mediaTypeData"), timestampMs / 1000.0, info);
    }
    void callHandler(const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count) override
    {
        mvmplus::StackAtoms kept(m_owner->core()->gc(), static_cast<size_t>(count > 0 ? count : 0) + 1);
        m_owner->callScriptMethod(name, convertValues(kept, player, values, count));
    }
    void deliverStatusObject(ClassicPlayer& player, ScriptObject* info) override
    {
        mvmplus::StackAtoms kept(m_owner->core()->gc(), 1);
        ScriptAtom value;
        value.setObjectRetained(info, player);
        kept[0] = mvmplus::scriptAtomToVmAtom(player, m_owner->toplevel(), value);
        value.release();
        m_owner->dispatchNetStatusInfo(kept[0]);
    }
    bool askPeerConnect(NetStreamApiPeer& subscriber, bool* refused) override
    {
        auto* other = dynamic_cast<ScriptStreamPeer*>(&subscriber);
        if (!other)
            return false;
        Atom answer = mvmplus::undefinedAtom;
        const bool ran = m_owner->callScriptMethod("onPeerConnect", { other->owner()->toAtom() }, &answer);
        if (refused)
            *refused = ran && answer == mvmplus::falseAtom;
        return true;
    }
    void addPeerStream(NetStreamApiPeer& subscriber) override
    {
        auto* other = dynamic_cast<ScriptStreamPeer*>(&subscriber);
        if (!other)
            return;
        if (!m_owner->peerStreams)
            m_owner->peerStreams = mvmplus::ArrayClass::of(m_owner->toplevel())->newArrayWithCapacity(0);
        m_owner->peerStreams->push(other->owner()->toAtom());
    }
    bool callServerHandler(
        const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count, ScriptAtom* result) override
    {
        mvmplus::StackAtoms kept(m_owner->core()->gc(), static_cast<size_t>(count > 0 ? count : 0) + 1);
        Atom answer = mvmplus::undefinedAtom;
        const bool ran = m_owner->callScriptMethod(name, convertValues(kept, player, values, count), &answer);
        kept[static_cast<size_t>(count > 0 ? count : 0)] = answer;
        if (ran && result) {
            mvmplus::VmToScriptVisited visited;
            mvmplus::vmAtomToScriptAtom(result, player, m_owner->toplevel(), answer, &visited);
        }
        return ran;
    }
    // With the AMF3 encoding the bodies are read by the net codec: AMF3 values become the script's
    // own values, wrapped.
    bool makeBodyDecoder(
        mvmplus::AmfCodecRef& decoder, ClassicPlayer& player, const uint8_t* body, uint32_t length) override
    {
        auto* connection = static_cast<NetConnectionObject*>(m_owner->connection.get());
        if (!connection || connection->objectEncoding < 3)
            return false;
        if (!m_codecHost)
            m_codecHost = std::make_unique<StreamCodecHost>(m_owner, player);
        mvmplus::AmfCodecRef::makeDecoder(
            decoder, m_owner->core()->gc(), m_owner, body, length, player, m_codecHost.get(), false);
        return true;
    }
    bool wrappedMember(ClassicPlayer& player, ScriptObject* wrapper, const char* name, ScriptAtom* out) override
    {
        Atom value = mvmplus::wrappedVmAtom(wrapper);
        if (!mvmplus::atomIsObject(value) || mvmplus::atomIsNullOrUndefined(value))
            return false;
        mvmplus::MvmCore* core = m_owner->core();
        mvmplus::Toplevel* top = m_owner->toplevel();
        mvmplus::String* key = core->internString(core->newStringUTF8(name, static_cast<int32_t>(std::strlen(name))));
        Atom member = mvmplus::undefinedAtom;
        mvmplus::ExceptionFrame frame(core);
        try {
            if (!mvmplus::atomObject(value)->hasAtomProperty(mvmplus::stringAtom(key)))
                return false;
            member = top->getPublicProperty(value, name);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            return false;
        }
        ScriptAtom converted;
        mvmplus::vmAtomToScriptAtom(&converted, player, top, member, nullptr);
        out->assign(converted);
        return true;
    }
    bool playComplete(double timeSeconds) override
    {
        mvmplus::MvmCore* core = m_owner->core();
        mvmplus::StackAtoms kept(core->gc(), 3);
        kept[0] = playCompleteObject();
        if (!mvmplus::atomIsObject(kept[0]) || mvmplus::atomIsNullOrUndefined(kept[0]))
            return false;
        const std::vector<Atom> arguments { kept[0] };
        Atom info = dataEventInfo(kept, 1, "onPlayStatus", arguments);
        m_owner->callScriptMethod("onPlayStatus", arguments);
        if (info != mvmplus::undefinedAtom)
            m_owner->dispatchNetDataEvent(core->internConstantString("mediaTypeData"), timeSeconds, info);
        return true;
    }

private:
    // The values in the script VM's form, kept in the first slots of kept.
    std::vector<Atom> convertValues(
        mvmplus::StackAtoms& kept, ClassicPlayer& player, const ScriptAtom* values, int32_t count)
    {
        std::vector<Atom> arguments;
        for (int32_t i = 0; i < count; ++i) {
            kept[static_cast<size_t>(i)] = mvmplus::scriptAtomToVmAtom(player, m_owner->toplevel(), values[i]);
            arguments.push_back(kept[static_cast<size_t>(i)]);
        }
        return arguments;
    }
    // The info object of a "mediaTypeData" event ("handler" and "args"), kept in the two slots from
    // slot; undefined when nobody listens.
    Atom dataEventInfo(mvmplus::StackAtoms& kept, size_t slot, const char* name, const std::vector<Atom>& arguments)
    {
        mvmplus::MvmCore* core = m_owner->core();
        mvmplus::Toplevel* top = m_owner->toplevel();
        if (!m_owner->willTrigger(core->internConstantString("mediaTypeData")))
            return mvmplus::undefinedAtom;
        mvmplus::ArrayObject* args = mvmplus::ArrayClass::of(top)->newArrayFromAtoms(
            static_cast<uint32_t>(arguments.size()), arguments.data());
        kept[slot] = args->toAtom();
        Atom info = top->objectClass()->newInstance();
        kept[slot + 1] = info;
        top->setPublicProperty(
            info, "handler", mvmplus::stringAtom(core->newStringUTF8(name, static_cast<int32_t>(std::strlen(name)))));
        top->setPublicProperty(info, "args", args->toAtom());
        return info;
    }
    // What the NetStream class's createOnPlayStatusCompleteObject answers; undefined when it throws.
    Atom playCompleteObject()
    {
        mvmplus::MvmCore* core = m_owner->core();
        PlayerToplevel* top = PlayerToplevel::of(m_owner);
        mvmplus::ClassClosure* streams = top ? top->apiClass(mvmplus::api::ClassNumber::NetStream) : nullptr;
        if (!streams)
            return mvmplus::undefinedAtom;
        Atom made = mvmplus::undefinedAtom;
        mvmplus::ExceptionFrame frame(core);
        try {
            Atom argv[1] = { streams->toAtom() };
            made = top->callObjectAtom(
                top->getPublicProperty(streams->toAtom(), "createOnPlayStatusCompleteObject"), 0, argv);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            made = mvmplus::undefinedAtom;
        }
        return made;
    }

    NetStreamObject* m_owner;
    std::unique_ptr<StreamCodecHost> m_codecHost;
};

// A transient older-model object of the connection (kind 15) over its core, as the dispatcher reads
// connections.
ScriptObject* connectionObjectFor(ClassicPlayer& classic, NetConnectionObject* connection)
{
    mvmplus::NetConnectionCore* core = connection && connection->peer ? connection->peer->core() : nullptr;
    if (!core)
        return nullptr;
    ScriptObject* object = ScriptObject::newScriptObject(classic, 0);
    object->setKind(kConnectionObjectKind);
    object->setNativeData(static_cast<StreamConnection*>(core));
    return object;
}

bool isCommandWithOptions(mvmplus::MvmCore* core, const std::vector<Atom>& arguments)
{
    if (arguments.size() < 4 || !mvmplus::atomIsString(arguments[1]))
        return false;
    mvmplus::String* name = mvmplus::atomString(arguments[1]);
    if (!name)
        return false;
    mvmplus::Utf8StringBuffer text(name);
    std::string command(text.data(), static_cast<size_t>(text.length()));
    (void)core;
    return command == "play2" || command == "loadMetadata";
}

class ProductStreamEngineLink final : public NetStreamEngineLink {
public:
    void attach(NetStreamObject* stream) override
    {
        ScriptStreamEngine* engine = ScriptStreamEngine::of(stream->core());
        auto* connection = static_cast<NetConnectionObject*>(stream->connection.get());
        if (!engine || !connection)
            return;
        ClassicPlayer& classic = engine->classic();
        ScriptObject* connectionObject = connectionObjectFor(classic, connection);
        if (!connectionObject)
            return;
        ScriptObject* peer = ScriptObject::newScriptObject(classic, 0);
        // The engine stream works in the context of the code that made the script stream.
        peer->setOwnSecurityContext(stream->securityContext());
        stream->legacyPeer = peer;
        ScriptAtom arguments[3] = { objectAtom(peer), objectAtom(connectionObject), ScriptAtom() };
        if (stream->peerId)
            arguments[2] = stringAtom(classic, stream->peerId->c_str());
        NativeCallInfo info;
        info.player = &classic;
        info.methodIndex = kConstructApi;
        info.argc = 3;
        info.args = arguments;
        info.thisAtom = objectAtom(peer);
        dispatchNetStreamCommand(&info);
        info.result.release();
        arguments[2].release();
        connectionObject->setNativeData(nullptr);
        NetStreamCore* core = netStreamOf(peer);
        if (!core || !core->isApiStream())
            return;
        auto* api = static_cast<NetStreamApiCore*>(core);
        stream->enginePeer = std::make_unique<ScriptStreamPeer>(stream);
        api->setPeer(stream->enginePeer.get());
        stream->engine = api;
        stream->engineAlive = api->alive;
        engine->addStream(api);
    }

    Atom invoke(NetStreamObject* stream, uint32_t method, const std::vector<Atom>& arguments) override
    {
        ScriptObject* peer = stream->legacyPeer.get();
        ScriptStreamEngine* engine = ScriptStreamEngine::of(stream->core());
        if (!peer || !engine)
            return mvmplus::undefinedAtom;
        ClassicPlayer& classic = engine->classic();
        mvmplus::Toplevel* top = stream->toplevel();
        const bool options
            = method == NetStreamEngineLink::kStreamCommand && isCommandWithOptions(stream->core(), arguments);
        std::vector<ScriptAtom> values(arguments.size());
        std::vector<ScriptObject*> transient;
        for (size_t i = 0; i < arguments.size(); ++i) {
            Atom value = arguments[i];
            BaseObjectRef object = mvmplus::atomIsObject(value) && !mvmplus::atomIsNullOrUndefined(value)
                ? mvmplus::atomObject(value)
                : nullptr;
            if (object && object == stream) {
                values[i].setObjectRetained(peer, classic);
            } else if (auto* other = dynamic_cast<NetStreamObject*>(object); other && other->legacyPeer) {
                values[i].setObjectRetained(other->legacyPeer.get(), classic);
            } else if (auto* connection = dynamic_cast<NetConnectionObject*>(object)) {
                ScriptObject* made = connectionObjectFor(classic, connection);
                if (made) {
                    values[i].setObjectRetained(made, classic);
                    transient.push_back(made);
                }
            } else {
                // The conversions' objects carry no count: the argument takes one, which the
                // release below drops.
                ScriptAtom converted;
                if (options && i == 3)
                    mvmplus::playOptionsToScriptAtom(&converted, classic, top, value);
                else
                    mvmplus::vmAtomToScriptAtom(&converted, classic, top, value, nullptr);
                values[i].assign(converted);
            }
        }
        NativeCallInfo info;
        info.player = &classic;
        info.methodIndex = int32_t(method);
        info.argc = int32_t(values.size());
        info.args = values.data();
        info.thisAtom = objectAtom(peer);
        dispatchNetStreamCommand(&info);
        Atom result = mvmplus::scriptAtomToVmAtom(classic, top, info.result);
        info.result.release();
        for (ScriptObject* made : transient)
            made->setNativeData(nullptr);
        for (ScriptAtom& value : values)
            value.release();
        return result;
    }

    void appendBytes(NetStreamObject* stream, std::vector<uint8_t> bytes) override
    {
        if (NetStreamCore* core = stream->engineStream())
            core->appendBytes(bytes.data(), uint32_t(bytes.size()));
    }

    void appendBytesAction(NetStreamObject* stream, const std::string& action) override
    {
        if (NetStreamCore* core = stream->engineStream())
            core->appendBytesAction(action.c_str());
    }

private:
    using BaseObjectRef = mvmplus::BaseObject*;
};

} // namespace

NetStreamObject* streamObjectOf(NetStreamCore* stream)
{
    auto* api = dynamic_cast<NetStreamApiCore*>(stream);
    auto* peer = api ? dynamic_cast<ScriptStreamPeer*>(api->peer()) : nullptr;
    return peer ? peer->owner() : nullptr;
}

// The script objects a service pass keeps alive: counted, so that no reap frees them, and traced
// exactly, so that no collection does.
class ScriptStreamEngine::KeepAliveList final : public tbgc::GCRoot {
public:
    static constexpr size_t kInitialCapacity = 128;

    explicit KeepAliveList(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
        m_kept.reserve(kInitialCapacity);
    }
    ~KeepAliveList() override
    {
        // At the collector's final teardown the objects may be gone already.
        if (gc()->isDestroyingAllObjects()) {
            for (auto& entry : m_kept)
                entry->forget();
        }
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const auto& entry : m_kept)
            gc->markObject(entry->get());
        return false;
    }
    void add(mvmplus::BaseObject* object)
    {
        if (object && !contains(object))
            m_kept.push_back(std::make_unique<tbgc::GCMember<mvmplus::BaseObject>>(object));
    }
    bool contains(const mvmplus::BaseObject* object) const
    {
        return std::any_of(
            m_kept.begin(), m_kept.end(), [object](const auto& entry) { return entry->get() == object; });
    }

private:
    std::vector<std::unique_ptr<tbgc::GCMember<mvmplus::BaseObject>>> m_kept;
};

ScriptStreamEngine::ScriptStreamEngine(PlayerMvmCore* core)
    : m_core(core)
    , m_classic(std::make_unique<ScriptClassicPlayer>(core))
{
    setStreamPlayerResolver(&resolveScriptStreamPlayer);
    if (CorePlayer* player = m_core->player()) {
        player->movieUnloadObservers().add(this);
        player->addMemoryFigureSource(this);
        player->netConnections().add(this);
    }
}

ScriptStreamEngine::~ScriptStreamEngine()
{
    if (CorePlayer* player = m_core->player()) {
        player->movieUnloadObservers().remove(this);
        player->removeMemoryFigureSource(this);
        player->netConnections().remove(this);
    }
    // The engine streams that still live end now: their older-model objects forget them.
    for (auto& [stream, alive] : m_streams) {
        if (!*alive)
            continue;
        if (stream->isApiStream())
            static_cast<NetStreamApiCore*>(stream)->setPeer(nullptr);
        stream->dispose();
        delete stream;
    }
    m_streams.clear();
    m_connections.clear();
    mvmplus::RtmpConnection::reapConnections(m_reaping, true);
    // Each waits for its host's sessions.
    m_reapingRtmfp.clear();
}

void ScriptStreamEngine::addMemoryFigures(TelemetryMemoryFigures& figures)
{
    double bytes = 0;
    for (const auto& [stream, alive] : m_streams) {
        if (!*alive)
            continue;
        for (int32_t kind = 0; kind < 3; ++kind)
            bytes += stream->bufferByteLength(kind, false);
        if (stream->mediaSource)
            bytes += double(stream->mediaSource->queuedBytes());
    }
    if (bytes > 0)
        figures.networkKB += static_cast<uint64_t>(bytes / 1024);
    int64_t messages = MediaMessage::liveBytes();
    if (messages > 0)
        figures.sharedStreamBytes += static_cast<uint64_t>(messages);
}

void ScriptStreamEngine::adoptClosedConnection(mvmplus::RtmpConnection* connection)
{
    if (!connection)
        return;
    connection->next = m_reaping;
    m_reaping = connection;
}

void ScriptStreamEngine::adoptClosedConnection(std::unique_ptr<mvmplus::RtmfpConnection> connection)
{
    if (connection)
        m_reapingRtmfp.push_back(std::move(connection));
}

size_t ScriptStreamEngine::closedConnectionCount() const
{
    size_t count = m_reapingRtmfp.size();
    for (const mvmplus::RtmpConnection* connection = m_reaping; connection; connection = connection->next)
        ++count;
    return count;
}

ScriptStreamEngine* ScriptStreamEngine::of(mvmplus::MvmCore* core)
{
    ApiEventDispatch* dispatch = ApiEventDispatch::of(dynamic_cast<PlayerMvmCore*>(core));
    return dispatch ? &dispatch->streamEngine() : nullptr;
}

ScriptStreamEngine* ScriptStreamEngine::ofLive(const mvmplus::MvmCore* core)
{
    ApiEventDispatch* dispatch = ApiEventDispatch::ofLiveCore(core);
    return dispatch ? dispatch->streamEngineIfMade() : nullptr;
}

ClassicPlayer& ScriptStreamEngine::classic() { return *m_classic; }

void ScriptStreamEngine::addConnection(mvmplus::NetConnectionCore* connection)
{
    if (connection && !hasConnection(connection))
        m_connections.push_back(connection);
    keepObjectsOf(connection);
}

void ScriptStreamEngine::removeConnection(mvmplus::NetConnectionCore* connection)
{
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
}

bool ScriptStreamEngine::hasConnection(const mvmplus::NetConnectionCore* connection) const
{
    return std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end();
}

void ScriptStreamEngine::addStream(NetStreamCore* stream)
{
    m_streams.erase(
        std::remove_if(m_streams.begin(), m_streams.end(), [](const auto& entry) { return !*entry.second; }),
        m_streams.end());
    m_streams.emplace_back(stream, stream->alive);
    keepObjectsOf(stream);
}

void ScriptStreamEngine::keepObjectsOf(mvmplus::NetConnectionCore* connection)
{
    if (!m_keepAlive || !connection)
        return;
    if (auto* bridged = dynamic_cast<BridgedConnectionCore*>(connection))
        m_keepAlive->add(bridged->connection());
    std::vector<NetStreamCore*> streams;
    {
        StreamLock held(connection->streamsLock);
        for (void* entry : connection->streams)
            streams.push_back(static_cast<NetStreamCore*>(entry));
    }
    for (NetStreamCore* stream : streams)
        keepObjectsOf(stream);
}

void ScriptStreamEngine::keepObjectsOf(NetStreamCore* stream)
{
    if (!m_keepAlive || !stream || !stream->isApiStream())
        return;
    if (auto* peer = dynamic_cast<ScriptStreamPeer*>(static_cast<NetStreamApiCore*>(stream)->peer()))
        m_keepAlive->add(peer->owner());
}

bool ScriptStreamEngine::service()
{
    // The connections of cores that went end on their own; those whose threads have ended go.
    if (m_reaping)
        mvmplus::RtmpConnection::reapConnections(m_reaping, false);
    std::erase_if(m_reapingRtmfp,
        [](const std::unique_ptr<mvmplus::RtmfpConnection>& connection) { return connection->finished(); });
    if (m_connections.empty())
        return false;
    // Everything the connections refer to stays alive while script runs inside the pass; the list
    // lets go of it when the pass ends.
    std::unique_ptr<KeepAliveList> keep = std::make_unique<KeepAliveList>(m_core->gc());
    KeepAliveList* outer = m_keepAlive;
    m_keepAlive = keep.get();
    struct Restore {
        KeepAliveList*& slot;
        KeepAliveList* saved;
        ~Restore() { slot = saved; }
    } restore { m_keepAlive, outer };
    const std::vector<mvmplus::NetConnectionCore*> connections = m_connections;
    for (mvmplus::NetConnectionCore* connection : connections)
        keepObjectsOf(connection);

    bool advanced = false;
    CorePlayer* player = m_core->player();
    for (mvmplus::NetConnectionCore* connection : connections) {
        // Script run by one step may close or replace a connection.
        if (!hasConnection(connection))
            continue;
        // Each connection is served in the security context of the code that made its object.
        auto* bridged = dynamic_cast<BridgedConnectionCore*>(connection);
        NetConnectionObject* object = bridged ? bridged->connection() : nullptr;
        std::optional<SecurityContextScope> scope;
        if (player && object && object->securityContext())
            scope.emplace(player->securityContexts(), object->securityContext());
        // A gateway connection posts the calls of the last frame; it has no transport of its own.
        if (connection->isRemoting) {
            connection->sendRemoting();
            continue;
        }
        {
            TelemetrySpan span(player ? player->telemetry() : nullptr, ".network.receive.command");
            connection->serviceTransport();
            if (!hasConnection(connection))
                continue;
            connection->processCommands();
        }
        if (!hasConnection(connection))
            continue;
        connection->deliverQueuedStatusCodes();
        if (!hasConnection(connection))
            continue;
        if (serviceConnectionStreams(*connection, player ? player->telemetry() : nullptr))
            advanced = true;
    }
    return advanced;
}

bool ScriptStreamEngine::hasLiveConnection() const
{
    return std::any_of(m_connections.begin(), m_connections.end(),
        [](const mvmplus::NetConnectionCore* connection) { return connection->hasLiveTransport(); });
}

void ScriptStreamEngine::onNetworkChanged()
{
    // A status handler may close or replace any connection.
    const std::vector<mvmplus::NetConnectionCore*> connections = m_connections;
    for (mvmplus::NetConnectionCore* connection : connections) {
        if (hasConnection(connection))
            connection->onNetworkChange(m_core->player() ? m_core->player()->networkMonitor() : nullptr);
    }
}

void ScriptStreamEngine::movieUnloaded(ScriptPlayer* movie)
{
    if (!movie)
        return;
    const std::vector<mvmplus::NetConnectionCore*> connections = m_connections;
    for (mvmplus::NetConnectionCore* connection : connections) {
        // Script run by a close may close or replace another connection.
        if (!hasConnection(connection))
            continue;
        auto* bridged = dynamic_cast<BridgedConnectionCore*>(connection);
        NetConnectionObject* object = bridged ? bridged->connection() : nullptr;
        SecurityContext* context = object ? object->securityContext() : nullptr;
        if (!context || context->getScriptPlayer() != movie || !object->peer)
            continue;
        std::pair<NetStreamCore*, std::shared_ptr<bool>> last;
        {
            StreamLock held(connection->streamsLock);
            if (!connection->streams.empty()) {
                auto* stream = static_cast<NetStreamCore*>(connection->streams.front());
                last = { stream, stream->alive };
            }
        }
        // The close of the invoke bridge (method 1), as the object's own close.
        object->peer->close();
        if (!last.first || !*last.second)
            continue;
        if (last.first->inStatusDispatch)
            last.first->closeDeferred = true;
        else
            last.first->close(false);
    }
}

NetStreamEngineLink* productStreamEngineLink()
{
    static ProductStreamEngineLink link;
    return &link;
}

} // namespace tapestry
