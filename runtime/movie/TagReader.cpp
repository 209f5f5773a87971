/*
 * Decodes tag headers, little-endian numbers, bit fields, strings and small records from a
 * reference-counted buffer by moving one position through it. A failed byte read returns zero,
 * leaves the position alone and raises the overrun flag, which stays up until it is cleared or a
 * buffer is attached. Bit reads load four bytes ahead of use, so a bit record first resets the bit
 * state and last hands the unread bytes back; a byte read in between would start too far on. The
 * checked record readers put a test before and after that sequence.
 */
#include "runtime/movie/TagReader.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

// The member initializers have already made m_buffer null here, so the assignment has no old
// buffer to release.
TagReader::TagReader(const TagReader& other) { *this = other; }

TagReader& TagReader::operator=(const TagReader& other)
{
    if (this == &other)
        return *this;
    // The new reference is taken before the old one is dropped: when both readers share one
    // buffer, its count cannot touch zero in between.
    if (other.m_buffer)
        other.m_buffer->addRef();
    if (m_buffer)
        m_buffer->release();
    m_buffer = other.m_buffer;
    m_position = other.m_position;
    m_tagStart = other.m_tagStart;
    m_end = other.m_end;
    m_tagEnd = other.m_tagEnd;
    m_tagCode = other.m_tagCode;
    m_overrun = other.m_overrun;
    m_bitBuffer = other.m_bitBuffer;
    m_bitCount = other.m_bitCount;
    return *this;
}

TagReader::~TagReader()
{
    if (m_buffer)
        m_buffer->release();
}

void TagReader::attach(const uint8_t* data, int32_t start, int32_t length)
{
    MovieDataBuffer* buffer = MovieDataBuffer::create(data, length < 0 ? MovieDataBuffer::kUnboundedLength : length);
    attachBuffer(buffer, start, length);
    // The reader now holds its own reference, so the one from create is given up and the buffer
    // lives as long as its readers.
    buffer->release();
}

void TagReader::attachBuffer(MovieDataBuffer* buffer, int32_t start, int32_t limit)
{
    // Counting up first lets a reader attach the buffer it already holds, as share does when given
    // the reader itself.
    if (buffer)
        buffer->addRef();
    if (m_buffer)
        m_buffer->release();
    m_buffer = buffer;
    m_position = start;
    m_tagStart = start;
    m_end = limit < 0 ? kUnboundedEnd : limit;
    if (buffer && !buffer->isUnbounded() && buffer->length() < m_end)
        m_end = buffer->length();
    // Until a header has been read, the tag end is the stream end, so checkInsideTag has a
    // sensible bound from the start.
    m_tagEnd = m_end;
    m_tagCode = 0;
    m_overrun = false;
    resetBits();
}

void TagReader::share(const TagReader& other, int32_t start, int32_t limit)
{
    attachBuffer(other.m_buffer, start, limit);
}

void TagReader::detach()
{
    // The assignment below would release the buffer a second time.
    MovieDataBuffer* buffer = m_buffer;
    m_buffer = nullptr;
    if (buffer)
        buffer->release();
    *this = TagReader();
}

const uint8_t* TagReader::data() const { return m_buffer ? m_buffer->data() : nullptr; }

int32_t TagReader::dataLength() const { return m_buffer ? m_buffer->length() : 0; }

// Takes 64 bits so that callers can test position + n near INT32_MAX without wrapping. Being false
// without a buffer, it also guards the data() accesses that follow it.
bool TagReader::isReadable(int64_t position) const { return m_buffer && m_buffer->isReadable(position); }

int32_t TagReader::nextTag(int32_t available, int32_t* outLength)
{
    // A position equal to the length is accepted: it means no further bytes yet, and ends in -1
    // below rather than -2.
    if (m_overrun || m_position < 0 || !m_buffer || (!m_buffer->isUnbounded() && m_position > m_buffer->length())) {
        m_overrun = true;
        return -2;
    }
    m_tagStart = m_position;
    if (static_cast<int64_t>(available) - m_tagStart < 2)
        return -1;
    uint16_t word = readU16();
    m_tagCode = word;
    // The low 6 bits are the length and the upper 10 the code: bytes 43 02 give 0x0243, code 9 and
    // length 3. A length field of 0x3f means that a 32-bit length follows.
    uint32_t length = word & 0x3f;
    if (length == 0x3f) {
        if (static_cast<int64_t>(available) - m_position < 4) {
            m_position = m_tagStart;
            return -1;
        }
        length = readU32();
        if (length & 0x80000000u)
            return -2;
    }
    // The 64-bit sum cannot wrap for a length up to 0x7fffffff. Once it is known not to exceed
    // available, it fits the int32 tag end.
    int64_t end = static_cast<int64_t>(m_position) + length;
    if (available < end) {
        // Going back to the header lets the caller repeat the same call when more bytes have
        // loaded.
        m_position = m_tagStart;
        return -1;
    }
    m_tagCode = word >> 6;
    m_tagEnd = static_cast<int32_t>(end);
    if (outLength)
        *outLength = static_cast<int32_t>(length);
    return m_tagCode;
}

