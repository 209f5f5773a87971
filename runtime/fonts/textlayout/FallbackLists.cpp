/*
 * Passes fallback font names for scripts, block classes and locales to a table, and supplies the
 * owner whose callback later turns such a name into a face. The filling step handles names only;
 * opening a face is left to the callback, which asks the system font manager.
 */
#include "runtime/fonts/textlayout/FallbackLists.h"

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/system/SystemFonts.h"

#include <cstring>
#include <string>

namespace tapestry::fonts {

namespace {

const LocaleRecord* localeOf(const char* language, const char* region)
{
    // A null region goes on with length 0, because strlen must not be given null.
    return lookupLocale(language, static_cast<int32_t>(std::strlen(language)), region,
        region != nullptr ? static_cast<int32_t>(std::strlen(region)) : 0);
}

FontFace* resolveSystemName(FontFallbackOwner* owner, FontAllocator&, int32_t& errorWord, const char* name, const void*)
{
    // Valid because the SystemFallbackOwner constructor installs this callback; on another kind of
    // owner the cast would be undefined.
    auto* self = static_cast<SystemFallbackOwner*>(owner);
    std::u16string family;
    // Widening byte by byte suits ASCII names such as those below. The step through unsigned char
    // keeps a byte of 0x80 or more from being sign-extended.
    for (const char* c = name; *c != '\0'; ++c)
        family.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    StyleRequest request;
    // The request only points into family, so it is good for this call alone.
    request.familyName = reinterpret_cast<const uint16_t*>(family.data());
    request.familyNameLength = static_cast<int32_t>(family.size());
    return self->manager->findFace(errorWord, request);
}

} // namespace

SystemFallbackOwner::SystemFallbackOwner(SystemFontManager& fonts)
    : manager(&fonts)
{
    resolve = resolveSystemName;
}

bool fillFallbackTable(FontFallbackTable& table, int32_t& errorWord)
{
    const LocaleRecord* root = localeOf("", nullptr);
    // Once an add fails, the && skips every later add and false is returned, although names added
    // earlier have already gone into the table.
    bool ok = true;
    auto script = [&](int32_t code, std::initializer_list<const char*> names) {
        for (const char* name : names)
            ok = ok && table.addForScript(errorWord, code, root, name);
    };
    auto block = [&](int32_t blockClass, const LocaleRecord* locale, std::initializer_list<const char*> names) {
        for (const char* name : names)
            ok = ok && table.addForBlock(errorWord, blockClass, locale, name);
    };

    for (int32_t code : { 1, 13, 20, 26, 35 })
        script(code, { "Times New Roman" });
    script(23, { "AppleGothic", "Times New Roman" });
    for (int32_t code : { 2, 17, 34 })
        script(code, { "Arial Unicode MS" });
    script(60, { "Thonburi", "Arial Unicode MS" });

    for (int32_t c : { 0, 1, 2, 5, 6 })
        block(c, root, { "Times New Roman" });
    block(20, root, { "Thonburi", "Arial Unicode MS" });
    block(21, root, { "Arial Unicode MS" });
    for (int32_t c : { 47, 46 })
        block(c, root, { "Times New Roman" });
    for (int32_t c : { 44, 45, 46, 47, 60, 56, 55, 61, 96, 52 }) {
        for (const char* region : { "HK", "TW", "MO" })
            block(c, localeOf("zh", region), { "Heiti TC" });
        block(c, localeOf("zh", "CN"), { "Heiti SC" });
        block(c, localeOf("ja", nullptr), { "Hiragino Kaku Gothic ProN", "Heiti J" });
        block(c, localeOf("ko", nullptr), { "AppleGothic", "Heiti K" });
        block(c, root, { "Times New Roman", "Heiti TC", "Heiti SC", "Hiragino Kaku Gothic ProN" });
    }
    block(57, localeOf("zh", "CN"), { "Heiti SC" });
    block(57, root, { "Heiti TC" });
    for (int32_t c : { 58, 53 })
        block(c, root, { "Hiragino Kaku Gothic ProN" });
    // Calls run in source order, so class 44 gets this name after the four root names above.
    for (int32_t c : { 6, 48, 45, 44, 47, 46, 60 })
        block(c, root, { "Arial Unicode MS" });
    const char* indic[] = { "Bangla Sangam MN", "Gurmukhi MN", "Gujarati Sangam MN", "Oriya Sangam MN",
        "Tamil Sangam MN", "Telugu Sangam MN", "Kannada Sangam MN", "Malayalam Sangam MN" };
    // Class 11 takes indic[0] and class 18 takes indic[7], so the range must match the eight
    // names.
    for (int32_t c = 11; c <= 18; ++c)
        block(c, root, { indic[c - 11] });
    block(10, root, { "Devanagari Sangam MN" });
    return ok;
}

} // namespace tapestry::fonts
