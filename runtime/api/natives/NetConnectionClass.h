#pragma once

#include "generated/api/ApiLibrary/Slots/NetConnection.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {
class ArrayObject;
class Toplevel;
} // namespace mvmplus

namespace tapestry {

class NetConnectionObject;
class NetStreamObject;
struct NetGroupList;

// A script value as one value of a command or remoting body: AMF0, or the AMF3 switch and AMF3.
std::vector<uint8_t> encodeCommandValue(mvmplus::Toplevel* toplevel, mvmplus::Atom value, bool amf3);
// One AMF0 value's bytes as a script value (a value behind the AMF3 switch marker read as AMF3);
// raises what the reader raises.
mvmplus::Atom decodeCommandValue(mvmplus::Toplevel* toplevel, const std::vector<uint8_t>& value);

// The class object of lumen.net::NetConnection: the object encoding new connections take (AMF3,
// 3, until a script sets another; any value is kept), per toplevel.
class NetConnectionClass final : public ApiClassObject {
public:
    static constexpr uint32_t kAmf3 = 3;

    explicit NetConnectionClass(mvmplus::VTable* classVTable);

    uint32_t m_defaultObjectEncoding = 3;
    mvmplus::api::NetConnectionClassSlots m_slots;
};

// The runtime's "RTMFPTURNProxy" setting (empty before the runtime's globals exist), for both
// models' connections (defined beside the older model's, which its tests compile alone).
std::string rtmfpTurnProxySetting();

// What a script-VM connection asks of its player: the URL of the movie whose code made it.

class ScriptConnectionHost final : public mvmplus::ConnectionHost {
public:
    explicit ScriptConnectionHost(NetConnectionObject* owner)
        : m_owner(owner)
    {
    }
    std::string movieUrl() override;
    // A gateway URL connects while the connection has a player, whose URL streams post its packets.
    bool remotingAvailable() override;
    bool postRemotingRequest(mvmplus::RemotingConnection& batch, const std::vector<uint8_t>& packet) override;
    // The player's thread list: a paused player suspends the connection's receive thread. A thread
    // that ends after the player leaves the list's storage, which it shares (ThreadList).
    tapestry::ThreadRegistry* connectionThreads() override;
    std::string rtmfpTurnProxy() override { return rtmfpTurnProxySetting(); }

private:
    NetConnectionObject* m_owner;
};

// The older-model peer of a NetConnection: its statuses become "netStatus" events of the script
// object, and its connects make bridged cores.
class ScriptConnectionPeer final : public mvmplus::ConnectionPeer {
public:
    ScriptConnectionPeer(NetConnectionObject* owner, tbgc::GC* gc);
    bool onStatus(const mvmplus::ConnectionStatus& status) override;
    mvmplus::NetConnectionCore* createCore() override;
    NetConnectionObject* owner() const { return m_owner; }

private:
    NetConnectionObject* m_owner;
    ScriptConnectionHost m_host;
};

// The connection core of a connect made by a script-VM NetConnection: the object encoding is the
// object's (after detaching, the one it had then).
class BridgedConnectionCore final : public mvmplus::NetConnectionCore {
public:
    // The core's stream engine serves the connection on every tick while it lives.
    BridgedConnectionCore(tbgc::GC* gc, NetConnectionObject* connection);
    ~BridgedConnectionCore() override;
    // The script object lives while the core does.
    bool gcTrace(tbgc::GC* gc) override;
    int32_t objectEncoding() override;
    bool hasScriptVmObject() override { return true; }
    void detachScriptObject() override;
    // The stream events of the server's User Control messages reach the engine stream with the id.
    void onStreamControl(int16_t event, uint32_t streamId, std::optional<uint32_t> value) override;
    // What the server sends for one of the connection's streams is counted there and released.
    bool routeToStream(uint32_t streamId, tapestry::MediaMessage* message) override;
    // What a peer-to-peer flow carries for one of the connection's streams goes to that stream.
    bool routeToStreamObject(void* stream, tapestry::MediaMessage* message) override;
    // A flow a peer opened: a NetStream of the connection made with "LocalPublisher" stands for the
    // peer under the flow's stream id (a construction that throws refuses the peer); once bound it
    // joins "unconnectedPeerStreams" and "NetStream.Connect.Success" naming it is queued for the
    // connection.
    void* makePeerStream(uint32_t streamId) override;
    void peerStreamBound(void* stream) override;
    int32_t peerStreamCount() override;
    // A stream's status reaches the connection's "netStatus" with the stream's NetStream in "stream",
    // a group's with its NetGroup in "group".
    bool dispatchSubjectStatus(
        const mvmplus::ConnectionStatus& status, const std::string& kind, void* subject) override;
    // The group is a NetGroup joined over this connection (one that went took its queued records
    // with it).
    bool groupHasScriptObject(void* group) override;
    // A group's report becomes a "netStatus" event of the NetGroup, the values read from their bytes.
    void dispatchGroupStatus(
        void* group, const mvmplus::ConnectionStatus& status, const std::vector<mvmplus::StatusValue>& values) override;
    bool streamHasScriptObject(void* stream) override;
    void dispatchStreamStatus(void* stream, const mvmplus::ConnectionStatus& status,
        const std::vector<mvmplus::StatusValue>& values) override;
    // The stream leaves "unconnectedPeerStreams" and the "peerStreams" of the publisher it subscribed
    // to, which sends it nothing more.
    void peerStreamGone(void* stream) override;
    // A script Responder's result function gets the answer of a "_result", its status function that
    // of an "_error" (the value read from its AMF bytes); any other responder handles nothing.
    bool deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value) override;
    void keepResponder(void* responder) override;
    void releaseResponder(void* responder) override;
    // A stream's call made with a script object as its responder (the wrapper the stream engine
    // holds of it) waits among the connection's calls; its answer reaches the object as one of the
    // connection's own does.
    int32_t addStreamResponder(ScriptObject* responder) override;
    // A call from the server, or a remoting header or body for a name without "/": the method of the
    // client (or of the connection without one) runs with the values read from their AMF bytes, its
    // answer written as the connection's encoding writes a command value. A name with "/" runs nothing.
    bool callMethodByPath(const std::string& name, const std::vector<std::vector<uint8_t>>& arguments,
        std::vector<uint8_t>& answer) override;
    bool clientHasProperty(const std::string& name) override;
    // Remoting packets: version 3 for an encoding of 3 or more, else 0; batches deliver to script.
    int32_t remotingEncoding() override { return objectEncoding() >= 3 ? 3 : 0; }
    mvmplus::RemotingConnection* createRemotingCall(const std::string& gatewayUrl) override;
    NetConnectionObject* connection() const { return m_connection; }

private:
    // The responders of the pending calls, counted and traced until their answers come.
    class PendingResponders final : public tbgc::GCRoot {
    public:
        explicit PendingResponders(tbgc::GC* gc)
            : GCRoot(gc, Exact {})
        {
        }
        ~PendingResponders() override;
        bool gcTrace(tbgc::GC* gc) override;

