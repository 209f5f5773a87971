/*
 * Checks how certificates and the identities derived from them are parsed, matched and written
 * out. Both are lists of options whose length counts the type and the value; a bare zero length is
 * the marker that ends a certificate's canonical part. The digest of that part is the peer ID, so
 * the tests build bytes, parse them and compare with a digest computed separately. An identity can
 * then be written as a discriminator, which is parsed again or matched against a certificate.
 */
#include "runtime/rtmfp/PeerIdentity.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "tests/runtime/rtmfp/OptionBytes.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using PeerIdentityTest = test::FlowHeapTest;
using Bytes = std::vector<uint8_t>;
using test::join;
using test::option;

const Bytes kMarker = { 0x00 };

Bytes digest(const Bytes& bytes)
{
    Bytes out(32);
    sha256Digest(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data());
    return out;
}

// Copies the ID so that identities compare by content; one without an ID gives an empty vector.
Bytes peerIdOf(EndpointIdentity& identity)
{
    uint32_t n = 0;
    const uint8_t* bytes = identity.peerId(&n);
    return bytes ? Bytes(bytes, bytes + n) : Bytes();
}

TEST_F(PeerIdentityTest, CanonicalPartAndPeerId)
{
    Certificate certificate;
    EndpointIdentity identity;
    ASSERT_TRUE(certificate.parse(kMarker.data(), 1));
    EXPECT_EQ(certificate.canonicalLength(), 0u);
    ASSERT_TRUE(identity.fromCertificate(&certificate));
    EXPECT_STREQ(identity.peerIdText(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(identity.hostname(), nullptr);
    EXPECT_EQ(identity.ancillary(), nullptr);

    Bytes head = option(0x00, { 'a', 'b' });
    // The 0x7F would announce 127 bytes that are not there, so reading on past the marker would
    // make the parse fail.
    Bytes one = join({ head, kMarker, option(0x0e, { 1 }), { 0x7F } }); // what follows the marker is not read
    Bytes two = join({ head, kMarker, option(0x0e, { 2 }) });
    Certificate first, second;
    ASSERT_TRUE(first.parse(one.data(), static_cast<uint32_t>(one.size())));
    ASSERT_TRUE(second.parse(two.data(), static_cast<uint32_t>(two.size())));
    EXPECT_EQ(first.canonicalLength(), head.size());
    EXPECT_STREQ(first.hostname(), "ab");
    EndpointIdentity a, b;
    ASSERT_TRUE(a.fromCertificate(&first));
    ASSERT_TRUE(b.fromCertificate(&second));
    // The certificates differ behind the marker yet share one peer ID, because the digest stops at
    // the canonical length.
    EXPECT_EQ(peerIdOf(a), digest(head));
    EXPECT_EQ(peerIdOf(a), peerIdOf(b));
    EXPECT_STREQ(a.hostname(), "ab");

    // Without a marker the whole certificate is canonical.
    Certificate whole;
    ASSERT_TRUE(whole.parse(head.data(), static_cast<uint32_t>(head.size())));
    EXPECT_EQ(whole.canonicalLength(), head.size());
}

TEST_F(PeerIdentityTest, GroupsAndStaticKeys)
{
    struct Case {
        Bytes certificate;
        bool supports[3]; // 2, 5, 14
        uint8_t flags;
    };
    // Comparing the rows gives the flag bits: 0x01 for option 0x0a, 0x02 for a static key, and
    // 0x04, 0x08 and 0x10 for 0x15 options naming groups 2, 5 and 14. The fourth row is 0x02 |
    // 0x04 = 0x06: its 0x15 option still sets a bit, although the static key keeps it from
    // counting as support.
    const Case cases[] = {
        { join({ option(0x15, { 0x02 }), option(0x15, { 0x05 }), option(0x15, { 0x03 }) }), { true, true, false },
            0x0C },
        { join({ option(0x15, { 0x0e }), option(0x0a) }), { false, false, true }, 0x11 },
        // A static key of an unknown group: static keys exist, none usable, the 0x15 options ignored.
        { join({ option(0x15, { 0x0e }), option(0x1d, { 0x03, 0xAA }) }), { false, false, false }, 0x12 },
        { join({ option(0x1d, { 0x0e, 0xAA, 0xBB }), option(0x15, { 0x02 }) }), { false, false, true }, 0x06 },
        // Skipped: extra randomness, unknown types, a two-byte type (128).
        { join({ option(0x0e, Bytes(64, 7)), option(0x07, { 1, 2 }), { 0x03, 0x81, 0x00, 0x09 }, option(0x16) }),
            { false, false, false }, 0x00 },
    };
    const int32_t groups[3] = { 2, 5, 14 };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Certificate certificate;
        ASSERT_TRUE(certificate.parse(cases[i].certificate.data(), static_cast<uint32_t>(cases[i].certificate.size())));
        EXPECT_EQ(certificate.flags(), cases[i].flags);
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ(certificate.supportsGroup(groups[g]), cases[i].supports[g]) << groups[g];
        // The first row does name group 3, so naming a group is not enough to support it.
        EXPECT_FALSE(certificate.supportsGroup(3));
    }
    Certificate keyed;
    Bytes bytes = join({ option(0x1d, { 0x0e, 0xAA, 0xBB }) });
    ASSERT_TRUE(keyed.parse(bytes.data(), static_cast<uint32_t>(bytes.size())));
    uint32_t length = 0;
    // The returned bytes leave out the leading 0x0e, which names the group.
    const uint8_t* key = keyed.staticKey(14, &length);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Bytes(key, key + length), Bytes({ 0xAA, 0xBB }));
    EXPECT_EQ(keyed.staticKey(2, &length), nullptr);
    EXPECT_EQ(keyed.staticKey(7, &length), nullptr);

    Certificate own, far;
    Bytes ownBytes = join({ option(0x15, { 0x02 }), option(0x15, { 0x05 }), option(0x15, { 0x0e }) });
    Bytes farBytes = join({ option(0x15, { 0x02 }), option(0x15, { 0x05 }) });
    ASSERT_TRUE(own.parse(ownBytes.data(), static_cast<uint32_t>(ownBytes.size())));
    ASSERT_TRUE(far.parse(farBytes.data(), static_cast<uint32_t>(farBytes.size())));
    // The third argument is a preference, not a demand. Group 2 is shared and taken; 14 is missing
    // from far, so 5 is chosen ahead of 2; keyed has 14 alone, which overrides the preference for
    // 2.
    EXPECT_EQ(Certificate::chooseGroup(&own, &far, 2), 2);
    EXPECT_EQ(Certificate::chooseGroup(&own, &far, 14), 5);
    EXPECT_EQ(Certificate::chooseGroup(&own, &keyed, 2), 14);
    Certificate none;
    // A valid pointer with length 0 parses as an empty certificate, which shares no group with the
    // other side.
    ASSERT_TRUE(none.parse(kMarker.data(), 0));
    EXPECT_EQ(Certificate::chooseGroup(&own, &none, 14), -1);
}

