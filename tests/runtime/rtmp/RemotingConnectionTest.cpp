// Remoting over HTTP at the connection core: calls of a frame batched into one AMF0 packet, headers,
// and response packets delivered to responders and to the connection's object.

#include "runtime/rtmp/RemotingConnection.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/VmNetConnectionCore.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RemotingGateway.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace mvmplus {
namespace {

// Keeps what the script would hear as plain text, so a test can compare the whole history at once.
// The core it makes is a DeliveryCore, and the fixture's cast depends on that.
class StatusPeer : public ConnectionPeer {
public:
    using ConnectionPeer::ConnectionPeer;
    bool onStatus(const ConnectionStatus& status) override
    {
        // The third part is added for a non-empty description alone. A refused header reads
        // "error:Client.Header.MustUnderstand:Unknown", while a status with neither code nor
        // description reads "status:".
        statuses.push_back(
            status.level + ":" + status.code + (status.description.empty() ? "" : ":" + status.description));
        return true;
    }
    // The body stands below DeliveryCore, because it needs the complete type.
    NetConnectionCore* createCore() override;
    std::vector<std::string> statuses;
};

// Records what reaches responders and the connection's methods; "known" is the only method it has.
class DeliveryCore : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    // The tests pass char arrays as responders, so the opaque pointer can be read back as a C
    // string: responder "a" with a result is recorded as "result a". A responder that is not a
    // terminated string must not come here.
    bool deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value) override
    {
        (void)value;
        deliveries.push_back(std::string(isResult ? "result " : "status ") + static_cast<const char*>(responder));
        return true;
    }
    // Response headers and plain bodies both arrive through this method. The return value says
    // whether the method exists, which decides if a must-understand header counts as handled.
    bool callMethodByPath(const std::string& name, const std::vector<std::vector<uint8_t>>& arguments,
        std::vector<uint8_t>& answer) override
    {
        (void)answer;
        // Recorded before the name is checked, so a call to an unknown method shows up as well,
        // with its argument count.
        deliveries.push_back(name + " " + std::to_string(arguments.size()));
        return name == "known";
    }
    std::vector<std::string> deliveries;
};

NetConnectionCore* StatusPeer::createCore() { return new DeliveryCore(gc(), nullptr); }

// Takes every packet; the test answers it through the batch.
class GatewayHost : public ConnectionHost {
public:
    std::string movieUrl() override { return "http://site.test/movies/a.swf"; }
    bool remotingAvailable() override { return true; }
    bool postRemotingRequest(RemotingConnection& batch, const std::vector<uint8_t>& packet) override
    {
        // Keeps a bare pointer to the batch and a copy of the packet. The batch stays the
        // connection's, so it may be answered only while the connection keeps it.
        posted.push_back({ &batch, packet });
        return true;
    }
    struct Post {
        RemotingConnection* batch;
        std::vector<uint8_t> packet;
    };
    std::vector<Post> posted;
};

