// The HTTP client against servers on loopback: the streamed request with its headers and body, the
// status after an interim 100, refused header texts, a stream error, the blocking post and reads with
// the read time-out on the virtual clock, chunked bodies, and a request through the host's proxy.

#include "runtime/net/PlatformHttpClient.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/HttpResponseReader.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TinyProxy.h"
#include "tests/support/TlsTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace tapestry {
namespace {

using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;

// Polls done for up to five seconds.
bool eventually(const std::function<bool()>& done)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is asked before the clock, so one that already holds returns without a sleep.
    // The limit is real time from steady_clock, whatever the player's clock says.
    while (!done() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that came true during the last sleep still
    // counts. The predicate therefore has to bear being called repeatedly.
    return done();
}

// A player for its clock alone.
class ClockPlayer final : public ASyncPlayer {
public:
    // Messages are disposed on arrival, so nothing queues up here and no test can wait for one.
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override { message->dispose(); }
    void dropAsyncMessagesOfClosingPlayer() override { }
    int32_t getTimerMillis() override { return getTimerMs(); }
    bool isClosing() override { return false; }
};

// A reply sent exactly as written.
HttpReply raw(const std::string& bytes)
{
    HttpReply reply;
    reply.bytes = bytes;
    return reply;
}

// Clients built in a test body hold the address of player. Fixture members are destroyed after the
// body's locals, so the player and the heap outlive those clients, and the heap, declared first,
// outlives the player.
class HttpClients : public ::testing::Test {
protected:
    // Sends a streamed request and waits (5 s at most) until its status is final.
    int32_t stream(PlatformHttpClient& client, int port, const std::string& headerText, const std::string& body,
        const std::string& method = "POST")
    {
        client.setServer("127.0.0.1", port, false);
        // -100 is neither an HTTP status nor the -1 of a stream error, so a refused open is told
        // apart from a failed exchange in the caller's comparison.
        if (!client.openRequest("/up?x=1", headerText, static_cast<int32_t>(body.size()), method))
            return -100;
        // The length given at the open has to match what is appended here. An empty body passes
        // through too: appending zero bytes is expected to return 1.
        EXPECT_EQ(
            client.appendBody(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int32_t>(body.size())), 1);
        // Zero means the request was started. The outcome arrives later through getStatus(), which
        // is why the next step polls.
        EXPECT_EQ(client.send(), 0);
        // 0 stands for no answer yet and 100 for an interim one; -1 counts as final. When the five
        // seconds run out, the status is returned as it stands and the caller's check fails.
        eventually([&] { return client.getStatus() != 0 && client.getStatus() != 100; });
        return client.getStatus();
    }

