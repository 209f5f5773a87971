/*
 * Builds an endpoint's certificate and runs the key exchange that gives a session its keys. The
 * constructor writes the certificate as a list of options, parses it and derives the identity from
 * it; the later methods draw on these. Keying takes three calls: createInitiatorKeying makes a
 * session and a component, createResponderKeying answers that component and derives the
 * responder's keys, and acceptResponderKeying uses the answer to finish the first session. Packets
 * that come without a session fall back on one shared default session, made on first use.
 */
#include "runtime/rtmfp/CryptoAdapter.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/DhContext.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/Uint256.h"
#include "runtime/rtmfp/Vlu.h"

#include <openssl/crypto.h>

#include <cstring>
#include <initializer_list>

namespace tapestry {

namespace {

constexpr uint32_t kExtraRandom = 64;
constexpr uint32_t kStaticKeyLength = 16;

// A copy in the runtime's allocator.
bool handOut(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength)
{
    // Both outputs stay untouched on any failure, so a caller may read them only after true.
    if (!out || !outLength)
        return false;
    // At least one byte is requested, so empty data still gives the caller a real block to free
    // and a null result can only mean that allocation failed.
    auto* block = static_cast<uint8_t*>(tbgc::runtimeMalloc(length ? length : 1));
    if (!block)
        return false;
    if (length)
        std::memcpy(block, data, length);
    *out = block;
    *outLength = length;
    return true;
}

bool appendGroupOption(uint64_t type, int32_t group, const uint8_t* key, uint32_t keyLength, DataBuffer* buffer)
{
    // Ten bytes hold the longest 64-bit VLU at seven bits a byte, and 256 hold a 2048-bit public
    // key. The check below measures against what the group number left over, so a key too long for
    // the array fails instead of overrunning it.
    uint8_t value[10 + 256];
    uint32_t n = encodeVlu(static_cast<uint64_t>(group), value);
    if (keyLength > sizeof(value) - n)
        return false;
    if (keyLength)
        std::memcpy(value + n, key, keyLength);
    return appendOption(type, value, n + keyLength, buffer);
}

} // namespace

// Writes the certificate options in order, then reads them back. An ephemeral certificate carries
// 64 random bytes and one keyless option for each group, so two such endpoints with the same
// hostname still differ. A static one carries the public key computed from the private key made
// here.
CryptoAdapter::CryptoAdapter(bool ephemeral, const char* hostname, RandomSource* random, const CryptoSettings& settings)
    : m_random(random ? retainObject(random) : new RandomSource())
    , m_settings(settings)
{
    if (ephemeral) {
        uint8_t extra[kExtraRandom];
        m_random->fill(extra, sizeof(extra));
        appendOption(0x0a, nullptr, 0, &m_certificateBytes);
        appendOption(0x0e, extra, sizeof(extra), &m_certificateBytes);
        for (int32_t group : { 2, 5, 14 })
            appendGroupOption(0x15, group, nullptr, 0, &m_certificateBytes);
    } else {
        uint8_t key[kStaticKeyLength];
        m_random->fill(key, sizeof(key));
        m_staticPrivateKey = new DataBuffer();
        m_staticPrivateKey->append(key, sizeof(key));
        const DhGroup* group = findDhGroup(2);
        DhContext dh;
        uint32_t publicLength = 0;
        const uint8_t* publicKey = nullptr;
        if (dh.setGenerator(group->generator) && dh.setPrime(group->prime, group->primeLength)
            && dh.setPrivateKey(key, sizeof(key)))
            publicKey = dh.publicKey(&publicLength);
        if (publicKey)
            appendGroupOption(0x1d, 2, publicKey, publicLength, &m_certificateBytes);
        // The stack copy is wiped with OPENSSL_cleanse because a plain memset of an array about to
        // go out of scope may be optimized away. The lasting copy is in m_staticPrivateKey.
        OPENSSL_cleanse(key, sizeof(key));
    }
    if (hostname)
        appendOption(0x00, hostname, static_cast<uint32_t>(std::strlen(hostname)), &m_certificateBytes);
    // The parse must come after the last option is appended and before the identity is taken,
    // since the identity is built from the parsed certificate.
    m_certificate.parse(m_certificateBytes.data(), m_certificateBytes.length());
    m_identity.fromCertificate(&m_certificate);
}

CryptoAdapter::~CryptoAdapter()
{
    releaseObject(m_defaultCrypto);
    if (m_staticPrivateKey) {
        // The key is wiped before the reference is dropped, as the buffer may be gone afterwards.
        OPENSSL_cleanse(m_staticPrivateKey->data(), m_staticPrivateKey->length());
        releaseObject(m_staticPrivateKey);
    }
    releaseObject(m_random);
}

SessionCrypto::Modes CryptoAdapter::sessionModes() const
{
    SessionCrypto::Modes modes;
    modes.hmacSend = m_settings.hmacSendMode;
    // Mode 2 never sends an HMAC, so its length is 0 whatever the setting says. Otherwise a
    // setting of 0 becomes 10: mode 0 with length 0 gives 10, mode 2 with length 16 gives 0.
    modes.hmacSendLength = m_settings.hmacSendMode == 2 ? 0 : (m_settings.hmacLength ? m_settings.hmacLength : 10);
    modes.hmacReceive = m_settings.hmacReceiveMode;
    modes.sequenceSend = m_settings.sequenceSendMode;
    modes.sequenceReceive = m_settings.sequenceReceiveMode;
    return modes;
}

// Adds the responder's share of the exchange to its component. A static endpoint sends only fresh
// random bytes, because the peer takes the public key from the certificate. An ephemeral endpoint
// generates a key pair in the session and sends the public half.
bool CryptoAdapter::writeOwnKey(SessionCrypto* crypto, int32_t group, DataBuffer* component)
{
    if (m_staticPrivateKey) {
        uint8_t extra[kExtraRandom];
        return crypto->setGroup(group, m_staticPrivateKey->data(), m_staticPrivateKey->length())
            && m_random->fill(extra, sizeof(extra)) && appendOption(0x0e, extra, sizeof(extra), component);
    }
    uint32_t publicLength = 0;
    const uint8_t* publicKey = nullptr;
    if (!crypto->generateKey(group, m_settings.doublePrivateKeyLength, m_random)
        || !(publicKey = crypto->publicKey(&publicLength)))
        return false;
    return appendGroupOption(0x0d, group, publicKey, publicLength, component);
}

// Makes the session and the bytes to send to the responder. The session has no keys yet; it must
// be kept and passed to acceptResponderKeying with the reply. On success the caller owns both the
// session and the block.
bool CryptoAdapter::createInitiatorKeying(
    const Certificate* farCertificate, SessionCrypto** crypto, uint8_t** component, uint32_t* length)
{
    if (!farCertificate || !crypto || !component || !length)
        return false;
    auto* session = new SessionCrypto(sessionModes());
    DataBuffer bytes;
    bool ok;
    if (m_staticPrivateKey) {
        uint8_t extra[kExtraRandom];
        // Group 2 is fixed here because the constructor makes the static key for that group alone.
        // The option names the group with no key after it.
        ok = farCertificate->supportsGroup(2) && appendGroupOption(0x1d, 2, nullptr, 0, &bytes)
            && m_random->fill(extra, sizeof(extra)) && appendOption(0x0e, extra, sizeof(extra), &bytes)
            && session->setGroup(2, m_staticPrivateKey->data(), m_staticPrivateKey->length());
    } else {
        // A result of -1 means no usable group, and the && chain below then stops before
        // generating a key.
        int32_t group = Certificate::chooseGroup(&m_certificate, farCertificate, m_settings.preferredGroup);
        uint32_t publicLength = 0;
        const uint8_t* publicKey = nullptr;
        ok = group != -1 && session->generateKey(group, m_settings.doublePrivateKeyLength, m_random)
            && (publicKey = session->publicKey(&publicLength)) != nullptr
            && appendGroupOption(0x0d, group, publicKey, publicLength, &bytes);
    }
    // The session records the same bytes that are handed out, so nothing may be appended after
    // setNearComponent. handOut comes last so that no earlier failure can leave a block behind.
    ok = ok && session->appendHmacOption(&bytes) && session->appendSequenceOption(&bytes)
        && session->setNearComponent(bytes.data(), bytes.length())
        && handOut(bytes.data(), bytes.length(), component, length);
    if (!ok) {
        releaseObject(session);
        return false;
    }
    *crypto = session;
    return true;
}

// Answers an initiator's component and derives this side's keys in the same call, since both
// components are known by then. The outputs are written only when the whole chain succeeds.
bool CryptoAdapter::createResponderKeying(const Certificate* farCertificate, const uint8_t* component, uint32_t length,
    SessionCrypto** crypto, uint8_t** out, uint32_t* outLength)
{
    KeyComponent initiator;
    if (!farCertificate || !crypto || !out || !outLength || !parseKeyComponent(component, length, &initiator))
        return false;
    int32_t group = initiator.group;
    // The group is the initiator's choice, so it has to be one that both certificates support.
    if (group == -1 || !m_certificate.supportsGroup(group) || !farCertificate->supportsGroup(group))
        return false;
    const uint8_t* farPublic = initiator.publicKey;
    uint32_t farPublicLength = initiator.publicKeyLength;
    // For a peer with static keys, the certificate's key replaces whatever key the component
    // carried, which ties the exchange to the certificate the peer is known by.
    if (farCertificate->flags() & Certificate::kHasStaticKeys)
        farPublic = farCertificate->staticKey(group, &farPublicLength);
    if (!farPublic || farPublicLength == 0)
        return false;
    auto* session = new SessionCrypto(sessionModes());
    DataBuffer bytes;
    // Order matters here: the initiator's wishes are negotiated before the reply's options are
    // written, the reply is complete before it is recorded, and deriveKeys runs once both
    // components are set.
    bool ok = session->setFarComponent(component, length) && session->negotiateAsResponder(initiator)
        && session->appendHmacOption(&bytes) && session->appendSequenceOption(&bytes)
        && writeOwnKey(session, group, &bytes) && session->setNearComponent(bytes.data(), bytes.length())
        && session->deriveKeys(farPublic, farPublicLength, 0) && handOut(bytes.data(), bytes.length(), out, outLength);
    if (!ok) {
        releaseObject(session);
        return false;
    }
    *crypto = session;
    return true;
}

// Finishes the session that createInitiatorKeying returned. A failure does not release that
// session; it stays with the caller.
bool CryptoAdapter::acceptResponderKeying(
    const Certificate* farCertificate, const uint8_t* component, uint32_t length, SessionCrypto* crypto)
{
    KeyComponent responder;
    if (!farCertificate || !crypto || !parseKeyComponent(component, length, &responder)
        || !crypto->negotiateAsInitiator(responder))
        return false;
    const uint8_t* farPublic = responder.publicKey;
    uint32_t farPublicLength = responder.publicKeyLength;
    // The group is read from the session, which settled it when the initiator's component was
    // made.
    if (farCertificate->flags() & Certificate::kHasStaticKeys)
        farPublic = farCertificate->staticKey(crypto->group(), &farPublicLength);
    if (!farPublic || farPublicLength == 0)
        return false;
    return crypto->setFarComponent(component, length) && crypto->deriveKeys(farPublic, farPublicLength, 0);
}

uint32_t CryptoAdapter::nearNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto)
{
    if (!crypto)
        return 0;
    return out ? crypto->nearNonce(out, capacity) : SessionCrypto::kNonceSize;
}

