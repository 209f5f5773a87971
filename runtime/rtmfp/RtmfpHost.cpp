/*
 * Runs an RTMFP endpoint on one loop thread: its UDP sockets, an optional TURN relay, the library
 * instance and the flows that carry connection and stream messages. connect opens the sockets,
 * makes the instance and asks for the server's flow; runLoop then waits for one source at a turn,
 * acts on it, runs the library's timers and flushes what is to be sent. Other threads reach the
 * loop through wake pipes, with a queue for posted work and a single slot for a call that blocks
 * its caller. The state goes from created to running, then closing and closed, and most operations
 * first ask for running. Flows are reference counted: the list of send flows holds one reference,
 * and the stream's slot or the server pointer holds another.
 */
#include "runtime/rtmfp/RtmfpHost.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowMessage.h"
#include "runtime/rtmfp/FlowSyncTable.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpGroupBridge.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Timer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tapestry {

namespace {

// Set on a flow without a stream once it becomes writable, in place of the shorter limit that
// connect gives the instance.
constexpr int32_t kServerNoProgressLimit = 120000;
constexpr int32_t kNewSessionNoProgressLimit = 45000;
// The period until a keepalive event on a flow without a stream brings the peer period to use
// instead.
constexpr int32_t kNewSessionKeepalive = 20000;
constexpr int32_t kCheckSessionsDelay = 5000;
// Counted for IPv4 and IPv6 apart, so a server's name gives at most 12 candidate addresses.
constexpr int32_t kMaxAddressesPerFamily = 6;
// Taken when the port given to connect is zero or negative.
constexpr int32_t kDefaultRtmfpPort = 1935;
// The time a close waiting under a virtual clock lets pass at each look.
constexpr int32_t kVirtualCloseStepMs = 5;

} // namespace

// Turns the system's sockaddr into the library's own byte layout, whose first byte is the length
// and second the family: port at 2, then the IPv4 address at 4, or for IPv6 the flow info at 4,
// the address at 8 and the scope at 24. Port and address are copied in network byte order,
// unswapped. Null bytes, a length too short for the family, or another family answer false and
// leave the result alone.
bool fromSystemAddress(const void* bytes, uint32_t length, NetAddress& out)
{
    uint8_t storage[NetAddress::kStorage] = {};
    const auto* generic = static_cast<const sockaddr*>(bytes);
    if (!bytes || length < sizeof(sa_family_t))
        return false;
    if (generic->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* in = static_cast<const sockaddr_in*>(bytes);
        storage[0] = 16;
        storage[1] = NetAddress::kIPv4;
        std::memcpy(storage + 2, &in->sin_port, 2);
        std::memcpy(storage + 4, &in->sin_addr, 4);
    } else if (generic->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* in6 = static_cast<const sockaddr_in6*>(bytes);
        storage[0] = 28;
        storage[1] = NetAddress::kIPv6;
        std::memcpy(storage + 2, &in6->sin6_port, 2);
        std::memcpy(storage + 4, &in6->sin6_flowinfo, 4);
        std::memcpy(storage + 8, &in6->sin6_addr, 16);
        std::memcpy(storage + 24, &in6->sin6_scope_id, 4);
    } else {
        return false;
    }
    return out.assign(storage);
}

// The inverse of fromSystemAddress, reading the same offsets. The structures start zeroed, so the
// fields not copied are zero. For a family other than the two it answers false without touching
// the result.
bool toSystemAddress(const NetAddress& address, SocketAddress& out)
{
    const uint8_t* storage = address.storage();
    if (address.family() == NetAddress::kIPv4) {
        sockaddr_in in {};
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_port, storage + 2, 2);
        std::memcpy(&in.sin_addr, storage + 4, 4);
        out.setBytes(&in, sizeof(in));
        return true;
    }
    if (address.family() == NetAddress::kIPv6) {
        sockaddr_in6 in6 {};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_port, storage + 2, 2);
        std::memcpy(&in6.sin6_flowinfo, storage + 4, 4);
        std::memcpy(&in6.sin6_addr, storage + 8, 16);
        std::memcpy(&in6.sin6_scope_id, storage + 24, 4);
        out.setBytes(&in6, sizeof(in6));
        return true;
    }
    return false;
}

namespace {

// The addresses a name resolves to for UDP, in the resolver's order, at most perFamily of each
// family (0: no limit).
using RawAddress = std::array<uint8_t, NetAddress::kStorage>;

// A name that does not resolve gives an empty list, which callers take as the failure. With a
// limit of 6, eight distinct IPv4 and two IPv6 addresses give 6 + 2 = 8 entries.
std::vector<RawAddress> resolveUdp(const std::string& host, int32_t port, int32_t perFamily)
{
    std::vector<RawAddress> out;
    addrinfo* list = nullptr;
    if (resolveHost(host.c_str(), port, 0, &list, false) != 0 || !list)
        return out;
    int32_t v4 = 0, v6 = 0;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        NetAddress address;
        if (!fromSystemAddress(entry->ai_addr, entry->ai_addrlen, address))
            continue;
        int32_t& count = address.family() == NetAddress::kIPv4 ? v4 : v6;
        if (perFamily && count >= perFamily)
            continue;
        // Zeroed first, because the duplicate test below compares the whole storage: an IPv4
        // address fills just its first 16 bytes, and leftovers behind them would make equal
        // addresses differ.
        RawAddress raw {};
        std::memcpy(raw.data(), address.storage(), address.sockaddrLength());
        if (std::find(out.begin(), out.end(), raw) != out.end())
            continue;
        // Counted after the duplicate test, so a repeated address does not use up a place of its
        // family.
        ++count;
        out.push_back(raw);
    }
    freeAddressInfo(list);
    return out;
}

