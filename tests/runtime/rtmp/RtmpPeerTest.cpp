// The chunk layer against an independent RTMP peer: ffmpeg listening as a bare RTMP server on a
// loopback port. A connection core's connect command goes out through the writer over a plain
// TcpSocket after the handshake, and the server's answer comes back through the reader into the
// core, which reports the connect's status.

#include "runtime/foundation/platform/TcpSocket.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/RtmpChunkReader.h"
#include "runtime/rtmp/RtmpChunkWriter.h"
#include "runtime/rtmp/RtmpConnection.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/rtmp/LpadAnswerer.h"
#include "tests/runtime/rtmp/RtmpSession.h"
#include "tests/runtime/rtmp/StatusPeer.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mvmplus {
namespace {

using tapestry::ChunkEvent;
using tapestry::MediaMessage;

// Gate for the tests that need a real server: they skip when this is false, so a machine without
// ffmpeg, or with a build that lacks RTMP, does not fail them.
bool ffmpegSpeaksRtmp()
{
    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        return false;
    FILE* listing = ::popen("/usr/bin/ffmpeg -hide_banner -protocols 2>/dev/null", "r");
    if (!listing)
        return false;
    bool found = false;
    char line[256];
    while (std::fgets(line, sizeof(line), listing)) {
        // fgets keeps the newline, so the match sits at the end of a line: "rtmp\n" counts, while
        // "rtmpt\n" or "rtmps\n" does not. Reading goes on after a match, which lets ffmpeg write
        // its whole listing before pclose waits for it.
        if (std::string(line).find("rtmp\n") != std::string::npos)
            found = true;
    }
    ::pclose(listing);
    return found;
}

// A loopback port nothing listens on now.
int freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    // The address still has port 0 here, which makes the kernel pick a free port; getsockname then
    // reads the choice back. If either call fails the result stays 0, which callers treat as "no
    // port".
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Starts the transport by leaving it to the test.
class TestHost : public ConnectionHost {
public:
    // Keeps the core and answers true without opening anything, so the test can run the writer,
    // the reader and the socket itself.
    bool startConnect(NetConnectionCore& core) override
    {
        started = &core;
        return true;
    }
    std::string playerVersion() override { return "LNX 1,0,0,0"; }
    // Not owned. Null until startConnect has been called, which the test checks before using it.
    NetConnectionCore* started = nullptr;
};

// The connection's two byte buffers between the socket and the chunk layer.
struct SocketBuffers {
    // The writer's sink. It takes what fits below 8192 bytes and returns that count: with 8000
    // bytes held and 500 offered, 192 are taken. A full buffer returns 0, and there is room again
    // once the test has flushed and cleared it.
    static int32_t write(void* user, const uint8_t* bytes, int32_t count)
    {
        auto* buffers = static_cast<SocketBuffers*>(user);
        int32_t taken = std::min(count, int32_t(8192 - buffers->output.size()));
        buffers->output.insert(buffers->output.end(), bytes, bytes + taken);
        return taken;
    }
    // The reader's source. It hands out unread input from inputOffset on and returns 0 when none
    // is left. With 4096 bytes in and 1536 asked for, 1536 are copied and *more is true because
    // 2560 remain.
    static int32_t read(void* user, uint8_t* buffer, int32_t count, bool* more)
    {
        auto* buffers = static_cast<SocketBuffers*>(user);
        int32_t n = std::min(count, int32_t(buffers->input.size() - buffers->inputOffset));
        std::memcpy(buffer, buffers->input.data() + buffers->inputOffset, size_t(n));
        buffers->inputOffset += size_t(n);
        *more = buffers->inputOffset < buffers->input.size();
        return n;
    }
    // Records the event before anything else, so the test sees it whatever the writer answers.
    // User control events stop here with true; the others go on to the writer, which needs them to
    // move its side of the handshake and flow control along.
    static bool event(void* user, ChunkEvent event, void* argument, uint32_t value)
    {
        auto* buffers = static_cast<SocketBuffers*>(user);
        buffers->events.emplace_back(event, value);
        return event == ChunkEvent::UserControl || buffers->writer->onReaderEvent(event, argument, value);
    }

