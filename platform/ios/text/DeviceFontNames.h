#pragma once

#include <string>

namespace tapestry {

// The generic and Japanese generic font names of movies mapped to installed phone fonts: "_sans",
// "_serif", "_typewriter" (ASCII case ignored), "_ゴシック", "_等幅" and "_明朝" in Shift-JIS bytes or
// UTF-8, and "明朝" in UTF-8 without the underscore; any other name is answered unchanged.
std::string mapDeviceFontName(const std::string& name);
// The text engine's form: "_sans" is "Arial", anything else as mapDeviceFontName.
std::string mapTextEngineFontName(const std::string& name);

// The movie format's language codes of a field's defined font.
enum DeviceFontLanguage : int32_t {
    kFontLanguageJapanese = 2,
    kFontLanguageKorean = 3,
    kFontLanguageSimplifiedChinese = 4,
    kFontLanguageTraditionalChinese = 5,
};
// The fallback font names tried in order when none of a format's names gives a font: by content
// version (below 6: the Shift-JIS flag decides), then by language (Japanese fields by whether the
// last name of the list is a Mincho face). Names are bytes (Shift-JIS forms kept as bytes).
struct DeviceFontFallback {
    std::string first;
    std::string second; // empty when there is none
};
DeviceFontFallback deviceFontFallback(
    int32_t contentVersion, bool shiftJisFlag, int32_t language, const std::string& lastListItem);

// ASCII case-insensitive equality; bytes above 0x7f must match exactly.
bool asciiCaseEqual(const std::string& a, const std::string& b);

} // namespace tapestry