uint32_t CryptoAdapter::farNonce(uint8_t* out, uint32_t capacity, const SessionCrypto* crypto)
{
    if (!crypto)
        return 0;
    return out ? crypto->farNonce(out, capacity) : SessionCrypto::kNonceSize;
}

Certificate* CryptoAdapter::parseCertificate(const uint8_t* bytes, uint32_t length)
{
    auto* certificate = new Certificate();
    if (!certificate->parse(bytes, length)) {
        releaseObject(certificate);
        return nullptr;
    }
    return certificate;
}

void CryptoAdapter::releaseCertificate(Certificate* certificate)
{
    // The adapter's own certificate is a member, not a separate allocation, so dropping a
    // reference to it here could destroy part of a living adapter.
    if (certificate != &m_certificate)
        releaseObject(certificate);
}

bool CryptoAdapter::ownCertificate(uint8_t** bytes, uint32_t* length)
{
    return handOut(m_certificateBytes.data(), m_certificateBytes.length(), bytes, length);
}

bool CryptoAdapter::sign(const uint8_t* data, uint32_t length, uint8_t** signature, uint32_t* signatureLength)
{
    (void)data;
    (void)length;
    const uint8_t mark = 0x58;
    return handOut(&mark, 1, signature, signatureLength);
}

bool CryptoAdapter::verifySignature(const uint8_t* data, uint32_t length, const uint8_t* signature,
    uint32_t signatureLength, const Certificate* certificate)
{
    (void)data;
    (void)length;
    (void)signature;
    (void)signatureLength;
    (void)certificate;
    return true;
}

