/*
 * Implements a hash table whose entries also sit in a doubly linked recency list, so a value can
 * be found by key and evicted by age. A lookup that misses hands back the link where the chain
 * ended; insert hangs the new entry there, makes it the newest and charges its size to the byte
 * count. Entries leave through removeEntry one by one or through destroy all at once, and both
 * give the value to releaseValue, which needs the context to be alive still.
 */
#include "runtime/text/antialias/CrispCache.h"

#include "runtime/text/distancefield/CrispContext.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tapestry {

// One allocation holds the links, the value and the whole key, of which key[1] is just the first
// word. The link pointer lets removeEntry unhook an entry without walking its bucket.
struct CrispCache::Entry {
    Entry* next;
    // The link that points at this entry: the bucket's head or the previous entry's next.
    Entry** link;
    Entry* older;
    Entry* newer;
    void* value;
    uint32_t stamp;
    uint32_t key[1];
};

namespace {

constexpr uint32_t kHashInitial = 0x12311998;
constexpr uint8_t kMaxHashBits = 24;
constexpr uint32_t kMaxKeyWords = 1024;

// One step of lookup2's mix: x -= y, x -= z, then x ^= z shifted left (shift > 0) or right.
inline void mixStep(uint32_t& x, uint32_t y, uint32_t z, int shift)
{
    x -= y;
    x -= z;
    x ^= shift > 0 ? z << shift : z >> -shift;
}

// lookup2's mix of three words: three rounds of three steps.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    static constexpr int kShifts[9] = { -13, 8, -13, -12, 16, -5, -3, 10, -15 };
    for (int round = 0; round < 9; round += 3) {
        mixStep(a, b, c, kShifts[round]);
        mixStep(b, c, a, kShifts[round + 1]);
        mixStep(c, a, b, kShifts[round + 2]);
    }
}

size_t entryAllocation(uint32_t keyWords)
{
    // sizeof(Entry) would count one key word and padding, so the size is built from the offset of
    // the key: with 8-byte pointers the key starts at 44 and a three-word key takes 56 bytes.
    return offsetof(CrispCache::Entry, key) + sizeof(uint32_t) * (keyWords ? keyWords : 1);
}

} // namespace

uint32_t CrispCache::hashWords(const uint32_t* words, uint32_t n, uint32_t initial)
{
    uint32_t a = 0x9e3779b9;
    uint32_t b = 0x9e3779b9;
    uint32_t c = initial;
    uint32_t left = n;
    // Full triples are mixed as they come; the zero to two words left over go into the final mix
    // together with the length in bytes. An 11-word key makes three rounds here, leaves two words
    // and adds 44 to c.
    while (left >= 3) {
        a += words[0];
        b += words[1];
        c += words[2];
        mix(a, b, c);
        words += 3;
        left -= 3;
    }
    c += n << 2;
    if (left == 2)
        b += words[1];
    if (left >= 1)
        a += words[0];
    mix(a, b, c);
    return c;
}

CrispCache* CrispCache::create(CrispContext* context, const CrispCacheSettings& settings)
{
    if (!context || settings.kind >= 2 || !settings.maxBytes || !settings.maxEntries || !settings.keyWords
        || settings.keyWords > kMaxKeyWords || settings.hashBits > kMaxHashBits)
        return nullptr;
    auto* cache = new (std::nothrow) CrispCache();
    if (!cache)
        return nullptr;
    // hashBits 13 gives 8192 buckets and the mask 8191; a power of two lets bucketOf mask instead
    // of divide.
    cache->m_bucketCount = 1u << settings.hashBits;
    cache->m_buckets = static_cast<Entry**>(std::calloc(cache->m_bucketCount, sizeof(Entry*)));
    if (!cache->m_buckets) {
        delete cache;
        return nullptr;
    }
    cache->m_context = context;
    cache->m_maxBytes = settings.maxBytes;
    cache->m_maxEntries = settings.maxEntries;
    cache->m_kind = settings.kind;
    cache->m_hashBits = settings.hashBits;
    cache->m_keyWords = settings.keyWords;
    cache->m_mask = cache->m_bucketCount - 1;
    // A budget figure, not the size of the allocation: a three-word key is charged 36 bytes
    // besides its value.
    cache->m_entrySize = settings.keyWords * 4 + 24;
    return cache;
}

void CrispCache::destroy(CrispCache* cache)
{
    if (!cache)
        return;
    for (uint32_t i = 0; i < cache->m_bucketCount; ++i) {
        Entry* e = cache->m_buckets[i];
        while (e) {
            Entry* next = e->next;
            // For images this drops just the cache's own reference, so an image held elsewhere
            // outlives the cache.
            cache->releaseValue(e->value);
            std::free(e);
            e = next;
        }
    }
    std::free(cache->m_buckets);
    delete cache;
}

uint32_t CrispCache::bucketOf(const uint32_t* key) const { return hashWords(key, m_keyWords, kHashInitial) & m_mask; }