    // Produced by the writer and not yet sent, at most 8192 bytes.
    std::vector<uint8_t> output;
    std::vector<uint8_t> input;
    // Index of the first unread byte of input. It has to return to 0 whenever input is replaced.
    size_t inputOffset = 0;
    // Set after construction, because the writer itself is built with a pointer to this struct.
    // The reader must not run before that, since event() follows this pointer.
    tapestry::RtmpChunkWriter* writer = nullptr;
    // Events in the order of arrival with their values; the test checks the first three by
    // position.
    std::vector<std::pair<ChunkEvent, uint32_t>> events;
};

// ffmpeg as a bare RTMP server for one connection to the URL's application, on the port.
std::vector<std::string> ffmpegListener(int port, const std::string& url)
{
    // The shell prints the port first, and the tests compare LoopbackPeer's port() with it. That
    // line appears before ffmpeg has opened its socket, so a matching port does not yet mean that
    // anything listens. With exec, ffmpeg takes over the shell's process instead of running as its
    // child.
    return { "/bin/sh", "-c",
        "echo " + std::to_string(port) + "; exec /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -listen 1 -i "
            + url + "/stream -f null - 2>/dev/null" };
}

// The test is the transport here, on one thread: each turn produces output, flushes it, reads what
// came in, hands messages to the core and lets the core process its commands.
TEST(RtmpPeer, ConnectsToAListeningFfmpeg)
{
    if (!ffmpegSpeaksRtmp())
        GTEST_SKIP() << "no ffmpeg with RTMP";
    int port = freePort();
    ASSERT_NE(port, 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/app";
    tapestry::test::LoopbackPeer server(ffmpegListener(port, url));
    ASSERT_EQ(server.port(), port);

    tapestry::TcpSocket socket;
    // One deadline for the whole test: the time spent waiting for ffmpeg to listen is taken from
    // the time left for the connect exchange.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Retries until ffmpeg has opened its port. The attempt that succeeds is kept as the
    // connection under test, since the server takes just one.
    while (!socket.connectToHost("127.0.0.1", port, false)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "ffmpeg does not listen";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    tbgc::test::GCFixture f;
    TestHost host;
    StatusPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, url), CoreAnswer::True);
    NetConnectionCore* core = host.started;
    ASSERT_NE(core, nullptr);

    SocketBuffers buffers;
    // Both ends share the same buffers as callback argument. The writer has to exist before
    // buffers.writer is set, and that has to happen before the first readMessage.
    tapestry::RtmpChunkWriter writer(core, core->clockMs(), &SocketBuffers::write, &buffers);
    tapestry::RtmpChunkReader reader(core, &SocketBuffers::read, &SocketBuffers::event, &buffers);
    buffers.writer = &writer;
    // Makes the core's command channel one of the writer's sources, so that commands queued there
    // go out through produce().
    writer.addSource(tapestry::makeChannelSource(core->commandChannel), 10, 2);
    const std::vector<uint8_t>& command = core->connectCommand[1];
    MediaMessage* connect = MediaMessage::create(uint32_t(command.size()));
    // Type 20 is RTMP's command message in AMF0 encoding. The bytes are copied into the message,
    // which is then handed to the core as its pending connect.
    connect->setType(20);
    std::memcpy(connect->data(), command.data(), command.size());
    core->setPendingConnect(connect);

    bool connected = false;
    // Ends on success, on a reader failure or at the deadline; the expectations after the loop
    // tell these apart.
    while (!connected && !reader.failed() && std::chrono::steady_clock::now() < deadline) {
        // Starts at 1 only to enter the loop. It stops when the writer made no bytes, or when the
        // buffer is full and has to be flushed before more can be produced.
        for (int32_t produced = 1; produced > 0 && buffers.output.size() < 8192;) {
            // A message that produce() returns is released here; null means there is none to
            // release on this pass.
            if (MediaMessage* sent = writer.produce(&produced))
                sent->release();
        }
        size_t flushed = 0;
        // The socket may take fewer bytes than offered, so the rest is offered again from where it
        // stopped. The buffer is cleared only after all of it has gone.
        while (flushed < buffers.output.size()) {
            int32_t n = socket.write(buffers.output.data() + flushed, int32_t(buffers.output.size() - flushed));
            ASSERT_GT(n, 0) << "the server closed";
            flushed += size_t(n);
        }
        buffers.output.clear();
        // The wait is bounded, so a silent server still lets the loop come back to the writer and
        // to the deadline check.
        if (socket.waitReady(false, 50) == 1) {
            uint8_t bytes[4096];
            int32_t n = socket.read(bytes, sizeof(bytes));
            ASSERT_GT(n, 0) << "the server closed";
            // The new bytes replace the old ones, and the offset restarts with them; a leftover
            // offset would skip the beginning of the new data.
            buffers.input.assign(bytes, bytes + n);
            buffers.inputOffset = 0;
            bool more = false;
            // One socket read can hold several messages, so they are taken until the reader has no
            // further one.
            while (MediaMessage* message = reader.readMessage(&more))
                core->dispatchReceived(message);
            reader.maybeAcknowledge(1);
        }
        // Runs on every turn, whether or not data came in. It follows dispatchReceived, so the
        // status for an answer read in this turn can already be seen by the loop below.
        core->processCommands();
        for (const std::string& code : peer.statuses)
            connected = connected || code == "NetConnection.Connect.Success";
    }
    // The count shown on failure separates a server that never answered (0) from one whose answer
    // was some other status.
    EXPECT_TRUE(connected) << "statuses: " << peer.statuses.size();
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.peerVersion(), 3);
    EXPECT_EQ(writer.handshakeState(), 3);
    EXPECT_TRUE(peer.isConnected());
    EXPECT_FALSE(core->connectPending()) << "the channels produce again";
    // What the server asked of the flow control was taken.
    for (const auto& [event, value] : buffers.events) {
        if (event == ChunkEvent::WindowAcknowledgementSize) {
            EXPECT_EQ(reader.ackWindow(), value);
        }
    }
    // Has to be an ASSERT: the lines below index the first three entries.
    ASSERT_GE(buffers.events.size(), 3u);
    EXPECT_EQ(buffers.events[0], std::make_pair(ChunkEvent::PeerVersion, 3u));
    EXPECT_EQ(buffers.events[1].first, ChunkEvent::HandshakeBlock1);
    EXPECT_EQ(buffers.events[2].first, ChunkEvent::HandshakeBlock2);
    socket.close();
}

