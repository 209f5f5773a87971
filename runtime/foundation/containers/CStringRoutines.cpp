/*
 * Searches, compares, parses and copies NUL-terminated strings without using the locale, except in
 * skipSpace, which asks isspace. The public prefix matchers and decimal parsers are thin wrappers
 * over two templates that serve both 8-bit and 16-bit text. The case-blind comparisons all end in
 * compareNoCaseN, and the copying routines all take zero-filled blocks from allocateString, which
 * the caller then owns.
 */
#include "runtime/foundation/containers/CStringRoutines.h"

#include "runtime/foundation/memory/SysAlloc.h"

#include <cctype>
#include <cstring>

namespace tapestry {

namespace {

// Built at compile time, so utf8SequenceLength is one array read. Bytes 0x80-0xBF, which cannot
// lead a sequence, count as 1, so a scanner that meets one still moves forward.
constexpr std::array<uint8_t, 256> makeSequenceLengths()
{
    std::array<uint8_t, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : 6;
    return table;
}

constexpr std::array<uint8_t, 256> kSequenceLengths = makeSequenceLengths();

uint8_t byteAt(const char* text, int32_t i) { return static_cast<uint8_t>(text[i]); }

// Walks the prefix, not the text. A text that is too short needs no length check: its NUL differs
// from the nonzero prefix byte at that place and ends the match.
template <typename Unit, typename Fold> const Unit* matchPrefixWith(const Unit* text, const char* prefix, Fold fold)
{
    if (!text || !prefix)
        return nullptr;
    int32_t i = 0;
    for (; prefix[i]; ++i) {
        uint32_t unit = static_cast<uint32_t>(text[i]);
        // The fold tables have 256 entries, so a wider UTF-16 unit bypasses them and can then
        // equal no prefix byte.
        uint32_t folded = unit < 256 ? fold(static_cast<uint8_t>(unit)) : unit;
        if (folded != fold(byteAt(prefix, i)))
            return nullptr;
    }
    return text + i;
}

uint8_t sameByte(uint8_t c) { return c; }

template <typename Unit> int32_t parseDecimal(const Unit* text)
{
    if (!text)
        return 0;
    bool negative = *text == '-';
    if (negative)
        ++text;
    // Unsigned, so that too many digits wrap instead of overflowing a signed value. "-2147483648"
    // reaches 0x80000000, and 0u - value gives the same bits, the smallest int32_t.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Zero-filled, so callers that ask for one byte more than they copy get the closing NUL without
// writing it.
char* allocateString(size_t bytes) { return static_cast<char*>(tbgc::sysAlloc(bytes, tbgc::kSysAllocZero)); }

} // namespace

// The null tests matter because compareNoCase reads null as an empty string and would call two
// nulls equal.
bool equalsNoCase(const char* a, const char* b) { return a && b && compareNoCase(a, b) == 0; }

bool equalsByMode(const char* a, const char* b, int32_t mode)
{
    if (!a || !b)
        return false;
    return mode == 1 ? std::strcmp(a, b) == 0 : compareNoCase(a, b) == 0;
}

int32_t compareNoCase(const char* a, const char* b) { return compareNoCaseN(a, b, INT32_MAX); }

// Null counts as "". The result has the sign of the first difference after folding to lower case:
// "abC" against "ABd" gives 'c' - 'd' = -1.
int32_t compareNoCaseN(const char* a, const char* b, int32_t n)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (int32_t i = 0; i < n; ++i) {
        uint8_t ca = foldLower(byteAt(a, i));
        uint8_t cb = foldLower(byteAt(b, i));
        if (ca != cb)
            return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        // Both bytes are equal here, so one test finds the end of both strings and keeps the loop
        // from reading past it.
        if (!ca)
            break;
    }
    return 0;
}

const char* matchPrefixNoCase(const char* text, const char* prefix) { return matchPrefixWith(text, prefix, foldUpper); }

const char* matchPrefixNoCaseSkipSpace(const char* text, const char* prefix)
{
    return matchPrefixNoCase(skipSpace(text), prefix);
}

const char16_t* matchPrefixNoCase16(const char16_t* text, const char* prefix)
{
    return matchPrefixWith(text, prefix, foldUpper);
}

const char* matchPrefix(const char* text, const char* prefix) { return matchPrefixWith(text, prefix, sameByte); }

const char16_t* matchPrefix16(const char16_t* text, const char* prefix)
{
    return matchPrefixWith(text, prefix, sameByte);
}

const char* skipSpace(const char* text)
{
    if (!text)
        return nullptr;
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// Takes off two slashes at most: "//a" and "/a" give "a", and "///a" gives "/a".
const char* skipLeadingSlashes(const char* text)
{
    if (!text || text[0] != '/')
        return text;
    return text[1] == '/' ? text + 2 : text + 1;
}

int32_t parseDecimalInt(const char* text) { return parseDecimal(text); }

int32_t parseDecimalInt16(const char16_t* text) { return parseDecimal(text); }

char* concatCStrings(const char* a, const char* b)
{
    if (!a || !b)
        return nullptr;
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    char* result = allocateString(lengthA + lengthB + 1);
    std::memcpy(result, a, lengthA);
    std::memcpy(result + lengthA, b, lengthB);
    return result;
}

char* duplicateCString(const char* text)
{
    if (!text)
        return nullptr;
    return duplicateBytesAsCString(text, static_cast<int32_t>(std::strlen(text)));
}

// Copies exactly n bytes, so a NUL among them is kept and ends the result early for a reader of C
// strings.
char* duplicateBytesAsCString(const char* bytes, int32_t n)
{
    if (!bytes || n < 0)
        return nullptr;
    char* result = allocateString(static_cast<size_t>(n) + 1);
    std::memcpy(result, bytes, static_cast<size_t>(n));
    return result;
}

// A zero c is refused because strchr would find the terminator and return its address.
const char* findChar(const char* text, char c)
{
    if (!text || !c)
        return nullptr;
    return std::strchr(text, c);
}

const char* findLastChar(const char* text, char c)
{
    if (!text || !c)
        return nullptr;
    return std::strrchr(text, c);
}

int32_t indexOfChar(const char* text, char c)
{
    const char* found = findChar(text, c);
    return found ? static_cast<int32_t>(found - text) : -1;
}

const char* findSubstring(const char* text, const char* needle)
{
    if (!needle || !*needle)
        return text;
    if (!text)
        return nullptr;
    return std::strstr(text, needle);
}

// Tries the needle at each position of the text. Near the end, compareNoCaseN stops at the text's
// NUL, so a needle longer than the rest does not match and nothing beyond is read.
const char* findSubstringNoCase(const char* text, const char* needle)
{
    if (!needle || !*needle)
        return text;
    if (!text)
        return nullptr;
    size_t needleLength = std::strlen(needle);
    for (const char* at = text; *at; ++at) {
        if (compareNoCaseN(at, needle, static_cast<int32_t>(needleLength)) == 0)
            return at;
    }
    return nullptr;
}

char hexDigitChar(uint32_t v) { return "0123456789ABCDEF"[v & 0xF]; }

int32_t hexDigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isHexDigit(uint8_t c) { return hexDigitValue(c) >= 0; }

// out is written only when both digits are valid: '4' and '1' store 4 x 16 + 1 = 65. A failed call
// leaves it as it was.
int32_t parseHexPair(uint8_t c1, uint8_t c2, uint8_t& out)
{
    int32_t high = hexDigitValue(c1);
    if (high < 0)
        return 0;
    int32_t low = hexDigitValue(c2);
    if (low < 0)
        return 1;
    out = static_cast<uint8_t>(high * 16 + low);
    return 2;
}

int32_t utf8SequenceLength(uint8_t lead) { return kSequenceLengths[lead]; }

} // namespace tapestry
