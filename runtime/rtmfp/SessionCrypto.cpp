/*
 * Protects and opens the packets of one session and settles how that is done. The far side's key
 * component is parsed into wishes, negotiation turns these and the local modes into final modes
 * and creates the HMAC objects and replay window, and key derivation then fills the ciphers and
 * HMAC objects with keys. That order matters, because an HMAC object created after derivation
 * would have no key. Encrypting and decrypting afterwards read the same modes, so both ends must
 * have settled on matching ones. Failures are reported as false, and several of them leave earlier
 * state in place.
 */
#include "runtime/rtmfp/SessionCrypto.h"

#include "runtime/rtmfp/DhContext.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/SequenceSet.h"
#include "runtime/rtmfp/Vlu.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstring>
#include <initializer_list>

namespace tapestry {

namespace {

// These three bits serve both the HMAC option and the sequence number option. The first speaks of
// what the sender of the option wants to receive, the other two of what it will send.
constexpr uint8_t kWantsReceive = 0x01;
constexpr uint8_t kSendsOnRequest = 0x02;
constexpr uint8_t kSendsAlways = 0x04;
constexpr uint32_t kBlock = 16;
// Only the 32 numbers below the newest may still arrive late.
constexpr uint64_t kLateWindow = 32;

// Holds the primes as big-endian bytes next to the table that describes them. The table points
// into the object's own arrays, so a copy would still point at the original; the one instance is a
// static that is never copied.
struct Primes {
    uint8_t p1024[128];
    uint8_t p1536[192];
    uint8_t p2048[256];
    DhGroup groups[3];

