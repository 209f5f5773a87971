/*
 * Builds group specifier texts option by option and checks how they are parsed, hashed into a
 * group id and compared with passwords. A text is "G:" followed by hexadecimal options, each made
 * of a length byte, a type byte and a value, where the length counts the type but not itself. A
 * zero length byte, the marker, ends the canonical part, which alone decides the group id;
 * passwords, addresses and peers may follow it. Parsing fills a ParsedGroupSpecifier, whose
 * canonical length, salts, digests and passwords are then handed to groupIdOf and
 * checkGroupPassword.
 */
#include "runtime/rtmfp/GroupSpecifier.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/FlowCrypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tapestry;

namespace {

std::string hexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a plain char above 0x7f may be negative and its shifted value would index
    // outside kDigits.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// One option in hexadecimal: length, type and value, for types and values below 128 bytes.
std::string option(unsigned type, const std::string& valueHex = "")
{
    // Holds four digits and the terminator. With type 0x0e and value "616263" the length is 1 + 3
    // = 4, so the option reads "040e616263".
    char head[8];
    std::snprintf(head, sizeof head, "%02x%02x", unsigned(1 + valueHex.size() / 2), type);
    return head + valueHex;
}

// The value of a password hash option: the salt, then the 32-byte digest of salt and password
// joined. The salt's length is not written, it is what precedes the last 32 bytes: "pepper" makes
// 38 bytes in all, an empty salt 32.
std::string saltedHash(const std::string& salt, const std::string& password)
{
    std::string joined = salt + password;
    uint8_t digest[32];
    EXPECT_TRUE(sha256Digest(joined.data(), uint32_t(joined.size()), digest));
    return hexOf(salt) + hexOf(std::string(reinterpret_cast<char*>(digest), 32));
}

std::string name(const std::string& text) { return option(0x0e, hexOf(text)); }

} // namespace

using GroupSpecifierParse = test::FlowHeapTest;

TEST_F(GroupSpecifierParse, AcceptsAndRefusesTexts)
{
    struct Case {
        std::string text;
        bool valid;
        // 0 for a refused text; 2 when option 0x0d stands before the marker, otherwise 1.
        int kind;
    };
    // The row starting "G:05" declares five bytes, but only type 0e and two value bytes follow.
    // The last row gives its size explicitly, since the string constructor would otherwise stop at
    // the zero character and drop it.
    const Case cases[] = {
        { "G:" + name("abc") + "00", true, 1 },
        { "G:", true, 1 },
        { "G:" + name("ABC") + "00" + "0B0AE9FC00011388C0000209", true, 1 }, // upper-case digits
        { "g:" + name("abc") + "00", false, 0 },
        { "G" + name("abc"), false, 0 },
        { "G:" + name("abc") + "0", false, 0 }, // odd digit count
        { "G:" + name("abc") + "0x", false, 0 },
        { "G:05" + std::string("0e6162"), false, 0 }, // option runs past the end
        { "G:" + option(0x7f, "03") + name("abc") + "00", false, 0 },
        { "G:" + option(0x7f, "02") + name("abc") + "00", true, 1 },
        { "G:" + name("abc") + "00" + option(0x7f, "03"), true, 1 }, // version after the marker
        { "G:" + name("abc") + "00" + option(0x0a, "e000000103ff"), false, 0 }, // port 1023
        { "G:" + name("abc") + "00" + option(0x0a, "e00000010400"), true, 1 }, // port 1024
        { "G:" + name("abc") + option(0x0a, "e000000104"), false, 0 }, // 5-byte address record
        { "G:" + option(0x05, std::string(62, 'a')) + name("abc") + "00", false, 0 }, // 31-byte hash
        { "G:" + name("abc") + "00" + option(0x05, "aa"), true, 1 }, // hashes count before the marker only
        { "G:" + option(0x0d) + name("abc") + "00", true, 2 },
        { "G:" + name("abc") + "00" + option(0x0d), true, 1 },
        { std::string("G:0e\0", 5), false, 0 },
    };
    for (const Case& c : cases) {
        // A fresh record for each row, so that no result can come from the row before.
        ParsedGroupSpecifier parsed;
        EXPECT_EQ(parsed.parse(c.text), c.valid) << c.text;
        EXPECT_EQ(groupSpecifierKind(c.text), c.kind) << c.text;
    }
}