TEST_F(PeerIdentityTest, MalformedOptionsFailAndClear)
{
    // The group ids are certificate options; a discriminator ignores those types.
    const std::pair<Bytes, bool> malformed[] = {
        { { 0x05, 0x00, 0x61 }, true }, // runs past the end
        { { 0x01, 0x15 }, false }, // no group id
        { { 0x02, 0x1d, 0x80 }, false }, // a group id that runs out
        { { 0x02, 0x80, 0x80 }, true }, // a type that runs out
        { { 0x80 }, true }, // a length that runs out
    };
    for (const auto& [bytes, badDiscriminator] : malformed) {
        Certificate certificate;
        Bytes good = option(0x00, { 'h' });
        ASSERT_TRUE(certificate.parse(good.data(), static_cast<uint32_t>(good.size())));
        // The valid 0x0a option in front is read before the malformed one, so flags of 0 below
        // show that a half-parsed certificate is cleared too.
        Bytes bad = join({ option(0x0a), bytes });
        EXPECT_FALSE(certificate.parse(bad.data(), static_cast<uint32_t>(bad.size())));
        EXPECT_EQ(certificate.hostname(), nullptr);
        EXPECT_EQ(certificate.flags(), 0);
        EndpointIdentity identity;
        ASSERT_TRUE(identity.setHostname("kept"));
        // The flag is inverted: true means that the discriminator parse has to fail. The 0x15 and
        // 0x1d rows pass because their outer lengths are right.
        EXPECT_EQ(identity.parseDiscriminator(bad.data(), static_cast<uint32_t>(bad.size())), !badDiscriminator);
        // The old hostname is gone after success and failure alike, since none of the rows carries
        // a complete hostname option.
        EXPECT_EQ(identity.hostname(), nullptr);
    }
    Certificate certificate;
    EXPECT_FALSE(certificate.parse(nullptr, 0));
    EndpointIdentity identity;
    EXPECT_FALSE(identity.parseDiscriminator(nullptr, 0));
    const uint8_t empty = 0;
    EXPECT_TRUE(identity.parseDiscriminator(&empty, 0));
}

