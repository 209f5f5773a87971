#pragma once

#include "runtime/rtmfp/ParkMillerGenerator.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

struct evp_cipher_ctx_st;
struct evp_md_ctx_st;

namespace tapestry {

// The flow library's block cipher, digest, message authentication and random bytes. The algorithms
// are OpenSSL's (AES and SHA-256 through EVP, which are constant-time where the hardware allows);
// these classes keep the library's interfaces and rules around them. Every operation reports
// failure by returning false.

// AES (FIPS-197) in one direction: an encryptor or a decryptor. No padding: callers pass whole
// 16-byte blocks. The key schedule lives in OpenSSL's contexts, which wipe it when freed.
class AesCipher : public RefCountedObject {
public:
    static constexpr uint32_t kBlockSize = 16;

    AesCipher() = default;
    ~AesCipher() override;

    virtual bool isDecryptor() const { return (m_flags & kEncryptor) == 0; }
    // sizeCode 0, 1 or 2: 128, 192 or 256 bits (16, 24 or 32 key bytes). A larger code or a null key
    // fails with the cipher as it was.
    virtual bool setKey(const uint8_t* key, uint32_t sizeCode, bool decrypt);
    // One block; in and out may be the same. An encryptor alone encrypts, a decryptor alone
    // decrypts, and only once keyed.
    virtual bool encryptBlock(const uint8_t* in, uint8_t* out);
    virtual bool decryptBlock(const uint8_t* in, uint8_t* out);
    // CBC over blockCount blocks. Afterwards iv holds the last ciphertext block, so consecutive calls
    // continue one chain. blockCount 0 succeeds with nothing changed. in and out may be the same.
    virtual bool cbcEncrypt(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out);
    virtual bool cbcDecrypt(uint8_t* iv, const uint8_t* in, uint32_t blockCount, uint8_t* out);

    bool hasKey() const { return (m_flags & kKeySet) != 0; }

private:
    enum : uint8_t { kEncryptor = 1, kKeySet = 2 };
    void freeContexts();
    bool runBlocks(evp_cipher_ctx_st* context, const uint8_t* iv, const uint8_t* in, uint32_t length, uint8_t* out);

    int32_t m_rounds = 0;
    uint8_t m_flags = 0;
    evp_cipher_ctx_st* m_ecb = nullptr;
    evp_cipher_ctx_st* m_cbc = nullptr;
};

// SHA-256 (FIPS 180-2) fed in pieces. Finishing writes the digest and marks the context finished;
// an update after that fails and marks it failed, and a failed context refuses everything until
// reset.
class Sha256Context : public RefCountedObject {
public:
    static constexpr uint32_t kDigestSize = 32;

    Sha256Context();
    ~Sha256Context() override;

    bool reset();
    // n = 0 succeeds; a null pointer with n > 0 fails.
    bool update(const void* bytes, uint32_t n);
    // Writes the 32-byte digest, on the first call and on every later one; fails for a null out and
    // for a failed context.
    bool finish(uint8_t* out);
    // Copies everything; fails for a null or failed other.
    bool copyFrom(const Sha256Context* other);

    bool isFinished() const { return m_finished; }
    bool isFailed() const { return m_failed; }

private:
    evp_md_ctx_st* m_context = nullptr;
    uint8_t m_digest[kDigestSize] = {};
    bool m_finished = false;
    bool m_failed = false;
};

// The one-shot digest; false when it could not be computed.
bool sha256Digest(const void* bytes, uint32_t n, uint8_t* out);

// HMAC-SHA-256 (RFC 2104) that keeps the keyed inner and outer states, so that each message costs
// two hash finalisations and no new keying.
class HmacSha256 : public RefCountedObject {
public:
    HmacSha256() = default;
    ~HmacSha256() override = default;

    // Keys longer than 64 bytes are replaced by their digest. A null key with n > 0 fails.
    bool setKey(const void* key, uint32_t n);
    bool update(const void* bytes, uint32_t n);
    // The code of everything fed since the key or the last reset; the key state is untouched.
    bool finish(uint8_t* out);
    // Starts the next message under the same key.
    bool reset();

private:
    Sha256Context m_inner;
    Sha256Context m_outer;
    Sha256Context m_running;
    Sha256Context m_final; // a copy of outer for each code
    bool m_keyed = false;
};

// The one-shot form.
bool hmacSha256Digest(const void* key, uint32_t keyLength, const void* data, uint32_t dataLength, uint8_t* out);

// A read-only descriptor on "/dev/urandom", or on "/dev/random" when the first cannot be opened
// (the paths are parameters for tests). fill needs all length bytes from one read.
class SystemRandomReader : public RefCountedObject {
public:
    explicit SystemRandomReader(const char* primaryPath = "/dev/urandom", const char* secondaryPath = "/dev/random");
    ~SystemRandomReader() override;

    bool fill(void* buffer, uint32_t length);
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Bytes from a Park-Miller generator seeded with the object's own address: predictable, used only
// when no system device opens. Each byte is the low 8 bits of the next value; it never fails.
class FallbackRandom : public RefCountedObject {
public:
    FallbackRandom();

    bool fill(void* buffer, uint32_t length);
    bool isOpen() const { return true; }

private:
    ParkMillerGenerator m_generator;
};

// The library's source of random bytes: the system reader, or for the object's life the fallback
// when neither device opens.
class RandomSource : public RefCountedObject {
public:
    RandomSource();
    // For tests of the fallback: the two device paths to try.
    RandomSource(const char* primaryPath, const char* secondaryPath);
    ~RandomSource() override;

    bool fill(void* buffer, uint32_t length);
    bool isOpen() const { return m_system ? m_system->isOpen() : m_fallback != nullptr; }
    bool usesFallback() const { return m_fallback != nullptr; }

private:
    SystemRandomReader* m_system = nullptr;
    FallbackRandom* m_fallback = nullptr;
};

} // namespace tapestry
