/*
 * Checks DhContext against a hand-worked small group and against OpenSSL, then tests BigInteger
 * arithmetic directly. An exchange sets the group first, then a private key, and then asks for the
 * public key or computes a secret from the peer's public value. Results come back as a pointer
 * with a separate length, so small helpers copy them into vectors that can be compared whole. The
 * fixture sets up the process-wide heap before each test and destroys it afterwards.
 */
#include "runtime/rtmfp/DhContext.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/FlowCrypto.h"

#include <openssl/bn.h>
#include <openssl/dh.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using DhContextTest = test::FlowHeapTest;
using Bytes = std::vector<uint8_t>;

// Gives the shortest big-endian form, with no leading zero bytes; a value of zero gives an empty
// vector. Expected values built this way match only results that are stripped too.
Bytes bytesOf(const BIGNUM* value)
{
    Bytes out(BN_num_bytes(value));
    BN_bn2bin(value, out.data());
    return out;
}

// Any size other than 1024 selects the 2048-bit prime. Passing null makes OpenSSL allocate the
// number, so it is freed here after the copy.
Bytes modpPrime(int bits)
{
    BIGNUM* p = bits == 1024 ? BN_get_rfc2409_prime_1024(nullptr) : BN_get_rfc3526_prime_2048(nullptr);
    Bytes out = bytesOf(p);
    BN_free(p);
    return out;
}

// A null pointer and a zero length both give an empty vector, so callers that must tell them apart
// check the pointer themselves.
Bytes view(const uint8_t* bytes, uint32_t n) { return bytes ? Bytes(bytes, bytes + n) : Bytes(); }

// A result and its length, read in that order.
template <typename Read> Bytes result(Read read)
{
    uint32_t n = 0;
    // The call needs its own statement: as arguments of one call, the pointer and n could be
    // evaluated in either order, and n might be read while still 0.
    const uint8_t* bytes = read(&n);
    return view(bytes, n);
}

// OpenSSL's own exchange on the same group and keys, as the oracle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Bytes opensslSecret(const Bytes& prime, const Bytes& privateKey, const Bytes& peerPublic)
{
    DH* dh = DH_new();
    BIGNUM* p = BN_bin2bn(prime.data(), static_cast<int>(prime.size()), nullptr);
    BIGNUM* g = BN_new();
    BN_set_word(g, 2);
    // The set0 calls hand p, g and the private key to dh, so DH_free releases them. The peer value
    // y stays with this function and is freed separately.
    DH_set0_pqg(dh, p, nullptr, g);
    DH_set0_key(dh, nullptr, BN_bin2bn(privateKey.data(), static_cast<int>(privateKey.size()), nullptr));
    BIGNUM* y = BN_bin2bn(peerPublic.data(), static_cast<int>(peerPublic.size()), nullptr);
    Bytes secret(DH_size(dh));
    int n = DH_compute_key(secret.data(), y, dh);
    // DH_compute_key returns the length without leading zero bytes, or -1 on failure, which
    // becomes an empty secret here.
    secret.resize(n > 0 ? n : 0);
    BN_free(y);
    DH_free(dh);
    return secret;
}
#pragma GCC diagnostic pop

TEST_F(DhContextTest, SmallGroupAndInputRules)
{
    DhContext dh;
    uint32_t length = 0;
    EXPECT_FALSE(dh.setGenerator(1));
    ASSERT_TRUE(dh.setGenerator(5));
    const uint8_t p[] = { 23 };
    EXPECT_FALSE(dh.setPrime(p, 0));
    ASSERT_TRUE(dh.setPrime(p, 1));
    EXPECT_EQ(dh.publicKey(&length), nullptr); // no private key yet
    EXPECT_FALSE(dh.generatePrivateKey(0, nullptr));
    const uint8_t x[] = { 6 };
    ASSERT_TRUE(dh.setPrivateKey(x, 1));
    // With p = 23, g = 5 and x = 6, the public key is 5^6 = 15625 = 679 x 23 + 8, so a single byte
    // 8.
    EXPECT_EQ(result([&](uint32_t* n) { return dh.publicKey(n); }), Bytes({ 8 }));
    // Having both keys is not enough: a secret exists only after computeSharedSecret has accepted
    // a peer value.
    EXPECT_EQ(dh.sharedSecret(&length), nullptr);
}