bool CryptoAdapter::acceptCertificate(const Certificate* certificate, int32_t role)
{
    (void)certificate;
    (void)role;
    return true;
}

SessionCrypto* CryptoAdapter::defaultSessionCrypto()
{
    // The outcome of the first attempt is kept either way: a success is cached and a failure is
    // remembered, so later calls return null at once instead of trying again.
    if (!m_defaultCrypto && !m_defaultFailed) {
        SessionCrypto* crypto = newSessionCrypto();
        if (crypto && crypto->setKey(m_settings.defaultSessionKey, 0)) {
            m_defaultCrypto = crypto;
        } else {
            releaseObject(crypto);
            m_defaultFailed = true;
        }
    }
    // The adapter keeps the reference, so callers borrow this pointer and must not release it
    // directly.
    return m_defaultCrypto;
}

void CryptoAdapter::releaseSessionCrypto(SessionCrypto* crypto)
{
    if (crypto != m_defaultCrypto)
        releaseObject(crypto);
}

bool CryptoAdapter::encrypt(SessionCrypto* crypto, uint8_t* payload, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    // If the default session could not be made, use is null and the call returns false.
    SessionCrypto* use = crypto ? crypto : defaultSessionCrypto();
    return use && use->encrypt(payload, length, out, outLength);
}

