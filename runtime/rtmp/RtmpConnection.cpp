/*
 * Runs one RTMP connection on two threads. The connect thread tries a discovered address, then the
 * direct, proxied and fallback transports, and carries on as the write loop, which pulls chunks
 * from the writer into m_output and flushes them at a pace set by the window. The receive thread
 * fills m_input, lets the reader parse it and hands whole messages to the core under
 * m_processingLock. The first non-zero m_closeReason ends both loops, and m_writerEvent wakes the
 * write loop for new work or a close. detachCore must run before the core goes away;
 * reapConnections destroys a connection once both threads have ended.
 */
#include "runtime/rtmp/RtmpConnection.h"

#include "runtime/foundation/platform/TlsSocket.h"
#include "runtime/net/PlayerNetworkMonitor.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <sched.h>
#include <strings.h>
#include <unistd.h>

namespace mvmplus {

using tapestry::ChunkEvent;
using tapestry::MediaMessage;
using tapestry::TMutex;

namespace {

// The write loop's pause after a pass that used up its allowance, and its retry period while the
// allowance is below 65 bytes.
constexpr int32_t kWriterWaitMs = 25;
constexpr int32_t kStopTimeoutMs = 1000;
constexpr uint8_t kUserControlType = 4;
constexpr int16_t kPingRequest = 6;
constexpr uint8_t kPingResponse = 7;

// Such hosts skip discovery. The name matches in any case, the two addresses only in exactly this
// spelling.
bool isLoopbackHost(const std::string& host)
{
    return strcasecmp(host.c_str(), "localhost") == 0 || host == "127.0.0.1" || host == "::1";
}

} // namespace

int32_t proxyTypeOf(const std::string& text)
{
    static const struct {
        const char* name;
        int32_t type;
    } names[] = { { "HTTP", kProxyHttp }, { "CONNECT", kProxyConnect }, { "best", kProxyBest },
        { "CONNECTOnly", kProxyConnectOnly } };
    for (const auto& entry : names) {
        if (strcasecmp(text.c_str(), entry.name) == 0)
            return entry.type;
    }
    return kProxyNone;
}

// m_startTime is declared ahead of m_writer, which is built from it, so the order of the members
// matters. No thread runs yet; channels and sources registered with the core before this point are
// picked up in the body.
RtmpConnection::RtmpConnection(NetConnectionCore& core, tapestry::ASyncPlayer* player, const RtmpPorts& ports)
    : m_core(&core)
    , m_player(player)
    , m_ports(ports)
    , m_transport(*this)
    , m_startTime(core.clockMs())
    , m_writer(&core, m_startTime, &RtmpConnection::writeOutput, this)
    , m_reader(&core, &RtmpConnection::readInput, &RtmpConnection::onChunkEvent, this)
    , m_receiveThread(kReceiveThreadKind)
    , m_connectThread(kConnectThreadKind)
{
    for (const auto& [channel, weight] : core.registeredChannels)
        addChannel(*channel, weight);
    for (const auto& source : core.registeredSources)
        addSource(source);
}

void RtmpConnection::addChannel(tapestry::MessageChannel& channel, int32_t weight)
{
    // The writer's lock is taken and released inside this call, before m_lock, so the two nest in
    // one order only: m_lock outside, writer lock inside, as in removeChannel. With no chunk
    // stream id free the channel is not recorded and nothing of it is sent.
    tapestry::ChunkStream* source = m_writer.addSource(tapestry::makeChannelSource(channel), uint32_t(weight), 0);
    if (!source)
        return;
    {
        std::lock_guard<TMutex> held(m_lock);
        m_channels.emplace_back(&channel, source);
    }
    m_writerEvent.signal();
}

void RtmpConnection::removeChannel(tapestry::MessageChannel& channel)
{
    std::lock_guard<TMutex> held(m_lock);
    for (auto entry = m_channels.begin(); entry != m_channels.end(); ++entry) {
        if (entry->first == &channel) {
            // The mark and the erase belong together: the writer frees a marked source before its
            // next pick, so a pointer left in m_channels would dangle.
            m_writer.markForRemoval(entry->second);
            m_channels.erase(entry);
            return;
        }
    }
}

void RtmpConnection::addSource(const tapestry::StreamConnection::RegisteredSource& source)
{
    auto made = std::make_unique<tapestry::ChunkStream>(source.producer, source.user);
    tapestry::ChunkStream* added = m_writer.addSource(std::move(made), uint32_t(source.priority), source.parameter);
    if (!added)
        return;
    {
        std::lock_guard<TMutex> held(m_lock);
        m_sources.emplace_back(source.user, added);
    }
    m_writerEvent.signal();
}

void RtmpConnection::removeSources(void* user)
{
    std::lock_guard<TMutex> held(m_lock);
    // One user may have several sources, so the whole list is searched rather than stopping at the
    // first match.
    std::erase_if(m_sources, [&](const auto& entry) {
        if (entry.first != user)
            return false;
        m_writer.markForRemoval(entry.second);
        return true;
    });
}

void RtmpConnection::queueUserControl(const uint8_t* bytes, size_t length)
{
    constexpr size_t kLongestControl = 64;
    if (length > kLongestControl)
        return;
    MediaMessage* message = MediaMessage::create(uint32_t(length));
    if (!message)
        return;
    message->setType(kUserControlType);
    if (length)
        std::memcpy(message->data(), bytes, length);
    // The writer takes the message here, so it must not be touched or released afterwards.
    m_writer.queueUserControl(message);
    m_writerEvent.signal();
}

void RtmpConnection::onUserControl(const MediaMessage& message)
{
    // Two bytes of event and four of stream id, both big-endian, are the least a message needs; a
    // shorter one is ignored. This runs inside the reader's parse, with runReceive holding the
    // processing lock, so m_core cannot be cleared halfway.
    if (message.length() < 6)
        return;
    const uint8_t* bytes = message.data();
    const auto event = int16_t(uint16_t(bytes[0] << 8 | bytes[1]));
    const uint32_t streamId = uint32_t(bytes[2]) << 24 | uint32_t(bytes[3]) << 16 | uint32_t(bytes[4]) << 8 | bytes[5];
    if (event == kPingRequest) {
        // Six bytes are echoed whatever the request's length, with just the event replaced: 00 06
        // 00 00 03 E8 is answered with 00 07 00 00 03 E8.
        uint8_t answer[6];
        std::memcpy(answer, bytes, sizeof(answer));
        answer[0] = 0;
        answer[1] = kPingResponse;
        queueUserControl(answer, sizeof(answer));
        return;
    }
    // The second number is optional: a message of 6 to 9 bytes leaves it empty, so the core can
    // tell a missing value from a zero.
    std::optional<uint32_t> value;
    if (message.length() >= 10)
        value = uint32_t(bytes[6]) << 24 | uint32_t(bytes[7]) << 16 | uint32_t(bytes[8]) << 8 | bytes[9];
    switch (event) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 31:
    case 32:
    case 43:
    case 44:
    case 45:
        if (m_core)
            m_core->onStreamControl(event, streamId, value);
        break;
    default:
        break;
    }
}

