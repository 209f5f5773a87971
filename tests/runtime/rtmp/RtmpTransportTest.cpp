// The RTMP transports against peers on loopback: the HTTP tunnel against a scripted tunnel server
// (session, numbering, interval bytes, the ident2 address and its fall-back, pipelining), the proxy
// CONNECT tunnel against a scripted proxy and tinyproxy, and the TLS socket against openssl s_server.

#include "runtime/rtmp/RtmpTransport.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/PlatformHttpClient.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RtmptRelay.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TinyProxy.h"
#include "tests/support/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace mvmplus {
namespace {

using tapestry::test::HttpReply;
using tapestry::test::HttpRequestSeen;
using tapestry::test::LoopbackHttpServer;

// The connection side the transports talk to: its status queue, idle polls and clock.
class Owner final : public RtmpTransportOwner {
public:
    // The flags are atomic, so a transport may read them from another thread while the test sets
    // them.
    bool isClosing() override { return closing.load(); }
    void requestIdlePoll() override { idlePolls.fetch_add(1); }
    void wakeWriter() override { }
    tapestry::ASyncPlayer* tunnelPlayer() override { return &player; }
    bool hasCloseReason() override { return closeReason; }
    void queueStatusCode(const std::string& code) override
    {
        std::lock_guard<std::mutex> guard(lock);
        statuses.push_back(code);
    }
    // Returns a copy taken under the lock, so a test can compare it while codes are still being
    // queued.
    std::vector<std::string> queued()
    {
        std::lock_guard<std::mutex> guard(lock);
        return statuses;
    }

    tapestry::SocketTestPlayer player;
    std::atomic<bool> closing { false };
    std::atomic<int> idlePolls { 0 };
    bool closeReason = false;
    std::mutex lock;
    std::vector<std::string> statuses;
};

// A tunnel server: "/open/1" gives session S with the pipelining header; every other request is
// answered with the interval byte and the bytes queued for the client; the paths are recorded.
class TunnelServer {
public:
    // With pipelined at 0 the open answer carries no limit header at all, which is how the tests
    // reach the tunnel's own default.
    explicit TunnelServer(int pipelined = 0)
        : m_server([this, pipelined](const HttpRequestSeen& request) { return answer(request, pipelined); })
    {
    }
    int port() const { return m_server.port(); }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const HttpRequestSeen& request : m_server.requests())
            out.push_back(request.target);
        return out;
    }
    std::vector<HttpRequestSeen> requests() const { return m_server.requests(); }
    void setInterval(uint8_t interval) { m_interval.store(interval); }
    void setIdent(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ident = text;
    }
    // Responses wait until released.
    void hold(bool held) { m_held.store(held); }

private:
    // Chosen by path. An empty ident gives 404, otherwise the ident text is the address the client
    // should open. The open answer names the session "S", and whatever falls through is a data
    // request.
    HttpReply answer(const HttpRequestSeen& request, int pipelined)
    {
        std::string ident;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ident = m_ident;
        }
        if (request.target == "/lcs/ident2")
            return ident.empty() ? HttpReply::make(404, "not here\n") : HttpReply::make(200, ident + "\n");
        if (request.target == "/open/1")
            return HttpReply::make(
                200, "S\n", pipelined ? "X-RTMPT-Max-Pipelined-Requests:  " + std::to_string(pipelined) + "\r\n" : "");
        // The answer to a data request carries its own bytes back.
        std::string body(1, static_cast<char>(m_interval.load()));
        // The interval byte comes first and the echoed bytes follow, so a send of "one" is
        // answered with the four bytes 0x01, 'o', 'n', 'e'. Idle and close requests get the
        // interval byte alone.
        if (request.target.rfind("/send/", 0) == 0)
            body += request.body;
        HttpReply reply = HttpReply::make(200, body, "Content-Type: application/x-fcs\r\n");
        // The ident2 and open answers have returned above, so a hold delays only data requests and
        // a tunnel can still be opened during one.
        if (m_held.load()) {
            reply.pauseAfter = 0;
            reply.pauseMs = 5000;
            // The predicate reads the flag again, so hold(false) also frees replies that were
            // built while the hold was on.
            reply.resumeWhen = [this] { return !m_held.load(); };
        }
        return reply;
    }

    std::atomic<uint8_t> m_interval { 0x01 };
    std::atomic<bool> m_held { false };
    std::mutex m_lock;
    std::string m_ident;
    // Declared last because its handler uses the members above: they are built before the server
    // exists, and the server is destroyed before them.
    LoopbackHttpServer m_server;
};

