/*
 * Checks the address type through its public calls: the packed wire form, the text form, family
 * conversion, equality and hashing, plus the Internet checksum. Test addresses come from make(),
 * which lets the system's parser fill a raw block and passes it to assign(), so the inputs do not
 * depend on the library reading text. text() and encoded() turn an address back into something
 * that can be compared with a literal. The cases around them cover unset, too short and
 * unsupported input.
 */
#include "runtime/rtmfp/NetAddress.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/SortedSet.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using NetAddressTest = test::FlowHeapTest;

// An address in the library's layout from text, through the system's parser.
void make(NetAddress& address, const char* text, uint16_t port, int32_t origin = 0)
{
    uint8_t raw[NetAddress::kStorage] = {};
    // IPv4 bytes start at offset 4. IPv6 bytes start at offset 8, because four bytes of flow
    // information come first. The family sits in byte 1.
    if (inet_pton(AF_INET, text, raw + 4) == 1) {
        raw[1] = NetAddress::kIPv4;
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text, raw + 8), 1) << text;
        raw[1] = NetAddress::kIPv6;
    }
    // The port is stored high byte first: 1935 is 0x078F, so the bytes are 07 and 8F.
    raw[2] = static_cast<uint8_t>(port >> 8);
    raw[3] = static_cast<uint8_t>(port);
    EXPECT_TRUE(address.assign(raw));
    address.setOrigin(origin);
}

std::string text(const NetAddress& a, bool addressOnly)
{
    char out[NetAddress::kTextSize];
    // toString() returns the length without the terminating zero.
    uint32_t n = a.toString(out, addressOnly);
    EXPECT_EQ(n, std::strlen(out));
    return out;
}

std::string textOf(const char* address, uint16_t port, bool addressOnly)
{
    NetAddress a;
    make(a, address, port);
    return text(a, addressOnly);
}

std::vector<uint8_t> encoded(const NetAddress& a)
{
    // 19 bytes hold the longest form: one leading byte, 16 address bytes and two port bytes.
    // encode() returns what it used, which is 7 for IPv4.
    std::vector<uint8_t> out(19);
    out.resize(a.encode(out.data()));
    return out;
}

TEST_F(NetAddressTest, EncodesAndDecodesTheWireForm)
{
    NetAddress v4;
    make(v4, "192.0.2.1", 1935, 2);
    // The leading byte carries the origin, here 2; 0x80 added to it marks IPv6, as in the next
    // case.
    EXPECT_EQ(encoded(v4), (std::vector<uint8_t> { 0x02, 0xC0, 0x00, 0x02, 0x01, 0x07, 0x8F }));
    NetAddress v6;
    make(v6, "::1", 443);
    std::vector<uint8_t> expected(16, 0);
    expected.insert(expected.begin(), 0x80);
    expected.back() = 0x01;
    expected.push_back(0x01);
    expected.push_back(0xBB);
    EXPECT_EQ(encoded(v6), expected);
    NetAddress none;
    // An unset address still takes seven bytes, all zero.
    EXPECT_EQ(encoded(none), std::vector<uint8_t>(7, 0));

    for (const NetAddress* a : { &v4, &v6 }) {
        std::vector<uint8_t> bytes = encoded(*a);
        NetAddress back;
        ASSERT_EQ(back.decode(bytes.data(), bytes.data() + bytes.size()), bytes.size());
        EXPECT_TRUE(back.equals(a));
        EXPECT_EQ(back.origin(), a->origin());
        // With a null end the length follows from the leading byte alone, and the same size is
        // returned.
        EXPECT_EQ(back.decode(bytes.data(), nullptr), bytes.size());
    }
    std::vector<uint8_t> short6(18, 0);
    // 0x83 announces IPv6 with origin 3, which needs 19 bytes, so 18 are refused and the address
    // stays unset.
    short6[0] = 0x83;
    NetAddress refused;
    EXPECT_EQ(refused.decode(short6.data(), short6.data() + 18), 0u);
    EXPECT_EQ(refused.decode(short6.data(), short6.data()), 0u);
    EXPECT_EQ(refused.decode(nullptr, nullptr), 0u);
    EXPECT_EQ(refused.family(), 0);
}