        std::vector<std::unique_ptr<tbgc::GCMember<mvmplus::BaseObject>>> kept;
    };

    NetConnectionObject* m_connection;
    const mvmplus::MvmCore* m_vm;
    int32_t m_fallbackEncoding = -1;
    std::unique_ptr<PendingResponders> m_responders;
    // The stream makePeerStream made, until it is bound.
    NetStreamObject* m_madePeerStream = nullptr;
};

// A NetConnection: its encoding, client and idle timeout, and the peer that carries its connection.
// What calling a script client's method came to.
enum class ClientCall { Ran, Missing, Threw };
// Calls the public method `name` of `target` with the arguments (its result into `result` when
// given), the name read and the method run as the target's own code. A method that throws is reported as one
// "asyncError" event from `source` (2095 naming `className` and the method).
ClientCall callClientMethod(EventDispatcherObject* source, mvmplus::BaseObject* target, const char* className,
    const char* name, const std::vector<mvmplus::Atom>& arguments, mvmplus::Atom* result);

// A new Array of the entries of the kept one (null: none) that are neither null nor undefined.
mvmplus::ArrayObject* presentEntries(mvmplus::Toplevel* toplevel, mvmplus::ArrayObject* kept);

class NetConnectionObject final : public EventDispatcherObject {
public:
    // With a debugger attached the call stack of its making goes into its unhandled-event reports.
    NetConnectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~NetConnectionObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Raises a "netStatus" event whose info object holds code, level, the extras, the description and
    // the details; false when nothing was dispatched.
    // The subject, when given, goes into the info's field of that name.
    bool dispatchNetStatus(const mvmplus::ConnectionStatus& status, mvmplus::Atom stream = mvmplus::undefinedAtom,
        const char* subjectField = "stream");
    // Calls the named method of the target (null: the client, or this object without one) with the
    // arguments. A method that throws gives one "asyncError" event (2095) and false; a missing one
    // false; a "close" the client lacks, or whose call threw, closes this connection.
    bool callScriptMethod(const char* name, const std::vector<mvmplus::Atom>& arguments,
        mvmplus::BaseObject* target = nullptr, mvmplus::Atom* result = nullptr);

    uint32_t objectEncoding = 3;
    tbgc::GCMember<mvmplus::BaseObject> client;
    // The streams that stand for peers playing from this connection, as they came (made on first
    // use).
    tbgc::GCMember<mvmplus::ArrayObject> unconnectedPeerStreams;
    double httpIdleTimeout = 0;
    std::unique_ptr<ScriptConnectionPeer> peer;
    // The groups joined over this connection (made at the first join; the groups share it).
    std::shared_ptr<NetGroupList> groups;
};

} // namespace tapestry
