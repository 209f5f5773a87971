#pragma once

#include <cstdint>

namespace tapestry {

class CrispContext;

struct CrispCacheSettings {
    uint32_t maxBytes = 0;
    uint32_t maxEntries = 0;
    // 0: the cache owns CrispGlyph records; 1: it holds a reference on CrispImage records.
    uint32_t kind = 0;
    // 2^hashBits buckets.
    uint8_t hashBits = 13;
    // Key length in 32-bit words.
    uint32_t keyWords = 0;
};

// A cache of distance-field records or glyph images under fixed-length keys of 32-bit words, with a
// byte budget, an entry budget and a least-recently-used order. Stamps are the caller's clock; when
// they never decrease the recency order is also the order of stamps, which evictOlderThan relies
// on. Not locked: one thread at a time.
class CrispCache {
public:
    enum Kind : uint32_t {
        kOwnedRecords = 0,
        kCountedImages = 1,
    };
    struct Entry;
    // The result of a lookup: the value on a hit, else the link an insert of that key goes to.
    struct Lookup {
        bool found = false;
        void* value = nullptr;
        Entry** slot = nullptr;
    };

    // Null without a context, when kind is 2 or more, a budget or keyWords is 0, hashBits is above 24, or memory runs
    // out.
    static CrispCache* create(CrispContext* context, const CrispCacheSettings& settings);
    // Releases every value (without consulting reference counts beyond the release rule) and frees
    // the cache; null allowed.
    static void destroy(CrispCache* cache);

    // Finds key. With touch, counts a hit or a miss and makes a found entry the newest with stamp.
    // A null cache finds nothing. The insert that uses the slot must follow with no other change.
    static Lookup lookup(CrispCache* cache, const uint32_t* key, bool touch, uint32_t stamp);
    // Adds value under key at the slot of a failed lookup; for images the cache takes a reference.
    // Then evicts oldest entries: one when the cache was at its entry limit, and while over the byte
    // budget when the new charge did not fit. False, and nothing changed, for a null cache, a null
    // image, a value larger than the byte budget, or no memory.
    static bool insert(CrispCache* cache, Entry** slot, const uint32_t* key, void* value, uint32_t stamp);
    // Removes the oldest entries stamped at or before time, stopping at one that is refused.
    static void evictOlderThan(CrispCache* cache, uint32_t time);
    // False (refused) for an image someone besides the cache still holds.
    bool removeEntry(Entry* entry);
    // Frees a record, or drops a reference on an image and frees it at the last.
    void releaseValue(void* value);
    // What a value is charged, without its entry.
    uint32_t valueSize(const void* value) const;

    uint32_t maxBytes() const { return m_maxBytes; }
    uint32_t usedBytes() const { return m_usedBytes; }
    uint32_t maxEntries() const { return m_maxEntries; }
    uint32_t entryCount() const { return m_entryCount; }
    uint32_t hits() const { return m_hits; }
    uint32_t misses() const { return m_misses; }
    // The charge of an entry besides its value.
    uint32_t entrySize() const { return m_entrySize; }
    // The key and stamp of the oldest entry (null when empty), for tests and statistics.
    const uint32_t* oldestKey() const;
    uint32_t oldestStamp() const;

    // lookup2's word hash (Bob Jenkins, hash2) of n words from initial value.
    static uint32_t hashWords(const uint32_t* words, uint32_t n, uint32_t initial);

private:
    CrispCache() = default;
    ~CrispCache() = default;
    void unlinkRecency(Entry* entry);
    uint32_t bucketOf(const uint32_t* key) const;

    CrispContext* m_context = nullptr;
    uint32_t m_maxBytes = 0;
    uint32_t m_usedBytes = 0;
    uint32_t m_maxEntries = 0;
    uint32_t m_entryCount = 0;
    uint32_t m_hits = 0;
    uint32_t m_misses = 0;
    uint32_t m_kind = 0;
    uint8_t m_hashBits = 0;
    uint32_t m_keyWords = 0;
    uint32_t m_bucketCount = 0;
    uint32_t m_mask = 0;
    uint32_t m_entrySize = 0;
    Entry** m_buckets = nullptr;
    Entry* m_newest = nullptr;
    Entry* m_oldest = nullptr;
};

} // namespace tapestry
