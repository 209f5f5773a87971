// lumen.net::NetStream: the stream's own state, its calls of the client, and the natives, which
// check their arguments and the stream's state before anything reaches the stream engine.

#include "runtime/api/natives/NetStreamObject.h"

#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStreamInfo.h"
#include "generated/api/ApiLibrary/NetStream.h"
#include "generated/api/ApiLibrary/Objects/NetStreamInfo.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/MicrophoneClass.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetMonitorObject.h"
#include "runtime/api/natives/NetStreamBridge.h"
#include "runtime/api/natives/PlayOptionsConversion.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamCamera.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamMicrophone.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

namespace tapestry {

namespace {

using mvmplus::Atom;

// Borrowed pointer to a link put in place of the product's own, or null to use the product's.
// Nothing here deletes it, so whoever installs a link must keep it alive while streams can still
// call through it.
NetStreamEngineLink* s_engineLink = nullptr;
// Holds the serial handed out last, so the first stream gets 1. It is one counter for the whole
// process rather than one per VM core, which is why it is atomic.
std::atomic<int32_t> s_lastSerial { 0 };

// 2^28 - 1 = 268435455, the largest value that fits 28 bits. After it nextStreamSerial goes back
// to 0.
constexpr int32_t kLargestSerial = (1 << 28) - 1;

// Compares byte by byte, so a length difference shows only after the loop. Used for status codes
// and for the play2 transition, where scripts may write any mix of cases.
bool sameTextIgnoringCase(const std::string& text, const char* other)
{
    size_t i = 0;
    for (; i < text.size() && other[i]; ++i) {
        // The casts matter: std::tolower is undefined for a negative value, which a byte of 0x80
        // or above would give where char is signed.
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    }
    // Both texts must end together. "stop" against "stopped" leaves the loop with i = 4 and
    // other[4] = 'p', so it is no match.
    return i == text.size() && !other[i];
}

} // namespace

// Passing null takes the installed link away again, and netStreamEngineLink then falls back to the
// product link.
void setNetStreamEngineLink(NetStreamEngineLink* link) { s_engineLink = link; }

// Asked again at each use rather than kept, so a link installed later also serves streams made
// before. Callers still test the result for null.
NetStreamEngineLink* netStreamEngineLink() { return s_engineLink ? s_engineLink : productStreamEngineLink(); }

// Gives a number without a lock. Serials are unique only until the counter wraps: after 268435455
// comes 0, then 1 again, so 0 is a possible serial and not a mark for "none".
int32_t nextStreamSerial()
{
    int32_t last = s_lastSerial.load();
    int32_t next;
    do {
        // A failed exchange loads the current value into last, so next is worked out afresh on
        // each round. If two threads both read 7, one stores 8, and the other sees its exchange
        // fail with last = 8 and takes 9.
        next = last >= kLargestSerial ? 0 : last + 1;
    } while (!s_lastSerial.compare_exchange_weak(last, next));
    return next;
}

// The serial is taken when the object is made, before NetStream_ctor checks its arguments, so a
// stream whose constructor throws has used one up. Undefined in the two caches means "not read
// yet", which NetStream_info_get tests for.
NetStreamObject::NetStreamObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , streamSerial(nextStreamSerial())
    , cachedMetaData(mvmplus::undefinedAtom)
    , cachedXmpData(mvmplus::undefinedAtom)
{
    captureCreationStack();
}

NetStreamObject::~NetStreamObject()
{
    // The engine stream may outlive this object (its peer goes with the collector): it tells
    // nothing more.
    if (engine && engineAlive && *engineAlive)
        engine->setPeer(nullptr);
    engine = nullptr;
    client = nullptr;
    connection = nullptr;
    legacyPeer = nullptr;
}

// The raw engine pointer can outlast the engine stream it names, so the shared flag is read before
// the pointer is handed out. Use this rather than the engine field, and expect null even on a
// stream whose constructor succeeded.
NetStreamCore* NetStreamObject::engineStream() const
{
    return engine && engineAlive && *engineAlive ? engine : nullptr;
}

// A null microphone is passed on as a null instance instead of being skipped, so the engine stream
// learns that its source was taken away. Without a live engine stream the call does nothing.
void NetStreamObject::attachMicrophone(MicrophoneObject* microphone)
{
    NetStreamCore* core = engineStream();
    if (!core)
        return;
    attachStreamMicrophone(*core, microphone ? microphone->instance() : nullptr);
}

// The last argument serves as both a flag and a value: -1 makes the flag false, while 0 makes it
// true with a time of 0. Nothing happens without a live engine stream.
void NetStreamObject::attachCamera(CameraObject* camera, int32_t snapshotMilliseconds)
{
    // A script stream given -1 asks for no snapshot.
    if (NetStreamCore* core = engineStream())
        attachStreamCamera(
            *core, camera ? camera->instance() : nullptr, snapshotMilliseconds != -1, snapshotMilliseconds);
}

bool NetStreamObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked on the first step only, and the base class gets the
    // cursor on each step. A new field that refers to a script object or atom has to be marked
    // here, or the collector may free what it refers to while the stream still uses it.
    if (cursor == 0) {
        gc->markObject(client.get());
        gc->markObject(connection.get());
        gc->markAtom(cachedMetaData);
        gc->markAtom(cachedXmpData);
        gc->markObject(legacyPeer.get());
        gc->markObject(peerStreams.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

bool NetStreamObject::callScriptMethod(const char* name, const std::vector<Atom>& arguments, Atom* result)
{
    // With no client set, the stream object itself is the target, which matches what
    // NetStream_client_get reports to scripts.
    mvmplus::BaseObject* target = client ? client.get() : this;
    // True only if the method really ran. The other outcomes of callClientMethod all come back as
    // false, and *result should then not be relied on.
    return callClientMethod(this, target, "NetStream", name, arguments, result) == ClientCall::Ran;
}

void NetStreamObject::dispatchRender()
{
    mvmplus::MvmCore* vm = core();
    mvmplus::String* type = vm->internConstantString("render");
    // Without a listener for the event, neither the exception frame nor an event object is made,
    // which keeps the call cheap when frames are shown often.
    if (!willTrigger(type))
        return;
    // The frame has to exist before the try block, and it is closed by endTryFrame on the normal
    // path or by beginCatchFrame on the throwing one. A listener's exception stops here and is
    // reported as uncaught, so it does not unwind into the caller.
    mvmplus::ExceptionFrame frame(vm);
    try {
        dispatchSimpleEvent(type, false, false);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(vm))
            player->handleUncaughtException(vm->currentException(), securityContext(), toplevel());
    }
}

// Puts both caches back to undefined when the code tells of a failed play, so that the next read
// of info takes them from the engine stream's kept bytes again. Other codes leave the caches
// alone. "netstream.play.failed" matches as well, since case is ignored.
void NetStreamObject::forgetCachedMetadataFor(const std::string& code)
{
    for (const char* failure : { "NetStream.Play.StreamNotFound", "NetStream.Play.Failed",
             "NetStream.Play.NoSupportedTrackFound", "NetStream.Play.FileStructureInvalid" }) {
        if (sameTextIgnoringCase(code, failure)) {
            cachedMetaData = mvmplus::undefinedAtom;
            cachedXmpData = mvmplus::undefinedAtom;
        }
    }
}

// Sends out an info object that was built elsewhere. True means the dispatch finished without a
// script exception, not that a listener was there to hear it.
bool NetStreamObject::dispatchNetStatusInfo(Atom info)
{
    return runReportingThrows([&] {
        // An info that is no object, or whose code is no string, is still dispatched; it only
        // skips the clearing of the caches. The code is read inside runReportingThrows because
        // reading a property can run script, which can throw.
        if (mvmplus::atomIsObject(info) && !mvmplus::atomIsNullOrUndefined(info)) {
            Atom code = toplevel()->getPublicProperty(info, "code");
            if (mvmplus::atomIsString(code))
                forgetCachedMetadataFor(mvmplus::utf8Text(mvmplus::atomString(code)));
        }
        dispatchNetStatusEvent(core()->internConstantString("netStatus"), false, false, info);
    });
}

bool NetStreamObject::dispatchNetStatus(const std::string& code, const std::string& level, const char* description,
    const std::vector<std::pair<std::string, double>>& extras)
{
    // Done before the dispatch, so a listener that reads info while handling a failure no longer
    // gets the metadata cached earlier.
    forgetCachedMetadataFor(code);
    mvmplus::MvmCore* vm = core();
    return runReportingThrows([&] {
        Atom infoAtom = toplevel()->objectClass()->newInstance();
        toplevel()->setPublicProperty(
            infoAtom, "code", mvmplus::stringAtom(vm->newStringUTF8(code.data(), static_cast<int32_t>(code.size()))));
        toplevel()->setPublicProperty(infoAtom, "level",
            mvmplus::stringAtom(vm->newStringUTF8(level.data(), static_cast<int32_t>(level.size()))));
        // A null description leaves the property off the info object altogether, so a script sees
        // it as undefined rather than as an empty string.
        if (description)
            toplevel()->setPublicProperty(infoAtom, "description",
                mvmplus::stringAtom(vm->newStringUTF8(description, static_cast<int32_t>(std::strlen(description)))));
        // The extras are set last and as numbers, so an extra that shares a name with one of the
        // properties above would replace it.
        for (const auto& [name, value] : extras)
            toplevel()->setPublicProperty(infoAtom, name.c_str(), mvmplus::numberAtom(vm, value));
        dispatchNetStatusEvent(vm->internConstantString("netStatus"), false, false, infoAtom);
    });
}

// Runs body as an entry into script from native code: a script exception is reported as uncaught
// and turned into false instead of reaching the caller. What body did before the throw stays done.
bool NetStreamObject::runReportingThrows(const std::function<void()>& body)
{
    mvmplus::MvmCore* vm = core();
    mvmplus::ExceptionFrame frame(vm);
    try {
        body();
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // On a core that is not a PlayerMvmCore there is nobody to report to, and the exception is
        // dropped.
        if (auto* player = dynamic_cast<PlayerMvmCore*>(vm))
            player->handleUncaughtException(vm->currentException(), securityContext(), toplevel());
        return false;
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::NetConnectionObject;
using tapestry::NetStreamObject;

namespace {

std::string streamUtf8(String* value)
{
    // Null and the empty string both come out as empty text. A caller that must tell them apart
    // tests the pointer first, as NetStream_ctor does with peerID.
    if (!value)
        return std::string();
    Utf8StringBuffer bytes(value);
    // Copied out because the conversion buffer ends with this function. The explicit length keeps
    // zero bytes inside the text from cutting it short.
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

// Error 2154 unless the constructor attached the stream.
void requireStream(NetStreamObject* self)
{
    if (!self->hasStream)
        self->toplevel()->throwError(tapestry::kErrorNetStreamInvalid);
}

NetConnectionObject* connectionOf(NetStreamObject* self)
{
    // The unchecked cast holds because NetStream_ctor stores a NetConnectionObject in this field.
    // Code that sets it must keep to that type. Null before the constructor has succeeded.
    return static_cast<NetConnectionObject*>(self->connection.get());
}

// The connection core of the stream's connection, or none.
mvmplus::NetConnectionCore* connectionCoreOf(NetStreamObject* self)
{
    NetConnectionObject* connection = connectionOf(self);
    return connection && connection->peer ? connection->peer->core() : nullptr;
}

bool onNullConnection(NetStreamObject* self)
{
    NetConnectionObject* connection = connectionOf(self);
    // The connection counts as a null connection when its URI is exactly the text "null". A
    // missing connection, peer or URI gives false.
    return connection && connection->peer && connection->peer->uri() && *connection->peer->uri() == "null";
}

// The sandbox check of a name played on a null connection; a refusal raises its SecurityError.
void checkPlayedName(NetStreamObject* self, const std::string& name)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // The context of the code that made the stream decides what it may load. The player's current
    // context stands in only when the stream has none.
    tapestry::SecurityContext* context = self->securityContext();
    if (!context && player)
        context = player->securityContexts().current();
    if (!player || !context)
        return;
    // The result is either kNavigationAllowed or the number of the error to raise, which is why
    // the same value goes into throwSecurityError below.
    int32_t decision = tapestry::checkNavigationUrl(name.c_str(), context, *player, tapestry::kOperationData, false);
    if (decision != tapestry::kNavigationAllowed) {
        const char* url = context->url().url();
        tapestry::PlayerToplevel::of(self)->throwSecurityError(decision, "NetStream.play", url ? url : "", name);
    }
}

// A numbered call of the stream engine runs in the security context of the code that made the
// stream, whichever code calls.
Atom forward(NetStreamObject* self, uint32_t method, const std::vector<Atom>& arguments)
{
    tapestry::NetStreamEngineLink* link = tapestry::netStreamEngineLink();
    // Without a link the call answers undefined, which peerText for one turns into null.
    if (!link)
        return undefinedAtom;
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // The scope is optional because it needs both a player and a context. When made, it lasts
    // until this function returns, so it covers the whole invoke, and its destructor then brings
    // back the caller's context, also when invoke throws.
    std::optional<tapestry::SecurityContextScope> scope;
    if (player && self->securityContext())
        scope.emplace(player->securityContexts(), self->securityContext());
    return link->invoke(self, method, arguments);
}

// A stream command of this stream with no responder.
void streamCommand(NetStreamObject* self, const char* command, const std::vector<Atom>& values)
{
    // The argument order is fixed: the stream, the command name, a null in the responder's place,
    // then the values. play("a", 2) therefore goes out as stream, "play", null, "a", 2000.
    std::vector<Atom> arguments { self->toAtom(), stringAtom(self->core()->internConstantString(command)),
        nullObjectAtom };
    arguments.insert(arguments.end(), values.begin(), values.end());
    forward(self, tapestry::NetStreamEngineLink::kStreamCommand, arguments);
}

} // namespace

void NetStream_ctor(NetStreamObject* self, NetConnectionObject* connection, String* peerID)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    // The checks go from the missing object, to one whose own constructor never gave it a peer, to
    // one that is not connected. Each throws, and a later check relies on the earlier ones having
    // passed.
    if (!connection)
        self->toplevel()->throwNullArgument("connection");
    if (!connection->peer)
        self->toplevel()->throwError(tapestry::kErrorNetConnectionInvalid);
    if (!connection->peer->isConnected())
        self->toplevel()->throwArgumentError(tapestry::kErrorNetConnectionNotConnected);
    // Over an established RTMFP connection the peer id names the stream's kind (a peer, a group, a
    // direct publisher...) and must be given; otherwise the stream is a stream of the server: no
    // peer id, or the default.
    // A connected connection over RTMFP is established for its script: its host marks itself
    // established on the connection's thread only after the connect answer was handled here, so
    // the answer's own listeners may come first.
    mvmplus::NetConnectionCore* connectionCore = connection->peer->core();
    const bool rtmfp = connectionCore && connectionCore->rtmfp();
    // Over RTMFP a missing peer id is refused, with the text "null" filled into the message. An id
    // that is given is not examined further here.
    if (rtmfp && !peerID)
        top->throwPlayerError(mvmplus::kClassArgumentError, tapestry::kErrorConnectionFailed, { "null" });
    if (peerID) {
        std::string id = streamUtf8(peerID);
        bool group = id.size() >= 2 && (id[0] == 'G' || id[0] == 'g') && id[1] == ':';
        // Without RTMFP the id has to be exactly "connectToQDX", in this case and spelling. A
        // group id such as "G:abc" is refused, and so is any other text.
        if (!rtmfp && (group || id != "connectToQDX"))
            top->throwPlayerError(mvmplus::kClassArgumentError, tapestry::kErrorConnectionFailed, { id.c_str() });
        self->peerId = id;
    }
    // Reached only when all checks have passed, so a constructor that threw leaves hasStream unset
    // and later calls raise error 2154. The fields are filled in before attach because the link is
    // given nothing but the stream object.
    self->connection = connection;
    self->hasStream = true;
    // With no link the stream still counts as constructed but has no engine stream. That is why
    // the natives below test engineStream() as well as calling requireStream.
    if (tapestry::NetStreamEngineLink* link = tapestry::netStreamEngineLink())
        link->attach(self);
    // Comes last, so monitors are told of a stream that is already attached and usable.
    if (tapestry::NetMonitorRegistry* monitors = tapestry::NetMonitorRegistry::of(self->core()))
        monitors->notifyStreamCreated(self, self->securityContext());
}

void NetStream_onResult(NetStreamObject* self, int32_t streamId)
{
    requireStream(self);
    self->streamId = streamId;
    // The server's answer to "createStream": the engine stream and its channels take the id.
    forward(self, tapestry::NetStreamEngineLink::kStreamIdResult, { self->toAtom(), mvmplus::integerAtom(streamId) });
}

void NetStream_dispose(NetStreamObject* self)
{
    requireStream(self);
    // Ends the state in which appendBytes is accepted, and lets go of the cached metadata.
    // hasStream stays set, so calls on a disposed stream do not raise error 2154 because of this.
    self->dataGeneration = false;
    self->cachedMetaData = undefinedAtom;
    self->cachedXmpData = undefinedAtom;
}

void NetStream_play(NetStreamObject* self, Atom* rest, uint32_t restCount)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    if (restCount == 0)
        top->checkArgumentCount(0, 1);
    requireStream(self);
    // A connection that has lost its core makes play a silent no-op: no error is raised and no
    // command is sent.
    if (!connectionCoreOf(self))
        return;
    bool local = onNullConnection(self);
    tapestry::SecurityContext* context = self->securityContext();
    // The null string atom also passes atomIsString, so it has to be ruled out separately.
    bool named = atomIsString(rest[0]) && rest[0] != nullStringAtom;
    // On a null connection, content below version 10 has its first argument checked in string form
    // whatever its type. From version 10 on only a real string is checked, which lets play(null)
    // through to start data generation.
    if (local && ((context && context->contentVersion() < 10) || named)) {
        std::string name = streamUtf8(atomToString(self->core(), rest[0]));
        // Tested ahead of the sandbox check so that this scheme gets its own error. Either refusal
        // throws, so the command further down is not sent.
        if (mvmplus::hasUrlPrefix(name, "asfunction:"))
            top->throwPlayerError(mvmplus::kClassSecurityError, tapestry::kErrorAsfunctionNetworking, { name.c_str() });
        checkPlayedName(self, name);
    }
    std::vector<Atom> values;
    values.push_back(rest[0]);
    // Scripts give the start and the length in seconds and the command carries milliseconds: 2.5
    // becomes 2500 and -2 becomes -2000. An argument the script left out is left out of the
    // command too, not replaced by a default.
    if (restCount > 1)
        values.push_back(numberAtom(self->core(), atomToNumber(rest[1]) * 1000));
    if (restCount > 2)
        values.push_back(numberAtom(self->core(), atomToNumber(rest[2]) * 1000));
    // The fourth argument goes on unconverted. Arguments after it are dropped.
    if (restCount > 3)
        values.push_back(rest[3]);
    // A null name on a null connection makes the stream generate its data from appended bytes.
    if (local)
        self->dataGeneration = atomIsNullOrUndefined(rest[0]) || rest[0] == nullStringAtom;
    // Sent after dataGeneration has been settled, so whatever the command sets off already sees
    // the stream in its new mode.
    streamCommand(self, "play", values);
}

void NetStream_play2(NetStreamObject* self, NetStreamPlayOptionsObject* param)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    if (!param)
        top->checkArgumentCount(0, 1);
    // reinterpret_cast does not adjust the pointer, so this relies on the options object having
    // its BaseObject at the very start.
    Atom options = reinterpret_cast<BaseObject*>(param)->toAtom();
    // With no stream name, a "stop" transition included, there is nothing to play.
    Atom name = self->toplevel()->getPublicProperty(options, "streamName");
    // This return comes before requireStream, so options without a name raise no error even on a
    // stream that was never attached.
    if (!atomIsString(name) || name == nullStringAtom)
        return;
    requireStream(self);
    if (!connectionCoreOf(self))
        return;
    Atom transition = self->toplevel()->getPublicProperty(options, "transition");
    // Case is ignored, so "STOP" counts as well. A null or missing transition is not a stop.
    bool stop = atomIsString(transition) && transition != nullStringAtom
        && tapestry::sameTextIgnoringCase(streamUtf8(atomString(transition)), "stop");
    // A stop transition passes without the check of its name. For any other transition, or none, a
    // refused name throws before the command is sent.
    if (onNullConnection(self) && !stop)
        checkPlayedName(self, streamUtf8(atomToString(self->core(), name)));
    // The options object travels whole as the command's single value, unlike play, which takes its
    // arguments apart.
    streamCommand(self, "play2", { options });
}

// Preloading reads the data messages embedded in a file played on a null connection (its
// metadata and cue points) before any of it plays.
void NetStream_preloadEmbeddedData(NetStreamObject* self, NetStreamPlayOptionsObject* param)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    if (!param)
        top->checkArgumentCount(0, 1);
    Atom options = reinterpret_cast<BaseObject*>(param)->toAtom();
    requireStream(self);
    if (!connectionCoreOf(self))
        return;
    // Preloading works only on a null connection. Elsewhere the call is an error, not a silent
    // no-op like the missing core just above.
    if (!onNullConnection(self))
        self->toplevel()->throwError(tapestry::kErrorCallOutOfSequence);
    // Marked before the command goes out, so the engine stream already expects a metadata load
    // when the command arrives.
    if (tapestry::NetStreamCore* engine = self->engineStream())
        engine->loadMetadataPending = true;
    streamCommand(self, "loadMetadata", { options });
}

