/*
 * Provides the AES, SHA-256, HMAC and random-byte primitives over OpenSSL and the system's random
 * devices. A cipher is keyed for one direction and refuses calls for the other. The hash context
 * can be copied in mid-stream, and the HMAC uses that to keep its keyed starting states and reuse
 * them for each message. Results are reported as bool, and a failed hash context stays failed
 * until it is reset or copied over.
 */
#include "runtime/rtmfp/FlowCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tapestry {

// --- AesCipher ---

AesCipher::~AesCipher() { freeContexts(); }

void AesCipher::freeContexts()
{
    // Freeing a cipher context wipes its key schedule.
    EVP_CIPHER_CTX_free(m_ecb);
    EVP_CIPHER_CTX_free(m_cbc);
    m_ecb = nullptr;
    m_cbc = nullptr;
}

// The size codes 0, 1 and 2 select 128, 192 and 256-bit keys, so key must point to 16, 24 or 32
// bytes. A null key or another code leaves the former key in place; a failure after that leaves
// the cipher without one.
bool AesCipher::setKey(const uint8_t* key, uint32_t sizeCode, bool decrypt)
{
    if (!key || sizeCode > 2)
        return false;
    static const int32_t kRounds[3] = { 10, 12, 14 };
    const EVP_CIPHER* ecb = sizeCode == 0 ? EVP_aes_128_ecb() : sizeCode == 1 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    const EVP_CIPHER* cbc = sizeCode == 0 ? EVP_aes_128_cbc() : sizeCode == 1 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    freeContexts();
    m_flags = decrypt ? 0 : kEncryptor;
    m_rounds = 0;
    m_ecb = EVP_CIPHER_CTX_new();
    m_cbc = EVP_CIPHER_CTX_new();
    int encrypt = decrypt ? 0 : 1;
    // Padding is switched off so that output length equals input length. With it on, decryption
    // would hold back the last block and the length check in runBlocks would fail.
    if (!m_ecb || !m_cbc || EVP_CipherInit_ex(m_ecb, ecb, nullptr, key, nullptr, encrypt) != 1
        || EVP_CipherInit_ex(m_cbc, cbc, nullptr, key, nullptr, encrypt) != 1
        || EVP_CIPHER_CTX_set_padding(m_ecb, 0) != 1 || EVP_CIPHER_CTX_set_padding(m_cbc, 0) != 1) {
        freeContexts();
        return false;
    }
    m_rounds = kRounds[sizeCode];
    m_flags |= kKeySet;
    return true;
}

bool AesCipher::runBlocks(
    evp_cipher_ctx_st* context, const uint8_t* iv, const uint8_t* in, uint32_t length, uint8_t* out)
{
    // Null cipher and key with a direction of -1 keep the key schedule and the direction, and only
    // the IV is replaced. ECB calls pass a null iv and skip this.
    if (iv && EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, iv, -1) != 1)
        return false;
    int written = 0;
    return EVP_CipherUpdate(context, out, &written, in, static_cast<int>(length)) == 1
        && written == static_cast<int>(length);
}

bool AesCipher::encryptBlock(const uint8_t* in, uint8_t* out)
{
    if (!in || !out || !hasKey() || isDecryptor())
        return false;
    return runBlocks(m_ecb, nullptr, in, kBlockSize, out);
}

bool AesCipher::decryptBlock(const uint8_t* in, uint8_t* out)
{
    if (!in || !out || !hasKey() || !isDecryptor())
        return false;
    return runBlocks(m_ecb, nullptr, in, kBlockSize, out);
}

bool AesCipher::cbcEncrypt(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out)
{
    if (!iv || !in || !out || !hasKey() || isDecryptor())
        return false;
    if (blockCount == 0)
        return true;
    // Keeps the byte length within the int that EVP_CipherUpdate takes and stops the
    // multiplication below from wrapping.
    if (blockCount > INT_MAX / kBlockSize)
        return false;
    uint32_t length = blockCount * kBlockSize;
    if (!runBlocks(m_cbc, iv, in, length, out))
        return false;
    // The last ciphertext block becomes the caller's IV, so a long message can be encrypted over
    // several calls with the same result as one. Three 16-byte blocks give a length of 48, and the
    // copy starts at out + 32.
    std::memcpy(iv, out + length - kBlockSize, kBlockSize);
    return true;
}

