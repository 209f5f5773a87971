// The platform's URL stream provider over a loopback server the test runs: what goes on the wire,
// the reports a client receives and their order, redirects, error statuses by content version and
// listener, the method by API version, challenges (Basic, Digest, NTLM, Negotiate), cookies, proxies, and local files
// in and out of the reader thread.

#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/net/PlatformHttpClient.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/platform/host/net/LoopbackNtlmPeer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TlsTestSupport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;

// A player whose queue the test drains.
class CurlQueuePlayer : public ASyncPlayer {
public:
    // Keeps a reference only. The registry has to outlive the player, because the destructor still
    // looks up targets in it.
    explicit CurlQueuePlayer(ASyncManager& registry)
        : m_registry(registry)
    {
    }
    // Messages left in the queue are run or dropped here, so each one still gets its dispose().
    ~CurlQueuePlayer() { drain(); }
    // Takes the lock because the reader thread of a local file posts here while the test thread
    // drains. The queue holds raw pointers, and drain() is what disposes of them.
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(message);
    }
    void dropAsyncMessagesOfClosingPlayer() override { }
    // The clock stands still, so nothing in these tests can depend on the player's timer; the
    // waits use steady_clock instead.
    int32_t getTimerMillis() override { return 0; }
    bool isClosing() override { return false; }
    int32_t apiLevel() override { return api; }
    // The maker carries the network settings. The fixture fills it in its constructor, and a test
    // that needs other settings assigns a new one before it creates a transfer.
    URLStreamTransfer* makeURLStreamTransfer(URLStreamCallback* client) override { return transfers(this, client); }
    // Runs messages in the order they were queued until none is left, including those added while
    // it runs.
    void drain()
    {
        for (;;) {
            NetworkASyncMessageImpl* message = nullptr;
            {
                // The lock covers only the removal of one message. Running a message under it
                // would deadlock as soon as the message queued another, since std::mutex is not
                // recursive.
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_queue.empty())
                    return;
                message = m_queue.front();
                m_queue.erase(m_queue.begin());
            }
            // The target is looked up by id at the last moment, because it may have been reaped
            // since the message was queued. Such a message is skipped but still disposed of.
            if (NetworkASync* target = findNetworkASync(m_registry, message->targetId))
                message->run(target);
            message->dispose();
        }
    }
    // Tests change this between loads to see how the request method depends on the API version.
    int32_t api = kInitialApiLevel;
    CurlURLStreamProvider::TransferMaker transfers;

private:
    ASyncManager& m_registry;
    std::mutex m_lock;
    std::vector<NetworkASyncMessageImpl*> m_queue;
};

// Records what a transfer reports; the transfer is let go once it ended.
class Recorder : public URLStreamCallback {
public:
    bool opened() override
    {
        journal.push_back("open");
        return true;
    }
    void responseHeaders(const HttpHeaders& headers, int32_t status) override
    {
        journal.push_back("headers " + std::to_string(status));
        // The parameter hides the field of the same name, so "this->" is needed to reach the
        // field.
        this->headers = headers;
    }
    void expectedLength(int32_t length) override { journal.push_back("length " + std::to_string(length)); }
    bool urlChanged(const char* url) override
    {
        journal.push_back(std::string("url ") + url);
        return true;
    }
    void data(const uint8_t* bytes, int32_t length) override
    {
        journal.push_back("data " + std::to_string(length));
        received.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    void complete() override { end("complete"); }
    void failed() override { end("failed"); }
    // Answering false fails the load at the redirect. Answering true holds the transfer until
    // continueAfterUrlCheck() is called, and the names are those of the custom headers.
    bool redirectNeedsPermission(const std::string& url, const std::vector<std::string>& names) override
    {
        std::string line = "permission? " + url;
        for (const std::string& name : names)
            line += " " + name;
        journal.push_back(line);
        return asksPermission;
    }
    // Cancels the transfer but keeps the pointer, since tests still ask it for errorCode() or
    // failureReason() afterwards. The object stays until the fixture reaps the registry.
    void end(const char* how)
    {
        journal.push_back(how);
        ended = true;
        if (transfer)
            transfer->cancel();
    }
    // The journal with the data lines joined into one "data N" of their total.
    std::vector<std::string> summary() const
    {
        // How the network splits a body varies from run to run, so block lines are dropped and one
        // total is put in front of the ending. "data 9000", "data 1000", "complete" becomes "data
        // 10000", "complete"; with nothing received no total is added, and "data 0" lines stay as
        // they are.
        std::vector<std::string> out;
        for (const std::string& line : journal) {
            if (line.rfind("data ", 0) == 0 && line != "data 0")
                continue;
            if ((line == "complete" || line == "failed") && !received.empty())
                out.push_back("data " + std::to_string(received.size()));
            out.push_back(line);
        }
        return out;
    }

    // Not owned: the registry's reap deletes it. It has to be set before open(), because a
    // transfer can end within open() and end() then needs it.
    URLStreamTransfer* transfer = nullptr;
    // Whether a redirect that needs a permission is held for the test's answer.
    bool asksPermission = false;
    // One line per report in the order of arrival; tests index into it, so a new kind of line
    // would shift their positions.
    std::vector<std::string> journal;
    std::string received;
    HttpHeaders headers;
    bool ended = false;
};

// Each load goes through the same loop: a Recorder is linked to a new transfer, open() starts it,
// then service() moves the network and drain() delivers what was queued, until the Recorder has
// heard an ending.
class CurlStreams : public ::testing::Test {
protected:
    CurlStreams()
    {
        CurlTransferSettings network;
        // Only a pointer is stored, so changes a test makes to the proxies later reach transfers
        // made with these settings.
        network.proxies = &proxies;
        player.transfers = CurlURLStreamProvider::transfers(network);
    }
    // The order matters: queued messages run while their targets and recorders exist, then every
    // remaining transfer is cancelled and reaped, and only then is the player's network state
    // released. Members are destroyed after this body, the recorders first, so a transfer left
    // over would hold a dangling client.
    ~CurlStreams() override
    {
        player.drain();
        registry.cancelAll();
        registry.reapFinished(nullptr);
        CurlURLStreamProvider::releasePlayer(&player);
    }
    // Opens the request and runs the player's network service until the transfer ends (5 s at most).
    Recorder& load(URLStreamRequest request)
    {
        // Held by pointer so that a recorder keeps its address when the vector grows; its transfer
        // and the reference returned below both rely on that.
        recorders.push_back(std::make_unique<Recorder>());
        Recorder& recorder = *recorders.back();
        URLStreamTransfer* transfer = createURLStreamTransfer(&player, &recorder);
        // Set ahead of open(), which may already report the ending for a refused scheme or a small
        // local file.
        recorder.transfer = transfer;
        EXPECT_TRUE(transfer->open(request));
        run(recorder);
        return recorder;
    }
    // Can also be called on a transfer that was opened elsewhere and paused, as the redirect
    // permission test does. A transfer that does not end is reported as a failure instead of
    // hanging the run.
    void run(Recorder& recorder)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!recorder.ended && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 10);
            player.drain();
        }
        EXPECT_TRUE(recorder.ended) << "the transfer did not end in 5 s";
    }
    static URLStreamRequest get(const std::string& url)
    {
        URLStreamRequest request;
        request.url = url;
        return request;
    }

    // Declaration order is lifetime order: the player refers to the registry, so the registry
    // comes first and goes last.
    ASyncManager registry;
    CurlQueuePlayer player { registry };
    ProxyServer proxies;
    std::vector<std::unique_ptr<Recorder>> recorders;
};

