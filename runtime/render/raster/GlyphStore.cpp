/*
 * Collects the placements of a glyph run and then builds, row by row, a column-ordered list of the
 * glyphs a painter has to visit. Glyphs are appended first, prepareForPaint sorts an index of
 * pointers by top row, and prepareRow scans that index, loads images through the source and fills
 * the row list. Band copies share the entries, index and settings of one store and have just the
 * row list to themselves, so the shared arrays must not grow or be released while copies paint.
 */
#include "runtime/render/raster/GlyphStore.h"

#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/render/raster/TempAlloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

constexpr int32_t kAllocatorLimit = 0x7fffffff / static_cast<int32_t>(sizeof(GlyphEntry));

// Quicksort by key with the middle element as pivot.
void sortPairs(GlyphStore::Pair* pairs, int32_t lo, int32_t hi)
{
    // Worked on keys 5, 2, 9, 2: the pivot is 2, the first swap gives 2, 2, 9, 5 and the scans end
    // with j = 0 and i = 2. Index 1 then already holds its final key and belongs to neither part.
    while (lo < hi) {
        int32_t pivot = pairs[lo + (hi - lo) / 2].key;
        int32_t i = lo;
        int32_t j = hi;
        while (i <= j) {
            while (pairs[i].key < pivot)
                ++i;
            while (pairs[j].key > pivot)
                --j;
            if (i <= j) {
                GlyphStore::Pair t = pairs[i];
                pairs[i++] = pairs[j];
                pairs[j--] = t;
            }
        }
        // Recurse into the smaller half so that the depth stays logarithmic.
        if (j - lo < hi - i) {
            sortPairs(pairs, lo, j);
            lo = i;
        } else {
            sortPairs(pairs, i, hi);
            hi = j;
        }
    }
}

// Moves the elements as raw bytes, so T has to be trivially copyable, and leaves added elements
// uninitialised for the caller to fill. Pointers into the old array are dead afterwards.
template <typename T> T* growArray(T* array, int32_t capacity)
{
    if (capacity > kAllocatorLimit)
        mvmplus::fatalStop("glyph store larger than the allocator limit");
    auto* grown = static_cast<T*>(std::realloc(array, sizeof(T) * static_cast<size_t>(capacity)));
    if (!grown)
        mvmplus::fatalStop("out of memory growing a glyph store");
    return grown;
}

} // namespace

bool GlyphRenderSettings::operator==(const GlyphRenderSettings& other) const
{
    // Compared by bit pattern, a NaN matches itself, while 0.0 and -0.0 differ.
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    return bits(fontSize) == bits(other.fontSize) && colorType == other.colorType
        && bits(insideCutoff) == bits(other.insideCutoff) && outsideCutoff == other.outsideCutoff
        && bits(factor) == bits(other.factor) && word5 == other.word5 && word6 == other.word6;
}

GlyphStore::GlyphStore(GlyphImageSource* source)
    : m_source(source)
{
    grow(32);
    m_activeCapacity = 8;
    m_active = static_cast<Pair*>(std::malloc(sizeof(Pair) * 8));
    m_settingsCapacity = 2;
    m_settings = growArray<GlyphRenderSettings>(nullptr, 2);
    m_settings[0] = m_settings[1] = GlyphRenderSettings {};
    if (!m_active)
        mvmplus::fatalStop("out of memory making a glyph store");
}

GlyphStore::~GlyphStore()
{
    // A copy's arrays belong to the source store and its row list to the band memory.
    if (m_isCopy)
        return;
    // Images go back while the entries and the source still exist; the owner goes last because it
    // may hold that source.
    releaseGlyphs();
    freeAll();
    if (m_ownerRelease)
        m_ownerRelease(m_owner);
}

void GlyphStore::freeAll()
{
    std::free(m_entries);
    std::free(m_sortIndex);
    std::free(m_active);
    std::free(m_settings);
    m_entries = nullptr;
    m_sortIndex = nullptr;
    m_active = nullptr;
    m_settings = nullptr;
    m_count = m_capacity = m_activeLength = m_activeCapacity = m_settingsCount = m_settingsCapacity = 0;
}