// Two lowercase digits for a byte, high half first: 0x4f gives "4f".
std::string hexText(const uint8_t* bytes, uint32_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (uint32_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

// The near or far nonce as hexadecimal text, empty without a flow. The length the flow reports is
// cut to the buffer's size, so the text is not read from beyond it.
std::string nonceText(const Flow* flow, bool near)
{
    if (!flow)
        return std::string();
    uint8_t nonce[256];
    uint32_t length = near ? flow->nearNonce(nonce, sizeof(nonce)) : flow->farNonce(nonce, sizeof(nonce));
    return hexText(nonce, std::min<uint32_t>(length, sizeof(nonce)));
}

// The peer ID of the flow's far end, or an empty text when the flow gives no identity or the
// identity has no text.
std::string farIdentityText(const Flow* flow)
{
    EndpointIdentity identity;
    if (!identity.fromFlowPeer(flow))
        return std::string();
    const char* text = identity.peerIdText();
    return text ? std::string(text) : std::string();
}

// Addresses of no use to a peer elsewhere: loopback and link-local ones, and an address without
// bytes. For IPv6 the link-local prefix is 10 bits long, hence the mask: after 0xfe, second bytes
// 0x80 to 0xbf match and 0xc0 does not.
bool skippedForPeerInfo(const NetAddress& address)
{
    const uint8_t* a = address.addressBytes();
    if (!a)
        return true;
    if (address.family() == NetAddress::kIPv4)
        return (a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1) || (a[0] == 169 && a[1] == 254);
    static const uint8_t loopback6[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    return std::memcmp(a, loopback6, 16) == 0 || (a[0] == 0xfe && (a[1] & 0xc0) == 0x80);
}

std::string addressText(const NetAddress& address)
{
    char text[NetAddress::kTextSize];
    return address.toString(text, false) ? std::string(text) : std::string();
}

} // namespace

// --- RtmfpStream ---

RtmfpStream::RtmfpStream()
{
    // A slot is what a flow carries as user data, and its back pointer leads a callback to the
    // stream and the kind. The slots hold the stream's address, so the stream must stay where it
    // is in memory while a flow refers to it.
    for (int32_t kind = 0; kind < 4; ++kind) {
        slots[kind].stream = this;
        slots[kind].kind = kind;
    }
    incomingSlot.stream = this;
    // A negative kind marks the slot shared by the receive flows; isIncomingSlot tests for it.
    incomingSlot.kind = -1;
}

bool RtmfpStream::isMulticast() const
{
    return name.size() >= 2 && (name[0] == 'G' || name[0] == 'g') && name[1] == ':';
}

int32_t RtmfpStream::flowCount() const
{
    // Counts the send flows alone, 0 to 4; receive flows have no part in it. sendFlowSync and
    // markStreamClosedIfEmpty decide by this number.
    int32_t count = 0;
    for (const Slot& slot : slots)
        count += slot.flow != nullptr;
    return count;
}

// --- RtmfpHost: construction, connect, loop ---

RtmfpHost::RtmfpHost(RtmfpConnectionSide* side)
    : m_side(side)
{
    // The order of these seven adds gives the ordinals 1 to 7 that runLoop switches on. A source
    // put in between would send the later ones to the wrong case.
    m_waitSet.add(&m_closePipe);
    m_waitSet.add(&m_ipv4Source);
    m_waitSet.add(&m_ipv6Source);
    m_waitSet.add(&m_turnSource);
    m_waitSet.add(&m_workPipe);
    m_waitSet.add(&m_flowCheckPipe);
    m_waitSet.add(&m_callPipe);
    m_groups = std::make_unique<RtmfpGroupBridge>(*this);
    // Made here and not in connect, so that nearId has an answer before the connection. The host's
    // reference is let go in the destructor, after the instance that was given the adapter.
    m_crypto = new CryptoAdapter(false, nullptr, nullptr);
    const char* text = m_crypto->identity().peerIdText();
    if (text)
        m_nearId = text;
}

RtmfpHost::~RtmfpHost()
{
    // A host whose loop never ran still holds its library objects.
    releaseLibrary();
    // Comes after releaseLibrary, as the instance works with this adapter. The connection side
    // must still exist here too, since releaseLibrary walks its streams.
    releaseObject(m_crypto);
    m_crypto = nullptr;
}

// Called before the instance is made and then once a turn, right after the wait, which may have
// taken long.
void RtmfpHost::sampleTime() { m_loopTime = getTimerMs(); }

int32_t RtmfpHost::connect(const std::string& host, int32_t port, const std::string& url)
{
    // Answers 1 when the host is running, also when it was already, and 0 when it could not start
    // or is past its created state.
    if (m_state.load() == kRunning)
        return 1;
    if (m_state.load() != kCreated)
        return 0;
    // Just the bare scheme means no server; with anything after the colon a server session is
    // opened.
    m_serverless = url == "rtmfp:";
    m_serverHost = host;
    m_serverPort = port > 0 ? port : kDefaultRtmfpPort;
    m_url = url;

    SocketAddress any;
    // Port 0 lets the system choose the port. A family that cannot be opened or bound is closed
    // and left out, and connecting goes on with what remains.
    if (m_openIPv4 && m_ipv4.open(AF_INET)) {
        any.setAny(AF_INET);
        any.setPort(0);
        if (m_ipv4.bind(any))
            m_ipv4Source.setSocket(&m_ipv4);
        else
            m_ipv4.close();
    }
    if (m_openIPv6 && m_ipv6.open(AF_INET6)) {
        any.setAny(AF_INET6);
        any.setPort(0);
        if (m_ipv6.bind(any))
            m_ipv6Source.setSocket(&m_ipv6);
        else
            m_ipv6.close();
    }

    sampleTime();
    // The host is passed twice, once as the platform that sends datagrams and schedules jobs and
    // once as the listener for flows.
    m_instance = new RtmfpInstance(this, this, m_crypto, &m_codec);
    const char* text = m_crypto->identity().peerIdText();
    {
        // The text is read by nearId from other threads, so it changes under the call lock.
        std::lock_guard<std::mutex> held(m_callLock);
        m_nearId = text ? text : "";
    }
    // The instance knows a socket by the ID it returns here. Received packets are handed over and
    // sends are flushed with that ID, not with the interface's number.
    m_socketIds[kIPv4Interface] = m_instance->addSocket(kIPv4Interface);
    m_socketIds[kIPv6Interface] = m_instance->addSocket(kIPv6Interface);

    setupTurn();

    // Both hold for sessions opened from here on, so they come before the first openFlow.
    m_instance->setNoProgressLimit(kNewSessionNoProgressLimit);
    m_instance->setKeepalivePeriod(kNewSessionKeepalive);

    // The library is live from here: what follows may already close or fail flows.
    m_state.store(kRunning);
    if (m_serverless) {
        // Without a server there may be no flow whose onWritable would set this, and wakeFlows
        // does nothing until it is set.
        m_connected.store(true);
        onEstablished();
        m_side->reportStatus("NetConnection.Connect.Success", "status");
    } else if (!openFlow(0, flowmessage::kCommand, nullptr, url)) {
        // No loop will run: a call or a close that came meanwhile returns.
        std::lock_guard<std::mutex> held(m_callLock);
        // Changed under the call lock because callOnIoThread tests the state under it: a caller
        // either sees that nothing runs or has its pending call answered just below.
        m_state.store(kCreated);
        if (m_callPending) {
            m_callPending = false;
            m_callFunction = nullptr;
            m_callEvent.signal();
        }
        m_closedEvent.signal();
        return 0;
    }
    return 1;
}

void RtmfpHost::setupTurn()
{
    // An empty proxy name means no relay. The instance must exist already, since the client is
    // made with it.
    std::string proxy = m_side->turnProxy();
    if (proxy.empty())
        return;
    // No limit per family: failed steps through all the addresses found.
    m_turnAddresses = resolveUdp(proxy, m_turnPort, 0);
    // A relay that does not resolve is left out.
    if (m_turnAddresses.empty())
        return;
    m_turnCurrent = 0;
    m_turn = new TurnClient(m_instance, this, nullptr);
    std::string software = "Vexor Lumen Player; ";
    software += m_side->runtimeVersion();
    m_turn->setSoftware(software.c_str());
    auto [user, password] = m_side->turnCredentials();
    if (!user.empty())
        m_turn->setCredentials(user.c_str(), password.c_str());
    // The instance learns of the relay interface only when the client has started.
    if (restartTurn())
        m_socketIds[kTurnInterface] = m_instance->addSocket(kTurnInterface);
}

// Starts the client anew on a fresh socket toward the current relay address; used for the first
// start, after a failure and when the network changes. Without a client or addresses it answers
// false at once, so networkChanged may post it regardless.
bool RtmfpHost::restartTurn()
{
    NetAddress server;
    if (!m_turn || m_turnAddresses.empty() || !server.assign(m_turnAddresses[m_turnCurrent].data())
        || !openTurnSocket(server))
        return false;
    // Stays false until allocated reports that the new start succeeded.
    m_turnAllocated = false;
    // Relayed addresses of IPv4.
    return m_turn->start(server.storage(), NetAddress::kIPv4);
}

// Binds to any address of the relay's own family, since an IPv4 socket cannot reach an IPv6 relay.
bool RtmfpHost::openTurnSocket(const NetAddress& server)
{
    // Taken out of the wait set before the socket closes, so that the loop does not wait on a
    // closed descriptor. If the new socket fails, the source stays empty.
    m_turnSource.setSocket(nullptr);
    m_turnSocket.close();
    int32_t family = server.family() == NetAddress::kIPv6 ? AF_INET6 : AF_INET;
    SocketAddress any;
    any.setAny(family);
    any.setPort(0);
    if (!m_turnSocket.open(family) || !m_turnSocket.bind(any)) {
        m_turnSocket.close();
        return false;
    }
    m_turnSource.setSocket(&m_turnSocket);
    return true;
}

// Turns until instanceClosed sets the closed state. While closing it goes on reading, sending and
// running timers, because the sessions need them to finish. The result is -1 after a failed wait,
// else 0; a host that was not connected returns at once.
int32_t RtmfpHost::runLoop()
{
    if (m_state.load() == kClosed || m_state.load() == kCreated)
        return m_loopFailed ? -1 : 0;
    while (m_state.load() != kClosed) {
        // Datagrams left over from the last flush make the wait a mere look at the sources.
        // Otherwise it may last until the library's next timer is due.
        int32_t timeout = (m_sendPending[kIPv4Interface] || m_sendPending[kIPv6Interface])
            ? 0
            : m_instance->timeUntilNextTimer(false);
        bool error = false;
        int32_t source = m_waitSet.wait(timeout, &error);
        sampleTime();
        if (error) {
            // A failed wait does not leave the loop at once: closing starts, and the result is
            // remembered for the end.
            m_loopFailed = true;
            beginClosing();
        } else {
            // Ordinals as the constructor added the sources. Any other value goes to the group
            // bridge, which answers false when it has no such socket.
            switch (source) {
            case 1:
                beginClosing();
                break;
            case 2:
                readDatagram(m_ipv4, kIPv4Interface);
                break;
            case 3:
                readDatagram(m_ipv6, kIPv6Interface);
                break;
            case 4:
                if (m_turn)
                    readDatagram(m_turnSocket, kTurnInterface);
                break;
            case 5:
                runWorkItem();
                break;
            case 6:
                pumpFlows();
                break;
            case 7:
                runCall();
                break;
            default:
                m_groups->readMulticast(source);
                break;
            }
        }
        // Timers run after the source's work and before the flush, so what either of them queued
        // can leave in the same turn.
        m_instance->runTimers();
        for (int32_t interface = kIPv4Interface; interface <= kTurnInterface; ++interface) {
            if (!m_sendPending[interface])
                continue;
            int32_t id = m_socketIds[interface];
            // True while the flush has more to send, which keeps the interface pending for the
            // next turn.
            m_sendPending[interface] = id >= 0 && m_instance->flushInterface(id);
        }
    }
    // Done before the events below are signalled, so a thread waiting in close returns when the
    // library is gone.
    releaseLibrary();
    // A synchronous call that came too late is answered here, and a close that waits returns.
    {
        std::lock_guard<std::mutex> held(m_callLock);
        // The function is dropped unrun, yet its caller wakes. The state is closed by now and
        // callOnIoThread tests it under this lock, so no later call can become pending.
        if (m_callPending) {
            m_callPending = false;
            m_callFunction = nullptr;
            m_callEvent.signal();
        }
    }
    m_closedEvent.signal();
    return m_loopFailed ? -1 : 0;
}

void RtmfpHost::readDatagram(UdpSocket& socket, int32_t interface)
{
    // One datagram a call; more waiting on the socket are taken in later turns. A failed receive
    // or a source address of another family drops it quietly.
    uint8_t buffer[kDatagramSize];
    SocketAddress source;
    int32_t length = socket.receiveFrom(buffer, sizeof(buffer), &source);
    if (length < 0)
        return;
    NetAddress from;
    if (!fromSystemAddress(source.bytes(), uint32_t(source.length()), from))
        return;
    if (interface == kTurnInterface) {
        // The client unwraps what the relay sent. Peer data comes back through received with this
        // socket ID as its context, and from there goes to the instance.
        m_turn->receive(buffer, uint32_t(length), from.storage(), from.sockaddrLength(), m_socketIds[kTurnInterface]);
        return;
    }
    int32_t id = m_socketIds[interface];
    if (id >= 0)
        m_instance->receivePacket(buffer, uint32_t(length), from.storage(), from.sockaddrLength(), id);
}

void RtmfpHost::runWorkItem()
{
    // Takes a single item, as post and schedule wake the pipe once for the item they add.
    WorkItem item;
    {
        // Held just to take the item. The item may itself post or schedule, which takes this same
        // lock and would block the loop if it were still held.
        std::lock_guard<std::mutex> held(m_workLock);
        if (m_work.empty())
            return;
        item = std::move(m_work.front());
        m_work.pop_front();
    }
    if (item.kind == kLibraryJob) {
        if (m_instance)
            m_instance->runJob(item.type, item.job);
        // Gives back the reference schedule took, also when the instance is gone and the job did
        // not run.
        releaseObject(item.job);
    } else if (item.callback) {
        item.callback();
    }
}

void RtmfpHost::runCall()
{
    std::function<void()> function;
    {
        // Held to take the function and again to report it done, but not while it runs: the
        // function may call nearId or requestClose, which take the same lock.
        std::lock_guard<std::mutex> held(m_callLock);
        if (!m_callPending)
            return;
        function = std::move(m_callFunction);
        m_callFunction = nullptr;
    }
    if (function)
        function();
    std::lock_guard<std::mutex> held(m_callLock);
    // Cleared after the function has run, so that the caller's wake means its work is done.
    m_callPending = false;
    m_callEvent.signal();
}

void RtmfpHost::beginClosing()
{
    // Just the first request passes: a second wake of the close pipe, or a wait error while
    // closing, finds the state no longer running.
    int32_t expected = kRunning;
    if (!m_state.compare_exchange_strong(expected, kClosing))
        return;
    {
        // Collectors go first, since they were given flows of the instance that is about to close.
        std::lock_guard<std::mutex> streams(m_side->streamListLock());
        m_side->forEachStream([](RtmfpStream& stream) {
            releaseObject(stream.collector);
            stream.collector = nullptr;
        });
    }
    {
        std::lock_guard<std::mutex> held(m_flowListLock);
        for (RtmfpPendingFlow& entry : m_pendingFlows)
            releaseObject(entry.flow);
        m_pendingFlows.clear();
    }
    // The groups leave while the instance can still carry their traffic.
    m_groups->closeAll();
    // Closing may take several turns of the loop; instanceClosed tells when it is over.
    m_instance->close(0);
}

void RtmfpHost::releaseLibrary()
{
    // What depends on the instance goes before it: groups, relay client, check timer, streams'
    // flows, pending flows and then the host's own flows.
    m_groups->closeAll();
    if (m_turn) {
        // Its timers are the instance's: it stops before the instance goes.
        m_turn->close();
        releaseObject(m_turn);
        m_turn = nullptr;
    }
    if (m_checkTimer) {
        m_checkTimer->cancel();
        releaseObject(m_checkTimer);
        m_checkTimer = nullptr;
    }
    // The streams outlive the host's library: their flows go now, on the loop's thread.
    if (m_side) {
        std::lock_guard<std::mutex> streams(m_side->streamListLock());
        m_side->forEachStream([](RtmfpStream& stream) { releaseStreamFlows(&stream); });
    }
    {
        std::lock_guard<std::mutex> held(m_flowListLock);
        for (RtmfpPendingFlow& entry : m_pendingFlows)
            releaseObject(entry.flow);
        m_pendingFlows.clear();
    }
    // These are the list's own references; the server flow has a further one, released just after.
    for (SendFlow* flow : m_sendFlows)
        releaseObject(flow);
    m_sendFlows.clear();
    releaseObject(m_serverFlow);
    m_serverFlow = nullptr;
    releaseObject(m_serverReturnFlow);
    m_serverReturnFlow = nullptr;
    std::deque<WorkItem> work;
    {
        std::lock_guard<std::mutex> held(m_workLock);
        work.swap(m_work);
    }
    for (WorkItem& item : work)
        releaseObject(item.job);
    if (m_instance) {
        releaseObject(m_instance);
        m_instance = nullptr;
    }
    // Jobs the instance posted while it went.
    {
        std::lock_guard<std::mutex> held(m_workLock);
        work.swap(m_work);
    }
    for (WorkItem& item : work)
        releaseObject(item.job);
    m_turnSource.setSocket(nullptr);
    m_turnSocket.close();
}

// --- Calls from other threads ---

void RtmfpHost::close()
{
    // A host that is not running has nothing to wait for here, and a second closer during closing
    // also returns at once.
    if (m_state.load() != kRunning)
        return;
    requestClose();
    // Under a virtual clock nothing moves the time while this thread waits (it is the one whose
    // loop would), so the sessions' closing timers would never come due: the wait lets the time
    // run on as a sleep does.
    if (mvmplus::clockIsVirtual()) {
        while (m_closedEvent.wait(0) != PlatformEvent::Signalled)
            sleepMs(kVirtualCloseStepMs);
        return;
    }
    // The loop signals this event as it ends, so the wait must be on another thread than the
    // loop's.
    m_closedEvent.wait(PlatformEvent::kWaitForever);
}

void RtmfpHost::requestClose()
{
    // The state stays running here. The change to closing is left to the loop, which owns the
    // library.
    if (m_state.load() != kRunning)
        return;
    {
        std::lock_guard<std::mutex> held(m_callLock);
        // nearId answers an empty text from now on, though the sessions are still open.
        m_nearId.clear();
    }
    m_closePipe.wake();
}

// Runs the function on the loop's thread and returns when it is done, or returns the state when
// the host is not running. It must not be called on the loop's thread: the loop would wait for
// itself.
int32_t RtmfpHost::callOnIoThread(const std::function<void()>& function)
{
    // Held for the whole call, since there is one slot for a function: a second caller waits here
    // until the first has its answer.
    std::lock_guard<std::mutex> caller(m_callerLock);
    {
        std::lock_guard<std::mutex> held(m_callLock);
        // Tested under the same lock that runLoop takes to answer late calls, so a call is either
        // refused here or signalled there.
        int32_t state = m_state.load();
        if (state != kRunning)
            return state;
        m_callFunction = function;
        m_callPending = true;
    }
    m_callPipe.wake();
    m_callEvent.wait(PlatformEvent::kWaitForever);
    return kRunning;
}

void RtmfpHost::post(std::function<void()> callback)
{
    {
        // Returns without waiting for the callback, which runs in its turn on the loop. The lock
        // is dropped before the wake, so the loop does not wake just to wait for it.
        std::lock_guard<std::mutex> held(m_workLock);
        WorkItem item;
        item.kind = kHostCallback;
        item.callback = std::move(callback);
        m_work.push_back(std::move(item));
    }
    m_workPipe.wake();
}

void RtmfpHost::wakeFlows()
{
    // Nothing needs a wake before the first flow is writable: onWritable pumps the messages when
    // that happens.
    if (m_connected.load())
        m_flowCheckPipe.wake();
}

void RtmfpHost::networkChanged()
{
    // The relay's socket and client belong to the loop, so the restart is posted. The check posted
    // behind it probes the sessions that exist, and its timer later has the peer info sent again.
    post([this] { restartTurn(); });
    checkSessions();
}

void RtmfpHost::checkSessions()
{
    // A timer already running covers this request too, so a burst of network changes leads to one
    // resend of the peer info.
    if (m_checkPending.load())
        return;
    post([this] {
        // Looked at again on the loop, since the host may have begun to close after the post.
        if (!m_instance || m_state.load() != kRunning)
            return;
        if (m_checkTimer) {
            // Reached when two requests were posted before the first one ran: the second pushes
            // the same timer back.
            m_checkTimer->setDelay(kCheckSessionsDelay);
        } else {
            m_checkTimer = m_instance->addTimer(kCheckSessionsDelay, 0, &RtmfpHost::onCheckTimer, this, false);
            // Set on the loop once the timer exists; if none could be made, the next request tries
            // again.
            m_checkPending.store(m_checkTimer != nullptr);
        }
        m_instance->probeSessions();
    });
}

void RtmfpHost::onCheckTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)now;
    auto* host = static_cast<RtmfpHost*>(user);
    // The timer is used once. It is cancelled and released before the flag is cleared, so the next
    // check makes a new one.
    if (host->m_checkTimer == timer) {
        timer->cancel();
        releaseObject(host->m_checkTimer);
        host->m_checkTimer = nullptr;
        host->m_checkPending.store(false);
    }
    host->m_side->resendPeerInfo();
}