TEST_F(GroupSpecifierParse, ReadsFlagsVersionAndCanonicalPart)
{
    ParsedGroupSpecifier parsed;
    // A group named abc with multicast, posting and the server channel, version 2, as scripts write it.
    const std::string text = "G:027f0201010103010c040e61626300";
    // The text reads as 02 7f 02 for the version, 01 01, 01 03 and 01 0c for the three features,
    // 04 0e 616263 for the name and 00 for the marker.
    ASSERT_TRUE(parsed.parse(text));
    EXPECT_EQ(parsed.version, 2u);
    EXPECT_TRUE(parsed.multicastEnabled);
    EXPECT_TRUE(parsed.postingEnabled);
    EXPECT_TRUE(parsed.serverChannelEnabled);
    EXPECT_FALSE(parsed.routingEnabled);
    EXPECT_FALSE(parsed.objectReplicationEnabled);
    EXPECT_FALSE(parsed.peerToPeerDisabled);
    EXPECT_FALSE(parsed.ipMulticastMemberUpdatesEnabled);
    // The marker's two digits are left out: 32 characters give a canonical length of 30.
    EXPECT_EQ(parsed.canonicalLength, text.size() - 2);

    // "0100" is an option of length 1 and type 0, not a marker; only a zero in the place of a
    // length is one. Without option 0x7f the version is 1.
    ASSERT_TRUE(parsed.parse("G:0100" + name("x") + "00" + option(0x02) + option(0x1b)));
    EXPECT_EQ(parsed.version, 1u);
    EXPECT_TRUE(parsed.routingEnabled);
    EXPECT_FALSE(parsed.objectReplicationEnabled) << "flags after the marker do not count";
    EXPECT_FALSE(parsed.ipMulticastMemberUpdatesEnabled);

    // Without a marker the whole text is canonical, so the same two flags now count.
    const std::string noMarker = "G:" + option(0x02) + option(0x1b) + name("x");
    ASSERT_TRUE(parsed.parse(noMarker));
    EXPECT_EQ(parsed.canonicalLength, noMarker.size());
    EXPECT_TRUE(parsed.objectReplicationEnabled);
    EXPECT_TRUE(parsed.ipMulticastMemberUpdatesEnabled);

    // The record still holds the flags of the parse above, so a refused text has to wipe older
    // results too.
    EXPECT_FALSE(parsed.parse("G:" + option(0x7f, "03")));
    EXPECT_FALSE(parsed.objectReplicationEnabled) << "a failed parse leaves the record clear";
    EXPECT_EQ(parsed.canonicalLength, 0u);
}

TEST_F(GroupSpecifierParse, GroupIdHashesTheCanonicalPartOnce)
{
    const std::string base = "G:" + option(0x03) + name("room") + "00";
    ParsedGroupSpecifier a, b, c;
    ASSERT_TRUE(a.parse(base + option(0x17, hexOf("one"))));
    ASSERT_TRUE(b.parse(base + option(0x17, hexOf("two")) + option(0x0b, std::string(64, '1'))));
    uint8_t idA[32], idB[32], expected[32];
    ASSERT_TRUE(groupIdOf(base + option(0x17, hexOf("one")), a, idA));
    // This text lacks the 0x0b option that b was parsed with; the canonical part is the same, and
    // nothing else is hashed.
    ASSERT_TRUE(groupIdOf(base + option(0x17, hexOf("two")), b, idB));
    EXPECT_EQ(std::memcmp(idA, idB, 32), 0) << "what follows the marker names no other group";
    // The characters themselves are hashed, "G:" included, not the bytes they stand for.
    ASSERT_TRUE(sha256Digest(base.data(), uint32_t(base.size() - 2), expected));
    EXPECT_EQ(std::memcmp(idA, expected, 32), 0);

    const std::string v2 = "G:" + option(0x7f, "02") + option(0x03) + name("room") + "00";
    ASSERT_TRUE(c.parse(v2));
    uint8_t idC[32];
    ASSERT_TRUE(groupIdOf(v2, c, idC));
    ASSERT_TRUE(sha256Digest(v2.data(), uint32_t(v2.size() - 2), expected));
    // Version 2 hashes the digest a second time. Input and output are one buffer here, so
    // sha256Digest has to read its input before it writes.
    ASSERT_TRUE(sha256Digest(expected, 32, expected));
    EXPECT_EQ(std::memcmp(idC, expected, 32), 0);
}

