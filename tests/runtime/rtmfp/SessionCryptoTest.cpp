/*
 * Checks the session cryptography from single answers of an adapter up to complete keyings between
 * two of them. Most of the keying tests go through keying, which passes the initiator's component
 * to the responder and the responder's answer back, and then use roundTrip to send text through
 * the resulting pair. The settings of one end decide what the other end has to send, so the tests
 * vary them per adapter and look at both sessions. Other tests feed damaged packets and components
 * directly and expect a refusal.
 */
#include "FlowHeap.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/Uint256.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using SessionCryptoTest = test::FlowHeapTest;
using Bytes = std::vector<uint8_t>;

// Takes ownership of a block from the runtime allocator: the bytes are copied out and the block is
// freed, so the caller must not use the pointer again.
Bytes taken(uint8_t* block, uint32_t length)
{
    Bytes out(block, block + length);
    tbgc::runtimeFree(block);
    return out;
}

// Both ends of one keying: the initiator's and the responder's session crypto, and the components.
struct Keyed {
    // Both stay null until a keying step fills them, and the destructor releases them, so a keying
    // that stops halfway needs no cleanup in the test.
    SessionCrypto* initiator = nullptr;
    SessionCrypto* responder = nullptr;
    Bytes initiatorComponent;
    Bytes responderComponent;
    // Set by the last step alone, so it stays false wherever the keying stops.
    bool ok = false;

    ~Keyed()
    {
        releaseObject(initiator);
        releaseObject(responder);
    }
};

// a is the initiator and b the responder. A failed assertion here returns from this helper and not
// from the test, so callers have to look at out.ok.
void keying(CryptoAdapter& a, CryptoAdapter& b, Keyed& out)
{
    uint8_t* component = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(a.createInitiatorKeying(&b.certificate(), &out.initiator, &component, &length));
    out.initiatorComponent = taken(component, length);
    // length goes in by value as the size of the initiator's component and comes back through the
    // pointer as the size of the answer. On refusal the early return matters: the block from the
    // first step is already freed and must not be taken again.
    if (!b.createResponderKeying(
            &a.certificate(), out.initiatorComponent.data(), length, &out.responder, &component, &length))
        return;
    out.responderComponent = taken(component, length);
    // The initiator's session exists since the first step but can complete its keys only now, with
    // the responder's component.
    out.ok = a.acceptResponderKeying(&b.certificate(), out.responderComponent.data(), length, out.initiator);
}