RtmpConnection::~RtmpConnection()
{
    close(1);
    // The connect thread is stopped first because it is the one that starts the receive thread.
    // The transport is closed last, since both threads use it.
    m_connectThread.stop(kStopTimeoutMs);
    m_receiveThread.stop(kStopTimeoutMs);
    m_transport.close();
}

uint8_t RtmpConnection::closeReason() { return m_closeReason.load(); }

void RtmpConnection::setCloseReason(uint8_t reason)
{
    {
        std::lock_guard<TMutex> held(m_stateLock);
        // The first reason wins: after 1 is stored, a later 2 changes nothing. The test and the
        // store need the lock that close() also takes, or two threads could both find 0.
        if (m_closeReason.load() == 0)
            m_closeReason.store(reason);
    }
    // The write loop may be waiting without a time limit and would not notice the reason until
    // something signalled it.
    m_writerEvent.signal();
}

bool RtmpConnection::isTunnel() const
{
    // Meant for the connect thread, which sets the transport up; close() and onNetworkChange run
    // on other threads and read m_tunnelUp instead.
    int32_t kind = m_transport.kind();
    return kind == RtmpTransport::kHttpTunnel || kind == RtmpTransport::kHttpsTunnel;
}

uint32_t RtmpConnection::clockMs()
{
    // The lock keeps detachCore from clearing m_core during the call. It also makes the write loop
    // wait here while the receive thread is dispatching messages. Once the core is gone the answer
    // is 0.
    std::lock_guard<TMutex> held(m_processingLock);
    return m_core ? m_core->clockMs() : 0;
}

