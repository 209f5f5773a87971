// libFuzzer target: arbitrary bytes read as a session key component, as a peer's IIKeying or
// RIKeying carries it, and as a protected packet decrypted with fixed keys: the default crypto
// (checksum) and a crypto that checks an HMAC and sequence numbers. What decrypts stays inside the
// output, and a parsed public key lies inside the component.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/SessionCrypto.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

// Two ends keyed by hand-made components over fixed private keys, once for the process.
struct Fixed {
    SessionCrypto plain;
    SessionCrypto* sealedSender = nullptr;
    SessionCrypto* sealed = nullptr;

    Fixed()
    {
        const uint8_t key[16] = { 'f', 'u', 'z', 'z', ' ', 'd', 'e', 'f', 'a', 'u', 'l', 't', ' ', 'k', 'e', 'y' };
        plain.setKey(key, 0);
        SessionCrypto::Modes modes;
        modes.hmacSend = 1;
        modes.hmacReceive = 2;
        modes.sequenceSend = 1;
        modes.sequenceReceive = 2;
        sealedSender = new SessionCrypto(modes);
        sealed = new SessionCrypto(modes);
        uint8_t a[16], b[16];
        for (int i = 0; i < 16; ++i) {
            a[i] = static_cast<uint8_t>(0x5A ^ i * 7);
            b[i] = static_cast<uint8_t>(0xA5 ^ i * 13);
        }
        sealedSender->setGroup(2, a, 16);
        sealed->setGroup(2, b, 16);
        uint32_t n = 0;
        const uint8_t* pa = sealedSender->publicKey(&n);
        std::vector<uint8_t> publicA(pa, pa + n);
        const uint8_t* pb = sealed->publicKey(&n);
        std::vector<uint8_t> publicB(pb, pb + n);
        KeyComponent wishes;
        wishes.hmacFlags = 0x05;
        wishes.hmacLength = 10;
        wishes.sequenceFlags = 0x05;
        sealedSender->negotiateAsInitiator(wishes);
        sealed->negotiateAsInitiator(wishes);
        const uint8_t one[] = { 1 }, two[] = { 2 };
        sealedSender->setNearComponent(one, 1);
        sealedSender->setFarComponent(two, 1);
        sealed->setNearComponent(two, 1);
        sealed->setFarComponent(one, 1);
        sealedSender->deriveKeys(publicB.data(), static_cast<uint32_t>(publicB.size()), 0);
        sealed->deriveKeys(publicA.data(), static_cast<uint32_t>(publicA.size()), 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    static Fixed* fixed = new Fixed();
    if (size > 2048)
        return 0;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    auto length = static_cast<uint32_t>(size);

    KeyComponent component;
    if (parseKeyComponent(bytes, length, &component)) {
        if (component.publicKey
            && (component.publicKey < bytes || component.publicKey + component.publicKeyLength > bytes + length))
            std::abort();
        if (component.group != -1 && !findDhGroup(component.group))
            std::abort();
    }

    auto* out = static_cast<uint8_t*>(std::malloc(size + 16));
    uint32_t outLength = 0;
    if (fixed->plain.decrypt(bytes, length, out, &outLength) && outLength > length)
        std::abort();
    if (fixed->sealed->decrypt(bytes, length, out, &outLength) && outLength > length)
        std::abort();
    // The first input round-trips through the sealed pair as well.
    if (size >= 1 && size <= 512) {
        std::vector<uint8_t> payload(bytes, bytes + size);
        payload.resize(size + 15);
        std::vector<uint8_t> wire(size + 64), back(size + 64);
        uint32_t n = 0, m = 0;
        if (!fixed->sealedSender->encrypt(payload.data(), length, wire.data(), &n)
            || !fixed->sealed->decrypt(wire.data(), n, back.data(), &m) || m < length
            || std::memcmp(back.data(), bytes, length) != 0)
            std::abort();
    }
    std::free(out);
    std::free(bytes);
    return 0;
}
