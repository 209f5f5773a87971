/*
 * Builds movie bytes at m_position in a buffer that reserve() grows before an append. A tag is a
 * zeroed header followed by its body, after which endTag() steps the position back to fill in the
 * header. Bit fields gather in a pending byte, so a sequence runs from beginBits() through
 * writeBits() to flushBits() before whole bytes are written again. One tag can be open at a time,
 * since its code and start are single fields.
 */
#include "runtime/movie/MovieWriter.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapestry {

int32_t significantBits(uint32_t value)
{
    int32_t bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

MovieWriter::~MovieWriter() { tbgc::sysFree(m_output); }

bool MovieWriter::reserve(int32_t n)
{
    // Summed in 64 bits, so a position near INT32_MAX cannot wrap before the range check.
    int64_t end = static_cast<int64_t>(m_position) + n;
    if (n < 0 || end > INT32_MAX)
        return false;
    if (m_capacity >= end)
        return true;
    int64_t capacity
        = m_capacity <= 65536 ? static_cast<int64_t>(m_capacity) * 2 : static_cast<int64_t>(m_capacity) + 65536;
    capacity = std::max<int64_t>(capacity, 256);
    // With 256 bytes held and used and 1000 more wanted, doubling gives 512, short of 1256, so
    // 2280 bytes are allocated.
    if (capacity < end)
        capacity = end + 1024;
    if (capacity > INT32_MAX)
        return false;
    auto* grown = static_cast<uint8_t*>(tbgc::sysAlloc(static_cast<size_t>(capacity), tbgc::kSysAllocCanFail));
    if (!grown)
        return false;
    if (m_position)
        std::memcpy(grown, m_output, static_cast<size_t>(m_position));
    tbgc::sysFree(m_output);
    m_output = grown;
    m_capacity = static_cast<int32_t>(capacity);
    return true;
}

void MovieWriter::writeU8(uint8_t value)
{
    if (reserve(1))
        m_output[m_position++] = value;
}

void MovieWriter::writeU16(uint16_t value)
{
    if (!reserve(2))
        return;
    m_output[m_position++] = static_cast<uint8_t>(value);
    m_output[m_position++] = static_cast<uint8_t>(value >> 8);
}

void MovieWriter::writeU32(uint32_t value)
{
    if (!reserve(4))
        return;
    for (int i = 0; i < 4; ++i)
        m_output[m_position++] = static_cast<uint8_t>(value >> (8 * i));
}

void MovieWriter::writeBytes(const void* bytes, int32_t count)
{
    if (count <= 0 || !reserve(count))
        return;
    std::memcpy(m_output + m_position, bytes, static_cast<size_t>(count));
    m_position += count;
}

void MovieWriter::patchBytes(int32_t at, const void* bytes, int32_t count)
{
    if (at < 0 || count < 0 || static_cast<int64_t>(at) + count > m_position)
        return;
    std::memcpy(m_output + at, bytes, static_cast<size_t>(count));
}

void MovieWriter::beginTag(int32_t code, bool longHeader)
{
    m_tagCode = code;
    m_tagStart = m_position;
    m_longHeader = longHeader;
    writeU16(0);
    if (longHeader)
        writeU32(0);
}

void MovieWriter::endTag()
{
    int32_t saved = m_position;
    int32_t headerSize = m_longHeader ? 6 : 2;
    if (m_tagStart + headerSize > m_position) {
        // The header itself was dropped; nothing to patch.
        m_tagCode = 0;
        return;
    }
    int32_t length = m_position - m_tagStart - headerSize;
    // From here the writes land on the reserved header, which lies within the capacity, so
    // reserve() neither fails nor moves the buffer.
    m_position = m_tagStart;
    // The low 6 bits hold the length and the code sits above them: code 9 with 5 body bytes gives
    // 9 * 64 + 5 = 581. The value 63 there announces a 32-bit length after it.
    if (m_longHeader) {
        writeU16(static_cast<uint16_t>(m_tagCode * 64 + 63));
        writeU32(static_cast<uint32_t>(length));
    } else {
        writeU16(static_cast<uint16_t>(m_tagCode * 64 + length));
    }
    m_position = saved;
    m_tagCode = 0;
}

void MovieWriter::writeBits(uint32_t value, int32_t n)
{
    if (n <= 0)
        return;
    n = std::min(n, 32);
    // Shifting a 32-bit value by 32 is undefined, so a full-width value skips the mask.
    if (n < 32)
        value &= (1u << n) - 1;
    // Fills the pending byte from its top bit. With 3 bits free, the 5 bits 10110 put 101 into
    // this byte and leave 10 for the top of the next.
    while (n > m_bitsLeft) {
        n -= m_bitsLeft;
        m_bitBuffer |= (value >> n) & ((1u << m_bitsLeft) - 1);
        writeU8(static_cast<uint8_t>(m_bitBuffer));
        m_bitBuffer = 0;
        m_bitsLeft = 8;
    }
    // This can reach 0: a full byte then stays pending until the next writeBits() or flushBits()
    // writes it out.
    m_bitsLeft -= n;
    m_bitBuffer |= (value & ((n < 32 ? 1u << n : 0u) - 1)) << m_bitsLeft;
}

void MovieWriter::flushBits()
{
    if (m_bitsLeft < 8) {
        writeU8(static_cast<uint8_t>(m_bitBuffer));
        m_bitBuffer = 0;
        m_bitsLeft = 8;
    }
}

void MovieWriter::writeRect(const SRECT& rect)
{
    beginBits();
    int64_t largest = 0;
    for (int64_t v : { rect.xmin, rect.xmax, rect.ymin, rect.ymax })
        largest = std::max<int64_t>(largest, v < 0 ? -v : v);
    // The extra bit is for the sign: a largest magnitude of 20000 has 15 significant bits, so each
    // field takes 16.
    int32_t nbits = std::max(significantBits(static_cast<uint32_t>(largest)) + 1, 15);
    writeBits(static_cast<uint32_t>(nbits), 5);
    writeSignedBits(rect.xmin, nbits);
    writeSignedBits(rect.xmax, nbits);
    writeSignedBits(rect.ymin, nbits);
    writeSignedBits(rect.ymax, nbits);
    flushBits();
}

void MovieWriter::writeStraightEdge(int32_t delta, bool vertical)
{
    int64_t rest = delta;
    // A delta of 70000 becomes edges of 32767, 32767 and 4466. The limit keeps k at 15 or less, so
    // k - 1 fits its 4-bit field.
    while (rest > 32767 || rest < -32767) {
        int32_t step = rest > 0 ? 32767 : -32767;
        writeStraightEdge(step, vertical);
        rest -= step;
    }
    int32_t k = significantBits(static_cast<uint32_t>(rest < 0 ? -rest : rest));
    writeBits(1, 1);
    writeBits(1, 1);
    // The field holds the delta's width less two: for 100, k is 7, so 6 is stored and the delta
    // takes 8 bits.
    writeBits(static_cast<uint32_t>(k - 1), 4);
    writeBits(0, 1);
    writeBits(vertical ? 1 : 0, 1);
    writeSignedBits(static_cast<int32_t>(rest), k + 1);
}

void MovieWriter::writeTwentyScaleMatrix()
{
    static constexpr uint8_t kMatrix[] = { 0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00 };
    writeBytes(kMatrix, sizeof kMatrix);
}

uint8_t* MovieWriter::takeOutput()
{
    // The length is not returned and position() is zeroed below, so the caller must read it
    // beforehand.
    uint8_t* output = m_output;
    m_output = nullptr;
    m_position = m_capacity = 0;
    return output;
}

} // namespace tapestry