class RtmpTransports : public ::testing::Test {
protected:
    // Reads from the transport until want bytes came (5 s at most).
    std::string readBytes(RtmpTransport& transport, size_t want)
    {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        uint8_t buffer[4096];
        // A read of 0 bytes means nothing has come yet and the loop goes on; a negative one ends
        // it. The deadline is checked only between reads. The result can be longer than want,
        // since each read may fill the whole buffer, and it is shorter after a failure or a
        // timeout, so callers compare the content or the size.
        while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
            int32_t n = transport.read(buffer, sizeof(buffer));
            if (n < 0)
                break;
            got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        }
        return got;
    }

    // Declared before the owner, so the heap is there when the owner is built and goes away after
    // it.
    tbgc::test::ScopedHeap heap;
    Owner owner;
};

// One counter numbers the session's requests whatever their kind: the sends take 0 to 2, the idle
// takes 3 and the close takes 4. ident2 and open come before the session and keep fixed paths.
TEST_F(RtmpTransports, TheTunnelNumbersItsRequestsAndCarriesTheBytesBothWays)
{
    TunnelServer server;
    RtmpTransport transport(owner);
    ASSERT_TRUE(transport.connect("127.0.0.1", server.port(), ConnectProtocol::Rtmpt, false, false));
    EXPECT_EQ(transport.kind(), RtmpTransport::kHttpTunnel);
    EXPECT_EQ(transport.outputLimit(), 8192);
    EXPECT_EQ(transport.tunnel().sessionId(), "S");
    // The receive side reads each answer (with one request allowed to wait, a third would wait for it).
    for (const std::string data : { "one", "two", "three" }) {
        ASSERT_EQ(transport.write(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size())),
            static_cast<int32_t>(data.size()));
        EXPECT_EQ(readBytes(transport, data.size()), data);
    }
    EXPECT_EQ(transport.tunnel().idle(), 1);
    transport.close();
    EXPECT_FALSE(transport.tunnel().hasSession());
    // Seven requests are one ident2, one open, three sends, one idle and one close. The wait is
    // needed because the server records on its own side, possibly after close() has returned here.
    EXPECT_TRUE(tapestry::waitUntil([&] { return server.paths().size() == 7; }));
    // Each request on a connection of its own: the server may record two close together in either order.
    std::vector<std::string> paths = server.paths();
    // Sorting loses no check on the numbering, because each path still holds its own number.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
        (std::vector<std::string> {
            "/close/S/4", "/idle/S/3", "/lcs/ident2", "/open/1", "/send/S/0", "/send/S/1", "/send/S/2" }));
    for (const HttpRequestSeen& request : server.requests())
        EXPECT_EQ(request.header("Content-Type"), "application/x-lcs") << request.target;
    // This index is reliable without sorting: ident2 and open were answered inside connect(), and
    // the answer to "one" was read before "two" was posted, so the first send is the third
    // request.
    EXPECT_EQ(server.requests()[2].body, "one");
}