// Big-endian, as AMF packets need it: 0x0102 gives 01 02. Bits above the lower 16 are lost.
void put16(std::vector<uint8_t>& out, size_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// High half first, so 9 becomes 00 00 00 09.
void put32(std::vector<uint8_t>& out, size_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

// A 16-bit byte count and then the bytes without a terminator, so "known" takes 2 + 5 bytes. The
// text must be shorter than 65536 bytes.
void putText(std::vector<uint8_t>& out, const std::string& text)
{
    put16(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// An AMF0 number takes nine bytes, one marker and an eight-byte double. The lengths and offsets in
// the tests below count on that.
EncodedValue number(double value)
{
    EncodedValue out;
    writeAmf0Number(out, value);
    return out;
}

// A response packet: version, headers {name, must-understand, value}, bodies {target, value}.
struct Response {
    uint16_t version = 0;
    struct Header {
        std::string name;
        bool mustUnderstand;
        EncodedValue value;
    };
    std::vector<Header> headers;
    std::vector<std::pair<std::string, EncodedValue>> bodies;

    // Writes the fields in wire order. Both counts come from the vectors, so a malformed packet
    // has to be made by altering the bytes afterwards.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        put16(out, version);
        put16(out, headers.size());
        for (const Header& header : headers) {
            putText(out, header.name);
            out.push_back(header.mustUnderstand);
            put32(out, header.value.size());
            out.insert(out.end(), header.value.begin(), header.value.end());
        }
        put16(out, bodies.size());
        for (const auto& [target, value] : bodies) {
            putText(out, target);
            // A body has a second text between its target and its length. It has to be there, or
            // the reader would take the length from the wrong place.
            putText(out, "null");
            put32(out, value.size());
            out.insert(out.end(), value.begin(), value.end());
        }
        return out;
    }
};

// Starts each test with a peer connected to a gateway URL. The host and the GC fixture are
// declared before the peer, so they outlive it on destruction.
class RemotingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer = std::make_unique<StatusPeer>(f.gc, &host);
        // A fatal failure here keeps the test body from running, so core is not used while it is
        // still null.
        ASSERT_EQ(peer->connect(true, std::string("http://site.test/gateway")), CoreAnswer::True);
        core = static_cast<DeliveryCore*>(peer->core());
    }
    // Posts what the newest batch holds and answers it with the response.
    void answer(const Response& response)
    {
        const std::vector<uint8_t> bytes = response.bytes();
        // The first piece ends after three bytes, in the middle of the header count, so the batch
        // has to join the pieces before it reads them. A packet must have been posted before,
        // because back() needs an entry.
        host.posted.back().batch->responseData(bytes.data(), 3);
        host.posted.back().batch->responseData(bytes.data() + 3, bytes.size() - 3);
        host.posted.back().batch->responseComplete();
    }

    tbgc::test::GCFixture f;
    GatewayHost host;
    std::unique_ptr<StatusPeer> peer;
    DeliveryCore* core = nullptr;
    // The address is the responder's identity and the text is its name in the recorded deliveries.
    char responderA[2] = "a";
    char responderB[2] = "b";
};

TEST_F(RemotingTest, CallsOfAFrameGoOutAsOnePacket)
{
    EXPECT_TRUE(peer->statuses.empty()) << "a gateway connect reports nothing";
    core->addHeader("Credentials", true, number(1));
    // Ids are counted over the calls that have a responder: the first call gets /1, the second has
    // none and gets a bare slash, the third gets /2.
    core->call("svc.first", responderA, { number(5) });
    core->call("svc.second", nullptr, {});
    core->call("svc.third", responderB, { number(1), number(2) });
    core->sendRemoting();
    // The second send finds no calls, so it must not post a packet holding just the header.
    core->sendRemoting();
    ASSERT_EQ(host.posted.size(), 1u) << "one packet per tick, none without calls";

    // The packet is built here by hand rather than read back, so a mistake shared by a writer and
    // a reader cannot hide.
    std::vector<uint8_t> expected;
    put16(expected, 0);
    put16(expected, 1);
    putText(expected, "Credentials");
    expected.push_back(1);
    put32(expected, 9);
    EncodedValue one = number(1);
    expected.insert(expected.end(), one.begin(), one.end());
    put16(expected, 3);
    auto body = [&expected](const std::string& target, const std::string& response, std::vector<EncodedValue> args) {
        putText(expected, target);
        putText(expected, response);
        // The arguments travel as one AMF0 strict array: marker 0x0A, a four-byte count, then the
        // elements. One number gives 5 + 9 = 14 bytes, no arguments give 5. The three zero bytes
        // suffice for fewer than 256 arguments.
        EncodedValue array { 0x0A, 0, 0, 0, uint8_t(args.size()) };
        for (const auto& arg : args)
            array.insert(array.end(), arg.begin(), arg.end());
        put32(expected, array.size());
        expected.insert(expected.end(), array.begin(), array.end());
    };
    body("svc.first", "/1", { number(5) });
    body("svc.second", "/", {});
    body("svc.third", "/2", { number(1), number(2) });
    EXPECT_EQ(host.posted[0].packet, expected);

    // The next frame's call goes into the next batch, which keeps the headers.
    ASSERT_EQ(core->remotingCalls.size(), 2u);
    core->call("svc.fourth", nullptr, {});
    core->sendRemoting();
    ASSERT_EQ(host.posted.size(), 2u);
    const std::vector<uint8_t>& second = host.posted[1].packet;
    // The low byte of the header count, which follows the two version bytes.
    EXPECT_EQ(second[3], 1) << "header count";
    EXPECT_EQ(std::string(second.begin() + 6, second.begin() + 17), "Credentials");
    // The name starts at 6 and has 11 bytes; 5 bytes of flag and length and 9 of value follow. The
    // body count therefore starts at 31, and its low byte is at 32.
    EXPECT_EQ(second[6 + 11 + 5 + 9 + 1], 1) << "body count";

    // An empty value removes the header (names compare ignoring case).
    core->addHeader("CREDENTIALS", false, {});
    core->call("svc.fifth", nullptr, {});
    core->sendRemoting();
    // With the header gone the count is 0, though the name was given in other letter case than
    // when it was added.
    EXPECT_EQ(host.posted[2].packet[3], 0);
}

TEST_F(RemotingTest, BodiesReachResponderIdsAndTheConnection)
{
    core->call("svc.a", responderA, {});
    core->call("svc.b", responderB, {});
    core->sendRemoting();
    // The targets 0 and x name no waiting responder and are skipped without a status. The last
    // value is an array holding two booleans, so "plain" gets two arguments, while the bare number
    // sent to "known" gives it none.
    answer({ 0, {},
        { { "/1/onResult", number(1) }, { "/2/onStatus", amf0StatusObject({ { "level", "error" } }) },
            { "/0/onResult", number(0) }, { "/x/onResult", number(0) }, { "known", number(3) },
            { "plain", EncodedValue { 0x0A, 0, 0, 0, 2, 1, 1, 1, 0 } } } });
    EXPECT_EQ(core->deliveries, (std::vector<std::string> { "result a", "status b", "known 0", "plain 2" }))
        << "a plain method gets the elements of an array, and no arguments from anything else";
    EXPECT_TRUE(core->pendingCalls.empty()) << "both responders are removed";
    EXPECT_TRUE(peer->statuses.empty());
}

TEST_F(RemotingTest, ScriptConnectionsCallOnlyResultAndStatusFunctions)
{
    core->call("svc.a", responderA, {});
    core->call("svc.b", responderB, {});
    // Nothing was sent here, yet the answers below find their responders: call() itself gives out
    // the ids, not the sending.
    BridgedRemotingConnection bridged(core, "http://site.test/gateway");
    // Responder 2 is answered before responder 1, so the order of the answers need not be that of
    // the calls. "onError" is neither of the two accepted functions, and "12a" does not pass as a
    // number.
    Response response { 0, {},
        { { "/2/onResult", number(1) }, { "/1/onError", number(2) }, { "/0/onResult", number(0) },
            { "/12a/onResult", number(0) }, { "clientMethod", number(4) } } };
    const std::vector<uint8_t> bytes = response.bytes();
    bridged.processResponse(bytes.data(), bytes.size());
    // Here the bare number reaches clientMethod as one argument, where a batch's response would
    // pass none.
    EXPECT_EQ(core->deliveries, (std::vector<std::string> { "result b", "clientMethod 1" }));
    EXPECT_TRUE(core->pendingCalls.empty()) << "responder 1 is removed without a call";
}

TEST_F(RemotingTest, ResponseFailures)
{
    core->call("svc.a", responderA, {});
    core->sendRemoting();
    // A newer version than the packet's: nothing is delivered.
    answer({ 3, {}, { { "/1/onResult", number(1) } } });
    EXPECT_EQ(peer->statuses, std::vector<std::string> { "error:NetConnection.Call.BadVersion" });
    EXPECT_TRUE(core->deliveries.empty());
    // The responder keeps waiting after the refused packet. The later parts aim at the same id 1,
    // so a wrong delivery would show.
    EXPECT_EQ(core->pendingCalls.size(), 1u);

    // A must-understand header nobody handles stops the packet; a handled one does not.
    peer->statuses.clear();
    core->call("svc.b", nullptr, {});
    core->sendRemoting();
    // Headers are handled in order and before the bodies, with their value as one argument.
    // "known" is accepted, "Unknown" is not, and the body after them is never reached.
    answer({ 0, { { "known", true, number(1) }, { "Unknown", true, number(1) } }, { { "/1/onResult", number(1) } } });
    EXPECT_EQ(peer->statuses, std::vector<std::string> { "error:Client.Header.MustUnderstand:Unknown" });
    EXPECT_EQ(core->deliveries, (std::vector<std::string> { "known 1", "Unknown 1" }));

    // A body cut short.
    peer->statuses.clear();
    core->deliveries.clear();
    core->call("svc.c", nullptr, {});
    core->sendRemoting();
    Response cut { 0, {}, { { "/1/onResult", number(1) } } };
    std::vector<uint8_t> bytes = cut.bytes();
    // The body's length still says 9, but 5 bytes of the number are left.
    bytes.resize(bytes.size() - 4);
    host.posted.back().batch->processResponse(bytes.data(), bytes.size());
    EXPECT_EQ(peer->statuses, std::vector<std::string> { "error:Client.Data.UnderFlow" });
    EXPECT_TRUE(core->deliveries.empty());

    // Six bytes or fewer are no response.
    const uint8_t tiny[6] = { 0, 9, 0, 0, 0, 0 };
    host.posted.back().batch->processResponse(tiny, sizeof(tiny));
    // Still the one status from the cut body.
    EXPECT_EQ(peer->statuses.size(), 1u);
}

TEST_F(RemotingTest, ClosingSendsWhatIsQueuedAndTakesNoMoreCalls)
{
    core->call("svc.a", nullptr, {});
    peer->close();
    ASSERT_EQ(host.posted.size(), 1u);
    // The close reports twice: the closed status and then one with an empty code and no
    // description.
    EXPECT_EQ(peer->statuses, (std::vector<std::string> { "status:NetConnection.Connect.Closed", "status:" }));
}

TEST(RemotingConnect, GatewayUrlFailsWithoutRemotingInThePlayer)
{
    tbgc::test::GCFixture f;
    // The plain base host, unlike the fixture's, offers no remoting. The same URL then fails
    // inside connect itself, with its status already reported on return.
    ConnectionHost none;
    StatusPeer peer(f.gc, &none);
    EXPECT_EQ(peer.connect(true, std::string("http://site.test/gateway")), CoreAnswer::False);
    EXPECT_EQ(peer.statuses, std::vector<std::string> { "error:NetConnection.Connect.Failed" });
}

// The player's request path as far as the gateway sees it: a POST of the packet with the AMF content
// type over loopback, the response body handed to the batch.
bool postOverLoopback(int port, const std::vector<uint8_t>& packet, RemotingConnection& batch)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    // HTTP/1.0 makes the server close the connection after its answer, and the read loop below
    // takes that as the end of the body.
    std::string request
        = "POST /gateway HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-amf\r\nContent-Length: "
        + std::to_string(packet.size()) + "\r\n\r\n";
    request.append(packet.begin(), packet.end());
    // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a signal that would
    // end the test program.
    bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string response;
    char buffer[4096];
    // Reads until the peer closes, an error occurs or about 1 MiB has arrived. After a failed send
    // nothing is read, so the empty response fails the status check below.
    for (ssize_t got; sent && (got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0 && response.size() < (1u << 20);)
        response.append(buffer, size_t(got));
    ::close(fd);
    size_t end = response.find("\r\n\r\n");
    if (response.rfind("HTTP/1.1 200", 0) != 0 || end == std::string::npos)
        return false;
    // The body starts four bytes after the position found, behind the blank line's two line ends.
    batch.responseData(reinterpret_cast<const uint8_t*>(response.data()) + end + 4, response.size() - end - 4);
    batch.responseComplete();
    return true;
}

// Records the values responders get.
class ValueCore : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    // A number is written as an integer, an object by its code: "a result 5", "b status
    // Svc.Unknown". Any other value leaves just the name and the kind.
    bool deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value) override
    {
        std::string text = std::string(static_cast<const char*>(responder)) + (isResult ? " result " : " status ");
        if (auto n = amf0Number(value))
            text += std::to_string(int(*n));
        else if (auto code = amf0IsObject(value) ? amf0Member(value, "code") : std::nullopt)
            text += amf0String(*code).value_or("?");
        results.push_back(text);
        return true;
    }
    std::vector<std::string> results;
};

