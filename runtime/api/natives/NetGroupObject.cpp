// lumen.net::NetGroup's native class object and instance, its constructor's checks and join, the
// command dispatcher its scripted methods call, and the natives that read the group directly. The
// group lives in the host of the group's RTMFP connection (its group bridge); the record the
// constructor attaches holds the group's handle and leaves the group when the NetGroup goes.

#include "runtime/api/natives/NetGroupObject.h"

#include "generated/api/ApiLibrary/Ids/NetGroupInfo.h"
#include "generated/api/ApiLibrary/NetConnection.h"
#include "generated/api/ApiLibrary/NetGroup.h"
#include "generated/api/ApiLibrary/Objects/NetGroupInfo.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/net/Sha256.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/rtmfp/GroupHandle.h"
#include "runtime/rtmfp/RtmfpGroupBridge.h"
#include "runtime/rtmfp/RtmfpHost.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/RtmfpConnection.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/LibrarySupport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tapestry {

namespace {

std::atomic<uint32_t> s_lastInstanceId { 0 };

} // namespace

uint32_t nextNetGroupInstanceId()
{
    uint32_t last = s_lastInstanceId.load();
    uint32_t next;
    do {
        next = last >= kLargestNetGroupId ? 0 : last + 1;
    } while (!s_lastInstanceId.compare_exchange_weak(last, next));
    return next;
}

NetGroupObject::NetGroupObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , instanceId(nextNetGroupInstanceId())
{
    captureCreationStack();
}

NetGroupObject::~NetGroupObject()
{
    if (NetGroupRecord* attached = record) {
        record = nullptr;
        if (attached->release)
            attached->release(attached->argument);
    }
    legacyGroup = nullptr;
}