void RtmpConnection::requestIdlePoll()
{
    {
        std::lock_guard<TMutex> held(m_lock);
        // Set before the signal, so that the woken write loop finds it; runWrite clears it when it
        // polls the tunnel.
        m_idlePollDue = true;
    }
    m_writerEvent.signal();
}

void RtmpConnection::queueStatusCode(const std::string& code)
{
    std::lock_guard<TMutex> held(m_processingLock);
    if (m_core)
        m_core->queueStatusCode(code);
}

void RtmpConnection::detachCore()
{
    // Comes before the processing lock is taken: for a tunnel, close() waits for the receive
    // thread to end, and that thread needs the lock to finish its pass.
    close(1);
    {
        // The receive thread reads and dispatches under this lock.
        std::lock_guard<TMutex> held(m_processingLock);
        m_core = nullptr;
        m_reader.setClock(nullptr);
    }
    // The writer reads the core's clock and channels under its own lock: after these calls it
    // touches none of them.
    {
        std::lock_guard<TMutex> held(m_lock);
        for (const auto& entry : m_channels)
            m_writer.markForRemoval(entry.second);
        m_channels.clear();
        for (const auto& entry : m_sources)
            m_writer.markForRemoval(entry.second);
        m_sources.clear();
    }
    m_writer.setClock(nullptr);
}

bool RtmpConnection::startConnect(
    const std::string& host, int32_t port, ConnectProtocol protocol, const RtmpConnectOptions& options)
{
    m_options = options;
    // A negative wait becomes 250 ms when only a discovered address may be used, otherwise 100 ms;
    // a wait of 0 or more is kept.
    if (m_options.lpadWait < 0)
        m_options.lpadWait = m_options.lpadOnly ? 250 : 100;
    m_proxyType = options.proxyType;
    m_transport.setCombinePackets(options.combinePackets);
    m_transport.tunnel().setContentType(options.contentType);
    // The options and arguments must be complete before the thread starts, because runConnect
    // reads them without a lock. A thread that fails to start is reported through the close
    // reason, not the return value.
    m_arguments = ConnectArguments { host, port, protocol };
    if (!m_connectThread.start(&RtmpConnection::connectThreadMain, this, 0, "NetConnection", nullptr))
        setCloseReason(1);
    m_writerEvent.signal();
    return true;
}

bool RtmpConnection::connectTransport(
    const std::string& host, int32_t port, ConnectProtocol protocol, bool tls, bool viaProxy)
{
    // Tested before each attempt, so a close during the sequence makes the remaining attempts fail
    // at once instead of connecting.
    if (closeReason() != 0)
        return false;
    return m_transport.connect(host, port, protocol, tls, viaProxy);
}

