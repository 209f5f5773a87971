/*
 * Keeps a counted run of bits in one block from the runtime's allocator, bit i at position i % 8
 * of byte i / 8. Both constructors and assignBytes get their storage through resize. Its rule that
 * spare bits stay 0 lets a set grow within its last byte without exposing stale ones.
 */
#include "runtime/rtmfp/BitSet.h"

#include "runtime/foundation/memory/RuntimeMalloc.h"

#include <cstdlib>
#include <cstring>

namespace tapestry {

BitSet::BitSet(uint32_t bits)
{
    if (!resize(bits))
        std::abort();
}

BitSet::BitSet(const uint8_t* bytes, uint32_t length)
{
    if (length > UINT32_MAX / 8 || !assignBytes(bytes, length))
        std::abort();
}

BitSet::~BitSet()
{
    if (m_bytes)
        tbgc::runtimeFree(m_bytes);
}

bool BitSet::resize(uint32_t bits)
{
    uint32_t oldBytes = byteCountFor(m_bits);
    uint32_t newBytes = byteCountFor(bits);
    if (newBytes != oldBytes || !m_bytes) {
        auto* grown = static_cast<uint8_t*>(tbgc::runtimeRealloc(m_bytes, newBytes));
        if (!grown)
            return false;
        m_bytes = grown;
    }
    if (newBytes > oldBytes)
        std::memset(m_bytes + oldBytes, 0, newBytes - oldBytes);
    m_bits = bits;
    // Going from 5 to 12 bits masks byte 1 with (1 << 4) - 1 = 0x0F. Multiples of 8 are skipped,
    // since their mask would be 0 and wipe a full byte.
    if (bits && bits % 8)
        m_bytes[newBytes - 1] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    return true;
}

bool BitSet::assignBytes(const uint8_t* bytes, uint32_t n)
{
    if (!bytes && n)
        return false;
    // The bound keeps 8 * n from wrapping.
    if (n > UINT32_MAX / 8 || !resize(8 * n))
        return false;
    if (n)
        std::memcpy(m_bytes, bytes, n);
    return true;
}

bool BitSet::setBit(bool value, uint32_t i)
{
    if (i >= m_bits)
        return false;
    uint8_t mask = static_cast<uint8_t>(1u << (i % 8));
    if (value)
        m_bytes[i / 8] |= mask;
    else
        m_bytes[i / 8] &= static_cast<uint8_t>(~mask);
    return true;
}

bool BitSet::testBit(uint32_t i) const
{
    if (i >= m_bits)
        return false;
    return (m_bytes[i / 8] >> (i % 8)) & 1;
}

} // namespace tapestry
