#include "runtime/player/StringUtilities.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/vm/base/CaseMapping.h"
#include "runtime/vm/base/UtfTranscoding.h"

#include <cstring>
#include <vector>

namespace tapestry {

namespace {

constexpr int32_t kCodePageJapanese = 932;
constexpr int32_t kCodePageTraditionalChinese = 950;
constexpr int32_t kCodePageKorean = 949;
constexpr int32_t kCodePageSimplifiedChinese = 936;

bool isSurrogate(uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the character at bytes[0]: its value (U+FFFD for an invalid sequence) and the bytes it takes.
int32_t decodeCharacter(const uint8_t* bytes, int32_t available, uint32_t& value)
{
    uint8_t lead = bytes[0];
    if (lead < 0xC0) {
        value = lead;
        return 1;
    }
    int32_t size = mvmplus::utf8DecodeCodePoint(bytes, available, value, true);
    if (size > 0 && !isSurrogate(value) && value <= 0x10FFFF)
        return size;
    value = kReplacementCharacter;
    if (size > 0)
        return size;
    // The lead and the continuation bytes that follow it within its length: a byte that cannot
    // continue the sequence starts the next character.
    int32_t length = utf8SequenceLength(lead);
    int32_t taken = 1;
    while (taken < length && taken < available && mvmplus::isUtf8Continuation(bytes[taken]))
        ++taken;
    return taken;
}

int32_t unitsFor(uint32_t value) { return value > 0xFFFF ? 2 : 1; }

} // namespace

int32_t utf8ToUtf16(const uint8_t* bytes, int32_t count, char16_t* out, int32_t capacity)
{
    int32_t written = 0;
    for (int32_t i = 0; i < count;) {
        uint32_t value;
        int32_t size = decodeCharacter(bytes + i, count - i, value);
        int32_t units = unitsFor(value);
        if (out) {
            if (units > capacity - written) {
                if (written < capacity)
                    out[written] = 0;
                return written;
            }
            if (units == 2) {
                out[written] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
                out[written + 1] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
            } else {
                out[written] = static_cast<char16_t>(value);
            }
        }
        written += units;
        i += size;
    }
    return written;
}

int32_t convertUtf16ToUtf8(const char16_t* units, int32_t count, uint8_t* out, int32_t capacity)
{
    int32_t written = mvmplus::utf16ToUtf8(units, count, out, capacity);
    if (written >= 0)
        return written;
    if (out && capacity > 0)
        out[0] = 0;
    return 0;
}

int32_t encodeUtf8CodePoint(char16_t unit, char16_t next, uint8_t* out, const uint8_t* end)
{
    uint32_t value = unit;
    if (isHighSurrogate(unit) && isLowSurrogate(next))
        value = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(next) - 0xDC00);
    else if (isSurrogate(unit))
        value = kReplacementCharacter;
    uint8_t encoded[6];
    int32_t size = mvmplus::utf8EncodeCodePoint(value, encoded);
    if (!out || !end || end - out < size)
        return 0;
    std::memcpy(out, encoded, static_cast<size_t>(size));
    return size;
}

char16_t* utf8ToNewUtf16(const char* text)
{
    if (!text)
        text = "";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    auto count = static_cast<int32_t>(std::strlen(text));
    // Bytes up to the first lead byte are copied unit for unit; the rest is decoded.
    int32_t plain = 0;
    while (plain < count && bytes[plain] < 0xC0)
        ++plain;
    int32_t decoded = utf8ToUtf16(bytes + plain, count - plain, nullptr, 0);
    auto* result = static_cast<char16_t*>(tbgc::sysAlloc((size_t(plain) + size_t(decoded) + 1) * sizeof(char16_t)));
    for (int32_t i = 0; i < plain; ++i)
        result[i] = bytes[i];
    utf8ToUtf16(bytes + plain, count - plain, result + plain, decoded);
    result[plain + decoded] = 0;
    return result;
}

bool isUtf16CodePage(int32_t codePage) { return codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE; }

char16_t* utf16ToCodePageUnits(const char16_t* units, int32_t codePage)
{
    int32_t length = wideStringLength(units);
    auto* copy = static_cast<char16_t*>(tbgc::sysAlloc((size_t(length) + 1) * sizeof(char16_t)));
    for (int32_t i = 0; i < length; ++i)
        copy[i] = codePage == kCodePageUtf16BE ? char16_t((units[i] << 8) | (units[i] >> 8)) : units[i];
    copy[length] = 0;
    return copy;
}

bool isAsciiText(const char* text)
{
    for (; text && *text; ++text) {
        if (static_cast<uint8_t>(*text) >= 0x80)
            return false;
    }
    return true;
}

char* textToUtf8ForVersion(const char* text, int32_t contentVersion, bool convert)
{
    if (!text)
        text = "";
    if (!isAsciiText(text) && contentVersion >= 6 && convert)
        return legacyTextToUtf8ByKind(text, kLegacySystem, false);
    return duplicateCString(text);
}

int32_t wideStringLength(const char16_t* text)
{
    int32_t length = 0;
    while (text && text[length])
        ++length;
    return length;
}

char16_t* wideStringCopy(char16_t* destination, const char16_t* source)
{
    char16_t* out = destination;
    while ((*out++ = *source++)) { }
    return destination;
}

int32_t wideStringCompare(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int32_t(*a) - int32_t(*b);
}

int32_t wideStringCompareN(const char16_t* a, const char16_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (a[i] != b[i] || !a[i])
            return int32_t(a[i]) - int32_t(b[i]);
    }
    return 0;
}

int32_t wideStringCompareNoCaseN(const char16_t* a, const char16_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        char16_t left = mvmplus::toLowerChar(a[i]);
        char16_t right = mvmplus::toLowerChar(b[i]);
        if (left != right || !left)
            return int32_t(left) - int32_t(right);
    }
    return 0;
}

void wideStringToUpper(char16_t* text)
{
    for (; text && *text; ++text)
        *text = mvmplus::toUpperChar(*text);
}

void wideStringToLower(char16_t* text)
{
    for (; text && *text; ++text)
        *text = mvmplus::toLowerChar(*text);
}

bool isDbcsLeadByteForCodePage(uint8_t byte, int32_t codePage)
{
    switch (codePage) {
    case kCodePageJapanese:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case kCodePageTraditionalChinese:
        return byte >= 0xA1 && byte <= 0xF9;
    case kCodePageKorean:
    case kCodePageSimplifiedChinese:
        return byte >= 0xA1 && byte <= 0xFE;
    default:
        return false;
    }
}

namespace {

int32_t systemDbcsCodePage()
{
    static const int32_t s_codePage = [] {
        int32_t codePage = systemCodePage(nullptr);
        for (int32_t dbcs :
            { kCodePageJapanese, kCodePageTraditionalChinese, kCodePageKorean, kCodePageSimplifiedChinese }) {
            if (codePage == dbcs)
                return dbcs;
        }
        return 0;
    }();
    return s_codePage;
}

} // namespace

bool isDbcsSystemEncoding() { return systemDbcsCodePage() != 0; }

bool isDbcsLeadByte(uint8_t byte) { return isDbcsLeadByteForCodePage(byte, systemDbcsCodePage()); }

} // namespace tapestry
