/*
 * Gives access to the bytes of one font table, either fetched from a source on first need or
 * supplied by the caller. A null m_data means the bytes are not at hand, and a null m_source marks
 * a memory table, which purge leaves alone. Blocks are mapped by pointing into those bytes without
 * a copy, and m_mappedCount rises and falls with them, so each mapping needs its unmapBlock.
 */
#include "runtime/fonts/sfnt/FontTable.h"

#include "runtime/fonts/sfnt/FontSource.h"

namespace tapestry::fonts {

FontTable::FontTable(FontAllocator& memory, FontSource* source, int32_t faceIndex, uint32_t tag)
    : m_memory(memory)
    , m_source(source)
    , m_faceIndex(faceIndex)
    , m_tag(tag)
{
}

FontTable* FontTable::open(
    FontAllocator& memory, int32_t& errorWord, FontSource* source, int32_t faceIndex, uint32_t tag)
{
    if (errorWord)
        return nullptr;
    if (!source) {
        setFontError(errorWord, 1, kModuleTable, kErrorInvalidArgument);
        return nullptr;
    }
    FontTable* table = fontNew<FontTable>(memory, memory, source, faceIndex, tag);
    if (!table) {
        setFontError(errorWord, 3, kModuleTable, kErrorAllocation);
        return nullptr;
    }
    // A table the face lacks gives null, and the reader just allocated must be given back first.
    if (!source->hasTable(errorWord, faceIndex, tag)) {
        table->release();
        return nullptr;
    }
    return table;
}

FontTable* FontTable::createMemory(FontAllocator& memory, int32_t& errorWord, const uint8_t* bytes, int32_t length)
{
    if (errorWord)
        return nullptr;
    if (length < 0 || (!bytes && length > 0)) {
        setFontError(errorWord, 4, kModuleTable, kErrorInvalidArgument);
        return nullptr;
    }
    FontTable* table = fontNew<FontTable>(memory, memory, nullptr, 0, 0);
    if (!table) {
        setFontError(errorWord, 5, kModuleTable, kErrorAllocation);
        return nullptr;
    }
    // A memory table of no bytes still counts as fetched.
    static const uint8_t kNothing = 0;
    table->m_data = bytes ? bytes : &kNothing;
    table->m_dataLength = static_cast<uint32_t>(length);
    table->m_length = length;
    return table;
}

void FontTable::release()
{
    // The derived data goes first, since its free function and pointer are stored in the record
    // that is deleted next.
    if (m_derived.free != nullptr)
        m_derived.free(m_memory, m_derived.data);
    fontDelete(m_memory, this);
}

bool FontTable::fetch(int32_t& errorWord)
{
    int32_t fetchError = 0;
    uint32_t length = 0;
    const uint8_t* data = m_source ? m_source->tableData(fetchError, m_faceIndex, m_tag, length) : nullptr;
    if (fetchError)
        setFontError(errorWord, fetchError);
    // A source may return null without an error for an absent table; a read then still has to
    // fail, so an error is set here. The members change only on success.
    if (!data || fetchError) {
        setFontError(errorWord, 6, kModuleTable, kErrorOutOfRange);
        return false;
    }
    m_data = data;
    m_dataLength = length;
    return true;
}

void FontTable::mapBlock(int32_t& errorWord, FontBlock& block)
{
    // A block may be mapped again without unmapping; its old mapping is given up first to keep the
    // count right.
    if (block.mapping) {
        --m_mappedCount;
        block.mapping = 0;
    }
    block.bytes = nullptr;
    if (!m_data && !fetch(errorWord)) {
        block.length = 0;
        return;
    }
    uint32_t wanted = block.length == -1 ? m_dataLength : static_cast<uint32_t>(block.length);
    if (block.offset > m_dataLength) {
        setFontError(errorWord, 7, kModuleTable, kErrorOutOfRange);
        block.length = 0;
        return;
    }
    // Can't wrap, as the offset was checked above. In a table of 100 bytes, offset 40 leaves 60: a
    // wanted length of -1 or 80 is granted 60, and 10 is granted 10.
    uint32_t rest = m_dataLength - block.offset;
    if (block.length < -1 || wanted > rest)
        wanted = rest;
    // A granted length beyond what an int32 holds is clipped there.
    if (wanted > 0x7FFFFFFFu)
        wanted = 0x7FFFFFFFu;
    block.length = static_cast<int32_t>(wanted);
    if (wanted == 0)
        return;
    block.bytes = m_data + block.offset;
    block.mapping = 1;
    ++m_mappedCount;
}

void FontTable::unmapBlock(FontBlock& block)
{
    // The mapping flag makes a second call, or a call on a block whose mapping failed, leave the
    // count alone.
    if (block.mapping) {
        --m_mappedCount;
        block.mapping = 0;
    }
    block.bytes = nullptr;
}

void FontTable::purge()
{
    if (!m_source)
        return;
    m_data = nullptr;
    m_dataLength = 0;
}

uint32_t FontTable::length()
{
    // Held in 64 bits, so that a length above 0x7FFFFFFF does not look like the unasked -1. An
    // error from the source is dropped, and the length it returned is kept.
    if (m_length < 0) {
        int32_t privateError = 0;
        m_length = m_source ? m_source->tableLength(privateError, m_faceIndex, m_tag) : 0;
    }
    return static_cast<uint32_t>(m_length);
}

} // namespace tapestry::fonts
