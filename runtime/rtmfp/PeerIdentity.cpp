/*
 * Turns certificates and discriminators, both lists of options, into identities that can be
 * compared. Certificate::parse copies the bytes once and records where the canonical part ends and
 * where the static keys lie. EndpointIdentity is filled either from a discriminator's options or
 * from a certificate, by hashing that canonical part. matchesDiscriminator fills one of each and
 * compares them. The buffers behind the identity pointers are owned by their object, and setters
 * build the new buffer before releasing the old one, so a failed setter keeps the earlier value.
 */
#include "runtime/rtmfp/PeerIdentity.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/Flow.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstring>
#include <initializer_list>

namespace tapestry {

namespace {

// The caller owns the result. Null means the bytes could not be appended, and the half-made buffer
// is already released.
DataBuffer* makeBuffer(const void* bytes, uint32_t length)
{
    auto* buffer = new DataBuffer();
    if (!buffer->append(bytes, length)) {
        releaseObject(buffer);
        return nullptr;
    }
    return buffer;
}

// The added NUL counts in the buffer's length: "abc" gives a length of 4. Code that writes the
// text back as an option has to subtract 1.
DataBuffer* makeText(const void* bytes, uint32_t length)
{
    DataBuffer* buffer = makeBuffer(bytes, length);
    const uint8_t nul = 0;
    if (buffer && !buffer->append(&nul, 1)) {
        releaseObject(buffer);
        return nullptr;
    }
    return buffer;
}

// Takes the pointer by reference so that it is null afterwards; a later clear or destructor then
// cannot release the same buffer twice.
void drop(DataBuffer*& buffer)
{
    releaseObject(buffer);
    buffer = nullptr;
}

} // namespace

// --- Certificate ---

Certificate::~Certificate() { drop(m_hostname); }

void Certificate::clear()
{
    m_bytes.setLength(0);
    m_canonicalLength = 0;
    drop(m_hostname);
    // A key length of 0 is what marks a slot as having no static key, so a reused certificate must
    // not keep old lengths.
    for (int i = 0; i < 3; ++i)
        m_keyOffset[i] = m_keyLength[i] = 0;
    m_flags = 0;
}

// The slot indexes the key arrays and is also the shift applied to kGroup2: group 14 has slot 2,
// and 0x04 << 2 is 0x10, kGroup14. The order of the slots and of the flag bits must stay the same.
int Certificate::groupSlot(int32_t group)
{
    switch (group) {
    case 2:
        return 0;
    case 5:
        return 1;
    case 14:
        return 2;
    default:
        return -1;
    }
}

bool Certificate::parse(const uint8_t* bytes, uint32_t length)
{
    clear();
    if (!bytes || !m_bytes.append(bytes, length))
        return false;
    const uint8_t* start = m_bytes.data();
    const uint8_t* p = start;
    const uint8_t* end = start + length;
    // Without a marker the whole input is canonical; the marker case below shortens this.
    m_canonicalLength = length;
    while (p < end) {
        // readOption advances p, so the start of the option is kept here. The canonical length
        // then ends before the marker, not after it.
        const uint8_t* at = p;
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t valueLength = 0;
        OptionRead read = readOption(p, end, &type, &value, &valueLength);
        if (read == kOptionMalformed) {
            clear();
            return false;
        }
        if (read == kOptionMarker) {
            // The rest is not part of the identity and is not read.
            m_canonicalLength = static_cast<uint32_t>(at - start);
            break;
        }
        // A repeated hostname option replaces the earlier one, so the last one counts.
        if (type == 0x00) {
            drop(m_hostname);
            m_hostname = makeText(value, valueLength);
            if (!m_hostname) {
                clear();
                return false;
            }
        } else if (type == 0x0a) {
            m_flags |= kAcceptsAncillary;
        } else if (type == 0x15 || type == 0x1d) {
            uint64_t group = 0;
            // Both option types begin with a group number of variable length. For 0x1d the bytes
            // after it are the key. A size of 0 means no number could be read, which fails the
            // whole certificate.
            uint32_t groupSize = decodeVlu(value, &group, value + valueLength);
            if (!groupSize) {
                clear();
                return false;
            }
            // The range is checked on the 64-bit value before the cast; otherwise a group of 2^32
            // + 2 would be cut down to 2 and taken for group 2.
            int slot = group <= 14 ? groupSlot(static_cast<int32_t>(group)) : -1;
            if (type == 0x15) {
                if (slot >= 0)
                    m_flags |= static_cast<uint8_t>(kGroup2 << slot);
            } else {
                // Set even when the group has no slot: the presence of a static key option is what
                // makes supportsGroup disregard the ephemeral groups.
                m_flags |= kHasStaticKeys;
                if (slot >= 0) {
                    // Stored as an offset into m_bytes, not as a pointer. A value at offset 10
                    // with length 129 and a one-byte group number gives offset 11 and length 128.
                    m_keyOffset[slot] = static_cast<uint32_t>(value + groupSize - start);
                    m_keyLength[slot] = valueLength - groupSize;
                }
            }
        }
    }
    return true;
}

const char* Certificate::hostname() const
{
    return m_hostname ? reinterpret_cast<const char*>(m_hostname->data()) : nullptr;
}

// The result points into m_bytes and holds until the next parse or clear. On a null result length
// is left untouched.
const uint8_t* Certificate::staticKey(int32_t group, uint32_t* length) const
{
    int slot = groupSlot(group);
    if (!(m_flags & kHasStaticKeys) || slot < 0 || m_keyLength[slot] == 0)
        return nullptr;
    if (length)
        *length = m_keyLength[slot];
    return m_bytes.data() + m_keyOffset[slot];
}

bool Certificate::supportsGroup(int32_t group) const
{
    int slot = groupSlot(group);
    if (slot < 0)
        return false;
    if (m_flags & kHasStaticKeys)
        return m_keyLength[slot] != 0;
    return (m_flags & (kGroup2 << slot)) != 0;
}

// With own supporting 2 and 14, far supporting 2 and 5, and 14 preferred, the result is 2. A
// preferred value that is no known group simply falls through to the list.
int32_t Certificate::chooseGroup(const Certificate* own, const Certificate* far, int32_t preferred)
{
    if (!own || !far)
        return -1;
    auto both = [own, far](int32_t group) { return own->supportsGroup(group) && far->supportsGroup(group); };
    if (both(preferred))
        return preferred;
    for (int32_t group : { 14, 5, 2 }) {
        if (both(group))
            return group;
    }
    return -1;
}

// --- EndpointIdentity ---

EndpointIdentity::~EndpointIdentity() { clear(); }

void EndpointIdentity::clear()
{
    drop(m_peerId);
    drop(m_peerIdText);
    drop(m_hostname);
    drop(m_ancillary);
}

bool EndpointIdentity::setPeerId(const uint8_t* bytes, uint32_t length)
{
    // Null is accepted just for an empty value; the check comes before any change, so the old ID
    // stays.
    if (!bytes && length)
        return false;
    DataBuffer* peerId = makeBuffer(bytes, length);
    if (!peerId)
        return false;
    drop(m_peerId);
    // The cached text belongs to the old ID and has to go with it, or peerIdText would keep
    // returning the former digits.
    drop(m_peerIdText);
    m_peerId = peerId;
    return true;
}

bool EndpointIdentity::setPeerIdFromHex(const char* text)
{
    if (!text) {
        drop(m_peerId);
        drop(m_peerIdText);
        return true;
    }
    // Decoded into a separate buffer, so text that fails halfway leaves the current ID in place.
    auto* peerId = new DataBuffer();
    if (!peerId->appendFromHex(text)) {
        releaseObject(peerId);
        return false;
    }
    drop(m_peerId);
    drop(m_peerIdText);
    m_peerId = peerId;
    return true;
}

bool EndpointIdentity::setHostname(const char* text)
{
    if (!text) {
        drop(m_hostname);
        return true;
    }
    // Copied before the old hostname is dropped, so text may point into the current hostname.
    DataBuffer* hostname = makeText(text, static_cast<uint32_t>(std::strlen(text)));
    if (!hostname)
        return false;
    drop(m_hostname);
    m_hostname = hostname;
    return true;
}

bool EndpointIdentity::setAncillary(const uint8_t* bytes, uint32_t length)
{
    if (!bytes && length)
        return false;
    DataBuffer* ancillary = makeBuffer(bytes, length);
    if (!ancillary)
        return false;
    drop(m_ancillary);
    m_ancillary = ancillary;
    return true;
}

bool EndpointIdentity::fromCertificate(const Certificate* certificate)
{
    clear();
    if (!certificate)
        return false;
    uint8_t digest[Sha256Context::kDigestSize];
    // Hashes up to the canonical length, so bytes from the marker on do not change the peer ID.
    if (!sha256Digest(certificate->bytes().data(), certificate->canonicalLength(), digest)
        || !setPeerId(digest, sizeof(digest)))
        return false;
    // An empty but present value stands for "accepts ancillary data"; matchesDiscriminator tests
    // the pointer, not the length.
    if ((certificate->flags() & Certificate::kAcceptsAncillary) && !setAncillary(nullptr, 0))
        return false;
    const char* hostname = certificate->hostname();
    if (hostname && *hostname && !setHostname(hostname))
        return false;
    return true;
}

bool EndpointIdentity::parseDiscriminator(const uint8_t* bytes, uint32_t length)
{
    clear();
    if (!bytes)
        return false;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    while (p < end) {
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t valueLength = 0;
        OptionRead read = readOption(p, end, &type, &value, &valueLength);
        if (read == kOptionMalformed) {
            clear();
            return false;
        }
        // A marker is stepped over here, while in Certificate::parse it ends the reading.
        if (read == kOptionMarker)
            continue;
        bool ok = true;
        if (type == 0x0f) {
            ok = setPeerId(value, valueLength);
        } else if (type == 0x0a) {
            ok = setAncillary(value, valueLength);
        } else if (type == 0x00) {
            // The option carries no NUL. Adding one gives the same form as a certificate's
            // hostname, which the byte comparison in matchesDiscriminator relies on.
            DataBuffer* hostname = makeText(value, valueLength);
            ok = hostname != nullptr;
            if (ok) {
                drop(m_hostname);
                m_hostname = hostname;
            }
        }
        if (!ok) {
            clear();
            return false;
        }
    }
    return true;
}

bool EndpointIdentity::buildDiscriminator(DataBuffer* buffer) const
{
    if (!buffer)
        return false;
    // Remembered so that a failure cuts the buffer back to what the caller already had in it.
    uint32_t entry = buffer->length();
    bool ok = true;
    if (m_peerId)
        ok = appendOption(0x0f, m_peerId->data(), m_peerId->length(), buffer);
    // The stored length includes the NUL, which is not part of the option.
    if (ok && m_hostname)
        ok = appendOption(0x00, m_hostname->data(), m_hostname->length() - 1, buffer);
    if (ok && m_ancillary)
        ok = appendOption(0x0a, m_ancillary->data(), m_ancillary->length(), buffer);
    if (!ok)
        buffer->setLength(entry);
    return ok;
}

const char* EndpointIdentity::peerIdText()
{
    if (!m_peerId)
        return nullptr;
    if (!m_peerIdText) {
        // Cached until the peer ID changes; the returned pointer holds just as long. A 32-byte ID
        // gives 64 digits and the NUL.
        auto* text = new DataBuffer();
        const uint8_t nul = 0;
        if (!text->appendHexOf(m_peerId) || !text->append(&nul, 1)) {
            releaseObject(text);
            return nullptr;
        }
        m_peerIdText = text;
    }
    return reinterpret_cast<const char*>(m_peerIdText->data());
}

const uint8_t* EndpointIdentity::peerId(uint32_t* length) const
{
    if (!m_peerId)
        return nullptr;
    if (length)
        *length = m_peerId->length();
    return m_peerId->data();
}

const char* EndpointIdentity::hostname() const
{
    return m_hostname ? reinterpret_cast<const char*>(m_hostname->data()) : nullptr;
}

// --- Matching ---

bool matchesDiscriminator(const uint8_t* discriminator, uint32_t length, const Certificate* certificate)
{
    EndpointIdentity wanted, actual;
    if (!certificate || !wanted.parseDiscriminator(discriminator, length) || !actual.fromCertificate(certificate))
        return false;
    uint32_t wantedLength = 0, actualLength = 0;
    const uint8_t* wantedId = wanted.peerId(&wantedLength);
    // A peer ID decides by itself: a hostname or ancillary data beside it is not looked at.
    if (wantedId) {
        const uint8_t* actualId = actual.peerId(&actualLength);
        return actualId && actualLength == wantedLength && std::memcmp(actualId, wantedId, wantedLength) == 0;
    }
    // Hostnames compare as bytes (with their NUL).
    const DataBuffer* wantedHost = wanted.hostnameBuffer();
    if (wantedHost && !wantedHost->equals(actual.hostnameBuffer()))
        return false;
    // Reached after the hostname, if one was asked for, has matched. Non-empty ancillary data can
    // match without a hostname, while an empty value asks for nothing and falls through to the
    // last test.
    if (wanted.ancillary() && wanted.ancillary()->length() > 0)
        return actual.ancillary() != nullptr;
    return wantedHost != nullptr;
}

bool appendCertificateDiscriminator(const Certificate* certificate, DataBuffer* buffer)
{
    if (!certificate || !buffer)
        return false;
    uint8_t digest[Sha256Context::kDigestSize];
    // Same digest as in fromCertificate, so the discriminator written here matches the certificate
    // it came from.
    if (!sha256Digest(certificate->bytes().data(), certificate->canonicalLength(), digest))
        return false;
    return appendOption(0x0f, digest, sizeof(digest), buffer);
}

bool EndpointIdentity::fromFlowPeer(const Flow* flow)
{
    // Without a certificate the function returns before anything is cleared, so the identity keeps
    // its earlier contents.
    Certificate* certificate = flow ? flow->farCertificate() : nullptr;
    if (!certificate)
        return false;
    bool made = fromCertificate(certificate);
    // Released after fromCertificate has taken its own copies, whether that succeeded or not.
    flow->instance()->crypto()->releaseCertificate(certificate);
    return made;
}

} // namespace tapestry
