#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontError.h"

#include <cstdint>

namespace tapestry::fonts {

class FontSource;

// A byte range of a table mapped for direct access.
struct FontBlock {
    const uint8_t* bytes = nullptr; // null while not mapped
    int32_t length = 0; // on input the wanted length (-1: the rest of the table); on output the length granted
    uint32_t offset = 0; // from the start of the table
    int32_t mapping = 0; // nonzero while the block is mapped
};

// A big-endian reader over one table that refuses reads outside the table. A source-backed table
// fetches its bytes from the source on first use; a memory table reads the bytes it was given.
// Offsets are unsigned: an offset computed below 0 wraps and fails the bounds test like any other.
class FontTable {
public:
    // A reader for the table of the source's face, or null (a missing table is no error).
    static FontTable* open(
        FontAllocator& memory, int32_t& errorWord, FontSource* source, int32_t faceIndex, uint32_t tag);
    // A reader over the given bytes, bounded by the length (createMemoryTable). It cannot be purged.
    static FontTable* createMemory(FontAllocator& memory, int32_t& errorWord, const uint8_t* bytes, int32_t length);

    // Frees the record, not the bytes (they belong to the source or the client).
    void release();

    uint32_t readU8(int32_t& errorWord, uint32_t offset)
    {
        const uint8_t* p = at(errorWord, offset, 1);
        return p ? p[0] : 0;
    }
    int32_t readS8(int32_t& errorWord, uint32_t offset) { return static_cast<int8_t>(readU8(errorWord, offset)); }
    uint32_t readU16(int32_t& errorWord, uint32_t offset)
    {
        const uint8_t* p = at(errorWord, offset, 2);
        return p ? (static_cast<uint32_t>(p[0]) << 8) | p[1] : 0;
    }
    int32_t readS16(int32_t& errorWord, uint32_t offset) { return static_cast<int16_t>(readU16(errorWord, offset)); }
    uint32_t readU24(int32_t& errorWord, uint32_t offset)
    {
        const uint8_t* p = at(errorWord, offset, 3);
        return p ? (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2] : 0;
    }
    uint32_t readU32(int32_t& errorWord, uint32_t offset)
    {
        const uint8_t* p = at(errorWord, offset, 4);
        return p ? (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
                | (static_cast<uint32_t>(p[2]) << 8) | p[3]
                 : 0;
    }
    int32_t readS32(int32_t& errorWord, uint32_t offset) { return static_cast<int32_t>(readU32(errorWord, offset)); }

    // Maps the block's range: its length is clipped to the rest of the table; an offset past the
    // end fails with class 6; an offset equal to the length grants 0 bytes and maps nothing.
    void mapBlock(int32_t& errorWord, FontBlock& block);
    void unmapBlock(FontBlock& block);
    // Forgets the fetched bytes of a source-backed table; the next read fetches them again.
    void purge();
    bool canPurge() const { return m_source != nullptr; }
    // Whether the bytes are at hand (fetched and not purged since, or given).
    bool holdsBytes() const { return m_data != nullptr; }
    // The table's length: asked of the source once, then kept.
    uint32_t length();
    int32_t mappedCount() const { return m_mappedCount; }
    uint32_t tag() const { return m_tag; }

    // What a layer above derives from the table's bytes (the layout's lookup filters), kept with
    // the record and freed by release(). The bytes never change, so a purge keeps it.
    struct Derived {
        void* data = nullptr;
        void (*free)(FontAllocator& memory, void* data) = nullptr;
    };
    Derived& derived() { return m_derived; }
    FontAllocator& memory() { return m_memory; }

private:
    FontTable(FontAllocator& memory, FontSource* source, int32_t faceIndex, uint32_t tag);
    ~FontTable() = default;
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    bool fetch(int32_t& errorWord);
    const uint8_t* at(int32_t& errorWord, uint32_t offset, uint32_t width)
    {
        if (!m_data && !fetch(errorWord))
            return nullptr;
        if (offset > m_dataLength || m_dataLength - offset < width) {
            setFontError(errorWord, 2, kModuleTable, kErrorOutOfRange);
            return nullptr;
        }
        return m_data + offset;
    }

    FontAllocator& m_memory;
    FontSource* m_source;
    int32_t m_faceIndex;
    uint32_t m_tag;
    const uint8_t* m_data = nullptr;
    uint32_t m_dataLength = 0;
    int64_t m_length = -1; // -1 until asked
    int32_t m_mappedCount = 0;
    Derived m_derived;
};

} // namespace tapestry::fonts