bool RtmpConnection::connectWithFallbacks(
    const std::string& host, int32_t port, int32_t givenPort, ConnectProtocol protocol)
{
    // The order depends on the proxy type. An rtmp URL without a port and without a proxy tries
    // 1935, 443 and 80 with the default ports, and runConnect then tries rtmpt on 80. With
    // CONNECT, rtmp goes direct first and through the proxy second, while rtmpt tries rtmp through
    // the proxy before going direct. kProxyHttp adds no attempt here.
    int32_t d = closeReason() != 0 ? kProxyNone : m_proxyType;
    bool proxied = d == kProxyConnect || d == kProxyBest;
    bool tls = protocol == ConnectProtocol::Rtmps && (proxied || d == kProxyConnectOnly);
    if (protocol == ConnectProtocol::Rtmpt && proxied
        && connectTransport(host, port, ConnectProtocol::Rtmp, false, true))
        return true;
    if (d == kProxyConnectOnly)
        return connectTransport(host, port, protocol, tls, true);
    bool ok = connectTransport(host, port, protocol, tls, false);
    if (!ok && protocol != ConnectProtocol::Rtmpt && proxied)
        ok = connectTransport(host, port, protocol, tls, true);
    if (!ok && d == kProxyBest && protocol == ConnectProtocol::Rtmps)
        ok = connectTransport(host, port, ConnectProtocol::Rtmps, false, false);
    // The further ports are for an rtmp URL that named no port; givenPort still holds -1 then,
    // while port already has the default filled in.
    if (ok || givenPort != -1 || protocol != ConnectProtocol::Rtmp)
        return ok;
    if (connectTransport(host, m_ports.fallback1, ConnectProtocol::Rtmp, false, false))
        return true;
    return connectTransport(host, m_ports.fallback2, ConnectProtocol::Rtmp, false, false);
}

// The result and connected answer different questions: false ends the connect, while true with
// connected false sends runConnect on to the ordinary sequence.
bool RtmpConnection::connectThroughDiscovery(const std::string& host, ConnectProtocol protocol, bool& connected)
{
    connected = false;
    if (isLoopbackHost(host) || m_options.lpadZone == -1)
        return true;
    // The request's clock is the connection's.
    struct Clock final : ConnectionHost {
        explicit Clock(RtmpConnection& owner)
            : connection(owner)
        {
        }
        uint32_t clockMs() override { return connection.clockMs(); }
        RtmpConnection& connection;
    } clock(*this);
    std::optional<LpadReply> answer;
    {
        LpadDiscovery discovery(&clock, m_discoveryTargets);
        discovery.discover(m_options.lpadPort, m_options.uri, m_options.lpadZone, m_options.lpadWait);
        answer = discovery.bestReply();
    }
    if (!answer)
        return !m_options.lpadOnly;
    m_transport.close();
    if (connectTransport(answer->host, answer->port, protocol, false, false)) {
        std::lock_guard<TMutex> held(m_stateLock);
        // Stored only after the connect succeeded, because prepareConnect chooses the connect
        // command by whether this holds a value.
        m_discovery = std::move(answer);
        connected = true;
    }
    return true;
}

std::optional<LpadReply> RtmpConnection::discovery()
{
    std::lock_guard<TMutex> held(m_stateLock);
    return m_discovery;
}

int RtmpConnection::connectThreadMain(void* user)
{
    static_cast<RtmpConnection*>(user)->runConnect();
    tapestry::releaseTlsThreadState();
    return 0;
}

