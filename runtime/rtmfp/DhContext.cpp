/*
 * Wraps OpenSSL's big numbers and builds one side of a Diffie-Hellman exchange on them. The
 * context keeps its inputs as bytes and turns them into numbers only while a result is computed.
 * Flag bits record which inputs are present and which results still match them, so setting an
 * input drops both derived results. The public key is computed on demand and kept, while the
 * shared secret needs a call with the peer's value before it can be read.
 */
#include "runtime/rtmfp/DhContext.h"

#include "runtime/rtmfp/FlowCrypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <climits>
#include <memory>

namespace tapestry {

// --- BigInteger ---

BigInteger::BigInteger()
    : m_value(BN_secure_new())
{
    // Any of these numbers may hold a private exponent, so each is marked for OpenSSL's
    // constant-time code paths where a routine has one.
    if (m_value)
        BN_set_flags(m_value, BN_FLG_CONSTTIME);
}

// BN_clear_free zeroes the digits before freeing them and accepts null, so a failed allocation
// needs no check here.
BigInteger::~BigInteger() { BN_clear_free(m_value); }

namespace {

struct ScratchDeleter {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using Scratch = std::unique_ptr<BN_CTX, ScratchDeleter>;

} // namespace

int BigInteger::grow(int32_t n)
{
    if (!m_value)
        return kNoMemory;
    if (n <= 0)
        return kOk;
    // OpenSSL's numbers grow as the arithmetic needs; there is nothing to reserve ahead.
    return kOk;
}

int BigInteger::setSmall(int32_t value)
{
    if (!m_value)
        return kNoMemory;
    // Widened before negating, because the negation of the smallest int32_t does not fit in 32
    // bits: -2147483648 gives the magnitude 2147483648.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    if (BN_set_word(m_value, magnitude) != 1)
        return kNoMemory;
    // BN_set_word leaves the number non-negative, so the sign has to be set after it.
    BN_set_negative(m_value, value < 0);
    return kOk;
}

int BigInteger::readBigEndian(const uint8_t* bytes, uint32_t n)
{
    if (!m_value || (!bytes && n) || n > INT_MAX)
        return kFailed;
    if (n == 0)
        return BN_zero(m_value), kOk;
    return BN_bin2bn(bytes, static_cast<int>(n), m_value) ? kOk : kNoMemory;
}

// On success *n stays as the caller gave it and is not reduced to the bytes needed. The value 300
// with *n = 4 writes 00 00 01 2C; with *n = 1 it writes nothing and sets *n to 2.
int BigInteger::writeBigEndian(uint8_t* bytes, uint32_t* n) const
{
    if (!m_value || !n)
        return kFailed;
    auto needed = static_cast<uint32_t>(BN_num_bytes(m_value));
    if (*n < needed) {
        *n = needed;
        return kBufferTooSmall;
    }
    // Reached only for the value 0, which needs no bytes, so a null pointer is accepted here.
    if (*n == 0)
        return kOk;
    if (!bytes || *n > INT_MAX || BN_bn2binpad(m_value, bytes, static_cast<int>(*n)) < 0)
        return kFailed;
    return kOk;
}

uint32_t BigInteger::bitLength() const { return m_value ? static_cast<uint32_t>(BN_num_bits(m_value)) : 0; }

int BigInteger::compare(const BigInteger& other) const { return BN_cmp(m_value, other.m_value); }

int BigInteger::compareMagnitude(const BigInteger& other) const { return BN_ucmp(m_value, other.m_value); }

int BigInteger::compareSmall(int32_t value) const
{
    BigInteger small;
    if (small.setSmall(value) != kOk)
        return 0;
    return compare(small);
}

bool BigInteger::isNegative() const { return BN_is_negative(m_value) != 0; }

bool BigInteger::isZero() const { return BN_is_zero(m_value) != 0; }

int BigInteger::add(const BigInteger& a, const BigInteger& b)
{
    return BN_add(m_value, a.m_value, b.m_value) == 1 ? kOk : kNoMemory;
}

int BigInteger::subtract(const BigInteger& a, const BigInteger& b)
{
    return BN_sub(m_value, a.m_value, b.m_value) == 1 ? kOk : kNoMemory;
}

int BigInteger::addMagnitudes(const BigInteger& a, const BigInteger& b)
{
    return BN_uadd(m_value, a.m_value, b.m_value) == 1 ? kOk : kNoMemory;
}

int BigInteger::subtractMagnitudes(const BigInteger& a, const BigInteger& b)
{
    // Compared first so that a negative result gets its own code instead of being reported as a
    // lack of memory.
    if (BN_ucmp(a.m_value, b.m_value) < 0)
        return kNegativeResult;
    return BN_usub(m_value, a.m_value, b.m_value) == 1 ? kOk : kNoMemory;
}

int BigInteger::multiplyLimb(const BigInteger& a, uint32_t limb)
{
    // BN_mul_word multiplies in place, so a is copied first and stays unchanged unless it is this
    // same object.
    if (this != &a && !BN_copy(m_value, a.m_value))
        return kNoMemory;
    return BN_mul_word(m_value, limb) == 1 ? kOk : kNoMemory;
}

int BigInteger::shiftLeft(uint32_t bits)
{
    if (bits > INT_MAX)
        return kFailed;
    return BN_lshift(m_value, m_value, static_cast<int>(bits)) == 1 ? kOk : kNoMemory;
}

int BigInteger::shiftRight(uint32_t bits)
{
    if (bits > INT_MAX)
        return kFailed;
    return BN_rshift(m_value, m_value, static_cast<int>(bits)) == 1 ? kOk : kNoMemory;
}

int BigInteger::modulo(const BigInteger& a, const BigInteger& b)
{
    if (BN_is_zero(b.m_value))
        return kDivisionByZero;
    Scratch context(BN_CTX_secure_new());
    if (!context)
        return kNoMemory;
    return BN_nnmod(m_value, a.m_value, b.m_value, context.get()) == 1 ? kOk : kNoMemory;
}

int BigInteger::modularExponent(const BigInteger& a, const BigInteger& e, const BigInteger& n)
{
    // Montgomery multiplication works only with an odd modulus. Zero counts as even, so it is
    // refused here too and never reaches the reduction below.
    if (BN_is_negative(n.m_value) || !BN_is_odd(n.m_value))
        return kBadModulus;
    Scratch context(BN_CTX_secure_new());
    if (!context)
        return kNoMemory;
    // A negative exponent has no meaning here.
    if (BN_is_negative(e.m_value))
        return kFailed;
    // The base is reduced into [0, n) in a number of its own, which leaves a untouched and also
    // turns a negative base into its non-negative residue.
    BigInteger base;
    if (base.modulo(a, n) != kOk)
        return kNoMemory;
    return BN_mod_exp_mont_consttime(m_value, base.m_value, e.m_value, n.m_value, context.get(), nullptr) == 1
        ? kOk
        : kFailed;
}

// --- DhContext ---

namespace {

void wipe(DataBuffer& buffer)
{
    // The bytes are cleared before the length is dropped, because a shorter length keeps the
    // storage and the old contents would stay in it. OPENSSL_cleanse is used since a plain memset
    // may be optimised away.
    if (buffer.data() && buffer.length())
        OPENSSL_cleanse(buffer.data(), buffer.length());
    buffer.setLength(0);
}

} // namespace

DhContext::~DhContext()
{
    wipe(m_privateKey);
    wipe(m_secret);
}

bool DhContext::setGenerator(int32_t g)
{
    if (g < 2)
        return false;
    m_generator = g;
    // Both results depend on the group, so they are marked stale; their bytes stay in the buffers
    // until the next computation replaces them.
    m_flags = static_cast<uint8_t>((m_flags | kGenerator) & ~(kPublicValid | kSecretValid));
    return true;
}

// The old contents are wiped before the copy, so bytes must not point into the same buffer. Null
// bytes leave the buffer empty and return false.
bool DhContext::setBytes(DataBuffer& buffer, const uint8_t* bytes, uint32_t n)
{
    wipe(buffer);
    return bytes && buffer.append(bytes, n);
}

bool DhContext::setPrime(const uint8_t* bytes, uint32_t n)
{
    // An empty prime is refused before anything changes, so the former one stays in use. A null
    // pointer or a failed copy, by contrast, leaves the context without a prime.
    if (n == 0)
        return false;
    m_flags &= static_cast<uint8_t>(~(kPrime | kPublicValid | kSecretValid));
    if (setBytes(m_prime, bytes, n))
        m_flags |= kPrime;
    return (m_flags & kPrime) != 0;
}

bool DhContext::setPrivateKey(const uint8_t* bytes, uint32_t n)
{
    if (n == 0)
        return false;
    m_flags &= static_cast<uint8_t>(~(kPrivateKey | kPublicValid | kSecretValid));
    if (setBytes(m_privateKey, bytes, n))
        m_flags |= kPrivateKey;
    return (m_flags & kPrivateKey) != 0;
}

bool DhContext::generatePrivateKey(uint32_t n, RandomSource* random)
{
    if (n == 0 || !random)
        return false;
    m_flags &= static_cast<uint8_t>(~(kPrivateKey | kPublicValid | kSecretValid));
    wipe(m_privateKey);
    if (!m_privateKey.setLength(n))
        return false;
    // The flag is set only after a complete fill. On failure the buffer is wiped, since it may
    // hold a partly written key.
    if (random->fill(m_privateKey.data(), n))
        m_flags |= kPrivateKey;
    else
        wipe(m_privateKey);
    return (m_flags & kPrivateKey) != 0;
}

bool DhContext::storeMinimal(const BigInteger& value, DataBuffer& out)
{
    wipe(out);
    uint32_t size = 0;
    // Asking with a size of 0 only measures: 300 answers kBufferTooSmall and sets size to 2. The
    // value 0 answers kOk with size 0 and is stored as an empty buffer.
    int status = value.writeBigEndian(nullptr, &size);
    if (status != BigInteger::kOk && status != BigInteger::kBufferTooSmall)
        return false;
    if (!out.setLength(size))
        return false;
    uint32_t written = size;
    if (size && value.writeBigEndian(out.data(), &written) != BigInteger::kOk) {
        wipe(out);
        return false;
    }
    return written == size;
}

const uint8_t* DhContext::publicKey(uint32_t* outLength)
{
    const uint8_t kInputs = kGenerator | kPrime | kPrivateKey;
    if ((m_flags & kInputs) != kInputs)
        return nullptr;
    // Each step returns 0 on success, so the chain stops at the first failure and the valid flag
    // stays clear, which makes the next call try again. With g = 2, x = 5 and p = 23 the result is
    // 32 mod 23 = 9. The returned pointer refers to the context's own buffer.
    if (!(m_flags & kPublicValid)) {
        BigInteger g, p, x, y;
        if (g.setSmall(m_generator) || p.readBigEndian(m_prime.data(), m_prime.length())
            || x.readBigEndian(m_privateKey.data(), m_privateKey.length()) || y.modularExponent(g, x, p)
            || !storeMinimal(y, m_publicKey))
            return nullptr;
        m_flags |= kPublicValid;
    }
    if (outLength)
        *outLength = m_publicKey.length();
    return m_publicKey.data();
}

bool DhContext::hasEnoughBitsOfEach(const uint8_t* bytes, uint32_t n)
{
    uint32_t ones = 0, zeros = 0;
    bool significant = false;
    for (uint32_t i = 0; i < n; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            bool set = (bytes[i] >> bit) & 1;
            // Zeros ahead of the highest one bit are padding and do not count. FF FF 00 00 passes
            // with 16 of each, while 00 00 FF FF has 16 ones and no zeros and fails.
            if (!significant && !set)
                continue;
            significant = true;
            set ? ++ones : ++zeros;
            if (ones >= 16 && zeros >= 16)
                return true;
        }
    }
    return false;
}

// The peer values 0, 1 and p - 1 are refused because their powers are confined to 0, 1 and p - 1
// whatever the private key is. An empty value reads as 0 and fails the same range test. The
// generator is not needed here.
bool DhContext::computeSharedSecret(const uint8_t* peerPublic, uint32_t n)
{
    // The former secret goes first, so after any failure sharedSecret returns null rather than a
    // result for an earlier peer.
    m_flags &= static_cast<uint8_t>(~kSecretValid);
    wipe(m_secret);
    const uint8_t kInputs = kPrime | kPrivateKey;
    if ((m_flags & kInputs) != kInputs || (!peerPublic && n))
        return false;
    BigInteger p, x, y, pMinusOne, one, s;
    if (p.readBigEndian(m_prime.data(), m_prime.length()) || x.readBigEndian(m_privateKey.data(), m_privateKey.length())
        || y.readBigEndian(peerPublic, n) || one.setSmall(1) || pMinusOne.subtract(p, one))
        return false;
    // 1 < y < p - 1, and enough of both bit values.
    if (y.compare(one) <= 0 || y.compare(pMinusOne) >= 0 || !hasEnoughBitsOfEach(peerPublic, n))
        return false;
    if (s.modularExponent(y, x, p) || !storeMinimal(s, m_secret)) {
        wipe(m_secret);
        return false;
    }
    m_flags |= kSecretValid;
    return true;
}

const uint8_t* DhContext::sharedSecret(uint32_t* outLength) const
{
    if (!(m_flags & kSecretValid))
        return nullptr;
    if (outLength)
        *outLength = m_secret.length();
    return m_secret.data();
}

} // namespace tapestry