TEST_F(NetAddressTest, TextForms)
{
    struct Case {
        const char* address;
        const char* text;
    };
    // A single zero group is written out, and of two equally long zero runs the first is
    // shortened.
    const Case cases[] = {
        { "2001:db8::1", "2001:db8::1" },
        { "::ffff:192.0.2.1", "::ffff:192.0.2.1" },
        { "::", "::" },
        { "1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7" },
        { "1:0:0:2:0:0:3:4", "1::2:0:0:3:4" },
        { "1:2::", "1:2::" },
        { "::1", "::1" },
        { "::192.0.2.1", "::192.0.2.1" },
        { "fe80::abcd:0:0:1", "fe80::abcd:0:0:1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.address, 0, true), c.text) << c.address;
    EXPECT_EQ(textOf("2001:db8::1", 1935, false), "[2001:db8::1]:1935");
    EXPECT_EQ(textOf("192.0.2.1", 1935, false), "192.0.2.1:1935");
    EXPECT_EQ(textOf("10.0.0.255", 0, true), "10.0.0.255");
    EXPECT_EQ(textOf("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 65535, false),
        "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535");
    char out[NetAddress::kTextSize];
    EXPECT_EQ(NetAddress().toString(out, false), 0u);
}

TEST_F(NetAddressTest, ConversionEqualityAndHashing)
{
    NetAddress a;
    make(a, "192.0.2.1", 1935);
    ASSERT_TRUE(a.setFamily(NetAddress::kIPv6, true));
    EXPECT_EQ(text(a, false), "[::ffff:192.0.2.1]:1935");
    ASSERT_TRUE(a.setFamily(NetAddress::kIPv4, true));
    EXPECT_TRUE(a.equals(&a));
    NetAddress original;
    make(original, "192.0.2.1", 1935);
    EXPECT_TRUE(a.equals(&original));
    NetAddress b;
    make(b, "2001:db8::1", 80);
    EXPECT_FALSE(b.canConvertTo(NetAddress::kIPv4));
    // 2001:db8::1 has no IPv4 form, so the strict conversion fails and leaves the address as it
    // was. The forced one below zeroes the address but keeps port 80.
    EXPECT_FALSE(b.setFamily(NetAddress::kIPv4, true));
    EXPECT_EQ(text(b, false), "[2001:db8::1]:80");
    EXPECT_FALSE(b.setFamily(7, false));
    ASSERT_TRUE(b.setFamily(NetAddress::kIPv4, false));
    EXPECT_EQ(text(b, false), "0.0.0.0:80");

    NetAddress scoped;
    make(scoped, "fe80::1", 9);
    uint8_t raw[NetAddress::kStorage];
    // The length goes in as the room available and comes back as the size written. 16 is too
    // little for IPv6, as checked further down.
    uint32_t length = sizeof raw;
    ASSERT_TRUE(scoped.copyOut(raw, &length));
    EXPECT_EQ(length, 28u);
    raw[24] = 3; // scope
    raw[4] = 0x12; // flow information
    NetAddress other;
    ASSERT_TRUE(other.assign(raw));
    // Scope and flow information count neither for equality nor for the hash, while the port does.
    EXPECT_TRUE(scoped.equals(&other));
    EXPECT_EQ(scoped.hash(), other.hash());
    other.setPort(10);
    EXPECT_FALSE(scoped.equals(&other));
    EXPECT_FALSE(scoped.equals(nullptr));
    length = 16;
    EXPECT_FALSE(scoped.copyOut(raw, &length));
    EXPECT_FALSE(NetAddress().copyOut(raw, nullptr));
    EXPECT_EQ(NetAddress().port(), 0);
    EXPECT_FALSE(NetAddress().setPort(1));
    NetAddress copy;
    EXPECT_FALSE(copy.copyFrom(nullptr));
    ASSERT_TRUE(copy.copyFrom(&scoped));
    EXPECT_TRUE(copy.equals(&scoped));
    uint8_t bad[NetAddress::kStorage] = { 0, 10 };
    EXPECT_FALSE(copy.assign(bad));

    SortedSet set(netAddressHashLess, netAddressEquals, retainCallback, releaseCallback);
    auto* member = new NetAddress;
    member->copyFrom(&scoped);
    set.insert(member);
    // The set holds its own reference, so the member outlives this release.
    releaseObject(member);
    EXPECT_EQ(set.find(&other), nullptr);
    other.setPort(9);
    EXPECT_EQ(set.find(&other), member);

    uint8_t v4raw[16] = { 16, NetAddress::kIPv4, 0, 1, 127, 0, 0, 1 };
    const uint8_t* entries[] = { v4raw, nullptr, bad, raw };
    IndexedList* list = makeNetAddressList(entries, 4);
    ASSERT_NE(list, nullptr);
    // The null entry and the refused block are skipped, which leaves the IPv4 and the IPv6
    // address.
    EXPECT_EQ(list->count(), 2);
    releaseObject(list);
    EXPECT_EQ(makeNetAddressList(nullptr, 1), nullptr);
}

TEST_F(NetAddressTest, InternetChecksum)
{
    const uint8_t rfc[] = { 0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7 };
    // The words add up to 0x2DDF0; folding the carry gives 0xDDF2, whose complement is 0x220D.
    EXPECT_EQ(internetChecksum(rfc, sizeof rfc), 0x220D);
    const uint8_t odd[] = { 0x01, 0x02, 0x03 };
    // The odd last byte is added as a low byte: 0x0102 + 0x0003 = 0x0105, complement 0xFEFA.
    EXPECT_EQ(internetChecksum(odd, 3), 0xFEFA);
    EXPECT_EQ(internetChecksum(nullptr, 0), 0xFFFF);
    std::vector<uint8_t> ones(4096, 0xFF);
    EXPECT_EQ(internetChecksum(ones.data(), 4096), 0x0000);
}

} // namespace
} // namespace tapestry
