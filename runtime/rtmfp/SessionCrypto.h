#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

class AesCipher;
class DhContext;
class HmacSha256;
class RandomSource;
class SequenceSet;

// A Diffie-Hellman group of the crypto profile: 2 (the 1024-bit MODP group), 5 (1536-bit) or 14
// (2048-bit), generator 2, with the private key length the profile draws.
struct DhGroup {
    int32_t id;
    int32_t generator;
    const uint8_t* prime;
    uint32_t primeLength;
    uint32_t privateKeyLength;
};
// Null for other ids.
const DhGroup* findDhGroup(int32_t id);

// What a session key component says: the group and the sender's public key (0x0d) or static key
// use (0x1d), and the sender's HMAC (0x1a) and sequence number (0x1e) wishes.
struct KeyComponent {
    int32_t group = -1;
    bool staticKey = false;
    const uint8_t* publicKey = nullptr;
    uint32_t publicKeyLength = 0;
    uint8_t hmacFlags = 0;
    uint32_t hmacLength = 0;
    uint8_t sequenceFlags = 0;
};
// False for a malformed option, a second group option, an unknown group, an empty 0x1a or 0x1e, or
// an HMAC length that is not 0 without a send flag or outside 4..32 with one.
bool parseKeyComponent(const uint8_t* bytes, uint32_t length, KeyComponent* out);

// What one session needs to protect its packets: the key exchange, the AES keys derived from it,
// the HMAC and session sequence numbers the two ends agreed on, and the anti-replay window.
//
// A protected packet is the AES-128-CBC ciphertext (zero IV) of: the sequence number as a VLU (when
// sent), the Internet checksum of the padded payload (when no HMAC is sent), the payload, 0xFF
// padding to a multiple of 16; then the first L bytes of the HMAC of the ciphertext when sent.
class SessionCrypto : public RefCountedObject {
public:
    // Send modes: 0 on request, 1 always (after negotiation: sending), 2 never. Receive modes: 0
    // indifferent, 1 request, 2 require (after negotiation: checking).
    struct Modes {
        int32_t hmacSend = 0;
        uint32_t hmacSendLength = 10;
        int32_t hmacReceive = 0;
        int32_t sequenceSend = 0;
        int32_t sequenceReceive = 0;
    };
    static constexpr uint32_t kNonceSize = 32;

    SessionCrypto() = default;
    explicit SessionCrypto(const Modes& modes);
    ~SessionCrypto() override;

    virtual AesCipher* makeCipher();

    // A key pair of the group with the given (static) private key; false for an unknown group.
    bool setGroup(int32_t group, const uint8_t* privateKey, uint32_t length);
    // A fresh private key of the group's length (twice that with doubleLength) and its public key.
    bool generateKey(int32_t group, bool doubleLength, RandomSource* random);
    const uint8_t* publicKey(uint32_t* length) const;
    // The same key on both ciphers; size code 0 is 128 bits.
    bool setKey(const uint8_t* key, uint32_t sizeCode);
    // From the Diffie-Hellman secret and both components: the two AES keys, the HMAC keys, the
    // nonces. Drops the exchange and the components.
    bool deriveKeys(const uint8_t* farPublic, uint32_t length, uint32_t sizeCode);

    // The payload buffer must have room for 15 more bytes (the padding is written after it), out for
    // the payload, a 12-byte header and the HMAC.
    bool encrypt(uint8_t* payload, uint32_t length, uint8_t* out, uint32_t* outLength);
    // The bytes after the header, the padding included. Fails, the window untouched, for a wrong
    // length, HMAC or checksum, or a number already received.
    bool decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength);

    // Negotiation from the far side's wishes; false when the two cannot agree.
    bool negotiateAsResponder(const KeyComponent& initiator);
    bool negotiateAsInitiator(const KeyComponent& responder);
    bool appendHmacOption(DataBuffer* buffer) const;
    bool appendSequenceOption(DataBuffer* buffer) const;

    bool setNearComponent(const uint8_t* bytes, uint32_t length);
    bool setFarComponent(const uint8_t* bytes, uint32_t length);
    const DataBuffer* nearComponent() const { return m_nearComponent; }
    // Copies up to capacity bytes; returns the nonce length (0 before keys are derived).
    uint32_t nearNonce(uint8_t* out, uint32_t capacity) const { return copyNonce(m_nearNonce, out, capacity); }
    uint32_t farNonce(uint8_t* out, uint32_t capacity) const { return copyNonce(m_farNonce, out, capacity); }

    int32_t group() const { return m_group; }
    const Modes& modes() const { return m_modes; }
    uint32_t hmacReceiveLength() const { return m_hmacReceiveLength; }
    bool sendsHmac() const { return m_sendHmac && m_modes.hmacSendLength > 0; }
    bool checksSequence() const { return m_replayWindow != nullptr; }
    uint64_t nextSequence() const { return m_sendSequence; }
    bool hasKeys() const { return m_encryptor && m_decryptor; }

private:
    bool makeHmac(HmacSha256** hmac);
    static bool replaceComponent(DataBuffer*& slot, const uint8_t* bytes, uint32_t length);
    uint32_t copyNonce(const uint8_t* nonce, uint8_t* out, uint32_t capacity) const;

    AesCipher* m_encryptor = nullptr;
    AesCipher* m_decryptor = nullptr;
    DhContext* m_dh = nullptr;
    int32_t m_group = -1;
    HmacSha256* m_sendHmac = nullptr;
    HmacSha256* m_receiveHmac = nullptr;
    Modes m_modes;
    uint32_t m_hmacReceiveLength = 0;
    uint64_t m_sendSequence = 0;
    SequenceSet* m_replayWindow = nullptr;
    DataBuffer* m_nearComponent = nullptr;
    DataBuffer* m_farComponent = nullptr;
    uint8_t m_nearNonce[kNonceSize] = {};
    uint8_t m_farNonce[kNonceSize] = {};
    bool m_hasNonces = false;
};

} // namespace tapestry