void RtmfpHost::probeSessions()
{
    // Uses the instance directly, without a post, so it belongs on the loop's thread.
    if (m_instance)
        m_instance->probeSessions();
}

// The references go to the caller with the entries. Each must come back through returnPendingFlows
// or be given to attachIncomingFlow, which uses it up.
std::vector<RtmfpPendingFlow> RtmfpHost::takePendingFlows()
{
    std::lock_guard<std::mutex> held(m_flowListLock);
    std::vector<RtmfpPendingFlow> taken;
    taken.swap(m_pendingFlows);
    return taken;
}

void RtmfpHost::returnPendingFlows(std::vector<RtmfpPendingFlow> entries)
{
    std::lock_guard<std::mutex> held(m_flowListLock);
    // Put in front, so flows that arrived while these were out stay behind them and the order of
    // arrival is kept.
    m_pendingFlows.insert(m_pendingFlows.begin(), entries.begin(), entries.end());
}

// The port in use on this machine, 0 while the socket is closed. An interface other than the two
// direct ones means the relay's socket.
int32_t RtmfpHost::localPort(int32_t interface) const
{
    const UdpSocket* socket = interface == kIPv4Interface ? &m_ipv4
        : interface == kIPv6Interface                     ? &m_ipv6
                                                          : &m_turnSocket;
    return socket->isOpen() ? socket->localPort() : 0;
}

