#pragma once

#include "runtime/platform/IntrusiveList.h"
#include "runtime/player/PlayerServices.h"

#include <cstdint>
#include <mutex>

namespace tapestry {

class BitmapCache;

// A pixel buffer the bitmap cache may free and its owner can make again. Kinds: 1 a decoded bitmap
// character, 2 a reduced level; the other kinds belong to cached surfaces and the shell. An item
// leaves its cache when it is destroyed.
class BitmapCacheItem {
public:
    BitmapCacheItem(BitmapCache* cache, int32_t kind)
        : m_cache(cache)
        , m_kind(kind)
    {
    }
    virtual ~BitmapCacheItem();
    BitmapCacheItem(const BitmapCacheItem&) = delete;
    BitmapCacheItem& operator=(const BitmapCacheItem&) = delete;

    virtual int32_t kindIndex() const { return m_kind; }
    virtual int64_t byteSize() const = 0;
    virtual bool canPurge() const = 0;
    // Frees the pixels (which removes the item from its cache).
    virtual void purge() = 0;
    // Makes the pixels again.
    virtual void rebuild() = 0;
    // Adds the item to its cache (as the most recent), removes it, or touches it.
    void attach();
    void detach();
    void touch();

    BitmapCache* cache() const { return m_cache; }
    uint32_t stamp() const { return m_stamp; }
    BitmapCacheItem* moreRecent() const;
    BitmapCacheItem* lessRecent() const;

private:
    friend class BitmapCache;

    uint32_t m_stamp = 0;
    IntrusiveListNode<BitmapCacheItem> m_cacheNode;
    BitmapCache* m_cache;
    int32_t m_kind;
    // The size and kind the cache counted when it added the item: its removal takes back exactly
    // these, without asking the item again (a removal from this destructor cannot reach the
    // subclass's answers, and an item's size may change while it is in the cache).
    int64_t m_countedSize = 0;
    int32_t m_countedKind = 0;
};

// The player's least-recently-used registry of pixel buffers that can be made again: items untouched
// for the maximum age (300 frames) are freed at the frame advance, and memory is given back on
// demand. Items entering and leaving are reported, with the memory label of their kind, to the
// allocation observer (the sampler) of the thread's collector when there is one. Runs on the main
// thread; purges by age also take the cache's lock. The display list it serves makes it its player's
// memory figure source: the telemetry front's bitmap figures are its bytes by kind.
class BitmapCache final : public PlayerMemoryFigures {
public:
    static constexpr int32_t kKinds = 19;
    static constexpr uint32_t kMaximumAge = 300;

    BitmapCache();
    ~BitmapCache() override;
    BitmapCache(const BitmapCache&) = delete;
    BitmapCache& operator=(const BitmapCache&) = delete;

    // Links the item at the most recent end (first unlinking it when it is linked) and counts it.
    void add(BitmapCacheItem* item);
    // Unlinks and uncounts the item; an item in no list changes nothing.
    void remove(BitmapCacheItem* item);
    // Moves the item to the most recent end and stamps it with the current frame.
    void touch(BitmapCacheItem* item);
    // Purges the items stamped before the threshold (least recent first) that can be purged; answers
    // the bytes freed.
    int64_t purgeOlderThan(uint32_t threshold);
    // The frame advance: purges what is 300 or more frames old, everything when the counter wraps.
    void tick();
    // Purges least recent items until count bytes are freed; answers the bytes freed.
    int64_t purgeBytes(int64_t count);
    // Purges every item that can be purged (the trim to nothing); answers the bytes freed.
    int64_t purgeAll();

    uint32_t stamp() const { return m_stamp; }
    void setStamp(uint32_t stamp) { m_stamp = stamp; }
    uint32_t maximumAge() const { return m_maximumAge; }
    // Index 0: all items; k: items of kind k.
    int64_t bytes(int32_t kind) const { return m_bytes[kind]; }
    uint32_t count(int32_t kind) const { return m_counts[kind]; }
    BitmapCacheItem* mostRecent() const { return m_items.first(); }
    BitmapCacheItem* leastRecent() const { return m_items.last(); }
    bool contains(const BitmapCacheItem* item) const;
    // Adds the bytes of kinds 1 to 17 and of all items to the figures.
    void addMemoryFigures(TelemetryMemoryFigures& figures) override;

    // The processors of this machine (read once per process): a locked store may be purged only on a
    // single processor, where no raster worker can be reading it.
    static int32_t processorCount();
    // The memory label under which items of the kind are reported to the sampler (empty for the
    // kinds without one).
    static const char* memoryLabel(int32_t kind);
    // For tests: the processor count the purge rules use (0 restores the machine's).
    static void setProcessorCountForTesting(int32_t count);

private:
    friend class BitmapCacheItem;
    // Most recent first.
    using ItemList = IntrusiveList<BitmapCacheItem, &BitmapCacheItem::m_cacheNode>;

    // Purges from the least recent item while keepGoing(item, bytes freed so far) holds.
    template <class KeepGoing> int64_t purgeWhile(KeepGoing keepGoing);

    uint32_t m_stamp = 0;
    uint32_t m_maximumAge = kMaximumAge;
    int64_t m_bytes[kKinds] = {};
    uint32_t m_counts[kKinds] = {};
    ItemList m_items;
    BitmapCacheItem* m_scanPosition = nullptr;
    std::mutex m_lock;
    // Set while an item is re-added.
    bool m_suppressReporting = false;
};

} // namespace tapestry
