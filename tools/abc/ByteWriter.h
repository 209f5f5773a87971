#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tapestry::abc {

// Appends the ABC encodings to a byte vector. Every value outside its encoding's range raises
// AbcWriteError naming `what`, so a caller's mistake is reported where it was made.
class ByteWriter {
public:
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    // Hands the bytes over and leaves the writer empty.
    std::vector<uint8_t> take()
    {
        std::vector<uint8_t> bytes;
        bytes.swap(m_bytes);
        return bytes;
    }
    size_t size() const { return m_bytes.size(); }

    void u8(uint8_t value) { m_bytes.push_back(value); }
    // Little-endian, two bytes.
    void u16(uint16_t value);
    // 7 bits per byte, least significant group first, high bit = more follow; below 2^30.
    void u30(uint64_t value, std::string_view what);
    // The same encoding over the full 32 bits (1 to 5 bytes).
    void u32(uint32_t value);
    // A signed int written through its 32-bit pattern: a negative value always takes 5 bytes.
    void s32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    // 24-bit two's complement, little-endian; from -2^23 to 2^23 - 1.
    void s24(int64_t value, std::string_view what);
    // IEEE 754 double, little-endian.
    void d64(double value);
    void bytes(std::span<const uint8_t> data) { m_bytes.insert(m_bytes.end(), data.begin(), data.end()); }
    void bytes(std::string_view data) { m_bytes.insert(m_bytes.end(), data.begin(), data.end()); }

    // Overwrites the three bytes at `position` with an s24.
    void patchS24(size_t position, int64_t value, std::string_view what);

private:
    std::vector<uint8_t> m_bytes;
};

// Checks that a count or index fits a u30; raises AbcWriteError naming `what` otherwise.
uint32_t checkedU30(uint64_t value, std::string_view what);

} // namespace tapestry::abc
