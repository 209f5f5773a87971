#pragma once

#include "runtime/foundation/containers/HashTable.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tapestry {

struct SCharacter;

// The font tables of a movie. A key is one character, 32 plus the style bits (bit 0 bold, bit 1
// italic, bit 6 an extra flag of the font), followed by the font name; the DefineFont to DefineFont3
// and DefineFontInfo names share one table, DefineFont4 names have their own. The first font entered
// under a key keeps it. Also the movie's text-rendering settings (CSMTextSettings) by text id,
// created on first use.
class FontTables {
public:
    static constexpr int32_t kMaxNameLength = 255;
    // Table selectors.
    static constexpr int32_t kClassicFonts = 0;
    static constexpr int32_t kFont4Fonts = 1;

    // Where the settings lie in the movie's data: a position, read through the movie when used, since
    // the movie's copy moves as it grows.
    struct TextSettings {
        int32_t position;
        int32_t length;
    };

    FontTables();
    ~FontTables();
    FontTables(const FontTables&) = delete;
    FontTables& operator=(const FontTables&) = delete;

    // Writes the key of a name and style into out (at least kMaxNameLength + 2 bytes).
    static void makeKey(char* out, const char* name, int32_t styleBits);
    // Enters a copy of the key for the font unless the key is present; false when it was present.
    bool add(int32_t selector, const char* key, SCharacter* font);
    SCharacter* find(int32_t selector, const char* key) const;
    // Every key of the selected table with its font, in the table's bucket order.
    void forEach(int32_t selector, const std::function<void(const char* key, SCharacter* font)>& visit) const;

    // The text-rendering settings of a static or edit text (a later tag for the id replaces them).
    void setTextSettings(int32_t textId, int32_t position, int32_t length);
    const TextSettings* textSettings(int32_t textId) const;

private:
    std::unique_ptr<StringHashTable> m_names;
    std::unique_ptr<StringHashTable> m_font4Names;
    std::unique_ptr<HashTable> m_textSettings;
};

} // namespace tapestry
