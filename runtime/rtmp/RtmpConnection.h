#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/LpadDiscovery.h"
#include "runtime/rtmp/RtmpChunkReader.h"
#include "runtime/rtmp/RtmpChunkWriter.h"
#include "runtime/rtmp/RtmpTransport.h"
#include "runtime/rtmp/StreamConnection.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
class PlayerNetworkMonitor;
} // namespace tapestry

namespace mvmplus {

class NetConnectionCore;

// How a connection reaches its server through the host's proxy (the core's proxy type).
enum ProxyType : int32_t { kProxyNone = 0, kProxyHttp = 1, kProxyConnect = 2, kProxyBest = 3, kProxyConnectOnly = 4 };

// "proxyType" of the connection object: compared ignoring case; anything unknown is none.
int32_t proxyTypeOf(const std::string& text);

// What the connect reads from the connection object when it starts: the tunnel's content type, the
// proxy type, packet combining, and proxy discovery's port, URI, zone (-1: none), whether only a
// discovered address may be used, and its wait (-1: 250 ms when only a discovered address may be
// used, else 100 ms).
struct RtmpConnectOptions {
    std::string contentType = "application/x-lcs";
    int32_t proxyType = kProxyNone;
    bool combinePackets = false;
    int32_t lpadPort = 67;
    std::string uri;
    int32_t lpadZone = -1;
    bool lpadOnly = false;
    int32_t lpadWait = -1;
};

// The ports of the connect sequence: each protocol's default, and the two further ports an rtmp URL
// without a port is tried on (then rtmpt on the last one).
struct RtmpPorts {
    int32_t rtmp = 1935;
    int32_t rtmpt = 80;
    int32_t rtmps = 443;
    int32_t fallback1 = 443;
    int32_t fallback2 = 80;
};

// The RTMP side of one connection core: the transport, the chunk reader and writer with their byte
// buffers, and two threads. The connect thread tries the transports in order, then runs the paced
// write loop; the receive thread reads, parses and hands messages to the core under the processing
// lock. Any close reason other than 0 ends both threads; the object may be destroyed once both have
// ended (reapConnections). The main thread only queues messages and reads complete ones.
class RtmpConnection : public RtmpTransportOwner {
public:
    static constexpr int32_t kInputSize = 4096;
    static constexpr int32_t kOutputSize = 8192;
    static constexpr int32_t kReceiveThreadKind = 106;
    static constexpr int32_t kConnectThreadKind = 107;

    RtmpConnection(NetConnectionCore& core, tapestry::ASyncPlayer* player, const RtmpPorts& ports = RtmpPorts());
    virtual ~RtmpConnection();
    RtmpConnection(const RtmpConnection&) = delete;
    RtmpConnection& operator=(const RtmpConnection&) = delete;

    // Starts the connect thread for the host (the whole URL when it has none), the port (-1: the
    // protocol's) and the protocol. Always true.
    bool startConnect(
        const std::string& host, int32_t port, ConnectProtocol protocol, const RtmpConnectOptions& options);
    // Reason 0 only resets the transport; any other ends the connection.
    void close(uint8_t reason);
    // Hands the prepared connect command to the core and wakes the writer.
    void prepareConnect();
    bool bothThreadsEnded();
    // A network change: the core hears of it with "NetConnection.Connect.NetworkChange"; then a
    // connected socket (not a tunnel) that the player's network monitor (null: none) finds unusable
    // closes with reason 1.
    void onNetworkChange(tapestry::PlayerNetworkMonitor* monitor);
    // Any thread: the core goes away; the threads stop handing it messages, and the chunk layer
    // lets go of its clock and command channel. The connection may then outlive the core (on a
    // reaping list).
    void detachCore();
    // The player's thread list the receive thread joins (null: none), set before the connect starts:
    // a player that pauses suspends it, and its streams' outputs pause meanwhile.
    void setThreadRegistry(tapestry::ThreadRegistry* threads) { m_threads = threads; }
    tapestry::TSafeThread& receiveThread() { return m_receiveThread; }
    // Where proxy discovery sends its request (set before the connect starts).
    void setDiscoveryTargets(LpadTargets targets) { m_discoveryTargets = std::move(targets); }
    // The discovery answer the connection went through, once connected through one.
    std::optional<LpadReply> discovery();
    // The writer takes the channel as a source of the weight, until it is removed (main thread).
    void addChannel(tapestry::MessageChannel& channel, int32_t weight);
    void removeChannel(tapestry::MessageChannel& channel);
    // The writer takes a source of the core's (a publisher's queue) until every source of its user
    // is removed (main thread).
    void addSource(const tapestry::StreamConnection::RegisteredSource& source);
    void removeSources(void* user);
    // A User Control message of the bytes on the writer's control queue (nothing past 64 bytes).
    void queueUserControl(const uint8_t* bytes, size_t length);
    // A User Control message from the reader (receive thread): a ping request (6) is answered at
    // once with a ping response (7) of the same bytes; the stream events go to the core's
    // onStreamControl; anything else is ignored.
    void onUserControl(const tapestry::MediaMessage& message);