TEST_F(CurlStreams, ALoadReportsInTransferOrderAndSendsTheRuntimesHeaders)
{
    // The body is large enough to arrive in several blocks, which is why the comparison below uses
    // summary() and not the raw journal.
    LoopbackHttpServer server(
        [](const HttpRequestSeen&) { return HttpReply::make(200, std::string(300000, 'x'), "X-Answer: 42\r\n"); });
    URLStreamRequest request = get(server.url("/course.xml"));
    request.headers = "X-Course: 7\r\n";
    request.referer = "http://lms.example/page";
    Recorder& recorder = load(request);
    std::string url = server.url("/course.xml");
    // The length is reported ahead of the headers, and the final URL after them, before the first
    // byte of the body.
    EXPECT_EQ(recorder.summary(),
        (std::vector<std::string> { "open", "length 300000", "headers 200", "url " + url, "data 300000", "complete" }));
    std::string value;
    // The server sent "X-Answer"; asking in lower case shows that header names are matched without
    // regard to case.
    EXPECT_TRUE(recorder.headers.getValue("x-answer", value));
    EXPECT_EQ(value, "42");

    std::vector<HttpRequestSeen> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].header("X-Course"), "7");
    EXPECT_EQ(seen[0].header("User-Agent"),
        "Mozilla/5.0 (iOS; U; en) AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0");
    EXPECT_EQ(seen[0].header("x-lumen-version"), "23,0,0,162");
    EXPECT_EQ(seen[0].header("Referer"), "http://lms.example/page");
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
}

TEST_F(CurlStreams, RedirectsAreTakenByTheMethodTheStatusAllows)
{
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        if (request.target.rfind("/to/", 0) == 0) {
            // Skips the four characters of "/to/", so "/to/303" answers with status 303.
            int status = std::atoi(request.target.c_str() + 4);
            return HttpReply::make(status, "moved", "Location: /landed\r\n");
        }
        // Answers with the method and body size it saw, so the text the client receives shows how
        // the second request was made.
        return HttpReply::make(200, request.method + " " + std::to_string(request.body.size()));
    });
    struct Case {
        int status;
        bool follow;
        const char* method;
        const char* sentAfter; // the method of the second request, null when none is made
        const char* end;
    };
    const Case cases[] = {
        { 303, true, "POST", "GET", "complete" },
        { 302, true, "POST", "GET", "complete" },
        { 301, true, "GET", "GET", "complete" },
        // Not followed: the redirect is the final answer.
        { 307, true, "POST", nullptr, "failed" },
        { 302, false, "GET", nullptr, "failed" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.status) + " " + each.method + (each.follow ? "" : " not following"));
        // One server serves all cases and its log keeps growing, so each case looks only at the
        // entries from this position on.
        size_t before = server.requests().size();
        URLStreamRequest request = get(server.url("/to/" + std::to_string(each.status)));
        request.method = each.method;
        request.body = "a=1&b=2";
        request.followRedirects = each.follow;
        Recorder& recorder = load(request);
        std::vector<HttpRequestSeen> seen = server.requests();
        // A followed redirect costs two requests, one that is not followed costs one. For the
        // first case the log grows from 0 to 2.
        ASSERT_EQ(seen.size(), before + (each.sentAfter ? 2 : 1));
        // The body is set for GET as well, and the expectation is that it is then left out.
        EXPECT_EQ(seen[before].body, each.method == std::string("POST") ? "a=1&b=2" : "");
        if (each.sentAfter) {
            EXPECT_EQ(seen[before + 1].method, each.sentAfter);
            EXPECT_EQ(seen[before + 1].body, "");
            EXPECT_FALSE(seen[before + 1].hasHeader("Content-Type"));
            // After a POST answered by 303 the landing page says "GET 0": the method has changed
            // and the body is gone.
            EXPECT_EQ(recorder.received, std::string(each.sentAfter) + " 0");
            // The lines before it are "open", the length and the headers, so the URL stands at
            // index 3, and it is the landing address, not the one requested.
            EXPECT_EQ(recorder.journal[3], "url " + server.url("/landed"));
        } else {
            // The redirect itself is reported: "open", "length 5" for the body "moved", then its
            // own status.
            EXPECT_EQ(recorder.journal[2], "headers " + std::to_string(each.status));
        }
        EXPECT_EQ(recorder.journal.back(), each.end);
    }
}

TEST_F(CurlStreams, AnErrorStatusDeliversItsBodyByContentVersionAndListener)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply::make(404, "not here"); });
    struct Case {
        int32_t callerVersion;
        bool listener;
        bool body;
        const char* end;
    };
    // At version 9 an error body is withheld and the load fails, unless a status listener is
    // present, which turns it into a completed load. At version 10 the body arrives without a
    // listener, yet the load still ends as failed.
    const Case cases[] = {
        { 9, false, false, "failed" },
        { 9, true, true, "complete" },
        { 10, false, true, "failed" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.callerVersion) + (each.listener ? " with listener" : ""));
        URLStreamRequest request = get(server.url("/missing"));
        request.callerVersion = each.callerVersion;
        request.wantsResponseStatus = each.listener;
        Recorder& recorder = load(request);
        EXPECT_EQ(recorder.received, each.body ? "not here" : "");
        EXPECT_EQ(recorder.journal.back(), each.end);
        // The length is reported with the body.
        EXPECT_EQ(recorder.journal[1] == "length 8", each.body);
    }
}

TEST_F(CurlStreams, APostIsSentAsGetUpToApiVersion7UnlessItsBodyIsBinary)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply::make(200, "ok"); });
    struct Case {
        int32_t api;
        const char* method;
        bool binary;
        const char* sent;
    };
    // The first two rows mark the boundary between 7 and 8. The method is given in lower case on
    // purpose, and goes out in upper case.
    const Case cases[] = {
        { 7, "post", false, "GET" },
        { 8, "post", false, "POST" },
        { 7, "post", true, "POST" },
        { 58, "PUT", false, "PUT" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.api) + " " + each.method);
        // The player is asked for its API version during the load, so this has to be set before
        // load().
        player.api = each.api;
        URLStreamRequest request = get(server.url("/form"));
        request.method = each.method;
        request.body = "k=v";
        request.bodyIsBinary = each.binary;
        load(request);
        HttpRequestSeen seen = server.requests().back();
        EXPECT_EQ(seen.method, each.sent);
        // A POST turned into a GET loses its body as well, not just its method.
        EXPECT_EQ(seen.body, each.sent == std::string("GET") ? "" : "k=v");
        if (each.sent != std::string("GET")) {
            EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
}