bool NetGroupObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(legacyGroup.get());
        gc->markObject(connection.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace tapestry {

namespace {

// What a NetGroup holds of its group: the bridge of the host it joined in (while that host lives)
// and the group's handle there (the bridge holds it; only the host's loop counts its references).
struct NetGroupPeer {
    NetGroupRecord record;
    std::shared_ptr<GroupBridgeLink> link;
    // What the group is known by in the bridge: the NetGroup that joined.
    void* key = nullptr;
    GroupHandle* handle = nullptr;
    bool closed = false;
    // How many status handlers of this group are running, and whether a close waits for them.
    uint32_t inCallback = 0;
    bool closePending = false;
    // The list of the connection the group joined over, which holds the NetGroup while it lives.
    std::shared_ptr<NetGroupList> list;
};

void unlink(NetGroupPeer* peer)
{
    if (!peer->list)
        return;
    std::lock_guard<std::mutex> held(peer->list->lock);
    auto& groups = peer->list->groups;
    groups.erase(std::remove(groups.begin(), groups.end(), static_cast<NetGroupObject*>(peer->key)), groups.end());
}

mvmplus::RtmfpConnection* rtmfpOf(mvmplus::BaseObject* connection)
{
    auto* object = static_cast<NetConnectionObject*>(connection);
    if (!object || !object->peer || !object->peer->core())
        return nullptr;
    return object->peer->core()->rtmfp();
}

NetGroupPeer* peerOf(NetGroupObject* self)
{
    return self->record ? static_cast<NetGroupPeer*>(self->record->argument) : nullptr;
}

// Runs the operation with the bridge of the group's host while that host lives (null after).
template <typename Operation> void withBridge(NetGroupPeer* peer, Operation operation)
{
    if (!peer || !peer->link) {
        operation(static_cast<RtmfpGroupBridge*>(nullptr));
        return;
    }
    std::lock_guard<std::recursive_mutex> held(peer->link->lock);
    operation(peer->link->bridge);
}

// The group leaves through its host; once the host has gone its groups went with it.
void leave(NetGroupPeer* peer)
{
    if (!peer)
        return;
    withBridge(peer, [&](RtmfpGroupBridge* bridge) {
        if (bridge)
            bridge->leaveGroup(peer->key, peer->handle);
    });
    peer->handle = nullptr;
}

// The bridge of the group's host, held for the length of one operation; null once the host went.
struct BridgeHold {
    explicit BridgeHold(NetGroupPeer* peer)
    {
        if (peer && peer->link) {
            lock = std::unique_lock<std::recursive_mutex>(peer->link->lock);
            bridge = peer->link->bridge;
        }
    }
    std::unique_lock<std::recursive_mutex> lock;
    RtmfpGroupBridge* bridge = nullptr;
};

void releasePeer(void* argument)
{
    auto* peer = static_cast<NetGroupPeer*>(argument);
    unlink(peer);
    // The NetGroup goes (its record's argument names it): the group leaves while its host lives,
    // and what is still queued for it goes too.
    withBridge(peer, [&](RtmfpGroupBridge* bridge) {
        if (bridge)
            bridge->leaveGroup(peer->key, peer->handle);
    });
    delete peer;
}

bool connected(NetGroupObject* self)
{
    auto* connection = static_cast<NetConnectionObject*>(self->connection.get());
    return connection && mvmplus::api::native::NetConnection_connected_get(connection);
}

// The group's peer for a command or a direct native: 2154 without one, 2126 once closed or off line.
NetGroupPeer* requireOpenPeer(NetGroupObject* self)
{
    NetGroupPeer* peer = peerOf(self);
    if (!peer)
        self->toplevel()->throwError(kErrorNetStreamInvalid);
    if (peer->closed || !connected(self))
        self->toplevel()->throwArgumentError(kErrorNetConnectionNotConnected);
    return peer;
}

mvmplus::String* textOf(NetGroupObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

mvmplus::Atom textAtom(NetGroupObject* self, const std::optional<std::string>& text)
{
    return text ? mvmplus::stringAtom(textOf(self, *text)) : mvmplus::nullObjectAtom;
}

// A string argument's text; none for null or any other type.
std::optional<std::string> stringArgument(mvmplus::Atom value)
{
    if (!mvmplus::atomIsString(value))
        return std::nullopt;
    return utf8Text(mvmplus::atomString(value));
}

std::string sha256Text(const std::vector<uint8_t>& bytes)
{
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    Sha256Digest out;
    if (!digest.finish(out))
        return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : out) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// An object index: a number taken as unsigned 64 bits.
uint64_t indexOf(mvmplus::Atom value)
{
    double number = mvmplus::atomNumberValue(value);
    return number <= 0 ? 0 : number >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(number);
}

} // namespace

} // namespace tapestry

namespace tapestry {

void closeNetGroup(NetGroupObject* self)
{
    NetGroupPeer* peer = peerOf(self);
    if (!peer || peer->closed)
        return;
    if (peer->inCallback) {
        peer->closePending = true;
        return;
    }
    peer->closed = true;
    peer->closePending = false;
    unlink(peer);
    // The connection tells its listeners first, naming the group, then the group leaves.
    if (auto* connection = static_cast<NetConnectionObject*>(self->connection.get())) {
        mvmplus::ConnectionStatus status;
        status.code = "NetGroup.Connect.Closed";
        status.level = "status";
        connection->dispatchNetStatus(status, self->toAtom(), "group");
    }
    leave(peer);
}

void discardNetGroups(NetConnectionObject* connection)
{
    std::shared_ptr<NetGroupList> list = connection ? connection->groups : nullptr;
    if (!list)
        return;
    // One at a time: a listener told of one group may close or make others meanwhile. A group
    // still in a handler of its own leaves the list only when its close runs, so it is skipped.
    std::vector<NetGroupObject*> skipped;
    for (;;) {
        NetGroupObject* next = nullptr;
        {
            std::lock_guard<std::mutex> held(list->lock);
            for (NetGroupObject* group : list->groups) {
                if (std::find(skipped.begin(), skipped.end(), group) == skipped.end()) {
                    next = group;
                    break;
                }
            }
        }
        if (!next)
            return;
        skipped.push_back(next);
        closeNetGroup(next);
    }
}

NetGroupStatusScope::NetGroupStatusScope(NetGroupObject* group)
    : m_group(group)
{
    if (NetGroupPeer* peer = peerOf(m_group))
        ++peer->inCallback;
}

NetGroupStatusScope::~NetGroupStatusScope()
{
    NetGroupPeer* peer = peerOf(m_group);
    if (!peer || !peer->inCallback)
        return;
    if (--peer->inCallback == 0 && peer->closePending)
        closeNetGroup(m_group);
}

} // namespace tapestry

namespace mvmplus::api::native {

// Groups join only over a connected RTMFP connection; the join itself is not written yet.
void NetGroup_ctor(tapestry::NetGroupObject* self, tapestry::NetConnectionObject* connection, String* groupspec)
{
    Toplevel* toplevel = self->toplevel();
    if (!connection)
        toplevel->throwNullArgument("connection");
    if (!NetConnection_connected_get(connection))
        toplevel->throwArgumentError(tapestry::kErrorNetConnectionNotConnected);
    String* protocol = NetConnection_protocol_get(connection);
    if (!protocol || utf8Text(protocol) != "rtmfp") {
        std::string name = groupspec ? utf8Text(groupspec) : "null";
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorConnectionFailed, { name.c_str() });
    }
    mvmplus::RtmfpConnection* rtmfp = tapestry::rtmfpOf(connection);
    if (!rtmfp) {
        std::string name = groupspec ? utf8Text(groupspec) : "null";
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorConnectionFailed, { name.c_str() });
    }
    self->connection = connection;
    auto* peer = new tapestry::NetGroupPeer();
    peer->link = rtmfp->host().groups().link();
    peer->key = self;
    peer->record.release = tapestry::releasePeer;
    peer->record.argument = peer;
    self->record = &peer->record;
    if (!connection->groups)
        connection->groups = std::make_shared<tapestry::NetGroupList>();
    peer->list = connection->groups;
    {
        std::lock_guard<std::mutex> held(peer->list->lock);
        peer->list->groups.push_back(self);
    }
    // The join's status reaches the connection through its event queue, success or not; a text
    // that is no specifier fails there as well.
    if (groupspec)
        peer->handle = rtmfp->host().groups().joinGroup(utf8Text(groupspec), self);
}

Atom NetGroup_invoke(tapestry::NetGroupObject* self, uint32_t command, Atom* arguments, uint32_t count)
{
    using tapestry::GroupHandle;
    enum : uint32_t {
        kClose = 0,
        kPost = 344,
        kSendToNearest = 345,
        kSendToNeighbor = 346,
        kGetReceiveMode = 347,
        kSetReceiveMode = 348,
        kEstimatedMemberCount = 349,
        kNeighborCount = 350,
        kCoverageFrom = 353,
        kCoverageTo = 354,
        kGetReplicationStrategy = 355,
        kSetReplicationStrategy = 356,
        kHaveObjects = 357,
        kWantObjects = 358,
        kWriteRequestedObject = 359,
        kDenyRequestedObject = 360,
        kAddNeighbor = 361,
        kAddMemberHint = 362,
    };
    tapestry::NetGroupPeer* peer = tapestry::peerOf(self);
    if (command == kClose) {
        tapestry::closeNetGroup(self);
        return undefinedAtom;
    }
    peer = tapestry::requireOpenPeer(self);
    tapestry::BridgeHold hold(peer);
    tapestry::RtmfpGroupBridge* bridge = hold.bridge;
    GroupHandle* handle = bridge ? peer->handle : nullptr;
    Toplevel* toplevel = self->toplevel();
    auto argument = [&](uint32_t i) { return i < count ? arguments[i] : undefinedAtom; };
    switch (command) {
    case kPost: {
        if (count != 1 || !bridge)
            return nullObjectAtom;
        std::vector<uint8_t> message = tapestry::encodeCommandValue(toplevel, arguments[0], false);
        std::string id = tapestry::sha256Text(message);
        bool posted = bridge->post(handle, message.data(), static_cast<uint32_t>(message.size()));
        return posted ? stringAtom(tapestry::textOf(self, id)) : nullObjectAtom;
    }
    case kSendToNearest: {
        if (count != 4 || !bridge)
            return nullObjectAtom;
        std::vector<uint8_t> message = tapestry::encodeCommandValue(toplevel, arguments[0], false);
        std::optional<std::string> texts[3];
        for (uint32_t i = 0; i < 3; ++i)
            texts[i] = tapestry::stringArgument(arguments[i + 1]);
        return tapestry::textAtom(self,
            bridge->sendToNearest(handle, message.data(), static_cast<uint32_t>(message.size()),
                texts[0] ? &*texts[0] : nullptr, texts[1] ? &*texts[1] : nullptr, texts[2] ? &*texts[2] : nullptr));
    }
    case kSendToNeighbor: {
        if (count != 2 || !bridge)
            return nullObjectAtom;
        std::vector<uint8_t> message = tapestry::encodeCommandValue(toplevel, arguments[0], false);
        std::optional<std::string> mode = tapestry::stringArgument(arguments[1]);
        return tapestry::textAtom(self,
            bridge->sendToNeighbor(
                handle, message.data(), static_cast<uint32_t>(message.size()), mode ? &*mode : nullptr));
    }
    case kGetReceiveMode:
        return bridge ? tapestry::textAtom(self, bridge->receiveMode(handle)) : nullObjectAtom;
    case kSetReceiveMode:
        if (std::optional<std::string> mode = tapestry::stringArgument(argument(0)); mode && bridge && count == 1)
            bridge->setReceiveMode(handle, *mode);
        return undefinedAtom;
    case kEstimatedMemberCount:
        return numberAtom(self->core(), bridge ? bridge->estimatedMemberCount(handle) : 0);
    case kNeighborCount:
        return numberAtom(self->core(), bridge ? bridge->neighborCount(handle) : 0);
    case kCoverageFrom:
    case kCoverageTo: {
        if (!bridge || !handle)
            return nullObjectAtom;
        std::string text
            = command == kCoverageFrom ? bridge->localCoverageFrom(handle) : bridge->localCoverageTo(handle);
        return stringAtom(tapestry::textOf(self, text));
    }
    case kGetReplicationStrategy:
        return stringAtom(tapestry::textOf(self, bridge ? bridge->replicationStrategy(handle) : "error"));
    case kSetReplicationStrategy:
        if (bridge && count == 1) {
            std::optional<std::string> strategy = tapestry::stringArgument(arguments[0]);
            bridge->setReplicationStrategy(handle, strategy ? &*strategy : nullptr);
        }
        return undefinedAtom;
    case kHaveObjects:
    case kWantObjects:
        if (bridge && count == 3 && atomIsBoolean(arguments[0]) && atomIsNumber(arguments[1])
            && atomIsNumber(arguments[2])) {
            bool add = arguments[0] == trueAtom;
            uint64_t start = tapestry::indexOf(arguments[1]);
            uint64_t end = tapestry::indexOf(arguments[2]);
            if (command == kHaveObjects)
                bridge->changeHaveObjects(handle, start, end, add);
            else
                bridge->changeWantObjects(handle, start, end, add);
        }
        return undefinedAtom;
    case kWriteRequestedObject:
        if (bridge && count == 2 && atomIsNumber(arguments[0])) {
            std::vector<uint8_t> object = tapestry::encodeCommandValue(toplevel, arguments[1], false);
            bridge->writeRequestedObject(handle, static_cast<uint32_t>(atomToNumber(arguments[0])), object.data(),
                static_cast<uint32_t>(object.size()));
        }
        return undefinedAtom;
    case kDenyRequestedObject:
        if (bridge && count == 1 && atomIsNumber(arguments[0]))
            return booleanAtom(bridge->denyRequestedObject(handle, static_cast<uint32_t>(atomToNumber(arguments[0]))));
        return undefinedAtom;
    case kAddNeighbor:
    case kAddMemberHint: {
        std::optional<std::string> peerId = tapestry::stringArgument(argument(0));
        // Neither keeps the member through pruning: a hint and an added neighbour are both members
        // to connect to.
        return booleanAtom(bridge && count == 1 && peerId && bridge->addGroupPeer(handle, *peerId, false));
    }
    default:
        return undefinedAtom;
    }
}

// The group's traffic figures; 2154 for a NetGroup without a group, zeros once it left.
generated::NetGroupInfoObject* NetGroup_info_get(tapestry::NetGroupObject* self)
{
    tapestry::NetGroupPeer* peer = tapestry::peerOf(self);
    if (!peer)
        self->toplevel()->throwError(tapestry::kErrorNetStreamInvalid);
    double rates[8] = {};
    {
        tapestry::BridgeHold hold(peer);
        if (hold.bridge && peer->handle && !peer->closed)
            hold.bridge->groupInfo(peer->handle, rates);
    }
    ClassClosure* infos = tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::NetGroupInfo);
    Atom argv[9] = { infos->toAtom() };
    for (int i = 0; i < 8; ++i)
        argv[i + 1] = numberAtom(self->core(), rates[i]);
    return static_cast<generated::NetGroupInfoObject*>(atomObject(infos->construct(8, argv)));
}