namespace {

// The value of a kept data message (its name, then the value), read as a script value; undefined
// when there is none or it does not read.
Atom keptDataValue(NetStreamObject* self, const std::vector<uint8_t>& body)
{
    if (body.empty())
        return undefinedAtom;
    mvmplus::MvmCore* vm = self->core();
    Atom value = undefinedAtom;
    mvmplus::ExceptionFrame frame(vm);
    try {
        mvmplus::ByteArrayBuffer input(self->toplevel());
        input.write(body.data(), static_cast<uint32_t>(body.size()));
        // The name is an AMF0 string, which starts with the type byte 2, so a 0 in front cannot
        // belong to it and is stepped over. The body 0, 2, 0, 10, "onMetaData", value is read from
        // position 1.
        input.setPosition(body[0] == 0 ? 1 : 0);
        mvmplus::AmfDeserializer reader(self->toplevel(), &input);
        // Reads the name only to move past it. Without this call the name would be returned as the
        // value.
        reader.readAmf0Value();
        value = input.bytesAvailable() ? reader.readAmf0Value() : undefinedAtom;
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // A body that is cut short or malformed counts as having no value. As undefined also means
        // "not read yet", NetStream_info_get will try again at the next read.
        value = undefinedAtom;
    }
    return value;
}

} // namespace