TEST_F(CurlStreams, AChallengeIsAnsweredOnceWithTheLoginPair)
{
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        // "user:secret"
        if (request.header("Authorization") == "Basic dXNlcjpzZWNyZXQ=")
            return HttpReply::make(200, "welcome");
        return HttpReply::make(401, "who?", "WWW-Authenticate: Basic realm=\"course\"\r\n");
    });
    URLStreamRequest request = get(server.url("/private"));
    request.user = "user";
    request.password = "secret";
    Recorder& good = load(request);
    EXPECT_EQ(good.received, "welcome");
    EXPECT_EQ(good.journal.back(), "complete");
    std::vector<HttpRequestSeen> seen = server.requests();
    // The first request goes out without credentials, and only the 401 brings the second one that
    // carries them.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));

    // A refused answer is not repeated: the second 401 is the response.
    request.password = "wrong";
    Recorder& refused = load(request);
    // Two requests from the first load and two from this one: the plain attempt and a single
    // answer. A retry of the refused login would make it 5 or more.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(refused.summary(),
        (std::vector<std::string> {
            "open", "length 4", "headers 401", "url " + server.url("/private"), "data 4", "failed" }));
    // Without authenticate the challenge is not answered at all.
    request.authenticate = false;
    load(request);
    // Just one more request than before, although user and password are still set.
    EXPECT_EQ(server.requests().size(), 5u);
}

std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then the low half: the byte 0xA5 becomes "a5". Digest hashes are text
        // in lower-case hex that is hashed again, so the case of the letters matters.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The value of a parameter of an Authorization header ("name=value" or name="value").
std::string authParameter(const std::string& header, const std::string& name)
{
    size_t at = header.find(name + "=");
    // Skips hits that are only the tail of a longer name. Searching for "nonce" would otherwise
    // stop at "cnonce=", where the character before the hit is "c" and not a space or comma.
    while (at != std::string::npos && at > 0 && header[at - 1] != ' ' && header[at - 1] != ',')
        at = header.find(name + "=", at + 1);
    if (at == std::string::npos)
        return {};
    // Points just past the "=". A quoted value runs to the next quote and may contain commas; a
    // bare one such as nc=00000001 ends at a comma, a space or the end of the header.
    size_t start = at + name.size() + 1;
    if (start < header.size() && header[start] == '"')
        return header.substr(start + 1, header.find('"', start + 1) - start - 1);
    return header.substr(start, header.find_first_of(", ", start) - start);
}

TEST_F(CurlStreams, ADigestChallengeIsAnsweredOnceWithTheLoginPair)
{
    // The server checks the answer as RFC 7616 computes it (MD5, qop "auth").
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        std::string authorization = request.header("Authorization");
        if (authorization.rfind("Digest ", 0) == 0) {
            // The user name is taken from the answer, while realm and password are the server's
            // own, so a client with the wrong password arrives at a different hash.
            std::string ha1 = md5Hex(authParameter(authorization, "username") + ":course:secret");
            std::string ha2 = md5Hex(request.method + ":" + authParameter(authorization, "uri"));
            // Nonce, counter and client nonce are read back from the header, since the client
            // chooses two of them afresh; a fixed expected string is therefore not possible.
            std::string expected = md5Hex(ha1 + ":" + authParameter(authorization, "nonce") + ":"
                + authParameter(authorization, "nc") + ":" + authParameter(authorization, "cnonce") + ":auth:" + ha2);
            // The nonce is compared separately: a response computed over some other nonce would be
            // consistent in itself and still has to be refused.
            if (authParameter(authorization, "response") == expected
                && authParameter(authorization, "nonce") == "n0nce")
                return HttpReply::make(200, "welcome");
        }
        return HttpReply::make(401, "who?",
            "WWW-Authenticate: Digest realm=\"course\", qop=\"auth\", nonce=\"n0nce\", opaque=\"o, p\"\r\n");
    });
    URLStreamRequest request = get(server.url("/private"));
    request.user = "user";
    request.password = "secret";
    Recorder& good = load(request);
    EXPECT_EQ(good.received, "welcome");
    EXPECT_EQ(good.journal.back(), "complete");
    // Only the final response reaches the client.
    EXPECT_EQ(std::count(good.journal.begin(), good.journal.end(), "headers 200"), 1);
    EXPECT_EQ(std::count_if(good.journal.begin(), good.journal.end(),
                  [](const std::string& line) { return line == "headers 401"; }),
        0);
    std::vector<HttpRequestSeen> seen = server.requests();
    ASSERT_FALSE(seen.empty());
    // The client cannot answer before it has seen the nonce, so the first request is bare and the
    // last one carries the answer.
    EXPECT_FALSE(seen.front().hasHeader("Authorization"));
    EXPECT_TRUE(seen.back().header("Authorization").rfind("Digest username=\"user\"", 0) == 0);
    // The password never goes on the wire.
    for (const HttpRequestSeen& each : seen)
        EXPECT_EQ(each.bytes.find("secret"), std::string::npos);

    // A refused answer is not repeated: the 401 that follows it is the response.
    size_t before = server.requests().size();
    request.password = "wrong";
    Recorder& refused = load(request);
    EXPECT_EQ(refused.summary(),
        (std::vector<std::string> {
            "open", "length 4", "headers 401", "url " + server.url("/private"), "data 4", "failed" }));
    seen = server.requests();
    // The refused load makes three requests, of which just one carries an Authorization header;
    // that count is what shows the login was offered once.
    ASSERT_EQ(seen.size(), before + 3);
    EXPECT_EQ(std::count_if(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(),
                  [](const HttpRequestSeen& each) { return each.hasHeader("Authorization"); }),
        1);

    // A server that calls every answer stale makes libcurl answer again and again: the first
    // challenge after the answer is the response (its body skipped by libcurl, which meant to answer
    // it), and the transfer ends there.
    LoopbackHttpServer stale([](const HttpRequestSeen& request) {
        // The nonce changes with the connection number, and every answered request is told that
        // its nonce was stale, so this server never accepts an answer.
        return HttpReply::make(401, "who?",
            std::string("WWW-Authenticate: Digest realm=\"course\", qop=\"auth\", nonce=\"n")
                + std::to_string(request.connection) + "\""
                + (request.hasHeader("Authorization") ? ", stale=true\r\n" : "\r\n"));
    });
    request = get(stale.url("/private"));
    request.user = "user";
    request.password = "secret";
    Recorder& endless = load(request);
    EXPECT_EQ(endless.summary(),
        (std::vector<std::string> { "open", "length 4", "headers 401", "url " + stale.url("/private"), "failed" }));
    // An upper bound rather than an exact count: what matters is that the exchange stops.
    EXPECT_LE(stale.requests().size(), 4u);
}

