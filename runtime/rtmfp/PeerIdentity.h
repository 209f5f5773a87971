#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

class Flow;

// A certificate of the library's crypto profile: a list of protocol options (hostname 0x00,
// ancillary data accepted 0x0a, extra randomness 0x0e, ephemeral Diffie-Hellman groups 0x15, static
// public keys 0x1d). Its canonical part is everything before the first marker (an empty option);
// what follows the marker is not read. The certificate carries no signature: its peer ID is the
// SHA-256 digest of the canonical part.
class Certificate : public RefCountedObject {
public:
    enum Flags : uint8_t {
        kAcceptsAncillary = 0x01,
        kHasStaticKeys = 0x02,
        kGroup2 = 0x04,
        kGroup5 = 0x08,
        kGroup14 = 0x10,
    };

    Certificate() = default;
    ~Certificate() override;

    // Clears the certificate, then copies and reads the bytes. False (and cleared) for null input or
    // a malformed option.
    bool parse(const uint8_t* bytes, uint32_t length);
    void clear();

    const DataBuffer& bytes() const { return m_bytes; }
    uint32_t canonicalLength() const { return m_canonicalLength; }
    // NUL-terminated; null without a hostname option.
    const char* hostname() const;
    uint8_t flags() const { return m_flags; }

    // The static public key of group 2, 5 or 14; null for other groups, for a group without one, and
    // when the certificate has no static key option at all.
    const uint8_t* staticKey(int32_t group, uint32_t* length) const;
    // With static keys, whether the group has one; otherwise whether the group is offered for
    // ephemeral keys. False for groups other than 2, 5 and 14.
    bool supportsGroup(int32_t group) const;
    // preferred when both support it; else 14, 5 or 2, the first both support; -1 when none.
    static int32_t chooseGroup(const Certificate* own, const Certificate* far, int32_t preferred);

private:
    static int groupSlot(int32_t group);

    DataBuffer m_bytes;
    uint32_t m_canonicalLength = 0;
    DataBuffer* m_hostname = nullptr;
    uint32_t m_keyOffset[3] = {};
    uint32_t m_keyLength[3] = {};
    uint8_t m_flags = 0;
};

// Who an endpoint is, as a discriminator names it or a certificate shows it: a peer ID (32 bytes,
// the digest of a certificate's canonical part), a hostname and ancillary data, each possibly
// absent. A discriminator is the options 0x0f peer ID, 0x00 hostname (no NUL) and 0x0a ancillary
// data.
class EndpointIdentity : public RefCountedObject {
public:
    static constexpr uint32_t kPeerIdSize = 32;

    EndpointIdentity() = default;
    ~EndpointIdentity() override;

    void clear();
    bool setPeerId(const uint8_t* bytes, uint32_t length);
    // Null clears the peer ID; text that is not hexadecimal fails.
    bool setPeerIdFromHex(const char* text);
    // Copied with its NUL; null clears.
    bool setHostname(const char* text);
    // May be empty but present; null with a length of 0 is an empty value.
    bool setAncillary(const uint8_t* bytes, uint32_t length);

    // The digest of the canonical part, an empty ancillary value when the certificate accepts
    // ancillary data, the hostname when it has a non-empty one.
    bool fromCertificate(const Certificate* certificate);
    // The far end of the flow's session, from a copy of its certificate; false without a session or
    // certificate.
    bool fromFlowPeer(const Flow* flow);
    // Clears, then reads the options; markers and other types are skipped. Fails for null input or
    // a malformed option; an empty input gives an empty identity.
    bool parseDiscriminator(const uint8_t* bytes, uint32_t length);
    // Appends the present parts in the order peer ID, hostname, ancillary data; all or nothing.
    bool buildDiscriminator(DataBuffer* buffer) const;

    // Lowercase hexadecimal with a NUL, made on first use; null without a peer ID.
    const char* peerIdText();
    const uint8_t* peerId(uint32_t* length) const;
    const char* hostname() const;
    const DataBuffer* hostnameBuffer() const { return m_hostname; }
    const DataBuffer* ancillary() const { return m_ancillary; }

private:
    DataBuffer* m_peerId = nullptr;
    DataBuffer* m_peerIdText = nullptr;
    DataBuffer* m_hostname = nullptr;
    DataBuffer* m_ancillary = nullptr;
};

// Whether a discriminator names the endpoint of a certificate: on the peer ID alone when it has one;
// else on the hostname and, when it carries non-empty ancillary data, on the certificate accepting
// ancillary data. One with none of the three matches nothing.
bool matchesDiscriminator(const uint8_t* discriminator, uint32_t length, const Certificate* certificate);
// Appends the certificate's own discriminator: one option 0x0f with the digest of its canonical part.
bool appendCertificateDiscriminator(const Certificate* certificate, DataBuffer* buffer);

} // namespace tapestry