    // The streamed mode's worker runs inside the runtime's heap.
    tbgc::test::ScopedHeap heap;
    ClockPlayer player;
};

TEST_F(HttpClients, AStreamedRequestSendsItsHeadersInOrderAndCollectsTheResponse)
{
    // Declared before the server because the handler writes to it by reference. The test reads it
    // after the response has arrived, when the handler is done with it.
    HttpRequestSeen seen;
    LoopbackHttpServer server([&](const HttpRequestSeen& request) {
        seen = request;
        return HttpReply::make(200, "thanks", "X-Answer: 42\r\nLocation: http://127.0.0.1/next\r\n");
    });
    // The second argument picks the mode: false for the streamed one used with openRequest,
    // appendBody and send, true for the blocking one used with post and read.
    PlatformHttpClient client(&player, false);
    client.setUserAgent("Tester/1");
    // The first line of the header text is the content type and the rest are header lines. "X-B:2"
    // goes out as "X-B: 2", and the line without a colon is dropped without failing the open.
    EXPECT_EQ(stream(client, server.port(), "text/plain\r\nX-A: 1\r\nX-B:2\r\nno colon here", "body!"), 200);
    // Counts the body alone: "body!" is 5 bytes, and the head adds nothing.
    EXPECT_EQ(client.getBytesWritten(), 5);
    // The status can be final before the body is complete, so the body has to be polled for
    // separately.
    EXPECT_TRUE(eventually([&] { return client.responseBody() == "thanks"; }));
    EXPECT_NE(client.responseHeaderText().find("X-Answer: 42\r\n"), std::string::npos);
    EXPECT_EQ(client.redirectLocation(), "http://127.0.0.1/next");

    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/up?x=1");
    EXPECT_EQ(seen.body, "body!");
    // The fixed headers first, then the content type, the header text's lines and the length.
    const std::string head = seen.bytes.substr(0, seen.bytes.find("\r\n\r\n") + 2);
    // The cut two bytes past the start of the blank-line separator keeps the last header's own
    // line end. Comparing the whole head means that an added, missing or reordered header fails
    // the test.
    EXPECT_EQ(head,
        "POST /up?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port())
            + "\r\nConnection: Close\r\nUser-Agent: Tester/1\r\nx-lumen-version: 23,0,0,162\r\n"
              "Accept-Types: text/*\r\nContent-Type: text/plain\r\nX-A: 1\r\nX-B: 2\r\nContent-Length: 5\r\n");
}

TEST_F(HttpClients, AnInterimContinueGivesWayToTheFinalStatus)
{
    // Both heads sit in one reply, so the reader has to start over on the second head with bytes
    // it may already have received together with the first.
    LoopbackHttpServer server([](const HttpRequestSeen&) {
        return raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\nX-F: y\r\n\r\nok");
    });
    PlatformHttpClient client(&player, false);
    EXPECT_EQ(stream(client, server.port(), "", "abc"), 201);
    EXPECT_TRUE(eventually([&] { return client.responseBody() == "ok"; }));
    // The text holds the final head's lines without its status line, and nothing is left over from
    // the interim head.
    EXPECT_EQ(client.responseHeaderText(), "Content-Length: 2\r\nX-F: y\r\n");

    // The same in the blocking mode.
    PlatformHttpClient blocking(&player, true);
    ASSERT_TRUE(blocking.post("127.0.0.1", "/b", server.port(), reinterpret_cast<const uint8_t*>("x"), 1, false, ""));
    uint8_t buffer[16];
    // The buffer has room for 16 bytes but the read returns the 2 of the body, with both heads
    // already stripped.
    ASSERT_EQ(blocking.read(buffer, sizeof(buffer)), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ok");
    EXPECT_EQ(blocking.getStatus(), 201);
    // Once the body has been handed out, a further read returns -1, not 0, even though the
    // exchange succeeded.
    EXPECT_EQ(blocking.read(buffer, sizeof(buffer)), -1);
}

TEST_F(HttpClients, HeaderTextsThatCannotBeSentFailTheOpen)
{
    // One client serves all the cases, so a refused open must leave it fit for the next one.
    PlatformHttpClient client(&player, false);
    client.setServer("127.0.0.1", 80, false);
    struct Case {
        const char* headerText;
        bool opens;
    };
    // A name with an empty value is refused, with or without the trailing space, and so are an
    // empty name and a byte outside ASCII. A line with no colon is skipped instead, so the last
    // case opens, even with an empty content type.
    for (const Case& c : { Case { "text/plain\r\nX-A: 1\r\nX-B:2", true }, Case { "text/plain\r\nX-C:", false },
             Case { "text/plain\r\nX-C: ", false }, Case { "\r\n: value", false }, Case { "t\xC3\xA9xt", false },
             Case { "\r\nno colon", true } }) {
        SCOPED_TRACE(c.headerText);
        EXPECT_EQ(client.openRequest("/p", c.headerText, 0, "POST"), c.opens);
    }
    client.setUserAgent("");
    EXPECT_FALSE(client.openRequest("/p", "", 0, "POST"));
    // A usable agent is put back first, so that the space in the path is the one reason left for
    // the next refusal.
    client.setUserAgent("agent");
    EXPECT_FALSE(client.openRequest("/a path", "", 0, "POST"));
    client.setServer("", 80, false);
    EXPECT_FALSE(client.openRequest("/p", "", 0, "POST"));
    // The body never runs past the content length.
    client.setServer("127.0.0.1", 80, false);
    // The content length of 2 declared here is the bound that the three appends below are measured
    // against.
    ASSERT_TRUE(client.openRequest("/p", "", 2, "POST"));
    // 3 bytes exceed the 2 declared, and the block is refused whole: none of it is kept, or the
    // 2-byte append that follows would no longer fit.
    EXPECT_EQ(client.appendBody(reinterpret_cast<const uint8_t*>("abc"), 3), 0);
    EXPECT_EQ(client.appendBody(reinterpret_cast<const uint8_t*>("ab"), 2), 1);
    // The body is full by now, yet an append of zero bytes still succeeds, since it does not pass
    // the bound.
    EXPECT_EQ(client.appendBody(reinterpret_cast<const uint8_t*>("c"), 0), 1);
}

TEST_F(HttpClients, AStreamErrorBeforeAnyHeadLeavesMinusOne)
{
    // A reset after a few bytes of head, a reply that is no HTTP, and no server at all.
    LoopbackHttpServer reset([](const HttpRequestSeen&) {
        // The head breaks off inside a header name, so the blank line that would complete it never
        // comes.
        HttpReply reply = raw("HTTP/1.1 200 OK\r\nContent-Le");
        // The reset point is the full length of the reply, so the client can receive every byte
        // before the connection breaks.
        reply.resetAfter = reply.bytes.size();
        // The status line arrives well before the reset: it alone is no answer.
        reply.pauseAfter = std::string("HTTP/1.1 200 OK\r\n").size();
        // The 300 ms give a client that published the status straight from the status line time to
        // show 200. The expected -1 shows that the status waits for the whole head.
        reply.pauseMs = 300;
        return reply;
    });
    // The blank line is there, so this reply is refused for its first line and not for being cut
    // short.
    LoopbackHttpServer garbage([](const HttpRequestSeen&) { return raw("SSH-2.0-nothing\r\n\r\n"); });
    for (int port : { reset.port(), garbage.port() }) {
        PlatformHttpClient client(&player, false);
        EXPECT_EQ(stream(client, port, "", "x"), -1);
    }
    // The port number outlives its server: the inner scope closes the listener, and the connection
    // below then finds nobody listening on it.
    int closedPort;
    {
        LoopbackHttpServer gone([](const HttpRequestSeen&) { return raw(""); });
        closedPort = gone.port();
    }
    PlatformHttpClient client(&player, false);
    EXPECT_EQ(stream(client, closedPort, "", "x"), -1);
}

TEST_F(HttpClients, ABlockingReadGivesUpAfterTenSecondsWithoutDataOnThePlayersClock)
{
    // Declared before the server, because the reply's resumeWhen refers to it from the server's
    // side.
    std::atomic<bool> release { false };
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        HttpReply reply = raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab");
        // The pause falls one byte before the end: "a" goes out and "b" is held back, so the body
        // stays one byte short of its Content-Length of 4 - 2 = 2 more than "ab" would fill.
        reply.pauseAfter = reply.bytes.size() - 1;
        reply.pauseMs = 5000;
        reply.resumeWhen = [&] { return release.load(); };
        return reply;
    });
    // Set up before the client, so the client's waiting is measured in virtual time and the test
    // does not really take ten seconds.
    VirtualClock clock;
    PlatformHttpClient client(&player, true);
    ASSERT_TRUE(client.post(
        "127.0.0.1", "/slow", server.port(), reinterpret_cast<const uint8_t*>("q"), 1, false, "application/x-lcs"));
    uint8_t buffer[8];
    // A read returns what has arrived instead of waiting to fill the 8 bytes.
    ASSERT_EQ(client.read(buffer, sizeof(buffer)), 1);
    EXPECT_EQ(buffer[0], 'a');
    // Nothing more comes: the read sleeps through the virtual seconds and gives up.
    const uint64_t before = clock.monotonicMicros();
    EXPECT_EQ(client.read(buffer, sizeof(buffer)), -1);
    // The clock counts microseconds: 10000000 is the ten seconds, and the upper bound of 10200000
    // leaves 200 ms for the steps in which the read sleeps.
    EXPECT_GE(clock.monotonicMicros() - before, 10000000u);
    EXPECT_LT(clock.monotonicMicros() - before, 10200000u);
    release.store(true);
    // Giving up is lasting: the server may send on now, but the read still returns -1.
    EXPECT_EQ(client.read(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(server.requests().at(0).header("Content-Type"), "application/x-lcs");
}

TEST_F(HttpClients, ChunkedBodiesAreDecodedInBothModes)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) {
        // Two chunks of 3 and 2 bytes, the second with an extension after its size, then the zero
        // chunk and a trailer line. Sizes, extension and trailer must all stay out of the body,
        // which leaves "abcde".
        return raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n");
    });
    PlatformHttpClient client(&player, false);
    EXPECT_EQ(stream(client, server.port(), "", ""), 200);
    EXPECT_TRUE(eventually([&] { return client.responseBody() == "abcde"; })) << client.responseBody();

    PlatformHttpClient blocking(&player, true);
    // A null body is accepted together with a length of 0.
    ASSERT_TRUE(blocking.post("127.0.0.1", "/", server.port(), nullptr, 0, false, ""));
    std::string got;
    // Smaller than the first chunk on purpose: its 3 bytes cannot fit into one read, so the
    // decoder has to carry its place over to the next call.
    uint8_t buffer[2];
    for (int32_t n; (n = blocking.read(buffer, sizeof(buffer))) > 0;)
        got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    EXPECT_EQ(got, "abcde");
}