// NTLM proves the login over several messages on one connection: a bare request, a Type 1 message,
// the server's challenge, then the Type 3 message with the proof. The cases vary the login, the
// method and the peer's behaviour around that sequence.
TEST_F(CurlStreams, AnNtlmChallengeIsAnsweredOnceWithTheLoginPairOnTheConnectionOfItsChallenge)
{
    struct Case {
        const char* name;
        const char* domain; // the peer's login: "learner" in this domain, password "s3cret"
        const char* user; // the request's login
        const char* password;
        const char* method;
        bool keepChallenging;
        // Stays empty when the peer judged nothing, either because no login was offered or because
        // it only kept challenging.
        std::vector<bool> verdicts; // what the peer made of each Type 3 message
        // Three stands for the bare request, the Type 1 and the Type 3 message. A wrong login
        // costs no more than a right one, which shows that it is not tried again.
        size_t requests; // the requests the peer saw
    };
    // The domain is written in front of the user name with a backslash. The row without a domain
    // also uses "Learner" for the account "learner", so the user name is matched without regard to
    // case.
    const std::vector<Case> cases = {
        { "right login", "COURSE", "COURSE\\learner", "s3cret", "GET", false, { true }, 3 },
        { "right login without a domain", "", "Learner", "s3cret", "GET", false, { true }, 3 },
        { "a POST", "COURSE", "COURSE\\learner", "s3cret", "POST", false, { true }, 3 },
        { "wrong password", "COURSE", "COURSE\\learner", "wrong", "GET", false, { false }, 3 },
        { "wrong domain", "COURSE", "OTHER\\learner", "s3cret", "GET", false, { false }, 3 },
        { "wrong user", "COURSE", "COURSE\\someone", "s3cret", "GET", false, { false }, 3 },
        { "no login", "COURSE", "", "", "GET", false, {}, 1 },
        // A peer that answers every Type 3 message with a new challenge: the first one that follows
        // an answer is the response, and the transfer stops when libcurl sends the request again.
        { "a peer that keeps challenging", "COURSE", "COURSE\\learner", "s3cret", "GET", true, {}, 4 },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        test::LoopbackNtlmPeer peer("learner", each.domain, "s3cret", "welcome");
        peer.keepChallenging = each.keepChallenging;
        // The handler refers to the peer, so the peer is declared first and outlives the server.
        LoopbackHttpServer server([&peer](const HttpRequestSeen& request) { return peer.answer(request); });
        URLStreamRequest request = get(server.url("/private"));
        request.user = each.user;
        request.password = each.password;
        request.method = each.method;
        // Set for every case, though only the POST may send it; the checks further down look at
        // where it appears.
        request.body = "k=v";
        Recorder& recorder = load(request);
        std::string url = "url " + server.url("/private");
        bool accepted = each.verdicts == std::vector<bool> { true };
        if (accepted) {
            // Only the final response reaches the client.
            EXPECT_EQ(recorder.summary(),
                (std::vector<std::string> { "open", "length 7", "headers 200", url, "data 7", "complete" }));
        } else if (each.keepChallenging) {
            // The response here is a challenge with no body to deliver, hence "length 0" and no
            // data line.
            EXPECT_EQ(
                recorder.summary(), (std::vector<std::string> { "open", "length 0", "headers 401", url, "failed" }));
        } else {
            // Refused as the other schemes are refused: the 401 is the response.
            EXPECT_EQ(recorder.summary(),
                (std::vector<std::string> { "open", "length 4", "headers 401", url, "data 4", "failed" }));
        }
        EXPECT_EQ(peer.verdicts(), each.verdicts);
        std::vector<HttpRequestSeen> seen = server.requests();
        ASSERT_EQ(seen.size(), each.requests);
        EXPECT_FALSE(seen[0].hasHeader("Authorization"));
        // Without a login there is a single request, so the entries read below do not exist. It
        // also keeps the empty password out of the search at the end, because an empty string is
        // found in any text.
        if (each.requests < 3)
            continue;
        // The Type 1 and the Type 3 message go on one connection, the one kept for the challenge.
        EXPECT_EQ(seen[1].header("Authorization").rfind("NTLM ", 0), 0u);
        // NTLM authenticates a connection, not a request: a Type 3 message sent on another
        // connection would answer a challenge that connection never saw.
        EXPECT_EQ(seen[2].connection, seen[1].connection);
        // The body goes with the answer alone.
        if (each.method == std::string("POST")) {
            // The Type 1 message can only lead to another 401, so a body sent with it would have
            // to be sent again.
            EXPECT_EQ(seen[1].body, "");
            EXPECT_EQ(seen[2].body, "k=v");
        }
        // The password never goes on the wire.
        for (const HttpRequestSeen& sent : seen)
            EXPECT_EQ(sent.bytes.find(each.password), std::string::npos);
    }
}

TEST_F(CurlStreams, ANegotiateChallengeIsTheResponseAndTheProcesssIdentityIsNeverOffered)
{
    // libcurl would answer Negotiate with the machine user's Kerberos tickets, not the request's login.
    LoopbackHttpServer server(
        [](const HttpRequestSeen&) { return HttpReply::make(401, "who?", "WWW-Authenticate: Negotiate\r\n"); });
    URLStreamRequest request = get(server.url("/private"));
    request.user = "user";
    request.password = "secret";
    Recorder& recorder = load(request);
    EXPECT_EQ(recorder.summary(),
        (std::vector<std::string> {
            "open", "length 4", "headers 401", "url " + server.url("/private"), "data 4", "failed" }));
    std::vector<HttpRequestSeen> seen = server.requests();
    // One request means that the challenge was taken as the final response, although a user and a
    // password were set.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
}

TEST(ChallengeSchemes, TheStrongestOfferedSchemeThatTakesTheRequestsLoginIsAnswered)
{
    // A scheme of 0 means that nothing is answered and the 401 goes to the client.
    struct Case {
        const char* challenge;
        unsigned long scheme;
    };
    // The order of preference is Digest, NTLM, Basic, wherever they stand in the list. Names are
    // matched as whole words without regard to case, so "ntlm" counts and "NTLMv2" does not.
    const Case cases[] = {
        { "Basic realm=\"course\"", CURLAUTH_BASIC },
        { "Digest realm=\"course\", nonce=\"n\", qop=\"auth\"", CURLAUTH_DIGEST },
        { "NTLM", CURLAUTH_NTLM },
        { "ntlm", CURLAUTH_NTLM },
        // Two challenge lines arrive joined with ", ".
        { "Negotiate, NTLM", CURLAUTH_NTLM },
        { "Basic realm=\"course\", NTLM", CURLAUTH_NTLM },
        { "NTLM, Digest realm=\"course\", nonce=\"n\"", CURLAUTH_DIGEST },
        { "Negotiate", 0 },
        { "Negotiate YIIB", 0 },
        { "Bearer realm=\"course\"", 0 },
        // A scheme's name inside a quoted value is no offer.
        { "Bearer realm=\"Basic, NTLM\"", 0 },
        { "NTLMv2", 0 },
        { "", 0 },
    };
    for (const Case& each : cases)
        EXPECT_EQ(challengeScheme(each.challenge), each.scheme) << each.challenge;
}