void RtmpConnection::runConnect()
{
    const std::string host = m_arguments.host;
    const int32_t givenPort = m_arguments.port;
    const ConnectProtocol protocol = m_arguments.protocol;
    int32_t port = givenPort;
    if (port == -1) {
        switch (protocol) {
        case ConnectProtocol::Rtmp:
        case ConnectProtocol::Rtmfp:
            port = m_ports.rtmp;
            break;
        case ConnectProtocol::Rtmpt:
            port = m_ports.rtmpt;
            break;
        case ConnectProtocol::Rtmps:
            port = m_ports.rtmps;
            break;
        default:
            break;
        }
    }
    bool ok = false;
    // When discovery returns false, ok is still false as well, so the ordinary sequence is skipped
    // and the connection closes with reason 1.
    if (connectThroughDiscovery(host, protocol, ok) && !ok) {
        ok = connectWithFallbacks(host, port, givenPort, protocol);
        if (!ok && givenPort == -1 && protocol == ConnectProtocol::Rtmp)
            ok = connectTransport(host, m_ports.fallback2, ConnectProtocol::Rtmpt, false, false);
    }
    if (!ok) {
        setCloseReason(1);
        return;
    }
    if (closeReason() != 0)
        return;
    // Published before the receive thread starts, so whoever sees that thread running also knows
    // whether close() has to interrupt the tunnel or the socket.
    m_tunnelUp.store(isTunnel());
    prepareConnect();
    if (!m_receiveThread.start(&RtmpConnection::receiveThreadMain, this, 0, "NetConnection", m_threads)) {
        setCloseReason(1);
        return;
    }
    sched_yield();
    // The connect thread becomes the write loop and stays in it until a close reason is set.
    runWrite();
}

void RtmpConnection::prepareConnect()
{
    {
        std::lock_guard<TMutex> held(m_processingLock);
        if (!m_core)
            return;
        // The command whose discovery flag says whether a discovered address was used.
        bool discovered;
        {
            // Taken inside the processing lock; code that needs both must keep this order.
            std::lock_guard<TMutex> state(m_stateLock);
            discovered = m_discovery.has_value();
        }
        // Entry 0 is the command for a connection made through discovery, entry 1 the one for any
        // other.
        const std::vector<uint8_t>& command = m_core->connectCommand[discovered ? 0 : 1];
        MediaMessage* message = MediaMessage::create(uint32_t(command.size()));
        if (message) {
            message->setType(20);
            if (!command.empty())
                std::memcpy(message->data(), command.data(), command.size());
            m_core->setPendingConnect(message);
        }
    }
    m_writerEvent.signal();
}

int RtmpConnection::receiveThreadMain(void* user)
{
    static_cast<RtmpConnection*>(user)->runReceive();
    tapestry::releaseTlsThreadState();
    return 0;
}

void RtmpConnection::runReceive()
{
    for (;;) {
        int32_t count = m_transport.read(m_input, kInputSize);
        if (count < 0)
            break;
        if (m_receiveThread.isSuspendRequested()) {
            // The player pauses: its streams' outputs pause with this thread, and resume with it.
            pauseCoreStreams(true);
            // Suspends with no lock held, so other threads can still use the core meanwhile. The
            // bytes just read stay in m_input and are parsed after the resume.
            m_receiveThread.suspendIfRequested();
            pauseCoreStreams(false);
        }
        {
            std::lock_guard<TMutex> held(m_processingLock);
            if (!m_core)
                break;
            // readInput serves the reader from these two fields, so they are set before the first
            // readMessage. A read of 0 bytes parses nothing but still reaches the acknowledgement
            // below.
            m_inputCount = count;
            m_inputOffset = 0;
            bool more = count > 0;
            while (more) {
                MediaMessage* message = m_reader.readMessage(&more);
                if (!message)
                    break;
                m_core->dispatchReceived(message);
            }
            m_reader.maybeAcknowledge(1);
        }
        sched_yield();
        if (closeReason() != 0 || m_reader.failed())
            break;
    }
    // Keeps an earlier reason if there is one, and wakes the write loop so that it ends too.
    setCloseReason(1);
}

void RtmpConnection::pauseCoreStreams(bool pause)
{
    std::lock_guard<TMutex> held(m_processingLock);
    if (m_core)
        m_core->pauseStreamOutputs(pause);
}

