#include "runtime/movie/BitmapCache.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/LevelCacheItem.h"
#include "runtime/render/raster/SRECT.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/telemetry/RenderReportStream.h"
#include "tests/support/TestRasterHost.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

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

// An item whose pixels grow while it is listed, destroyed without being detached first.
class GrowingItem : public BitmapCacheItem {
public:
    explicit GrowingItem(BitmapCache* cache)
        : BitmapCacheItem(cache, 2)
    {
    }
    int64_t byteSize() const override { return size; }
    bool canPurge() const override { return false; }
    void purge() override { }
    void rebuild() override { }
    int64_t size = 64;
};

TEST(BitmapCache, AnItemLeavesWithTheSizeItWasCountedWithAndMayBeDestroyedWhileListed)
{
    BitmapCache cache;
    {
        GrowingItem item(&cache);
        item.attach();
        item.size = 256;
        EXPECT_EQ(cache.bytes(0), 64);
        // Destroyed while listed: the base's removal asks the item nothing.
    }
    EXPECT_EQ(cache.bytes(0), 0);
    EXPECT_EQ(cache.bytes(2), 0);
    EXPECT_EQ(cache.count(2), 0u);
    // Re-adding counts the size the item has now.
    GrowingItem item(&cache);
    item.attach();
    item.size = 128;
    item.attach();
    EXPECT_EQ(cache.bytes(0), 128);
    item.detach();
    EXPECT_EQ(cache.bytes(0), 0);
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

// The sampler as the cache sees it: labelled allocations and releases.
class MemoryReports : public tbgc::GCAllocationObserver {
public:
    int32_t observerKind() override { return kVmSampler; }
    void recordAllocation(const void*, size_t) override { }
    void recordDeallocation(const void* item, size_t size) override { events.emplace_back("-", item, size); }
    void recordLabelledAllocation(const void* item, const char* label, size_t size) override
    {
        events.emplace_back(label, item, size);
    }
    std::vector<std::tuple<std::string, const void*, size_t>> events;
};

TEST(BitmapCache, MemoryIsReportedToTheThreadsSamplerOnceEachWay)
{
    tbgc::test::ScopedHeap heap;
    MemoryReports sampler;
    std::unique_ptr<tbgc::GC> gc(new tbgc::GC(heap.operator->()));
    gc->setAllocationObserverSlot(&sampler);
    BitmapCache cache;
    CachedStore before(cache); // no collector on the thread: nobody to tell
    EXPECT_TRUE(sampler.events.empty());

    tbgc::GCEnterFrame frame;
    frame.setGC(gc.get());
    CachedStore store(cache);
    const void* item = store.bits.cacheItem();
    // Touching and re-adding a linked item report nothing; freeing the pixels reports the release.
    cache.touch(store.bits.cacheItem());
    store.bits.cacheItem()->attach();
    store.bits.freeBits(0);
    using Event = std::tuple<std::string, const void*, size_t>;
    EXPECT_EQ(sampler.events, (std::vector<Event> { { ".mem.bitmap.image", item, 64 }, { "-", item, 64 } }));

    struct Label {
        int32_t kind;
        const char* label;
    };
    for (const Label& k : { Label { 2, ".mem.bitmap.image" }, Label { 3, ".mem.bitmap.data" },
             Label { 10, ".mem.bitmap.filter" }, Label { 11, ".mem.bitmap.display" }, Label { 12, ".mem.bitmap.cache" },
             Label { 15, ".mem.script" }, Label { 17, ".mem.bitmap.source" }, Label { 7, "" }, Label { 18, "" } })
        EXPECT_STREQ(BitmapCache::memoryLabel(k.kind), k.label) << k.kind;
    gc->setAllocationObserverSlot(nullptr);
}

// An item of a kind and size that stays listed.
class KindItem final : public BitmapCacheItem {
public:
    KindItem(BitmapCache* cache, int32_t kind, int64_t size)
        : BitmapCacheItem(cache, kind)
        , m_size(size)
    {
        attach();
    }
    int64_t byteSize() const override { return m_size; }
    bool canPurge() const override { return false; }
    void purge() override { }
    void rebuild() override { }

private:
    int64_t m_size;
};

class BitmapCacheFigures : public test::DisplayNodeFixture {
protected:
    // The last value of each ".mem.bitmap" figure the stream carries, and how often each was sent.
    void readFigures(test::RenderReportStream& stream)
    {
        values.clear();
        sends.clear();
        for (const test::DecodedRecord& record : stream.records(".mem.")) {
            const AmfValue& value = record["value"];
            values[record.name()] = value.asInt() ? value.asInt() : value.asDouble();
            ++sends[record.name()];
        }
    }
    std::map<std::string, double> values;
    std::map<std::string, int> sends;
};

// The display list's cache is its player's memory figure source: the telemetry front reports the
// cache's bytes by kind in KB (the script's kind apart from the bitmaps) and sends a figure again
// only when it changed. The source goes with the list.
TEST_F(BitmapCacheFigures, TheDisplayListsCacheGivesTheFrontsBitmapFigures)
{
    BitmapCache cache;
    testing::TestRasterHost host;
    {
        DisplayList list(&player, &host);
        list.setBitmapCache(&cache);
        EXPECT_TRUE(player.hasMemoryFigureSource(&cache));
        KindItem decoded(&cache, 1, 3000);
        KindItem reduced(&cache, 2, 1100);
        auto data = std::make_unique<KindItem>(&cache, 3, 2048);
        KindItem surface(&cache, 12, 4096);
        KindItem script(&cache, 15, 1024);
        test::RenderReportStream stream(player, false);
        readFigures(stream);
        const std::pair<const char*, double> expected[] = { { ".mem.bitmap", 10 }, { ".mem.bitmap.image", 4 },
            { ".mem.bitmap.data", 2 }, { ".mem.bitmap.cache", 4 }, { ".mem.script", 1 } };
        for (const auto& figure : expected)
            EXPECT_EQ(values[figure.first], figure.second) << figure.first;
        EXPECT_EQ(sends.count(".mem.bitmap.filter"), 0u) << "a figure of 0 is not sent";

        data.reset();
        stream.front->update();
        readFigures(stream);
        EXPECT_EQ(values[".mem.bitmap.data"], 0);
        EXPECT_EQ(sends[".mem.bitmap.data"], 2);
        EXPECT_EQ(values[".mem.bitmap"], 8);
        EXPECT_EQ(sends[".mem.bitmap.image"], 1) << "unchanged";
    }
    EXPECT_FALSE(player.hasMemoryFigureSource(&cache));
}

} // namespace
} // namespace tapestry