// Keeps the status recording and swaps the core, so its core must be cast to ValueCore and not to
// DeliveryCore.
class ValuePeer : public StatusPeer {
public:
    using StatusPeer::StatusPeer;
    NetConnectionCore* createCore() override { return new ValueCore(gc(), nullptr); }
};

class NodeGatewayHost : public GatewayHost {
public:
    bool postRemotingRequest(RemotingConnection& batch, const std::vector<uint8_t>& packet) override
    {
        // The base records the packet; the batch is kept besides, so the test can do the network
        // exchange after sendRemoting has returned.
        GatewayHost::postRemotingRequest(batch, packet);
        pending = &batch;
        return true;
    }
    RemotingConnection* pending = nullptr;
};

// Against a gateway of node over @astronautlabs/amf (scripts/setup installs it with npm): what it
// reads of our packets and what we read of its answers.
TEST(RemotingGateway, CallsAnsweredByANodeGateway)
{
    if (!tapestry::test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    std::unique_ptr<tapestry::test::LoopbackPeer> started = tapestry::test::startRemotingGateway(
        std::string(TAPESTRY_SOURCE_DIR) + "/tests/fixtures/remoting/gateway.js");
    tapestry::test::LoopbackPeer& gateway = *started;
    ASSERT_GT(gateway.port(), 0);

    tbgc::test::GCFixture f;
    NodeGatewayHost host;
    ValuePeer peer(f.gc, &host);
    ASSERT_EQ(peer.connect(true, "http://127.0.0.1:" + std::to_string(gateway.port()) + "/gateway"), CoreAnswer::True);
    auto* core = static_cast<ValueCore*>(peer.core());
    char a[2] = "a", b[2] = "b", c[2] = "c";
    // The flag is false, so the gateway may ignore this header and still answer the calls.
    core->addHeader("Credentials", false, number(7));
    core->call("svc.add", a, { number(2), number(3) });
    core->call("svc.missing", b, {});
    core->call("svc.add", c, { number(40), number(1), number(1) });
    core->sendRemoting();
    ASSERT_EQ(host.posted.size(), 1u);
    ASSERT_NE(host.pending, nullptr);
    // The exchange blocks, and the responders are called within it, before the results are
    // checked.
    ASSERT_TRUE(postOverLoopback(gateway.port(), host.posted[0].packet, *host.pending));
    // 2 + 3 and 40 + 1 + 1, with a failing call between them: one error in a packet must not
    // disturb the answers next to it.
    EXPECT_EQ(core->results, (std::vector<std::string> { "a result 5", "b status Svc.Unknown", "c result 42" }));
    EXPECT_TRUE(core->pendingCalls.empty());
    EXPECT_TRUE(peer.statuses.empty());
}

} // namespace
} // namespace mvmplus
