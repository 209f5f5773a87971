#include "runtime/text/antialias/CrispCache.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/distancefield/CrispContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

// A small image cache over a real engine context: images of 10 x 10 grey pixels charge
// 100 + 20 (no metric words) plus the entry (2 key words: 32).
struct ImageCache {
    explicit ImageCache(uint32_t maxBytes, uint32_t maxEntries = 100)
        : context(CrispContext::create(nullptr))
    {
        CrispCacheSettings settings;
        settings.maxBytes = maxBytes;
        settings.maxEntries = maxEntries;
        settings.kind = CrispCache::kCountedImages;
        settings.hashBits = 4;
        settings.keyWords = 2;
        cache = CrispCache::create(context, settings);
    }
    ~ImageCache()
    {
        CrispCache::destroy(cache);
        CrispContext::destroy(context);
    }
    CrispImage* image() { return context->createImage(false, 10, 10, 0); }
    bool add(uint32_t key, CrispImage* value, uint32_t stamp)
    {
        uint32_t words[2] = { 7, key };
        CrispCache::Lookup found = CrispCache::lookup(cache, words, true, stamp);
        EXPECT_FALSE(found.found);
        return CrispCache::insert(cache, found.slot, words, value, stamp);
    }
    bool has(uint32_t key)
    {
        uint32_t words[2] = { 7, key };
        return CrispCache::lookup(cache, words, false, 0).found;
    }

    CrispContext* context;
    CrispCache* cache;
};

constexpr uint32_t kCharge = 120 + 32;

TEST(CrispCache, SettingsOutOfRangeAreRefused)
{
    CrispContext* context = CrispContext::create(nullptr);
    CrispCacheSettings good { 1000, 10, 0, 13, 3 };
    CrispCache* cache = CrispCache::create(context, good);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->entrySize(), 3u * 4 + 24);
    CrispCache::destroy(cache);
    for (CrispCacheSettings bad : { CrispCacheSettings { 1000, 10, 2, 13, 3 }, CrispCacheSettings { 0, 10, 0, 13, 3 },
             CrispCacheSettings { 1000, 0, 0, 13, 3 }, CrispCacheSettings { 1000, 10, 0, 13, 0 },
             CrispCacheSettings { 1000, 10, 0, 32, 3 } })
        EXPECT_EQ(CrispCache::create(context, bad), nullptr);
    EXPECT_EQ(CrispCache::create(nullptr, good), nullptr);
    // A null cache finds nothing and takes nothing.
    uint32_t key[3] = { 1, 2, 3 };
    EXPECT_FALSE(CrispCache::lookup(nullptr, key, true, 0).found);
    EXPECT_FALSE(CrispCache::insert(nullptr, nullptr, key, nullptr, 0));
    CrispContext::destroy(context);
}

TEST(CrispCache, LookupsTouchInsertsAndKeysCompareEveryWord)
{
    ImageCache c(10000);
    CrispImage* a = c.image();
    CrispImage* b = c.image();
    ASSERT_TRUE(c.add(1, a, 5));
    ASSERT_TRUE(c.add(2, b, 6));
    EXPECT_EQ(a->refCount, 1u);
    EXPECT_EQ(c.cache->entryCount(), 2u);
    EXPECT_EQ(c.cache->usedBytes(), 2 * kCharge);
    EXPECT_EQ(c.cache->misses(), 2u);
    // Keys differing in the last word are different entries.
    uint32_t keyA[2] = { 7, 1 };
    uint32_t keyC[2] = { 7, 3 };
    EXPECT_FALSE(CrispCache::lookup(c.cache, keyC, false, 0).found);

    // Without touch: no counters, order or stamps change.
    CrispCache::Lookup quiet = CrispCache::lookup(c.cache, keyA, false, 99);
    EXPECT_TRUE(quiet.found);
    EXPECT_EQ(quiet.value, a);
    EXPECT_EQ(c.cache->hits(), 0u);
    EXPECT_EQ(c.cache->oldestKey()[1], 1u);
    EXPECT_EQ(c.cache->oldestStamp(), 5u);
    // With touch: a hit, the entry becomes the newest and takes the stamp.
    EXPECT_TRUE(CrispCache::lookup(c.cache, keyA, true, 9).found);
    EXPECT_EQ(c.cache->hits(), 1u);
    EXPECT_EQ(c.cache->oldestKey()[1], 2u);
    EXPECT_EQ(c.cache->oldestStamp(), 6u);

    // Many keys in few buckets: all found, removals keep the chains intact.
    ImageCache many(1000000, 1000);
    for (uint32_t k = 0; k < 200; ++k)
        ASSERT_TRUE(many.add(k, many.image(), k));
    CrispCache::evictOlderThan(many.cache, 99);
    EXPECT_EQ(many.cache->entryCount(), 100u);
    for (uint32_t k = 0; k < 200; ++k)
        EXPECT_EQ(many.has(k), k >= 100) << k;
}