TEST_F(DhContextTest, SecretsMatchOpensslOnTheModpGroups)
{
    RandomSource random;
    for (int bits : { 1024, 2048 }) {
        SCOPED_TRACE(bits);
        Bytes prime = modpPrime(bits);
        DhContext a, b;
        for (DhContext* side : { &a, &b }) {
            ASSERT_TRUE(side->setGenerator(2));
            ASSERT_TRUE(side->setPrime(prime.data(), static_cast<uint32_t>(prime.size())));
            ASSERT_TRUE(side->generatePrivateKey(static_cast<uint32_t>(prime.size()), &random));
        }
        // Both public keys are copied out before any secret is computed. The copy of a's key is
        // used again below, after b has changed its private key.
        Bytes aPublic = result([&](uint32_t* n) { return a.publicKey(n); });
        Bytes bPublic = result([&](uint32_t* n) { return b.publicKey(n); });
        auto aLength = static_cast<uint32_t>(aPublic.size());
        auto bLength = static_cast<uint32_t>(bPublic.size());
        ASSERT_FALSE(aPublic.empty());
        ASSERT_FALSE(bPublic.empty());
        ASSERT_TRUE(a.computeSharedSecret(bPublic.data(), bLength));
        ASSERT_TRUE(b.computeSharedSecret(aPublic.data(), aLength));
        uint32_t n = 0;
        Bytes aSecret = result([&](uint32_t* m) { return a.sharedSecret(m); });
        Bytes bSecret = result([&](uint32_t* m) { return b.sharedSecret(m); });
        // Each side raises the other's public key to its own private key, so both reach g^(ab) mod
        // p.
        EXPECT_EQ(aSecret, bSecret);

        // The same private key through OpenSSL's exchange. The private key is what generatePrivateKey
        // drew: the public key is recomputed from it by OpenSSL to confirm both.
        BIGNUM* p = BN_bin2bn(prime.data(), static_cast<int>(prime.size()), nullptr);
        BIGNUM* g = BN_new();
        BN_set_word(g, 2);
        BN_CTX* context = BN_CTX_new();
        BIGNUM* check = BN_new();
        // b now gets a private key whose bytes the test holds, so that OpenSSL can repeat the
        // calculation with the same exponent.
        Bytes bPrivate(prime.size());
        RandomSource().fill(bPrivate.data(), static_cast<uint32_t>(bPrivate.size()));
        ASSERT_TRUE(b.setPrivateKey(bPrivate.data(), static_cast<uint32_t>(bPrivate.size())));
        EXPECT_EQ(b.sharedSecret(&n), nullptr); // a new key drops the old secret
        BIGNUM* x = BN_bin2bn(bPrivate.data(), static_cast<int>(bPrivate.size()), nullptr);
        BN_mod_exp(check, g, x, p, context);
        EXPECT_EQ(result([&](uint32_t* m) { return b.publicKey(m); }), bytesOf(check));
        // a has kept its key, so aPublic is still its public value and only b's half of the
        // exchange has to be redone.
        ASSERT_TRUE(b.computeSharedSecret(aPublic.data(), aLength));
        EXPECT_EQ(result([&](uint32_t* m) { return b.sharedSecret(m); }), opensslSecret(prime, bPrivate, aPublic));
        BN_free(x);
        BN_free(check);
        BN_CTX_free(context);
        BN_free(g);
        BN_free(p);
    }
}

// A public key below 2^1016 fits in 127 bytes. With this prime about one key in 256 is that short,
// so 5000 attempts leave ample room to meet one, and the fixed seed makes each run try the same
// keys.
TEST_F(DhContextTest, ResultsHaveNoLeadingZeroBytes)
{
    Bytes prime = modpPrime(1024);
    DhContext dh;
    ASSERT_TRUE(dh.setGenerator(2));
    ASSERT_TRUE(dh.setPrime(prime.data(), 128));
    ParkMillerGenerator generator(217);
    bool found = false;
    for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
        Bytes x(128);
        for (auto& b : x)
            b = static_cast<uint8_t>(generator.next());
        ASSERT_TRUE(dh.setPrivateKey(x.data(), 128));
        uint32_t length = 0;
        const uint8_t* y = dh.publicKey(&length);
        ASSERT_NE(y, nullptr);
        // Checked on each attempt, so a full-length key must not start with a zero byte either.
        ASSERT_NE(y[0], 0);
        found = length == 127;
    }
    EXPECT_TRUE(found);
}

