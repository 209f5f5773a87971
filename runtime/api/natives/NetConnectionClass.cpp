// lumen.net::NetConnection: the class-level state (its accessors are in ApiFieldAccessors.cpp), the
// peer that carries the connection, and the natives.

#include "runtime/api/natives/NetConnectionClass.h"

#include "runtime/api/natives/NetGroupObject.h"
#include "runtime/api/natives/NetStreamBridge.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/RemotingRequest.h"
#include "runtime/api/natives/ResponderObject.h"
#include "runtime/api/natives/ScriptValueBridge.h"

#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/NetConnection.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/ServerStreamEvents.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/VmNetConnectionCore.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace tapestry {

namespace {

using mvmplus::Atom;
using mvmplus::String;

// The length goes along with the pointer, so the text is not measured by a terminating zero.
String* newString(mvmplus::MvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// One AMF0 value's bytes as a script value (one behind the AMF3 switch marker read as AMF3); raises
// what the reader raises.
Atom readAmf0Atom(mvmplus::Toplevel* toplevel, const std::vector<uint8_t>& value)
{
    constexpr uint8_t kAmf3Switch = 0x11;
    mvmplus::ByteArrayBuffer input(toplevel);
    if (!value.empty())
        input.write(value.data(), static_cast<uint32_t>(value.size()));
    // The bytes 11 06 03 61 are read from position 1 as the AMF3 string "a"; 02 00 01 61 is read
    // from position 0, its type marker included, as the same string in AMF0. An empty value goes
    // to the AMF0 reader with nothing to read.
    const bool amf3 = !value.empty() && value[0] == kAmf3Switch;
    input.setPosition(amf3 ? 1 : 0);
    mvmplus::AmfDeserializer reader(toplevel, &input);
    return amf3 ? reader.readAmf3Value() : reader.readAmf0Value();
}

} // namespace

// Bytes that do not read raise a script exception, so a caller that runs with no script below it
// needs an ExceptionFrame of its own, as dispatchGroupStatus has.
Atom decodeCommandValue(mvmplus::Toplevel* toplevel, const std::vector<uint8_t>& value)
{
    return readAmf0Atom(toplevel, value);
}

// Writes what decodeCommandValue reads back: the switch byte goes in front of an AMF3 value by
// hand, since the reader chooses the format from the first byte. A new serializer is made per
// call, so values encoded one after another stay independent of each other.
std::vector<uint8_t> encodeCommandValue(mvmplus::Toplevel* toplevel, Atom value, bool amf3)
{
    mvmplus::ByteArrayBuffer output(toplevel);
    if (amf3) {
        const uint8_t amf3Switch = 0x11;
        output.write(&amf3Switch, 1);
    }
    {
        // The writer ends with this block, before the finished bytes are copied out.
        mvmplus::AmfSerializer writer(toplevel, &output);
        if (amf3)
            writer.writeAmf3Value(value);
        else
            writer.writeAmf0Value(value);
    }
    return std::vector<uint8_t>(output.data(), output.data() + output.length());
}

NetConnectionClass::NetConnectionClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
}

// An owner without a security context, or a context without a final URL, gives an empty string;
// NetConnection_connect passes that on to normalizeUrl as the base.
std::string ScriptConnectionHost::movieUrl()
{
    SecurityContext* context = m_owner->securityContext();
    const char* url = context ? context->getFinalUrl() : nullptr;
    return url ? std::string(url) : std::string();
}

// A connection whose core belongs to no player answers false, because a remoting request needs the
// player that ScriptConnectionOwner::player looks up the same way.
bool ScriptConnectionHost::remotingAvailable() { return PlayerMvmCore::corePlayerFromObject(m_owner) != nullptr; }

namespace {

// What a remoting request keeps of a script NetConnection: its player through its VM core, its own
// security context.
class ScriptConnectionOwner final : public RemotingRequestOwner {
public:
    explicit ScriptConnectionOwner(NetConnectionObject* connection)
        : m_connection(connection)
    {
    }
    tbgc::RCObject* object() override { return m_connection; }
    CorePlayer* player() override { return PlayerMvmCore::corePlayerFromObject(m_connection); }
    SecurityContext* context() override { return m_connection->securityContext(); }

private:
    // A plain pointer, which keeps nothing alive by itself; object() is how the request gets at
    // the counted object to hold.
    NetConnectionObject* m_connection;
};

} // namespace

bool ScriptConnectionHost::postRemotingRequest(mvmplus::RemotingConnection& batch, const std::vector<uint8_t>& packet)
{
    return RemotingRequest::start(std::make_unique<ScriptConnectionOwner>(m_owner), batch, packet);
}

// Null when the connection's core has no player, so the caller must be ready to go without a
// registry.
tapestry::ThreadRegistry* ScriptConnectionHost::connectionThreads()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_owner);
    return player ? &player->threads() : nullptr;
}

ScriptConnectionPeer::ScriptConnectionPeer(NetConnectionObject* owner, tbgc::GC* gc)
    : ConnectionPeer(gc, nullptr)
    , m_owner(owner)
    , m_host(owner)
{
    // The base class is constructed before m_host exists, so it starts with a null host and is
    // given the real one here, once the members are built.
    setHost(&m_host);
}

bool ScriptConnectionPeer::onStatus(const mvmplus::ConnectionStatus& status)
{
    // A connection that closed, whoever closed it, tells each of its groups' closing first.
    if (status.code == "NetConnection.Connect.Closed")
        discardNetGroups(m_owner);
    // False means an exception reached dispatchNetStatus, which has then already passed it to the
    // player's uncaught-exception handling; it does not tell whether a listener was there.
    return m_owner->dispatchNetStatus(status);
}

mvmplus::NetConnectionCore* ScriptConnectionPeer::createCore() { return new BridgedConnectionCore(gc(), m_owner); }

