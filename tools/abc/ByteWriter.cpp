#include "tools/abc/ByteWriter.h"

#include "tools/abc/AbcFormat.h"

#include <bit>
#include <string>

namespace tapestry::abc {

namespace {

bool fitsS24(int64_t value) { return value >= -(int64_t(1) << 23) && value < (int64_t(1) << 23); }

void writeS24(uint8_t* destination, int64_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    destination[0] = bits & 0xFF;
    destination[1] = (bits >> 8) & 0xFF;
    destination[2] = (bits >> 16) & 0xFF;
}

[[noreturn]] void refuseS24(int64_t value, std::string_view what)
{
    throw AbcWriteError(std::string(what) + " " + std::to_string(value) + " does not fit in 24 signed bits");
}

} // namespace

uint32_t checkedU30(uint64_t value, std::string_view what)
{
    if (value > kMaxU30)
        throw AbcWriteError(std::string(what) + " " + std::to_string(value) + " does not fit in a u30 (at most "
            + std::to_string(kMaxU30) + ")");
    return static_cast<uint32_t>(value);
}

void ByteWriter::u16(uint16_t value)
{
    u8(value & 0xFF);
    u8(value >> 8);
}

void ByteWriter::u30(uint64_t value, std::string_view what) { u32(checkedU30(value, what)); }

void ByteWriter::u32(uint32_t value)
{
    while (value >= 0x80) {
        u8(static_cast<uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    u8(static_cast<uint8_t>(value));
}

void ByteWriter::s24(int64_t value, std::string_view what)
{
    if (!fitsS24(value))
        refuseS24(value, what);
    m_bytes.resize(m_bytes.size() + 3);
    writeS24(m_bytes.data() + m_bytes.size() - 3, value);
}

void ByteWriter::patchS24(size_t position, int64_t value, std::string_view what)
{
    if (!fitsS24(value))
        refuseS24(value, what);
    writeS24(m_bytes.data() + position, value);
}

void ByteWriter::d64(double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        u8(static_cast<uint8_t>(bits >> (8 * i)));
}

} // namespace tapestry::abc