    Primes()
    {
        // Called with null, the OpenSSL function allocates a new BIGNUM, so each one is freed
        // before the pointer is reused. The padded conversion always fills the whole array,
        // keeping the length in the table exact.
        BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
        BN_bn2binpad(p, p1024, sizeof(p1024));
        BN_free(p);
        p = BN_get_rfc3526_prime_1536(nullptr);
        BN_bn2binpad(p, p1536, sizeof(p1536));
        BN_free(p);
        p = BN_get_rfc3526_prime_2048(nullptr);
        BN_bn2binpad(p, p2048, sizeof(p2048));
        BN_free(p);
        // The fields are id, generator, prime, prime length and private key length in bytes. Group
        // 14, for example, has a 256-byte prime and a 48-byte private key.
        groups[0] = { 2, 2, p1024, sizeof(p1024), 16 };
        groups[1] = { 5, 2, p1536, sizeof(p1536), 32 };
        groups[2] = { 14, 2, p2048, sizeof(p2048), 48 };
    }
};

// The first buffer is the HMAC key and the second the message, so swapping them gives a different
// digest. deriveKeys relies on that to tell the two directions apart. A missing buffer gives
// false.
bool hmacInto(const DataBuffer* key, const DataBuffer* data, uint8_t* out)
{
    return key && data && hmacSha256Digest(key->data(), key->length(), data->data(), data->length(), out);
}

// The caller owns the returned buffer. Null means failure, either a null pointer with a nonzero
// length or a failed append, whose half-made buffer is released first.
DataBuffer* copyOf(const uint8_t* bytes, uint32_t length)
{
    if (!bytes && length)
        return nullptr;
    auto* buffer = new DataBuffer();
    if (!buffer->append(bytes, length)) {
        releaseObject(buffer);
        return nullptr;
    }
    return buffer;
}

// Turns local modes into the option bits sent to the far side. Send mode 0 with receive mode 2
// gives 0x02 | 0x01 = 0x03, while send mode 2 sets no send bit at all.
uint8_t sendFlags(int32_t sendMode, int32_t receiveMode)
{
    uint8_t flags = 0;
    if (receiveMode == 1 || receiveMode == 2)
        flags |= kWantsReceive;
    if (sendMode == 1)
        flags |= kSendsAlways;
    else if (sendMode == 0)
        flags |= kSendsOnRequest;
    return flags;
}

// Clears the pointer after the release, so a later drop or null test never sees a stale object.
// Callers pass slots that may still be null.
template <typename T> void dropObject(T*& object)
{
    releaseObject(object);
    object = nullptr;
}

} // namespace

const DhGroup* findDhGroup(int32_t id)
{
    // Built on the first call and kept until the program ends, so the returned pointers stay valid
    // and need no release.
    static const Primes primes;
    for (const DhGroup& group : primes.groups) {
        if (group.id == id)
            return &group;
    }
    return nullptr;
}

// Walks a list of options, each a length, a type and a value. The public key in the result points
// into the given bytes, so these must outlive it. After a false return the result may be partly
// filled and must not be used. Unknown option types are skipped.
bool parseKeyComponent(const uint8_t* bytes, uint32_t length, KeyComponent* out)
{
    if (!bytes || !out)
        return false;
    *out = KeyComponent();
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    while (p < end) {
        uint32_t optionLength = 0;
        uint32_t prefix = decodeLengthPrefix(p, &optionLength, end);
        if (!prefix)
            return false;
        const uint8_t* option = p + prefix;
        // Moves on before the option is interpreted, so empty and unknown options cannot stall the
        // loop.
        p = option + optionLength;
        if (optionLength == 0)
            continue;
        uint64_t type = 0;
        uint32_t typeSize = decodeVlu(option, &type, option + optionLength);
        if (!typeSize)
            return false;
        const uint8_t* value = option + typeSize;
        uint32_t valueLength = optionLength - typeSize;
        if (type == 0x0d || type == 0x1d) {
            uint64_t group = 0;
            uint32_t groupSize = decodeVlu(value, &group, value + valueLength);
            // The range test comes before the cast to 32 bits, since a huge 64-bit id could
            // otherwise be cut down to a valid one: 0x100000002 would become 2. A group other than
            // -1 means that an earlier option already chose one.
            if (!groupSize || out->group != -1 || group > 14 || !findDhGroup(static_cast<int32_t>(group)))
                return false;
            out->group = static_cast<int32_t>(group);
            out->staticKey = type == 0x1d;
            // Only 0x0d carries a public key. For 0x1d the key pointer stays null, and the caller
            // must take the key from elsewhere.
            if (type == 0x0d) {
                out->publicKey = value + groupSize;
                out->publicKeyLength = valueLength - groupSize;
            }
        } else if (type == 0x1a) {
            if (valueLength == 0)
                return false;
            out->hmacFlags = value[0];
            uint32_t hmacLength = 0;
            // The length may be left out after the flags byte and then counts as 0, which the next
            // test accepts only when no send bit is set.
            if (valueLength > 1 && !decodeVlu32(value + 1, &hmacLength, value + valueLength))
                return false;
            bool sends = (out->hmacFlags & (kSendsOnRequest | kSendsAlways)) != 0;
            // With flags 0x04 a length of 10 passes and 3 fails; with flags 0x01 only 0 passes.
            // Negotiation can therefore treat a nonzero length as proof that the far side offers
            // to send.
            if (sends ? (hmacLength < 4 || hmacLength > 32) : hmacLength != 0)
                return false;
            out->hmacLength = hmacLength;
        } else if (type == 0x1e) {
            if (valueLength == 0)
                return false;
            out->sequenceFlags = value[0];
        }
    }
    return true;
}

SessionCrypto::SessionCrypto(const Modes& modes)
    : m_modes(modes)
{
    // A side that never sends an HMAC must announce length 0, because parseKeyComponent rejects a
    // length that comes without a send bit.
    if (m_modes.hmacSend == 2)
        m_modes.hmacSendLength = 0;
}

SessionCrypto::~SessionCrypto()
{
    dropObject(m_encryptor);
    dropObject(m_decryptor);
    dropObject(m_dh);
    dropObject(m_sendHmac);
    dropObject(m_receiveHmac);
    dropObject(m_replayWindow);
    dropObject(m_nearComponent);
    dropObject(m_farComponent);
    // OPENSSL_cleanse is used because the compiler may drop an ordinary memset on memory that is
    // about to go away.
    OPENSSL_cleanse(m_nearNonce, sizeof(m_nearNonce));
    OPENSSL_cleanse(m_farNonce, sizeof(m_farNonce));
}

// Virtual so that a subclass can supply its own cipher. It is called only when a key is first set,
// never from the constructor, where the override would not be reached.
AesCipher* SessionCrypto::makeCipher() { return new AesCipher(); }

bool SessionCrypto::setGroup(int32_t group, const uint8_t* privateKey, uint32_t length)
{
    const DhGroup* table = findDhGroup(group);
    if (!table)
        return false;
    // The new exchange is completed on the side and replaces the old one only when every step has
    // worked, so a failure leaves the previous key pair and group as they were.
    auto* dh = new DhContext();
    if (!dh->setGenerator(table->generator) || !dh->setPrime(table->prime, table->primeLength)
        || !dh->setPrivateKey(privateKey, length) || !dh->publicKey(nullptr)) {
        releaseObject(dh);
        return false;
    }
    dropObject(m_dh);
    m_dh = dh;
    m_group = group;
    return true;
}

bool SessionCrypto::generateKey(int32_t group, bool doubleLength, RandomSource* random)
{
    const DhGroup* table = findDhGroup(group);
    if (!table || !random)
        return false;
    auto* dh = new DhContext();
    // Doubling applies to the private key alone: group 2 goes from 16 to 32 bytes and group 14
    // from 48 to 96, with the prime unchanged.
    uint32_t length = table->privateKeyLength * (doubleLength ? 2 : 1);
    if (!dh->setGenerator(table->generator) || !dh->setPrime(table->prime, table->primeLength)
        || !dh->generatePrivateKey(length, random) || !dh->publicKey(nullptr)) {
        releaseObject(dh);
        return false;
    }
    dropObject(m_dh);
    m_dh = dh;
    m_group = group;
    return true;
}

// Gives null again after deriveKeys, which drops the exchange, so the public key must be read
// before that. The length is not written when there is no exchange.
const uint8_t* SessionCrypto::publicKey(uint32_t* length) const { return m_dh ? m_dh->publicKey(length) : nullptr; }

bool SessionCrypto::setKey(const uint8_t* key, uint32_t sizeCode)
{
    if (!m_encryptor)
        m_encryptor = makeCipher();
    if (!m_decryptor)
        m_decryptor = makeCipher();
    // The last argument selects the direction: false prepares for encryption, true for decryption.
    // A later deriveKeys puts new keys into these same cipher objects.
    return m_encryptor && m_decryptor && m_encryptor->setKey(key, sizeCode, false)
        && m_decryptor->setKey(key, sizeCode, true);
}

// Creates the object without a key and keeps one that already exists. The key comes from
// deriveKeys.
bool SessionCrypto::makeHmac(HmacSha256** hmac)
{
    if (!*hmac)
        *hmac = new HmacSha256();
    return *hmac != nullptr;
}

bool SessionCrypto::deriveKeys(const uint8_t* farPublic, uint32_t length, uint32_t sizeCode)
{
    // A failure here keeps the exchange and the components, so the call can be repeated with
    // another far key. Past this point they are dropped whether or not the rest succeeds.
    if (!m_dh || !m_nearComponent || !m_farComponent || !m_dh->computeSharedSecret(farPublic, length))
        return false;
    uint32_t sharedLength = 0;
    const uint8_t* shared = m_dh->sharedSecret(&sharedLength);
    uint8_t a[32], b[32], e[32], d[32], key[32];
    // The far side has near and far swapped, so its first digest equals our second one and its
    // encryption key equals our decryption key. Mixing in the shared secret then makes both keys
    // unknown to anyone who saw only the components.
    bool ok = hmacInto(m_farComponent, m_nearComponent, a) && hmacInto(m_nearComponent, m_farComponent, b)
        && hmacSha256Digest(shared, sharedLength, a, 32, e) && hmacSha256Digest(shared, sharedLength, b, 32, d);
    if (ok) {
        if (!m_encryptor)
            m_encryptor = makeCipher();
        if (!m_decryptor)
            m_decryptor = makeCipher();
        ok = m_encryptor && m_decryptor && m_encryptor->setKey(e, sizeCode, false)
            && m_decryptor->setKey(d, sizeCode, true);
    }
    // The HMAC keys are derived from the cipher keys of the same direction, so they match across
    // the two ends in the same crossed way.
    if (ok && m_sendHmac)
        ok = hmacSha256Digest(shared, sharedLength, e, 32, key) && m_sendHmac->setKey(key, 32);
    if (ok && m_receiveHmac)
        ok = hmacSha256Digest(shared, sharedLength, d, 32, key) && m_receiveHmac->setKey(key, 32);
    ok = ok && hmacSha256Digest(shared, sharedLength, m_nearComponent->data(), m_nearComponent->length(), m_nearNonce)
        && hmacSha256Digest(shared, sharedLength, m_farComponent->data(), m_farComponent->length(), m_farNonce);
    m_hasNonces = ok;
    // Runs on success and failure alike, so no key material stays behind on the stack.
    for (uint8_t* secret : { a, b, e, d, key })
        OPENSSL_cleanse(secret, 32);
    // The shared secret is read through a pointer obtained from the exchange, so this must not
    // happen before the last digest above.
    dropObject(m_dh);
    dropObject(m_nearComponent);
    dropObject(m_farComponent);
    return ok;
}

// Writes padding behind the payload, so the caller's buffer is changed. With sequence number 5, no
// HMAC and 20 bytes of payload, the header takes 1 + 2 bytes, 9 bytes of padding follow, and 32
// bytes of ciphertext come out. The output length counts only when the result is true.
bool SessionCrypto::encrypt(uint8_t* payload, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    if (!payload || !out || !outLength || !m_encryptor || !m_encryptor->hasKey())
        return false;
    uint8_t header[kBlock];
    uint32_t h = 0;
    // The number is used up even if a later step fails, so the far side may see a gap but never
    // the same number twice.
    if (m_modes.sequenceSend == 1)
        h = encodeVlu(m_sendSequence++, header);
    bool hmac = sendsHmac();
    uint32_t checksumAt = h;
    // The checksum's place is reserved before the padding is worked out, because the padding
    // depends on the full header size. The sum itself has to wait, as it covers the padding too.
    if (!hmac)
        h += 2;
    uint32_t padding = (kBlock - (h + length) % kBlock) % kBlock;
    std::memset(payload + length, 0xFF, padding);
    uint32_t padded = length + padding;
    if (!hmac) {
        uint16_t sum = internetChecksum(payload, padded);
        header[checksumAt] = static_cast<uint8_t>(sum >> 8);
        header[checksumAt + 1] = static_cast<uint8_t>(sum);
    }
    uint32_t total = h + padded;
    uint8_t iv[kBlock] = {};
    if (total > 0) {
        // The header is at most 10 + 2 bytes and always fits in the first block, with the start of
        // the payload filling the rest. A nonzero total is at least one block, so the padded
        // payload is long enough for this copy.
        uint32_t firstPart = kBlock - h;
        std::memcpy(header + h, payload, firstPart);
        // Both calls share one iv array, so the chain has to run on from the first block into the
        // rest of the payload.
        if (!m_encryptor->cbcEncrypt(iv, header, 1, out)
            || !m_encryptor->cbcEncrypt(iv, payload + firstPart, (padded - firstPart) / kBlock, out + kBlock))
            return false;
    }
    *outLength = total;
    if (hmac) {
        uint8_t mac[32];
        // The HMAC covers the finished ciphertext, which lets the receiver check a packet before
        // decrypting it. Only the agreed number of leading bytes is sent, capped at the 32 that
        // the digest has.
        if (!m_sendHmac->reset() || !m_sendHmac->update(out, total) || !m_sendHmac->finish(mac))
            return false;
        uint32_t l = m_modes.hmacSendLength > 32 ? 32 : m_modes.hmacSendLength;
        std::memcpy(out + total, mac, l);
        *outLength += l;
    }
    return true;
}

bool SessionCrypto::decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    if (!in || !out || !outLength || !m_decryptor || !m_decryptor->hasKey())
        return false;
    uint32_t l = m_receiveHmac ? m_hmacReceiveLength : 0;
    // Testing the minimum first keeps the subtraction from wrapping. With a 10-byte HMAC, 42 bytes
    // leave two blocks and pass, while 40 leave 30 and fail.
    if (length < l + kBlock || (length - l) % kBlock != 0)
        return false;
    uint32_t cipherLength = length - l;
    if (l > 0) {
        uint8_t mac[32];
        // Compared in constant time, so the time taken does not show how many leading bytes
        // matched.
        if (!m_receiveHmac->reset() || !m_receiveHmac->update(in, cipherLength) || !m_receiveHmac->finish(mac)
            || CRYPTO_memcmp(mac, in + cipherLength, l) != 0)
            return false;
    }
    uint8_t iv[kBlock] = {};
    uint8_t first[kBlock];
    if (!m_decryptor->cbcDecrypt(iv, in, 1, first))
        return false;
    uint32_t h = 0;
    uint64_t number = 0;
    if (m_replayWindow) {
        // The limit of 14 leaves two bytes of the first block for the checksum, so reading it
        // below stays inside the array.
        h = decodeVlu(first, &number, first + 14);
        if (!h || m_replayWindow->contains(number))
            return false;
    }
    uint32_t checksumAt = h;
    if (l == 0)
        h += 2;
    uint32_t firstPart = kBlock - h;
    std::memcpy(out, first + h, firstPart);
    if (!m_decryptor->cbcDecrypt(iv, in + kBlock, (cipherLength - kBlock) / kBlock, out + firstPart))
        return false;
    // The padding is still included, because the sender computed its checksum over the padded
    // payload. The parser of the contents must cope with trailing 0xFF bytes.
    uint32_t plainLength = cipherLength - h;
    if (l == 0) {
        uint16_t sum = internetChecksum(out, plainLength);
        if (first[checksumAt] != static_cast<uint8_t>(sum >> 8) || first[checksumAt + 1] != static_cast<uint8_t>(sum))
            return false;
    }
    if (m_replayWindow) {
        // The number is recorded only after all checks have passed, so a damaged packet cannot
        // block the genuine one with the same number.
        m_replayWindow->add(number);
        // An unbroken sequence is a single range and needs no trimming. With a gap and number 100,
        // everything up to about 68 is marked as received, which closes old holes and keeps the
        // set small. The test against the window also prevents an underflow for low numbers.
        if (m_replayWindow->rangeCount() > 1 && number > kLateWindow)
            m_replayWindow->addRange(0, number - kLateWindow);
    }
    *outLength = plainLength;
    return true;
}