TEST_F(PeerIdentityTest, DiscriminatorsNameCertificates)
{
    Bytes certBytes = join({ option(0x00, { 'a', 'b' }), option(0x0a), kMarker });
    Bytes plainBytes = join({ option(0x00, { 'a', 'b' }) });
    Certificate certificate, plain;
    ASSERT_TRUE(certificate.parse(certBytes.data(), static_cast<uint32_t>(certBytes.size())));
    ASSERT_TRUE(plain.parse(plainBytes.data(), static_cast<uint32_t>(plainBytes.size())));
    // Drops the last byte, the marker, to leave the canonical part.
    Bytes id = digest(Bytes(certBytes.begin(), certBytes.end() - 1));
    Bytes otherId(32, 0x11);
    struct Case {
        Bytes discriminator;
        bool matchesCertificate;
        bool matchesPlain;
    };
    // The plain certificate lacks option 0x0a, so its canonical bytes and its peer ID differ and
    // id does not match it. Hostnames are compared whole: 'a' does not match "ab". Without a peer
    // ID, hostname and ancillary data must both fit.
    const Case cases[] = {
        { option(0x0f, id), true, false },
        { join({ option(0x0f, id), option(0x00, { 'z' }) }), true, false }, // the peer ID alone decides
        { join({ option(0x0f, otherId), option(0x00, { 'a', 'b' }) }), false, false },
        { option(0x00, { 'a', 'b' }), true, true },
        { option(0x00, { 'a', 'c' }), false, false },
        { option(0x00, { 'a' }), false, false },
        { option(0x0a, { 1 }), true, false }, // ancillary data needs a certificate that accepts it
        { join({ option(0x00, { 'a', 'b' }), option(0x0a, { 1 }) }), true, false },
        { option(0x0a), false, false }, // empty ancillary data and nothing else
        { join({ kMarker, option(0x07, { 1 }) }), false, false },
        { {}, false, false },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        uint8_t dummy = 0;
        // An empty vector may return a null pointer, and null is refused by itself; with the
        // dummy, the last row fails for having nothing to match.
        const uint8_t* bytes = c.discriminator.empty() ? &dummy : c.discriminator.data();
        auto n = static_cast<uint32_t>(c.discriminator.size());
        EXPECT_EQ(matchesDiscriminator(bytes, n, &certificate), c.matchesCertificate);
        EXPECT_EQ(matchesDiscriminator(bytes, n, &plain), c.matchesPlain);
    }
    EXPECT_FALSE(matchesDiscriminator(nullptr, 0, &certificate));

    // The certificate's own discriminator: 0x21 0x0f and the digest.
    DataBuffer own;
    ASSERT_TRUE(appendCertificateDiscriminator(&certificate, &own));
    // 0x21 is 33, the type byte plus 32 digest bytes; the length byte itself makes 34.
    EXPECT_TRUE(own.equals(join({ { 0x21, 0x0f }, id }).data(), 34));
    EXPECT_TRUE(matchesDiscriminator(own.data(), own.length(), &certificate));
}

TEST_F(PeerIdentityTest, BuildsDiscriminatorsAndHexForms)
{
    Bytes certBytes = join({ option(0x00, { 'x' }), option(0x0a) });
    Certificate certificate;
    ASSERT_TRUE(certificate.parse(certBytes.data(), static_cast<uint32_t>(certBytes.size())));
    EndpointIdentity identity;
    ASSERT_TRUE(identity.fromCertificate(&certificate));
    ASSERT_NE(identity.ancillary(), nullptr);
    // An empty 0x0a option gives empty ancillary data; null means that the option was absent.
    EXPECT_EQ(identity.ancillary()->length(), 0u);
    DataBuffer buffer;
    const uint8_t lead = 0xEE;
    // A byte already in the buffer shows that buildDiscriminator appends and does not overwrite.
    ASSERT_TRUE(buffer.append(&lead, 1));
    ASSERT_TRUE(identity.buildDiscriminator(&buffer));
    // The parts come as peer ID, hostname, ancillary data. The certificate has no marker, so the
    // digest covers all of it.
    Bytes expected = join({ { 0xEE, 0x21, 0x0f }, digest(certBytes), { 0x02, 0x00, 'x' }, { 0x01, 0x0a } });
    EXPECT_TRUE(buffer.equals(expected.data(), static_cast<uint32_t>(expected.size())));
    EXPECT_FALSE(identity.buildDiscriminator(nullptr));

    // Read back: the same parts.
    EndpointIdentity back;
    ASSERT_TRUE(back.parseDiscriminator(buffer.data() + 1, buffer.length() - 1));
    EXPECT_EQ(peerIdOf(back), digest(certBytes));
    EXPECT_STREQ(back.hostname(), "x");
    ASSERT_NE(back.ancillary(), nullptr);

    EndpointIdentity hex;
    EXPECT_EQ(hex.peerIdText(), nullptr);
    ASSERT_TRUE(hex.setPeerIdFromHex("00Ab10"));
    EXPECT_STREQ(hex.peerIdText(), "00ab10");
    // A refused string leaves the earlier peer ID in place, unlike a failed parse, which clears.
    EXPECT_FALSE(hex.setPeerIdFromHex("0g"));
    EXPECT_STREQ(hex.peerIdText(), "00ab10");
    const uint8_t other[] = { 0xFF };
    ASSERT_TRUE(hex.setPeerId(other, 1));
    EXPECT_STREQ(hex.peerIdText(), "ff"); // the text form follows a new peer ID
    // Null asks for the ID to be cleared, so it succeeds and the text form goes too.
    ASSERT_TRUE(hex.setPeerIdFromHex(nullptr));
    EXPECT_EQ(hex.peerIdText(), nullptr);
    ASSERT_TRUE(hex.setHostname("host"));
    EXPECT_STREQ(hex.hostname(), "host");
    // A null pointer with a length of 3 has no bytes to copy, so it is refused.
    EXPECT_FALSE(hex.setAncillary(nullptr, 3));
}

} // namespace
} // namespace tapestry
