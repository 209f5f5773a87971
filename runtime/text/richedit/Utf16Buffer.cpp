/*
 * Converts text between script strings, UTF-8, single bytes and 16-bit units, building a new
 * buffer or string each time; null or empty input gives an empty result.
 */
#include "runtime/text/richedit/Utf16Buffer.h"

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/base/UtfTranscoding.h"

#include <limits>

namespace tapestry {

Utf16Buffer Utf16Buffer::fromString(const mvmplus::String* string)
{
    Utf16Buffer out;
    if (!string)
        return out;
    out.units.resize(static_cast<size_t>(string->length()));
    for (int32_t i = 0; i < string->length(); ++i)
        out.units[static_cast<size_t>(i)] = string->charCodeAtUnchecked(i);
    return out;
}

mvmplus::String* Utf16Buffer::toString(tbgc::GC* gc) const
{
    std::u16string text(units.begin(), units.end());
    return mvmplus::stringFromUtf16(gc, text.data(), count());
}

int32_t utf16Length(const uint16_t* units)
{
    if (!units)
        return 0;
    size_t length = 0;
    while (units[length]) {
        // The length is tested while counting, so the final cast to int32_t cannot overflow.
        if (++length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            tbgc::abortTooLarge();
    }
    return static_cast<int32_t>(length);
}

Utf16Buffer Utf16Buffer::fromUtf8(const char* bytes, int32_t length)
{
    Utf16Buffer out;
    if (!bytes || length <= 0)
        return out;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    // UTF-8 never needs more units than bytes: a four-byte sequence gives two units and a bad byte
    // one.
    out.units.reserve(static_cast<size_t>(length));
    for (int32_t at = 0; at < length;) {
        uint32_t c = 0;
        int32_t used = mvmplus::utf8DecodeCodePoint(p + at, length - at, c, false);
        // Encoded surrogates and values above U+10FFFF are replaced too. When the decoder consumes
        // nothing, one byte is stepped over so that the loop always advances.
        if (used <= 0 || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) {
            out.units.push_back(0xfffd);
            at += used > 0 ? used : 1;
        } else if (c >= 0x10000) {
            // U+1F600 becomes 0xF600 here, which splits into 0xD83D and 0xDE00.
            c -= 0x10000;
            out.units.push_back(static_cast<uint16_t>(0xd800 + (c >> 10)));
            out.units.push_back(static_cast<uint16_t>(0xdc00 + (c & 0x3ff)));
            at += used;
        } else {
            out.units.push_back(static_cast<uint16_t>(c));
            at += used;
        }
    }
    return out;
}

Utf16Buffer Utf16Buffer::fromMultiByte(const char* bytes, int32_t start, int32_t length)
{
    Utf16Buffer out;
    if (!bytes || length <= 0 || start < 0)
        return out;
    // Widening through uint8_t keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (int32_t i = 0; i < length; ++i)
        out.units.push_back(static_cast<uint8_t>(bytes[start + i]));
    return out;
}

std::string Utf16Buffer::toMultiByte(const uint16_t* units, int32_t start, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t u = units[start + i];
        // 0x3042 is written as 0x30 then 0x42, and 0x0041 as the single byte 0x41.
        if (u >= 256)
            out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xff);
    }
    return out;
}

} // namespace tapestry
