/*
 * Converts text between UTF-8, UTF-16, Windows-1252 and numbered code pages. Windows-1252 is
 * handled by a local table and bit arithmetic; the other code pages go through UTF-16 and an ICU
 * converter that is opened and closed within each call. Results returned as raw pointers are new
 * NUL-terminated sysAlloc blocks that the caller must free, or hand to takeText. Null text is
 * treated as empty. What happens when a conversion fails differs: the code page functions fall
 * back to UTF-8, the legacy ones give an empty string.
 */
#include "runtime/foundation/containers/CodePages.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace tapestry {

namespace {

// The UTF-8 sequences of Windows-1252 bytes 0x80-0x9F; the five bytes the code page leaves undefined
// stand for the C1 control characters of the same value.
constexpr const char* kWindows1252High[32] = {
    "\xE2\x82\xAC",
    "\xC2\x81",
    "\xE2\x80\x9A",
    "\xC6\x92",
    "\xE2\x80\x9E",
    "\xE2\x80\xA6",
    "\xE2\x80\xA0",
    "\xE2\x80\xA1",
    "\xCB\x86",
    "\xE2\x80\xB0",
    "\xC5\xA0",
    "\xE2\x80\xB9",
    "\xC5\x92",
    "\xC2\x8D",
    "\xC5\xBD",
    "\xC2\x8F",
    "\xC2\x90",
    "\xE2\x80\x98",
    "\xE2\x80\x99",
    "\xE2\x80\x9C",
    "\xE2\x80\x9D",
    "\xE2\x80\xA2",
    "\xE2\x80\x93",
    "\xE2\x80\x94",
    "\xCB\x9C",
    "\xE2\x84\xA2",
    "\xC5\xA1",
    "\xE2\x80\xBA",
    "\xC5\x93",
    "\xC2\x9D",
    "\xC5\xBE",
    "\xC5\xB8",
};

// The length is given by the caller, so bytes need not be terminated, and may be null when length
// is 0.
char* newCString(const char* bytes, size_t length)
{
    char* result = static_cast<char*>(tbgc::sysAlloc(length + 1));
    if (length)
        std::memcpy(result, bytes, length);
    result[length] = 0;
    return result;
}

char* newCString(const std::string& text) { return newCString(text.data(), text.size()); }

// count is in 16-bit units, and the terminator is a whole zero unit.
char16_t* newUtf16(const char16_t* units, size_t count)
{
    auto* result = static_cast<char16_t*>(tbgc::sysAlloc((count + 1) * sizeof(char16_t)));
    if (count)
        std::memcpy(result, units, count * sizeof(char16_t));
    result[count] = 0;
    return result;
}

size_t utf16Length(const char16_t* text) { return text ? std::char_traits<char16_t>::length(text) : 0; }

bool isAscii(const char* text)
{
    for (; *text; ++text) {
        if (static_cast<uint8_t>(*text) >= 0x80)
            return false;
    }
    return true;
}

// UTF-16 never needs more units than UTF-8 needs bytes: one to three bytes make one unit, four
// make two. The extra unit leaves room for ICU's terminator. Ill-formed input becomes U+FFFD, and
// a conversion error gives an empty string.
std::u16string utf8ToUtf16String(std::string_view utf8)
{
    std::u16string result(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &length,
        utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    result.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return result;
}

// Three bytes per unit are enough: a single unit takes at most three, and a surrogate pair takes
// four for its two units. Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8String(const char16_t* units, size_t count)
{
    std::string result(count * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length,
        reinterpret_cast<const UChar*>(units), static_cast<int32_t>(count), 0xFFFD, nullptr, &status);
    result.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return result;
}

// Windows code pages whose ICU converters go by another name than "windows-", "cp" or "ibm-" and
// the number: ISO and EUC encodings, and the EBCDIC pages that Windows numbers from 20000 and 50000.
struct CodePageName {
    int32_t codePage;
    const char* name;
};
constexpr CodePageName kCodePageNames[] = {
    { kCodePageMacRoman, "macintosh" },
    { 20273, "ibm-273" },
    { 20277, "ibm-277" },
    { 20278, "ibm-278" },
    { 20280, "ibm-280" },
    { 20284, "ibm-284" },
    { 20285, "ibm-285" },
    { 20290, "ibm-290" },
    { 20297, "ibm-297" },
    { 20420, "ibm-420" },
    { 20424, "ibm-424" },
    { 20838, "ibm-838" },
    { 20871, "ibm-871" },
    { 21025, "ibm-1025" },
    { 28591, "iso-8859-1" },
    { 38598, "iso-8859-8-i" },
    { 50220, "iso-2022-jp" },
    { 50225, "iso-2022-kr" },
    { 50930, "ibm-930" },
    { 50933, "ibm-933" },
    { 50935, "ibm-935" },
    { 50937, "ibm-937" },
    { 50939, "ibm-939" },
    { 51932, "euc-jp" },
    { 51936, "euc-cn" },
    { 52936, "hz-gb-2312" },
};

// The ICU converter of a name, or null (also when ICU would substitute a default converter).
UConverter* openConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING)
        return converter;
    // A substituted default converter is open even though it is refused, so it has to be closed
    // here.
    if (converter)
        ucnv_close(converter);
    return nullptr;
}

