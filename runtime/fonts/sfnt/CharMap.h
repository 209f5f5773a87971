#pragma once

#include "runtime/fonts/sfnt/FontTable.h"

#include <cstdint>

namespace tapestry::fonts {

// The cmap table's encoding records: per record its subtable offset and format.
class CharMapDirectory {
public:
    static CharMapDirectory* create(FontAllocator& memory, int32_t& errorWord, FontTable* cmap);
    void release();

    struct Found {
        int32_t index = -1; // -1: no record
        uint32_t platform = 0;
        uint32_t encoding = 0;
    };
    // The last record with that platform and encoding.
    Found find(int32_t& errorWord, uint32_t platform, uint32_t encoding);
    uint32_t count() const { return m_count; }
    uint32_t subtableOffset(uint32_t index) const { return m_records[2 * index]; }
    uint32_t subtableFormat(uint32_t index) const { return m_records[2 * index + 1]; }
    FontTable* table() const { return m_table; }
    FontAllocator& allocator() const { return m_memory; }

private:
    CharMapDirectory(FontAllocator& memory, FontTable* cmap)
        : m_memory(memory)
        , m_table(cmap)
    {
    }
    ~CharMapDirectory() { m_memory.release(m_records); }
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    FontAllocator& m_memory;
    FontTable* m_table;
    uint32_t m_count = 0;
    uint32_t* m_records = nullptr;
};

// One opened subtable (formats 0, 2, 4, 6, 8, 10, 12), read in place through a mapped block and a
// memory table bounded by the subtable's declared length.
class CharMap {
public:
    // Null without error when the subtable declares length 0.
    static CharMap* open(CharMapDirectory* directory, int32_t& errorWord, uint32_t recordIndex);
    void release();
    uint32_t glyph(int32_t& errorWord, uint32_t code) { return (this->*m_lookup)(errorWord, code); }
    uint32_t format() const { return m_format; }

private:
    using Lookup = uint32_t (CharMap::*)(int32_t&, uint32_t);
    CharMap(CharMapDirectory* directory)
        : m_directory(directory)
    {
    }
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    uint32_t lookupFormat0(int32_t& errorWord, uint32_t code);
    uint32_t lookupFormat2(int32_t& errorWord, uint32_t code);
    uint32_t lookupFormat4(int32_t& errorWord, uint32_t code);
    uint32_t lookupFormat6(int32_t& errorWord, uint32_t code);
    uint32_t lookupFormat8(int32_t& errorWord, uint32_t code);
    uint32_t lookupFormat10(int32_t& errorWord, uint32_t code);
    uint32_t lookupFormat12(int32_t& errorWord, uint32_t code);
    // Bisects the 12-byte groups (start, end, start glyph) from offset groups for the code.
    uint32_t lookupGroupsInBlock(int32_t& errorWord, uint32_t groups, int32_t low, int32_t high, uint32_t code);
    // The first and last segment (group) to search for the code: ASCII, Latin-1 or the rest.
    void searchRange(uint32_t code, int32_t& first, int32_t& last) const;

    CharMapDirectory* m_directory;
    Lookup m_lookup = nullptr;
    uint32_t m_format = 0;
    FontBlock m_block;
    FontTable* m_table = nullptr;
    uint32_t m_wordA = 0;
    uint32_t m_wordB = 0;
    uint32_t m_wordC = 0;
};

// The Unicode variation sequences (format 14).
class VariationMap {
public:
    // Null without error when the record's subtable is not format 14.
    static VariationMap* open(CharMapDirectory* directory, int32_t& errorWord, uint32_t recordIndex);
    void release();
    // The glyph of the sequence, 0 when it is not listed.
    uint32_t lookup(int32_t& errorWord, CharMap* main, uint32_t character, uint32_t selector);
    // Calls callback(selector, glyph, isDefault, user) for each selector record listing the character,
    // until the callback returns 0.
    using Callback = int32_t (*)(uint32_t selector, uint32_t glyph, int32_t isDefault, void* user);
    void enumerate(int32_t& errorWord, CharMap* main, uint32_t character, Callback callback, void* user);

private:
    VariationMap(CharMapDirectory* directory)
        : m_directory(directory)
    {
    }
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    CharMapDirectory* m_directory;
    FontBlock m_block;
    FontTable* m_table = nullptr;
};

} // namespace tapestry::fonts