// The expected polls equal the interval byte without its lowest bit, times 16 ms: 0x09 gives 8 *
// 16 = 128, 0x21 gives 32 * 16 = 512 and 0x01 gives 0. The lowest bit tells whether the session
// goes on. With 0x02 the read fails, yet the poll is still set to 32.
TEST_F(RtmpTransports, TheIntervalByteSetsThePollAndAnEvenOneEndsTheSession)
{
    struct Case {
        uint8_t interval;
        int32_t pollMs;
        bool carries;
    };
    for (const Case& c :
        { Case { 0x01, 0, true }, Case { 0x09, 128, true }, Case { 0x21, 512, true }, Case { 0x02, 32, false } }) {
        SCOPED_TRACE(int(c.interval));
        TunnelServer server;
        server.setInterval(c.interval);
        RtmpTransport transport(owner);
        ASSERT_TRUE(transport.connect("127.0.0.1", server.port(), ConnectProtocol::Rtmpt, false, false));
        ASSERT_EQ(transport.write(reinterpret_cast<const uint8_t*>("ab"), 2), 2);
        uint8_t buffer[8];
        // The server echoes "ab" behind the interval byte, so a count of 2 shows that the tunnel
        // took that byte off before handing over the data.
        EXPECT_EQ(transport.read(buffer, sizeof(buffer)), c.carries ? 2 : -1);
        EXPECT_EQ(transport.tunnel().pollInterval(), c.pollMs);
    }
}

TEST_F(RtmpTransports, TheIdentAddressIsOpenedFirstAndTheGivenHostOnceWhenItFails)
{
    TunnelServer server;
    server.setIdent("127.0.0.1");
    RtmptTunnel named(owner);
    ASSERT_TRUE(named.open("localhost", server.port(), false));
    // The open was given "localhost", so a numeric host here can only have come from the ident
    // answer.
    EXPECT_EQ(named.host(), "127.0.0.1");
    named.close();

    // An address nothing listens on: the open goes to the host given.
    server.setIdent("127.0.0.2");
    RtmptTunnel fallBack(owner);
    ASSERT_TRUE(fallBack.open("127.0.0.1", server.port(), false));
    EXPECT_EQ(fallBack.host(), "127.0.0.1");
    fallBack.close();

    // No tunnel server at all.
    tapestry::test::HttpReply (*notFound)(const HttpRequestSeen&)
        = [](const HttpRequestSeen&) { return HttpReply::make(404, "no\n"); };
    // This server accepts connections and answers 404 to the open too, so the refusal comes from
    // an HTTP status and not from a failed connect.
    LoopbackHttpServer none(notFound);
    RtmptTunnel refused(owner);
    EXPECT_FALSE(refused.open("127.0.0.1", none.port(), false));
}

TEST_F(RtmpTransports, PipelinedRequestsWaitForTheServersLimit)
{
    for (int limit : { 0, 4 }) {
        SCOPED_TRACE(limit);
        // Without the header the tunnel allows one waiting request, so the case of 0 expects 1.
        const size_t allowed = limit ? 4 : 1;
        TunnelServer server(limit);
        RtmptTunnel tunnel(owner);
        ASSERT_TRUE(tunnel.open("127.0.0.1", server.port(), false));
        EXPECT_EQ(tunnel.maxPipelined(), static_cast<int32_t>(allowed));
        server.hold(true);
        // A request is posted while at most the limit wait: one more than the limit goes at once.
        for (size_t i = 0; i <= allowed; ++i)
            ASSERT_EQ(tunnel.sendRequest("/send", reinterpret_cast<const uint8_t*>("x"), 1), 1);
        // With a limit of 4 the loop has posted five requests, and all five are unanswered because
        // the server holds its replies. The sixth, sent below, is the first that has to wait.
        EXPECT_EQ(tunnel.pendingCount(), allowed + 1);
        std::atomic<bool> posted { false };
        // The send blocks, so it needs a thread of its own while this one reads. Only EXPECT may
        // stand between here and the join: an ASSERT would return from the test, and destroying a
        // std::thread that is still joinable terminates the process.
        std::thread next([&] {
            tunnel.sendRequest("/send", reinterpret_cast<const uint8_t*>("y"), 1);
            posted.store(true);
        });
        // Gives the thread time to reach the blocked send. Without the pause the check below could
        // pass merely because the thread had not started.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(posted.load());
        // Reading takes the first response: the waiting request goes.
        server.hold(false);
        uint8_t buffer[4];
        // One byte is the echoed "x" without its interval byte. Taking that response off the queue
        // makes room for the waiting send, so the join can finish.
        EXPECT_EQ(tunnel.read(buffer, sizeof(buffer)), 1);
        next.join();
        EXPECT_TRUE(posted.load());
        tunnel.close();
    }
}