// The stream's statistics as a NetStreamInfo: the kept metadata and XMP data fetched once (again
// after a failed play cleared them), the byte meters by kind (8 audio, 9 video, 18 data), the queues'
// bytes and lengths with what is still pending, the round trip and the loss rates the stream keeps;
// live in zero-buffer mode, else unless the stream plays a recording.
mvmplus::api::generated::NetStreamInfoObject* NetStream_info_get(NetStreamObject* self)
{
    requireStream(self);
    tapestry::NetStreamCore* stream = self->engineStream();
    // An attached stream whose engine stream is gone gives null here rather than an error.
    if (!stream)
        return nullptr;
    mvmplus::MvmCore* vm = self->core();
    // The store goes through the barrier because the collector may already have traced this object
    // in a running collection. A plain assignment could then leave the new value unmarked and have
    // it freed while still in the cache.
    if (self->cachedMetaData == undefinedAtom)
        mvmplus::atomStoreBarrier(vm->gc(), self, &self->cachedMetaData, keptDataValue(self, stream->metaDataBytes));
    if (self->cachedXmpData == undefinedAtom)
        mvmplus::atomStoreBarrier(vm->gc(), self, &self->cachedXmpData, keptDataValue(self, stream->xmpDataBytes));
    tapestry::StreamStatistics& meters = stream->statistics;
    bool recorded;
    {
        // The lock is held just long enough to copy the one flag. It must be free again before the
        // atoms and the info object are made below, since construct can run script.
        tapestry::StreamLock held(stream->bufferManager.lock);
        recorded = stream->bufferManager.recorded;
    }
    const bool live = stream->zeroBufferMode || !recorded;
    auto number = [vm](double value) { return mvmplus::numberAtom(vm, value); };
    auto text = [vm](const std::string& value) {
        // Empty text becomes a null string, so scripts read null for a URI or play URL that is not
        // known.
        return value.empty() ? mvmplus::nullStringAtom
                             : mvmplus::stringAtom(vm->newStringUTF8(value.data(), static_cast<int32_t>(value.size())));
    };
    // The values are handed over by position, so their order must match the parameters of the
    // NetStreamInfo constructor. Moving or inserting one shifts the meaning of those after it.
    const Atom arguments[] = { number(double(meters.bytesPerSecond(0))), number(double(meters.byteCount(0))),
        number(double(meters.maxBytesPerSecond())), number(double(meters.bytesPerSecond(8))),
        number(double(meters.byteCount(8))), number(double(meters.bytesPerSecond(9))),
        number(double(meters.byteCount(9))), number(double(meters.bytesPerSecond(18))),
        number(double(meters.byteCount(18))), number(meters.playbackBytesPerSecond()), number(stream->droppedFrames),
        number(stream->bufferByteLength(0, true)), number(stream->bufferByteLength(1, true)),
        number(stream->bufferByteLength(2, true)), number(stream->bufferLength(0, true)),
        number(stream->bufferLength(1, true)), number(stream->bufferLength(2, true)), number(stream->srtt()),
        number(stream->lossRate(8)), number(stream->lossRate(9)),
        self->cachedMetaData == undefinedAtom ? mvmplus::nullObjectAtom : self->cachedMetaData,
        self->cachedXmpData == undefinedAtom ? mvmplus::nullObjectAtom : self->cachedXmpData,
        text(stream->connectionUri), text(stream->playUrl), live ? mvmplus::trueAtom : mvmplus::falseAtom };
    mvmplus::ClassClosure* cls = tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::NetStreamInfo);
    // One slot more than the 25 arguments, because slot 0 holds the class itself. The count given
    // to construct leaves that slot out: 25, not 26.
    mvmplus::StackAtoms argv(vm->gc(), std::size(arguments) + 1);
    argv[0] = cls->toAtom();
    for (size_t i = 0; i < std::size(arguments); ++i)
        argv[i + 1] = arguments[i];
    Atom made = cls->construct(static_cast<int32_t>(std::size(arguments)), argv.data());
    return static_cast<mvmplus::api::generated::NetStreamInfoObject*>(mvmplus::atomObject(made));
}