TEST_F(DhContextTest, RefusesWeakPeerValues)
{
    Bytes prime = modpPrime(1024);
    DhContext dh;
    ASSERT_TRUE(dh.setPrime(prime.data(), 128));
    Bytes x(128, 0x5A);
    ASSERT_TRUE(dh.setPrivateKey(x.data(), 128));
    Bytes pMinusOne = prime;
    // The prime is odd, so its last byte is at least 1 and the subtraction needs no borrow.
    pMinusOne.back() -= 1;
    Bytes twoTo100(13, 0);
    // 0x10 is bit 4 of the top byte, above twelve more bytes: 12 x 8 + 4 = 100.
    twoTo100[0] = 0x10;
    Bytes twoTo40Minus1 = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    Bytes padded = { 0, 0, 0, 1 };
    // The values 1 and p - 1 could only give a secret of 1 or p - 1, and 0 or p only 0. 2^100 has
    // a single one bit, and 2^40 - 1 has no zero bits once leading zeros are dropped.
    const std::vector<Bytes> refused = { { 1 }, pMinusOne, { 0 }, Bytes(), prime, twoTo100, twoTo40Minus1, padded };
    for (const Bytes& y : refused) {
        EXPECT_FALSE(dh.computeSharedSecret(y.data(), static_cast<uint32_t>(y.size())));
        uint32_t n = 0;
        EXPECT_EQ(dh.sharedSecret(&n), nullptr);
    }
    // Sixteen of each bit value, with leading zero bytes not counted.
    Bytes enough = { 0, 0, 0xFF, 0xFF, 0, 0 };
    EXPECT_TRUE(DhContext::hasEnoughBitsOfEach(enough.data(), 6));
    Bytes short1 = { 0, 0, 0x7F, 0xFF, 0, 0 }; // 15 ones
    EXPECT_FALSE(DhContext::hasEnoughBitsOfEach(short1.data(), 6));
    Bytes short0 = { 0x01, 0xFF, 0xFF, 0, 0x01 }; // 15 zeros: the seven leading zero bits do not count
    EXPECT_FALSE(DhContext::hasEnoughBitsOfEach(short0.data(), 5));
    Bytes good = { 0x01, 0xFF, 0xFF, 0, 0 };
    EXPECT_TRUE(DhContext::hasEnoughBitsOfEach(good.data(), 5));
    EXPECT_TRUE(dh.computeSharedSecret(enough.data(), 6));
    // A secret lost to a refused value is gone.
    EXPECT_FALSE(dh.computeSharedSecret(twoTo100.data(), 13));
    uint32_t n = 0;
    EXPECT_EQ(dh.sharedSecret(&n), nullptr);
}

TEST_F(DhContextTest, BigIntegerErrorsAndArithmetic)
{
    BigInteger a, b, r;
    ASSERT_EQ(a.setSmall(1000), BigInteger::kOk);
    ASSERT_EQ(b.setSmall(-7), BigInteger::kOk);
    EXPECT_EQ(a.compare(b), 1);
    EXPECT_EQ(a.compareMagnitude(b), 1);
    EXPECT_EQ(r.add(a, b), BigInteger::kOk);
    EXPECT_EQ(r.compareSmall(993), 0);
    EXPECT_EQ(r.subtract(b, a), BigInteger::kOk);
    EXPECT_EQ(r.compareSmall(-1007), 0);
    // Signs are ignored here: 7 - 1000 would be negative, which is reported as an error, while the
    // reverse order gives 993.
    EXPECT_EQ(r.subtractMagnitudes(b, a), BigInteger::kNegativeResult);
    EXPECT_EQ(r.subtractMagnitudes(a, b), BigInteger::kOk);
    EXPECT_EQ(r.compareSmall(993), 0);
    EXPECT_EQ(r.addMagnitudes(a, b), BigInteger::kOk);
    EXPECT_EQ(r.compareSmall(1007), 0);
    // The remainder takes the range of the modulus, not the sign of the dividend: -7 mod 1000 is
    // 993.
    EXPECT_EQ(r.modulo(b, a), BigInteger::kOk);
    EXPECT_EQ(r.compareSmall(993), 0);
    BigInteger zero;
    EXPECT_TRUE(zero.isZero());
    EXPECT_EQ(r.modulo(a, zero), BigInteger::kDivisionByZero);
    EXPECT_EQ(r.modularExponent(a, a, a), BigInteger::kBadModulus); // even
    EXPECT_EQ(r.modularExponent(a, a, b), BigInteger::kBadModulus); // negative
    EXPECT_EQ(r.multiplyLimb(a, 0xFFFFFFFFu), BigInteger::kOk);
    // The product is 4294967295000, between 2^41 and 2^42, so it needs 42 bits and therefore 6
    // bytes.
    EXPECT_EQ(r.bitLength(), 42u);
    ASSERT_EQ(r.shiftLeft(100), BigInteger::kOk);
    ASSERT_EQ(r.shiftRight(100), BigInteger::kOk);
    uint8_t out[8] = { 0xEE, 0xEE };
    uint32_t n = 2;
    // A buffer that is too small is refused, and n then reports the size needed.
    EXPECT_EQ(r.writeBigEndian(out, &n), BigInteger::kBufferTooSmall);
    EXPECT_EQ(n, 6u);
    n = 8;
    ASSERT_EQ(r.writeBigEndian(out, &n), BigInteger::kOk);
    // The number is right-aligned in the 8 bytes offered. The two leading zeros must have been
    // written, because those bytes held 0xEE before.
    EXPECT_EQ(view(out, 8), Bytes({ 0, 0, 0x03, 0xE7, 0xFF, 0xFF, 0xFC, 0x18 })); // 1000 x (2^32 - 1)
    const uint8_t padded[] = { 0, 0, 0x01, 0x00 };
    ASSERT_EQ(r.readBigEndian(padded, 4), BigInteger::kOk);
    EXPECT_EQ(r.compareSmall(256), 0);
}

} // namespace
} // namespace tapestry
