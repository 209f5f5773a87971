#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tapestry {

// Text in UTF-8, UTF-16 and the legacy 8-bit encodings of older content. Every routine returns a new
// NUL-terminated buffer from sysAlloc that the caller frees with sysFree; null or empty input gives an
// empty string, never null.

// A returned buffer taken into a string and freed (null gives the empty string).
std::string takeText(char* text);

// Legacy text kinds: 3 and 5 are Windows-1252 (Latin 1); 4 and 6 the system's legacy encoding (Mac
// Roman).
enum LegacyTextKind : int32_t { kLegacyLatin1 = 3, kLegacyRenderer = 4, kLegacyLatin1Text = 5, kLegacySystem = 6 };

constexpr int32_t kCodePageUtf16LE = 1200;
constexpr int32_t kCodePageUtf16BE = 1201;
constexpr int32_t kCodePageMacRoman = 10000;

// UTF-8 to Windows-1252: bytes below 0xC1 are copied; two-byte sequences led by 0xC1-0xC3 become the
// byte of their value; sequences of the 27 characters that Windows-1252 places at 0x80-0x9F (and the
// C1 controls at its five undefined places) become those bytes; any other sequence becomes "?".
char* utf8ToWindows1252(const char* text);
// Windows-1252 to UTF-8, the inverse of the above.
char* windows1252ToUtf8(const char* text);

// UTF-16 (NUL-terminated) to UTF-8; with swap the units are byte-swapped first (big-endian input).
// Unpaired surrogates become U+FFFD.
char* utf16ToNewUtf8(const char16_t* text, bool swap);
// Appends a code point (below 0x110000) as its 1 to 4 UTF-8 bytes.
void appendUtf8(std::string& out, uint32_t codePoint);
// The text in Unicode normalisation form C (invalid UTF-8 is returned unchanged).
std::string normalizeNfc(std::string_view utf8);
// Whether the bytes are well-formed UTF-8 (plain ASCII is).
bool isWellFormedUtf8(std::string_view text);

// The byte-order mark at the start of a text: kBomUtf16BE for FE FF, kBomUtf16LE for FF FE, kBomUtf8 for
// EF BB BF, kBomNone otherwise (and for fewer bytes than the mark).
enum ByteOrderMark : int32_t { kBomUtf8 = 0, kBomUtf16BE = 1, kBomUtf16LE = 2, kBomNone = 6 };
ByteOrderMark detectByteOrderMark(const uint8_t* bytes, size_t length);

// Text kinds of convertStringEncoding: 0 UTF-8 (copied), 1 UTF-16 big-endian, 2 UTF-16 little-endian,
// 3 to 6 the legacy kinds above.
enum TextEncodingKind : int32_t { kTextUtf8 = 0, kTextUtf16BE = 1, kTextUtf16LE = 2 };
// The text as UTF-8: UTF-16 is read up to its first zero unit (or the end of the bytes), legacy text up
// to its first zero byte (legacyTextToUtf8ByKind). Null or empty input gives an empty string.
char* convertStringEncoding(const uint8_t* bytes, size_t length, int32_t kind);

// UTF-16 to a Windows code page: 1200 and 1201 give UTF-16 (little- and big-endian) with a two-byte
// terminator; other numbers convert with "?" for what the code page lacks (an unknown number means Mac
// Roman). When no conversion works the UTF-8 form is returned.
char* utf16ToCodePage(const char16_t* text, int32_t codePage);
// A code page's bytes (NUL-terminated) to UTF-16 (NUL-terminated); unconvertible input is read as
// UTF-8.
char16_t* codePageToUtf16(const char* bytes, int32_t codePage);
// The Windows code page of the system's encoding; 10000 when there is none or isKnown rejects it.
int32_t systemCodePage(const std::function<bool(int32_t)>& isKnown);

// Pure ASCII copied, other text through utf8ToLegacyText(text, 6, latin1).
char* utf8ToSystemText(const char* text, bool latin1);
// With latin1 or kind 3 or 5 the Windows-1252 table; otherwise Mac Roman (empty on failure).
char* utf8ToLegacyText(const char* text, int32_t kind, bool latin1);
// Windows Latin 1 with latin1 or kind 3 or 5, else Mac Roman; *length receives the units.
char16_t* legacyTextToUtf16(const char* bytes, int32_t* length, int32_t kind, bool latin1);
char* legacyTextToUtf8(const char* bytes, int32_t kind, bool latin1);
// Kind 3 through the Windows-1252 table, kinds 4-6 through legacyTextToUtf8, others empty.
char* legacyTextToUtf8ByKind(const char* bytes, int32_t kind, bool latin1);

} // namespace tapestry