TEST_F(HttpClients, APlainRequestGoesThroughTheHostsProxy)
{
    // This server plays the proxy and answers by itself, so the origin host needs neither a name
    // lookup nor a listener.
    LoopbackHttpServer proxy([](const HttpRequestSeen&) { return HttpReply::make(200, "via proxy"); });
    setSystemProxyLookup([&](const std::string& host, bool secure, std::string& proxyHost, int32_t& proxyPort) {
        // Returning false means that no proxy applies. Anything but a plain request to this one
        // host would go direct.
        if (secure || host != "origin.test")
            return false;
        proxyHost = "127.0.0.1";
        proxyPort = proxy.port();
        return true;
    });
    PlatformHttpClient client(&player, true);
    // The body is a single zero byte, which shows that the length decides and not a terminator.
    ASSERT_TRUE(client.post("origin.test", "/open/1", 8080, reinterpret_cast<const uint8_t*>("\0"), 1, false, "t/x"));
    uint8_t buffer[32];
    const int32_t n = client.read(buffer, sizeof(buffer));
    // The lookup is process-wide and refers to locals of this test. It is cleared before the
    // ASSERT, which could otherwise return early and leave it set for later tests.
    setSystemProxyLookup(nullptr);
    ASSERT_EQ(n, 9);
    // A proxy gets the absolute URL as the target, while the Host header names the origin with its
    // port, not the proxy.
    EXPECT_EQ(proxy.requests().at(0).target, "http://origin.test:8080/open/1");
    EXPECT_EQ(proxy.requests().at(0).header("Host"), "origin.test:8080");
}