// --- RtmfpPlatform ---

void RtmfpHost::schedule(int32_t type, RefCountedObject* job, int32_t argument)
{
    (void)argument;
    {
        std::lock_guard<std::mutex> held(m_workLock);
        WorkItem item;
        item.kind = kLibraryJob;
        item.type = type;
        // The queue keeps its own reference, as the job runs in a later turn; runWorkItem releases
        // it.
        item.job = retainObject(job);
        m_work.push_back(std::move(item));
    }
    m_workPipe.wake();
}

void RtmfpHost::sendPending(int32_t interface)
{
    // Only marks the interface: the loop flushes it at the end of the turn. The flags have no lock
    // and belong to the loop.
    if (interface >= kIPv4Interface && interface <= kTurnInterface)
        m_sendPending[interface] = true;
}

void RtmfpHost::sendDatagram(const uint8_t* data, uint32_t length, const NetAddress& destination, int32_t interface)
{
    // Closing counts too, because the sessions still send while they close.
    int32_t state = m_state.load();
    if (state != kRunning && state != kClosing)
        return;
    SocketAddress to;
    // The destination's family must be that of the interface, else the datagram is dropped. The
    // counter takes in just those the system, or the relay client, accepted.
    if (interface == kIPv4Interface && destination.family() == NetAddress::kIPv4 && m_ipv4.isOpen()) {
        if (toSystemAddress(destination, to) && m_ipv4.sendTo(data, int32_t(length), to) >= 0)
            m_datagramsSent.fetch_add(1);
    } else if (interface == kIPv6Interface && destination.family() == NetAddress::kIPv6 && m_ipv6.isOpen()) {
        if (toSystemAddress(destination, to) && m_ipv6.sendTo(data, int32_t(length), to) >= 0)
            m_datagramsSent.fetch_add(1);
    } else if (interface == kTurnInterface && m_turn && m_turnSocket.isOpen()) {
        // The client wraps the datagram for the relay.
        if (m_turn->sendTo(data, length, destination.storage()))
            m_datagramsSent.fetch_add(1);
    }
}

