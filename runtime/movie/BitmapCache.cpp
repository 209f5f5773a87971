/*
 * Keeps rebuildable pixel buffers in one list ordered by last use and frees them from its old end.
 * Adding or touching an item puts it at the front with the current frame stamp, so stamps normally
 * fall towards the back and an age purge can stop at the first item that is new enough. The purges
 * share one walk, and removal corrects that walk's position when a purge unlinks items. Byte
 * totals follow the size recorded when an item was added.
 */
#include "runtime/movie/BitmapCache.h"

#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/telemetry/PlayerTelemetry.h"

#include <algorithm>
#include <atomic>

namespace tapestry {

namespace {

// Shared by all caches in the process; 0 means no override.
std::atomic<int32_t> s_processorOverride { 0 };

} // namespace

BitmapCacheItem::~BitmapCacheItem()
{
    if (m_cache)
        m_cache->remove(this);
}

void BitmapCacheItem::attach()
{
    if (m_cache)
        m_cache->add(this);
}

void BitmapCacheItem::detach()
{
    if (m_cache)
        m_cache->remove(this);
}

void BitmapCacheItem::touch()
{
    if (m_cache)
        m_cache->touch(this);
}

BitmapCacheItem* BitmapCacheItem::moreRecent() const { return BitmapCache::ItemList::previous(this); }

BitmapCacheItem* BitmapCacheItem::lessRecent() const { return BitmapCache::ItemList::next(this); }

BitmapCache::BitmapCache() { processorCount(); }

void BitmapCache::addMemoryFigures(TelemetryMemoryFigures& figures)
{
    // The bound is the shorter of the two arrays. Negative totals are clamped, as the unsigned
    // conversion would turn them into huge figures.
    for (int32_t kind = 1; kind < static_cast<int32_t>(figures.bitmapBytesByKind.size()) && kind < kKinds; ++kind)
        figures.bitmapBytesByKind[kind] += static_cast<uint64_t>(std::max<int64_t>(m_bytes[kind], 0));
    figures.bitmapBytesTotal += static_cast<uint64_t>(std::max<int64_t>(m_bytes[0], 0));
}

BitmapCache::~BitmapCache()
{
    // Items outlive no cache: they forget it.
    while (BitmapCacheItem* item = m_items.first()) {
        // Unlinking needs the item's record intact, so the pointer is cleared afterwards. From
        // then on the item's destructor, attach and touch leave the destroyed cache alone.
        remove(item);
        item->m_cache = nullptr;
    }
}

int32_t BitmapCache::processorCount()
{
    int32_t forced = s_processorOverride.load(std::memory_order_relaxed);
    return forced ? forced : cpuCount();
}

void BitmapCache::setProcessorCountForTesting(int32_t count) { s_processorOverride.store(count); }

bool BitmapCache::contains(const BitmapCacheItem* item) const { return item && m_items.contains(item); }

const char* BitmapCache::memoryLabel(int32_t kind) { return PlayerTelemetry::bitmapKindMetricName(kind); }

void BitmapCache::add(BitmapCacheItem* item)
{
    if (!item)
        return;
    // A re-added item was reported already: neither its removal nor its addition is reported again.
    if (m_items.contains(item)) {
        m_suppressReporting = true;
        remove(item);
    }
    m_items.pushFront(item);
    item->m_stamp = m_stamp;
    int64_t size = item->byteSize();
    int32_t kind = item->kindIndex();
    item->m_countedSize = size;
    item->m_countedKind = kind;
    m_bytes[0] += size;
    // Index 0 is the total over all items, so a kind outside 1 to 18 is counted there alone.
    if (kind > 0 && kind < kKinds) {
        m_bytes[kind] += size;
        ++m_counts[kind];
    }
    // The sampler of the thread's collector, when one runs, is told about the memory.
    if (!m_suppressReporting) {
        if (tbgc::GCAllocationObserver* observer = tbgc::getAllocationObserver())
            observer->recordLabelledAllocation(item, memoryLabel(kind), static_cast<size_t>(size));
    }
    m_suppressReporting = false;
}

void BitmapCache::remove(BitmapCacheItem* item)
{
    if (!item)
        return;
    // This must come before the unlinking, while the more recent neighbour can still be found from
    // the item.
    if (m_scanPosition == item)
        m_scanPosition = ItemList::previous(item);
    if (!m_items.contains(item))
        return;
    m_items.remove(item);
    int64_t size = item->m_countedSize;
    int32_t kind = item->m_countedKind;
    if (size) {
        m_bytes[0] -= size;
        if (kind > 0 && kind < kKinds) {
            m_bytes[kind] -= size;
            --m_counts[kind];
        }
    }
    if (!m_suppressReporting) {
        if (tbgc::GCAllocationObserver* observer = tbgc::getAllocationObserver())
            observer->recordDeallocation(item, static_cast<size_t>(size));
    }
}

void BitmapCache::touch(BitmapCacheItem* item)
{
    if (!item)
        return;
    // An item with no more recent neighbour needs no move, just the new stamp.
    if (ItemList::previous(item)) {
        m_items.remove(item);
        m_items.pushFront(item);
    }
    item->m_stamp = m_stamp;
}

// The condition is tested before each item, and items that cannot be purged are passed over
// without ending the walk. The next position is a member because a purge may remove other items
// too: with A, B, C from most to least recent, if purging C also removes B, remove moves the
// position on to A.
template <class KeepGoing> int64_t BitmapCache::purgeWhile(KeepGoing keepGoing)
{
    int64_t freed = 0;
    BitmapCacheItem* item = m_items.last();
    while (item && keepGoing(item, freed)) {
        // Purging unlinks the item; the walk goes on from its more recent neighbour.
        m_scanPosition = ItemList::previous(item);
        if (item->canPurge()) {
            // The size is read first, since purging frees the pixels it describes.
            freed += item->byteSize();
            item->purge();
        }
        item = m_scanPosition;
    }
    m_scanPosition = nullptr;
    return freed;
}

int64_t BitmapCache::purgeOlderThan(uint32_t threshold)
{
    // The mutex is not recursive, so an item's purge must not lead back into this method.
    std::lock_guard<std::mutex> guard(m_lock);
    return purgeWhile([threshold](BitmapCacheItem* item, int64_t) { return item->m_stamp < threshold; });
}

void BitmapCache::tick()
{
    uint32_t old = m_stamp;
    m_stamp = old + 1;
    // After the wrap, old stamps would compare as newer than fresh ones, so items stamped before
    // the last value are purged now.
    if (old == 0xffffffff) {
        purgeOlderThan(0xffffffff);
        return;
    }
    BitmapCacheItem* leastRecent = m_items.last();
    // The sum is the item's age at the new stamp. With a maximum of 300 and old = 300, an item
    // stamped 0 has age 301 and goes under threshold 1, while one stamped 1 has age 300 and stays.
    if (leastRecent && old - leastRecent->m_stamp + 1 > m_maximumAge)
        purgeOlderThan(old - m_maximumAge + 1);
}

int64_t BitmapCache::purgeBytes(int64_t count)
{
    // The last item may overshoot: asking for 100 bytes from items of 60 frees 120. A count of 0
    // or less frees nothing.
    return purgeWhile([count](BitmapCacheItem*, int64_t freed) { return freed < count; });
}

int64_t BitmapCache::purgeAll()
{
    return purgeWhile([](BitmapCacheItem*, int64_t) { return true; });
}

} // namespace tapestry