// The ICU converter of a Windows code page number, or null.
UConverter* openCodePage(int32_t codePage)
{
    // The table comes first and is final: when ICU cannot open the name listed for a page, the
    // prefixes below are not tried.
    for (const CodePageName& entry : kCodePageNames) {
        if (entry.codePage == codePage)
            return openConverter(entry.name);
    }
    // The first name that ICU opens wins, so 1252 is tried as "windows-1252" before "cp1252" and
    // "ibm-1252".
    for (const char* prefix : { "windows-", "cp", "ibm-" }) {
        if (UConverter* converter = openConverter((prefix + std::to_string(codePage)).c_str()))
            return converter;
    }
    return nullptr;
}

// An unknown page number is read as Mac Roman. The result can still be null when ICU lacks that
// converter too, so callers test it; they also close it.
UConverter* openCodePageOrMacRoman(int32_t codePage)
{
    UConverter* converter = openCodePage(codePage);
    return converter ? converter : openCodePage(kCodePageMacRoman);
}

// The text in the converter's encoding with "?" for what it lacks; false when the conversion fails.
bool fromUnicode(UConverter* converter, const char16_t* units, size_t count, std::string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstChars(converter, "?", 1, &status);
    out.assign(count * 4 + 4, '\0');
    // ICU calls do nothing when they are handed a failed status. Clearing it lets the conversion
    // run even if the converter refused "?" as its substitute.
    status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
        reinterpret_cast<const UChar*>(units), static_cast<int32_t>(count), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // Stateful encodings (ISO-2022, UTF-7) can spend more than four bytes on a character.
        out.assign(static_cast<size_t>(length) + 1, '\0');
        status = U_ZERO_ERROR;
        // The overflowing first call reported the full length, so this second call has exactly
        // enough room, terminator included.
        length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
            reinterpret_cast<const UChar*>(units), static_cast<int32_t>(count), &status);
    }
    if (U_FAILURE(status))
        return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

// Unlike fromUnicode, this makes a single attempt, and an overflow counts as failure. On false,
// out still holds the zero-filled buffer, so callers must replace or clear it.
bool toUnicode(UConverter* converter, const char* bytes, size_t count, std::u16string& out)
{
    out.assign(count * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
        bytes, static_cast<int32_t>(count), &status);
    if (U_FAILURE(status))
        return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

// The latin1 flag overrides the kind; without it, two of the kinds choose Windows-1252 by
// themselves.
bool isLatin1Kind(int32_t kind, bool latin1) { return latin1 || kind == kLegacyLatin1 || kind == kLegacyLatin1Text; }

} // namespace