// m_vm is kept beside m_connection because detachScriptObject clears the connection, while the
// destructor still needs the VM to find the engine this core was added to.
BridgedConnectionCore::BridgedConnectionCore(tbgc::GC* gc, NetConnectionObject* connection)
    : NetConnectionCore(gc, nullptr)
    , m_connection(connection)
    , m_vm(connection ? connection->core() : nullptr)
    , m_responders(std::make_unique<PendingResponders>(gc))
{
    if (ScriptStreamEngine* engine = ScriptStreamEngine::of(connection ? connection->core() : nullptr))
        engine->addConnection(this);
}

// Marking the connection from the core keeps it reachable for as long as the core is traced and
// attached; after detachScriptObject there is nothing left to mark.
bool BridgedConnectionCore::gcTrace(tbgc::GC* gc)
{
    if (m_connection)
        gc->markObject(m_connection);
    return false;
}

BridgedConnectionCore::~BridgedConnectionCore()
{
    // The RTMP or RTMFP connection goes first, to the player's reaping list while the engine lives
    // (its threads end on their own), else once its threads have ended.
    if (ScriptStreamEngine* engine = ScriptStreamEngine::ofLive(m_vm)) {
        engine->adoptClosedConnection(releaseTransport());
        engine->adoptClosedConnection(releaseRtmfpTransport());
        engine->removeConnection(this);
    } else {
        detachTransport();
    }
}

BridgedConnectionCore::PendingResponders::~PendingResponders()
{
    // At the collector's final teardown the responders may be gone already.
    if (gc()->isDestroyingAllObjects()) {
        // forget drops a pointer without touching the object behind it. On the other path the
        // entries are destroyed still holding their objects and let them go in the ordinary way.
        for (auto& entry : kept)
            entry->forget();
    }
}

// A script may drop its Responder right after the call, leaving this list as the one thing that
// holds it. It stays marked until releaseResponder takes its entry out.
bool BridgedConnectionCore::PendingResponders::gcTrace(tbgc::GC* gc)
{
    for (const auto& entry : kept)
        gc->markObject(entry->get());
    return false;
}

void BridgedConnectionCore::keepResponder(void* responder)
{
    // One entry is added per call, without looking for duplicates: a responder used for two calls
    // has two entries, and the first release leaves the second in force. The entries are allocated
    // one by one, so when the vector grows it moves pointers and the GCMembers stay where they
    // are.
    if (responder)
        m_responders->kept.push_back(
            std::make_unique<tbgc::GCMember<mvmplus::BaseObject>>(static_cast<mvmplus::BaseObject*>(responder)));
}

void BridgedConnectionCore::releaseResponder(void* responder)
{
    auto& kept = m_responders->kept;
    auto found = std::find_if(kept.begin(), kept.end(),
        [responder](const auto& entry) { return entry->get() == static_cast<mvmplus::BaseObject*>(responder); });
    // Erases a single entry, the counterpart of one keepResponder. A pointer that was not kept,
    // null included, matches nothing and changes nothing.
    if (found != kept.end())
        kept.erase(found);
}

int32_t BridgedConnectionCore::addStreamResponder(ScriptObject* responder)
{
    // The number is taken before the responder is looked at, so the caller gets a valid
    // transaction even when there is no object behind the responder; in that case no pending call
    // is recorded for it.
    const int32_t transaction = takeCallNumber();
    Atom wrapped = mvmplus::wrappedVmAtom(responder);
    if (!mvmplus::atomIsObject(wrapped) || mvmplus::atomIsNullOrUndefined(wrapped))
        return transaction;
    mvmplus::BaseObject* object = mvmplus::atomObject(wrapped);
    // The kept entry is what the collector sees, so it is made before the object goes into
    // pendingCalls.
    keepResponder(object);
    pendingCalls.push_front(mvmplus::PendingCall { object, transaction });
    return transaction;
}

bool BridgedConnectionCore::deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value)
{
    // The void pointer must have been made from a BaseObject pointer, as addStreamResponder and
    // NetConnection_invoke do, or the cast back would give a wrong address. An object that is not
    // a ResponderObject, or one without a function for this kind of answer, ends in false.
    auto* target = dynamic_cast<ResponderObject*>(static_cast<mvmplus::BaseObject*>(responder));
    mvmplus::BaseObject* function = target ? (isResult ? target->resultFunction() : target->statusFunction()) : nullptr;
    if (!function)
        return false;
    mvmplus::MvmCore* vm = target->core();
    Atom argument = mvmplus::undefinedAtom;
    mvmplus::ExceptionFrame frame(vm);
    try {
        argument = readAmf0Atom(target->toplevel(), value);
        // The frame follows a fixed pattern in this file: endTryFrame as the last step of a try
        // that succeeded, beginCatchFrame as the first step of the handler.
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // An answer that does not read as a value reaches the responder as undefined.
        argument = mvmplus::undefinedAtom;
    }
    // The call stands outside the try, so an exception from the responder's function is not
    // mistaken for an unreadable answer.
    return invokeResponder(target, function, argument);
}

