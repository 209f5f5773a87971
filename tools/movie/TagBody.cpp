/*
 * Builds the body of a tag from chained byte and bit fields. The flag m_inBits tells whether a run
 * of bits is open: bits() opens one, and byte-sized writes close it through endBits(), so callers
 * can mix both kinds. Records such as rectangles and matrices find the smallest width for their
 * values with signedBitsFor(), then write it ahead of them. Values that do not fit raise
 * MovieWriteError instead of being cut, and take() hands over the finished bytes.
 */
#include "tools/movie/TagBody.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "tools/movie/MovieFileFormat.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tapestry::moviefile {

namespace {

// The range is that of two's complement, one further on the negative side: 5 bits hold -16 to 15.
// A width of 0 holds only the value 0.
bool fitsSigned(int64_t value, int32_t n)
{
    if (n <= 0)
        return value == 0;
    if (n >= 32)
        return value >= INT32_MIN && value <= INT32_MAX;
    int64_t limit = int64_t(1) << (n - 1);
    return value >= -limit && value < limit;
}

} // namespace

// Returns at least 1, even for zeros or an empty list, so callers that want a width of 0 must test
// for that themselves. 1000 needs 11 bits, since 10 reach only 511.
int32_t signedBitsFor(std::span<const int32_t> values)
{
    int32_t n = 1;
    for (int32_t value : values) {
        while (!fitsSigned(value, n))
            ++n;
    }
    return n;
}

void TagBody::endBits()
{
    if (m_inBits) {
        m_writer.flushBits();
        m_inBits = false;
    }
}

TagBody& TagBody::u8(uint8_t value)
{
    endBits();
    m_writer.writeU8(value);
    return *this;
}

TagBody& TagBody::u16(uint16_t value)
{
    endBits();
    m_writer.writeU16(value);
    return *this;
}

TagBody& TagBody::u32(uint32_t value)
{
    endBits();
    m_writer.writeU32(value);
    return *this;
}

// Writes seven bits at a time, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02. The loop tests at its end so that 0 still writes one byte.
TagBody& TagBody::encodedU32(uint32_t value)
{
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        u8(value ? byte | 0x80 : byte);
    } while (value);
    return *this;
}

TagBody& TagBody::fixed8(double value)
{
    double scaled = std::round(value * 256);
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(scaled >= 0 && scaled <= 65535))
        throw MovieWriteError("8.8 value out of range: " + std::to_string(value));
    return u16(static_cast<uint16_t>(scaled));
}

TagBody& TagBody::bytes(std::span<const uint8_t> data)
{
    endBits();
    m_writer.writeBytes(data.data(), static_cast<int32_t>(data.size()));
    return *this;
}

TagBody& TagBody::bytes(std::string_view data)
{
    endBits();
    m_writer.writeBytes(data.data(), static_cast<int32_t>(data.size()));
    return *this;
}

TagBody& TagBody::string(std::string_view text)
{
    // The terminating zero marks the end, so a NUL inside would cut the text short for a reader.
    if (text.find('\0') != std::string_view::npos)
        throw MovieWriteError("string holds a NUL");
    bytes(text);
    return u8(0);
}

TagBody& TagBody::rgb(uint32_t rgb) { return u8(rgb >> 16 & 0xff).u8(rgb >> 8 & 0xff).u8(rgb & 0xff); }

// Alpha is the top byte of the argument but goes out last, after red, green and blue.
TagBody& TagBody::rgba(uint32_t argb) { return rgb(argb).u8(argb >> 24 & 0xff); }

TagBody& TagBody::bits(uint32_t value, int32_t n)
{
    if (n < 0 || n > 32)
        throw MovieWriteError("bit field width " + std::to_string(n));
    // A shift by 32 is undefined for a 32-bit value, so the full width skips the test.
    if (n < 32 && (value >> n) != 0)
        throw MovieWriteError("value " + std::to_string(value) + " does not fit " + std::to_string(n) + " bits");
    if (!m_inBits) {
        m_writer.beginBits();
        m_inBits = true;
    }
    m_writer.writeBits(value, n);
    return *this;
}

TagBody& TagBody::signedBits(int32_t value, int32_t n)
{
    if (!fitsSigned(value, n))
        throw MovieWriteError("value " + std::to_string(value) + " does not fit " + std::to_string(n) + " signed bits");
    if (n == 0)
        return *this;
    uint32_t pattern = static_cast<uint32_t>(value);
    // Clears the sign bits above the field, which bits() would otherwise refuse: -3 in 4 bits
    // becomes 0xd.
    if (n < 32)
        pattern &= (1u << n) - 1;
    return bits(pattern, n);
}

TagBody& TagBody::flush()
{
    endBits();
    return *this;
}