TEST_F(CurlStreams, ARedirectToAnotherHostWithCustomHeadersWaitsForTheClientsPermission)
{
    // The handler needs the port in its Location header, but the port is known only once the
    // server exists. Capturing the variable by reference lets it be filled in afterwards, before
    // the first request.
    int port = 0;
    LoopbackHttpServer server([&port](const HttpRequestSeen& request) {
        if (request.target == "/start")
            return HttpReply::make(302, "", "Location: http://localhost:" + std::to_string(port) + "/moved\r\n");
        return HttpReply::make(200, "moved here");
    });
    port = server.port();
    URLStreamRequest request = get(server.url("/start"));
    request.headers = "X-Token: t1\r\n";
    const std::string moved = "http://localhost:" + std::to_string(port) + "/moved";

    // A client that does not ask: the load fails at the redirect, and nothing goes to the other host.
    Recorder& refused = load(request);
    // The 302 itself leaves no headers line: the question is put before anything about the
    // response is reported.
    EXPECT_EQ(refused.journal, (std::vector<std::string> { "open", "permission? " + moved + " X-Token", "failed" }));
    EXPECT_EQ(server.requests().size(), 1u);

    for (bool allowed : { true, false }) {
        SCOPED_TRACE(allowed ? "allowed" : "denied");
        // Set up by hand because load() runs until the transfer ends, and this one stops halfway
        // to wait for an answer.
        recorders.push_back(std::make_unique<Recorder>());
        Recorder& recorder = *recorders.back();
        recorder.asksPermission = true;
        size_t before = server.requests().size();
        recorder.transfer = createURLStreamTransfer(&player, &recorder);
        ASSERT_TRUE(recorder.transfer->open(request));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Two lines are expected before the pause: "open" and the permission question.
        while (recorder.journal.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 10);
            player.drain();
        }
        ASSERT_EQ(recorder.journal.back(), "permission? " + moved + " X-Token");
        // The answer may come at any later time; until then the transfer neither goes on nor ends.
        recorder.transfer->continueAfterUrlCheck(allowed);
        if (allowed) {
            run(recorder);
            EXPECT_EQ(recorder.received, "moved here");
            // The request for "/start" and the one for "/moved"; the custom header travels to the
            // second only because permission was given.
            ASSERT_EQ(server.requests().size(), before + 2);
            EXPECT_EQ(server.requests().back().target, "/moved");
            EXPECT_EQ(server.requests().back().header("X-Token"), "t1");
        } else {
            // Gives a wrongly continued transfer several rounds in which to show itself, since the
            // absence of a request cannot be waited for.
            for (int i = 0; i < 20; ++i) {
                CurlURLStreamProvider::service(&player, 5);
                player.drain();
            }
            EXPECT_EQ(recorder.journal.size(), 2u);
            EXPECT_EQ(server.requests().size(), before + 1);
            // A denied transfer reports no ending, so Recorder::end() has not cancelled it and the
            // test has to.
            recorder.transfer->cancel();
        }
    }
}

TEST_F(CurlStreams, CookiesAreSharedByThePlayersStreamsThatManageThem)
{
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        if (request.target == "/login")
            return HttpReply::make(200, "in", "Set-Cookie: session=abc; Path=/\r\n");
        // Echoes the Cookie header as the body, so what the client receives is what it sent.
        return HttpReply::make(200, request.header("Cookie"));
    });
    load(get(server.url("/login")));
    EXPECT_EQ(load(get(server.url("/page"))).received, "session=abc");
    URLStreamRequest unmanaged = get(server.url("/page"));
    // The jar still holds the session cookie from the login; this request neither sends it nor
    // fails without it.
    unmanaged.manageCookies = false;
    EXPECT_EQ(load(unmanaged).received, "");
}

// The runtime's own HTTP client (uploads) sends the cookies the player's streams received, as the
// jar admits them for the request's host and path, and none with its cookie flag off.
TEST_F(CurlStreams, TheRuntimesHttpClientSendsThePlayersCookies)
{
    // The handler appends on the server's side while the test reads the list from its own thread.
    std::mutex lock;
    std::vector<std::string> seen;
    LoopbackHttpServer server([&](const HttpRequestSeen& request) {
        if (request.target == "/login")
            return HttpReply::make(200, "in",
                "Set-Cookie: session=abc; Path=/\r\nSet-Cookie: deep=1; Path=/only\r\n"
                "Set-Cookie: safe=2; Path=/; Secure\r\n");
        std::lock_guard<std::mutex> held(lock);
        // The dash tells a request without a Cookie header from one whose header is empty.
        seen.push_back(request.target + " " + (request.hasHeader("Cookie") ? request.header("Cookie") : "-"));
        return HttpReply::make(200, "thanks");
    });
    EXPECT_EQ(CurlURLStreamProvider::cookieHeader(&player, server.url("/up")), "") << "no session yet";
    load(get(server.url("/login")));
    // The path "/only" admits "/only/x" but not "/onlyx", since a match has to end at a slash. The
    // third cookie is marked Secure, so it is missing from these plain http addresses although its
    // path fits.
    EXPECT_EQ(CurlURLStreamProvider::cookieHeader(&player, server.url("/only/x")), "session=abc; deep=1");
    EXPECT_EQ(CurlURLStreamProvider::cookieHeader(&player, server.url("/onlyx")), "session=abc");
    EXPECT_EQ(CurlURLStreamProvider::cookieHeader(&player, "http://other.test/"), "");

    tbgc::test::ScopedHeap heap;
    for (const bool cookies : { true, false }) {
        PlatformHttpClient client(&player, false);
        client.setCookies(cookies);
        client.setServer("127.0.0.1", server.port(), false);
        ASSERT_TRUE(client.openRequest(cookies ? "/up" : "/plain", "text/plain", 0, "POST"));
        ASSERT_EQ(client.send(), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The status stays 0 until the response has come, which makes it usable as the signal to
        // wait for.
        while (client.getStatus() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(client.getStatus(), 200);
        client.close();
    }
    std::lock_guard<std::mutex> held(lock);
    // The login is absent from the list because the handler returns before recording it. Turning
    // the flag off removes the header altogether and does not send an empty one.
    EXPECT_EQ(seen, (std::vector<std::string> { "/up session=abc", "/plain -" }));
}

TEST_F(CurlStreams, RequestsTakeTheProxyOfTheSettingsOnlyWhereItApplies)
{
    // The proxy is a second loopback server that answers with the target it was asked for.
    LoopbackHttpServer proxy(
        [](const HttpRequestSeen& request) { return HttpReply::make(200, "via " + request.target); });
    LoopbackHttpServer origin([](const HttpRequestSeen&) { return HttpReply::make(200, "direct"); });
    std::string proxyText = "http://127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        std::string proxy;
        const char* noProxy;
        bool viaProxy;
    };
    // The first row is the plain use of a proxy. A proxy with port 0 is accepted by the settings
    // but not used, and an exception that names the host, or "*", leads straight to the origin.
    const Case cases[] = {
        { proxyText, nullptr, true },
        { "http://127.0.0.1:0", nullptr, false },
        { proxyText, "127.0.0.1", false },
        { proxyText, "*", false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.proxy + " / " + (each.noProxy ? each.noProxy : "-"));
        // Changes the fixture's proxy object in place; the transfer maker points at it, so the
        // next load follows the new settings without a new maker.
        EXPECT_TRUE(proxies.applyEnvironment(each.proxy.c_str(), each.noProxy).ok());
        Recorder& recorder = load(get(origin.url("/page")));
        // A client asks a proxy for the absolute address, so the proxy's reply contains the whole
        // URL and not just "/page".
        EXPECT_EQ(recorder.received, each.viaProxy ? "via " + origin.url("/page") : "direct");
    }
    // Clears the environment settings again with nulls, and this counts as a valid input.
    EXPECT_TRUE(proxies.applyEnvironment(nullptr, nullptr).ok());
}

TEST_F(CurlStreams, AResetMidBodyFailsAfterTheDataThatCame)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) {
        HttpReply reply = HttpReply::make(200, std::string(10000, 'y'));
        // The size includes the response head, so counting back from the end places the reset
        // after the head and the first 5,000 bytes of the body.
        reply.resetAfter = reply.bytes.size() - 5000;
        return reply;
    });
    Recorder& recorder = load(get(server.url("/cut")));
    EXPECT_EQ(recorder.journal[1], "length 10000");
    EXPECT_EQ(recorder.journal.back(), "failed");
    // Only an upper limit is checked, because a reset may throw away bytes that the receiver has
    // not read yet.
    EXPECT_LT(recorder.received.size(), 10000u);
    // Asked after the transfer has been cancelled; the object remains until the fixture reaps it.
    EXPECT_NE(static_cast<CurlURLStreamProvider*>(recorder.transfer)->errorCode(), 0);
}

