/*
 * Carries group operations from the main thread to the host's loop, and the groups' reports back
 * as queued records. An operation runs its work through onLoop, waits, and reads the result from a
 * captured local, whose starting value is what the caller gets if the work did not run. A report
 * copies what it was given into a record and hands it to the sink. The manager is made by the
 * first join that finds the host running. Multicast sockets sit in a list under m_socketLock,
 * where readMulticast finds the ready one and passes its datagram to the manager.
 */
#include "runtime/rtmfp/RtmfpGroupBridge.h"

#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/rtmfp/RtmfpHost.h"

#include <cstring>
#include <sys/socket.h>

namespace tapestry {

namespace {

// The longest multicast datagram passed on; readMulticast reads into a buffer one byte larger to
// recognise longer ones.
constexpr uint32_t kBridgeDatagramSize = 8192;

// The any-address of the group's family with the group's port.
bool localAddressOf(const NetAddress& group, SocketAddress& out)
{
    // Only the first four bytes, which hold family and port, are copied; the zeros left after them
    // make this the any-address.
    uint8_t storage[NetAddress::kStorage] = {};
    const uint8_t* from = group.storage();
    storage[0] = from[0];
    storage[1] = from[1];
    storage[2] = from[2];
    storage[3] = from[3];
    NetAddress any;
    return any.assign(storage) && toSystemAddress(any, out);
}

// Two lowercase digits per byte, high half first: the bytes 0x0f 0xa7 give "0fa7".
std::string bridgeHex(const uint8_t* bytes, uint32_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (uint32_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

} // namespace

// A text set on the record wins over the identity's peer ID; with neither, the key is empty.
std::string GroupSpecifierRecord::keyText()
{
    if (!text.empty())
        return text;
    const char* peerId = identity.peerIdText();
    return peerId ? peerId : std::string();
}

RtmfpGroupBridge::RtmfpGroupBridge(RtmfpHost& host)
    : m_host(host)
    , m_link(std::make_shared<GroupBridgeLink>())
{
    // The link is shared, so a holder can still lock it after the bridge has gone; the destructor
    // sets this pointer to null.
    m_link->bridge = this;
}

RtmfpGroupBridge::~RtmfpGroupBridge()
{
    {
        // Cleared before the teardown starts, so whoever takes the lock from here on finds null
        // and not a bridge that is half closed.
        std::lock_guard<std::recursive_mutex> held(m_link->lock);
        m_link->bridge = nullptr;
    }
    closeAll();
    std::lock_guard<std::mutex> held(m_socketLock);
    m_sockets.clear();
}

// True only when the host reports 1; on false, callers must treat the work as not done.
bool RtmfpGroupBridge::onLoop(const std::function<void()>& work) { return m_host.callOnIoThread(work) == 1; }

// Creates the manager at most once until closeAll drops it, and returns null while there is none.
// The server flow is set again on each call, so an existing manager also gets the current one.
GroupManager* RtmfpGroupBridge::ensureManager()
{
    RtmfpInstance* instance = m_host.instance();
    if (!m_manager && instance && m_host.state() == RtmfpHost::kRunning)
        m_manager = new GroupManager(instance, this, this);
    if (m_manager)
        m_manager->setServerFlow(m_host.serverReturnFlow());
    return m_manager;
}

// Does nothing for a group that is not joined, so a repeated call is harmless. joinGroup adds no
// reference of its own; the release here drops the one the handle came with.
void RtmfpGroupBridge::releaseJoined(void* group)
{
    auto at = m_joined.find(group);
    if (at == m_joined.end())
        return;
    GroupHandle* handle = at->second;
    // Erased before close, so anything close calls back into no longer finds the group as joined.
    m_joined.erase(at);
    handle->close();
    releaseObject(handle);
}

// Closes the groups first, then the manager, then the sockets. Each member is emptied before its
// contents are closed, so a call made back into the bridge meanwhile does not find them again.
void RtmfpGroupBridge::closeAll()
{
    std::map<void*, GroupHandle*> joined;
    joined.swap(m_joined);
    for (auto& entry : joined) {
        entry.second->close();
        releaseObject(entry.second);
    }
    GroupManager* manager = m_manager;
    m_manager = nullptr;
    if (manager) {
        manager->closeAll();
        releaseObject(manager);
    }
    // Taken only after the manager closed, so a closeSocket it makes on the way still finds its
    // socket in the list. The lock covers just the swap, not the closing.
    std::vector<std::unique_ptr<MulticastSocket>> sockets;
    {
        std::lock_guard<std::mutex> held(m_socketLock);
        sockets.swap(m_sockets);
    }
    for (auto& socket : sockets) {
        // Out of the wait set before the close, so the loop does not wait on a closed socket.
        m_host.waitSet().remove(&socket->node);
        socket->socket.close();
    }
}

// --- Records ---

std::unique_ptr<GroupEventRecord> RtmfpGroupBridge::record(uint32_t type, void* group, const char* code)
{
    auto made = std::make_unique<GroupEventRecord>();
    made->type = type;
    made->group = group;
    if (code)
        made->code = code;
    return made;
}

// Null data with length 0 is accepted and leaves the record's data empty; null with any other
// length is refused, and the caller then drops the record.
bool RtmfpGroupBridge::copyData(GroupEventRecord& made, const uint8_t* data, uint32_t length)
{
    if (!data && length)
        return false;
    made.data.assign(data, data + length);
    return true;
}

void RtmfpGroupBridge::queue(std::unique_ptr<GroupEventRecord> made)
{
    // Without a group nothing is told.
    if (made && made->group && m_sink)
        m_sink->queueGroupEvent(std::move(made));
}

// Asked only by the two stream reports; the other reports are queued whatever the host's state.
bool RtmfpGroupBridge::streamEventsOpen() const
{
    return m_host.state() == RtmfpHost::kRunning && m_host.isEstablished();
}

// Both 0 and 1 count as sent and -1 as no route. Anything else is an error, including the -2 the
// callers start from, which remains when the loop did not run the work.
std::string RtmfpGroupBridge::sendResult(int32_t result)
{
    if (result == 0 || result == 1)
        return "sent";
    return result == -1 ? "no route" : "error";
}

// --- Main thread operations ---

GroupHandle* RtmfpGroupBridge::joinGroup(const std::string& specifier, void* group)
{
    GroupHandle* handle = nullptr;
    onLoop([&] {
        // A group that is already joined gets no manager, so a second join fails and the first
        // handle stays in the map.
        GroupManager* manager = m_joined.count(group) ? nullptr : ensureManager();
        if (manager)
            handle = manager->join(specifier.c_str(), group, this);
        if (handle)
            m_joined[group] = handle;
    });
    // Queued for success and failure alike. A host that is not running, a loop that did not take
    // the work and a refused join all end in the same failed status.
    auto status
        = record(GroupEventRecord::kStatus, group, handle ? "NetGroup.Connect.Success" : "NetGroup.Connect.Failed");
    if (!handle)
        status->level = "error";
    queue(std::move(status));
    return handle;
}

// Takes the caller's handle by reference and sets it to null; the group itself is found through
// the map, by its context pointer, so the work does not need the handle.
void RtmfpGroupBridge::leaveGroup(void* group, GroupHandle*& handle)
{
    if (!handle) {
        // A join that failed left its status queued: it goes with the group.
        if (m_sink)
            m_sink->forgetGroupEvents(group);
        return;
    }
    handle = nullptr;
    // Closing comes first and forgetting second, so events queued by the close itself are dropped
    // too.
    bool ran = onLoop([&] {
        releaseJoined(group);
        // The main thread waits in this call: nothing it reads of the queue moves meanwhile.
        if (m_sink)
            m_sink->forgetGroupEvents(group);
    });
    // The work was not run, so the events are forgotten on the calling thread instead.
    if (!ran) {
        if (m_sink)
            m_sink->forgetGroupEvents(group);
        // A closing loop lets it go in a later turn; once the library went, it went with it.
        if (m_host.state() != RtmfpHost::kClosed)
            m_host.post([this, group] { releaseJoined(group); });
    }
}

bool RtmfpGroupBridge::post(GroupHandle* handle, const uint8_t* data, uint32_t length)
{
    bool posted = false;
    if (handle)
        onLoop([&] { posted = handle->post(data, length); });
    return posted;
}

// No value means there was no handle; with a handle the answer is one of sendResult's texts.
// Optional strings that are absent reach the group as null pointers.
std::optional<std::string> RtmfpGroupBridge::sendToNearest(GroupHandle* handle, const uint8_t* data, uint32_t length,
    const std::string* address, const std::string* from, const std::string* to)
{
    if (!handle)
        return std::nullopt;
    int32_t result = -2;
    onLoop([&] {
        result = handle->sendToNearest(data, length, address ? address->c_str() : nullptr,
            from ? from->c_str() : nullptr, to ? to->c_str() : nullptr);
    });
    return sendResult(result);
}

std::optional<std::string> RtmfpGroupBridge::sendToNeighbor(
    GroupHandle* handle, const uint8_t* data, uint32_t length, const std::string* mode)
{
    if (!handle)
        return std::nullopt;
    // -1 stands for no valid mode: a null or unknown name gives "error" without a call to the
    // loop.
    int32_t selector = -1;
    if (mode && *mode == "nextIncreasing")
        selector = GroupHandle::kNextIncreasing;
    else if (mode && *mode == "nextDecreasing")
        selector = GroupHandle::kNextDecreasing;
    else if (mode && *mode == "allNeighbors")
        selector = GroupHandle::kAllNeighbors;
    if (selector < 0)
        return std::string("error");
    int32_t result = -2;
    onLoop([&] { result = handle->sendToNeighbor(data, length, selector); });
    return sendResult(result);
}

std::optional<std::string> RtmfpGroupBridge::receiveMode(GroupHandle* handle)
{
    if (!handle)
        return std::nullopt;
    // Stays 0 if the loop does not run the work, which then reads as "exact".
    int32_t mode = 0;
    onLoop([&] { mode = handle->receiveMode(); });
    return std::string(mode ? "nearest" : "exact");
}

void RtmfpGroupBridge::setReceiveMode(GroupHandle* handle, const std::string& mode)
{
    // An unknown mode is ignored and the current one stays.
    if (!handle || (mode != "exact" && mode != "nearest"))
        return;
    int32_t value = mode == "nearest" ? 1 : 0;
    onLoop([&] { handle->setReceiveMode(value); });
}

std::string RtmfpGroupBridge::replicationStrategy(GroupHandle* handle)
{
    if (!handle)
        return "error";
    int32_t strategy = -1;
    onLoop([&] { strategy = handle->replicationStrategy(); });
    // Strategy 1, like the starting -1, has no name here and reads as "error".
    return strategy == 0 ? "lowestFirst" : strategy == 2 ? "rarestFirst" : "error";
}

void RtmfpGroupBridge::setReplicationStrategy(GroupHandle* handle, const std::string* strategy)
{
    if (!handle || !strategy || (*strategy != "rarestFirst" && *strategy != "lowestFirst"))
        return;
    // The same numbers replicationStrategy reads back: 2 for "rarestFirst", 0 for "lowestFirst".
    int32_t value = *strategy == "rarestFirst" ? 2 : 0;
    onLoop([&] { handle->setReplicationStrategy(value); });
}

double RtmfpGroupBridge::estimatedMemberCount(GroupHandle* handle)
{
    double count = 0;
    if (handle)
        onLoop([&] { count = handle->estimatedMemberCount(); });
    return count;
}

double RtmfpGroupBridge::neighborCount(GroupHandle* handle)
{
    double count = 0;
    // Going through uint32_t keeps the double from ever being negative.
    if (handle)
        onLoop([&] { count = static_cast<double>(static_cast<uint32_t>(handle->neighborCount())); });
    return count;
}

std::string RtmfpGroupBridge::localCoverageFrom(GroupHandle* handle)
{
    std::string text;
    if (handle)
        onLoop([&] { text = handle->localCoverageFrom(); });
    return text;
}

std::string RtmfpGroupBridge::localCoverageTo(GroupHandle* handle)
{
    std::string text;
    if (handle)
        onLoop([&] { text = handle->localCoverageTo(); });
    return text;
}

// Returns nothing, so a caller cannot tell a change that was made from a null handle or work that
// did not run.
void RtmfpGroupBridge::changeWantObjects(GroupHandle* handle, uint64_t start, uint64_t end, bool add)
{
    if (handle)
        onLoop([&] { handle->changeWantObjects(start, end, add); });
}

void RtmfpGroupBridge::changeHaveObjects(GroupHandle* handle, uint64_t start, uint64_t end, bool add)
{
    if (handle)
        onLoop([&] { handle->changeHaveObjects(start, end, add); });
}

// False covers three cases alike: no handle, work that did not run, and a refusal by the group.
bool RtmfpGroupBridge::writeRequestedObject(
    GroupHandle* handle, uint32_t requestId, const uint8_t* data, uint32_t length)
{
    bool written = false;
    if (handle)
        onLoop([&] { written = handle->writeRequestedObject(requestId, data, length); });
    return written;
}

bool RtmfpGroupBridge::denyRequestedObject(GroupHandle* handle, uint32_t requestId)
{
    bool denied = false;
    if (handle)
        onLoop([&] { denied = handle->denyRequestedObject(requestId); });
    return denied;
}

bool RtmfpGroupBridge::addGroupPeer(GroupHandle* handle, const std::string& peerId, bool sticky)
{
    bool added = false;
    if (handle)
        onLoop([&] { added = handle->addGroupPeer(peerId.c_str(), sticky); });
    return added;
}

std::string RtmfpGroupBridge::convertPeerIDToGroupAddress(GroupHandle* handle, const std::string& peerId)
{
    uint8_t ring[32];
    bool converted = false;
    if (handle)
        onLoop([&] { converted = handle->convertPeerIDToGroupAddress(peerId.c_str(), ring); });
    // The ring bytes are filled only by a successful conversion, so they are read only then; 32
    // bytes give 64 digits.
    return converted ? bridgeHex(ring, sizeof ring) : std::string();
}

void RtmfpGroupBridge::groupInfo(GroupHandle* handle, double out[8])
{
    // Zeroed first, so without a handle or a running loop the caller still reads eight defined
    // values.
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    if (handle)
        onLoop([&] { handle->trafficRates(out); });
}

// --- IP multicast sockets (the loop's thread) ---

int32_t RtmfpGroupBridge::openSocket(
    const NetAddress& groupAddress, const NetAddress* sourceAddress, int32_t tag, void* hostContext)
{
    (void)hostContext;
    // A source must share the group's family, as a source-specific join names both in one request.
    // Every failure in this method returns -1, and the socket made so far goes with its
    // unique_ptr.
    if (sourceAddress && sourceAddress->family() != groupAddress.family())
        return -1;
    SocketAddress local;
    SocketAddress group;
    if (!localAddressOf(groupAddress, local) || !toSystemAddress(groupAddress, group))
        return -1;
    auto made = std::make_unique<MulticastSocket>();
    int family = groupAddress.family() == NetAddress::kIPv6 ? AF_INET6 : AF_INET;
    // The order matters: address reuse has to be set before bind for several sockets to share the
    // group's port.
    if (!made->socket.open(family) || !made->socket.setReuse(true) || !made->socket.bind(local))
        return -1;
    bool joined = false;
    SocketAddress source;
    // With a usable source the join for that source alone is tried first. Without one, or when
    // that join fails, the plain membership below is used.
    if (sourceAddress && toSystemAddress(*sourceAddress, source))
        joined = made->socket.joinSourceGroup(true, group, source);
    if (!joined)
        joined = made->socket.setMembership(true, group);
    if (!joined)
        return -1;
    // The node points at the socket inside the same heap object. The list holds unique_ptrs, so
    // that address stays the same when the vector grows.
    made->node.setSocket(&made->socket);
    made->tag = tag;
    MulticastSocket* socket = made.get();
    {
        std::lock_guard<std::mutex> held(m_socketLock);
        made->id = m_nextSocketId++;
        m_sockets.push_back(std::move(made));
    }
    // Added to the wait set after the list, so that once the socket turns ready readMulticast can
    // find it.
    m_host.waitSet().add(&socket->node);
    return socket->id;
}

void RtmfpGroupBridge::closeSocket(int32_t id, void* hostContext)
{
    (void)hostContext;
    // Receives the socket from the list under the lock; it is then closed outside the lock and
    // destroyed on return. An unknown id changes nothing.
    std::unique_ptr<MulticastSocket> closing;
    {
        std::lock_guard<std::mutex> held(m_socketLock);
        for (auto at = m_sockets.begin(); at != m_sockets.end(); ++at) {
            if ((*at)->id == id) {
                closing = std::move(*at);
                m_sockets.erase(at);
                break;
            }
        }
    }
    if (!closing)
        return;
    m_host.waitSet().remove(&closing->node);
    closing->socket.close();
}

// Goes out through the host's own interface for the address family, not through one of the
// multicast sockets.
void RtmfpGroupBridge::send(const uint8_t* data, uint32_t length, const NetAddress& address, void* hostContext)
{
    (void)hostContext;
    int32_t interface = address.family() == NetAddress::kIPv6 ? RtmfpHost::kIPv6Interface : RtmfpHost::kIPv4Interface;
    m_host.sendDatagram(data, length, address, interface);
}

// False means the ordinal belongs to none of the bridge's sockets. True means it did, even when
// the datagram was then dropped.
bool RtmfpGroupBridge::readMulticast(int32_t ordinal)
{
    MulticastSocket* ready = nullptr;
    {
        std::lock_guard<std::mutex> held(m_socketLock);
        for (auto& socket : m_sockets)
            if (socket->node.ordinal == ordinal)
                ready = socket.get();
    }
    if (!ready)
        return false;
    uint8_t buffer[kBridgeDatagramSize + 1];
    SocketAddress from;
    int32_t length = ready->socket.receiveFrom(buffer, sizeof buffer, &from);
    // A datagram over 8192 bytes fills the extra byte, reads as 8193 and is dropped instead of
    // being passed on cut short. Without a manager the datagram has still been read, so it does
    // not keep the socket ready.
    if (length <= 0 || static_cast<uint32_t>(length) > kBridgeDatagramSize || !m_manager)
        return true;
    NetAddress source;
    bool known = fromSystemAddress(from.bytes(), static_cast<uint32_t>(from.length()), source);
    // The tag given to openSocket comes back with each datagram; the source is null when its
    // address could not be converted.
    m_manager->onMulticastDatagram(buffer, static_cast<uint32_t>(length), known ? &source : nullptr, ready->tag);
    return true;
}

size_t RtmfpGroupBridge::multicastSocketCount() const
{
    std::lock_guard<std::mutex> held(m_socketLock);
    return m_sockets.size();
}

// --- The groups' reports ---

void RtmfpGroupBridge::onNeighborConnected(GroupHandle*, void* context, const char* address, const char* peerId)
{
    auto made = record(GroupEventRecord::kNeighbor, context, "NetGroup.Neighbor.Connect");
    // A null text becomes an empty one, as a std::string must not be assigned a null pointer.
    made->neighbor = address ? address : "";
    made->peerId = peerId ? peerId : "";
    queue(std::move(made));
}

void RtmfpGroupBridge::onNeighborDisconnected(GroupHandle*, void* context, const char* address, const char* peerId)
{
    auto made = record(GroupEventRecord::kNeighbor, context, "NetGroup.Neighbor.Disconnect");
    made->neighbor = address ? address : "";
    made->peerId = peerId ? peerId : "";
    queue(std::move(made));
}

void RtmfpGroupBridge::onLocalCoverageChanged(GroupHandle*, void* context)
{
    // The record carries no coverage text, only the group and the code.
    queue(record(GroupEventRecord::kLocalCoverage, context, "NetGroup.LocalCoverage.Notify"));
}

void RtmfpGroupBridge::onStreamPublished(GroupHandle*, void* context, const char* name)
{
    // Dropped, not kept for later, while the host is not running or not established.
    if (!streamEventsOpen())
        return;
    auto made = record(GroupEventRecord::kMulticastStream, context, "NetGroup.MulticastStream.PublishNotify");
    made->name = name ? name : "";
    queue(std::move(made));
}

void RtmfpGroupBridge::onStreamUnpublished(GroupHandle*, void* context, const char* name)
{
    if (!streamEventsOpen())
        return;
    auto made = record(GroupEventRecord::kMulticastStream, context, "NetGroup.MulticastStream.UnpublishNotify");
    made->name = name ? name : "";
    queue(std::move(made));
}

void RtmfpGroupBridge::onPosting(GroupHandle*, void* context, const uint8_t* data, uint32_t length)
{
    auto made = record(GroupEventRecord::kPosting, context, "NetGroup.Posting.Notify");
    // The bytes are copied because the record outlives this call.
    if (copyData(*made, data, length))
        queue(std::move(made));
}

bool RtmfpGroupBridge::onRoutedMessage(
    GroupHandle*, void* context, const char* address, bool fromLocal, const uint8_t* data, uint32_t length)
{
    auto made = record(GroupEventRecord::kSendTo, context, "NetGroup.SendTo.Notify");
    made->from = address ? address : "";
    made->fromLocal = fromLocal;
    if (copyData(*made, data, length))
        queue(std::move(made));
    // The answer depends only on where the message came from, not on whether a record was queued.
    return fromLocal;
}

void RtmfpGroupBridge::onFetchSent(GroupHandle*, void* context, uint64_t index)
{
    // Shares its record type with onFetchFailed; the code tells the two apart.
    auto made = record(GroupEventRecord::kReplicationFetch, context, "NetGroup.Replication.Fetch.SendNotify");
    made->index = index;
    queue(std::move(made));
}

void RtmfpGroupBridge::onFetchFailed(GroupHandle*, void* context, uint64_t index)
{
    auto made = record(GroupEventRecord::kReplicationFetch, context, "NetGroup.Replication.Fetch.Failed");
    made->index = index;
    queue(std::move(made));
}

void RtmfpGroupBridge::onObjectRequested(GroupHandle*, void* context, uint32_t requestId, uint64_t index)
{
    auto made = record(GroupEventRecord::kReplicationRequest, context, "NetGroup.Replication.Request");
    // The id that writeRequestedObject or denyRequestedObject takes to answer this request.
    made->requestId = requestId;
    made->index = index;
    queue(std::move(made));
}

void RtmfpGroupBridge::onObjectArrived(
    GroupHandle*, void* context, uint64_t index, const uint8_t* data, uint32_t length)
{
    auto made = record(GroupEventRecord::kReplicationResult, context, "NetGroup.Replication.Fetch.Result");
    made->index = index;
    // An object whose bytes cannot be copied is not reported at all; an empty one is, with no
    // data.
    if (copyData(*made, data, length))
        queue(std::move(made));
}

} // namespace tapestry
