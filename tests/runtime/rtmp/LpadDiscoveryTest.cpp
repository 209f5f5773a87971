// Proxy discovery: the DHCPINFORM it sends, the answers it accepts, and a whole discovery against a
// loopback answerer standing in for the proxies of a network. Nothing here sends to an address that
// is not loopback.

#include "runtime/rtmp/LpadDiscovery.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/rtmp/LpadAnswerer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mvmplus {
namespace {

// Pins the clock at 1234, so the timestamp field of the request text can be compared literally.
struct Clock1234 : ConnectionHost {
    uint32_t clockMs() override { return 1234; }
};

std::optional<LpadReply> parse(const std::vector<uint8_t>& bytes)
{
    return parseLpadAnswer(bytes.data(), bytes.size());
}

TEST(LpadDiscovery, RequestCarriesTheVendorClassAndRequestText)
{
    std::vector<uint8_t> bytes = makeLpadRequest(0x01020304, 1234, 7, "rtmp://media.example/app").serialise();
    std::string text = "tag=lpadreq;timestamp=1234;zone=7;uri=rtmp://media.example/app";
    // The 240 zeros stand for the fixed part of the packet. Its last four bytes, 236 to 239, are
    // the cookie, and the options start at 240.
    std::vector<uint8_t> expected(240, 0);
    expected[0] = 1;
    uint32_t id = 0x01020304;
    // The id is copied as it lies in memory, so the request is expected to carry it in the
    // machine's own byte order: 04 03 02 01 on a little-endian one.
    std::memcpy(&expected[4], &id, 4);
    const uint8_t cookie[] = { 99, 130, 83, 99 };
    std::memcpy(&expected[236], cookie, 4);
    expected.push_back(43);
    expected.push_back(uint8_t(text.size()));
    expected.insert(expected.end(), text.begin(), text.end());
    // Three options in code order after 43: 53 with the one byte 8 (DHCPINFORM), 55 asking for
    // option 43, and the code and length of option 60, whose 32 bytes the next insertion adds.
    const uint8_t middle[] = { 53, 1, 8, 55, 1, 43, 60, 32 };
    expected.insert(expected.end(), std::begin(middle), std::end(middle));
    expected.insert(expected.end(), kLpadVendorClass, kLpadVendorClass + 32);
    expected.push_back(255);
    EXPECT_EQ(bytes, expected);

    // A long URI is cut so that the text fits its option.
    DhcpPacket packet = makeLpadRequest(1, 0, 0, std::string(400, 'u'));
    ASSERT_NE(packet.option(43), nullptr);
    // An option's length is a single byte, so 255 is the most it can hold. The 400 characters of
    // the URI alone would overflow it.
    EXPECT_EQ(packet.option(43)->data.size(), 255u);
}

TEST(LpadDiscovery, OptionsStaySortedWithPadLast)
{
    DhcpPacket packet;
    const uint8_t a = 1, b = 2;
    packet.addOption(0, nullptr, 0);
    packet.addOption(60, &a, 1);
    packet.addOption(43, &a, 1);
    packet.addOption(60, &b, 1);
    std::vector<uint8_t> bytes = packet.serialise();
    const std::vector<uint8_t> options(bytes.begin() + 240, bytes.end());
    // Added as 0, 60, 43, 60, the options come out as 43, 60, 60, 0. The two 60s keep the order
    // they were added in (value 1, then 2), and the pad is a lone byte with no length. No closing
    // 255 appears, because none was added.
    EXPECT_EQ(options, (std::vector<uint8_t> { 43, 1, 1, 60, 1, 1, 60, 1, 2, 0 }));
}

TEST(LpadDiscovery, AnswersAcceptedOrRejected)
{
    const std::string ok = "tag=lpadresp;proxyinfo=proxy.example:3128";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
        std::string host;
        int32_t port;
    };
    std::vector<uint8_t> shortened = answer(ok);
    // One byte short of the fixed part, so the cookie itself is cut.
    shortened.resize(239);
    std::vector<uint8_t> zeroLength = answer(ok);
    // Goes in before the closing 255, so the empty option is the only thing wrong with the answer.
    zeroLength.insert(zeroLength.end() - 1, { 12, 0 });
    std::vector<uint8_t> pastTheEnd = answer(ok);
    // Turns the closing 255 into the code of an option that claims 9 bytes, with none following.
    pastTheEnd.back() = 12;
    pastTheEnd.push_back(9);
    std::vector<uint8_t> badCookie = answer(ok);
    badCookie[239] = 0;
    // A vendor class may be a shorter prefix of the known one but not longer. An accepted IPv6
    // host keeps its brackets, and a host with no colon ends at the slash and gets port -1.
    const Case cases[] = {
        { "plain", answer(ok), true, "proxy.example", 3128 },
        { "vendor class prefix of 5 bytes", answer(ok, "Vexor"), true, "proxy.example", 3128 },
        { "the older vendor class", answer(ok, "Tollerbane Lumen Proxy Auto-Discovery"), true, "proxy.example", 3128 },
        { "vendor class longer than both", answer(ok, std::string(kLpadVendorClass) + "!"), false, "", 0 },
        { "other vendor class", answer(ok, "Someone Else"), false, "", 0 },
        { "not an ACK", answer(ok, kLpadVendorClass, 2), false, "", 0 },
        { "a request, not a reply", answer(ok, kLpadVendorClass, 5, 1), false, "", 0 },
        { "tag pair without ';'", answer("tag=lpadresp"), false, "", 0 },
        { "wrong tag", answer("tag=lpadreq;proxyinfo=p:1"), false, "", 0 },
        { "no proxyinfo", answer("tag=lpadresp;affinity=1"), false, "", 0 },
        { "no vendor text", answer(""), false, "", 0 },
        { "bracketed IPv6 with port", answer("tag=lpadresp;proxyinfo=[2001:db8::1]:8080"), true, "[2001:db8::1]",
            8080 },
        { "unclosed bracket", answer("tag=lpadresp;proxyinfo=[2001:db8::1:8080"), false, "", 0 },
        { "ending in a colon", answer("tag=lpadresp;proxyinfo=proxy.example:"), false, "", 0 },
        { "without a colon", answer("tag=lpadresp;proxyinfo=proxy.example/x"), true, "proxy.example", -1 },
        { "zero-length option", zeroLength, false, "", 0 },
        { "option past the end", pastTheEnd, false, "", 0 },
        { "under 240 bytes", shortened, false, "", 0 },
        { "bad cookie", badCookie, false, "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<LpadReply> reply = parse(c.bytes);
        // A failed assertion leaves the whole test, so the rows after it don't run. The trace
        // above names the row.
        ASSERT_EQ(reply.has_value(), c.accepted);
        if (reply) {
            EXPECT_EQ(reply->host, c.host);
            EXPECT_EQ(reply->port, c.port);
        }
    }
}

TEST(LpadDiscovery, AnswerFieldsAndExtraPairsInOrder)
{
    // A number is read up to the first character that doesn't fit, so -12x gives -12. A piece
    // without '=' is dropped, a pair splits at its first '=' (c gives x=y), and the names with
    // fields of their own stay out of the extras.
    std::optional<LpadReply> reply
        = parse(answer("tag=lpadresp;a=1;proxyinfo=p:81;timestamp=-12x;junk;wait=300;b=;affinity=4;c=x=y"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->timestamp, -12);
    EXPECT_EQ(reply->wait, 300);
    EXPECT_EQ(reply->affinity, 4);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(reply->extras, (Pairs { { "a", "1" }, { "b", "" }, { "c", "x=y" } }));
    LpadReply copy = *reply;
    EXPECT_EQ(copy.extras, reply->extras);
}

LpadTargets loopbackOnly() { return LpadTargets { "127.0.0.1", "" }; }

TEST(LpadDiscovery, DiscoveryOverLoopbackChoosesTheLowestAffinity)
{
    // The readers run inside the runtime's entry bracket, which needs the heap.
    tbgc::test::ScopedHeap heap;
    LoopbackAnswerer answerer;
    // The higher affinity is sent first, so taking the first arrival would fail. The third answer
    // has no ';' after its tag and is rejected: it is missing from the reply count of 2 but still
    // gets its acknowledgement.
    answerer.answerWith({ answer("tag=lpadresp;proxyinfo=five:1;affinity=5;x=1;y=2;z=3"),
        answer("tag=lpadresp;proxyinfo=three:3;affinity=3;x=1;y=2;z=3"), answer("tag=lpadresp") });
    Clock1234 host;
    std::optional<LpadReply> best;
    {
        LpadDiscovery discovery(&host, loopbackOnly());
        discovery.discover(answerer.port(), "rtmp://media.example/app", 2, 400);
        EXPECT_EQ(discovery.replyCount(), 2u);
        best = discovery.bestReply();
    }
    // The answerer's thread fills request and acknowledgements without a lock, so they may be read
    // only after the join. The thread ends once 300 ms pass with no datagram.
    answerer.join();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->host, "three");
    EXPECT_EQ(best->port, 3);
    EXPECT_EQ(best->extras.size(), 3u);
    // The request went out whole, with the clock and zone; each answer got one zero byte back.
    ASSERT_GT(answerer.request.size(), 240u);
    DhcpPacket request;
    ASSERT_TRUE(request.parse(answerer.request.data(), answerer.request.size()));
    ASSERT_NE(request.option(43), nullptr);
    EXPECT_EQ(std::string(request.option(43)->data.begin(), request.option(43)->data.end()),
        "tag=lpadreq;timestamp=1234;zone=2;uri=rtmp://media.example/app");
    EXPECT_EQ(answerer.acknowledgements, (std::vector<std::vector<uint8_t>>(3, std::vector<uint8_t> { 0 })));
}

TEST(LpadDiscovery, ZoneMinusOneSendsNothing)
{
    LoopbackAnswerer answerer;
    Clock1234 host;
    LpadDiscovery discovery(&host, loopbackOnly());
    discovery.discover(answerer.port(), "rtmp://media.example/app", -1, 100);
    // No answering thread was started, so the test polls the socket itself. A request sent during
    // discover would still be waiting there.
    EXPECT_FALSE(answerer.waitReadable(200));
    EXPECT_FALSE(discovery.bestReply());
}

TEST(LpadDiscovery, NoAnswerGivesNone)
{
    tbgc::test::ScopedHeap heap;
    LoopbackAnswerer answerer;
    // With no answers the thread still receives the request but sends nothing back. The test
    // doesn't join it, since the answerer's destructor does.
    answerer.answerWith({});
    LpadDiscovery discovery(nullptr, loopbackOnly());
    discovery.discover(answerer.port(), "u", 0, 50);
    EXPECT_FALSE(discovery.bestReply());
}

} // namespace
} // namespace mvmplus