tapestry::SoundTransformObject* NetStream_soundTransform_get(NetStreamObject* self)
{
    // Starts with default values, which are what a script sees until it has set a transform. The
    // object is built from this local copy, so changing its properties does not alter the stream
    // until it is assigned back.
    tapestry::SoundTransformRecord record;
    requireStream(self);
    if (self->sound)
        record = *self->sound;
    return tapestry::SoundTransformObject::create(tapestry::PlayerToplevel::of(self), record);
}

void NetStream_soundTransform_set(NetStreamObject* self, tapestry::SoundTransformObject* sndTransform)
{
    // Assigning null is ignored and keeps the transform in force. This comes before the stream
    // check, so it raises nothing on an unattached stream either.
    if (!sndTransform)
        return;
    requireStream(self);
    self->sound = sndTransform->toRecord();
}

bool NetStream_checkPolicyFile_get(NetStreamObject* self)
{
    requireStream(self);
    return self->checkPolicyFile;
}

void NetStream_checkPolicyFile_set(NetStreamObject* self, bool state)
{
    requireStream(self);
    self->checkPolicyFile = state;
}

// Answers without a stream check, so a script can read client, and set it, even when the
// constructor failed to attach the stream.
Atom NetStream_client_get(NetStreamObject* self) { return self->client ? self->client->toAtom() : self->toAtom(); }