bool CryptoAdapter::decrypt(
    SessionCrypto* crypto, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    SessionCrypto* use = crypto ? crypto : defaultSessionCrypto();
    return use && use->decrypt(in, length, out, outLength);
}

int CryptoAdapter::compareWithOwnCertificate(const Certificate* certificate) const
{
    if (!certificate)
        return -1;
    // The sign describes the adapter's own certificate: negative when it sorts before the given
    // one. Null also gives -1, so callers that must tell the two apart check for null first.
    return m_certificateBytes.compare(&certificate->bytes());
}

Certificate* CryptoAdapter::copyCertificate(const Certificate* certificate)
{
    // The copy is made by parsing the bytes again, so it shares no reference with the source and
    // is released separately.
    return certificate ? parseCertificate(certificate->bytes().data(), certificate->bytes().length()) : nullptr;
}

bool CryptoAdapter::certificatesEqual(const Certificate* a, const Certificate* b) const
{
    // Two null certificates do not count as equal.
    return a && b && a->bytes().equals(&b->bytes());
}

bool CryptoAdapter::randomBytes(void* buffer, uint32_t length) { return m_random->fill(buffer, length); }

bool CryptoAdapter::sha256(const void* data, uint32_t length, uint8_t* out) { return sha256Digest(data, length, out); }

bool CryptoAdapter::hmacSha256(const void* key, uint32_t keyLength, const void* data, uint32_t length, uint8_t* out)
{
    return hmacSha256Digest(key, keyLength, data, length, out);
}

bool CryptoAdapter::identityDiscriminator(const EndpointIdentity* identity, uint8_t** bytes, uint32_t* length)
{
    if (!bytes || !length)
        return false;
    if (!identity) {
        *bytes = nullptr;
        *length = 0;
        return true;
    }
    DataBuffer buffer;
    return identity->buildDiscriminator(&buffer) && handOut(buffer.data(), buffer.length(), bytes, length);
}

bool CryptoAdapter::certificateDiscriminator(const Certificate* certificate, uint8_t** bytes, uint32_t* length)
{
    DataBuffer buffer;
    return appendCertificateDiscriminator(certificate, &buffer)
        && handOut(buffer.data(), buffer.length(), bytes, length);
}

bool CryptoAdapter::isOwnDiscriminator(const uint8_t* bytes, uint32_t length)
{
    // The namespace prefix is needed because the member function of the same name hides the free
    // one; in matchesDiscriminator below, an unqualified call would recurse without end.
    return tapestry::matchesDiscriminator(bytes, length, &m_certificate);
}

bool CryptoAdapter::matchesDiscriminator(const uint8_t* bytes, uint32_t length, const Certificate* certificate)
{
    return tapestry::matchesDiscriminator(bytes, length, certificate);
}

bool CryptoAdapter::ringAddress(const uint8_t* bytes, uint32_t length, Uint256* out)
{
    uint8_t digest[32];
    if (!bytes || !out || !sha256Digest(bytes, length, digest))
        return false;
    out->fromBytes(digest);
    return true;
}

bool CryptoAdapter::ownRingAddress(Uint256* out)
{
    DataBuffer buffer;
    // The address is the digest of the discriminator, not of the certificate bytes, so anyone
    // holding the discriminator gets the same address from ringAddress.
    return appendCertificateDiscriminator(&m_certificate, &buffer) && ringAddress(buffer.data(), buffer.length(), out);
}

// Uses the default modes, unlike negotiated sessions, which take theirs from sessionModes.
SessionCrypto* CryptoAdapter::newSessionCrypto() { return new SessionCrypto(); }

} // namespace tapestry