// Requires a prepared source: the copy takes over m_prepared and the sorted index, and sorting
// later from a copy would reorder the index under the other bands. The source has to outlive the
// copy.
void GlyphStore::initCopy(TempAlloc* bandMemory, const GlyphStore& source)
{
    if (!m_isCopy)
        return;
    m_bandMemory = bandMemory;
    m_source = source.m_source;
    m_count = source.m_count;
    m_capacity = source.m_capacity;
    m_entries = source.m_entries;
    m_sortIndex = source.m_sortIndex;
    m_prepared = source.m_prepared;
    m_settings = source.m_settings;
    m_settingsCount = source.m_settingsCount;
    m_settingsCapacity = source.m_settingsCapacity;
    m_activeRow = kNoRow;
    m_lowerBound = m_nextChange = -kNoRow;
    m_activeLength = 0;
    m_activeCapacity = 8;
    m_active = bandMemory ? static_cast<Pair*>(bandMemory->allocate(sizeof(Pair) * 8)) : nullptr;
    // A failed allocation is not fatal yet: with capacity 0, the first prepareRow that builds a
    // list calls growActive, which tries again.
    if (!m_active)
        m_activeCapacity = 0;
    resumeIndex = 0;
    lastX = 0;
    m_scanStart = 0;
}

void GlyphStore::addGlyph(const GlyphImagePlacement& placement, const GlyphRenderSettings& settings)
{
    int32_t index = 0;
    while (index < m_settingsCount && !(m_settings[index] == settings))
        ++index;
    if (index == m_settingsCount) {
        if (m_settingsCount == m_settingsCapacity) {
            int32_t capacity = m_settingsCapacity * 2;
            m_settings = growArray(m_settings, capacity);
            for (int32_t i = m_settingsCapacity; i < capacity; ++i)
                m_settings[i] = GlyphRenderSettings {};
            m_settingsCapacity = capacity;
        }
        m_settings[m_settingsCount++] = settings;
    }
    if (index >= 0x8000)
        mvmplus::fatalStop("too many glyph settings records");
    appendEntry(placement, static_cast<uint16_t>(index));
}

void GlyphStore::appendEntry(const GlyphImagePlacement& placement, uint16_t settingsIndex)
{
    if (m_prepared) {
        m_prepared = false;
        releaseGlyphs();
    }
    if (m_count == m_capacity)
        grow(m_capacity ? m_capacity * 2 : 20);
    GlyphEntry& e = m_entries[m_count];
    e = GlyphEntry {};
    e.placement = placement;
    e.settingsIndex = settingsIndex;
    m_sortIndex[m_count] = { placement.top, &e };
    ++m_count;
}

void GlyphStore::reserve(int32_t extra)
{
    if (m_count + extra > m_capacity)
        grow(m_count + extra);
}

void GlyphStore::grow(int32_t capacity)
{
    m_entries = growArray(m_entries, capacity);
    m_sortIndex = growArray(m_sortIndex, capacity);
    for (int32_t i = m_capacity; i < capacity; ++i)
        m_entries[i] = GlyphEntry {};
    m_capacity = capacity;
    // Reallocation may have moved the entries, so the index pointers are taken afresh. That
    // restores insertion order, which is why growth belongs before prepareForPaint.
    rebuildSortIndex();
}

void GlyphStore::rebuildSortIndex()
{
    for (int32_t i = 0; i < m_count; ++i)
        m_sortIndex[i] = { m_entries[i].placement.top, &m_entries[i] };
}

void GlyphStore::prepareForPaint()
{
    if (m_prepared)
        return;
    m_prepared = true;
    if (m_count > 1)
        sortPairs(m_sortIndex, 0, m_count - 1);
    // Equal bounds make an empty range, so no row matches and the first prepareRow has to build a
    // list.
    m_lowerBound = m_nextChange = -kNoRow;
    m_scanStart = 0;
    // A new list is never mistaken for the one of the row painted last.
    m_activeRow = kNoRow;
}

void GlyphStore::growActive()
{
    int32_t capacity = m_activeCapacity ? m_activeCapacity * 2 : 8;
    if (m_isCopy) {
        auto* grown = m_bandMemory ? static_cast<Pair*>(m_bandMemory->allocate(sizeof(Pair) * capacity)) : nullptr;
        if (!grown)
            mvmplus::fatalStop("out of band memory for a glyph row");
        if (m_activeLength)
            std::memcpy(grown, m_active, sizeof(Pair) * static_cast<size_t>(m_activeLength));
        m_active = grown;
    } else {
        m_active = growArray(m_active, capacity);
    }
    m_activeCapacity = capacity;
}

