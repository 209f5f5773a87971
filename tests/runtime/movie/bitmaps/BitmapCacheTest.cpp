#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/LevelCacheItem.h"
#include "runtime/render/raster/SRECT.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

// Restores the machine's processor count after a test that forces one.
struct ProcessorCount {
    explicit ProcessorCount(int32_t count) { BitmapCache::setProcessorCountForTesting(count); }
    ~ProcessorCount() { BitmapCache::setProcessorCountForTesting(0); }
};

// A store with its own level item in the cache (a level of nothing: it only holds pixels).
struct CachedStore {
    explicit CachedStore(BitmapCache& cache)
    {
        bits.allocate(5, 4, 4, nullptr, false, false);
        bits.setCacheItem(new LevelCacheItem(&cache, &bits));
        bits.cacheItem()->attach();
    }
    BitmapBits bits;
};

TEST(BitmapCache, ItemsUntouchedFor300FramesArePurgedUnlessLocked)
{
    ProcessorCount processors(4);
    BitmapCache cache;
    CachedStore idle(cache), locked(cache), recent(cache);
    locked.bits.lockBits(0);
    EXPECT_EQ(cache.bytes(0), 3 * 64);
    EXPECT_EQ(cache.count(2), 3u);
    for (int frame = 0; frame < 300; ++frame)
        cache.tick();
    cache.touch(recent.bits.cacheItem());
    EXPECT_TRUE(idle.bits.hasBits());
    cache.tick(); // the frame advance after 300 frames without a touch
    EXPECT_FALSE(idle.bits.hasBits());
    EXPECT_TRUE(locked.bits.hasBits()); // raster workers may be reading it
    EXPECT_TRUE(recent.bits.hasBits());
    EXPECT_EQ(cache.count(2), 2u);
    EXPECT_EQ(cache.bytes(0), 2 * 64);
    locked.bits.unlockBits();
}

TEST(BitmapCache, OnOneProcessorALockedItemWithPixelsGoes)
{
    ProcessorCount processors(1);
    BitmapCache cache;
    CachedStore locked(cache);
    locked.bits.lockBits(0);
    EXPECT_EQ(cache.purgeOlderThan(1), 64);
    EXPECT_FALSE(locked.bits.ownsPixels());
    locked.bits.unlockBits();
}

TEST(BitmapCache, RemovingAnUnlistedItemChangesNothing)
{
    ProcessorCount processors(4);
    BitmapCache cache;
    BitmapBits bits;
    bits.allocate(5, 2, 2, nullptr, false, false);
    bits.setCacheItem(new LevelCacheItem(&cache, &bits));
    cache.remove(bits.cacheItem());
    EXPECT_EQ(cache.bytes(0), 0);
    EXPECT_EQ(cache.count(2), 0u);
    cache.add(bits.cacheItem());
    cache.add(bits.cacheItem()); // re-adding counts once
    EXPECT_EQ(cache.count(2), 1u);
    EXPECT_EQ(cache.purgeBytes(1), 16);
    EXPECT_EQ(cache.bytes(0), 0);
    EXPECT_FALSE(bits.hasBits());
}

TEST(BitmapCache, LevelsAverageColoursNotIndexes)
{
    BitmapCache cache;
    GifColourTable palette;
    palette.count = 2;
    palette.entries[0] = 0xff000000;
    palette.entries[1] = 0xffff80fc;
    BitmapBits top;
    ASSERT_TRUE(top.allocate(3, 4, 4, &palette, false, false));
    top.lockBits(1);
    for (int32_t y = 0; y < 4; ++y)
        std::memset(top.getPixels() + y * top.rowBytes(), y & 1, 4); // rows alternate indexes 0 and 1
    top.unlockBits();
    BitmapBits* level = top.makeSmallerLevel(&cache);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getWidth(), 2);
    level->buildFromLarger(nullptr);
    ASSERT_TRUE(level->ownsPixels());
    EXPECT_TRUE(cache.contains(level->cacheItem()));
    level->lockBits(0);
    uint32_t word;
    std::memcpy(&word, level->getPixels(), 4);
    level->unlockBits();
    EXPECT_EQ(word, 0xff7f407eu);

    // Two levels down from the top's pixels at once; odd sizes have no level.
    BitmapBits* second = level->makeSmallerLevel(&cache);
    ASSERT_NE(second, nullptr);
    level->freeBits(0);
    second->buildFromLarger(nullptr);
    second->lockBits(0);
    std::memcpy(&word, second->getPixels(), 4);
    second->unlockBits();
    EXPECT_EQ(word, 0xff7f407eu);
    EXPECT_EQ(second->makeSmallerLevel(&cache), nullptr); // 1 x 1
    BitmapBits odd;
    odd.allocate(5, 3, 2, nullptr, false, false);
    EXPECT_EQ(odd.makeSmallerLevel(&cache), nullptr);
}

TEST(BitmapCache, ChangedRectanglesRebuildTheLevels)
{
    BitmapCache cache;
    BitmapBits top;
    ASSERT_TRUE(top.allocate(5, 4, 4, nullptr, false, false));
    BitmapBits* level = top.makeSmallerLevel(&cache);
    level->buildFromLarger(nullptr);
    top.lockBits(1);
    uint32_t white = 0xffffffff;
    for (int32_t x = 2; x < 4; ++x) {
        std::memcpy(top.getPixels() + 4 * x, &white, 4);
        std::memcpy(top.getPixels() + top.rowBytes() + 4 * x, &white, 4);
    }
    top.unlockBits();
    top.invalidateLevels({ 2, 3, 0, 1 });
    level->lockBits(0);
    uint32_t words[2];
    std::memcpy(words, level->getPixels(), 8);
    level->unlockBits();
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0xffffffffu);
}

} // namespace
} // namespace tapestry