    uint8_t closeReason();
    int32_t proxyType() const { return m_proxyType; }
    const RtmpTransport& transport() const { return m_transport; }
    const tapestry::RtmpChunkWriter& writer() const { return m_writer; }

    // The player's list of connections: each one with a running thread is closed (reason 1); those
    // whose threads have both ended are unlinked and destroyed. wait: repeat until the list is
    // empty, stopping threads after 1000 ms each.
    static void reapConnections(RtmpConnection*& list, bool wait);
    RtmpConnection* next = nullptr;

    // RtmpTransportOwner.
    bool isClosing() override { return closeReason() != 0; }
    void requestIdlePoll() override;
    void wakeWriter() override { m_writerEvent.signal(); }
    tapestry::ASyncPlayer* tunnelPlayer() override { return m_player; }
    bool hasCloseReason() override { return closeReason() != 0; }
    void queueStatusCode(const std::string& code) override;

protected:
    // One attempt of the connect sequence.
    virtual bool connectTransport(
        const std::string& host, int32_t port, ConnectProtocol protocol, bool tls, bool viaProxy);

private:
    struct ConnectArguments {
        std::string host;
        int32_t port = -1;
        ConnectProtocol protocol = ConnectProtocol::Rtmp;
    };

    bool connectWithFallbacks(const std::string& host, int32_t port, int32_t givenPort, ConnectProtocol protocol);
    // Proxy discovery on the connect path: the answer's address tried first. False when the connect
    // must fail (no answer, and only a discovered address may be used).
    bool connectThroughDiscovery(const std::string& host, ConnectProtocol protocol, bool& connected);
    void setCloseReason(uint8_t reason);
    bool isTunnel() const;
    uint32_t clockMs();
    static int connectThreadMain(void* user);
    static int receiveThreadMain(void* user);
    void runConnect();
    void runReceive();
    void pauseCoreStreams(bool pause);
    void runWrite();
    void flush();
    static int32_t readInput(void* user, uint8_t* buffer, int32_t count, bool* moreAvailable);
    static int32_t writeOutput(void* user, const uint8_t* bytes, int32_t count);
    static bool onChunkEvent(void* user, tapestry::ChunkEvent event, void* argument, uint32_t value);

    tapestry::TMutex m_lock; // idlePollDue, channels, sources
    bool m_idlePollDue = false;
    std::vector<std::pair<tapestry::MessageChannel*, tapestry::ChunkStream*>> m_channels;
    std::vector<std::pair<void*, tapestry::ChunkStream*>> m_sources;
    tapestry::TMutex m_stateLock; // closeReason
    std::atomic<uint8_t> m_closeReason { 0 };
    tapestry::TMutex m_processingLock; // the core, while input becomes messages
    NetConnectionCore* m_core;
    tapestry::ASyncPlayer* m_player;
    RtmpPorts m_ports;
    RtmpTransport m_transport;
    uint32_t m_startTime;
    tapestry::RtmpChunkWriter m_writer;
    tapestry::RtmpChunkReader m_reader;
    tapestry::PlatformEvent m_writerEvent;
    tapestry::TSafeThread m_receiveThread;
    tapestry::TSafeThread m_connectThread;
    // Set by the connect thread once a tunnel transport is up (the transport's kind is its own).
    std::atomic<bool> m_tunnelUp { false };
    ConnectArguments m_arguments;
    RtmpConnectOptions m_options;
    LpadTargets m_discoveryTargets;
    tapestry::ThreadRegistry* m_threads = nullptr;
    // Written by the connect thread before the receive thread starts; read under the state lock.
    std::optional<LpadReply> m_discovery;
    int32_t m_proxyType = kProxyNone;

    uint8_t m_input[kInputSize] {};
    int32_t m_inputCount = 0;
    int32_t m_inputOffset = 0;
    uint8_t m_output[kOutputSize] {};
    int32_t m_outputCount = 0;
    uint32_t m_lastSendTime = 0;
    uint32_t m_loopInterval = 40;
    bool m_flushed = false;
};

} // namespace mvmplus
