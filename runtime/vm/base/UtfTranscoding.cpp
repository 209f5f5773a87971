/*
 * Converts between UTF-16 units and UTF-8 bytes, either a whole run or a single code point per
 * call. The two run converters only count when given no destination and otherwise check the room
 * left before each sequence, so a caller can measure, allocate and call again with the same input.
 * Both decoders gather payload bits through one shared helper, then apply their own minimum to
 * turn away overlong forms. The UTF-16 direction writes its bytes through the single code point
 * encoder. No state is kept between calls.
 */
#include "runtime/vm/base/UtfTranscoding.h"

#include <cstdint>

namespace mvmplus {

namespace {

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The value of a multi-byte sequence: the lead's payload bits, then six bits per continuation byte.
// False when the sequence does not fit or a continuation byte is missing.
bool readSequence(const uint8_t* bytes, int32_t available, int32_t size, uint32_t leadMask, uint32_t& value)
{
    // Tested before any byte is read, so a sequence cut off by the end of the input is never read
    // past it.
    if (size > available)
        return false;
    // From here on a failed call can leave a partial result in value, which callers must discard.
    value = bytes[0] & leadMask;
    for (int32_t i = 1; i < size; ++i) {
        if (!isUtf8Continuation(bytes[i]))
            return false;
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    return true;
}

} // namespace

int32_t utf16ToUtf8(const char16_t* units, int32_t count, uint8_t* destination, int32_t capacity)
{
    // 64 bits wide because a unit can need three bytes, so the total can pass the int32_t range
    // before the check below.
    int64_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t codePoint = units[i];
        int32_t size;
        if (codePoint < 0x80) {
            size = 1;
        } else if (codePoint < 0x800) {
            size = 2;
        } else if (isHighSurrogate(codePoint) && i + 1 < count && isLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            size = 4;
            ++i;
        } else {
            size = 3;
            // U+FFFD also takes three bytes, so the measured size still matches what is written.
            if (isHighSurrogate(codePoint) || isLowSurrogate(codePoint))
                codePoint = 0xFFFD;
        }
        if (!destination) {
            written += size;
            if (written > INT32_MAX)
                return -1;
            continue;
        }
        // A sequence is written whole or not at all, but earlier ones stay in the destination on
        // failure.
        if (size > capacity - written)
            return -1;
        written += utf8EncodeCodePoint(codePoint, destination + written);
    }
    return static_cast<int32_t>(written);
}

int32_t utf8ToUtf16(const uint8_t* bytes, int32_t length, char16_t* destination, int32_t capacity, bool strict)
{
    // Cannot overflow: no sequence yields more units than it has bytes.
    int32_t written = 0;
    for (int32_t i = 0; i < length;) {
        uint8_t lead = bytes[i];
        uint32_t value = lead;
        int32_t size = 1;
        if (lead >= 0x80) {
            bool valid = false;
            if (lead >= 0xC0 && lead <= 0xDF) {
                size = 2;
                // The minimum rejects overlong forms: C1 81 decodes to 0x41, which belongs in one
                // byte.
                valid = readSequence(bytes + i, length - i, size, 0x1F, value) && value >= 0x80;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                size = 3;
                valid = readSequence(bytes + i, length - i, size, 0x0F, value) && value >= 0x800;
            } else if (lead >= 0xF0 && (!strict || lead < 0xF8)) {
                // Values above U+10FFFF have no surrogate pair: they are invalid like overlong forms.
                size = 4;
                valid = readSequence(bytes + i, length - i, size, 0x07, value) && value >= 0x10000 && value <= 0x10FFFF;
            }
            if (!valid) {
                if (strict)
                    return -1;
                // Undoes the partial value and the longer size, so E2 41 yields the units 0x00E2
                // and 0x0041.
                value = lead;
                size = 1;
            }
        }
        int32_t units = value >= 0x10000 ? 2 : 1;
        if (destination) {
            if (units > capacity - written)
                return -1;
            if (units == 2) {
                // For 0x1F600 the offset is 0xF600: its upper bits 0x3D give D83D, its low ten
                // bits 0x200 give DE00.
                destination[written] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
                destination[written + 1] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
            } else {
                destination[written] = static_cast<char16_t>(value);
            }
        }
        written += units;
        i += size;
    }
    return written;
}

int32_t utf8DecodeCodePoint(const uint8_t* bytes, int32_t length, uint32_t& codePoint, bool allowLongForms)
{
    // Indexed by sequence size; one-byte input returns before the table is used.
    static constexpr uint32_t minimumForSize[7] = { 0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000 };
    if (length < 1)
        return 0;
    uint8_t lead = bytes[0];
    int32_t size;
    uint32_t leadMask;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead < 0xC0 || lead >= 0xFE)
        return 0;
    if (lead < 0xE0) {
        size = 2;
        leadMask = 0x1F;
    } else if (lead < 0xF0) {
        size = 3;
        leadMask = 0x0F;
    } else if (lead < 0xF8) {
        size = 4;
        leadMask = 0x07;
    } else if (!allowLongForms) {
        return 0;
    } else if (lead < 0xFC) {
        size = 5;
        leadMask = 0x03;
    } else {
        size = 6;
        leadMask = 0x01;
    }
    // Decoded into a local, so codePoint keeps its old value when the sequence is invalid.
    uint32_t value;
    if (!readSequence(bytes, length, size, leadMask, value) || value < minimumForSize[size])
        return 0;
    codePoint = value;
    return size;
}

int32_t utf8EncodeCodePoint(uint32_t codePoint, uint8_t* destination)
{
    if (codePoint < 0x80) {
        destination[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    int32_t size;
    if (codePoint < 0x800)
        size = 2;
    else if (codePoint <= 0xFFFF)
        size = 3;
    else if (codePoint <= 0x1FFFFF)
        size = 4;
    else if (codePoint <= 0x3FFFFFF)
        size = 5;
    else if (codePoint <= 0x7FFFFFFF)
        size = 6;
    else
        return 0;
    static constexpr uint8_t leadMarks[7] = { 0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC };
    // Filled from the last byte back, leaving only the lead's bits in codePoint: 0x20AC stores AC,
    // then 82, and the remaining 2 joins E0 as E2.
    for (int32_t i = size - 1; i > 0; --i) {
        destination[i] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        codePoint >>= 6;
    }
    destination[0] = static_cast<uint8_t>(leadMarks[size] | codePoint);
    return size;
}

} // namespace mvmplus
