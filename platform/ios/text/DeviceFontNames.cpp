// The name tables of device fonts: generic names, the Japanese generic names in both encodings and
// the fallback names by language.

#include "platform/ios/text/DeviceFontNames.h"

#include <cstdint>

namespace tapestry {

namespace {

constexpr const char* kGothic = "Hiragino Kaku Gothic ProN";

// "_ゴシック", "_等幅", "_明朝" in Shift-JIS; "明朝" in Shift-JIS.
constexpr char kSjisGothic[] = "\x5f\x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr char kSjisMonospace[] = "\x5f\x93\x99\x95\x9d";
constexpr char kSjisMincho[] = "\x5f\x96\xbe\x92\xa9";
// Has no underscore so that a search finds it inside longer names: the same four bytes sit in
// kSjisHiraginoMincho.
constexpr char kSjisMinchoBare[] = "\x96\xbe\x92\xa9";
// "ヒラギノ明朝 Pro W3" and "Osaka−等幅" in Shift-JIS.
constexpr char kSjisHiraginoMincho[] = "\x83\x71\x83\x89\x83\x4d\x83\x6d\x96\xbe\x92\xa9\x20\x50\x72\x6f\x20\x57\x33";
constexpr char kSjisOsakaMonospace[] = "\x4f\x73\x61\x6b\x61\x81\x7c\x93\x99\x95\x9d";

struct NameRow {
    const char* name;
    const char* mapped;
};

// Compared by bytes, so the Shift-JIS and UTF-8 spellings of one name need rows of their own.
constexpr NameRow kDeviceNames[] = {
    { "_sans", "Helvetica" },
    { "_serif", "Times New Roman" },
    { "_typewriter", "Courier New" },
    { kSjisGothic, kGothic },
    { kSjisMonospace, kGothic },
    { kSjisMincho, "Heiti J" },
    { "_\u30b4\u30b7\u30c3\u30af", kGothic },
    { "_\u7b49\u5e45", kGothic },
    { "\u660e\u671d", "Heiti J" },
};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool asciiCaseEqual(const std::string& a, const std::string& b)
{
    // Must come first: the loop indexes b by the length of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

std::string mapDeviceFontName(const std::string& name)
{
    for (const NameRow& row : kDeviceNames) {
        if (asciiCaseEqual(name, row.name))
            return row.mapped;
    }
    return name;
}

std::string mapTextEngineFontName(const std::string& name)
{
    // Only "_sans" differs from the device table, which gives "Helvetica" for it.
    return asciiCaseEqual(name, "_sans") ? std::string("Arial") : mapDeviceFontName(name);
}

DeviceFontFallback deviceFontFallback(
    int32_t contentVersion, bool shiftJisFlag, int32_t language, const std::string& lastListItem)
{
    // Below version 6 neither the language nor the last list item is looked at.
    if (contentVersion < 6)
        return { shiftJisFlag ? kGothic : "Times New Roman", {} };
    switch (language) {
    case kFontLanguageJapanese: {
        // A search anywhere in the name, with letter case counting: "MS Mincho" picks the Mincho
        // face, "Osaka" the monospaced one.
        bool mincho = lastListItem.find(kSjisMinchoBare) != std::string::npos
            || lastListItem.find("Mincho") != std::string::npos;
        // Both first names are Shift-JIS bytes and not valid UTF-8, so createUIFont refuses them
        // unless the alias table answers another spelling; resolveUIFont then tries the second
        // name, which is why it is given in both cases.
        return { mincho ? kSjisHiraginoMincho : kSjisOsakaMonospace, kGothic };
    }
    case kFontLanguageKorean:
        return { "AppleGothic", {} };
    case kFontLanguageSimplifiedChinese:
        return { "Heiti SC", {} };
    case kFontLanguageTraditionalChinese:
        return { "Heiti TC", {} };
    default:
        return { "Times New Roman", {} };
    }
}

} // namespace tapestry
