// libFuzzer target: arbitrary bytes read as a certificate and as an endpoint discriminator, as a
// peer's handshake carries them. A parsed certificate's canonical part and static keys lie inside it;
// its identity's discriminator reads back to the same parts; matching never reads past the input.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/PeerIdentity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    using namespace tapestry;
    // The cap also keeps the narrowing of size to 32 bits lossless.
    if (size > 4096)
        return 0;
    // A heap block of exactly the input's size lets a memory checker catch a read one byte past
    // the end. Empty input still gets one byte, so the pointer does not depend on what malloc(0)
    // returns.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    auto length = static_cast<uint32_t>(size);

    // Declared outside the branch because the discriminator check at the end uses it even when
    // parsing failed.
    Certificate certificate;
    if (certificate.parse(bytes, length)) {
        if (certificate.canonicalLength() > length || certificate.bytes().length() != length)
            std::abort();
        for (int32_t group : { 2, 5, 14 }) {
            uint32_t keyLength = 0;
            const uint8_t* key = certificate.staticKey(group, &keyLength);
            // The range is checked against the certificate's own bytes, not the input copy, and a
            // null key means there is nothing to check.
            if (key && (key < certificate.bytes().data() || key + keyLength > certificate.bytes().data() + length))
                std::abort();
            // staticKey and supportsGroup have to agree only when the certificate's flags say it
            // has static keys; without that flag a difference is accepted.
            if (bool(key) != certificate.supportsGroup(group) && (certificate.flags() & Certificate::kHasStaticKeys))
                std::abort();
        }
        EndpointIdentity identity;
        if (!identity.fromCertificate(&certificate))
            std::abort();
        // Both calls write to this one buffer, and the checks below read it whole.
        DataBuffer discriminator;
        if (!identity.buildDiscriminator(&discriminator)
            || !appendCertificateDiscriminator(&certificate, &discriminator))
            std::abort();
        EndpointIdentity back;
        if (!back.parseDiscriminator(discriminator.data(), discriminator.length()))
            std::abort();
        uint32_t a = 0, b = 0;
        const uint8_t* idA = identity.peerId(&a);
        const uint8_t* idB = back.peerId(&b);
        // The lengths are compared before memcmp, so it never runs over the shorter id.
        if (!idB || a != b || std::memcmp(idA, idB, a) != 0
            || !matchesDiscriminator(discriminator.data(), discriminator.length(), &certificate))
            std::abort();
        if (!identity.peerIdText() || std::strlen(identity.peerIdText()) != 64)
            std::abort();
    }
    // The same bytes are now read as a discriminator, whether or not they parsed as a certificate.
    // The match result is ignored, since either answer is acceptable and only the reading is
    // exercised.
    EndpointIdentity identity;
    if (identity.parseDiscriminator(bytes, length)) {
        DataBuffer again;
        if (!identity.buildDiscriminator(&again))
            std::abort();
        (void)matchesDiscriminator(bytes, length, &certificate);
    }
    std::free(bytes);
    return 0;
}