// Runs a method the server named and leaves its encoded result in answer. The return value says
// whether the method ran; answer can be empty even then, when the method returned undefined or its
// result could not be encoded.
bool BridgedConnectionCore::callMethodByPath(
    const std::string& name, const std::vector<std::vector<uint8_t>>& arguments, std::vector<uint8_t>& answer)
{
    answer.clear();
    NetConnectionObject* connection = m_connection;
    // Names with a slash, such as "a/b", are refused here before any argument is decoded.
    if (!connection || name.empty() || name.find('/') != std::string::npos)
        return false;
    mvmplus::MvmCore* vm = connection->core();
    // The values stay where the collector sees them until the call has run.
    mvmplus::StackAtoms values(vm->gc(), arguments.size() + 1);
    // Filling the slots first is what makes a failed read harmless to the rest. If the second of
    // three values does not read, the method still gets three arguments: the first value,
    // undefined, undefined.
    for (size_t i = 0; i <= arguments.size(); ++i)
        values[i] = mvmplus::undefinedAtom;
    {
        // Values from the first that does not read on reach the method as undefined.
        mvmplus::ExceptionFrame frame(vm);
        try {
            for (size_t i = 0; i < arguments.size(); ++i)
                values[i] = readAmf0Atom(connection->toplevel(), arguments[i]);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
    }
    const std::vector<Atom> list(values.data(), values.data() + arguments.size());
    Atom result = mvmplus::undefinedAtom;
    // The null target makes callScriptMethod choose: the client object if one is set, else the
    // connection itself.
    bool ran = connection->callScriptMethod(name.c_str(), list, nullptr, &result);
    // The result goes into the last slot before it is encoded, since encoding allocates and the
    // collector must still find it.
    values[arguments.size()] = result;
    // m_connection is tested again because the method that just ran may have led to
    // detachScriptObject, which clears it.
    if (ran && result != mvmplus::undefinedAtom && m_connection) {
        mvmplus::ExceptionFrame frame(vm);
        try {
            answer = encodeCommandValue(connection->toplevel(), result, false);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            // Bytes from a failed encoding are not passed on, and the method still counts as run.
            answer.clear();
        }
    }
    return ran;
}

bool BridgedConnectionCore::clientHasProperty(const std::string& name)
{
    NetConnectionObject* connection = m_connection;
    if (!connection)
        return false;
    // The same choice of target as in callScriptMethod, so the answer is about the object a server
    // call would reach.
    mvmplus::BaseObject* target = connection->client ? connection->client.get() : connection;
    mvmplus::MvmCore* vm = connection->core();
    bool found = false;
    mvmplus::ExceptionFrame frame(vm);
    try {
        // A property that exists with the value undefined counts as absent, and so does one whose
        // read throws; a property holding null counts as present.
        found = connection->toplevel()->getPublicProperty(target->toAtom(), name.c_str()) != mvmplus::undefinedAtom;
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
    return found;
}

mvmplus::RemotingConnection* BridgedConnectionCore::createRemotingCall(const std::string& gatewayUrl)
{
    return new mvmplus::BridgedRemotingConnection(this, gatewayUrl);
}

void BridgedConnectionCore::onStreamControl(int16_t event, uint32_t streamId, std::optional<uint32_t> value)
{
    dispatchServerStreamEvent(*this, event, streamId, value, capabilities);
}

bool BridgedConnectionCore::routeToStream(uint32_t streamId, tapestry::MediaMessage* message)
{
    return receiveServerMessage(*this, streamId, message);
}

bool BridgedConnectionCore::routeToStreamObject(void* stream, tapestry::MediaMessage* message)
{
    return receiveStreamMessage(*this, stream, message);
}

// Makes the stream for a peer by constructing a script NetStream over this connection, then marks
// its engine stream as a peer's. Null comes back when the script object is detached, the
// construction throws, or the new stream has not joined this core.
void* BridgedConnectionCore::makePeerStream(uint32_t streamId)
{
    PlayerToplevel* top = m_connection ? PlayerToplevel::of(m_connection) : nullptr;
    mvmplus::ClassClosure* streamClass = top ? top->apiClass(mvmplus::api::ClassNumber::NetStream) : nullptr;
    if (!streamClass)
        return nullptr;
    mvmplus::MvmCore* vm = m_connection->core();
    NetStreamObject* made = nullptr;
    mvmplus::ExceptionFrame frame(vm);
    try {
        // Slot 0 is the class as receiver and is not counted; the 2 below covers the connection
        // and the "LocalPublisher" argument.
        mvmplus::Atom argv[3] = { streamClass->toAtom(), m_connection->toAtom(),
            mvmplus::stringAtom(vm->internConstantString("LocalPublisher")) };
        made = dynamic_cast<NetStreamObject*>(mvmplus::atomObject(streamClass->construct(2, argv)));
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        made = nullptr;
    }
    NetStreamCore* stream = made ? made->engineStream() : nullptr;
    if (!stream)
        return nullptr;
    {
        // The constructor is expected to have entered the stream in this core's list. The lock
        // covers just the search, so it is free again before the stream is set up.
        StreamLock held(streamsLock);
        if (std::find(streams.begin(), streams.end(), stream) == streams.end())
            return nullptr;
    }
    stream->isPeerStream = true;
    // The id is stored in several places: the stream, its outgoing channels and its publish queue.
    // All must be given the same value, since setting streamId alone does not reach the others.
    stream->streamId = streamId;
    for (auto& channel : stream->outgoingChannels)
        channel->setStreamId(streamId);
    stream->publishQueue.setStreamId(streamId);
    // Undone by peerStreamGone, which clears the waiting state of a peer that leaves.
    setWaiting(stream, true);
    // Carries the script object over to peerStreamBound, which takes it once. Making another peer
    // stream before that replaces it.
    m_madePeerStream = made;
    return stream;
}

void BridgedConnectionCore::peerStreamBound(void* stream)
{
    NetStreamObject* object = m_madePeerStream;
    // Cleared before the checks, so a call for a different stream also uses up the remembered
    // object and a later call cannot pick up an old one.
    m_madePeerStream = nullptr;
    if (!m_connection || !object || object->engineStream() != stream)
        return;
    // The array is made with the first peer; until then the member is null, which presentEntries
    // and peerStreamGone both accept.
    if (!m_connection->unconnectedPeerStreams)
        m_connection->unconnectedPeerStreams
            = mvmplus::ArrayClass::of(m_connection->toplevel())->newArrayWithCapacity(0);
    m_connection->unconnectedPeerStreams->push(object->toAtom());
    // The event is queued after the push, so a handler that reads unconnectedPeerStreams finds the
    // new stream in it.
    queuePeerEvent("NetStream.Connect.Success", "status", stream, static_cast<NetStreamCore*>(stream)->streamId);
}

bool BridgedConnectionCore::streamHasScriptObject(void* stream)
{
    // The base is asked first: the pointer is cast to a stream and used only after the base has
    // accepted it.
    return mvmplus::NetConnectionCore::streamHasScriptObject(stream)
        && streamObjectOf(static_cast<NetStreamCore*>(stream)) != nullptr;
}

// Reports a group's or stream's status on the connection, with the subject as a field of the info
// object; dispatchGroupStatus, by contrast, fires on the group itself. The kind decides what
// subject points to, so the two must agree. A kind other than "group" and "stream" gives false.
bool BridgedConnectionCore::dispatchSubjectStatus(
    const mvmplus::ConnectionStatus& status, const std::string& kind, void* subject)
{
    // No subject status is sent while inStatus holds; the false tells the caller that nothing was
    // dispatched.
    if (!m_connection || inStatus())
        return false;
    if (kind == "group") {
        if (!groupHasScriptObject(subject))
            return false;
        auto* group = static_cast<NetGroupObject*>(subject);
        NetGroupStatusScope running(group);
        return m_connection->dispatchNetStatus(status, group->toAtom(), "group");
    }
    NetStreamObject* object = kind == "stream" ? streamObjectOf(static_cast<NetStreamCore*>(subject)) : nullptr;
    if (!object)
        return false;
    return m_connection->dispatchNetStatus(status, object->toAtom());
}

bool BridgedConnectionCore::groupHasScriptObject(void* group)
{
    // The pointer is read as a NetGroupObject with no check of its type, so it must point to one
    // that still exists. A group that belongs to another connection, or whose connection member is
    // empty, does not count as this core's.
    return group && m_connection && static_cast<NetGroupObject*>(group)->connection.get() == m_connection;
}

void BridgedConnectionCore::dispatchGroupStatus(
    void* group, const mvmplus::ConnectionStatus& status, const std::vector<mvmplus::StatusValue>& values)
{
    if (!groupHasScriptObject(group))
        return;
    auto* target = static_cast<NetGroupObject*>(group);
    // A close the handler asks for runs once it returned.
    NetGroupStatusScope running(target);
    mvmplus::MvmCore* vm = target->core();
    mvmplus::Toplevel* toplevel = target->toplevel();
    mvmplus::ExceptionFrame frame(vm);
    try {
        Atom infoAtom = toplevel->objectClass()->newInstance();
        toplevel->setPublicProperty(infoAtom, "code", mvmplus::stringAtom(newString(vm, status.code)));
        toplevel->setPublicProperty(infoAtom, "level", mvmplus::stringAtom(newString(vm, status.level)));
        for (const auto& [name, value] : status.extras)
            toplevel->setPublicProperty(infoAtom, name.c_str(), mvmplus::stringAtom(newString(vm, value)));
        // Typed values are set after the string extras, so a value with the same name replaces the
        // extra. A Number stays a number, a Boolean is true for anything but 0, and other kinds
        // are decoded from their command bytes.
        for (const mvmplus::StatusValue& value : values) {
            Atom atom = mvmplus::undefinedAtom;
            if (value.kind == mvmplus::StatusValue::Kind::Number)
                atom = mvmplus::numberAtom(vm, value.number);
            else if (value.kind == mvmplus::StatusValue::Kind::Boolean)
                atom = value.number != 0 ? mvmplus::trueAtom : mvmplus::falseAtom;
            else
                atom = decodeCommandValue(toplevel, value.value);
            toplevel->setPublicProperty(infoAtom, value.name.c_str(), atom);
        }
        target->dispatchNetStatusEvent(vm->internConstantString("netStatus"), false, false, infoAtom);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(vm))
            player->handleUncaughtException(vm->currentException(), m_connection->securityContext(), toplevel);
    }
}

void BridgedConnectionCore::dispatchStreamStatus(
    void* stream, const mvmplus::ConnectionStatus& status, const std::vector<mvmplus::StatusValue>& values)
{
    std::vector<StatusExtra> extras;
    // StatusExtra is filled from a name and a number, so values of the other kinds are passed
    // over.
    for (const mvmplus::StatusValue& value : values) {
        if (value.kind == mvmplus::StatusValue::Kind::Number)
            extras.push_back({ value.name, value.number });
    }
    static_cast<NetStreamCore*>(stream)->sendStatus(
        status.code.c_str(), status.level.c_str(), nullptr, nullptr, nullptr, extras);
}

// Removes the script traces of a peer stream that went: from the connection's list, from the lists
// of the publishers here, and from the engine's subscribers. A stream without a script object
// leaves at once.
void BridgedConnectionCore::peerStreamGone(void* stream)
{
    auto* gone = static_cast<NetStreamCore*>(stream);
    NetStreamObject* object = streamObjectOf(gone);
    if (!object)
        return;
    const Atom atom = object->toAtom();
    auto forget = [atom](mvmplus::ArrayObject* list) {
        const uint32_t length = list ? list->getLength() : 0;
        for (uint32_t i = 0; i < length; ++i) {
            // The slot is overwritten with undefined instead of being cut out, so indexes and
            // length stay as they are during the loop. presentEntries leaves such slots out when
            // it copies a list.
            if (list->getUintProperty(i) == atom)
                list->setUintProperty(i, mvmplus::undefinedAtom);
        }
    };
    if (m_connection)
        forget(m_connection->unconnectedPeerStreams.get());
    // The publisher it subscribed to lets it go: its list, and the engine's fan-out.
    std::vector<NetStreamCore*> publishers;
    {
        // Publishers are collected under the lock and worked on after it is released, so the
        // script arrays are changed without holding up other users of the streams list.
        StreamLock held(streamsLock);
        for (void* entry : streams) {
            auto* candidate = static_cast<NetStreamCore*>(entry);
            if (candidate && candidate != gone && candidate->isDirectPublisher)
                publishers.push_back(candidate);
        }
    }
    for (NetStreamCore* publisher : publishers) {
        if (NetStreamObject* owner = streamObjectOf(publisher))
            forget(owner->peerStreams.get());
    }
    NetStreamCore::dropSubscriber(*gone);
    // A peer that went waits for no publisher either.
    setWaiting(gone, false);
}

int32_t BridgedConnectionCore::peerStreamCount()
{
    // Counts under the lock; null entries in the list are passed over.
    StreamLock held(streamsLock);
    return int32_t(std::count_if(streams.begin(), streams.end(),
        [](void* entry) { return entry && static_cast<NetStreamCore*>(entry)->isPeerStream; }));
}

int32_t BridgedConnectionCore::objectEncoding()
{
    // While attached, the script object's current setting applies, so a change made before
    // connecting is seen at once. Afterwards it is the value detachScriptObject saved.
    return m_connection ? static_cast<int32_t>(m_connection->objectEncoding) : m_fallbackEncoding;
}

void BridgedConnectionCore::detachScriptObject()
{
    NetConnectionCore::detachScriptObject();
    // The encoding is copied before the pointer is cleared, since objectEncoding has no other
    // source from then on. A second call finds no connection and leaves the saved value alone.
    if (m_connection) {
        m_fallbackEncoding = static_cast<int32_t>(m_connection->objectEncoding);
        m_connection = nullptr;
    }
}

NetConnectionObject::NetConnectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    captureCreationStack();
    // The class default is read once, at construction, so changing it later affects new
    // connections and not this one. Outside a player's toplevel, or before its API classes exist,
    // the member keeps its initial value.
    if (auto* top = dynamic_cast<PlayerToplevel*>(toplevel()); top && top->apiClasses()) {
        if (auto* cls = dynamic_cast<NetConnectionClass*>(top->apiClass(mvmplus::api::ClassNumber::NetConnection)))
            objectEncoding = cls->m_defaultObjectEncoding;
    }
    peer = std::make_unique<ScriptConnectionPeer>(this, core()->gc());
}