// A proxy that answers CONNECT with the status given and records the request.
struct ScriptedProxy {
    // The constructor body runs after the members are built, so the thread finds the listener, the
    // lock and the string ready although some are declared after it.
    explicit ScriptedProxy(const char* status)
    {
        thread = std::thread([this, status] {
            int fd = listener.accept();
            if (fd < 0)
                return;
            std::string request;
            char c;
            // Reading one byte at a time stops exactly at the blank line, so the recorded text is
            // the request head and nothing sent after it.
            while (request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
                request.push_back(c);
            {
                // Stored before the reply goes out, so a client that has received its status is
                // sure to find the request recorded.
                std::lock_guard<std::mutex> guard(lock);
                seen = request;
            }
            std::string reply = std::string("HTTP/1.1 ") + status + " Whatever\r\n\r\n";
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            // Keeps the connection open for a moment after the reply, so the client can take its
            // status before the close.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(fd);
        });
    }
    // The thread serves one connection and ends. Joining here, before the members are destroyed,
    // keeps it from using a listener or lock that is gone.
    ~ScriptedProxy() { thread.join(); }
    std::string request()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

    tapestry::LoopbackListener listener;
    std::thread thread;
    std::mutex lock;
    std::string seen;
};

void useProxy(int port)
{
    // The lookup offers the proxy only when it is asked for a plain connection. It stays in force
    // until another one is set, so the tests that call this put nullptr back at their end.
    tapestry::setSystemProxyLookup([port](const std::string&, bool secure, std::string& host, int32_t& proxyPort) {
        host = "127.0.0.1";
        proxyPort = port;
        return !secure;
    });
}

// Player version 17 sends the request line without a trailing space, while 16 leaves one before
// the line end. A 401 and a 407 both fail the connect, but only the 401 queues a status.
TEST_F(RtmpTransports, ProxyConnectAnswersByTheProxysStatusAndTheRequestLineByVersion)
{
    struct Case {
        const char* status;
        int32_t version;
        bool connects;
        const char* line;
        bool authStatus;
    };
    for (const Case& c : { Case { "200", 17, true, "CONNECT media.test:1935 HTTP/1.1\r\n\r\n", false },
             Case { "200", 16, true, "CONNECT media.test:1935 HTTP/1.1 \r\n\r\n", false },
             Case { "407", 17, false, "CONNECT media.test:1935 HTTP/1.1\r\n\r\n", false },
             Case { "401", 17, false, "CONNECT media.test:1935 HTTP/1.1\r\n\r\n", true } }) {
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.version));
        ScriptedProxy proxy(c.status);
        useProxy(proxy.listener.port);
        owner.player.version = c.version;
        // The owner is shared by all four rounds, so a code left from one would be counted in the
        // next.
        owner.statuses.clear();
        RtmpTransport transport(owner);
        // The name media.test needs no address: it travels in the CONNECT line, and the scripted
        // proxy never opens it.
        EXPECT_EQ(transport.connect("media.test", 1935, ConnectProtocol::Rtmp, false, true), c.connects);
        // After a refusal the kind is the plain socket again, not the tunnel that was tried.
        EXPECT_EQ(transport.kind(), c.connects ? RtmpTransport::kProxyTunnel : RtmpTransport::kSocket);
        EXPECT_EQ(proxy.request(), c.line);
        EXPECT_EQ(owner.queued(),
            c.authStatus ? std::vector<std::string> { "NetConnection.Connect.ProxyAuthFailed" }
                         : std::vector<std::string> {});
    }
    // No proxy in the settings: no attempt.
    tapestry::setSystemProxyLookup(nullptr);
    RtmpTransport transport(owner);
    EXPECT_FALSE(transport.connect("media.test", 1935, ConnectProtocol::Rtmp, false, true));
}