// A payload through one end and back out of the other.
Bytes roundTrip(SessionCrypto* from, SessionCrypto* to, const std::string& text, uint32_t* wireLength = nullptr)
{
    Bytes payload(text.begin(), text.end());
    // The buffer gets 15 bytes beyond the length passed to encrypt, the most that padding to a
    // 16-byte block can add.
    payload.resize(payload.size() + 15);
    Bytes wire(text.size() + 64), plain(text.size() + 64);
    uint32_t n = 0, m = 0;
    // The two failures look different to the caller: an empty result means that encryption failed,
    // the single byte 0xEE that decryption refused the packet.
    if (!from->encrypt(payload.data(), static_cast<uint32_t>(text.size()), wire.data(), &n))
        return {};
    if (wireLength)
        *wireLength = n;
    if (!to->decrypt(wire.data(), n, plain.data(), &m))
        return { Bytes { 0xEE } };
    plain.resize(m);
    // decrypt hands the padding back with the payload, so trailing 0xFF bytes are removed. A text
    // that itself ends in 0xFF would therefore not survive this helper.
    while (!plain.empty() && plain.back() == 0xFF)
        plain.pop_back();
    return plain;
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(SessionCryptoTest, AdaptersAndTheirFixedAnswers)
{
    CryptoAdapter one(false, nullptr, nullptr), two(false, nullptr, nullptr), three(true, "host", nullptr);
    EXPECT_FALSE(one.certificate().bytes().equals(&two.certificate().bytes()));
    EXPECT_STRNE(one.identity().peerIdText(), two.identity().peerIdText());
    EXPECT_EQ(one.certificate().canonicalLength(), one.certificate().bytes().length()); // no marker
    // The adapter built with false offers group 2 but not 14, which a later test uses to provoke a
    // refusal.
    EXPECT_TRUE(one.certificate().supportsGroup(2));
    EXPECT_FALSE(one.certificate().supportsGroup(14));
    EXPECT_TRUE(three.certificate().supportsGroup(5));
    EXPECT_STREQ(three.certificate().hostname(), "host");
    EXPECT_TRUE(three.certificate().flags() & Certificate::kAcceptsAncillary);

    uint8_t* signature = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(one.sign(reinterpret_cast<const uint8_t*>("any"), 3, &signature, &length));
    EXPECT_EQ(taken(signature, length), Bytes({ 0x58 }));
    EXPECT_TRUE(one.verifySignature(nullptr, 0, nullptr, 0, nullptr));

    one.releaseCertificate(const_cast<Certificate*>(&one.certificate()));
    // The adapter's own certificate must still be usable after the release call above, so that
    // call may not destroy it.
    EXPECT_EQ(one.compareWithOwnCertificate(&one.certificate()), 0);
    EXPECT_NE(one.compareWithOwnCertificate(&two.certificate()), 0);
    EXPECT_EQ(one.compareWithOwnCertificate(nullptr), -1);
    // A copy belongs to the caller, unlike the own certificate, and is given back through the same
    // release call.
    Certificate* copy = one.copyCertificate(&two.certificate());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(one.certificatesEqual(copy, &two.certificate()));
    EXPECT_FALSE(one.certificatesEqual(copy, nullptr));
    one.releaseCertificate(copy);

    SessionCrypto* standard = one.defaultSessionCrypto();
    ASSERT_NE(standard, nullptr);
    one.releaseSessionCrypto(standard);
    EXPECT_EQ(one.defaultSessionCrypto(), standard);
    // After two requests and one release the count is still 1: the adapter keeps the one
    // reference, and callers merely borrow the object.
    EXPECT_EQ(standard->refCount(), 1);

    // Discriminators and ring positions.
    uint8_t* bytes = nullptr;
    ASSERT_TRUE(one.certificateDiscriminator(&one.certificate(), &bytes, &length));
    Bytes own = taken(bytes, length);
    ASSERT_EQ(own.size(), 34u);
    EXPECT_TRUE(one.isOwnDiscriminator(own.data(), 34));
    // Two adapters made with the same arguments have different certificates, so neither takes the
    // other's discriminator for its own.
    EXPECT_FALSE(two.isOwnDiscriminator(own.data(), 34));
    Uint256 ring, expected;
    ASSERT_TRUE(one.ownRingAddress(&ring));
    uint8_t digest[32];
    // The ring position is the SHA-256 digest of the complete 34-byte discriminator, read as a
    // 256-bit number.
    ASSERT_TRUE(sha256Digest(own.data(), 34, digest));
    expected.fromBytes(digest);
    EXPECT_TRUE(Uint256::equals(ring, expected));
    EXPECT_FALSE(one.ringAddress(nullptr, 0, &ring));
    // Having no identity is a success with a null block and length 0, so there is nothing to free.
    ASSERT_TRUE(one.identityDiscriminator(nullptr, &bytes, &length));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    // Without a buffer the call just tells the size needed, 32 bytes. Without a session there is
    // no nonce and the answer is 0.
    EXPECT_EQ(one.nearNonce(nullptr, 0, standard), 32u);
    EXPECT_EQ(one.nearNonce(nullptr, 0, nullptr), 0u);
}

TEST_F(SessionCryptoTest, DefaultProtectionIsTheChecksum)
{
    CryptoAdapter adapter(false, nullptr, nullptr);
    SessionCrypto* crypto = adapter.defaultSessionCrypto();
    // 13 bytes: one block of checksum, payload and one 0xFF.
    uint8_t payload[13 + 15];
    for (int i = 0; i < 13; ++i)
        payload[i] = static_cast<uint8_t>(i + 1);
    uint8_t wire[32], plain[32];
    uint32_t n = 0, m = 0;
    ASSERT_TRUE(adapter.encrypt(nullptr, payload, 13, wire, &n));
    // 2 bytes of checksum, 13 of payload and 1 of padding make exactly 16, so no further block is
    // added.
    EXPECT_EQ(n, 16u);
    // Decrypted by hand with the default key.
    AesCipher decryptor;
    ASSERT_TRUE(decryptor.setKey(adapter.settings().defaultSessionKey, 0, true));
    uint8_t iv[16] = {}, block[16];
    ASSERT_TRUE(decryptor.cbcDecrypt(iv, wire, 1, block));
    uint8_t padded[14];
    std::memcpy(padded, payload, 13);
    padded[13] = 0xFF;
    // The checksum covers the payload and its padding, 14 bytes here, but not its own field. It is
    // stored with the high byte first.
    uint16_t sum = internetChecksum(padded, 14);
    EXPECT_EQ(block[0], sum >> 8);
    EXPECT_EQ(block[1], sum & 0xFF);
    EXPECT_EQ(Bytes(block + 2, block + 16), Bytes(padded, padded + 14));

    ASSERT_TRUE(crypto->decrypt(wire, n, plain, &m));
    // The decrypted length is 14 and not 13: the receiver gets the padding byte too and has to
    // deal with it itself.
    EXPECT_EQ(Bytes(plain, plain + m), Bytes(padded, padded + 14));
    // A flipped bit fails the checksum; a length that is not whole blocks fails.
    wire[5] ^= 1;
    EXPECT_FALSE(crypto->decrypt(wire, n, plain, &m));
    EXPECT_FALSE(crypto->decrypt(wire, 15, plain, &m));
    EXPECT_FALSE(crypto->decrypt(wire, 0, plain, &m));
}

TEST_F(SessionCryptoTest, KeyingWithDefaultSettingsUsesTheChecksum)
{
    // Covers the four pairings of static and ephemeral keys, since each end may take its public
    // key either from a component or from a certificate.
    for (bool ephemeralA : { false, true }) {
        for (bool ephemeralB : { false, true }) {
            SCOPED_TRACE(std::to_string(ephemeralA) + std::to_string(ephemeralB));
            CryptoAdapter a(ephemeralA, nullptr, nullptr), b(ephemeralB, nullptr, nullptr);
            Keyed keyed;
            keying(a, b, keyed);
            ASSERT_TRUE(keyed.ok);
            KeyComponent answer;
            ASSERT_TRUE(parseKeyComponent(
                keyed.responderComponent.data(), static_cast<uint32_t>(keyed.responderComponent.size()), &answer));
            // Neither end asked for an HMAC or sequence numbers, so the answer announces none and
            // the packets fall back on the checksum.
            EXPECT_EQ(answer.hmacFlags, 0x00);
            EXPECT_EQ(answer.hmacLength, 0u);
            EXPECT_EQ(answer.sequenceFlags, 0x00);
            // A static responder names no group: its key is in its certificate.
            EXPECT_EQ(answer.group, ephemeralB ? 2 : -1);
            EXPECT_EQ(answer.staticKey, false);
            EXPECT_EQ(answer.publicKey != nullptr, ephemeralB);
            EXPECT_FALSE(keyed.initiator->sendsHmac());
            EXPECT_FALSE(keyed.responder->sendsHmac());
            EXPECT_FALSE(keyed.initiator->checksSequence());
            EXPECT_EQ(roundTrip(keyed.initiator, keyed.responder, "hello responder"), textBytes("hello responder"));
            EXPECT_EQ(roundTrip(keyed.responder, keyed.initiator, "hello initiator"), textBytes("hello initiator"));
            // Each end's near nonce is the other's far nonce.
            uint8_t near[32], far[32];
            ASSERT_EQ(a.nearNonce(near, 32, keyed.initiator), 32u);
            ASSERT_EQ(b.farNonce(far, 32, keyed.responder), 32u);
            EXPECT_EQ(Bytes(near, near + 32), Bytes(far, far + 32));
            // The default key does not read session packets.
            EXPECT_EQ(roundTrip(keyed.initiator, a.defaultSessionCrypto(), "x"), Bytes({ 0xEE }));
        }
    }
}

TEST_F(SessionCryptoTest, HmacAndSequenceNumbersOnRequest)
{
    CryptoSettings wantsHmac;
    // Receive mode 1 asks the other end to send. Only a asks, so the HMAC and the numbers are
    // needed from responder to initiator and not the other way.
    wantsHmac.hmacReceiveMode = 1;
    wantsHmac.sequenceReceiveMode = 1;
    CryptoAdapter a(true, nullptr, nullptr, wantsHmac), b(false, nullptr, nullptr);
    Keyed keyed;
    keying(a, b, keyed);
    ASSERT_TRUE(keyed.ok);
    EXPECT_TRUE(keyed.responder->sendsHmac());
    EXPECT_EQ(keyed.responder->modes().hmacSendLength, 10u);
    EXPECT_EQ(keyed.initiator->hmacReceiveLength(), 10u);
    EXPECT_FALSE(keyed.initiator->sendsHmac());
    EXPECT_TRUE(keyed.initiator->checksSequence());
    uint32_t wire = 0;
    EXPECT_EQ(roundTrip(keyed.responder, keyed.initiator, "sealed", &wire), textBytes("sealed"));
    // The six bytes of text fit in one 16-byte block, and the 10-byte MAC follows it.
    EXPECT_EQ(wire, 16u + 10u);
    EXPECT_EQ(roundTrip(keyed.initiator, keyed.responder, "checked"), textBytes("checked"));

    // Numbered packets from the responder: a repeat fails, late ones within 32 of the newest pass.
    std::vector<Bytes> packets;
    for (int i = 0; i < 45; ++i) {
        Bytes payload(20, static_cast<uint8_t>(i));
        Bytes out(64);
        uint32_t n = 0;
        // Only 5 of the 20 bytes are payload; the other 15 are room for padding.
        ASSERT_TRUE(keyed.responder->encrypt(payload.data(), 5, out.data(), &n));
        out.resize(n);
        packets.push_back(out);
    }
    auto deliver = [&](int i) {
        uint8_t plain[64];
        uint32_t m = 0;
        Bytes& p = packets[i];
        return keyed.initiator->decrypt(p.data(), static_cast<uint32_t>(p.size()), plain, &m);
    };
    // Packet i carries number i + 1 ("sealed" was 0).
    EXPECT_TRUE(deliver(42)); // 43: two ranges, so 0 to 11 now count as received
    EXPECT_FALSE(deliver(0)); // 1
    EXPECT_TRUE(deliver(19)); // 20
    EXPECT_FALSE(deliver(19)); // a repeat
    EXPECT_TRUE(deliver(44)); // 45: 0 to 13
    EXPECT_FALSE(deliver(12)); // 13
    EXPECT_TRUE(deliver(13)); // 14
    // A tampered MAC fails without touching the window.
    packets[30].back() ^= 1;
    EXPECT_FALSE(deliver(30));
    packets[30].back() ^= 1;
    // Packet 30 carries number 31. Had the tampered copy been recorded as received, the restored
    // one would now fail as a repeat.
    EXPECT_TRUE(deliver(30));
}

TEST_F(SessionCryptoTest, ComponentsThatCannotAgreeOrParse)
{
    // The responder requires HMAC, the initiator never sends it.
    CryptoSettings never, require;
    // Mode 2 is the strict end of both settings: never send on the one side, require on the other.
    // Together they leave no common ground, so the keying must fail instead of going on without
    // the HMAC.
    never.hmacSendMode = 2;
    require.hmacReceiveMode = 2;
    {
        CryptoAdapter a(true, nullptr, nullptr, never), b(true, nullptr, nullptr, require);
        Keyed keyed;
        keying(a, b, keyed);
        EXPECT_FALSE(keyed.ok);
        // The responder sees the conflict when it reads the initiator's component, so no session
        // is made on its side.
        EXPECT_EQ(keyed.responder, nullptr);
    }
    // Sequence numbers required by the initiator from a responder that never sends them.
    CryptoSettings sequenceNever, sequenceRequire;
    sequenceNever.sequenceSendMode = 2;
    sequenceRequire.sequenceReceiveMode = 2;
    {
        CryptoAdapter a(true, nullptr, nullptr, sequenceRequire), b(true, nullptr, nullptr, sequenceNever);
        Keyed keyed;
        keying(a, b, keyed);
        EXPECT_FALSE(keyed.ok);
    }
    // Ephemeral groups: the preferred one when both offer it.
    CryptoSettings prefers14;
    prefers14.preferredGroup = 14;
    {
        CryptoAdapter a(true, nullptr, nullptr, prefers14), b(true, nullptr, nullptr);
        Keyed keyed;
        keying(a, b, keyed);
        ASSERT_TRUE(keyed.ok);
        // With default settings two ephemeral ends settle on group 2, so 14 shows that the
        // preference took effect.
        EXPECT_EQ(keyed.responder->group(), 14);
        EXPECT_EQ(roundTrip(keyed.initiator, keyed.responder, "2048"), textBytes("2048"));
    }

    const Bytes invalid[] = {
        { 0x03, 0x1a, 0x02, 0x28 }, // flags 0x02 with length 40
        { 0x03, 0x1a, 0x00, 0x05 }, // a length without a send flag
        { 0x03, 0x1a, 0x04, 0x03 }, // too short an HMAC
        { 0x01, 0x1a },
        { 0x01, 0x1e },
        { 0x02, 0x1d, 0x03 }, // unknown group
        { 0x02, 0x1d, 0x02, 0x02, 0x1d, 0x02 }, // a second group
        { 0x04, 0x0d, 0x02 },
    };
    // One bad part must fail the component as a whole; the parser may not skip it and accept the
    // rest.
    for (const Bytes& component : invalid) {
        KeyComponent parsed;
        EXPECT_FALSE(parseKeyComponent(component.data(), static_cast<uint32_t>(component.size()), &parsed));
    }
    KeyComponent parsed;
    const Bytes fine = { 0x03, 0x1a, 0x02, 0x0a, 0x02, 0x1e, 0x02, 0x02, 0x77, 0x01 };
    ASSERT_TRUE(parseKeyComponent(fine.data(), static_cast<uint32_t>(fine.size()), &parsed));
    EXPECT_EQ(parsed.hmacLength, 10u);
    EXPECT_EQ(parsed.sequenceFlags, 0x02);
    // -1 says that no ephemeral group was named. The component is still well formed, and is
    // therefore reused below, where the responder refuses it for that reason.
    EXPECT_EQ(parsed.group, -1);

    // A responder refuses a component that names no group or a group its certificate lacks.
    CryptoAdapter a(true, nullptr, nullptr), b(false, nullptr, nullptr);
    SessionCrypto* crypto = nullptr;
    uint8_t* out = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(b.createResponderKeying(
        &a.certificate(), fine.data(), static_cast<uint32_t>(fine.size()), &crypto, &out, &length));
    const Bytes group14 = { 0x04, 0x0d, 0x0e, 0x01, 0x02 };
    // b has a static key, and its certificate offers no group 14, as the first test shows.
    EXPECT_FALSE(b.createResponderKeying(&a.certificate(), group14.data(), 5, &crypto, &out, &length));
    // A weak public key is refused by the exchange.
    const Bytes weak = { 0x04, 0x0d, 0x02, 0x00, 0x01 };
    // The public key here is the number 1. Any power of 1 is 1, so the shared secret would be
    // known without either private key.
    EXPECT_FALSE(b.createResponderKeying(&a.certificate(), weak.data(), 5, &crypto, &out, &length));
    // None of the three refusals may leave a session behind; nothing here would release it.
    EXPECT_EQ(crypto, nullptr);
}

} // namespace
} // namespace tapestry