TEST_F(HttpClients, TinyproxyForwardsBothModes)
{
    test::TinyProxy proxy;
    ASSERT_NE(proxy.port(), 0) << "tinyproxy did not start";
    LoopbackHttpServer server(
        [](const HttpRequestSeen& request) { return HttpReply::make(200, "seen " + request.body); });
    setSystemProxyLookup([&](const std::string&, bool secure, std::string& proxyHost, int32_t& proxyPort) {
        proxyHost = "127.0.0.1";
        proxyPort = proxy.port();
        // The proxy's address is filled in either way; the result alone decides whether it is
        // used, here for each request that is not secure.
        return !secure;
    });
    PlatformHttpClient streamed(&player, false);
    EXPECT_EQ(stream(streamed, server.port(), "text/plain", "one"), 200);
    EXPECT_TRUE(eventually([&] { return streamed.responseBody() == "seen one"; })) << streamed.responseBody();
    PlatformHttpClient blocking(&player, true);
    ASSERT_TRUE(blocking.post("127.0.0.1", "/send/S/0", server.port(), reinterpret_cast<const uint8_t*>("two"), 3,
        false, "application/x-lcs"));
    uint8_t buffer[32];
    const int32_t n = blocking.read(buffer, sizeof(buffer));
    // Cleared ahead of the assertions for the same reason as in the test above: an early return
    // must not leave a lookup that refers to a destroyed proxy.
    setSystemProxyLookup(nullptr);
    ASSERT_EQ(n, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "seen two");
    // Has to be an ASSERT, because the checks below index the second request. The order is
    // streamed first, then blocking.
    ASSERT_EQ(server.requests().size(), 2u);
    // The origin saw the requests the proxy made for us.
    EXPECT_EQ(server.requests()[1].target, "/send/S/0");
    EXPECT_EQ(server.requests()[1].header("Content-Type"), "application/x-lcs");
}