// A server that stops sending, or sends a byte a second, fails the load once the system's idle
// time-out has passed (a request that sets none of its own), with the reason named.
TEST_F(CurlStreams, ASilentOrDribblingServerFailsAtTheSystemsIdleTimeout)
{
    CurlTransferSettings network;
    network.proxies = &proxies;
    // Replaces the default with one second to keep the test short. The settings count for
    // transfers made after the maker below is assigned.
    network.systemIdleTimeout = 1;
    player.transfers = CurlURLStreamProvider::transfers(network);
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        HttpReply reply = HttpReply::make(200, std::string(100, 's'));
        if (request.target == "/silent") {
            // The last 100 bytes are the body, so the server sends the complete head and then
            // falls silent for 20 s, far longer than the test waits.
            reply.pauseAfter = reply.bytes.size() - 100;
            reply.pauseMs = 20000;
        } else if (request.target == "/dribble") {
            // Cuts off the body but leaves the head, which still announces 100 bytes. The client
            // therefore keeps expecting data while the pieces trickle in.
            reply.bytes.resize(reply.bytes.size() - 100);
            reply.more = [](std::string& piece) {
                // Each byte comes 0.9 s after the last, within the one-second limit. A timer that
                // any byte restarted would not fire, so this case shows that a mere trickle does
                // not keep a load alive.
                std::this_thread::sleep_for(std::chrono::milliseconds(900));
                piece = "d";
                return true;
            };
        }
        return reply;
    });
    for (const char* path : { "/silent", "/dribble" }) {
        auto started = std::chrono::steady_clock::now();
        Recorder& recorder = load(get(server.url(path)));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(recorder.journal.back(), "failed") << path;
        // Leaves a margin below the 5 s limit of run(), so a failure here comes from the idle
        // time-out and not from the test giving up.
        EXPECT_LT(seconds, 4) << path;
        EXPECT_EQ(
            recorder.transfer->failureReason().rfind("the server sent nothing for the idle time-out of 1 s", 0), 0u)
            << recorder.transfer->failureReason();
    }
    // A body that pauses for less than the time-out still arrives whole.
    Recorder& patient = load(get(server.url("/plain")));
    EXPECT_EQ(patient.journal.back(), "complete");
    EXPECT_EQ(patient.received, std::string(100, 's'));
    network.systemIdleTimeout = 0;
    // A setting of 0 does not mean "no limit": it falls back to 60 seconds.
    EXPECT_EQ(network.idleTimeoutSeconds(), 60);
}

// An https server on loopback (python3's http.server behind TLS) answering "ok" to every GET; it
// stops with the object (and by itself after 60 s).
class LoopbackHttpsServer {
public:
    // Both paths are pasted into single-quoted Python strings, so they must not contain a quote or
    // a backslash.
    LoopbackHttpsServer(const std::string& certificate, const std::string& key)
    {
        // Binds to port 0 so that the system picks a free one, then prints the number. The flush
        // is needed because Python buffers output to a pipe, and the port would otherwise stay in
        // the buffer while the server runs.
        std::string script = "import http.server, ssl, threading\n"
                             "class H(http.server.BaseHTTPRequestHandler):\n"
                             "    def log_message(self, *a): pass\n"
                             "    def do_GET(self):\n"
                             "        self.send_response(200); self.send_header('Content-Length', '2')\n"
                             "        self.end_headers(); self.wfile.write(b'ok')\n"
                             "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
                             "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                             "c.load_cert_chain('"
            + certificate + "', '" + key
            + "')\n"
              "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
              "print(s.server_address[1], flush=True)\n"
              "threading.Timer(60, s.shutdown).start()\n"
              "s.serve_forever()\n";
        m_peer = std::make_unique<test::LoopbackPeer>(std::vector<std::string> { "/usr/bin/python3", "-c", script });
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_peer->port()) + "/"; }

private:
    std::unique_ptr<test::LoopbackPeer> m_peer;
};

TEST_F(CurlStreams, AnExtraAuthorityIsTrustedBesidesTheSystemsAndPeersAreStillVerified)
{
    // Has to be a writable array, since mkdtemp() replaces the X characters in place with the name
    // it chose.
    char pattern[] = "/tmp/tapestry-authority-XXXXXX";
    std::string folder = mkdtemp(pattern);
    test::TlsIdentity authority;
    test::makeTlsIdentity(authority, "Test Authority", nullptr, nullptr, -1, 2);
    test::TlsIdentity server;
    test::makeTlsIdentity(server, "127.0.0.1", "IP:127.0.0.1", &authority, -1, 2);
    test::TlsIdentity misnamed;
    // Signed by the same authority as the good server but issued for another name, so only the
    // check of the host name can refuse it.
    test::makeTlsIdentity(misnamed, "other.example", "DNS:other.example", &authority, -1, 2);
    test::writeTlsIdentity(authority, folder + "/authority.pem", "");
    test::writeTlsIdentity(server, folder + "/server.pem", folder + "/server.key");
    test::writeTlsIdentity(misnamed, folder + "/misnamed.pem", folder + "/misnamed.key");
    LoopbackHttpsServer good(folder + "/server.pem", folder + "/server.key");
    LoopbackHttpsServer wrongName(folder + "/misnamed.pem", folder + "/misnamed.key");

    test::TlsIdentity alone;
    // The mirror image of the misnamed one: the name is right, but no authority has signed it.
    test::makeTlsIdentity(alone, "127.0.0.1", "IP:127.0.0.1", nullptr, -1, 2);
    test::writeTlsIdentity(alone, folder + "/self.pem", folder + "/self.key");
    LoopbackHttpsServer selfSigned(folder + "/self.pem", folder + "/self.key");

    // A refusal names its reason for the trace: the certificate, or the authorities' file.
    struct Case {
        const char* authorities; // the setting, below the folder ("" for none)
        const LoopbackHttpsServer* peer;
        const char* end;
        const char* reason;
    };
    // The first row shows that the good server depends on the added authority. The next three add
    // it and change only the peer, and the last names a file that does not exist, which fails the
    // load instead of falling back to the system's authorities.
    const Case cases[] = {
        { "", &good, "failed", "the server's certificate is refused (SSL certificate problem" }, // the system's alone
        { "/authority.pem", &good, "complete", "" },
        { "/authority.pem", &wrongName, "failed", "the server's certificate is refused (" }, // the name is checked
        { "/authority.pem", &selfSigned, "failed",
            "the server's certificate is refused (SSL certificate problem: self-signed certificate)" },
        { "/missing.pem", &good, "failed", "the trusted authorities cannot be read (" },
    };
    for (const Case& c : cases) {
        CurlTransferSettings network;
        network.proxies = &proxies;
        // An empty string stands for no extra file, which is different from a path that cannot be
        // read.
        network.extraAuthorityFile = *c.authorities ? folder + c.authorities : std::string();
        player.transfers = CurlURLStreamProvider::transfers(network);
        Recorder& recorder = load(get(c.peer->url()));
        EXPECT_EQ(recorder.journal.back(), c.end) << c.authorities;
        if (std::string(c.end) == "complete") {
            EXPECT_EQ(recorder.received, "ok");
        }
        // Compares the beginning only, because the rest of the text comes from the libraries and
        // may differ between their versions.
        EXPECT_EQ(recorder.transfer->failureReason().substr(0, std::strlen(c.reason)), c.reason)
            << recorder.transfer->failureReason();
    }
    std::filesystem::remove_all(folder);
}