// Settles the modes from the initiator's wishes and writes the outcome back into them, so options
// appended afterwards state the decision and no longer an offer. If both sides use the default
// modes, neither asks for an HMAC and packets carry the checksum instead. A false return may leave
// the modes partly changed.
bool SessionCrypto::negotiateAsResponder(const KeyComponent& initiator)
{
    uint8_t f = initiator.hmacFlags;
    uint32_t n = initiator.hmacLength;
    bool farSends = (f & (kSendsOnRequest | kSendsAlways)) != 0;
    if ((n == 0 || !farSends) && m_modes.hmacReceive == 2)
        return false;
    // A far side that sends only on request will not send unless this side requests or requires
    // it, so no HMAC is expected then.
    if (!(f & kSendsAlways) && m_modes.hmacReceive != 1 && m_modes.hmacReceive != 2)
        n = 0;
    m_hmacReceiveLength = n;
    if (m_modes.hmacSendLength != 0) {
        if ((f & kWantsReceive) || m_modes.hmacSend == 1) {
            m_modes.hmacSend = 1;
            if (!makeHmac(&m_sendHmac))
                return false;
        } else {
            m_modes.hmacSendLength = 0;
            m_modes.hmacSend = 2;
        }
    } else {
        m_modes.hmacSend = 2;
    }
    if (m_hmacReceiveLength != 0) {
        m_modes.hmacReceive = 2;
        if (!makeHmac(&m_receiveHmac))
            return false;
    }

    uint8_t s = initiator.sequenceFlags;
    if (!(s & (kSendsOnRequest | kSendsAlways)) && m_modes.sequenceReceive == 2)
        return false;
    // An offer to send on request is enough only if this side wants numbers; a far side that
    // always sends is followed in any case, since its numbers must be read off each packet.
    if ((s & kSendsAlways)
        || ((s & kSendsOnRequest) && (m_modes.sequenceReceive == 1 || m_modes.sequenceReceive == 2))) {
        if (!m_replayWindow)
            m_replayWindow = new SequenceSet();
        m_modes.sequenceReceive = 2;
    } else {
        m_modes.sequenceReceive = 0;
    }
    // Sends numbers if this side always does, or if the far side wants them and this side's mode
    // is not never. The result is 1 or 2, so nothing stays open after negotiation.
    m_modes.sequenceSend = m_modes.sequenceSend == 1 || (m_modes.sequenceSend != 2 && (s & kWantsReceive)) ? 1 : 2;
    return true;
}

