#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

struct bignum_st;

namespace tapestry {

class RandomSource;

// A signed integer of any size over OpenSSL's big numbers, with the operations the key exchange
// needs. Each operation returns 0 or one of the error codes below.
class BigInteger {
public:
    enum Error : int {
        kOk = 0,
        kNoMemory = 1,
        kBadModulus = 4, // modular exponentiation by a negative or even modulus
        kBufferTooSmall = 6, // the size needed is stored in the length
        kNegativeResult = 8, // a larger magnitude subtracted from a smaller one
        kDivisionByZero = 10,
        kFailed = 12, // the arithmetic itself failed
    };

    BigInteger();
    ~BigInteger();
    BigInteger(const BigInteger&) = delete;
    BigInteger& operator=(const BigInteger&) = delete;

    // Ensures room for n 32-bit limbs; the value is unchanged.
    int grow(int32_t n);
    int setSmall(int32_t value);
    // Leading zero bytes are ignored; n = 0 reads 0.
    int readBigEndian(const uint8_t* bytes, uint32_t n);
    // Right-aligned into *n bytes, zero-filled in front; kBufferTooSmall with *n the size needed
    // when it does not fit. The magnitude is written.
    int writeBigEndian(uint8_t* bytes, uint32_t* n) const;
    uint32_t bitLength() const;
    // -1, 0 or 1.
    int compare(const BigInteger& other) const;
    int compareMagnitude(const BigInteger& other) const;
    int compareSmall(int32_t value) const;
    bool isNegative() const;
    bool isZero() const;

    // this = a op b (signed); the magnitude forms work on absolute values and give a
    // non-negative result.
    int add(const BigInteger& a, const BigInteger& b);
    int subtract(const BigInteger& a, const BigInteger& b);
    int addMagnitudes(const BigInteger& a, const BigInteger& b);
    int subtractMagnitudes(const BigInteger& a, const BigInteger& b);
    int multiplyLimb(const BigInteger& a, uint32_t limb);
    int shiftLeft(uint32_t bits);
    int shiftRight(uint32_t bits);
    // this = a mod b in [0, |b|).
    int modulo(const BigInteger& a, const BigInteger& b);
    // this = a^e mod n, constant-time in the exponent; n must be positive and odd.
    int modularExponent(const BigInteger& a, const BigInteger& e, const BigInteger& n);

private:
    bignum_st* m_value;
};

// One side of a finite-field Diffie-Hellman exchange: the group (generator, prime), the private
// key, and the public key and shared secret derived from them, both in minimal big-endian form (no
// leading zero bytes, so they may be shorter than the prime). Changing an input invalidates both.
class DhContext : public RefCountedObject {
public:
    DhContext() = default;
    ~DhContext() override;

    // g >= 2.
    bool setGenerator(int32_t g);
    bool setPrime(const uint8_t* bytes, uint32_t n);
    bool setPrivateKey(const uint8_t* bytes, uint32_t n);
    // n random bytes as the private key.
    bool generatePrivateKey(uint32_t n, RandomSource* random);
    // g^x mod p, computed on first use; null until the generator, the prime and the private key
    // are set.
    const uint8_t* publicKey(uint32_t* outLength);
    // Validates the peer's value and computes y^x mod p. A value outside (1, p - 1), or with fewer
    // than 16 one bits or 16 zero bits among its significant bits, is refused.
    bool computeSharedSecret(const uint8_t* peerPublic, uint32_t n);
    const uint8_t* sharedSecret(uint32_t* outLength) const;

    // Whether a peer's public value passes the bit-count test (the range test needs the prime).
    static bool hasEnoughBitsOfEach(const uint8_t* bytes, uint32_t n);

private:
    enum : uint8_t { kGenerator = 1, kPrime = 2, kPrivateKey = 4, kPublicValid = 8, kSecretValid = 16 };
    bool setBytes(DataBuffer& buffer, const uint8_t* bytes, uint32_t n);
    static bool storeMinimal(const BigInteger& value, DataBuffer& out);

    int32_t m_generator = 0;
    DataBuffer m_prime;
    DataBuffer m_privateKey;
    DataBuffer m_publicKey;
    DataBuffer m_secret;
    uint8_t m_flags = 0;
};

} // namespace tapestry