void RtmfpHost::instanceClosed()
{
    // The loop ends with this turn; the closed event goes once it has let the library go, so that a
    // closer never finds the library still in use.
    int32_t expected = kClosing;
    // Moves on from closing alone; in another state the report changes nothing.
    m_state.compare_exchange_strong(expected, kClosed);
}

// --- The TURN client's delegate ---

void RtmfpHost::allocated(TurnClient* client, void* user)
{
    (void)client;
    (void)user;
    m_turnAllocated = true;
    // The relayed address is known now: the check's timer has the peer info sent again, and
    // peerInfoAddresses includes it.
    checkSessions();
}

void RtmfpHost::failed(TurnClient* client, void* user)
{
    (void)client;
    (void)user;
    if (m_turnAddresses.empty() || !m_turn)
        return;
    // The next address of the relay, in a circle.
    m_turnCurrent = (m_turnCurrent + 1) % m_turnAddresses.size();
    restartTurn();
}

void RtmfpHost::received(TurnClient* client, void* user, const uint8_t* data, uint32_t length,
    const uint8_t* fromSockaddr, uint32_t fromLength, int32_t context)
{
    (void)client;
    (void)user;
    // The context is the socket ID readDatagram gave to the client, so the packet enters the
    // instance as if received on that interface.
    if (m_instance && context >= 0)
        m_instance->receivePacket(data, length, fromSockaddr, fromLength, context);
}

void RtmfpHost::send(
    TurnClient* client, void* user, const uint8_t* data, uint32_t length, const uint8_t* toSockaddr, uint32_t toLength)
{
    (void)client;
    (void)user;
    (void)toLength;
    NetAddress destination;
    SocketAddress to;
    // The client's own packets to the relay leave directly on the relay's socket, not through the
    // instance.
    if (m_turnSocket.isOpen() && destination.assign(toSockaddr) && toSystemAddress(destination, to))
        m_turnSocket.sendTo(data, int32_t(length), to);
}

// --- Connection and stream flows ---

SendFlow* RtmfpHost::openFlow(uint32_t streamId, int32_t kind, RtmfpStream* stream, const std::string& url)
{
    // Finds or opens the send flow of one kind. A stream that stands for a peer uses the peer's
    // session, one with a far peer ID gets a session of its own, and any other uses the server's;
    // without a stream the URL opens the server session itself. Null means that no flow can be had
    // now.
    if (m_state.load() != kRunning || !m_instance)
        return nullptr;
    if (stream) {
        if (stream->closed)
            return nullptr;
        // Multicast streams travel through their group, never on flows of their own (groups are
        // not built here, so such a stream has no way out).
        if (stream->groupHandle || stream->isMulticast())
            return nullptr;
        // One flow for each kind, reused by later messages.
        if (stream->slots[kind].flow)
            return stream->slots[kind].flow;
    } else if (url.empty()) {
        // No stream and no URL asks for the connection's own flow, which is null before connect
        // opens it and after it has closed.
        return m_serverFlow;
    }

    // The stream ID travels in the flow's metadata; onIncomingFlow reads it the same way for flows
    // from the far side.
    FlowMetadata metadata(0, streamId);
    int32_t priority = flowmessage::priorityOf(kind, stream == nullptr);
    uint32_t bufferLimit = flowmessage::sendBufferOf(kind);
    SendFlow* flow = nullptr;
    if (stream && stream->peerConnectionFlow) {
        // The flows of a stream that stands for a peer answer the peer's flow, so that the peer
        // gives them to its own stream.
        flow = m_instance->openFlowInSession(stream->peerConnectionFlow, &metadata, bufferLimit, priority, this);
        if (flow)
            flow->associateWith(static_cast<ReceiveFlow*>(stream->peerConnectionFlow));
    } else if (stream && !stream->farPeerId.empty()) {
        if (stream->noOwnSession)
            return nullptr;
        EndpointIdentity identity;
        if (!identity.setPeerIdFromHex(stream->farPeerId.c_str()))
            return nullptr;
        IndexedList* addresses = nullptr;
        uint8_t storage[NetAddress::kStorage];
        uint32_t length = sizeof(storage);
        // The server's address goes along as a place to ask for the peer, whose own address is not
        // known here. Without a server flow the session is tried with the identity alone.
        if (m_serverFlow && m_serverFlow->farAddress(storage, &length)) {
            const uint8_t* one = storage;
            addresses = makeNetAddressList(&one, 1);
        }
        flow = m_instance->openSession(
            addresses, m_socketIds[kIPv4Interface], &identity, &metadata, bufferLimit, priority, this);
        releaseObject(addresses);
    } else if (!stream) {
        EndpointIdentity identity;
        // The server is named by the URL and not by a peer ID.
        identity.setAncillary(reinterpret_cast<const uint8_t*>(url.data()), uint32_t(url.size()));
        std::vector<RawAddress> resolved = resolveUdp(m_serverHost, m_serverPort, kMaxAddressesPerFamily);
        if (resolved.empty())
            return nullptr;
        // Pointers into resolved, which therefore has to live until the address list is built.
        std::vector<const uint8_t*> storages;
        for (const RawAddress& address : resolved)
            storages.push_back(address.data());
        IndexedList* addresses = makeNetAddressList(storages.data(), uint32_t(storages.size()));
        flow = m_instance->openSession(
            addresses, m_socketIds[kIPv4Interface], &identity, &metadata, bufferLimit, priority, this);
        releaseObject(addresses);
    } else if (m_serverReturnFlow) {
        // Needs the flow on which the server answered; until that has arrived the stream gets no
        // flow and its message waits with the caller.
        flow = m_instance->openFlowInSession(m_serverReturnFlow, &metadata, bufferLimit, priority, this);
    }
    if (!flow)
        return nullptr;

    // Null user data is how the callbacks recognize a flow of the connection itself.
    flow->setUserData(stream ? &stream->slots[kind] : nullptr);
    flow->requestWritable();
    // A second reference for the list. The one the instance returned passes to the slot or to
    // m_serverFlow below, so closing a flow has to release both.
    m_sendFlows.insert(m_sendFlows.begin(), retainObject(flow));
    if (stream) {
        stream->slots[kind].flow = flow;
        stream->allFlowsGone = false;
        // After the slot is filled, so that the count in the message includes the new flow.
        sendFlowSync(stream);
    } else {
        m_serverFlow = flow;
    }
    return flow;
}

