#pragma once

#include <cstdint>

namespace mvmplus {

// Conversions between the VM's UTF-16 code units and UTF-8 bytes. Each routine has its own rules for
// invalid input; the VM's string makers, text interfaces and URI coding rely on them.

// UTF-16 to UTF-8. Without a destination: the number of bytes needed, where a surrogate pair counts
// 4 and every other unit 1, 2 or 3 by its value (lone surrogates 3). With a destination: writes the
// bytes (a pair as the 4-byte form of its code point, a lone surrogate as U+FFFD) and returns their
// number, or -1 when the next sequence does not fit in the capacity. No terminator is written.
// -1 as well when the length would not fit in an int32_t.
int32_t utf16ToUtf8(const char16_t* units, int32_t count, uint8_t* destination, int32_t capacity);

// UTF-8 to UTF-16. Sequences of 2, 3 and 4 bytes with continuation bytes 0x80-0xBF and no overlong
// form; 3-byte surrogate values pass through; 4-byte values up to U+10FFFF become surrogate pairs.
// Strict: an invalid sequence gives -1, and lead bytes 0xF8-0xFF are invalid. Otherwise an invalid
// sequence stores its lead byte as one unit of the same value and decoding goes on with the next
// byte, and lead bytes 0xF8-0xFF read like the other 4-byte leads (their low three bits).
// Without a destination only counts; with one, -1 when it is full. Returns the number of units.
int32_t utf8ToUtf16(const uint8_t* bytes, int32_t length, char16_t* destination, int32_t capacity, bool strict);

// A UTF-8 continuation byte: 0x80-0xBF.
constexpr bool isUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence of 1 to 4 bytes, or 5 and 6 bytes (leads 0xF8-0xFD) when long forms are
// allowed. The sequence must fit in the length, continuation bytes must be 0x80-0xBF and the value at
// least the minimum for its length. Returns the bytes consumed, 0 when invalid.
int32_t utf8DecodeCodePoint(const uint8_t* bytes, int32_t length, uint32_t& codePoint, bool allowLongForms);

// Encodes a code point in 1 to 6 bytes (up to 0x7FFFFFFF); a value with the top bit set writes nothing.
// Returns the number of bytes written; the destination needs room for 6.
int32_t utf8EncodeCodePoint(uint32_t codePoint, uint8_t* destination);

} // namespace mvmplus
