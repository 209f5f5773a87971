#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// The player's text helpers: UTF-8 and UTF-16 conversion with U+FFFD for what cannot be represented,
// code-page units, wide strings, and the double-byte lead bytes of the system encoding. New buffers
// come from sysAlloc and are freed with sysFree. (UTF-16 to new UTF-8, byte-order marks and encoding
// kinds are in CodePages.h.)

constexpr char16_t kReplacementCharacter = 0xFFFD;

// UTF-8 to UTF-16. A byte below 0xC0 is one unit of its value (so a stray continuation byte reads as
// Latin 1); a longer sequence (by its lead byte, up to 6 bytes) must have its continuation bytes, be in
// its shortest form and name a scalar value up to U+10FFFF, else it gives one U+FFFD and decoding goes
// on after its valid part; values above U+FFFF become surrogate pairs. Without out: the units needed.
// With out: writes at most capacity units; when the next character does not fit, stops there, writes
// a zero unit when room is left and returns the units written.
int32_t utf8ToUtf16(const uint8_t* bytes, int32_t count, char16_t* out, int32_t capacity);
// UTF-16 to UTF-8 (pairs combined, lone surrogates as U+FFFD). Without out: the bytes needed. With out:
// the bytes written, or 0 with an empty output when they do not all fit.
int32_t convertUtf16ToUtf8(const char16_t* units, int32_t count, uint8_t* out, int32_t capacity);
// Encodes the unit (with next when the two form a surrogate pair) into [out, end); the bytes written, 0
// when they do not fit.
int32_t encodeUtf8CodePoint(char16_t unit, char16_t next, uint8_t* out, const uint8_t* end);
// A new NUL-terminated UTF-16 copy of a NUL-terminated UTF-8 text (as utf8ToUtf16); empty for null.
char16_t* utf8ToNewUtf16(const char* text);

// Code pages 1200 and 1201 are UTF-16 (little- and big-endian).
bool isUtf16CodePage(int32_t codePage);
// A new NUL-terminated copy of the units, byte-swapped for 1201.
char16_t* utf16ToCodePageUnits(const char16_t* units, int32_t codePage);
// Text without bytes of 128 or above, and all text unless the content is of version 6 or later and
// conversion is asked for, is copied; otherwise it is converted from the system's legacy encoding.
char* textToUtf8ForVersion(const char* text, int32_t contentVersion, bool convert);
// No byte of 128 or above (null counts as ASCII).
bool isAsciiText(const char* text);

// Wide (UTF-16) strings, NUL-terminated. Comparisons give the unsigned difference of the first
// differing units.
int32_t wideStringLength(const char16_t* text);
// Copies with the terminator; returns destination.
char16_t* wideStringCopy(char16_t* destination, const char16_t* source);
int32_t wideStringCompare(const char16_t* a, const char16_t* b);
int32_t wideStringCompareN(const char16_t* a, const char16_t* b, int32_t n);
// Through the Unicode lower-case mapping.
int32_t wideStringCompareNoCaseN(const char16_t* a, const char16_t* b, int32_t n);
void wideStringToUpper(char16_t* text);
void wideStringToLower(char16_t* text);

// Whether the system's encoding is a double-byte one (Japanese, traditional or simplified Chinese,
// Korean); read once.
bool isDbcsSystemEncoding();
// Whether the byte leads a double-byte character in the system's encoding (never under other ones).
bool isDbcsLeadByte(uint8_t byte);
// The same for a given Windows code page (932, 950, 949 or 936).
bool isDbcsLeadByteForCodePage(uint8_t byte, int32_t codePage);

} // namespace tapestry