SendFlow* RtmfpHost::openStreamCommandFlow(RtmfpStream* stream)
{
    return stream ? openFlow(stream->streamId, flowmessage::kCommand, stream, std::string()) : nullptr;
}

// Answers 1 when the flow took the message and 0 when the caller has to keep it and try again.
int32_t RtmfpHost::sendMessage(const RtmfpOutgoingMessage& message, RtmfpStream* stream)
{
    if (m_state.load() != kRunning)
        return 0;
    int32_t kind = flowmessage::kindOfType(message.type);
    int32_t messageClass = kind == flowmessage::kCommand ? 1 : 0;
    // Commands and media travel on different flows, which can overtake each other. At a change
    // from one class to the other a sync goes out first on the flows already open: audio, audio,
    // command gives one sync, before the command. The last class is the host's, shared by its
    // streams.
    if (m_lastClass != messageClass) {
        if (m_lastClass >= 0 && stream)
            sendFlowSync(stream);
        m_lastClass = messageClass;
    }
    SendFlow* flow = openFlow(message.streamId, kind, stream, std::string());
    if (!flow)
        return 0;

    // Times go out relative to the stream's start, or to the connection's base: 12500 with a start
    // of 10.0 seconds is sent as 2500. The subtraction is unsigned and wraps modulo 2^32.
    uint32_t timestamp = message.timestamp;
    if (stream)
        timestamp -= static_cast<uint32_t>(static_cast<int64_t>(stream->startTimeSeconds * 1000.0));
    else
        timestamp -= m_side->baseTimeMs();
    std::vector<uint8_t> framed;
    flowmessage::frame(message.type, timestamp, message.body, message.length, framed);

    bool droppable = false;
    // The first body byte tells the format. An empty body gives -1 and is sent reliably if it is
    // audio or video.
    int32_t codec = message.length ? message.body[0] : -1;
    if (kind == flowmessage::kAudio && codec >= 0) {
        int32_t format = codec >> 4;
        // The format is the high half of the byte: 0xb2 gives 11 and may be dropped, 0xaf gives 10
        // and may not.
        bool lossyFormat = format == 4 || format == 5 || format == 6 || format == 7 || format == 8 || format == 11;
        droppable = lossyFormat && (!stream || !stream->audioReliable);
    } else if (kind == flowmessage::kVideo && codec >= 0) {
        int32_t id = codec & 15;
        // Here the low half decides: 0x17 gives 7. Video without a stream is kept reliable, unlike
        // audio of a listed format.
        droppable = (id == 2 || id == 7) && stream && !stream->videoReliable;
    } else if (kind == flowmessage::kCommand || kind == flowmessage::kSpare) {
        droppable = stream && !stream->dataReliable;
    }
    int32_t limits[2] = { -2, -2 };
    if (droppable) {
        // At least 1000, and more when the flow's retransmit timeout is longer: 300 gives 1000,
        // 1800 gives 1800.
        limits[0] = std::max<int32_t>(1000, int32_t(flow->retransmitTimeout()));
        limits[1] = -1;
    }
    // A flow whose session is not open yet takes nothing: the message stays queued.
    return flow->write(framed.data(), uint32_t(framed.size()), limits) ? 1 : 0;
}

void RtmfpHost::sendFlowSync(RtmfpStream* stream)
{
    // A single flow keeps its own order and needs no sync.
    if (!stream || stream->flowCount() < 2)
        return;
    // The same ID and count go on all the stream's flows: with three open, three copies that each
    // say 3. The receiver can thus tell when the sync has arrived on all of them.
    std::vector<uint8_t> message = flowmessage::flowSyncMessage(m_syncCounter++, uint32_t(stream->flowCount()));
    const int32_t reliable[2] = { -2, -2 };
    for (RtmfpStream::Slot& slot : stream->slots) {
        if (slot.flow)
            slot.flow->write(message.data(), uint32_t(message.size()), reliable);
    }
}

void RtmfpHost::removeSendFlow(SendFlow* flow)
{
    // Releases the list's reference and no other. A flow no longer listed is left alone, so a
    // second call does not release it twice.
    auto listed = std::find(m_sendFlows.begin(), m_sendFlows.end(), flow);
    if (listed == m_sendFlows.end())
        return;
    m_sendFlows.erase(listed);
    releaseObject(flow);
}

void RtmfpHost::releaseStreamFlows(RtmfpStream* stream)
{
    // Drops the stream's references without closing the flows; send flows stay in the host's list
    // with its reference.
    releaseObject(stream->collector);
    stream->collector = nullptr;
    for (ReceiveFlow* flow : stream->incoming)
        releaseObject(flow);
    stream->incoming.clear();
    stream->firstIncoming = nullptr;
    for (RtmfpStream::Slot& slot : stream->slots) {
        releaseObject(slot.flow);
        slot.flow = nullptr;
    }
}

void RtmfpHost::closeStreamFlows(RtmfpStream* stream)
{
    if (!stream)
        return;
    // Once closing, the sessions close the flows: the stream only lets go of them (a stream that
    // goes then would otherwise keep them for ever).
    if (m_state.load() != kRunning) {
        releaseStreamFlows(stream);
        return;
    }
    // What the connection queued meanwhile goes out first.
    wakeFlows();
    releaseObject(stream->collector);
    stream->collector = nullptr;
    if (stream->groupHandle)
        stream->closed = true;
    std::vector<ReceiveFlow*> incoming;
    // Emptied before the flows close, so that a close report coming back finds none listed and
    // does not release them again.
    incoming.swap(stream->incoming);
    stream->firstIncoming = nullptr;
    for (ReceiveFlow* flow : incoming) {
        flow->close();
        releaseObject(flow);
    }
    for (RtmfpStream::Slot& slot : stream->slots)
        closeSlotFlow(&slot);
}

void RtmfpHost::closeSlotFlow(RtmfpStream::Slot* slot)
{
    if (!slot || !slot->flow || m_state.load() != kRunning)
        return;
    SendFlow* flow = slot->flow;
    // Cleared before the close, so that onSendFlowClosed does not take the slot's reference for
    // its own to release. That reference keeps the flow alive through close and goes last.
    slot->flow = nullptr;
    removeSendFlow(flow);
    flow->close();
    releaseObject(flow);
}