// Reads the responder's options as a final answer. A nonzero HMAC length is therefore taken as it
// stands, without looking at whether it was sent on request.
bool SessionCrypto::negotiateAsInitiator(const KeyComponent& responder)
{
    uint8_t f = responder.hmacFlags;
    uint32_t n = responder.hmacLength;
    if (n == 0 && m_modes.hmacReceive == 2)
        return false;
    if (m_modes.hmacSendLength != 0) {
        if ((f & kWantsReceive) || m_modes.hmacSend == 1) {
            m_modes.hmacSend = 1;
            if (!makeHmac(&m_sendHmac))
                return false;
        } else {
            // Setting the length to 0 is enough to turn the HMAC off, since sendsHmac() requires a
            // positive length. Encryption then falls back to the checksum.
            m_modes.hmacSendLength = 0;
        }
    }
    m_hmacReceiveLength = n;
    if (n != 0) {
        m_modes.hmacReceive = 2;
        if (!makeHmac(&m_receiveHmac))
            return false;
    }

    uint8_t s = responder.sequenceFlags;
    // An offer on request does not satisfy a required sequence number here, because the responder
    // has already had its chance to agree. A responder that wants numbers this side never sends
    // also ends the negotiation.
    if ((!(s & kSendsAlways) && m_modes.sequenceReceive == 2) || ((s & kWantsReceive) && m_modes.sequenceSend == 2))
        return false;
    if (s & kSendsAlways) {
        if (!m_replayWindow)
            m_replayWindow = new SequenceSet();
        m_modes.sequenceReceive = 2;
    }
    m_modes.sequenceSend = (s & kWantsReceive) || m_modes.sequenceSend == 1 ? 1 : 2;
    return true;
}

