#pragma once

#include "runtime/rtmfp/CryptoAdapter.h"

#include <cstdint>
#include <cstring>

// A crypto adapter of the flow fuzzers that leaves packets as they are, so fuzzed bytes reach the
// chunk parsers unchanged; with fixedRandom its random bytes are all 0x42, so runs repeat.
class FlowClearCrypto : public tapestry::CryptoAdapter {
public:
    FlowClearCrypto(bool ephemeral, bool fixedRandom)
        : CryptoAdapter(ephemeral, nullptr, nullptr)
        , m_fixedRandom(fixedRandom)
    {
    }
    bool decrypt(
        tapestry::SessionCrypto*, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override
    {
        std::memcpy(out, in, length);
        *outLength = length;
        return true;
    }
    bool encrypt(
        tapestry::SessionCrypto*, uint8_t* payload, uint32_t length, uint8_t* out, uint32_t* outLength) override
    {
        std::memcpy(out, payload, length);
        *outLength = length;
        return true;
    }
    bool randomBytes(void* buffer, uint32_t length) override
    {
        if (!m_fixedRandom)
            return CryptoAdapter::randomBytes(buffer, length);
        std::memset(buffer, 0x42, length);
        return true;
    }

private:
    bool m_fixedRandom;
};