TagBody& TagBody::rect(const SRECT& r)
{
    const int32_t values[] = { r.xmin, r.xmax, r.ymin, r.ymax };
    // An empty rectangle takes width 0 and so only the 5-bit width field, one byte in all.
    bool allZero = std::all_of(std::begin(values), std::end(values), [](int32_t v) { return v == 0; });
    return rect(r, allZero ? 0 : signedBitsFor(values));
}

TagBody& TagBody::rect(const SRECT& r, int32_t nbits)
{
    if (nbits < 0 || nbits > 31)
        throw MovieWriteError("RECT field width " + std::to_string(nbits));
    endBits();
    bits(static_cast<uint32_t>(nbits), 5);
    signedBits(r.xmin, nbits).signedBits(r.xmax, nbits).signedBits(r.ymin, nbits).signedBits(r.ymax, nbits);
    return flush();
}

// Both values share one width, stored in 5 bits, so a pair that needs 32 bits is refused by
// bits(). The run of bits is left open for the next field.
TagBody& TagBody::signedPair(int32_t first, int32_t second)
{
    const int32_t values[] = { first, second };
    int32_t n = (first == 0 && second == 0) ? 0 : signedBitsFor(values);
    return bits(static_cast<uint32_t>(n), 5).signedBits(first, n).signedBits(second, n);
}

TagBody& TagBody::matrix(const MATRIX& m)
{
    if (m.isFloatForm())
        throw MovieWriteError("MATRIX records hold the fixed form");
    endBits();
    const MATRIX::FixedEntries& f = m._fixed;
    // 0x10000 is 1.0 in 16.16 form. Unit scale and zero rotation are left out, while the
    // translation is always written, so an identity matrix takes 1 + 1 + 5 bits, one byte.
    bool hasScale = f.a != 0x10000 || f.d != 0x10000;
    bits(hasScale ? 1 : 0, 1);
    if (hasScale)
        signedPair(f.a, f.d);
    bool hasRotate = f.b != 0 || f.c != 0;
    bits(hasRotate ? 1 : 0, 1);
    if (hasRotate)
        signedPair(f.b, f.c);
    signedPair(m.tx, m.ty);
    return flush();
}

// The flag for offsets comes before the one for multipliers, but the multipliers' values are
// written first. All values share one width of at most 15 bits; with neither part present, six
// zero bits remain.
TagBody& TagBody::colorTransform(const ColorTransform& t, bool withAlpha)
{
    endBits();
    bool hasMult = t.flags & ColorTransform::kHasMultipliers;
    bool hasAdd = t.flags & ColorTransform::kHasOffsets;
    std::vector<int32_t> values;
    if (hasMult) {
        values.insert(values.end(), { t.redMultiplier, t.greenMultiplier, t.blueMultiplier });
        if (withAlpha)
            values.push_back(t.alphaMultiplier);
    }
    if (hasAdd) {
        values.insert(values.end(), { t.redOffset, t.greenOffset, t.blueOffset });
        if (withAlpha)
            values.push_back(t.alphaOffset);
    }
    int32_t n = values.empty() ? 0 : signedBitsFor(values);
    if (n > 15)
        throw MovieWriteError("CXFORM field width " + std::to_string(n));
    bits(hasAdd ? 1 : 0, 1).bits(hasMult ? 1 : 0, 1).bits(static_cast<uint32_t>(n), 4);
    for (int32_t value : values)
        signedBits(value, n);
    return flush();
}

TagBody& TagBody::soundInfo(const SoundInfo& info, std::span<const SoundEnvelopePoint> envelope)
{
    u8(static_cast<uint8_t>((info.flags & 0x0f) | info.syncFlags << 4));
    if (info.flags & SoundInfo::kHasInPoint)
        u32(info.inPoint);
    if (info.flags & SoundInfo::kHasOutPoint)
        u32(info.outPoint);
    if (info.flags & SoundInfo::kHasLoops)
        u16(info.loopCount);
    if (info.flags & SoundInfo::kHasEnvelope) {
        // With no envelope passed in, the points held by info are used, limited to
        // kMaxEnvelopePoints.
        if (envelope.empty())
            envelope = { info.envelope, std::min<size_t>(info.envelopeCount, SoundInfo::kMaxEnvelopePoints) };
        if (envelope.size() > 255)
            throw MovieWriteError("more than 255 envelope points");
        u8(static_cast<uint8_t>(envelope.size()));
        for (const SoundEnvelopePoint& point : envelope)
            u32(point.position).u16(point.leftLevel).u16(point.rightLevel);
    }
    return *this;
}

std::vector<uint8_t> TagBody::take()
{
    endBits();
    // The bytes are copied before takeOutput() gives up the writer's buffer, which has to be freed
    // here with sysFree.
    std::vector<uint8_t> out(m_writer.output(), m_writer.output() + m_writer.position());
    tbgc::sysFree(m_writer.takeOutput());
    return out;
}

} // namespace tapestry::moviefile