void NetStream_client_set(NetStreamObject* self, Atom object)
{
    if (!atomIsObject(object) || atomIsNullOrUndefined(object))
        self->toplevel()->throwTypeError(mvmplus::kErrorInvalidParameter);
    BaseObject* value = atomObject(object);
    // The stream as its own client is stored as null. The getter and callScriptMethod both read
    // null as the stream itself, so the script sees no difference and the object holds no
    // reference to itself.
    self->client = value == self ? nullptr : value;
}

uint32_t NetStream_objectEncoding_get(NetStreamObject* self)
{
    requireStream(self);
    // The encoding comes from the connection if there is one, else from the default set on the
    // NetConnection class, else it is AMF3.
    if (NetConnectionObject* connection = connectionOf(self))
        return connection->objectEncoding;
    if (auto* top = dynamic_cast<tapestry::PlayerToplevel*>(self->toplevel()); top && top->apiClasses()) {
        if (auto* cls = dynamic_cast<tapestry::NetConnectionClass*>(top->apiClass(ClassNumber::NetConnection)))
            return cls->m_defaultObjectEncoding;
    }
    return tapestry::NetConnectionClass::kAmf3;
}

ArrayObject* NetStream_peerStreams_get(NetStreamObject* self)
{
    return tapestry::presentEntries(self->toplevel(), self->peerStreams.get());
}

