/*
 * Keeps two bits of kind for a page of address space, reached through a directory with one map
 * page per 64 MB chunk. Callers run prepare for a run of pages before setKinds writes it, since
 * setKinds uses the directory and its map pages without checking them. The lookups in the header
 * read the same tables within m_lowest and m_highest, and remember one small block and one large
 * head, which setKinds forgets when their pages change.
 */
#include "runtime/foundation/memory/GCPageMap.h"

#include "runtime/foundation/memory/GCHeap.h"

#include <cstring>

namespace tbgc {

namespace {

constexpr uintptr_t kChunkMask = (uintptr_t(1) << GCPageMap::kChunkShift) - 1;
// Zeroed pages matter: a null directory entry is how prepare and kindInRange recognise a chunk
// without a map page.
constexpr uint32_t kMapPageFlags = kPagesExpand | kPagesZero | kPagesNoOOMHandling | kPagesCanFail;

} // namespace

void GCPageMap::destroy()
{
    for (size_t i = 0; i < m_entries; ++i) {
        if (m_directory[i])
            m_heap->freePages(m_directory[i]);
    }
    if (m_directory)
        m_heap->freePages(m_directory);
    m_directory = nullptr;
    m_entries = m_directoryPages = 0;
    m_lastSmallBlock = 1;
    m_lastLargeHead = 0;
    m_lowest = UINTPTR_MAX;
    m_highest = 0;
}

bool GCPageMap::growDirectory(uintptr_t base, uintptr_t end)
{
    // One chunk needs one entry, but the directory is rounded up to whole pages. With 8-byte
    // pointers a single page holds 512 entries and so covers 32 GB before it has to grow again.
    size_t entries = (end - base) >> kChunkShift;
    size_t pages = pagesForBytes(entries * sizeof(uint8_t*));
    auto directory = static_cast<uint8_t**>(m_heap->allocPages(pages, kMapPageFlags));
    if (!directory)
        return false;
    if (m_directory) {
        // When the base moves down, old entries shift up by the number of chunks added in front,
        // so they still describe the same addresses.
        std::memcpy(directory + ((m_base - base) >> kChunkShift), m_directory, m_entries * sizeof(uint8_t*));
        m_heap->freePages(m_directory);
    }
    m_directory = directory;
    m_entries = pages * kPageSize / sizeof(uint8_t*);
    m_directoryPages = pages;
    m_base = base;
    return true;
}

bool GCPageMap::prepare(uintptr_t start, size_t pages)
{
    uintptr_t end = start + pages * kPageSize;
    uintptr_t chunkStart = start & ~kChunkMask;
    uintptr_t chunkEnd = (end + kChunkMask) & ~kChunkMask;
    uintptr_t base = m_directory ? (chunkStart < m_base ? chunkStart : m_base) : chunkStart;
    uintptr_t covered = m_directory ? m_base + (m_entries << kChunkShift) : base;
    // The old covered end is kept when the base moves down, so the new directory has room for the
    // old entries.
    uintptr_t needEnd = chunkEnd > covered ? chunkEnd : covered;
    if (!m_directory || base < m_base || needEnd > covered) {
        if (!growDirectory(base, needEnd))
            return false;
    }
    for (uintptr_t chunk = chunkStart; chunk < chunkEnd; chunk += kChunkMask + 1) {
        uint8_t*& page = m_directory[(chunk - m_base) >> kChunkShift];
        if (!page) {
            page = static_cast<uint8_t*>(m_heap->allocPages(1, kMapPageFlags));
            // Map pages made before a failure stay in the directory for a later call, and the
            // range is not widened.
            if (!page)
                return false;
        }
    }
    if (start < m_lowest)
        m_lowest = start;
    if (end > m_highest)
        m_highest = end;
    return true;
}

// From a later page of a large object back to its first: a map byte whose four pages are all
// later pages (kind 2 in every pair) is passed in one step, so a long object costs a quarter of
// its pages in reads.
uintptr_t GCPageMap::walkBackToLargeHead(uintptr_t page) const
{
    constexpr uint8_t kFourLaterPages = 0xaa;
    for (;;) {
        if (((page >> 12) & 3) == 3) {
            const uint8_t* map = m_directory[(page - m_base) >> kChunkShift];
            // The byte covers this page and the three before it, so the jump is tried just from
            // the last page of a group of four.
            if (map[(page & kChunkMask) >> 14] == kFourLaterPages) {
                page -= 4 * kPageSize;
                continue;
            }
        }
        if (kindOf(page) != GCPageKind::LargeTail)
            return page;
        page -= kPageSize;
    }
}

void GCPageMap::setKinds(uintptr_t start, size_t pages, GCPageKind first, GCPageKind rest)
{
    // One unsigned comparison tests both bounds: a remembered address below start wraps to a huge
    // value and fails.
    if (m_lastSmallBlock - start < pages * kPageSize)
        m_lastSmallBlock = 1;
    if (m_lastLargeHead - start < pages * kPageSize)
        m_lastLargeHead = 0;
    for (size_t i = 0; i < pages; ++i) {
        uintptr_t address = start + i * kPageSize;
        uint8_t* page = m_directory[(address - m_base) >> kChunkShift];
        // For address 0x6000, page 6, the shift is 4 and the byte index is 1.
        unsigned shift = ((address >> 12) & 3) * 2;
        uint8_t& byte = page[(address & kChunkMask) >> 14];
        auto kind = static_cast<uint8_t>(i ? rest : first);
        byte = static_cast<uint8_t>((byte & ~(3u << shift)) | (kind << shift));
    }
}

} // namespace tbgc