int32_t TagReader::readBytes(void* destination, int32_t count)
{
    // With position 90, end 100 and count 64, n is 10. A count of zero or less, or a position at
    // the end, takes the overrun path.
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(m_end) - m_position);
    // Testing the first and last byte stands for the whole range, as the loaded bytes are
    // contiguous.
    if (n <= 0 || !isReadable(m_position) || !isReadable(m_position + n - 1)) {
        m_overrun = true;
        return 0;
    }
    std::memcpy(destination, data() + m_position, static_cast<size_t>(n));
    m_position += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

uint8_t TagReader::readU8()
{
    if (!isReadable(m_position)) {
        m_overrun = true;
        return 0;
    }
    return data()[m_position++];
}

uint16_t TagReader::readU16()
{
    if (!isReadable(m_position) || !isReadable(static_cast<int64_t>(m_position) + 1)) {
        m_overrun = true;
        return 0;
    }
    const uint8_t* p = data() + m_position;
    m_position += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t TagReader::readU32()
{
    if (!isReadable(m_position) || !isReadable(static_cast<int64_t>(m_position) + 3)) {
        m_overrun = true;
        return 0;
    }
    const uint8_t* p = data() + m_position;
    m_position += 4;
    // The top byte is widened to unsigned before the shift, since it can reach bit 31.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

double TagReader::readFixed8() { return readU16() / 256.0; }

uint32_t TagReader::readEncodedU32()
{
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        if (!isReadable(m_position)) {
            m_overrun = true;
            return 0;
        }
        uint8_t byte = data()[m_position++];
        // Bytes AC 02 give 0x2c + (2 << 7) = 300. In a fifth byte the shift is 28, so only its low
        // 4 bits reach the value.
        value |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

// Loads the next four bytes with the first one at the top. Bytes past the loaded data count as
// zero, and only a missing first byte raises overrun here; a record that really used the padding
// is noticed later, when its final position is compared with the length.
void TagReader::refillBits()
{
    if (!isReadable(m_position)) {
        m_overrun = true;
        m_bitBuffer = 0;
    } else {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int64_t p = static_cast<int64_t>(m_position) + i;
            value = value << 8 | (isReadable(p) ? data()[p] : 0);
        }
        m_bitBuffer = value;
    }
    // The position only moves within the int32 range; a reader that far is in overrun anyway.
    if (m_position <= INT32_MAX - 4)
        m_position += 4;
    m_bitCount = 32;
}

// Unread bits sit at the top of m_bitBuffer, m_bitCount of them. The special cases for 0 and 32
// exist because shifting a 32-bit value by 32 is undefined.
uint32_t TagReader::getBits(int32_t n)
{
    if (n <= 0)
        return 0;
    n = std::min(n, 32);
    if (m_bitCount >= n) {
        uint32_t result = m_bitBuffer >> (32 - n);
        m_bitBuffer = n == 32 ? 0 : m_bitBuffer << n;
        m_bitCount -= n;
        return result;
    }
    // The field straddles a refill. For n = 10 with 3 bits left, high takes those 3, the new word
    // supplies 7 as low, and 25 stay unread.
    int32_t k = m_bitCount;
    uint32_t high = k ? m_bitBuffer >> (32 - k) : 0;
    refillBits();
    int32_t rest = n - k;
    uint32_t low = m_bitBuffer >> (32 - rest);
    m_bitBuffer = rest == 32 ? 0 : m_bitBuffer << rest;
    m_bitCount = 32 - rest;
    return rest == 32 ? low : (high << rest) | low;
}

int32_t TagReader::getSignedBits(int32_t n)
{
    if (n <= 0)
        return 0;
    n = std::min(n, 32);
    uint32_t value = getBits(n);
    // For n = 5, the bits 11110 read as 30; bit 4 is set, so the upper 27 bits are filled and the
    // result is -2.
    if (n < 32 && (value & (1u << (n - 1))))
        value |= ~0u << n;
    return static_cast<int32_t>(value);
}

// Undoes the read-ahead. A rectangle with 15-bit fields uses 5 + 60 = 65 bits: three refills move
// the position 12 bytes, 31 bits are unread, 3 bytes go back, and the record takes 9. The last
// partial byte counts as used.
void TagReader::returnUnusedBits()
{
    while (m_bitCount >= 8) {
        --m_position;
        m_bitCount -= 8;
    }
}

void TagReader::readRect(SRECT& rect)
{
    resetBits();
    int32_t nbits = static_cast<int32_t>(getBits(5));
    rect.xmin = getSignedBits(nbits);
    rect.xmax = getSignedBits(nbits);
    rect.ymin = getSignedBits(nbits);
    rect.ymax = getSignedBits(nbits);
    returnUnusedBits();
}

void TagReader::readMatrix(MATRIX& matrix)
{
    resetBits();
    // 0x10000 is 1.0 in 16.16, so an absent first pair leaves a scale of one and an absent second
    // pair leaves zeros. The translation has no flag and is read each time.
    matrix._fixed = { 0x10000, 0, 0, 0x10000 };
    if (getBits(1)) {
        int32_t nbits = static_cast<int32_t>(getBits(5));
        matrix._fixed.a = getSignedBits(nbits);
        matrix._fixed.d = getSignedBits(nbits);
    }
    if (getBits(1)) {
        int32_t nbits = static_cast<int32_t>(getBits(5));
        matrix._fixed.b = getSignedBits(nbits);
        matrix._fixed.c = getSignedBits(nbits);
    }
    int32_t nbits = static_cast<int32_t>(getBits(5));
    matrix.tx = getSignedBits(nbits);
    matrix.ty = getSignedBits(nbits);
    matrix.isFloat = 0;
    returnUnusedBits();
    // Must follow returnUnusedBits, or bytes merely read ahead would count as an overrun.
    if (m_buffer && !m_buffer->isUnbounded() && m_position > m_buffer->length())
        m_overrun = true;
}

// On refusal the checked readers return at once, leaving the caller's record as it was.
bool TagReader::canStartCheckedRecord()
{
    if (m_overrun || !isReadable(m_position)) {
        m_overrun = true;
        return false;
    }
    return true;
}

void TagReader::finishCheckedRecord()
{
    // A record ending exactly on the end or on the loaded length is in order; only a position
    // beyond raises the flag.
    if (m_position > m_end || (m_buffer && !m_buffer->isUnbounded() && m_position > m_buffer->length()))
        m_overrun = true;
}

void TagReader::readMatrixChecked(MATRIX& matrix)
{
    if (!canStartCheckedRecord())
        return;
    readMatrix(matrix);
    finishCheckedRecord();
}

void TagReader::readColorTransform(ColorTransform& transform, bool withAlpha)
{
    resetBits();
    uint32_t flags = getBits(2);
    // One width serves every field of both groups. It is at most 15, so the casts to int16_t lose
    // nothing.
    int32_t nbits = static_cast<int32_t>(getBits(4));
    transform.flags = flags;
    transform.alphaMultiplier = 256;
    transform.alphaOffset = 0;
    if (flags & ColorTransform::kHasMultipliers) {
        transform.redMultiplier = static_cast<int16_t>(getSignedBits(nbits));
        transform.greenMultiplier = static_cast<int16_t>(getSignedBits(nbits));
        transform.blueMultiplier = static_cast<int16_t>(getSignedBits(nbits));
        if (withAlpha)
            transform.alphaMultiplier = static_cast<int16_t>(getSignedBits(nbits));
    } else {
        transform.redMultiplier = transform.greenMultiplier = transform.blueMultiplier = 256;
    }
    if (flags & ColorTransform::kHasOffsets) {
        transform.redOffset = static_cast<int16_t>(getSignedBits(nbits));
        transform.greenOffset = static_cast<int16_t>(getSignedBits(nbits));
        transform.blueOffset = static_cast<int16_t>(getSignedBits(nbits));
        if (withAlpha)
            transform.alphaOffset = static_cast<int16_t>(getSignedBits(nbits));
    } else {
        transform.redOffset = transform.greenOffset = transform.blueOffset = 0;
    }
    returnUnusedBits();
}

void TagReader::readColorTransformChecked(ColorTransform& transform, bool withAlpha)
{
    if (!canStartCheckedRecord())
        return;
    readColorTransform(transform, withAlpha);
    finishCheckedRecord();
}

uint32_t TagReader::readRgb(bool withAlpha)
{
    // Separate statements fix the order of the reads, which operands of a single expression would
    // not. Bytes FF 80 00 without alpha give 0xFFFF8000.
    uint32_t red = readU8();
    uint32_t green = readU8();
    uint32_t blue = readU8();
    uint32_t alpha = withAlpha ? readU8() : 255;
    return alpha << 24 | red << 16 | green << 8 | blue;
}

RGBI TagReader::readRgbLanes(bool withAlpha)
{
    uint32_t value = readRgb(withAlpha);
    return RGBI::fromLanes(value & 0xff, value >> 8 & 0xff, value >> 16 & 0xff, value >> 24);
}

const char* TagReader::readString()
{
    if (!m_buffer || m_position < 0) {
        m_overrun = true;
        return nullptr;
    }
    // The result points into the buffer and is valid only while that buffer lives; readStringCopy
    // gives text that outlasts it.
    const uint8_t* start = data() + m_position;
    const void* nul;
    if (m_buffer->isUnbounded())
        nul = start + std::strlen(reinterpret_cast<const char*>(start));
    else
        nul = m_position < m_buffer->length() ? std::memchr(start, 0, m_buffer->length() - m_position) : nullptr;
    if (!nul) {
        m_overrun = true;
        return nullptr;
    }
    // For "abc" at position 10 the position becomes 14. On failure it does not move.
    m_position += static_cast<int32_t>(static_cast<const uint8_t*>(nul) - start) + 1;
    return reinterpret_cast<const char*>(start);
}

char* TagReader::readStringCopy()
{
    const char* text = readString();
    return text ? duplicateCString(text) : nullptr;
}

void TagReader::readSoundInfo(SoundInfo* info)
{
    uint8_t flags = readU8();
    // The skip must mirror the field sizes of the reading path below, or whatever follows the
    // record is read from the wrong place.
    if (!info) {
        int64_t skip = 0;
        if (flags & SoundInfo::kHasInPoint)
            skip += 4;
        if (flags & SoundInfo::kHasOutPoint)
            skip += 4;
        if (flags & SoundInfo::kHasLoops)
            skip += 2;
        m_position = static_cast<int32_t>(std::min<int64_t>(m_position + skip, INT32_MAX));
        if (flags & SoundInfo::kHasEnvelope) {
            uint8_t count = readU8();
            m_position = static_cast<int32_t>(std::min<int64_t>(m_position + 8 * count, INT32_MAX));
        }
        // Skipping moves the position without touching bytes, so running past the data has to be
        // tested here.
        if (m_buffer && !m_buffer->isUnbounded() && m_position > m_buffer->length())
            m_overrun = true;
        return;
    }
    *info = {};
    info->flags = flags;
    info->syncFlags = flags >> 4;
    if (flags & SoundInfo::kHasInPoint)
        info->inPoint = readU32();
    if (flags & SoundInfo::kHasOutPoint)
        info->outPoint = readU32();
    if (flags & SoundInfo::kHasLoops)
        info->loopCount = readU16();
    if (flags & SoundInfo::kHasEnvelope) {
        info->envelopeCount = readU8();
        for (int i = 0; i < info->envelopeCount; ++i) {
            SoundEnvelopePoint point;
            point.position = readU32();
            point.leftLevel = readU16();
            point.rightLevel = readU16();
            // Points beyond the array are read and dropped, so that the position still lands after
            // the envelope.
            if (i < SoundInfo::kMaxEnvelopePoints)
                info->envelope[i] = point;
        }
    }
}

int32_t TagReader::checkOffsetTable(int32_t count, uint32_t flags)
{
    int32_t entrySize = (flags & 0x08) ? 4 : 2;
    int64_t tableStart = m_position;
    int64_t tableEnd = tableStart + static_cast<int64_t>(count) * entrySize;
    int64_t limit = m_end;
    if (m_buffer && !m_buffer->isUnbounded())
        limit = std::min<int64_t>(limit, m_buffer->length());
    // The whole table has to fit before the loop starts, because the loop reads entries without
    // further tests.
    bool valid = m_buffer && count >= 0 && tableStart >= 0 && tableEnd <= limit;
    for (int32_t i = 0; valid && i < count; ++i) {
        const uint8_t* p = data() + tableStart + static_cast<int64_t>(i) * entrySize;
        uint32_t offset = entrySize == 4 ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                                         : static_cast<uint32_t>(p[0] | p[1] << 8);
        // Offsets count from the table start: with the table at 100 and a limit of 200, 99 passes
        // and 100 fails.
        if (tableStart + offset >= limit)
            valid = false;
    }
    if (!valid) {
        m_overrun = true;
        return 0;
    }
    return 1;
}

} // namespace tapestry