namespace {

// ArgumentError 2126 unless the stream's connection is connected (no connection counts as none).
void requireConnectedConnection(NetStreamObject* self)
{
    // Runs first, so an unattached stream raises 2154 and not 2126.
    requireStream(self);
    NetConnectionObject* connection = connectionOf(self);
    if (!connection || !connection->peer || !connection->peer->isConnected())
        self->toplevel()->throwArgumentError(tapestry::kErrorNetConnectionNotConnected);
}

// The text of a peer property of the stream engine (340 far id, 341 near nonce, 342 far nonce);
// null when it gives none.
String* peerText(NetStreamObject* self, uint32_t method)
{
    requireConnectedConnection(self);
    Atom value = forward(self, method, {});
    // Must come before the conversion, which would otherwise turn an absent value into text
    // instead of a null string.
    if (atomIsNullOrUndefined(value))
        return nullptr;
    return atomToString(self->core(), value);
}

// Sample access is a setting of peer-to-peer streams on an established peer-to-peer connection;
// no stream here is one.
void requirePeerStream(NetStreamObject* self)
{
    requireConnectedConnection(self);
    // Reached only with a connected connection, and it throws in turn, so no caller gets past
    // requirePeerStream.
    self->toplevel()->throwArgumentError(tapestry::kErrorNetStreamInvalid);
}

// The engine's reliability setting of a kind (its "set by script" mark beside it).
struct ReliabilityField {
    // Pointers to members let one getter and one setter serve audio, video and data. The value and
    // its mark must belong to the same kind, which the three constants below pair up.
    int32_t tapestry::NetStreamCore::*value;
    bool tapestry::NetStreamCore::*setByScript;
};
constexpr ReliabilityField kAudioReliability { &tapestry::NetStreamCore::audioReliable,
    &tapestry::NetStreamCore::audioReliableSet };
constexpr ReliabilityField kVideoReliability { &tapestry::NetStreamCore::videoReliable,
    &tapestry::NetStreamCore::videoReliableSet };
constexpr ReliabilityField kDataReliability { &tapestry::NetStreamCore::dataReliable,
    &tapestry::NetStreamCore::dataReliableSet };

bool reliability(NetStreamObject* self, ReliabilityField field)
{
    requireStream(self);
    tapestry::NetStreamCore* engine = self->engineStream();
    // The setting is an integer in the engine, and anything but 0 reads as reliable. Without a
    // live engine stream the answer is false.
    return engine && engine->*field.value != 0;
}

void setReliability(NetStreamObject* self, ReliabilityField field, bool reliable)
{
    requireStream(self);
    if (tapestry::NetStreamCore* engine = self->engineStream()) {
        engine->*field.value = reliable ? 1 : 0;
        // Set on each assignment, even when the script assigns the value already there, so the
        // engine can tell a script's choice from its own default. Without a live engine stream the
        // assignment is lost.
        engine->*field.setByScript = true;
    }
}

} // namespace