bool AesCipher::cbcDecrypt(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out)
{
    if (!iv || !in || !out || !hasKey() || !isDecryptor())
        return false;
    if (blockCount == 0)
        return true;
    if (blockCount > INT_MAX / kBlockSize)
        return false;
    uint32_t length = blockCount * kBlockSize;
    // Kept before decrypting, since out may overwrite in.
    uint8_t last[kBlockSize];
    std::memcpy(last, in + length - kBlockSize, kBlockSize);
    if (!runBlocks(m_cbc, iv, in, length, out))
        return false;
    // CBC chains on ciphertext in both directions, so the saved input block, not the decrypted
    // output, is the IV for the next call.
    std::memcpy(iv, last, kBlockSize);
    return true;
}

// --- Sha256Context ---

Sha256Context::Sha256Context()
    : m_context(EVP_MD_CTX_new())
{
    reset();
}

Sha256Context::~Sha256Context()
{
    OPENSSL_cleanse(m_digest, sizeof(m_digest));
    EVP_MD_CTX_free(m_context);
}

bool Sha256Context::reset()
{
    OPENSSL_cleanse(m_digest, sizeof(m_digest));
    m_finished = false;
    m_failed = !m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1;
    return !m_failed;
}

bool Sha256Context::update(const void* bytes, uint32_t n)
{
    if (m_failed)
        return false;
    // A finished hash takes no more input. Trying marks the context failed, so a later finish
    // cannot return a digest that lacks these bytes.
    if (m_finished) {
        m_failed = true;
        return false;
    }
    if (n == 0)
        return true;
    // Unlike an update after finish, a null pointer fails this call alone and leaves the running
    // hash usable.
    if (!bytes)
        return false;
    if (EVP_DigestUpdate(m_context, bytes, n) != 1) {
        m_failed = true;
        return false;
    }
    return true;
}

bool Sha256Context::finish(uint8_t* out)
{
    if (!out || m_failed)
        return false;
    // The digest is finalised once and then served from m_digest, so repeated calls give the same
    // bytes.
    if (!m_finished) {
        unsigned int written = 0;
        if (EVP_DigestFinal_ex(m_context, m_digest, &written) != 1 || written != kDigestSize) {
            m_failed = true;
            return false;
        }
        m_finished = true;
    }
    std::memcpy(out, m_digest, kDigestSize);
    return true;
}

// Takes over the other's progress, finished or not, and clears an earlier failure of this context.
// A failed source is refused and changes nothing here.
bool Sha256Context::copyFrom(const Sha256Context* other)
{
    if (!other || other->m_failed || !m_context)
        return false;
    if (other != this) {
        if (EVP_MD_CTX_copy_ex(m_context, other->m_context) != 1) {
            m_failed = true;
            return false;
        }
        std::memcpy(m_digest, other->m_digest, kDigestSize);
        m_finished = other->m_finished;
        m_failed = false;
    }
    return true;
}

bool sha256Digest(const void* bytes, uint32_t n, uint8_t* out)
{
    if (!out)
        return false;
    Sha256Context context;
    return context.update(bytes, n) && context.finish(out);
}

// --- HmacSha256 ---