TEST_F(CurlStreams, SchemesOtherThanHttpAreNeverTransferredAndLocalFilesStayInProcess)
{
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("curl-local-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary that is closed at the end of its statement, so the whole file is
    // on disk before its URL is returned. The size is given by the caller to land exactly on
    // either side of the block limit.
    auto write = [&](const char* name, size_t size) {
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'z');
        return "file://" + (folder / name).string();
    };
    // Up to 65,536 bytes: everything within open.
    Recorder small;
    URLStreamTransfer* transfer = createURLStreamTransfer(&player, &small);
    small.transfer = transfer;
    // The client hears the URL the read starts with first.
    const std::string exact = write("exact.bin", 65536);
    ASSERT_TRUE(transfer->open(get(exact)));
    // A local file reports its URL before "open", while an http load reports it after the headers.
    // The final "data 0" marks the end of the data.
    EXPECT_EQ(small.journal,
        (std::vector<std::string> { "url " + exact, "open", "length 65536", "data 65536", "data 0", "complete" }));

    // One byte more: the length within open, the blocks from the reader thread as messages.
    Recorder large;
    transfer = createURLStreamTransfer(&player, &large);
    large.transfer = transfer;
    const std::string over = write("over.bin", 65537);
    ASSERT_TRUE(transfer->open(get(over)));
    EXPECT_EQ(large.journal, (std::vector<std::string> { "url " + over, "open", "length 65537" }));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Only the queue is drained: the blocks come from the reader thread, so no network service is
    // needed.
    while (!large.ended && std::chrono::steady_clock::now() < deadline)
        player.drain();
    // 65,537 bytes make one full block of 65,536 and one of 1, followed by the same end mark as
    // before.
    EXPECT_EQ(large.journal,
        (std::vector<std::string> {
            "url " + over, "open", "length 65537", "data 65536", "data 1", "data 0", "complete" }));

    // An empty file: no length.
    Recorder empty;
    transfer = createURLStreamTransfer(&player, &empty);
    empty.transfer = transfer;
    const std::string none = write("empty.bin", 0);
    ASSERT_TRUE(transfer->open(get(none)));
    EXPECT_EQ(empty.journal, (std::vector<std::string> { "url " + none, "open", "data 0", "complete" }));
    std::filesystem::remove_all(folder);

    for (const char* url : { "ftp://127.0.0.1/file", "gopher://127.0.0.1/", "dict://127.0.0.1/" }) {
        SCOPED_TRACE(url);
        Recorder& refused = load(get(url));
        // Not even "open" is heard. open() still returns true, as load() checks, so the refusal
        // reaches the client as a report and not as a return value.
        EXPECT_EQ(refused.journal, (std::vector<std::string> { "failed" }));
    }
}

} // namespace
} // namespace tapestry

#include "runtime/net/PlayerLoadStream.h"

namespace tapestry {
namespace {

// A receiving movie and a listener record that write what they hear to one journal.
struct LoadJournal {
    // Shared by receiver and listener, so the order of lines across the two can be checked. Both
    // keep only a reference, so the journal has to be declared before the client that owns them.
    std::vector<std::string> lines;
    size_t bytes = 0;
};
class JournalReceiver final : public PlayerLoadReceiver {
public:
    explicit JournalReceiver(LoadJournal& journal)
        : m_journal(journal)
    {
    }
    void expectLength(int32_t length) override { m_total = length; }
    // Only counts the bytes; the number of calls depends on how the network splits the body, so it
    // is kept out of the journal.
    void append(const uint8_t*, int32_t length) override { m_journal.bytes += static_cast<size_t>(length); }
    // Stays false even after complete(), so nothing in the load can be cut short by a receiver
    // that claims to be done.
    bool isDone() const override { return false; }
    void complete() override { m_journal.lines.push_back("receiver complete"); }
    void fail() override { m_journal.lines.push_back("receiver failed"); }
    int32_t bytesLoaded() const override { return static_cast<int32_t>(m_journal.bytes); }
    int32_t bytesTotal() const override { return m_total; }

private:
    LoadJournal& m_journal;
    // The value -1 says that no length has been announced, which keeps it apart from an announced
    // length of 0.
    int32_t m_total = -1;
};
class JournalListener final : public PlayerLoadListener {
public:
    explicit JournalListener(LoadJournal& journal)
        : m_journal(journal)
    {
    }
    void onLoadStart() override { m_journal.lines.push_back("onLoadStart"); }
    // Left out of the journal because the number of progress reports varies between runs.
    void onLoadProgress(int32_t, int32_t) override { }
    void onLoadComplete(int32_t status) override
    {
        m_journal.lines.push_back("onLoadComplete " + std::to_string(status));
    }
    // The status is the one of the response, or 0 when the load fails without one.
    void onLoadError(const char* name, int32_t status) override
    {
        m_journal.lines.push_back(std::string("onLoadError ") + name + " " + std::to_string(status));
    }

private:
    LoadJournal& m_journal;
};

TEST_F(CurlStreams, PlayerLoadsTellTheirListenerRecordHowTheyEnded)
{
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        if (request.target == "/missing.swf")
            return HttpReply::make(404, "none");
        HttpReply reply = HttpReply::make(200, std::string(20000, 'm'));
        // Resets halfway through the 20,000 bytes, after the head and some of the body have been
        // sent.
        if (request.target == "/cut.swf")
            reply.resetAfter = reply.bytes.size() - 10000;
        return reply;
    });
    struct Case {
        const char* path;
        int32_t callerVersion;
        std::vector<std::string> lines;
    };
    // A missing movie never reports a start, and ends the same at version 9 and 10 even though the
    // stream treats the error body differently there. A load that is cut off has started and has
    // status 200, so it gets another error name. The receiver is told before the listener each
    // time.
    const Case cases[] = {
        { "/movie.swf", 10, { "onLoadStart", "receiver complete", "onLoadComplete 200" } },
        { "/missing.swf", 9, { "receiver failed", "onLoadError URLNotFound 404" } },
        { "/missing.swf", 10, { "receiver failed", "onLoadError URLNotFound 404" } },
        { "/cut.swf", 10, { "onLoadStart", "receiver failed", "onLoadError LoadNeverCompleted 200" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.path) + " at " + std::to_string(each.callerVersion));
        LoadJournal journal;
        PlayerLoadStreamClient client(std::make_unique<JournalReceiver>(journal),
            std::make_unique<JournalListener>(journal), server.url(each.path));
        URLStreamTransfer* transfer = createURLStreamTransfer(&player, &client);
        // The transfer is created with the client, and the client then has to be given the
        // transfer, so the link takes two steps. Both come before open(), which may already send
        // reports.
        client.setTransfer(transfer);
        URLStreamRequest request = get(server.url(each.path));
        request.callerVersion = each.callerVersion;
        ASSERT_TRUE(transfer->open(request));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!client.hasEnded() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 10);
            player.drain();
        }
        EXPECT_EQ(journal.lines, each.lines);
    }
}