TEST(CrispCache, BudgetsEvictFromTheOldestEnd)
{
    // A value larger than the byte budget is refused and nothing changes.
    ImageCache small(100);
    CrispImage* big = small.image();
    EXPECT_FALSE(small.add(1, big, 0));
    EXPECT_EQ(small.cache->entryCount(), 0u);
    EXPECT_EQ(big->refCount, 0u);
    small.context->freeImage(big);

    // At the entry limit an insert removes exactly one oldest entry, however much room is left.
    ImageCache limited(100000, 3);
    for (uint32_t k = 0; k < 3; ++k)
        ASSERT_TRUE(limited.add(k, limited.image(), k));
    ASSERT_TRUE(limited.add(3, limited.image(), 3));
    EXPECT_EQ(limited.cache->entryCount(), 3u);
    EXPECT_FALSE(limited.has(0));
    EXPECT_TRUE(limited.has(1));

    // Over the byte budget entries go oldest first until the charge fits.
    ImageCache bytes(3 * kCharge);
    for (uint32_t k = 0; k < 3; ++k)
        ASSERT_TRUE(bytes.add(k, bytes.image(), k));
    ASSERT_TRUE(bytes.add(3, bytes.image(), 3));
    EXPECT_EQ(bytes.cache->usedBytes(), 3 * kCharge);
    EXPECT_FALSE(bytes.has(0));

    // An image someone else holds (reference count 2) stops the eviction there, even over budget.
    ImageCache held(2 * kCharge);
    CrispImage* first = held.image();
    ASSERT_TRUE(held.add(1, first, 1));
    ++first->refCount;
    ASSERT_TRUE(held.add(2, held.image(), 2));
    ASSERT_TRUE(held.add(3, held.image(), 3));
    EXPECT_TRUE(held.has(1));
    EXPECT_EQ(held.cache->entryCount(), 3u);
    EXPECT_GT(held.cache->usedBytes(), held.cache->maxBytes());
    // The holder lets go: the cache's reference frees it when the entry goes.
    --first->refCount;
    CrispCache::evictOlderThan(held.cache, 1);
    EXPECT_FALSE(held.has(1));

    // The entry just inserted is never evicted by its own insert, even when it alone is over budget:
    // its caller is about to use it.
    ImageCache tight(130);
    ASSERT_TRUE(tight.add(1, tight.image(), 1));
    CrispImage* kept = tight.image();
    ASSERT_TRUE(tight.add(2, kept, 2));
    EXPECT_FALSE(tight.has(1));
    EXPECT_TRUE(tight.has(2));
    EXPECT_EQ(kept->refCount, 1u);
}

TEST(CrispCache, OwnedRecordsAreChargedTheirSize)
{
    CrispContext* context = CrispContext::create(nullptr);
    CrispCacheSettings settings { 1000000, 10, CrispCache::kOwnedRecords, 13, 3 };
    CrispCache* cache = CrispCache::create(context, settings);
    CrispCommand commands[3]
        = { { kCrispMoveTo, 0, 0, 0, 0 }, { kCrispLineTo, 100, 0, 0, 0 }, { kCrispLineTo, 0, 100, 0, 0 } };
    CrispOutline outline;
    outline.maxX = outline.maxY = 100;
    outline.emSize = 1024;
    outline.commandCount = 3;
    outline.commands = commands;
    CrispGlyph* glyph = context->buildGlyph(&outline);
    ASSERT_NE(glyph, nullptr);
    uint32_t key[3] = { 0x1234, 'A', 0 };
    CrispCache::Lookup miss = CrispCache::lookup(cache, key, true, 0);
    ASSERT_TRUE(CrispCache::insert(cache, miss.slot, key, glyph, 0));
    EXPECT_EQ(cache->usedBytes(), glyph->totalSize + cache->entrySize());
    EXPECT_EQ(glyph->totalSize, 3u * 20 + 80);
    // Destroying the cache frees the record (the sanitizer builds check it).
    CrispCache::destroy(cache);
    CrispContext::destroy(context);
}

TEST(Crisp, GlyphCachesAndThePurge)
{
    Crisp::release();
    Crisp& crisp = Crisp::get();
    ASSERT_NE(crisp.engine(), nullptr);
    EXPECT_EQ(crisp.distanceFieldCache(), nullptr);
    CrispCache* fields = crisp.createDistanceFieldCache();
    CrispCache* images = crisp.createGlyphImageCache();
    ASSERT_NE(fields, nullptr);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(fields->maxBytes(), 3145728u);
    EXPECT_EQ(images->maxBytes(), 10480000u);
    EXPECT_EQ(images->maxEntries(), 0xd00000u);
    EXPECT_EQ(fields->entrySize(), 3u * 4 + 24);
    EXPECT_EQ(images->entrySize(), 11u * 4 + 24);

    // Two images stamped at 1 s, one of them still held by a glyph item.
    std::vector<uint32_t> key(11, 0);
    CrispImage* held = crisp.engine()->createImage(false, 4, 4, 12);
    CrispImage* loose = crisp.engine()->createImage(false, 4, 4, 12);
    key[2] = 'a';
    CrispCache::Lookup a = CrispCache::lookup(images, key.data(), true, 1000);
    ASSERT_TRUE(CrispCache::insert(images, a.slot, key.data(), held, 1000));
    ++held->refCount;
    key[2] = 'b';
    CrispCache::Lookup b = CrispCache::lookup(images, key.data(), true, 1000);
    ASSERT_TRUE(CrispCache::insert(images, b.slot, key.data(), loose, 1000));

    // Within the first 30 s nothing goes; later the held image survives and, being oldest, keeps
    // the one behind it until the next frame.
    Crisp::frameTick(29000);
    EXPECT_EQ(images->entryCount(), 2u);
    Crisp::frameTick(40000);
    EXPECT_EQ(images->entryCount(), 2u);
    EXPECT_EQ(held->refCount, 2u);
    --held->refCount;
    Crisp::frameTick(40016);
    EXPECT_EQ(images->entryCount(), 0u);
    Crisp::release();
}

} // namespace
} // namespace tapestry
