#pragma once

#include <array>
#include <cstdint>

namespace tapestry {

// The runtime's routines on NUL-terminated byte strings. Case folding changes only the ASCII letters,
// through 256-entry XOR tables. New strings come from sysAlloc and are freed with sysFree.

constexpr std::array<uint8_t, 256> makeCaseXorTable(uint8_t first, uint8_t last)
{
    std::array<uint8_t, 256> table {};
    for (int c = first; c <= last; ++c)
        table[c] = 0x20;
    return table;
}

// XOR masks: 0x20 at 'A'-'Z' (to lower case) and at 'a'-'z' (to upper case), 0 elsewhere.
inline constexpr std::array<uint8_t, 256> kToLowerXor = makeCaseXorTable('A', 'Z');
inline constexpr std::array<uint8_t, 256> kToUpperXor = makeCaseXorTable('a', 'z');

inline uint8_t foldLower(uint8_t c) { return c ^ kToLowerXor[c]; }
inline uint8_t foldUpper(uint8_t c) { return c ^ kToUpperXor[c]; }

// Both non-null and equal without regard to ASCII case.
bool equalsNoCase(const char* a, const char* b);
// Both non-null and equal: mode 1 byte-exact, any other mode without regard to case.
bool equalsByMode(const char* a, const char* b, int32_t mode);
// Difference of the first differing case-folded bytes (as unsigned bytes), 0 when equal.
int32_t compareNoCase(const char* a, const char* b);
// The same over at most n bytes.
int32_t compareNoCaseN(const char* a, const char* b, int32_t n);

// When text starts with prefix: the position after it in text, else null. Null arguments give null;
// an empty prefix gives text.
const char* matchPrefixNoCase(const char* text, const char* prefix);
const char* matchPrefixNoCaseSkipSpace(const char* text, const char* prefix);
const char16_t* matchPrefixNoCase16(const char16_t* text, const char* prefix);
const char* matchPrefix(const char* text, const char* prefix);
const char16_t* matchPrefix16(const char16_t* text, const char* prefix);

// First position that is not white space in the C library's sense; null gives null.
const char* skipSpace(const char* text);
// Skips "//" or "/" at the start; further slashes stay.
const char* skipLeadingSlashes(const char* text);
// Optional "-", then decimal digits up to the first non-digit; no digits give 0; wraps in 32 bits.
int32_t parseDecimalInt(const char* text);
int32_t parseDecimalInt16(const char16_t* text);

// a followed by b; null when either is null.
char* concatCStrings(const char* a, const char* b);
char* duplicateCString(const char* text);
// n bytes and a NUL; null for null bytes or a negative n.
char* duplicateBytesAsCString(const char* bytes, int32_t n);

// First or last occurrence of byte c before the NUL, or null.
const char* findChar(const char* text, char c);
const char* findLastChar(const char* text, char c);
int32_t indexOfChar(const char* text, char c);
// First occurrence of needle; a null or empty needle gives text.
const char* findSubstring(const char* text, const char* needle);
const char* findSubstringNoCase(const char* text, const char* needle);

// "0"-"9" or "A"-"F" for the low 4 bits of v.
char hexDigitChar(uint32_t v);
// 0-15 for a hexadecimal digit, -1 otherwise.
int32_t hexDigitValue(uint8_t c);
bool isHexDigit(uint8_t c);
// Both digits: stores c1 x 16 + c2 and returns 2; 0 when c1 is not a digit, 1 when only c2 is not.
int32_t parseHexPair(uint8_t c1, uint8_t c2, uint8_t& out);

// Length of a UTF-8 sequence from its lead byte: 1 for 0x00-0xBF, 2 for 0xC0-0xDF, 3 for 0xE0-0xEF,
// 4 for 0xF0-0xF7, 5 for 0xF8-0xFB, 6 for 0xFC-0xFF.
int32_t utf8SequenceLength(uint8_t lead);

} // namespace tapestry