void RtmfpHost::attachIncomingFlow(RtmfpStream* stream, RtmfpPendingFlow entry)
{
    // The entry's reference is used up on each path; a stream that takes the flow retains one of
    // its own.
    if (m_state.load() != kRunning || !entry.flow) {
        releaseObject(entry.flow);
        return;
    }
    ReceiveFlow* flow = entry.flow;
    if (!stream) {
        flow->close();
    } else if (!entry.closed && flow->isOpen()) {
        stream->incoming.push_back(retainObject(flow));
        stream->firstIncoming = flow;
        stream->farIdentity = farIdentityText(flow);
        flow->setUserData(&stream->incomingSlot);
        const FlowMetadata* metadata = flow->metadata();
        // The flow was accepted on hold. The user data is in place before the hold ends, so
        // messages reach onMessage with their stream.
        flow->setDeliveryMode(metadata ? metadata->flag() : ReceiveFlow::kInOrder);
        computeNonces(stream, flow);
    }
    releaseObject(entry.flow);
}

void RtmfpHost::computeNonces(RtmfpStream* stream, const Flow* flow)
{
    stream->nearNonce = nonceText(flow, true);
    stream->farNonce = nonceText(flow, false);
    // Keeps onWritable from computing them again for each writable report.
    stream->noncesSet = true;
}

void RtmfpHost::onEstablished()
{
    m_established.store(true);
    // The main thread sends the peer info (the connection side's event queue).
    m_side->resendPeerInfo();
}

// Pairs each local interface address with the port of the host's own socket of that family, and
// puts the relayed address, if there is one, last. If the interfaces cannot be listed, the relayed
// address may still be given.
std::vector<std::string> RtmfpHost::peerInfoAddresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (int32_t family : { AF_INET, AF_INET6 }) {
            UdpSocket& socket = family == AF_INET ? m_ipv4 : m_ipv6;
            if (!socket.isOpen())
                continue;
            uint16_t port = uint16_t(socket.localPort());
            for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
                // An interface without an address has a null pointer here.
                if (!entry->ifa_addr || entry->ifa_addr->sa_family != family)
                    continue;
                NetAddress address;
                uint32_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
                if (!fromSystemAddress(entry->ifa_addr, length, address) || skippedForPeerInfo(address))
                    continue;
                // The interface list knows no ports; peers must be told the one the socket is
                // bound to.
                address.setPort(port);
                std::string text = addressText(address);
                if (!text.empty())
                    out.push_back(text);
            }
        }
        freeifaddrs(list);
    }
    uint8_t relayed[NetAddress::kStorage];
    uint32_t relayedLength = sizeof(relayed);
    NetAddress relay;
    if (m_turn && m_turn->relayedAddress(relayed, &relayedLength) && relay.assign(relayed)
        && !skippedForPeerInfo(relay)) {
        std::string text = addressText(relay);
        if (!text.empty())
            out.push_back(text);
    }
    return out;
}

// --- Identity texts ---

std::string RtmfpHost::nearId() const
{
    std::lock_guard<std::mutex> held(m_callLock);
    return m_nearId;
}

// Empty until the server flow is first writable, and again after it has closed.
std::string RtmfpHost::farId() const { return m_farIdentity; }

std::string RtmfpHost::nearNonce() const { return nonceText(m_serverFlow, true); }

std::string RtmfpHost::farNonce() const { return nonceText(m_serverFlow, false); }

// Copies as much as fits and returns that number: a 64-byte nonce with a capacity of 16 gives 16.
// Without a server flow or a buffer it is 0.
uint32_t RtmfpHost::copyNearNonce(uint8_t* buffer, uint32_t capacity) const
{
    if (!m_serverFlow || !buffer)
        return 0;
    uint8_t nonce[256];
    uint32_t length = std::min<uint32_t>(m_serverFlow->nearNonce(nonce, sizeof(nonce)), sizeof(nonce));
    uint32_t copied = std::min(length, capacity);
    std::memcpy(buffer, nonce, copied);
    return copied;
}

// --- Multicast properties ---

uint32_t RtmfpHost::multicastLibraryValue(int32_t index, double value)
{
    // A value that is not a number has no defined conversion to an integer, so it becomes 0 like a
    // negative one.
    if (std::isnan(value) || value < 0)
        return 0;
    if (index == 5)
        return value != 0 ? 1 : 0;
    // Properties 1 to 4 are kept in thousandths: 2.5 becomes 2500, and 0.0015 becomes 1 after
    // rounding down.
    double library = (index >= 1 && index <= 4) ? value * 1000.0 : value;
    // Larger values are held at the limit, as converting them would be undefined.
    if (library > 4294967295.0)
        return 0xffffffffu;
    return static_cast<uint32_t>(std::floor(library));
}

// The way back from multicastLibraryValue: 2500 at index 1 gives 2.5. Fractions lost in rounding
// down do not return.
double RtmfpHost::multicastInterfaceValue(int32_t index, uint32_t libraryValue)
{
    if (index >= 1 && index <= 4)
        return double(libraryValue) / 1000.0;
    if (index == 5)
        return libraryValue ? 1 : 0;
    return double(libraryValue);
}

void RtmfpHost::setMulticastProperty(RtmfpStream* stream, int32_t index, double value)
{
    // Only a stream with a group handle keeps the properties (groups are not built).
    (void)stream;
    (void)index;
    (void)value;
}

double RtmfpHost::getMulticastProperty(RtmfpStream* stream, int32_t index)
{
    (void)index;
    if (!stream || !stream->groupHandle)
        return 0;
    return 0;
}

// --- FlowListener ---

bool RtmfpHost::isIncomingSlot(void* userData) const
{
    return userData && static_cast<RtmfpStream::Slot*>(userData)->kind < 0;
}

// Null for a flow of the connection itself; the kind is then left as the caller set it.
RtmfpStream* RtmfpHost::streamOfSlot(void* userData, int32_t* kind) const
{
    if (!userData)
        return nullptr;
    auto* slot = static_cast<RtmfpStream::Slot*>(userData);
    if (kind)
        *kind = slot->kind;
    return slot->stream;
}

void RtmfpHost::onIncomingFlow(ReceiveFlow* flow)
{
    const FlowMetadata* metadata = flow->metadata();
    uint32_t streamId = 0;
    // Returning before accept leaves the flow unaccepted; this is so for flows without a stream ID
    // in user metadata.
    if (!metadata || metadata->kind() != FlowMetadata::kUser || !metadata->value(&streamId))
        return;
    SendFlow* answered = flow->returnFlow();
    // A flow that answers one of ours belongs to that flow's stream. Anything else was opened by
    // the far side on its own and has to wait for a stream.
    bool ours = answered && std::find(m_sendFlows.begin(), m_sendFlows.end(), answered) != m_sendFlows.end();
    void* userData = nullptr;
    int32_t mode = metadata->flag();
    if (ours) {
        RtmfpStream* stream = streamOfSlot(answered->userData(), nullptr);
        if (!stream) {
            if (answered != m_serverFlow)
                return;
            // The first answer with stream ID 0 is kept, since openFlow needs it to open streams
            // in the server's session.
            if (!m_serverReturnFlow && streamId == 0)
                m_serverReturnFlow = retainObject(flow);
        } else {
            stream->incoming.push_back(retainObject(flow));
            userData = &stream->incomingSlot;
        }
    } else {
        std::lock_guard<std::mutex> held(m_flowListLock);
        m_pendingFlows.push_back({ streamId, retainObject(flow), false });
        // Held until attachIncomingFlow gives it a stream and its real delivery mode, so no
        // message arrives before someone can take it.
        mode = ReceiveFlow::kHold;
    }
    flow->accept(kReceiveLimit, userData, mode);
}