bool HmacSha256::setKey(const void* key, uint32_t n)
{
    if (!key && n > 0)
        return false;
    uint8_t block[64] = {};
    // HMAC works on a key of exactly one 64-byte hash block. A longer key is replaced by its
    // 32-byte digest, and the zero-initialised rest serves as padding: a 20-byte key is followed
    // by 44 zeros.
    if (n > sizeof(block)) {
        if (!sha256Digest(key, n, block))
            return false;
    } else if (n) {
        std::memcpy(block, key, n);
    }
    uint8_t pad[64];
    for (uint32_t i = 0; i < sizeof(pad); ++i)
        pad[i] = block[i] ^ 0x36;
    // The inner and outer hashes each absorb their padded key once and then stay at that point.
    // Messages run on copies, so a further message under the same key costs no new key setup.
    bool ok = m_inner.reset() && m_inner.update(pad, sizeof(pad));
    for (uint32_t i = 0; i < sizeof(pad); ++i)
        pad[i] = block[i] ^ 0x5C;
    ok = ok && m_outer.reset() && m_outer.update(pad, sizeof(pad)) && m_running.copyFrom(&m_inner);
    OPENSSL_cleanse(block, sizeof(block));
    OPENSSL_cleanse(pad, sizeof(pad));
    m_keyed = ok;
    return ok;
}

bool HmacSha256::update(const void* bytes, uint32_t n) { return m_keyed && m_running.update(bytes, n); }

// The outer state is copied into m_final rather than used directly, so it remains ready for the
// next message. Calling again repeats the same result, but update is refused until reset or
// setKey.
bool HmacSha256::finish(uint8_t* out)
{
    if (!out || !m_keyed)
        return false;
    uint8_t inner[Sha256Context::kDigestSize];
    bool ok = m_running.finish(inner) && m_final.copyFrom(&m_outer) && m_final.update(inner, sizeof(inner))
        && m_final.finish(out);
    OPENSSL_cleanse(inner, sizeof(inner));
    return ok;
}

bool HmacSha256::reset() { return m_keyed && m_running.copyFrom(&m_inner); }

bool hmacSha256Digest(const void* key, uint32_t keyLength, const void* data, uint32_t dataLength, uint8_t* out)
{
    HmacSha256 hmac;
    return hmac.setKey(key, keyLength) && hmac.update(data, dataLength) && hmac.finish(out);
}

// --- Random bytes ---

SystemRandomReader::SystemRandomReader(const char* primaryPath, const char* secondaryPath)
{
    if (primaryPath)
        m_fd = ::open(primaryPath, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0 && secondaryPath)
        m_fd = ::open(secondaryPath, O_RDONLY | O_CLOEXEC);
}

SystemRandomReader::~SystemRandomReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// A single read has to deliver the whole request. A short or failed read returns false, and the
// buffer may then be partly written, so its contents must not be used.
bool SystemRandomReader::fill(void* buffer, uint32_t length)
{
    if (m_fd < 0 || (!buffer && length))
        return false;
    if (length == 0)
        return true;
    ssize_t got = ::read(m_fd, buffer, length);
    return got == static_cast<ssize_t>(length);
}

FallbackRandom::FallbackRandom()
{
    // A seed of 0 would make every value 0.
    auto seed = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&m_generator) & 0x7FFFFFFF);
    m_generator.setSeed(seed == 0 || seed == ParkMillerGenerator::maxValue() ? 1 : seed);
}

bool FallbackRandom::fill(void* buffer, uint32_t length)
{
    if (!buffer)
        return length == 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(m_generator.next() & 0xFF);
    return true;
}

RandomSource::RandomSource()
    : RandomSource("/dev/urandom", "/dev/random")
{
}

RandomSource::RandomSource(const char* primaryPath, const char* secondaryPath)
    : m_system(new SystemRandomReader(primaryPath, secondaryPath))
{
    // The source is chosen once, here, and exactly one of the two pointers is set afterwards. The
    // fallback serves only when neither path could be opened; a later read error is returned to
    // the caller and does not switch sources.
    if (!m_system->isOpen()) {
        releaseObject(m_system);
        m_system = nullptr;
        m_fallback = new FallbackRandom();
    }
}

RandomSource::~RandomSource()
{
    releaseObject(m_system);
    releaseObject(m_fallback);
}

bool RandomSource::fill(void* buffer, uint32_t length)
{
    return m_system ? m_system->fill(buffer, length) : m_fallback->fill(buffer, length);
}

} // namespace tapestry