// Reads one UTF-8 sequence at a time and writes one byte for it. The block is zero-filled, so the
// result is terminated wherever the loop stops.
char* utf8ToWindows1252(const char* text)
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    // Never longer than the input.
    char* result = static_cast<char*>(tbgc::sysAlloc(length + 1, tbgc::kSysAllocZero));
    size_t out = 0;
    for (size_t i = 0; i < length;) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        // Takes ASCII, and also continuation bytes that stand without a lead, which are copied
        // unchanged.
        if (lead < 0xC1) {
            result[out++] = static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead <= 0xC3) {
            // A sequence cut off by the end of the text is dropped, here and in the longer case
            // below.
            if (i + 1 >= length)
                break;
            // The cast keeps the low 8 bits, which hold the character's value up to 0xFF. For C3
            // A9, 0xC3 << 6 is 0x30C0, or 0x29 gives 0x30E9, and the byte is 0xE9.
            result[out++] = static_cast<char>(static_cast<uint8_t>((lead << 6) | (text[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        size_t sequence = static_cast<size_t>(utf8SequenceLength(lead));
        if (i + sequence > length)
            break;
        char mapped = '?';
        // Finds the sequence in the table and turns its index into a byte: E2 82 AC is entry 0 and
        // gives 0x80. A character outside the table becomes a single "?", whatever its length.
        for (int index = 0; index < 32; ++index) {
            const char* candidate = kWindows1252High[index];
            if (std::strlen(candidate) == sequence && std::memcmp(candidate, text + i, sequence) == 0) {
                mapped = static_cast<char>(0x80 + index);
                break;
            }
        }
        result[out++] = mapped;
        i += sequence;
    }
    return result;
}

char* windows1252ToUtf8(const char* text)
{
    if (!text)
        text = "";
    std::string result;
    for (; *text; ++text) {
        auto byte = static_cast<uint8_t>(*text);
        if (byte < 0x80) {
            result.push_back(static_cast<char>(byte));
        } else if (byte < 0xA0) {
            // Bytes 0x80-0x9F are the ones whose code points differ from their values, hence the
            // table.
            result += kWindows1252High[byte - 0x80];
        } else {
            // From 0xA0 up, the byte is the code point. 0xE9 becomes 0xC0 | 3 = C3, then 0x80 |
            // 0x29 = A9.
            result.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            result.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return newCString(result);
}

// With swap, the bytes of each unit are exchanged in a copy, so the caller's text stays as it was.
// Measuring before the swap is sound because a zero unit is zero in either byte order.
char* utf16ToNewUtf8(const char16_t* text, bool swap)
{
    size_t count = utf16Length(text);
    if (!swap)
        return newCString(utf16ToUtf8String(text, count));
    std::u16string swapped(text, count);
    for (char16_t& unit : swapped)
        unit = static_cast<char16_t>((unit << 8) | (unit >> 8));
    return newCString(utf16ToUtf8String(swapped.data(), count));
}

// The length is tested before the bytes, so input shorter than a mark is never read beyond its
// end.
ByteOrderMark detectByteOrderMark(const uint8_t* bytes, size_t length)
{
    if (!bytes)
        return kBomNone;
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return kBomUtf16BE;
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return kBomUtf16LE;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return kBomUtf8;
    return kBomNone;
}

// Takes ownership: the block is copied into the string and then freed, so the caller must not use
// the pointer afterwards. Null gives an empty string.
std::string takeText(char* text)
{
    std::string result = text ? text : "";
    tbgc::sysFreeIfSet(text);
    return result;
}

// Works on a counted buffer that needs no terminator, yet stops at the first zero byte or unit.
// UTF-8 is copied without being checked, and a kind that is not one of the three Unicode ones is
// passed on as a legacy kind.
char* convertStringEncoding(const uint8_t* bytes, size_t length, int32_t kind)
{
    if (!bytes || !length)
        return newCString("", 0);
    if (kind == kTextUtf16BE || kind == kTextUtf16LE) {
        // Copied to aligned memory, up to the first zero unit.
        std::u16string units;
        // Units are put together from single bytes, so the host's byte order does not matter: 00
        // 41 in big-endian order gives 0x0041. An odd last byte is ignored.
        for (size_t i = 0; i + 1 < length; i += 2) {
            char16_t unit = kind == kTextUtf16BE ? char16_t((bytes[i] << 8) | bytes[i + 1])
                                                 : char16_t((bytes[i + 1] << 8) | bytes[i]);
            if (!unit)
                break;
            units.push_back(unit);
        }
        return newCString(utf16ToUtf8String(units.data(), units.size()));
    }
    // strnlen keeps the scan inside the buffer, and the string adds the terminator that the legacy
    // conversion relies on.
    std::string text(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), length));
    if (kind == kTextUtf8)
        return newCString(text);
    return legacyTextToUtf8ByKind(text.c_str(), kind, false);
}

bool isWellFormedUtf8(std::string_view text)
{
    if (text.empty())
        return true;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Measured only: a well-formed text overflows the empty buffer, an ill-formed one is refused.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR;
}

// Composes characters, so 65 CC 81 (e and a combining acute) becomes C3 A9. The strict UTF-8
// conversion refuses ill-formed text, and every failure returns the input bytes unchanged.
std::string normalizeNfc(std::string_view utf8)
{
    std::u16string units(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &length, utf8.data(),
        static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return std::string(utf8);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    auto* source = reinterpret_cast<const UChar*>(units.data());
    // Text that is already normalized is returned here, without a second buffer or a conversion
    // back.
    if (U_FAILURE(status) || unorm2_isNormalized(nfc, source, length, &status) || U_FAILURE(status))
        return std::string(utf8);
    // NFC makes UTF-16 text at most three times as long; the added unit is for the terminator.
    std::u16string normal(static_cast<size_t>(length) * 3 + 1, u'\0');
    int32_t normalLength = unorm2_normalize(
        nfc, source, length, reinterpret_cast<UChar*>(normal.data()), static_cast<int32_t>(normal.size()), &status);
    if (U_FAILURE(status))
        return std::string(utf8);
    return utf16ToUtf8String(normal.data(), static_cast<size_t>(normalLength));
}

// For the two UTF-16 pages the result is really an array of 16-bit units ended by a zero unit.
// Read it as such: taken as a byte string, it would end at the first zero byte, which for ASCII
// letters comes within the first unit.
char* utf16ToCodePage(const char16_t* text, int32_t codePage)
{
    size_t count = utf16Length(text);
    if (codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE) {
        char16_t* copy = newUtf16(text, count);
        if (codePage == kCodePageUtf16BE) {
            for (size_t i = 0; i < count; ++i)
                copy[i] = static_cast<char16_t>((copy[i] << 8) | (copy[i] >> 8));
        }
        return reinterpret_cast<char*>(copy);
    }
    std::string bytes;
    UConverter* converter = openCodePageOrMacRoman(codePage);
    bool converted = converter && fromUnicode(converter, text, count, bytes);
    if (converter)
        ucnv_close(converter);
    // UTF-8 is the last resort, for when no converter opens or the conversion fails. An unknown
    // page alone does not lead here, since Mac Roman stands in for it.
    return newCString(converted ? bytes : utf16ToUtf8String(text, count));
}

// The reverse of utf16ToCodePage, with the same fallbacks: Mac Roman for an unknown page, then a
// reading of the bytes as UTF-8. UTF-16 input ends at a zero unit, other input at a zero byte.
char16_t* codePageToUtf16(const char* bytes, int32_t codePage)
{
    if (!bytes)
        bytes = "";
    if (codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE) {
        const auto* units = reinterpret_cast<const char16_t*>(bytes);
        char16_t* copy = newUtf16(units, utf16Length(units));
        if (codePage == kCodePageUtf16BE) {
            // Swapping in place can use the terminator as its end, because a nonzero unit stays
            // nonzero when its bytes change places.
            for (char16_t* unit = copy; *unit; ++unit)
                *unit = static_cast<char16_t>((*unit << 8) | (*unit >> 8));
        }
        return copy;
    }
    size_t length = std::strlen(bytes);
    std::u16string units;
    UConverter* converter = openCodePageOrMacRoman(codePage);
    bool converted = converter && toUnicode(converter, bytes, length, units);
    if (converter)
        ucnv_close(converter);
    if (!converted)
        units = utf8ToUtf16String(std::string_view(bytes, length));
    return newUtf16(units.data(), units.size());
}

// Derives a Windows page number from the character set of the current C locale, using the name
// that ICU lists for it under the "WINDOWS" standard. "windows-1251" gives 1251, and "iso-8859-15"
// gives 28590 + 15 = 28605.
int32_t systemCodePage(const std::function<bool(int32_t)>& isKnown)
{
    const char* codeset = nl_langinfo(CODESET);
    int32_t codePage = 0;
    UErrorCode status = U_ZERO_ERROR;
    const char* windowsName = codeset ? ucnv_getStandardName(codeset, "WINDOWS", &status) : nullptr;
    std::string name = windowsName ? windowsName : "";
    if (name == "utf-8")
        codePage = 65001;
    else if (name.starts_with("windows-"))
        codePage = std::atoi(name.c_str() + 8);
    else if (name.starts_with("iso-8859-"))
        codePage = 28590 + std::atoi(name.c_str() + 9);
    else if (name == "us-ascii")
        codePage = 20127;
    // Zero means that no name form matched. An empty isKnown accepts any number; otherwise a page
    // it rejects is replaced by Mac Roman as well.
    if (codePage == 0 || (isKnown && !isKnown(codePage)))
        return kCodePageMacRoman;
    return codePage;
}

// The kind only decides between Windows-1252 and Mac Roman. If the Mac Roman conversion fails, the
// result is an empty string, not the UTF-8 text.
char* utf8ToLegacyText(const char* text, int32_t kind, bool latin1)
{
    if (!text)
        text = "";
    if (isLatin1Kind(kind, latin1))
        return utf8ToWindows1252(text);
    std::u16string units = utf8ToUtf16String(text);
    std::string bytes;
    UConverter* converter = openCodePage(kCodePageMacRoman);
    bool converted = converter && fromUnicode(converter, units.data(), units.size(), bytes);
    if (converter)
        ucnv_close(converter);
    return newCString(converted ? bytes : std::string());
}

// ASCII has the same bytes in both target encodings, so such text is copied without opening a
// converter.
char* utf8ToSystemText(const char* text, bool latin1)
{
    if (!text)
        text = "";
    if (isAscii(text))
        return newCString(text, std::strlen(text));
    return utf8ToLegacyText(text, kLegacySystem, latin1);
}

// Windows-1252 input takes a detour through a temporary UTF-8 string, which is freed here. length
// may be null; otherwise it receives the number of units without the terminator.
char16_t* legacyTextToUtf16(const char* bytes, int32_t* length, int32_t kind, bool latin1)
{
    if (!bytes)
        bytes = "";
    std::u16string units;
    bool converted = true;
    if (isLatin1Kind(kind, latin1)) {
        char* utf8 = windows1252ToUtf8(bytes);
        units = utf8ToUtf16String(utf8);
        tbgc::sysFree(utf8);
    } else {
        UConverter* converter = openCodePage(kCodePageMacRoman);
        converted = converter && toUnicode(converter, bytes, std::strlen(bytes), units);
        if (converter)
            ucnv_close(converter);
    }
    // A failed toUnicode leaves its zero-filled buffer in units, so without this the reported
    // length would count those zeros.
    if (!converted)
        units.clear();
    if (length)
        *length = static_cast<int32_t>(units.size());
    return newUtf16(units.data(), units.size());
}

// Goes through UTF-16 unless the text is pure ASCII, which reads the same in either legacy
// encoding.
char* legacyTextToUtf8(const char* bytes, int32_t kind, bool latin1)
{
    if (!bytes)
        bytes = "";
    if (isAscii(bytes))
        return newCString(bytes, std::strlen(bytes));
    int32_t length = 0;
    char16_t* units = legacyTextToUtf16(bytes, &length, kind, latin1);
    char* result = newCString(utf16ToUtf8String(units, static_cast<size_t>(length)));
    tbgc::sysFree(units);
    return result;
}

// Differs from legacyTextToUtf8 in checking the kind first: one that it does not accept gives an
// empty string, even for ASCII text.
char* legacyTextToUtf8ByKind(const char* bytes, int32_t kind, bool latin1)
{
    if (!bytes || !*bytes)
        return newCString("", 0);
    if (kind == kLegacyLatin1)
        return windows1252ToUtf8(bytes);
    // A range test, so it depends on the numeric order of the kind constants; a new kind placed
    // between these two would be accepted here.
    if (kind >= kLegacyRenderer && kind <= kLegacySystem)
        return legacyTextToUtf8(bytes, kind, latin1);
    return newCString("", 0);
}

// Adds one to four bytes to the end of out, six bits of the value in each byte after the first.
// U+20AC takes the three-byte form: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace tapestry
