#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontTable.h"

#include <cstdint>

namespace tapestry::fonts {

// The tables of one font file, by face index and tag.
class FontSource {
public:
    enum Kind : int32_t {
        kMemory = 0, // a font image held by the client
        kPlatform = 1, // an installed (system) font
    };

    int32_t kind() const { return m_kind; }
    FontAllocator& allocator() const { return m_memory; }

    // The table's bytes and length, or null when the face has no such table. The bytes stay valid
    // until the source is released, also across flush().
    virtual const uint8_t* tableData(int32_t& errorWord, int32_t faceIndex, uint32_t tag, uint32_t& outLength) = 0;
    virtual bool hasTable(int32_t& errorWord, int32_t faceIndex, uint32_t tag) = 0;
    // The table's length in bytes, 0 when absent.
    virtual uint32_t tableLength(int32_t& errorWord, int32_t faceIndex, uint32_t tag) = 0;
    FontTable* openTable(FontAllocator& memory, int32_t& errorWord, int32_t faceIndex, uint32_t tag)
    {
        return FontTable::open(memory, errorWord, this, faceIndex, tag);
    }
    // Empties the source's cache of fetched tables; bytes already handed out stay valid.
    virtual void flush() = 0;
    // Destroys the source.
    virtual void release() = 0;

protected:
    FontSource(int32_t kind, FontAllocator& memory)
        : m_kind(kind)
        , m_memory(memory)
    {
    }
    virtual ~FontSource() = default;

private:
    int32_t m_kind;
    FontAllocator& m_memory;
};

} // namespace tapestry::fonts
