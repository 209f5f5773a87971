#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/SessionCrypto.h"

#include <cstdint>

namespace tapestry {

class RandomSource;
class Uint256;

// The settings that shape key negotiation, read when a session's crypto is made, and the default
// session key that protects the startup packets before a session has keys of its own (every peer
// of this system shares it).
struct CryptoSettings {
    int32_t preferredGroup = 2;
    bool doublePrivateKeyLength = false;
    int32_t hmacSendMode = 0; // 0 on request, 1 always, 2 never
    uint32_t hmacLength = 10; // 0 counts as 10
    int32_t hmacReceiveMode = 0; // 0 indifferent, 1 request, 2 require
    int32_t sequenceSendMode = 0;
    int32_t sequenceReceiveMode = 0;
    uint8_t defaultSessionKey[16] = { 'T', 'a', 'p', 'e', 's', 't', 'r', 'y', ' ', 'f', 'l', 'o', 'w', ' ', '0', '1' };
};

// The endpoint's crypto profile: its own certificate and identity, random bytes, the default
// session crypto, session keying and packet protection, signatures, digests, discriminators and
// ring addresses. Blocks handed out (components, certificate copies, signatures, discriminators)
// come from the runtime's allocator and are freed with tbgc::runtimeFree.
//
// The profile's signature is the fixed byte 0x58 and every certificate is accepted: a peer is known
// by the digest of its certificate (its peer ID) and the Diffie-Hellman exchange, nothing more.
class CryptoAdapter : public RefCountedObject {
public:
    // ephemeral: a certificate offering groups 2, 5 and 14 for fresh keys; otherwise one static key
    // of group 2. The random source is retained, or a new one made.
    CryptoAdapter(
        bool ephemeral, const char* hostname, RandomSource* random, const CryptoSettings& settings = CryptoSettings());
    ~CryptoAdapter() override;

    virtual bool createInitiatorKeying(
        const Certificate* farCertificate, SessionCrypto** crypto, uint8_t** component, uint32_t* length);
    virtual bool createResponderKeying(const Certificate* farCertificate, const uint8_t* component, uint32_t length,
        SessionCrypto** crypto, uint8_t** out, uint32_t* outLength);
    virtual bool acceptResponderKeying(
        const Certificate* farCertificate, const uint8_t* component, uint32_t length, SessionCrypto* crypto);
    // Copy up to capacity bytes; a null out returns 32 (0 for a null crypto).
    virtual uint32_t nearNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto);
    virtual uint32_t farNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto);
    // A new certificate the caller releases, or null.
    virtual Certificate* parseCertificate(const uint8_t* bytes, uint32_t length);
    // Leaves the adapter's own certificate alone.
    virtual void releaseCertificate(Certificate* certificate);
    virtual bool ownCertificate(uint8_t** bytes, uint32_t* length);
    virtual bool sign(const uint8_t* data, uint32_t length, uint8_t** signature, uint32_t* signatureLength);
    virtual bool verifySignature(const uint8_t* data, uint32_t length, const uint8_t* signature,
        uint32_t signatureLength, const Certificate* certificate);
    virtual bool acceptCertificate(const Certificate* certificate, int32_t role);
    virtual SessionCrypto* defaultSessionCrypto();
    // Leaves the default session crypto alone.
    virtual void releaseSessionCrypto(SessionCrypto* crypto);
    // A null crypto is the default one.
    virtual bool encrypt(SessionCrypto* crypto, uint8_t* payload, uint32_t length, uint8_t* out, uint32_t* outLength);
    virtual bool decrypt(SessionCrypto* crypto, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength);
    virtual uint32_t nonceLength() const { return SessionCrypto::kNonceSize; }
    // Bytes in memory order, then length: negative, 0 or positive; -1 for null.
    virtual int compareWithOwnCertificate(const Certificate* certificate) const;
    virtual Certificate* copyCertificate(const Certificate* certificate);
    virtual bool certificatesEqual(const Certificate* a, const Certificate* b) const;
    virtual bool randomBytes(void* buffer, uint32_t length);
    virtual uint32_t hashLength() const { return 32; }
    virtual bool sha256(const void* data, uint32_t length, uint8_t* out);
    virtual bool hmacSha256(const void* key, uint32_t keyLength, const void* data, uint32_t length, uint8_t* out);
    // A null identity gives null and 0, and succeeds.
    virtual bool identityDiscriminator(const EndpointIdentity* identity, uint8_t** bytes, uint32_t* length);
    virtual bool certificateDiscriminator(const Certificate* certificate, uint8_t** bytes, uint32_t* length);
    virtual bool isOwnDiscriminator(const uint8_t* bytes, uint32_t length);
    virtual bool matchesDiscriminator(const uint8_t* bytes, uint32_t length, const Certificate* certificate);
    // The digest of the bytes as a big-endian 256-bit number; false without bytes.
    virtual bool ringAddress(const uint8_t* bytes, uint32_t length, Uint256* out);
    virtual bool ownRingAddress(Uint256* out);
    virtual SessionCrypto* newSessionCrypto();

    const Certificate& certificate() const { return m_certificate; }
    EndpointIdentity& identity() { return m_identity; }
    const CryptoSettings& settings() const { return m_settings; }

private:
    SessionCrypto::Modes sessionModes() const;
    bool writeOwnKey(SessionCrypto* crypto, int32_t group, DataBuffer* component);

    DataBuffer* m_staticPrivateKey = nullptr;
    DataBuffer m_certificateBytes;
    RandomSource* m_random = nullptr;
    SessionCrypto* m_defaultCrypto = nullptr;
    bool m_defaultFailed = false;
    EndpointIdentity m_identity;
    Certificate m_certificate;
    CryptoSettings m_settings;
};

} // namespace tapestry
