#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

// A bit array, least significant bit of each byte first. Bits past the count in the last byte are
// always 0.
class BitSet : public RefCountedObject {
public:
    // Both abort the process when the storage cannot be had or bytes is null with a non-zero length.
    explicit BitSet(uint32_t bits);
    BitSet(const uint8_t* bytes, uint32_t length);
    ~BitSet() override;

    // Reallocates when the byte count changes, zeroes new bytes, and clears the bits past the count.
    bool resize(uint32_t bits);
    // Resizes to 8n bits and copies the bytes; fails for a null source with n > 0.
    bool assignBytes(const uint8_t* bytes, uint32_t n);
    // False for i at or past the bit count.
    bool setBit(bool value, uint32_t i);
    bool testBit(uint32_t i) const;

    uint32_t byteCount() const { return byteCountFor(m_bits); }
    uint32_t bitCount() const { return m_bits; }
    const uint8_t* bytes() const { return m_bytes; }

    static uint32_t byteCountFor(uint32_t bits) { return bits ? (bits - 1) / 8 + 1 : 0; }

private:
    uint8_t* m_bytes = nullptr;
    uint32_t m_bits = 0;
};

} // namespace tapestry