namespace {

// A multicast tuning property (0 push neighbour limit ... 5 availability send-to-all) lives in the
// peer-to-peer side's property store of the stream; a connection without one keeps nothing and
// reads 0.
double multicastProperty(NetStreamObject* self, int32_t index)
{
    // The check is the effect a script can notice: reading one of these properties raises an error
    // unless the stream is attached and its connection is connected.
    requireConnectedConnection(self);
    (void)index;
    return 0;
}

void setMulticastProperty(NetStreamObject* self, int32_t index, double value)
{
    // An assignment goes through the same check as a read, so it can raise an error even though
    // the value itself is not kept.
    requireConnectedConnection(self);
    (void)index;
    (void)value;
}

} // namespace

double NetStream_multicastPushNeighborLimit_get(NetStreamObject* self) { return multicastProperty(self, 0); }

void NetStream_multicastPushNeighborLimit_set(NetStreamObject* self, double neighbors)
{
    setMulticastProperty(self, 0, neighbors);
}

double NetStream_multicastWindowDuration_get(NetStreamObject* self) { return multicastProperty(self, 1); }

void NetStream_multicastWindowDuration_set(NetStreamObject* self, double seconds)
{
    setMulticastProperty(self, 1, seconds);
}

double NetStream_multicastRelayMarginDuration_get(NetStreamObject* self) { return multicastProperty(self, 2); }

void NetStream_multicastRelayMarginDuration_set(NetStreamObject* self, double seconds)
{
    setMulticastProperty(self, 2, seconds);
}

double NetStream_multicastAvailabilityUpdatePeriod_get(NetStreamObject* self) { return multicastProperty(self, 3); }

void NetStream_multicastAvailabilityUpdatePeriod_set(NetStreamObject* self, double seconds)
{
    setMulticastProperty(self, 3, seconds);
}

double NetStream_multicastFetchPeriod_get(NetStreamObject* self) { return multicastProperty(self, 4); }

void NetStream_multicastFetchPeriod_set(NetStreamObject* self, double seconds)
{
    setMulticastProperty(self, 4, seconds);
}

bool NetStream_multicastAvailabilitySendToAll_get(NetStreamObject* self) { return multicastProperty(self, 5) != 0; }

void NetStream_multicastAvailabilitySendToAll_set(NetStreamObject* self, bool value)
{
    // The shared setter takes numbers, so the flag crosses as 1 or 0, and the getter above reads
    // anything but 0 as true.
    setMulticastProperty(self, 5, value ? 1.0 : 0.0);
}

String* NetStream_farID_get(NetStreamObject* self) { return peerText(self, tapestry::kGetFarID); }

String* NetStream_nearNonce_get(NetStreamObject* self) { return peerText(self, tapestry::kGetNearNonce); }

String* NetStream_farNonce_get(NetStreamObject* self) { return peerText(self, tapestry::kGetFarNonce); }

bool NetStream_audioReliable_get(NetStreamObject* self) { return reliability(self, kAudioReliability); }

void NetStream_audioReliable_set(NetStreamObject* self, bool reliable)
{
    setReliability(self, kAudioReliability, reliable);
}

bool NetStream_videoReliable_get(NetStreamObject* self) { return reliability(self, kVideoReliability); }