TEST_F(RtmpTransports, TinyproxyTunnelsTheBytesAndRefusesWithoutCredentials)
{
    // A peer behind the proxy that answers each byte string reversed.
    tapestry::LoopbackListener peer;
    // A jthread joins when it is destroyed, so an ASSERT that leaves the test early does not
    // terminate the process as a joinable std::thread would.
    std::jthread echo([&] {
        int fd = peer.accept();
        if (fd < 0)
            return;
        char buffer[64];
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            std::string back(buffer, static_cast<size_t>(got));
            std::reverse(back.begin(), back.end());
            ::send(fd, back.data(), back.size(), MSG_NOSIGNAL);
        }
        // Holds the connection open while the reversed bytes pass back through the proxy.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(fd);
    });
    {
        // The inner scope ends the transport first and then the proxy, before the echo thread is
        // joined.
        tapestry::test::TinyProxy proxy;
        ASSERT_NE(proxy.port(), 0) << "tinyproxy did not start";
        useProxy(proxy.port());
        owner.player.version = 17;
        RtmpTransport transport(owner);
        ASSERT_TRUE(transport.connect("127.0.0.1", peer.port, ConnectProtocol::Rtmp, false, true));
        ASSERT_EQ(transport.write(reinterpret_cast<const uint8_t*>("rtmp!"), 5), 5);
        EXPECT_EQ(readBytes(transport, 5), "!pmtr");
    }
    echo.join();
    {
        tapestry::test::TinyProxy guarded("user", "secret");
        ASSERT_NE(guarded.port(), 0);
        useProxy(guarded.port());
        RtmpTransport transport(owner);
        // The peer's listener still exists although its thread has ended, so the failure comes
        // from the missing credentials and not from a closed port.
        EXPECT_FALSE(transport.connect("127.0.0.1", peer.port, ConnectProtocol::Rtmp, false, true));
        // In the scripted cases only a 401 queued a status; this refusal must leave the queue
        // empty.
        EXPECT_TRUE(owner.queued().empty());
    }
    tapestry::setSystemProxyLookup(nullptr);
}

TEST_F(RtmpTransports, RtmpsConnectsOverTlsAndReportsCertificateFaults)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("tapestry-rtmps-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto file = [&](const char* name) { return (folder / name).string(); };
    tapestry::test::TlsIdentity authority, valid, expired;
    // The authority signs both server certificates. The last two numbers bound the validity
    // relative to now: -1 to 2 contains the present, while -3 to -1 has already ended.
    tapestry::test::makeTlsIdentity(authority, "Tapestry Test Authority", nullptr, nullptr, -1, 2);
    tapestry::test::makeTlsIdentity(valid, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -1, 2);
    tapestry::test::makeTlsIdentity(expired, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -3, -1);
    tapestry::test::writeTlsIdentity(authority, file("authority.pem"), "");
    tapestry::test::writeTlsIdentity(valid, file("valid.pem"), file("valid.key"));
    tapestry::test::writeTlsIdentity(expired, file("expired.pem"), file("expired.key"));
    // OpenSSL takes its default trusted certificates from these two variables, so the test
    // authority counts as known for this process. They must be set before the connects, or the
    // valid chain would end at an unknown issuer.
    setenv("SSL_CERT_FILE", file("authority.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", folder.c_str(), 1);
    {
        tapestry::test::OpensslServer server;
        int32_t port = server.start(file("valid.pem"), file("valid.key"));
        ASSERT_GT(port, 0) << "openssl s_server did not start";
        RtmpTransport transport(owner);
        ASSERT_TRUE(transport.connect("localhost", port, ConnectProtocol::Rtmps, true, false));
        EXPECT_TRUE(transport.usingTls());
        EXPECT_EQ(transport.kind(), RtmpTransport::kSocket);
        ASSERT_EQ(transport.write(reinterpret_cast<const uint8_t*>("tapestry\n"), 9), 9);
        // The server sends the line back reversed, so "tapestry" returns as "yrtsepat". Eight
        // bytes are enough because the line end is not checked.
        EXPECT_NE(readBytes(transport, 8).find("yrtsepat"), std::string::npos);
    }
    {
        tapestry::test::OpensslServer server;
        int32_t port = server.start(file("expired.pem"), file("expired.key"));
        ASSERT_GT(port, 0);
        RtmpTransport transport(owner);
        EXPECT_FALSE(transport.connect("localhost", port, ConnectProtocol::Rtmps, true, false));
        // The queue is not cleared between the two rounds, so this equality also shows that the
        // valid connect queued no status.
        EXPECT_EQ(owner.queued(), std::vector<std::string> { "NetConnection.Connect.CertificateExpired" });
    }
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    std::filesystem::remove_all(folder);
}

// A free loopback port, and whether something listens on it (read from the kernel's table, so that
// no probe takes the one connection a listening ffmpeg accepts).
int freePort()
{
    // The listener goes away on return, which leaves its port free for ffmpeg to bind.
    tapestry::LoopbackListener probe;
    return probe.port;
}

// The table writes the port as four upper-case hex digits at the end of the local address, so 1935
// is sought as ":078F". State 0A is a listening socket; connections on the same port have other
// states and do not count. This table holds IPv4 sockets, which suits the loopback address used
// here.
bool listensOn(int port)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.size() > 5 && local.substr(local.size() - 5) == wanted && state == "0A")
            return true;
    }
    return false;
}

