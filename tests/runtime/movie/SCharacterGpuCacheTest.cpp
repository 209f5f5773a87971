/*
 * Checks when GPU objects cached under a character's keys are deleted. The test replaces, evicts
 * and releases objects in turn, and after each step compares the character's lookups and the
 * cache's byte total with a deletion counter that the objects share.
 */
#include "runtime/movie/SCharacter.h"

#include "runtime/render/gpu/ShapeCache.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// A cached GPU object that counts its own deletion.
class CountedObject final : public ShapeCacheEntry {
public:
    CountedObject(size_t size, int& deleted)
        : ShapeCacheEntry(size)
        , m_deleted(deleted)
    {
    }
    ~CountedObject() override { ++m_deleted; }
    void render(GPURenderer*, const RenderContext&, const GPUScale9*, float) override { }

private:
    int& m_deleted;
};

TEST(CharacterGpuCache, KeysHoldTheLatestObjectUntilEvictedOrReleased)
{
    ShapeCache cache;
    SCharacter font(nullptr, 5, SCharacter::kFont, 0);
    int deleted = 0;
    auto* first = new CountedObject(10, deleted);
    auto* second = new CountedObject(10, deleted);
    ASSERT_TRUE(SCharacter::cacheGpuObject(&font, &cache, 65, first));
    ASSERT_TRUE(SCharacter::cacheGpuObject(&font, &cache, 65, second));
    EXPECT_EQ(deleted, 1) << "the first object under the key is released";
    EXPECT_EQ(SCharacter::findGpuObject(&font, 65), second);
    EXPECT_EQ(cache.totalBytes(), 10u);

    // Evicted by the cache: the lookup misses and the caller caches again.
    cache.setLimit(15);
    // Key 65 already holds 10 bytes; another 10 would make 20, over the limit of 15, so the older
    // object is evicted and its key must stop finding it.
    ASSERT_TRUE(SCharacter::cacheGpuObject(&font, &cache, 66, new CountedObject(10, deleted)));
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(SCharacter::findGpuObject(&font, 65), nullptr);
    ASSERT_TRUE(SCharacter::cacheGpuObject(&font, &cache, 65, new CountedObject(10, deleted)));
    EXPECT_NE(SCharacter::findGpuObject(&font, 65), nullptr);

    font.releaseData();
    // Four objects were created in all, so a count of 4 means each was deleted exactly once.
    EXPECT_EQ(deleted, 4) << "every cached object is released";
    EXPECT_EQ(cache.newest(), nullptr);
    EXPECT_EQ(cache.totalBytes(), 0u);
    EXPECT_EQ(font.gpuObjects, nullptr);
}

} // namespace
} // namespace tapestry
