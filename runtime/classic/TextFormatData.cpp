/*
 * Stores script-supplied font names, alignments and tab stops in a text format record and raises
 * the matching bit in setMask. Each setter writes the value before its bit, so a reader that
 * trusts the mask finds the field filled. Fonts arrive as UTF-16 and are cut before they are
 * converted to UTF-8.
 */
#include "runtime/classic/TextFormatData.h"

#include "runtime/foundation/containers/CodePages.h"

#include <cstring>

namespace tapestry {

namespace {

bool endsFontName(char16_t unit)
{
    return unit < 32 || unit == '"' || unit == '<' || unit == '>' || unit == '\\' || unit == 127;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(const char16_t* units, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool equalsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

} // namespace

void TextFormatData::setFontName(const std::u16string& name)
{
    size_t n = 0;
    // The limit counts UTF-16 units before conversion, so the stored UTF-8 can be longer than 64
    // bytes.
    while (n < name.size() && n < kFontNameLimit && !endsFontName(name[n]))
        ++n;
    font = toUtf8(name.data(), n);
    setMask |= kFont;
}

void TextFormatData::setAlignByName(const char* name)
{
    static constexpr struct {
        const char* name;
        int32_t code;
    } kNames[] = { { "left", kLeft }, { "center", kCenter }, { "right", kRight }, { "justify", kJustify } };
    if (!name)
        return;
    for (const auto& entry : kNames) {
        if (equalsIgnoringAsciiCase(name, entry.name)) {
            align = entry.code;
            setMask |= kAlign;
            return;
        }
    }
}

const char* TextFormatData::alignName(int32_t code)
{
    // Indexed by the Align codes, where 1 is right and 2 is center, so this order must follow the
    // enum and not the table in setAlignByName.
    static constexpr const char* kNames[] = { "left", "right", "center", "justify" };
    return code >= 0 && code < 4 ? kNames[code] : nullptr;
}

void TextFormatData::setTabStops(const int32_t* stops, int32_t count)
{
    // Clearing first means a null or empty array still leaves a set, empty list, which differs
    // from an unset property.
    tabStops.clear();
    if (stops && count > 0)
        tabStops.assign(stops, stops + count);
    setMask |= kTabStops;
}

} // namespace tapestry