void NetStream_videoReliable_set(NetStreamObject* self, bool reliable)
{
    setReliability(self, kVideoReliability, reliable);
}

bool NetStream_dataReliable_get(NetStreamObject* self) { return reliability(self, kDataReliability); }

void NetStream_dataReliable_set(NetStreamObject* self, bool reliable)
{
    setReliability(self, kDataReliability, reliable);
}

bool NetStream_audioSampleAccess_get(NetStreamObject* self)
{
    requirePeerStream(self);
    // Not reached, since requirePeerStream throws on both of its paths. The return only satisfies
    // the signature.
    return false;
}

void NetStream_audioSampleAccess_set(NetStreamObject* self, bool) { requirePeerStream(self); }

bool NetStream_videoSampleAccess_get(NetStreamObject* self)
{
    requirePeerStream(self);
    return false;
}

void NetStream_videoSampleAccess_set(NetStreamObject* self, bool) { requirePeerStream(self); }

bool NetStream_useHardwareDecoder_get(NetStreamObject* self)
{
    requireStream(self);
    tapestry::NetStreamCore* engine = self->engineStream();
    return engine && engine->allowHardwareDecode;
}

// The decoder is chosen at the first play: until then the setting is open.
void NetStream_useHardwareDecoder_set(NetStreamObject* self, bool allowed)
{
    requireStream(self);
    tapestry::NetStreamCore* engine = self->engineStream();
    if (!engine)
        return;
    // Once the first play has happened, assigning throws even if the value would not change. A
    // stream without an engine stream has already returned by now and raises nothing.
    if (!engine->firstPlay)
        self->toplevel()->throwError(tapestry::kErrorCallOutOfSequence);
    engine->allowHardwareDecode = allowed;
}

// The jitter buffer belongs to a stream over a server connection; a stream without one has none.
bool NetStream_useJitterBuffer_get(NetStreamObject* self)
{
    requireStream(self);
    tapestry::NetStreamCore* engine = self->engineStream();
    return engine && engine->usesJitterBuffer();
}

void NetStream_useJitterBuffer_set(NetStreamObject* self, bool on)
{
    requireStream(self);
    if (tapestry::NetStreamCore* engine = self->engineStream())
        engine->setUseJitterBuffer(on);
}

void NetStream_appendBytes(NetStreamObject* self, ByteArrayObject* bytes)
{
    requireStream(self);
    // dataGeneration is turned on by play with a null name on a null connection. A stream in any
    // other state and a missing byte array raise the same TypeError.
    if (!self->dataGeneration || !bytes)
        self->toplevel()->throwTypeError(mvmplus::kErrorInvalidParameter);
    const ByteArrayBuffer& buffer = bytes->buffer();
    // The bytes are copied because the script keeps its ByteArray and may change or clear it right
    // after the call. The copy is then moved into the link, which becomes its owner.
    std::vector<uint8_t> copy;
    try {
        copy.assign(buffer.data(), buffer.data() + buffer.length());
    } catch (const std::bad_alloc&) {
        // When the copy cannot be allocated, the call ends with nothing appended and no script
        // error.
        return;
    }
    if (tapestry::NetStreamEngineLink* link = tapestry::netStreamEngineLink())
        link->appendBytes(self, std::move(copy));
}

void NetStream_appendBytesAction(NetStreamObject* self, String* netStreamAppendBytesAction)
{
    requireStream(self);
    if (!self->dataGeneration || !netStreamAppendBytesAction)
        self->toplevel()->throwTypeError(mvmplus::kErrorInvalidParameter);
    std::string action = streamUtf8(netStreamAppendBytesAction);
    // Only these three names are accepted, and here case does matter: "resetbegin" is refused. An
    // unknown action therefore never reaches the link.
    if (action != "resetBegin" && action != "resetSeek" && action != "endSequence")
        self->toplevel()->throwTypeError(mvmplus::kErrorInvalidParameter);
    if (tapestry::NetStreamEngineLink* link = tapestry::netStreamEngineLink())
        link->appendBytesAction(self, action);
}

generated::VideoStreamSettingsObject* NetStream_videoStreamSettings_get(NetStreamObject*) { return nullptr; }

void NetStream_videoStreamSettings_set(NetStreamObject*, generated::VideoStreamSettingsObject*) { }

Atom NetStream_invoke(NetStreamObject* self, uint32_t index, Atom* rest, uint32_t restCount)
{
    // Answers undefined on an unattached stream instead of raising error 2154 as requireStream
    // would.
    if (!self->hasStream)
        return undefinedAtom;
    return forward(self, index, std::vector<Atom>(rest, rest + restCount));
}

Atom NetStream_invokeWithArgsArray(NetStreamObject* self, uint32_t index, ArrayObject* args)
{
    // A null array counts as no arguments.
    uint32_t count = args ? args->getLength() : 0;
    // The extra slot keeps the block from being empty when there are no arguments. It is not
    // passed on, since the call below gives count and not count + 1.
    StackAtoms values(self->core()->gc(), count + 1);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = args->getUintProperty(i);
    return NetStream_invoke(self, index, values.data(), count);
}

} // namespace mvmplus::api::native