CrispCache::Lookup CrispCache::lookup(CrispCache* cache, const uint32_t* key, bool touch, uint32_t stamp)
{
    Lookup result;
    if (!cache)
        return result;
    // link trails one step behind e, so at the end of the chain it is the null link to fill: the
    // bucket's head when the bucket is empty, else the last entry's next.
    Entry** link = &cache->m_buckets[cache->bucketOf(key)];
    for (Entry* e = *link; e; link = &e->next, e = e->next) {
        if (std::memcmp(e->key, key, sizeof(uint32_t) * cache->m_keyWords) != 0)
            continue;
        if (touch) {
            ++cache->m_hits;
            if (cache->m_newest != e) {
                cache->unlinkRecency(e);
                e->older = cache->m_newest;
                e->newer = nullptr;
                if (cache->m_newest)
                    cache->m_newest->newer = e;
                cache->m_newest = e;
                if (!cache->m_oldest)
                    cache->m_oldest = e;
            }
            e->stamp = stamp;
        }
        result.found = true;
        result.value = e->value;
        return result;
    }
    if (touch)
        ++cache->m_misses;
    result.slot = link;
    return result;
}

void CrispCache::unlinkRecency(Entry* entry)
{
    if (entry->older)
        entry->older->newer = entry->newer;
    else
        m_oldest = entry->newer;
    if (entry->newer)
        entry->newer->older = entry->older;
    else
        m_newest = entry->older;
    entry->older = entry->newer = nullptr;
}

// Worked out again when the entry is removed, so a value must keep its size while cached or
// usedBytes drifts. A null record costs nothing and can be stored; a lookup then reports found
// with a null value.
uint32_t CrispCache::valueSize(const void* value) const
{
    if (!value)
        return 0;
    if (m_kind == kCountedImages) {
        auto* image = static_cast<const CrispImage*>(value);
        return static_cast<uint32_t>(
            crispImageBlockSize(image->colour != 0, image->width, image->height, image->wordCount));
    }
    return static_cast<const CrispGlyph*>(value)->totalSize;
}

bool CrispCache::insert(CrispCache* cache, Entry** slot, const uint32_t* key, void* value, uint32_t stamp)
{
    if (!cache || !slot || (cache->m_kind == kCountedImages && !value))
        return false;
    uint32_t size = cache->valueSize(value);
    if (size > cache->m_maxBytes)
        return false;
    auto* e = static_cast<Entry*>(std::malloc(entryAllocation(cache->m_keyWords)));
    if (!e)
        return false;
    uint32_t usedBefore = cache->m_usedBytes;
    uint32_t countBefore = cache->m_entryCount;
    e->next = *slot;
    if (e->next)
        e->next->link = &e->next;
    e->link = slot;
    *slot = e;
    e->value = value;
    std::memcpy(e->key, key, sizeof(uint32_t) * cache->m_keyWords);
    e->newer = nullptr;
    e->older = cache->m_newest;
    if (cache->m_newest)
        cache->m_newest->newer = e;
    cache->m_newest = e;
    if (!cache->m_oldest)
        cache->m_oldest = e;
    e->stamp = stamp;
    if (cache->m_kind == kCountedImages)
        ++static_cast<CrispImage*>(value)->refCount;
    cache->m_usedBytes += size + cache->m_entrySize;
    ++cache->m_entryCount;

    // Added in 64 bits, since the sum of two 32-bit sizes could wrap. The entry's own charge is
    // left out: with 1000 allowed and 900 used, a value of 100 still fits without eviction.
    uint64_t needed = uint64_t { size } + usedBefore;
    if (countBefore < cache->m_maxEntries && cache->m_maxBytes >= needed)
        return true;
    // The entry just made is never evicted: its caller is about to use the value.
    if (countBefore >= cache->m_maxEntries && cache->m_oldest != e)
        cache->removeEntry(cache->m_oldest);
    // With 1000 allowed, 900 used and a value of 200 charged 36 more, use stands at 1136 and
    // entries go until it is 1000 or less. A refused removal ends the loop, so use can stay above
    // the budget while images are held.
    if (cache->m_maxBytes < needed) {
        while (cache->m_usedBytes > cache->m_maxBytes && cache->m_oldest != e && cache->removeEntry(cache->m_oldest)) {
        }
    }
    return true;
}

bool CrispCache::removeEntry(Entry* entry)
{
    if (!entry)
        return false;
    if (m_kind == kCountedImages && static_cast<CrispImage*>(entry->value)->refCount > 1)
        return false;
    unlinkRecency(entry);
    *entry->link = entry->next;
    if (entry->next)
        entry->next->link = entry->link;
    m_usedBytes -= valueSize(entry->value) + m_entrySize;
    --m_entryCount;
    releaseValue(entry->value);
    std::free(entry);
    return true;
}

void CrispCache::releaseValue(void* value)
{
    if (!value)
        return;
    if (m_kind == kCountedImages) {
        auto* image = static_cast<CrispImage*>(value);
        if (image->refCount <= 1)
            m_context->freeImage(image);
        else
            --image->refCount;
        return;
    }
    m_context->freeRecord(value);
}

void CrispCache::evictOlderThan(CrispCache* cache, uint32_t time)
{
    if (!cache)
        return;
    // An entry stamped exactly at time goes too: with time 15000, stamp 15000 is removed and 15001
    // ends the loop.
    while (cache->m_oldest && cache->m_oldest->stamp <= time && cache->removeEntry(cache->m_oldest)) { }
}

const uint32_t* CrispCache::oldestKey() const { return m_oldest ? m_oldest->key : nullptr; }

uint32_t CrispCache::oldestStamp() const { return m_oldest ? m_oldest->stamp : 0; }

} // namespace tapestry