// Rebuilds the row list only where it can change. With glyphs on rows 10 to 20 and 15 to 25, row
// 12 lists the first and sets the bounds to 10 and 15, so rows 13 and 14 return early. Row 15
// lists both, and that list holds until row 21, one past the end of the first glyph.
void GlyphStore::prepareRow(int32_t row)
{
    if (row == m_activeRow)
        return;
    // Glyphs skipped as ended for a row further down may cross this one, so moving up restarts the
    // scan.
    if (row < m_activeRow) {
        m_scanStart = 0;
        m_lowerBound = m_nextChange = -kNoRow;
    }
    m_activeRow = row;
    if (row >= m_lowerBound && row < m_nextChange)
        return;
    m_activeLength = 0;
    while (m_scanStart < m_count && m_sortIndex[m_scanStart].entry->placement.bottom < row)
        ++m_scanStart;
    int32_t i = m_scanStart;
    // The list also stops being valid below the first of its glyphs to end, so that a row between
    // two lines of glyphs gets an empty list.
    int32_t firstEnd = kNoRow;
    for (; i < m_count; ++i) {
        GlyphEntry* e = m_sortIndex[i].entry;
        // The index is sorted by top, so no glyph from here on has started, and this top is where
        // the next one joins the list.
        if (row < e->placement.top) {
            m_lowerBound = m_sortIndex[m_scanStart].entry->placement.top;
            m_nextChange = e->placement.top;
            break;
        }
        // Room for this pair and the sentinel.
        if (m_activeLength + 2 > m_activeCapacity)
            growActive();
        // Bands share the entries: the image is read and loaded only under the source's lock.
        bool hasImage = false;
        if (m_source) {
            std::lock_guard<tbgc::SpinLock> guard(m_source->spinLock());
            // A glyph without an image is not asked for again in this paint.
            if (!e->image && e->state != GlyphEntry::kNoImage && !m_source->loadImage(*e)) {
                e->image = nullptr;
                e->state = GlyphEntry::kNoImage;
            }
            hasImage = e->image != nullptr;
        } else {
            hasImage = e->image != nullptr;
        }
        firstEnd = std::min(firstEnd, e->placement.bottom + 1);
        if (hasImage) {
            // With left in the high half, glyphs order by left column first and then by right.
            // Left 3 and right 10 give 0x0003000a; a negative left gives a negative key and sorts
            // ahead of column 0.
            int32_t key = static_cast<int32_t>(
                static_cast<uint32_t>(e->placement.left) << 16 | (static_cast<uint32_t>(e->placement.right) & 0xffff));
            m_active[m_activeLength++] = { key, e };
        }
    }
    if (i == m_count)
        m_nextChange = kNoRow;
    m_nextChange = std::min(m_nextChange, firstEnd);
    if (m_activeLength > 1)
        sortPairs(m_active, 0, m_activeLength - 1);
    if (m_activeLength + 1 > m_activeCapacity)
        growActive();
    // Added after the sort: the key 0x7fff would otherwise land among the glyphs, ahead of those
    // starting at column 1, whose keys begin at 0x10000.
    m_active[m_activeLength] = { kSentinelKey, nullptr };
    resumeIndex = 0;
}

// Keeps the arrays and the settings records, so indices given out by addGlyph stay valid for the
// next list.
void GlyphStore::releaseGlyphs()
{
    if (m_count && m_source) {
        std::lock_guard<tbgc::SpinLock> guard(m_source->spinLock());
        for (int32_t i = 0; i < m_count; ++i) {
            GlyphEntry& e = m_entries[i];
            if (e.image)
                m_source->releaseImage(e);
            e.image = nullptr;
            e.view = GlyphImageView {};
            e.state = 0;
        }
    }
    rebuildSortIndex();
    m_count = 0;
    m_activeLength = 0;
    m_prepared = false;
    m_activeRow = kNoRow;
}

} // namespace tapestry
