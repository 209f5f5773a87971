/*
 * Keeps a movie's fonts in two string tables chosen by selector, and its text settings in a third
 * table made on first use. A font is entered and found under a key that makeKey builds, so both
 * sides must build it with the same style bits. The tables own their key copies and the settings
 * records, but only point at the font characters.
 */
#include "runtime/movie/FontTables.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>

namespace tapestry {

namespace {

// The text settings records are owned by their table.
class TextSettingsTable final : public HashTable {
public:
    using HashTable::HashTable;
    // Must run here: once this destructor has ended, the virtual onRemove no longer reaches this
    // class and the records would leak.
    ~TextSettingsTable() override { removeAll(); }

protected:
    void onRemove(Word, Word value) override { delete reinterpret_cast<FontTables::TextSettings*>(value); }
};

} // namespace

FontTables::FontTables()
    : m_names(std::make_unique<StringHashTable>(16, StringHashTable::kExactKeys | StringHashTable::kOwnsKeys))
    , m_font4Names(std::make_unique<StringHashTable>(16, StringHashTable::kExactKeys | StringHashTable::kOwnsKeys))
{
}

FontTables::~FontTables() = default;

void FontTables::makeKey(char* out, const char* name, int32_t styleBits)
{
    // Bits outside 0x43 are dropped, so style 3 gives 35 and style 0x41 gives 97. The character is
    // at least 32 and never ends the key early.
    out[0] = static_cast<char>(32 + (styleBits & 0x43));
    size_t length = strnlen(name, kMaxNameLength);
    std::memcpy(out + 1, name, length);
    out[length + 1] = 0;
}

bool FontTables::add(int32_t selector, const char* key, SCharacter* font)
{
    StringHashTable& table = selector == kFont4Fonts ? *m_font4Names : *m_names;
    HashTable::Word existing = 0;
    if (table.lookup(key, existing))
        return false;
    // The table keeps the pointer it is given, so it gets a copy of its own; the caller's key may
    // be a stack buffer. The copy is freed here only when the insertion fails.
    char* copy = duplicateCString(key);
    if (!copy)
        return false;
    if (!table.insert(copy, reinterpret_cast<HashTable::Word>(font))) {
        tbgc::sysFree(copy);
        return false;
    }
    return true;
}

SCharacter* FontTables::find(int32_t selector, const char* key) const
{
    StringHashTable& table = selector == kFont4Fonts ? *m_font4Names : *m_names;
    HashTable::Word value = 0;
    return table.lookup(key, value) ? reinterpret_cast<SCharacter*>(value) : nullptr;
}

void FontTables::forEach(int32_t selector, const std::function<void(const char*, SCharacter*)>& visit) const
{
    StringHashTable& table = selector == kFont4Fonts ? *m_font4Names : *m_names;
    table.forEachEntry(
        [](HashTable::Word key, HashTable::Word value, void* data) {
            (*static_cast<const std::function<void(const char*, SCharacter*)>*>(data))(
                reinterpret_cast<const char*>(key), reinterpret_cast<SCharacter*>(value));
            // A result of 1 lets the walk go on to the next entry.
            return 1;
        },
        const_cast<void*>(static_cast<const void*>(&visit)));
}

void FontTables::setTextSettings(int32_t textId, int32_t position, int32_t length)
{
    if (!m_textSettings)
        m_textSettings = std::make_unique<TextSettingsTable>(8);
    m_textSettings->insert(
        static_cast<HashTable::Word>(textId), reinterpret_cast<HashTable::Word>(new TextSettings { position, length }));
}

const FontTables::TextSettings* FontTables::textSettings(int32_t textId) const
{
    HashTable::Word value = 0;
    if (!m_textSettings || !m_textSettings->lookup(static_cast<HashTable::Word>(textId), value))
        return nullptr;
    return reinterpret_cast<const TextSettings*>(value);
}

} // namespace tapestry