// ffmpeg listening on the port as an RTMP server: with publish, it serves a second of test video to
// the one client that plays; without, it takes what one client publishes.
std::unique_ptr<tapestry::test::LoopbackPeer> ffmpegServer(int port, bool publish)
{
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/x";
    // The place of -listen decides the direction: before the output address ffmpeg waits for a
    // player, before -i it waits for a publisher. The served clip is one second at 10 frames a
    // second, sent in real time because of -re.
    const std::string command = publish
        ? "-re -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v flv1 -f flv -listen 1 " + url
        : "-listen 1 -i " + url + " -f null -";
    // The shell prints the port first, then exec replaces it with timeout, which ends ffmpeg after
    // 30 s. ffmpeg's own output is discarded, so the port is all that the peer's output holds.
    auto peer = std::make_unique<tapestry::test::LoopbackPeer>(std::vector<std::string> { "/bin/sh", "-c",
        "echo " + std::to_string(port)
            + "; exec /usr/bin/timeout 30 /usr/bin/ffmpeg -nostdin -hide_banner "
              "-loglevel error "
            + command + " >/dev/null 2>&1" });
    // The wait gives up quietly after 10 s and returns the peer anyway, so the callers check
    // listensOn() themselves.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!listensOn(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return peer;
}

TEST_F(RtmpTransports, FfmpegPlaysThroughTheRelayAndOurTunnelCarriesAHandshakeThroughIt)
{
    {
        const int port = freePort();
        auto server = ffmpegServer(port, true);
        ASSERT_TRUE(listensOn(port)) << "ffmpeg does not listen";
        tapestry::test::RtmptRelay relay(port);
        std::string errors;
        const int status = tapestry::testing::runProgram("/usr/bin/timeout",
            { "30", "/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                "rtmpt://127.0.0.1:" + std::to_string(relay.port()) + "/live/x", "-c", "copy", "-f", "null", "-" },
            errors, nullptr);
        // timeout exits with 124 when the time runs out, so 0 means that ffmpeg played the clip to
        // its end by itself.
        EXPECT_EQ(status, 0) << errors;
        const std::vector<std::string> paths = relay.paths();
        auto seen = [&](const char* prefix) {
            return std::any_of(
                paths.begin(), paths.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
        };
        EXPECT_TRUE(seen("/open/1") && seen("/send/R1/") && seen("/idle/R1/")) << paths.size();
    }
    // Our tunnel through the same relay to a bare RTMP peer: C0 and C1 out, S0, S1 and S2 back.
    const int port = freePort();
    auto server = ffmpegServer(port, false);
    ASSERT_TRUE(listensOn(port)) << "ffmpeg does not listen";
    tapestry::test::RtmptRelay relay(port);
    RtmpTransport transport(owner);
    ASSERT_TRUE(transport.connect("127.0.0.1", relay.port(), ConnectProtocol::Rtmpt, false, false));
    // C0 is one byte, the version 3, and C1 is 1536 bytes, 1537 together. Bytes 1 to 8 stay zero
    // and a changing pattern fills the rest, so an echo that is shifted or cut cannot match.
    std::string hello(1537, '\0');
    hello[0] = 3;
    for (size_t i = 9; i < hello.size(); ++i)
        hello[i] = static_cast<char>(i * 7);
    // The receive side reads while the write side sends, as the connection's threads do.
    std::string answer;
    std::atomic<bool> answered { false };
    // Declared after answer and answered, so if the ASSERT below returns early the thread is
    // joined before they are destroyed.
    std::jthread receiver([&] {
        // S0 is 1 byte and S1 and S2 are 1536 each, which makes 3073.
        answer = readBytes(transport, 3073);
        answered.store(true);
    });
    ASSERT_EQ(transport.write(reinterpret_cast<const uint8_t*>(hello.data()), 1537), 1537);
    // Over HTTP the server's bytes can come back only in answers to requests, so idle requests go
    // on until the whole handshake has arrived, with 100 rounds at most.
    for (int i = 0; i < 100 && !answered.load(); ++i) {
        transport.tunnel().idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    receiver.join();
    // The string is read only after the join, since the receiver thread writes it. S2 starts at
    // 1537 and its first 8 bytes are skipped, which leaves 3073 - 1545 = 1528 bytes, as many as C1
    // has from index 9.
    ASSERT_EQ(answer.size(), 3073u);
    EXPECT_EQ(answer[0], 3);
    // S2 echoes C1's random bytes.
    EXPECT_EQ(answer.substr(1537 + 8), hello.substr(9));
    transport.close();
}

TEST(RtmpTransportCodes, TlsFailureCodesNameTheirStatus)
{
    // Codes without a status give nullptr, so the result has to be tested before a string is made
    // from it.
    EXPECT_STREQ(tlsFailureStatusCode(1), "NetConnection.Connect.CertificateAPIError");
    EXPECT_STREQ(tlsFailureStatusCode(6), "NetConnection.Connect.CertificateUntrustedSigner");
    EXPECT_STREQ(tlsFailureStatusCode(7), "NetConnection.Connect.SSLHandshakeFailed");
    EXPECT_STREQ(tlsFailureStatusCode(9), "NetConnection.Connect.SSLNotAvailable");
    for (int32_t none : { 0, 8, 10, 11, -1 })
        EXPECT_EQ(tlsFailureStatusCode(none), nullptr) << none;
}

TEST_F(RtmpTransports, AClosingConnectionTriesNothingAndRtmfpHasNoHost)
{
    TunnelServer server;
    owner.closeReason = true;
    RtmpTransport transport(owner);
    EXPECT_FALSE(transport.connect("127.0.0.1", server.port(), ConnectProtocol::Rtmpt, false, false));
    // Not even the ident2 request went out: the close reason is looked at before any connection is
    // made.
    EXPECT_TRUE(server.paths().empty());
    // Cleared so that the two refusals below come from the protocol and not from the close reason.
    owner.closeReason = false;
    EXPECT_FALSE(transport.connect("127.0.0.1", server.port(), ConnectProtocol::Rtmfp, false, false));
    EXPECT_FALSE(transport.connect("127.0.0.1", server.port(), ConnectProtocol::Remoting, false, false));
}

} // namespace
} // namespace mvmplus