namespace {

// The coverage bound of the group, or null when the engine gives none.
String* coverageText(tapestry::NetGroupObject* self, bool from)
{
    tapestry::NetGroupPeer* peer = tapestry::requireOpenPeer(self);
    tapestry::BridgeHold hold(peer);
    tapestry::RtmfpGroupBridge* bridge = hold.bridge;
    if (!bridge || !peer->handle)
        return nullptr;
    return tapestry::textOf(
        self, from ? bridge->localCoverageFrom(peer->handle) : bridge->localCoverageTo(peer->handle));
}

} // namespace

String* NetGroup_localCoverageFrom_get(tapestry::NetGroupObject* self) { return coverageText(self, true); }

String* NetGroup_localCoverageTo_get(tapestry::NetGroupObject* self) { return coverageText(self, false); }

String* NetGroup_convertPeerIDToGroupAddress(tapestry::NetGroupObject* self, String* peerID)
{
    tapestry::NetGroupPeer* peer = tapestry::requireOpenPeer(self);
    tapestry::BridgeHold hold(peer);
    tapestry::RtmfpGroupBridge* bridge = hold.bridge;
    std::string text = bridge && peerID ? bridge->convertPeerIDToGroupAddress(peer->handle, utf8Text(peerID)) : "";
    return tapestry::textOf(self, text);
}

} // namespace mvmplus::api::native