void RtmfpHost::onMessage(
    ReceiveFlow* flow, void* userData, const uint8_t* data, uint32_t length, uint64_t sequence, uint32_t count)
{
    (void)sequence;
    (void)count;
    auto message = flowmessage::parse(data, length);
    const FlowMetadata* metadata = flow->metadata();
    uint32_t streamId = 0;
    if (!message || !metadata || !metadata->value(&streamId))
        return;
    RtmfpStream* stream = streamOfSlot(userData, nullptr);
    if (stream) {
        // A stream without an ID yet takes no messages. Otherwise its own ID replaces the one the
        // sender put in the metadata.
        if (stream->streamId == 0)
            return;
        streamId = stream->streamId;
    }
    if (auto event = flowmessage::userControlEvent(*message)) {
        if (*event == flowmessage::kKeepaliveEvent) {
            auto periods = flowmessage::keepalivePeriods(*message);
            // Honored on the connection's flows alone; on a stream's flow the event is swallowed.
            // The server period is also remembered for connection flows that become writable
            // later.
            if (periods && !stream) {
                m_serverKeepalive = periods->server;
                flow->setKeepalive(uint32_t(periods->server));
                m_instance->setKeepalivePeriod(periods->peer);
            }
            return;
        }
        if (*event == flowmessage::kFlowSyncEvent) {
            auto sync = flowmessage::flowSync(*message);
            if (!sync)
                return;
            RtmfpStream* target = stream;
            if (!target) {
                // Records go only on this thread, so the one found stays after the lock.
                std::lock_guard<std::mutex> held(m_side->streamListLock());
                target = m_side->streamWithId(streamId);
            }
            if (!target)
                return;
            // Made with the first sync. It gathers the flows on which a sync ID has arrived,
            // against the count the sender gave.
            if (!target->collector)
                target->collector = new FlowSyncTable();
            target->collector->arrive(flow, sync->syncId, int32_t(sync->count));
            return;
        }
    }
    m_side->receiveMessage(message->type, message->timestamp, streamId, message->body, message->length, stream);
}

void RtmfpHost::markStreamClosedIfEmpty(RtmfpStream* stream)
{
    // Reports once: the flag stays set until openFlow gives the stream a new flow. Open receive
    // flows do not hold this back.
    if (stream->flowCount() == 0 && !stream->allFlowsGone) {
        stream->allFlowsGone = true;
        stream->closed = true;
        m_side->streamFlowsGone(stream);
    }
}

void RtmfpHost::onReceiveFlowClosed(ReceiveFlow* flow, void* userData, uint32_t reason)
{
    (void)reason;
    if (isIncomingSlot(userData)) {
        RtmfpStream* stream = streamOfSlot(userData, nullptr);
        auto listed = std::find(stream->incoming.begin(), stream->incoming.end(), flow);
        // A flow closeStreamFlows already took out is not listed, and its reference is not
        // released again.
        if (listed != stream->incoming.end()) {
            bool wasOwn = stream->firstIncoming == flow;
            stream->incoming.erase(listed);
            // A stream that stands for a peer opens nothing more in the session of a flow that went.
            if (stream->peerConnectionFlow == flow)
                stream->peerConnectionFlow = nullptr;
            // The end of the stream's first incoming flow may end the stream; the others just
            // leave the list.
            if (wasOwn) {
                stream->firstIncoming = nullptr;
                markStreamClosedIfEmpty(stream);
            }
            releaseObject(flow);
        }
    }
    // Without it, streams that use the server's session open no more flows until another such
    // answer arrives.
    if (flow == m_serverReturnFlow) {
        m_serverReturnFlow = nullptr;
        releaseObject(flow);
    }
    std::lock_guard<std::mutex> held(m_flowListLock);
    for (RtmfpPendingFlow& entry : m_pendingFlows) {
        // Marked and left in the list, whose entry holds the reference; attachIncomingFlow then
        // releases it without attaching.
        if (entry.flow == flow)
            entry.closed = true;
    }
}

bool RtmfpHost::onWritable(SendFlow* flow, void* userData)
{
    m_connected.store(true);
    if (flow == m_serverFlow && m_farIdentity.empty())
        m_farIdentity = farIdentityText(flow);
    RtmfpStream* stream = streamOfSlot(userData, nullptr);
    if (!stream) {
        // The server's flow gets the remembered keepalive and the longer limit now that its
        // session is open.
        flow->setKeepalive(uint32_t(m_serverKeepalive));
        flow->setNoProgressLimit(kServerNoProgressLimit);
    } else if (!stream->noncesSet) {
        computeNonces(stream, flow);
    }
    // The side calls back into sendMessage from here. False ends pumpFlows' turn with this flow.
    return m_side->pumpMessages(*this);
}

void RtmfpHost::onSendFlowClosed(SendFlow* flow, void* userData, uint32_t reason)
{
    (void)reason;
    // Held through the whole report, because the list's and the slot's references go in between
    // and the flow is still compared after that.
    retainObject(flow);
    removeSendFlow(flow);
    int32_t kind = 0;
    RtmfpStream* stream = streamOfSlot(userData, &kind);
    if (stream) {
        RtmfpStream::Slot& slot = stream->slots[kind];
        // False when closeSlotFlow closed the flow: the slot was emptied there and its reference
        // is already accounted for.
        if (slot.flow == flow) {
            slot.flow = nullptr;
            releaseObject(flow);
        }
        // The command flow carries the stream: its end ends the others.
        if (kind == flowmessage::kCommand) {
            for (RtmfpStream::Slot& other : stream->slots)
                closeSlotFlow(&other);
        }
        markStreamClosedIfEmpty(stream);
    } else if (flow == m_serverFlow) {
        m_serverFlow = nullptr;
        releaseObject(flow);
        // The identity belongs to the session that ended; the next server flow reads it anew.
        m_farIdentity.clear();
        m_side->connectionLost();
    }
    releaseObject(flow);
}

void RtmfpHost::pumpFlows()
{
    bool anyWritable = false;
    std::vector<SendFlow*> flows;
    // A retained copy, because pumping may open or close flows, which changes m_sendFlows and
    // would invalidate a walk over it.
    for (SendFlow* flow : m_sendFlows)
        flows.push_back(retainObject(flow));
    for (SendFlow* flow : flows) {
        // Goes on until the flow is full or the side has no more to give.
        while (flow->isWritable()) {
            anyWritable = true;
            if (!onWritable(flow, flow->userData()))
                break;
        }
    }
    for (SendFlow* flow : flows)
        releaseObject(flow);
    // Without a server there may be no flow at all, yet queued messages have to reach the side's
    // pump so that it can open flows to peers.
    if (!anyWritable && m_serverless)
        m_side->pumpMessages(*this);
}

} // namespace tapestry