bool SessionCrypto::appendHmacOption(DataBuffer* buffer) const
{
    uint8_t value[2]
        = { sendFlags(m_modes.hmacSend, m_modes.hmacReceive), static_cast<uint8_t>(m_modes.hmacSendLength % 128) };
    return buffer && appendOption(0x1a, value, 2, buffer);
}

bool SessionCrypto::appendSequenceOption(DataBuffer* buffer) const
{
    uint8_t value = sendFlags(m_modes.sequenceSend, m_modes.sequenceReceive);
    return buffer && appendOption(0x1e, &value, 1, buffer);
}

bool SessionCrypto::setNearComponent(const uint8_t* bytes, uint32_t length)
{
    return replaceComponent(m_nearComponent, bytes, length);
}

bool SessionCrypto::setFarComponent(const uint8_t* bytes, uint32_t length)
{
    return replaceComponent(m_farComponent, bytes, length);
}

bool SessionCrypto::replaceComponent(DataBuffer*& slot, const uint8_t* bytes, uint32_t length)
{
    // The copy is made before the old component is dropped, so a failure keeps the old one, and
    // the bytes may even come from the buffer being replaced.
    DataBuffer* copy = copyOf(bytes, length);
    if (!copy)
        return false;
    dropObject(slot);
    slot = copy;
    return true;
}

uint32_t SessionCrypto::copyNonce(const uint8_t* nonce, uint8_t* out, uint32_t capacity) const
{
    if (!m_hasNonces)
        return 0;
    if (out)
        std::memcpy(out, nonce, capacity < kNonceSize ? capacity : kNonceSize);
    // Returns the full 32 even when fewer bytes were copied, so a caller with room for 16 can see
    // that its copy is cut short. A null output just asks for the length.
    return kNonceSize;
}

} // namespace tapestry