// One HTTPS exchange: accepts a connection, runs the server's handshake with the identity, reads the
// request's head and its Content-Length body, and answers 200 with the body it read.
class TlsEchoServer {
public:
    TlsEchoServer(const std::string& certificate, const std::string& key)
    {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(m_context, certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM);
        // Started last, once the context holds its certificate and key, since serve() uses both
        // the context and the listener at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~TlsEchoServer()
    {
        // The thread has to be finished before the context is freed, because serve() creates its
        // session from it.
        m_thread.join();
        SSL_CTX_free(m_context);
    }
    int port() const { return m_listener.port; }
    // There is no lock on the text. serve() appends its last byte before it sends the reply, so
    // ask for it after that reply has arrived.
    std::string request() const { return m_request; }

private:
    void serve()
    {
        int fd = m_listener.accept();
        if (fd < 0)
            return;
        SSL* session = SSL_new(m_context);
        SSL_set_fd(session, fd);
        // When the client turns the certificate down, the handshake does not complete: the request
        // text stays empty, no reply is sent and the cleanup below still runs.
        if (SSL_accept(session) == 1) {
            char buffer[4096];
            // Reads until the blank line is in. The last piece may already carry part of the body,
            // which stays in m_request and is counted below.
            for (int n; m_request.find("\r\n\r\n") == std::string::npos
                 && (n = SSL_read(session, buffer, sizeof(buffer))) > 0;)
                m_request.append(buffer, static_cast<size_t>(n));
            const size_t head = m_request.find("\r\n\r\n");
            // 16 is the length of "Content-Length: ", so the parse starts at the first digit. For
            // the request in the test below it yields 6.
            const size_t length
                = std::strtoul(m_request.c_str() + m_request.find("Content-Length: ") + 16, nullptr, 10);
            // The 4 is the blank-line separator between head and body. The loop is skipped when
            // the body came along with the head, and a failed read or a closed connection ends it.
            for (int n; head != std::string::npos && m_request.size() < head + 4 + length
                 && (n = SSL_read(session, buffer, sizeof(buffer))) > 0;)
                m_request.append(buffer, static_cast<size_t>(n));
            const std::string body = head == std::string::npos ? "" : m_request.substr(head + 4);
            const std::string reply
                = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            SSL_write(session, reply.data(), static_cast<int>(reply.size()));
            SSL_shutdown(session);
        }
        // SSL_set_fd leaves the descriptor with the caller, so freeing the session does not close
        // it and the explicit close is needed.
        SSL_free(session);
        ::close(fd);
    }

    LoopbackListener m_listener;
    SSL_CTX* m_context;
    std::string m_request;
    std::thread m_thread;
};

TEST_F(HttpClients, ASecureServerIsReachedOverVerifiedTls)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("tapestry-https-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto file = [&](const char* name) { return (folder / name).string(); };
    test::TlsIdentity authority, leaf, stranger;
    test::makeTlsIdentity(authority, "Tapestry Test Authority", nullptr, nullptr, -1, 2);
    test::makeTlsIdentity(stranger, "Unknown Authority", nullptr, nullptr, -1, 2);
    // Signed by the authority and valid for the name "localhost", which is the name the client
    // connects to. The stranger has no part in this chain.
    test::makeTlsIdentity(leaf, "localhost", "DNS:localhost,IP:127.0.0.1", &authority, -1, 2);
    test::writeTlsIdentity(authority, file("authority.pem"), "");
    test::writeTlsIdentity(leaf, file("leaf.pem"), file("leaf.key"));
    test::writeTlsIdentity(stranger, file("stranger.pem"), "");
    // SSL_CERT_DIR and SSL_CERT_FILE replace OpenSSL's default places for trusted certificates, so
    // the machine's own store does not decide the outcome.
    setenv("SSL_CERT_DIR", folder.c_str(), 1);
    // The server's certificate is the same in both rounds; just the trusted authority changes, so
    // the -1 of the second round comes from verification.
    for (bool trusted : { true, false }) {
        SCOPED_TRACE(trusted);
        // Set before the round's client exists, so that the client finds this round's authority
        // when it loads its trusted certificates.
        setenv("SSL_CERT_FILE", file(trusted ? "authority.pem" : "stranger.pem").c_str(), 1);
        // Made anew for each round, because it serves a single connection.
        TlsEchoServer server(file("leaf.pem"), file("leaf.key"));
        PlatformHttpClient streamed(&player, false);
        streamed.setServer("localhost", server.port(), true);
        ASSERT_TRUE(streamed.openRequest("/secure", "text/plain", 6, "POST"));
        streamed.appendBody(reinterpret_cast<const uint8_t*>("secret"), 6);
        ASSERT_EQ(streamed.send(), 0);
        eventually([&] { return streamed.getStatus() != 0; });
        EXPECT_EQ(streamed.getStatus(), trusted ? 200 : -1);
        if (trusted) {
            EXPECT_TRUE(eventually([&] { return streamed.responseBody() == "secret"; }));
            // rfind with position 0 tests for a prefix. The port is left out of it because it
            // differs from run to run.
            EXPECT_EQ(server.request().rfind("POST /secure HTTP/1.1\r\nHost: localhost:", 0), 0u) << server.request();
        }
    }
    // The environment belongs to the whole process, so later tests would otherwise look for
    // certificates in a deleted folder.
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    std::filesystem::remove_all(folder);
}

// The reader alone: heads split anywhere, interim heads, bounds.
TEST(HttpResponseReader, ReadsHeadsAndBodiesInAnyPiecesAndRefusesWhatIsNotHttp)
{
    // The interim head has to be dropped, the version may change between the heads, and the 5
    // bytes after the declared 3 must not reach the body.
    const std::string response
        = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 404 Not Found\r\nA: 1\r\nContent-Length: 3\r\n\r\nxyzEXTRA";
    // Pieces of 1 byte split every line end and the blank line, 2 and 7 shift the splits around,
    // and the full length puts both heads, the body and the surplus into one call.
    for (size_t piece : { size_t(1), size_t(2), size_t(7), response.size() }) {
        SCOPED_TRACE(piece);
        HttpResponseReader reader;
        std::string body;
        for (size_t at = 0; at < response.size(); at += piece)
            reader.feed(
                reinterpret_cast<const uint8_t*>(response.data()) + at, std::min(piece, response.size() - at), body);
        // With small pieces the loop goes on feeding after the body is full, so this also shows
        // that a finished reader stays Done.
        EXPECT_EQ(reader.state(), HttpResponseReader::State::Done);
        EXPECT_EQ(reader.status(), 404);
        EXPECT_EQ(body, "xyz");
        EXPECT_EQ(reader.headers().text(), "A: 1\r\nContent-Length: 3\r\n");
    }
    // In order: a status of two digits, one of four, a foreign protocol name, a negative length, a
    // list of lengths, a chunk size that is not hexadecimal, and one of 0x80000000, which is
    // 2147483648 and one more than a signed 32-bit value can hold.
    for (const char* bad : { "HTTP/1.1 20 OK\r\n\r\n", "HTTP/1.1 2000\r\n\r\n", "ICY 200 OK\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 1, 2\r\n\r\n",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\n" }) {
        SCOPED_TRACE(bad);
        HttpResponseReader reader;
        std::string body;
        EXPECT_EQ(reader.feed(reinterpret_cast<const uint8_t*>(bad), std::strlen(bad), body),
            HttpResponseReader::State::Invalid);
    }
    // A head that never ends stops at its bound; a body to the end of the connection is done there.
    HttpResponseReader endless;
    std::string body;
    // The run of letters has no line end and fills the bound by itself; the 17 bytes of the status
    // line push the head past it.
    const std::string line = "HTTP/1.1 200 OK\r\n" + std::string(HttpResponseReader::kMaxHeadBytes, 'a');
    EXPECT_EQ(endless.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size(), body),
        HttpResponseReader::State::Invalid);
    HttpResponseReader toEnd;
    const std::string open = "HTTP/1.1 200 OK\r\n\r\nall of it";
    // Without a Content-Length or chunked coding the reader cannot know where the body ends, so it
    // stays in Body however much it has been fed.
    EXPECT_EQ(
        toEnd.feed(reinterpret_cast<const uint8_t*>(open.data()), open.size(), body), HttpResponseReader::State::Body);
    // finish() reports the end of the connection, which for such a body is the regular end.
    EXPECT_EQ(toEnd.finish(), HttpResponseReader::State::Done);
    // The string was also handed to the endless reader, so the exact match shows that the refused
    // head added nothing to it.
    EXPECT_EQ(body, "all of it");
}

} // namespace
} // namespace tapestry
