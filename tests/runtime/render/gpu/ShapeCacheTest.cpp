#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/ShapePath.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

class SizedShape final : public ShapePath {
public:
    explicit SizedShape(size_t bytes)
        : m_bytes(bytes)
    {
    }
    bool isEmpty() const override { return false; }
    void setFillStyle(int32_t, const ShapePaint&) override { }
    void setLineStyle(int32_t, const ShapeStroke&) override { }
    void render(GPURenderer*, const RenderContext&, const GPUScale9*) override { }
    size_t memorySize() const override { return m_bytes; }

private:
    size_t m_bytes;
};

void forget(void* data, ShapeCacheEntry* entry) { static_cast<std::vector<ShapeCacheEntry*>*>(data)->push_back(entry); }

TEST(DecodedShapeCache, GroupsAreChargedTheirShapesAndEvictedOldestFirst)
{
    std::vector<ShapeCacheEntry*> released;
    ShapeCache cache;
    cache.setLimit(1000);
    auto* first = new ShapeGroup();
    first->add(new SizedShape(1000));
    first->add(new SizedShape(500));
    EXPECT_EQ(first->size(), 1500u);
    first->setReleaseCallback(forget, &released);
    cache.add(first);
    EXPECT_EQ(cache.newest(), first) << "one group past the budget stays";
    EXPECT_TRUE(released.empty());

    auto* second = new ShapeGroup();
    second->add(new SizedShape(10));
    second->setReleaseCallback(forget, &released);
    cache.add(second);
    EXPECT_EQ(released, (std::vector<ShapeCacheEntry*> { first }));
    EXPECT_EQ(cache.oldest(), second);
    EXPECT_EQ(cache.totalBytes(), 10u);

    // A built shape charges what it holds.
    ShapePathBuilder builder;
    builder.begin(1, 0);
    builder.setFill0(1, 0);
    builder.moveTo(0, 0);
    builder.lineTo(100, 0);
    builder.lineTo(0, 100);
    builder.lineTo(0, 0);
    auto* built = new ShapeGroup();
    built->add(builder.finish());
    EXPECT_GT(built->size(), sizeof(GPUShapePath));
    built->setReleaseCallback(forget, &released);
    cache.add(built);
    cache.clear();
    EXPECT_EQ(released.size(), 3u);
}

} // namespace
} // namespace tapestry