NetConnectionObject::~NetConnectionObject()
{
    // The peer's release tears its core down first.
    peer.reset();
    client = nullptr;
}

bool NetConnectionObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // These members are marked on the first step; later cursor values concern the base class's
    // part alone.
    if (cursor == 0) {
        gc->markObject(client.get());
        gc->markObject(unconnectedPeerStreams.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

// Builds the info object and fires netStatus on the connection. Fields without content are left
// off, so script reads them as undefined: a status with no extras, subject, description or details
// has just code and level.
bool NetConnectionObject::dispatchNetStatus(
    const mvmplus::ConnectionStatus& status, Atom stream, const char* subjectField)
{
    mvmplus::MvmCore* vm = core();
    mvmplus::ExceptionFrame frame(vm);
    try {
        Atom infoAtom = toplevel()->objectClass()->newInstance();
        toplevel()->setPublicProperty(infoAtom, "code", mvmplus::stringAtom(newString(vm, status.code)));
        toplevel()->setPublicProperty(infoAtom, "level", mvmplus::stringAtom(newString(vm, status.level)));
        for (const auto& [name, value] : status.extras)
            toplevel()->setPublicProperty(infoAtom, name.c_str(), mvmplus::stringAtom(newString(vm, value)));
        // Set after the extras, as description and details are, so these fields win over an extra
        // of the same name.
        if (stream != mvmplus::undefinedAtom)
            toplevel()->setPublicProperty(infoAtom, subjectField, stream);
        if (!status.description.empty())
            toplevel()->setPublicProperty(
                infoAtom, "description", mvmplus::stringAtom(newString(vm, status.description)));
        if (!status.details.empty())
            toplevel()->setPublicProperty(infoAtom, "details", mvmplus::stringAtom(newString(vm, status.details)));
        dispatchNetStatusEvent(vm->internConstantString("netStatus"), false, false, infoAtom);
        frame.endTryFrame();
        // True says that the dispatch ended without an exception; what the dispatch itself
        // returned is not looked at.
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(vm))
            player->handleUncaughtException(vm->currentException(), securityContext(), toplevel());
        return false;
    }
}

// Calls a named method on target and sorts the outcome: Missing when the property is undefined or
// no object, Ran when the call returned, Threw when the lookup or the call raised. A throw does
// not pass on to the caller; it becomes an asyncError event on source, which may be a different
// object from target.
ClientCall callClientMethod(EventDispatcherObject* source, mvmplus::BaseObject* target, const char* className,
    const char* name, const std::vector<Atom>& arguments, Atom* result)
{
    if (result)
        *result = mvmplus::undefinedAtom;
    mvmplus::MvmCore* vm = source->core();
    ClientCall outcome = ClientCall::Missing;
    mvmplus::ExceptionFrame frame(vm);
    try {
        // Called from the stream or connection engine with no script running, the name is read as
        // the target's own code reads its members, and the method then runs as its own code (both
        // under their block's API version: the player's default would not see a member a newer
        // block declares).
        Atom function = mvmplus::undefinedAtom;
        {
            std::optional<mvmplus::MethodFrame> lookup;
            // A target class without an init method gets no lookup frame, and the name is then
            // read in whatever context is current. The frame ends with the block, before the
            // method's own is entered.
            if (mvmplus::MethodEnv* init = target->vtable()->init())
                lookup.emplace(vm, init);
            function = source->toplevel()->getPublicProperty(target->toAtom(), name);
        }
        if (function != mvmplus::undefinedAtom && mvmplus::atomIsObject(function)) {
            // Slot 0 is the target as "this" and is left out of the count: two arguments take
            // three slots, and the call is told 2.
            mvmplus::StackAtoms argv(vm->gc(), arguments.size() + 1);
            argv[0] = target->toAtom();
            for (size_t i = 0; i < arguments.size(); ++i)
                argv[i + 1] = arguments[i];
            TelemetrySpan span(vm->telemetry(), ".mw.mvmbridgecallback");
            std::optional<mvmplus::MethodFrame> code;
            // The optional keeps the frame in place until after the call; a function without a
            // method environment of its own runs without one.
            if (mvmplus::MethodEnv* env = mvmplus::atomObject(function)->functionMethodEnv())
                code.emplace(vm, env);
            Atom value = mvmplus::atomObject(function)->call(static_cast<int32_t>(arguments.size()), argv.data());
            if (result)
                *result = value;
            outcome = ClientCall::Ran;
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // The thrown value is sent with the event, so a listener can see the original error beside
        // the formatted text. In a core that is not a player's, the text is null.
        Atom thrown = vm->currentException() ? vm->currentException()->atom() : mvmplus::undefinedAtom;
        auto* player = dynamic_cast<PlayerMvmCore*>(vm);
        String* text = player ? player->formatErrorMessage(kErrorCallbackInvocationFailed,
                           { vm->newStringLatin1(className), vm->newStringLatin1(name) })
                              : nullptr;
        source->dispatchAsyncErrorEvent(vm->internConstantString("asyncError"), false, false, text, thrown);
        outcome = ClientCall::Threw;
    }
    return outcome;
}

// Without a target, or with the connection itself as target, the call goes to the client if one is
// set; another target is used as given. Missing and Threw both come back as false.
bool NetConnectionObject::callScriptMethod(
    const char* name, const std::vector<Atom>& arguments, mvmplus::BaseObject* target, Atom* result)
{
    bool redirected = false;
    if (!target || target == this) {
        target = this;
        if (client) {
            target = client.get();
            redirected = true;
        }
    }
    ClientCall outcome = callClientMethod(this, target, "NetConnection", name, arguments, result);
    // A client "close" that is missing, or that threw, leaves the closing to the connection.
    if (outcome != ClientCall::Ran && redirected) {
        // The name is compared without regard to case, so "Close" closes too. The cast to unsigned
        // char is needed because tolower is undefined for negative values, which bytes above 127
        // can be as plain char.
        std::string lower(name);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "close" && peer)
            peer->close();
    }
    return outcome == ClientCall::Ran;
}

// Copies a list without its null and undefined entries: [a, undefined, b] gives [a, b], and a null
// list gives an empty array. Since the result is a new array, what script does to it leaves the
// kept list unchanged.
mvmplus::ArrayObject* presentEntries(mvmplus::Toplevel* toplevel, mvmplus::ArrayObject* kept)
{
    mvmplus::ArrayObject* out = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    const uint32_t length = kept ? kept->getLength() : 0;
    for (uint32_t i = 0; i < length; ++i) {
        Atom entry = kept->getUintProperty(i);
        if (!mvmplus::atomIsNullOrUndefined(entry))
            out->push(entry);
    }
    return out;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::NetConnectionObject;
using tapestry::ScriptConnectionPeer;

namespace {

// Script values as the values of a command sent to the server, each on its own: AMF0, or the AMF3
// switch followed by AMF3.
std::vector<std::vector<uint8_t>> netConnectionCommandValues(
    NetConnectionObject* self, const Atom* values, uint32_t count, bool amf3)
{
    std::vector<std::vector<uint8_t>> encoded;
    // The callers finish this before they hand the command to the peer or core, so a value that
    // raises while being encoded stops the whole command and nothing of it is sent.
    for (uint32_t i = 0; i < count; ++i)
        encoded.push_back(tapestry::encodeCommandValue(self->toplevel(), values[i], amf3));
    return encoded;
}

mvmplus::ConnectionPeer& requirePeer(NetConnectionObject* self)
{
    // throwError leaves by exception, so the dereference below is reached with a peer in place.
    if (!self->peer)
        self->toplevel()->throwError(tapestry::kErrorNetConnectionInvalid);
    return *self->peer;
}

bool isConnected(NetConnectionObject* self) { return requirePeer(self).isConnected(); }

void requireConnected(NetConnectionObject* self)
{
    // A missing peer counts as not connected here and raises the ArgumentError, where requirePeer
    // would raise a different error.
    if (!self->peer || !self->peer->isConnected())
        self->toplevel()->throwArgumentError(tapestry::kErrorNetConnectionNotConnected);
}

String* propertyText(NetConnectionObject* self, int32_t method)
{
    // Asked first, so an unconnected object raises instead of answering null. Null is left to mean
    // that the connection has no such property text.
    requireConnected(self);
    std::optional<std::string> text = requirePeer(self).propertyText(method);
    if (!text)
        return nullptr;
    return self->core()->newStringUTF8(text->data(), static_cast<int32_t>(text->size()));
}

std::string utf8Of(String* value)
{
    // Null and the empty string come out alike, so a caller that must tell them apart tests the
    // pointer first, as NetConnection_connect does.
    if (!value)
        return std::string();
    mvmplus::Utf8StringBuffer bytes(value);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

} // namespace

bool NetConnection_connected_get(NetConnectionObject* self) { return isConnected(self); }

String* NetConnection_uri_get(NetConnectionObject* self)
{
    const std::optional<std::string>& uri = requirePeer(self).uri();
    if (!uri)
        return nullptr;
    return self->core()->newStringUTF8(uri->data(), static_cast<int32_t>(uri->size()));
}

// Checks the URL, then has the peer connect, and turns its answer into script errors. A null
// command skips the URL checks and reaches the peer as an empty optional, which is not the same as
// an empty URL.
void NetConnection_connect(NetConnectionObject* self, String* command, Atom* rest, uint32_t restCount)
{
    std::optional<std::string> url;
    if (command) {
        url = utf8Of(command);
        // normalizeUrl works on this copy. The navigation check sees the completed form, while the
        // peer and the error messages get the text as the script gave it.
        std::string completed = *url;
        tapestry::ScriptConnectionHost host(self);
        bool classified = mvmplus::normalizeUrl(completed, host.movieUrl());
        size_t start = 0;
        while (start < url->size() && std::isspace(static_cast<unsigned char>((*url)[start])))
            ++start;
        bool rtmfpAlone = url->size() - start == 6 && mvmplus::hasUrlPrefix(*url, "rtmfp:");
        // The sandbox's navigation rule for the completed URL, asked before the URL's own checks
        // and reported after them.
        tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
        tapestry::SecurityContext* context = self->securityContext();
        // A connection without its own context is judged by the one current now. With no player or
        // no context at all, the decision stays at allowed.
        if (!context && player)
            context = player->securityContexts().current();
        int32_t decision = tapestry::kNavigationAllowed;
        if (player && context)
            decision
                = tapestry::checkNavigationUrl(completed.c_str(), context, *player, tapestry::kOperationData, false);
        // The order of the three checks settles which error script sees when several apply:
        // asfunction first, then the malformed URL, then the navigation decision.
        if (mvmplus::hasUrlPrefix(*url, "asfunction:")) {
            tapestry::PlayerToplevel::of(self)->throwPlayerError(
                mvmplus::kClassSecurityError, tapestry::kErrorAsfunctionNetworking, { url->c_str() });
        }
        if (!classified && !rtmfpAlone)
            self->toplevel()->throwArgumentError(mvmplus::kErrorInvalidParameter);
        if (decision != tapestry::kNavigationAllowed) {
            // context cannot be null here, because the decision differs from allowed only if the
            // check above ran, and that needed a context.
            const char* contextUrl = context->url().url();
            tapestry::PlayerToplevel::of(self)->throwSecurityError(
                decision, "NetConnection.connect", contextUrl ? contextUrl : "", *url);
        }
    }
    // Reached after the URL checks, so a bad URL is reported ahead of a missing peer.
    mvmplus::ConnectionPeer& peer = requirePeer(self);
    // The connect command carries the further arguments in AMF0, whatever the connection's encoding.
    mvmplus::CoreAnswer answer = peer.connect(true, url, netConnectionCommandValues(self, rest, restCount, false));
    // Undefined and False both become an IOError, with different ids; other answers return
    // normally. The second message names the URL, or the word "null" when no command was given.
    if (answer == mvmplus::CoreAnswer::Undefined)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(mvmplus::kClassIOError, 2132, {});
    if (answer == mvmplus::CoreAnswer::False) {
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            mvmplus::kClassIOError, tapestry::kErrorConnectionFailed, { url ? url->c_str() : "null" });
    }
}

Atom NetConnection_client_get(NetConnectionObject* self)
{
    // No stored client means that the connection is its own client, so script reads the connection
    // and not null.
    return self->client ? self->client->toAtom() : self->toAtom();
}

void NetConnection_client_set(NetConnectionObject* self, Atom object)
{
    if (!mvmplus::atomIsObject(object) || mvmplus::atomIsNullOrUndefined(object))
        self->toplevel()->throwTypeError(mvmplus::kErrorInvalidParameter);
    mvmplus::BaseObject* value = mvmplus::atomObject(object);
    // Storing null for the connection itself avoids a member that refers to its own object, and
    // lets callScriptMethod see that no client stands in between.
    self->client = value == self ? nullptr : value;
}

uint32_t NetConnection_objectEncoding_get(NetConnectionObject* self) { return self->objectEncoding; }

void NetConnection_objectEncoding_set(NetConnectionObject* self, uint32_t version)
{
    // Only AMF0 (0) and AMF3 (3) pass. The value is judged before the connection state, so setting
    // 1 raises the ArgumentError even while connected; 0 or 3 raises the ReferenceError then, as
    // the encoding is fixed once connected.
    if (version != 0 && version != 3)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "objectEncoding");
    if (isConnected(self)) {
        mvmplus::String* name = self->core()->internConstantString("objectEncoding");
        self->toplevel()->throwReferenceError(mvmplus::kErrorWriteToReadOnlyProperty, name, self->traits());
    }
    self->objectEncoding = version;
}

String* NetConnection_proxyType_get(NetConnectionObject* self)
{
    const std::string& type = requirePeer(self).proxyType;
    return self->core()->newStringUTF8(type.data(), static_cast<int32_t>(type.size()));
}

void NetConnection_proxyType_set(NetConnectionObject* self, String* ptype)
{
    if (!ptype)
        self->toplevel()->throwNullArgument("proxyType");
    requirePeer(self).proxyType = utf8Of(ptype);
}

String* NetConnection_connectedProxyType_get(NetConnectionObject* self)
{
    return propertyText(self, mvmplus::ConnectionPeer::kConnectedProxyType);
}

bool NetConnection_usingTLS_get(NetConnectionObject* self)
{
    // The property arrives as text, so it is compared with "true"; a missing text gives false. An
    // unconnected object has raised before this.
    String* text = propertyText(self, mvmplus::ConnectionPeer::kUsingTls);
    return text && text->equalsLatin1("true");
}

String* NetConnection_protocol_get(NetConnectionObject* self)
{
    return propertyText(self, mvmplus::ConnectionPeer::kProtocol);
}

uint32_t NetConnection_maxPeerConnections_get(NetConnectionObject* self)
{
    const std::optional<int32_t>& limit = requirePeer(self).maxPeerConnections;
    // 8 is what script reads while no limit was set; the stored optional stays empty.
    return limit ? static_cast<uint32_t>(*limit) : 8u;
}

void NetConnection_maxPeerConnections_set(NetConnectionObject* self, uint32_t maxPeers)
{
    // The value is kept signed and the getter casts it back, so 4294967295 is stored as -1 and
    // still reads as 4294967295.
    requirePeer(self).maxPeerConnections = static_cast<int32_t>(maxPeers);
}

String* NetConnection_nearID_get(NetConnectionObject* self)
{
    return propertyText(self, mvmplus::ConnectionPeer::kNearId);
}

String* NetConnection_farID_get(NetConnectionObject* self)
{
    return propertyText(self, mvmplus::ConnectionPeer::kFarId);
}

String* NetConnection_nearNonce_get(NetConnectionObject* self)
{
    return propertyText(self, mvmplus::ConnectionPeer::kNearNonce);
}

String* NetConnection_farNonce_get(NetConnectionObject* self)
{
    return propertyText(self, mvmplus::ConnectionPeer::kFarNonce);
}

ArrayObject* NetConnection_unconnectedPeerStreams_get(NetConnectionObject* self)
{
    requireConnected(self);
    return tapestry::presentEntries(self->toplevel(), self->unconnectedPeerStreams.get());
}

// Runs the numbered calls of the connection, with rest as their arguments. Missing or unsuitable
// arguments mostly end in undefined instead of an error, and a connection without a peer does too,
// where the property accessors raise.
Atom NetConnection_invoke(NetConnectionObject* self, uint32_t index, Atom* rest, uint32_t restCount)
{
    if (!self->peer)
        return undefinedAtom;
    // The connection's numbered calls run in the security context of the code that made it.
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // Lives until the function returns, so the whole switch runs in that context; without a player
    // or a context the current one stays.
    std::optional<tapestry::SecurityContextScope> scope;
    if (player && self->securityContext())
        scope.emplace(player->securityContexts(), self->securityContext());
    mvmplus::ConnectionPeer& peer = *self->peer;
    switch (index) {
    case mvmplus::ConnectionPeer::kClose:
        peer.close();
        // The groups joined over it close with it (a close refused inside a status handler keeps them).
        if (!peer.core() || !NetConnection_connected_get(self))
            tapestry::discardNetGroups(self);
        return undefinedAtom;
    case mvmplus::ConnectionPeer::kCall: {
        // Arguments reach the server only over a transport; the null connection sends nothing.
        if (!peer.core() || restCount == 0)
            return undefinedAtom;
        // A first argument that is not a string does not stop the call: utf8Of turns the null into
        // an empty command name.
        String* command = atomIsString(rest[0]) ? atomString(rest[0]) : nullptr;
        // The conversion to BaseObject before the pointer becomes void is needed, as deliverResult
        // casts back from exactly that type.
        void* responder = restCount > 1 && atomIsObject(rest[1]) && !atomIsNullOrUndefined(rest[1])
            ? static_cast<BaseObject*>(atomObject(rest[1]))
            : nullptr;
        // The call's own arguments as command values: AMF0, or, on a connection that speaks AMF3,
        // the AMF3 switch and AMF3.
        std::vector<std::vector<uint8_t>> arguments = netConnectionCommandValues(
            self, rest + std::min<uint32_t>(restCount, 2), restCount > 2 ? restCount - 2 : 0, self->objectEncoding > 2);
        peer.core()->call(utf8Of(command), responder, arguments);
        return undefinedAtom;
    }
    case mvmplus::ConnectionPeer::kAddHeader: {
        // A header of the remoting packets: the name, whether it must be understood, the value.
        if (!peer.core() || restCount == 0 || !atomIsString(rest[0]))
            return undefinedAtom;
        // Left-out arguments get defaults: with the name alone, the header need not be understood
        // and its value is null.
        bool mustUnderstand = restCount > 1 && atomToBoolean(rest[1]);
        Atom value = restCount > 2 ? rest[2] : nullObjectAtom;
        peer.core()->addHeader(utf8Of(atomString(rest[0])), mustUnderstand,
            tapestry::encodeCommandValue(self->toplevel(), value, self->objectEncoding > 2));
        return undefinedAtom;
    }
    default:
        // The property numbers form one unbroken range from kConnectedProxyType to kFarNonce.
        // Unlike the named getters, this way does not require a connection: a property without
        // text gives null.
        if (index >= mvmplus::ConnectionPeer::kConnectedProxyType && index <= mvmplus::ConnectionPeer::kFarNonce) {
            std::optional<std::string> text = peer.propertyText(static_cast<int32_t>(index));
            if (!text)
                return nullObjectAtom;
            return stringAtom(self->core()->newStringUTF8(text->data(), static_cast<int32_t>(text->size())));
        }
        return undefinedAtom;
    }
}

Atom NetConnection_invokeWithArgsArray(NetConnectionObject* self, uint32_t index, ArrayObject* args)
{
    uint32_t count = args ? args->getLength() : 0;
    // The extra slot means that a null or empty args still has a block of one slot behind the
    // pointer passed on. The values are copied first, so the call does not depend on the array
    // staying unchanged.
    mvmplus::StackAtoms values(self->core()->gc(), count + 1);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = args->getUintProperty(i);
    return NetConnection_invoke(self, index, values.data(), count);
}

void NetConnection__SetHTTPIdleTimeout(NetConnectionObject* self, double timeout) { self->httpIdleTimeout = timeout; }

double NetConnection_httpIdleTimeout_get(NetConnectionObject* self) { return self->httpIdleTimeout; }

} // namespace mvmplus::api::native