// A scripted RTMP server for one connection on a loopback port: it answers the client's handshake,
// sends its script once C2 has arrived and keeps what the client sends after that.
class ScriptedRtmpServer {
public:
    // Binds and listens before starting the thread, so a client may connect as soon as the
    // constructor returns. If the socket cannot be set up, port() stays 0 and no thread exists;
    // tests check the port first.
    explicit ScriptedRtmpServer(std::vector<uint8_t> script)
        : m_script(std::move(script))
    {
        // Close-on-exec keeps the listener from being inherited by programs the test process
        // starts.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        // Written before the thread starts and not changed afterwards, so port() needs no lock.
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: raise the flag, join, then close the listener. Closed earlier, the
    // descriptor could still be in use by the thread's poll or accept. The thread looks at the
    // flag between polls of 50 ms, which keeps the join short.
    ~ScriptedRtmpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // Returns a copy made under the lock, because the server thread may append while the caller
    // searches.
    std::vector<uint8_t> received()
    {
        std::lock_guard<std::mutex> held(m_lock);
        return m_received;
    }

    // A message on chunk stream 2 with a full header: type, stream id 0, the payload.
    static void appendControl(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& payload)
    {
        const auto n = uint32_t(payload.size());
        // 0x02 is header format 0 on chunk stream 2, followed by a three-byte timestamp of 0, the
        // length in three big-endian bytes, the type and the stream id. A payload of 10 bytes
        // gives the length 0, 0, 10. No continuation headers are written, so a payload has to fit
        // one chunk, 128 bytes by default.
        const uint8_t header[12] = { 0x02, 0, 0, 0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), type, 0, 0, 0, 0 };
        out.insert(out.end(), header, header + 12);
        out.insert(out.end(), payload.begin(), payload.end());
    }

private:
    // Reads and discards count bytes, in pieces of at most 1536. False means that the client
    // closed, a read failed, or the server was stopped with bytes still due.
    bool readExactly(int fd, size_t count)
    {
        uint8_t buffer[1536];
        while (count > 0 && !m_stop) {
            // Polls in slices of 50 ms instead of blocking in read, so a stop request is noticed
            // even when the client sends nothing.
            pollfd ready { fd, POLLIN, 0 };
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            ssize_t n = ::read(fd, buffer, std::min(count, sizeof(buffer)));
            if (n <= 0)
                return false;
            count -= size_t(n);
        }
        return count == 0;
    }
    // The server thread's whole life: wait for one client, do the handshake, send the script, then
    // record until the client closes or the destructor stops it. Nothing is recorded before C2 has
    // been read completely.
    void serve()
    {
        int fd = -1;
        while (fd < 0 && !m_stop) {
            pollfd ready { m_listener, POLLIN, 0 };
            if (::poll(&ready, 1, 50) > 0)
                fd = ::accept(m_listener, nullptr, nullptr);
        }
        if (fd < 0)
            return;
        // S0, S1 and S2 in one block of 1 + 2 * 1536 = 3073 bytes: the version 3 and then zeros.
        // S2 is therefore no echo of the client's C1, and the test relies on the client accepting
        // that.
        std::vector<uint8_t> handshake(1 + 2 * 1536, 0);
        handshake[0] = 3;
        // The steps run strictly in this order: C0 and C1 in (1 + 1536 bytes), the answer out, C2
        // in, the script out. A step that falls short, including a partial write, skips the rest
        // and goes straight to closing the connection.
        if (readExactly(fd, 1537) && ::write(fd, handshake.data(), handshake.size()) == ssize_t(handshake.size())
            && readExactly(fd, 1536) && ::write(fd, m_script.data(), m_script.size()) == ssize_t(m_script.size())) {
            uint8_t buffer[4096];
            while (!m_stop) {
                pollfd ready { fd, POLLIN, 0 };
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                ssize_t n = ::read(fd, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                // Held for the append alone and not while waiting for data, so received() is not
                // blocked by an idle client.
                std::lock_guard<std::mutex> held(m_lock);
                m_received.insert(m_received.end(), buffer, buffer + n);
            }
        }
        ::close(fd);
    }

    std::vector<uint8_t> m_script;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> m_stop { false };
    std::mutex m_lock;
    // Guarded by m_lock. Holds what the client sent after its handshake, chunk headers included.
    std::vector<uint8_t> m_received;
    std::thread m_thread;
};

// The server's User Control messages: a ping request is answered at once with event 7 and the same
// four bytes; the stream events reach the core with their stream id and, when the message carries
// one, their value; the events a client does not act on, and a message too short to name a stream,
// are ignored. The client's own (SetBufferLength) go out on the connection's control queue.
TEST(RtmpPeer, UserControlAnswersPingsAndHandsStreamEventsToTheCore)
{
    std::vector<uint8_t> script;
    // Message type 4 is RTMP's User Control. A payload starts with a two-byte event, then usually
    // a four-byte stream id and sometimes a four-byte value, all big-endian: 0, 43, 0, 0, 0, 1, 0,
    // 0, 3, 0xE8 is event 43, stream 1, value 3 * 256 + 232 = 1000.
    auto control = [&](const std::vector<uint8_t>& payload) { ScriptedRtmpServer::appendControl(script, 4, payload); };
    control({ 0, 0, 0, 0, 0, 1 }); // stream begin, stream 1
    control({ 0, 6, 0, 0, 0x12, 0x34 }); // ping request
    control({ 0, 3, 0, 0, 0, 1, 0, 0, 0, 100 }); // set buffer length: a client's own event
    control({ 0, 7, 0, 0, 0, 9 }); // ping response
    control({ 0, 4, 0, 0, 0, 1 }); // stream is recorded
    control({ 0, 43, 0, 0, 0, 1, 0, 0, 3, 0xE8 }); // an offset of 1000 for stream 1
    control({ 0, 31, 0, 0, 0, 2 }); // a buffer event for stream 2
    control({ 0, 1, 0, 0 }); // too short
    control({ 0xFF, 0xFF, 0, 0, 0, 1 }); // event -1
    control({ 0, 1, 0, 0, 0, 1 }); // the end of stream 1
    // The server copies the script, so it has to be complete by now; later control() calls would
    // not reach the client.
    ScriptedRtmpServer server(script);
    ASSERT_GT(server.port(), 0);

    tbgc::test::GCFixture f;
    test::RtmpSession session(f.gc);
    ASSERT_EQ(session.connect(true, "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/app"), CoreAnswer::True);
    // The pattern starts at the type byte of the chunk header, leaving out the timestamp and
    // length before it: type 4, four bytes of stream id 0, event 0, 7, then the request's 0, 0,
    // 0x12, 0x34.
    const uint8_t answer[] = { 4, 0, 0, 0, 0, 0, 7, 0, 0, 0x12, 0x34 };
    auto answered = [&] {
        const std::vector<uint8_t> bytes = server.received();
        return std::search(bytes.begin(), bytes.end(), std::begin(answer), std::end(answer)) != bytes.end();
    };
    EXPECT_TRUE(session.serviceUntil([&] { return answered() && session.controls().size() >= 4; }))
        << "the ping response (type 4, stream 0, event 7 and the request's four bytes) was not sent";
    using Control = std::tuple<int16_t, uint32_t, std::optional<uint32_t>>;
    // Copied into tuples so that the whole sequence can be compared, order included.
    std::vector<Control> controls;
    for (const auto& heard : session.controls())
        controls.emplace_back(heard.event, heard.streamId, heard.value);
    // Five of the ten messages arrive, in script order. Event 43 alone has a value, as its payload
    // goes on after the stream id; event 31 here ends there. The message 0, 1, 0, 0 has two bytes
    // left after the event where a stream id needs four.
    EXPECT_EQ(controls,
        (std::vector<Control> { { 0, 1, std::nullopt }, { 4, 1, std::nullopt }, { 43, 1, 1000u },
            { 31, 2, std::nullopt }, { 1, 1, std::nullopt } }));
    // A stream's SetBufferLength (event 3, the stream id, the milliseconds) leaves on the same queue.
    session.setBufferLength(1234);
    // (Its header follows the ping response's on chunk stream 2, so only its body is looked for.)
    const uint8_t bufferLength[] = { 0, 3, 0, 0, 0, 0, 0, 0, 4, 0xD2 };
    // The pattern is event 3, stream id 0 and 1234 as four bytes: 4 * 256 + 210, hence 4, 0xD2.
    EXPECT_TRUE(session.serviceUntil([&] {
        const std::vector<uint8_t> bytes = server.received();
        return std::search(bytes.begin(), bytes.end(), std::begin(bufferLength), std::end(bufferLength)) != bytes.end();
    })) << "no SetBufferLength";
    // Still 0, so neither the ignored messages nor the one that was too short closed the
    // connection.
    EXPECT_EQ(session.sessionCore()->rtmp()->closeReason(), 0);
}

// A host that leaves the transport to the core, with the connect sequence's ports and proxy
// discovery on loopback.
class LoopbackHost : public ConnectionHost {
public:
    std::string playerVersion() override { return "LNX 1,0,0,0"; }
    RtmpPorts rtmpPorts() override { return ports; }
    LpadTargets lpadTargets() override { return LpadTargets { "127.0.0.1", "" }; }
    // Public so that a test can put in its own ports, which it has to do before connecting.
    RtmpPorts ports;
};

// ffmpeg takes one connection: waits (10 s at most) until it listens, without connecting to it.
bool waitListening(int port)
{
    // Looks for the listener in the kernel's socket table, because a trial connection would use up
    // the single one ffmpeg accepts.
    auto listening = [port] {
        FILE* table = std::fopen("/proc/net/tcp", "r");
        bool found = false;
        char line[512];
        char wanted[32];
        // A table line holds the local address, the remote address and the state in hex. A
        // listener has an all-zero remote address and state 0A, so port 1935 is looked for as
        // ":078F 00000000:0000 0A".
        std::snprintf(wanted, sizeof(wanted), ":%04X 00000000:0000 0A", port);
        while (table && std::fgets(line, sizeof(line), table))
            found = found || std::strstr(line, wanted) != nullptr;
        if (table)
            std::fclose(table);
        return found;
    };
    // 500 rounds of 20 ms make the 10 s.
    for (int i = 0; i < 500 && !listening(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return listening();
}

// Serves the core as the player's network tick does until the predicate holds or 10 s passed.
template <typename Done> bool serviceUntil(NetConnectionCore& core, Done done)
{
    // The predicate is tested before every pass, so a condition that already holds returns true
    // without touching the core.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass first services the transport, then processes the core's commands, then
        // delivers the queued status codes, so that what one step brings in can be used by the
        // next. The sleep afterwards gives the connection's own threads time to work.
        core.serviceTransport();
        core.processCommands();
        core.deliverQueuedStatusCodes();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// ffmpeg listening for one connection to rtmp://127.0.0.1:port/app; null when it does not listen.
std::unique_ptr<tapestry::test::LoopbackPeer> listeningFfmpeg(int port)
{
    // freePort gives 0 when it found no port.
    if (port == 0)
        return nullptr;
    auto server = std::make_unique<tapestry::test::LoopbackPeer>(
        ffmpegListener(port, "rtmp://127.0.0.1:" + std::to_string(port) + "/app"));
    // Both checks are needed: the port is printed before ffmpeg runs, so only the socket table
    // shows that it listens. When either fails, the local pointer destroys the peer on return.
    if (server->port() != port || !waitListening(port))
        return nullptr;
    return server;
}

// The same connect as in the first test, but carried by the core's own RtmpConnection and its
// threads; the test merely services the core.
TEST(RtmpPeer, TheConnectionObjectConnectsToAListeningFfmpeg)
{
    if (!ffmpegSpeaksRtmp())
        GTEST_SKIP() << "no ffmpeg with RTMP";
    int port = freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/app";
    std::unique_ptr<tapestry::test::LoopbackPeer> server = listeningFfmpeg(port);
    ASSERT_TRUE(server) << "ffmpeg does not listen";

    tbgc::test::GCFixture f;
    LoopbackHost host;
    StatusPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, url), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_NE(core, nullptr);
    ASSERT_NE(core->rtmp(), nullptr);
    EXPECT_TRUE(serviceUntil(*core, [&] { return !peer.statuses.empty(); }));
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success" });
    EXPECT_TRUE(peer.isConnected());
    // 0 while the connection is open; after our own close the same call gives 1, as checked below.
    EXPECT_EQ(core->rtmp()->closeReason(), 0);
    EXPECT_EQ(core->rtmp()->writer().handshakeState(), 3);
    // Our close ends both threads.
    peer.close();
    // close() does not wait for the threads, so their end is polled for, 500 times 2 ms or about a
    // second.
    for (int i = 0; i < 500 && !core->rtmp()->bothThreadsEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(core->rtmp()->bothThreadsEnded());
    EXPECT_EQ(core->rtmp()->closeReason(), 1);
    peer.destroyCore();
}

// A host that is not loopback goes through the address proxy discovery answers (ffmpeg on
// loopback here); once connected the object's "lpadInfo" is the answer, and the next connect
// forgets it.
TEST(RtmpPeer, AConnectionGoesThroughTheDiscoveredAddress)
{
    if (!ffmpegSpeaksRtmp())
        GTEST_SKIP() << "no ffmpeg with RTMP";
    tbgc::test::ScopedHeap heap;
    int port = freePort();
    std::unique_ptr<tapestry::test::LoopbackPeer> server = listeningFfmpeg(port);
    ASSERT_TRUE(server) << "ffmpeg does not listen";
    LoopbackAnswerer answerer;
    // The answer names ffmpeg's port on loopback, so following it leads to the server started
    // above.
    answerer.answerWith(
        { answer("tag=lpadresp;proxyinfo=127.0.0.1:" + std::to_string(port) + ";affinity=1;site=north") });

    tbgc::test::GCFixture f;
    LoopbackHost host;
    StatusPeer peer(f.gc, &host);
    peer.connectOptions.lpadZone = 4;
    peer.connectOptions.lpadOnly = true;
    // Sends the discovery request to the answerer's own port instead of the default one.
    peer.connectOptions.lpadPort = answerer.port();
    // The .test domain is reserved and not expected to resolve, and lpadOnly is set, so success
    // has to come from the discovered address. The port in the URL is the same as ffmpeg's.
    const std::string url = "rtmp://media.test:" + std::to_string(port) + "/app";
    ASSERT_EQ(peer.connect(true, url), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(serviceUntil(*core, [&] { return !peer.statuses.empty(); }));
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success" });
    ASSERT_TRUE(peer.lpadInfo);
    EXPECT_EQ(peer.lpadInfo->host, "127.0.0.1");
    EXPECT_EQ(peer.lpadInfo->port, port);
    // The tag, proxyinfo and affinity pairs are not repeated here; the remaining pair, site=north,
    // is what ends up in the extras.
    EXPECT_EQ(peer.lpadInfo->extras, (std::vector<std::pair<std::string, std::string>> { { "site", "north" } }));
    // The request is read only after the join, when the answerer is finished with it.
    answerer.join();
    DhcpPacket request;
    ASSERT_TRUE(request.parse(answerer.request.data(), answerer.request.size()));
    // Option 43 is DHCP's vendor-specific field, and here it carries the request as text.
    ASSERT_NE(request.option(43), nullptr);
    EXPECT_EQ(
        std::string(request.option(43)->data.begin(), request.option(43)->data.end()).substr(0, 13), "tag=lpadreq;t");
    EXPECT_NE(std::string(request.option(43)->data.begin(), request.option(43)->data.end()).find(";uri=" + url),
        std::string::npos)
        << "the request names the connection's URL";
    peer.close();
    // A connect without a URL is enough to clear the stored answer; its result does not matter
    // here.
    peer.connect(true, std::nullopt);
    EXPECT_FALSE(peer.lpadInfo);
    peer.destroyCore();
}

// The receive thread joins the host's thread list; a player that pauses marks it, and once data
// comes it pauses its streams' outputs and waits, handing nothing to the core until it is resumed
// (then the outputs resume).
TEST(RtmpPeer, ASuspendedReceiveThreadPausesItsStreamsOutputsUntilResumed)
{
    if (!ffmpegSpeaksRtmp())
        GTEST_SKIP() << "no ffmpeg with RTMP";
    int port = freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/app";
    std::unique_ptr<tapestry::test::LoopbackPeer> server = listeningFfmpeg(port);
    ASSERT_TRUE(server) << "ffmpeg does not listen";

    // A thread list like a player's: join() adds a thread and returns a registration whose
    // destruction takes it out again. Both can happen off the test's thread, so the list is
    // guarded by the lock, and it has to outlive the registrations, which refer back to it.
    struct Threads final : tapestry::ThreadRegistry {
        struct Place final : tapestry::ThreadRegistration {
            Place(Threads& owner, tapestry::TSafeThread* member)
                : list(owner)
                , thread(member)
            {
            }
            ~Place() override
            {
                std::lock_guard<std::mutex> held(list.lock);
                list.threads.erase(std::remove(list.threads.begin(), list.threads.end(), thread), list.threads.end());
            }
            Threads& list;
            tapestry::TSafeThread* thread;
        };
        std::unique_ptr<tapestry::ThreadRegistration> join(tapestry::TSafeThread* thread) override
        {
            std::lock_guard<std::mutex> held(lock);
            threads.push_back(thread);
            return std::make_unique<Place>(*this, thread);
        }
        std::mutex lock;
        std::vector<tapestry::TSafeThread*> threads;
    };
    // Declared before the peer, so the list is destroyed after it.
    struct ThreadsHost final : LoopbackHost {
        tapestry::ThreadRegistry* connectionThreads() override { return &threads; }
        Threads threads;
    } host;
    // Static, so the handler below can count without capturing anything. The counts are reset on
    // the next lines because they would otherwise carry over when the test is repeated in one
    // process.
    static std::atomic<int> paused { 0 };
    static std::atomic<int> resumed { 0 };
    paused = resumed = 0;
    // The handler is set for the class and not for one connection, so it has to be taken off again
    // before the test ends.
    tapestry::StreamConnection::setStreamOutputsHandler(
        [](tapestry::StreamConnection&, bool pause) { ++(pause ? paused : resumed); });

    tbgc::test::GCFixture f;
    StatusPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, url), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    // Marked before it starts: its first read (the server's handshake) finds the mark.
    core->rtmp()->receiveThread().markForSuspend();
    EXPECT_TRUE(serviceUntil(*core, [&] { return paused.load() == 1; })) << "the handshake came in";
    {
        // The receive thread is the single entry; the connection's other thread does not join the
        // list.
        std::lock_guard<std::mutex> held(host.threads.lock);
        EXPECT_EQ(host.threads.threads, std::vector<tapestry::TSafeThread*> { &core->rtmp()->receiveThread() });
    }
    // Leaves time for data to slip through: were the thread not really waiting, the server's
    // answer could reach the core in these 100 ms and show up as a status below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    core->serviceTransport();
    core->processCommands();
    EXPECT_TRUE(peer.statuses.empty()) << "nothing reached the core while suspended";
    EXPECT_EQ(resumed.load(), 0);
    core->rtmp()->receiveThread().resume();
    EXPECT_TRUE(serviceUntil(*core, [&] { return !peer.statuses.empty(); }));
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success" });
    // One pause and one resume in all, so the data that follows the resume does not pause the
    // outputs again.
    EXPECT_EQ(resumed.load(), 1);
    EXPECT_EQ(paused.load(), 1);
    tapestry::StreamConnection::setStreamOutputsHandler(nullptr);
    peer.close();
    peer.destroyCore();
}

// A core can go before its connection's threads have ended: the connection, let go of, keeps
// nothing of the core and ends on its own; the reaping passes destroy it once both threads ended.
TEST(RtmpPeer, AConnectionLetGoOfOutlivesItsCoreUntilReaped)
{
    if (!ffmpegSpeaksRtmp())
        GTEST_SKIP() << "no ffmpeg with RTMP";
    int port = freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/app";
    std::unique_ptr<tapestry::test::LoopbackPeer> server = listeningFfmpeg(port);
    ASSERT_TRUE(server) << "ffmpeg does not listen";
    tbgc::test::GCFixture f;
    LoopbackHost host;
    StatusPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, url), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_TRUE(serviceUntil(*core, [&] { return !peer.statuses.empty(); }));
    ASSERT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Success" });
    // The caller now holds the connection, as the head of a list, and the core no longer refers to
    // it. That is what allows destroyCore() below while the threads may still run.
    RtmpConnection* list = core->releaseTransport();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(core->rtmp(), nullptr);
    peer.destroyCore();
    // Each pass destroys the connections whose threads have ended and updates the list through its
    // reference; null means none is left. 500 passes of 4 ms allow about two seconds.
    for (int i = 0; i < 500 && list; ++i) {
        RtmpConnection::reapConnections(list, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_EQ(list, nullptr) << "destroyed once its threads ended";
}

// Needs no ffmpeg: nothing listens on the three ports, so every attempt is refused. The number of
// attempts is not counted here, just that they end in one single Failed status; the sequence
// itself is checked with CountingConnection further down.
TEST(RtmpPeer, ARefusedRtmpUrlWithoutAPortTriesFourTimesThenFails)
{
    tbgc::test::GCFixture f;
    LoopbackHost host;
    // The host's ports replace the usual ones before connecting, so the attempts stay on ports
    // picked for this test.
    host.ports.rtmp = freePort();
    host.ports.fallback1 = freePort();
    host.ports.fallback2 = freePort();
    StatusPeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, std::string("rtmp://127.0.0.1/app")), CoreAnswer::True);
    NetConnectionCore* core = peer.core();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(serviceUntil(*core, [&] { return !peer.statuses.empty(); }));
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "NetConnection.Connect.Failed" });
    EXPECT_EQ(core->rtmp()->closeReason(), 1);
    EXPECT_FALSE(peer.isConnected());
    peer.destroyCore();
}

// Records the attempts of the connect sequence; none connects.
class CountingConnection : public RtmpConnection {
public:
    using RtmpConnection::RtmpConnection;
    // Fields in the order the tables below use: { 443, Rtmps, true, false } is port 443 with TLS
    // and without a proxy.
    struct Attempt {
        int32_t port;
        ConnectProtocol protocol;
        bool tls;
        bool viaProxy;
        bool operator==(const Attempt&) const = default;
    };
    // A copy under the lock, since attempts are recorded while the test's thread is polling.
    std::vector<Attempt> attempts()
    {
        std::lock_guard<std::mutex> held(lock);
        return recorded;
    }
    std::vector<std::string> hosts()
    {
        std::lock_guard<std::mutex> held(lock);
        return recordedHosts;
    }

protected:
    // Opens no socket. Returning false counts as a failed attempt and moves the sequence on to its
    // next one, so a run records the full sequence.
    bool connectTransport(
        const std::string& host, int32_t port, ConnectProtocol protocol, bool tls, bool viaProxy) override
    {
        std::lock_guard<std::mutex> held(lock);
        recorded.push_back({ port, protocol, tls, viaProxy });
        recordedHosts.push_back(host);
        return false;
    }

private:
    std::mutex lock;
    std::vector<Attempt> recorded;
    // Runs parallel to recorded: the same index is the same attempt.
    std::vector<std::string> recordedHosts;
};

// Discovery asks 127.0.0.1 alone, on the port of a socket that never answers unless told to.
const LpadTargets kLoopbackDiscovery { "127.0.0.1", "" };

RtmpConnectOptions withProxy(int32_t type)
{
    RtmpConnectOptions options;
    options.proxyType = type;
    return options;
}

// With lpadOnly the URL's own address is not tried when discovery gets no answer. Zone 2 is looked
// for again in the request's text further down.
RtmpConnectOptions discoveryOnly(int32_t port)
{
    RtmpConnectOptions options;
    options.lpadZone = 2;
    options.lpadOnly = true;
    options.lpadPort = port;
    return options;
}

TEST(RtmpPeer, TheConnectSequenceFollowsProtocolPortAndProxyType)
{
    tbgc::test::ScopedHeap heap;
    // Never told to answer, so the last case runs into discovery's timeout.
    LoopbackAnswerer silent;
    using P = ConnectProtocol;
    using A = CountingConnection::Attempt;
    // Port -1 stands for a URL without a port, which brings in the defaults: plain RTMP then makes
    // four attempts, on 1935, 443 and 80 and once more on 80 as RTMPT, while 1936 gives a single
    // one. The last case expects none, because discovery is mandatory and stays unanswered.
    struct Case {
        P protocol;
        int32_t port;
        RtmpConnectOptions options;
        std::vector<A> attempts;
    } cases[] = {
        { P::Rtmp, -1, {},
            { { 1935, P::Rtmp, false, false }, { 443, P::Rtmp, false, false }, { 80, P::Rtmp, false, false },
                { 80, P::Rtmpt, false, false } } },
        { P::Rtmp, 1936, {}, { { 1936, P::Rtmp, false, false } } },
        { P::Rtmps, -1, {}, { { 443, P::Rtmps, false, false } } },
        { P::Rtmps, -1, withProxy(kProxyBest),
            { { 443, P::Rtmps, true, false }, { 443, P::Rtmps, true, true }, { 443, P::Rtmps, false, false } } },
        { P::Rtmpt, -1, withProxy(kProxyConnect), { { 80, P::Rtmp, false, true }, { 80, P::Rtmpt, false, false } } },
        { P::Rtmp, 1936, withProxy(kProxyConnectOnly), { { 1936, P::Rtmp, false, true } } },
        { P::Rtmp, -1, discoveryOnly(silent.port()), {} },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        tbgc::test::GCFixture f;
        NetConnectionCore core(f.gc, nullptr);
        CountingConnection connection(core, nullptr);
        // Has to come before startConnect, so that discovery asks loopback and not the real
        // network.
        connection.setDiscoveryTargets(kLoopbackDiscovery);
        connection.startConnect("media.test", c.port, c.protocol, c.options);
        // A close reason other than 0 means the sequence has run out, so the list of attempts is
        // complete when it is compared.
        for (int wait = 0; wait < 500 && connection.closeReason() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(connection.closeReason(), 1) << "case " << i;
        EXPECT_TRUE(connection.attempts() == c.attempts) << "case " << i << ": " << connection.attempts().size();
    }
}

// Proxy discovery comes first on the connect path: the answer's address is tried (plain, direct)
// before the URL's own sequence, which follows when that fails; a loopback host asks nobody, so
// "lpadOnly" does not keep it from connecting.
TEST(RtmpPeer, DiscoveryIsAskedFirstExceptForLoopbackHosts)
{
    tbgc::test::ScopedHeap heap;
    using P = ConnectProtocol;
    using A = CountingConnection::Attempt;
    // The first case shows that the URL's own address still follows when the discovered one fails,
    // even with lpadOnly. In the last one "LocalHost" is recognised as loopback despite its
    // capitals, and the attempt keeps that spelling.
    struct Case {
        const char* host;
        bool answers;
        std::vector<A> attempts;
        std::vector<std::string> hosts;
    } cases[] = {
        { "media.test", true, { { 4567, P::Rtmp, false, false }, { 1936, P::Rtmp, false, false } },
            { "10.1.2.3", "media.test" } },
        { "media.test", false, {}, {} },
        { "LocalHost", false, { { 1936, P::Rtmp, false, false } }, { "LocalHost" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.answers ? " answered" : " unanswered"));
        LoopbackAnswerer answerer;
        // The answer has to be in place before startConnect sends the request.
        if (c.answers)
            answerer.answerWith({ answer("tag=lpadresp;proxyinfo=10.1.2.3:4567;affinity=1") });
        tbgc::test::GCFixture f;
        NetConnectionCore core(f.gc, nullptr);
        CountingConnection connection(core, nullptr);
        connection.setDiscoveryTargets(kLoopbackDiscovery);
        RtmpConnectOptions options = discoveryOnly(answerer.port());
        connection.startConnect(c.host, 1936, P::Rtmp, options);
        for (int wait = 0; wait < 1000 && connection.closeReason() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(connection.closeReason(), 1);
        EXPECT_TRUE(connection.attempts() == c.attempts) << connection.attempts().size();
        EXPECT_EQ(connection.hosts(), c.hosts);
        // An answer alone is not kept: the first case received one, but no attempt on it
        // succeeded.
        EXPECT_FALSE(connection.discovery()) << "no attempt connected";
        if (c.answers) {
            answerer.join();
            DhcpPacket request;
            ASSERT_TRUE(request.parse(answerer.request.data(), answerer.request.size()));
            ASSERT_NE(request.option(43), nullptr);
            const std::string text(request.option(43)->data.begin(), request.option(43)->data.end());
            // The semicolons on both sides pin the whole value; a zone of 20 would not match.
            EXPECT_NE(text.find(";zone=2;"), std::string::npos) << text;
        }
    }
}

// The whole name decides, so "connectonly" is not taken for "connect". An empty name gives the
// same result as "none".
TEST(RtmpPeer, ProxyTypesReadIgnoringCase)
{
    EXPECT_EQ(proxyTypeOf("http"), kProxyHttp);
    EXPECT_EQ(proxyTypeOf("Connect"), kProxyConnect);
    EXPECT_EQ(proxyTypeOf("BEST"), kProxyBest);
    EXPECT_EQ(proxyTypeOf("connectonly"), kProxyConnectOnly);
    EXPECT_EQ(proxyTypeOf("none"), kProxyNone);
    EXPECT_EQ(proxyTypeOf(""), kProxyNone);
}

} // namespace
} // namespace mvmplus