void RtmpConnection::flush()
{
    int32_t offset = 0;
    while (offset < m_outputCount) {
        // A short write is continued from where it stopped. On a failure the rest of the buffer is
        // dropped, as the connection is closing.
        int32_t n = m_transport.write(m_output + offset, m_outputCount - offset);
        if (n < 0) {
            setCloseReason(1);
            break;
        }
        offset += n;
    }
    m_outputCount = 0;
    m_flushed = true;
}

void RtmpConnection::runWrite()
{
    while (closeReason() == 0) {
        uint32_t now = clockMs();
        // The writer's window is used as a rate in bytes per second.
        uint32_t rate = uint32_t(m_writer.window());
        uint32_t elapsed = now - m_lastSendTime;
        // Averages the loop's interval with the time since the last send, for gaps of 2 to 79 ms.
        // An interval of 40 and a gap of 20 give 30, which at a window of 250000 allows 7500
        // bytes. The lower bound of 12 on the sum keeps the interval from falling below 6.
        if (m_lastSendTime + 1 < now && now < m_lastSendTime + 80 && elapsed + m_loopInterval >= 12)
            m_loopInterval = (elapsed + m_loopInterval) / 2;
        uint32_t allowance = std::max(rate * elapsed / 1000, rate * m_loopInterval / 1000);
        if (allowance > 64) {
            int32_t limit = std::min<int32_t>(m_transport.outputLimit(), kOutputSize);
            while (m_outputCount < limit) {
                int32_t produced = 0;
                if (MediaMessage* sent = m_writer.produce(&produced))
                    sent->release();
                // The count is tested after the chunk is in, so a pass may exceed its allowance by
                // that last chunk. Nothing produced means there is nothing to send now or no room
                // for it.
                if (produced <= 0 || uint32_t(m_outputCount) > allowance)
                    break;
            }
        }
        if (isTunnel()) {
            bool due = false;
            {
                // Read and cleared in one step under the lock, so a request that arrives later
                // stays set for the next pass.
                std::lock_guard<TMutex> held(m_lock);
                due = m_idlePollDue;
                m_idlePollDue = false;
            }
            if (due && m_transport.tunnel().idle() < 0) {
                setCloseReason(1);
                m_transport.tunnel().interrupt();
            }
        }
        if (m_outputCount > 0) {
            m_lastSendTime = now;
            // Taken before flush(), which resets the count. A pass that stayed below the allowance
            // goes round again without a pause.
            bool full = uint32_t(m_outputCount) >= allowance;
            flush();
            if (full)
                m_writerEvent.wait(kWriterWaitMs);
        } else {
            // With a usable allowance and nothing to send, the loop sleeps until it is signalled,
            // so whoever gives the writer work must signal m_writerEvent.
            m_writerEvent.wait(allowance < 65 ? kWriterWaitMs : tapestry::PlatformEvent::kWaitForever);
        }
        if (m_flushed) {
            m_flushed = false;
            sched_yield();
        }
    }
    m_writer.reset();
}

// While the receive thread runs, the reason is not stored here; runReceive stores 1 when it ends.
// For a tunnel this call blocks until that has happened, so it must not come from the receive
// thread or from a caller holding the processing lock.
void RtmpConnection::close(uint8_t reason)
{
    if (!m_receiveThread.isRunning()) {
        std::lock_guard<TMutex> held(m_stateLock);
        if (m_closeReason.load() == 0)
            m_closeReason.store(reason);
    }
    m_writerEvent.signal();
    if (m_tunnelUp.load()) {
        m_transport.tunnel().interrupt();
        while (m_receiveThread.isRunning())
            usleep(20000);
        m_transport.tunnel().close();
    } else {
        m_transport.interrupt();
    }
}

// The connect thread is asked first because it starts the receive thread: once it has ended, no
// receive thread can appear after the second test.
bool RtmpConnection::bothThreadsEnded() { return !m_connectThread.isRunning() && !m_receiveThread.isRunning(); }