TEST(PlayerLoadStreams, ReceiversFollowTheLoadFlagsInOrderAndLevelZeroIsDeliverable)
{
    struct Case {
        uint32_t flags;
        PlayerLoadReceiverKind kind;
    };
    // Most rows set a flag together with the one that ranks just below it, so each proves one step
    // of the order: 0x400 wins over 0x8, 0x8 over 0x4000, and so on down to 0x20 over 0x100. The
    // flag 0x1000 selects the sound receiver only together with 0x100; without it the last row
    // falls through to the general kind.
    for (const Case& each : std::initializer_list<Case> { { 0x400 | 0x8, PlayerLoadReceiverKind::kTargetClip },
             { 0x8 | 0x4000, PlayerLoadReceiverKind::kRootMovie },
             { 0x4000 | 0x2000, PlayerLoadReceiverKind::kTargetValue },
             { 0x2000 | 0x4, PlayerLoadReceiverKind::kFlaggedZero },
             { 0x4 | 0x80, PlayerLoadReceiverKind::kFlaggedOne }, { 0x80 | 0x20, PlayerLoadReceiverKind::kPlainMovie },
             { 0x20 | 0x100, PlayerLoadReceiverKind::kSelfParented }, { 0x100, PlayerLoadReceiverKind::kLevel },
             { 0x100 | 0x1000, PlayerLoadReceiverKind::kLevelSound },
             { 0x1000 | 0x800 | 0x200, PlayerLoadReceiverKind::kLevelOrPath } }) {
        SCOPED_TRACE(each.flags);
        EXPECT_EQ(playerLoadReceiverKind(each.flags), each.kind);
    }
    // Of the two calls with 0x800, the one with its second argument true is refused. The flag
    // 0x100 is refused with the same arguments that let 0x800 pass.
    EXPECT_TRUE(PlayerLoadStreamClient::isDeliverable(0x800, false, true));
    EXPECT_FALSE(PlayerLoadStreamClient::isDeliverable(0x800, true, true));
    EXPECT_FALSE(PlayerLoadStreamClient::isDeliverable(0x100, false, true));
    EXPECT_FALSE(PlayerLoadStreamClient::isDeliverable(0, false, false));

    // A redirect keeps the old query when the new URL has none; one that climbs fails the load.
    LoadJournal journal;
    PlayerLoadStreamClient client(std::make_unique<JournalReceiver>(journal),
        std::make_unique<JournalListener>(journal), "http://a.example/m.swf?token=1");
    // The new address has no query of its own, so "?token=1" is carried over from the old one.
    EXPECT_TRUE(client.urlChanged("http://b.example/n.swf"));
    EXPECT_EQ(client.url(), "http://b.example/n.swf?token=1");
    // The escapes %2e%2e stand for "..", so the path reads /a/../../x.swf: down one level, back up
    // to the root, then one step above it. The check therefore has to see through the escapes.
    EXPECT_FALSE(client.urlChanged("http://b.example/a/%2e%2e/%2e%2e/x.swf"));
    // The status is 0 because no response was involved. The accepted redirect before it left no
    // line, so both entries come from the refusal.
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "receiver failed", "onLoadError URLNotFound 0" }));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The reader is fed one line at a time, as libcurl hands over header lines, and says after each
// whether the head is complete. Status and header text build up in the caller's variables from
// line to line.
TEST(ResponseHeads, StatusLinesStartAResponseAndTheEmptyLineEndsAllButInterimOnes)
{
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        // One expected answer per line, so both lists in a row need the same length.
        std::vector<bool> ends;
        int32_t status;
        const char* headers;
    };
    // The empty line after "100 Continue" does not end the head, and the next status line starts
    // it anew with 404. A line that ends in a bare "\n" is stored with "\r\n". A status cut short
    // after two digits counts as none and gives 0.
    const Case cases[] = {
        { "a plain response", { "HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n" }, { false, false, true },
            200, "Content-Type: text/plain\r\n" },
        { "an interim response is skipped",
            { "HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 404 Nope\r\n", "X: 1\n", "\n" },
            { false, false, false, false, true }, 404, "X: 1\r\n" },
        { "HTTP/2 without a reason", { "HTTP/2 302\r\n", "Location: /x\r\n", "\r\n" }, { false, false, true }, 302,
            "Location: /x\r\n" },
        // An overlong number keeps its first three digits (it never overflows); no digits are no status.
        { "an overlong status", { "HTTP/1.1 99999999999999999999\r\n", "\r\n" }, { false, true }, 999, "" },
        { "no status", { "HTTP/1.1 OK\r\n", "\r\n" }, { false, true }, 0, "" },
        { "a status line cut short", { "HTTP/1.1 20", "\r\n" }, { false, true }, 0, "" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        int32_t status = -1;
        // Leftover text and a status of -1 stand for an earlier response; the status line has to
        // clear both.
        std::string headers = "stale\r\n";
        for (size_t i = 0; i < each.lines.size(); ++i)
            EXPECT_EQ(readResponseHeadLine(each.lines[i], std::strlen(each.lines[i]), status, headers), each.ends[i])
                << i;
        EXPECT_EQ(status, each.status);
        EXPECT_EQ(headers, each.headers);
    }
    // The base directory is /d/, so ".." leads to the root and gives /x. The new query replaces
    // the base's "q=1" and is not joined to it.
    EXPECT_EQ(resolveRedirectLocation("http://a.example/d/p?q=1", "../x?y=2"), "http://a.example/x?y=2");
    // A complete address is taken as it is, including its change of scheme and host.
    EXPECT_EQ(resolveRedirectLocation("http://a.example/d/p", "https://b.example/z"), "https://b.example/z");
}

} // namespace
} // namespace tapestry