TEST_F(GroupSpecifierParse, PasswordsAuthorizeOnlyWhenTheyMatchTheirHash)
{
    // The hashes, 0x05 for publishing and 0x07 for posting, stand before the marker and so shape
    // the group id. The passwords, 0x15 and 0x17, come after it and do not.
    const std::string base = "G:" + option(0x01) + option(0x03) + option(0x05, saltedHash("", "pub"))
        + option(0x07, saltedHash("pepper", "post")) + name("room") + "00";
    ParsedGroupSpecifier parsed;
    ASSERT_TRUE(parsed.parse(base + option(0x15, hexOf("pub")) + option(0x17, hexOf("post"))));
    // An empty salt still has to be present, because an absent hash means that no password is
    // needed.
    ASSERT_TRUE(parsed.publishSalt && parsed.publishDigest && parsed.postingSalt);
    EXPECT_TRUE(parsed.publishSalt->empty());
    EXPECT_EQ(std::string(parsed.postingSalt->begin(), parsed.postingSalt->end()), "pepper");
    EXPECT_EQ(parsed.postingDigest->size(), 32u);
    EXPECT_TRUE(
        checkGroupPassword(parsed.multicastEnabled, parsed.publishSalt, parsed.publishDigest, parsed.publishPassword));
    EXPECT_TRUE(
        checkGroupPassword(parsed.postingEnabled, parsed.postingSalt, parsed.postingDigest, parsed.postingPassword));
    EXPECT_FALSE(checkGroupPassword(false, parsed.postingSalt, parsed.postingDigest, parsed.postingPassword))
        << "a feature that is off is never authorized";

    // Parsing into the same record again must also drop the publish password read above, or the
    // second check below would pass.
    ASSERT_TRUE(parsed.parse(base + option(0x17, hexOf("Post"))));
    EXPECT_FALSE(
        checkGroupPassword(parsed.postingEnabled, parsed.postingSalt, parsed.postingDigest, parsed.postingPassword));
    EXPECT_FALSE(
        checkGroupPassword(parsed.multicastEnabled, parsed.publishSalt, parsed.publishDigest, parsed.publishPassword))
        << "no password where a hash is given";

    ASSERT_TRUE(parsed.parse("G:" + option(0x03) + name("room") + "00"));
    EXPECT_TRUE(
        checkGroupPassword(parsed.postingEnabled, parsed.postingSalt, parsed.postingDigest, parsed.postingPassword))
        << "no hash, no password needed";
}

TEST_F(GroupSpecifierParse, ReadsMulticastAddressesAndBootstrapPeers)
{
    const std::string peer = std::string(62, 'a') + "0b";
    const std::string text = "G:" + name("m") + "00" + "0b0ae9fc00011388c0000209"
        + option(0x0a,
            "ff0e0000000000000000000000000001"
            "1f90")
        + option(0x0b, peer) + option(0x0b, peer) + option(0x0b, "abcd");
    ParsedGroupSpecifier parsed;
    ASSERT_TRUE(parsed.parse(text));
    ASSERT_EQ(parsed.multicastAddresses.size(), 2u);
    char out[NetAddress::kTextSize];
    IpMulticastAddress* v4 = parsed.multicastAddresses[0];
    ASSERT_TRUE(v4->groupAddress()->toString(out, false));
    EXPECT_STREQ(out, "233.252.0.1:5000");
    ASSERT_TRUE(v4->sourceAddress());
    // A record carries one port and it belongs to the group address.
    EXPECT_EQ(v4->sourceAddress()->port(), 0);
    ASSERT_TRUE(v4->sourceAddress()->toString(out, true));
    EXPECT_STREQ(out, "192.0.2.9");
    EXPECT_EQ(v4->listHandle(), -1);
    EXPECT_EQ(v4->socketId(), -1);
    IpMulticastAddress* v6 = parsed.multicastAddresses[1];
    EXPECT_EQ(v6->groupAddress()->family(), NetAddress::kIPv6);
    EXPECT_EQ(v6->groupAddress()->port(), 8080);
    EXPECT_FALSE(v6->sourceAddress());
    EXPECT_EQ(parsed.bootstrapPeers.size(), 1u) << "one peer named twice; a 2-byte value names none";

    // Order: by group address, then by source (none first).
    const uint8_t plain[] = { 233, 252, 0, 1, 0x13, 0x88 };
    // The same group address and port as v4 but no source. The caller owns the parsed object and
    // releases it at the end.
    IpMulticastAddress* same = IpMulticastAddress::parse(plain, sizeof plain);
    ASSERT_TRUE(same);
    EXPECT_TRUE(IpMulticastAddress::less(same, v4));
    EXPECT_FALSE(IpMulticastAddress::less(v4, same));
    EXPECT_FALSE(IpMulticastAddress::equals(same, v4));
    EXPECT_TRUE(IpMulticastAddress::equals(v4, v4));
    EXPECT_TRUE(IpMulticastAddress::less(v4, v6));
    releaseObject(same);
}