void RtmpConnection::onNetworkChange(tapestry::PlayerNetworkMonitor* monitor)
{
    // On the main thread, which alone lets the core go (detachCore): the status is delivered without
    // the processing lock, so a handler that closes the connection waits on no receive thread that
    // waits for the lock.
    if (m_core) {
        ConnectionStatus status;
        status.code = "NetConnection.Connect.NetworkChange";
        status.level = "status";
        m_core->dispatchStatus(status);
    }
    // A live connection over a socket (a tunnel's requests find their own way) asks the player's
    // network monitor whether the socket can still be used; the local address is not known here.
    if (!monitor || closeReason() != 0 || m_tunnelUp.load() || !m_receiveThread.isRunning())
        return;
    if (!monitor->isUsable(nullptr)) {
        setCloseReason(1);
        m_transport.interrupt();
    }
}

int32_t RtmpConnection::readInput(void* user, uint8_t* buffer, int32_t count, bool* moreAvailable)
{
    auto* connection = static_cast<RtmpConnection*>(user);
    // Once the input is used up this gives 0 bytes and reports no more, which ends runReceive's
    // inner loop.
    int32_t n = std::min(count, connection->m_inputCount - connection->m_inputOffset);
    if (n > 0) {
        std::memcpy(buffer, connection->m_input + connection->m_inputOffset, size_t(n));
        connection->m_inputOffset += n;
    } else {
        n = 0;
    }
    *moreAvailable = connection->m_inputOffset < connection->m_inputCount;
    return n;
}

int32_t RtmpConnection::writeOutput(void* user, const uint8_t* bytes, int32_t count)
{
    auto* connection = static_cast<RtmpConnection*>(user);
    // Takes what fits: with 8000 of the 8192 bytes filled, an offer of 300 is cut to 192. The
    // writer keeps its position and offers the rest on a later produce call.
    int32_t taken = std::min(count, kOutputSize - connection->m_outputCount);
    if (taken <= 0)
        return 0;
    std::memcpy(connection->m_output + connection->m_outputCount, bytes, size_t(taken));
    connection->m_outputCount += taken;
    return taken;
}

bool RtmpConnection::onChunkEvent(void* user, ChunkEvent event, void* argument, uint32_t value)
{
    auto* connection = static_cast<RtmpConnection*>(user);
    bool handled = true;
    if (event == ChunkEvent::UserControl)
        connection->onUserControl(*static_cast<const MediaMessage*>(argument));
    else
        handled = connection->m_writer.onReaderEvent(event, argument, value);
    // A handled event can give the writer something to do, such as an answer to a ping or room
    // after an acknowledgement. An event the writer refuses closes the connection.
    if (handled)
        connection->m_writerEvent.signal();
    else
        connection->setCloseReason(1);
    return handled;
}

void RtmpConnection::reapConnections(RtmpConnection*& list, bool wait)
{
    if (wait) {
        // Wakes all the write loops up front, so those already closing can finish while the loop
        // below is busy with others.
        for (RtmpConnection* connection = list; connection; connection = connection->next)
            connection->m_writerEvent.signal();
        sched_yield();
    }
    do {
        // link points at the pointer leading to the current entry, so the head and later entries
        // are unlinked alike. Without wait there is a single pass, and connections whose threads
        // still run stay on the list for a later call.
        for (RtmpConnection** link = &list; *link;) {
            RtmpConnection* connection = *link;
            if (!connection->bothThreadsEnded()) {
                connection->close(1);
                if (wait) {
                    connection->m_connectThread.stop(kStopTimeoutMs);
                    connection->m_receiveThread.stop(kStopTimeoutMs);
                }
            }
            // Asked again because close() and the stops may have ended the threads since the first
            // test. The entry is unlinked before the delete, as its next pointer goes with it.
            if (connection->bothThreadsEnded()) {
                *link = connection->next;
                delete connection;
            } else {
                link = &connection->next;
            }
        }
        if (wait && list)
            usleep(20000);
    } while (wait && list);
}

} // namespace mvmplus
