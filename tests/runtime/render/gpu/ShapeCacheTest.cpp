/*
 * Checks how the shape cache accounts for groups: what each is charged, which one leaves when the
 * limit is passed, and how drawing, touching or deleting a group changes its place. Stub shapes
 * report chosen sizes, so the byte totals can be worked out by hand. The traced kind also writes
 * draws and deletions to a log that the test owns, and a release callback collects the entries the
 * cache lets go.
 */
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/ShapePath.h"
#include "runtime/render/raster/RenderContext.h"

#include <gtest/gtest.h>

#include <utility>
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

// Records its draws (with the colour they were given, 0 for its own fills) and its deletion.
class TracedShape final : public ShapePath {
public:
    TracedShape(int id, std::vector<std::pair<int, uint32_t>>& log)
        : m_id(id)
        , m_log(log)
    {
    }
    // Logged as the negated id, so ids start at 1 to tell a deletion from a draw. The log is held
    // by reference and must outlive the shape.
    ~TracedShape() override { m_log.push_back({ -m_id, 0 }); }
    bool isEmpty() const override { return false; }
    void setFillStyle(int32_t, const ShapePaint&) override { }
    void setLineStyle(int32_t, const ShapeStroke&) override { }
    void render(GPURenderer*, const RenderContext&, const GPUScale9*) override { m_log.push_back({ m_id, 0 }); }
    void renderFilled(GPURenderer*, const RenderContext&, const GPUScale9*, uint32_t argb) override
    {
        m_log.push_back({ m_id, argb });
    }
    size_t memorySize() const override { return 100 * size_t(m_id); }

private:
    int m_id;
    std::vector<std::pair<int, uint32_t>>& m_log;
};

// data must be the address of a vector of exactly this type, since the cast back is unchecked. The
// tests only compare the stored addresses.
void forget(void* data, ShapeCacheEntry* entry) { static_cast<std::vector<ShapeCacheEntry*>*>(data)->push_back(entry); }

TEST(DecodedShapeCache, GroupsAreChargedTheirShapesAndEvictedOldestFirst)
{
    // Declared before the cache, so it is still there for any callback made while the cache is
    // destroyed.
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
    // The total would be 1500 + 10 = 1510 against a limit of 1000, so the older group goes and 10
    // remain.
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
    // One release from the eviction above and two more by the end of clear(), whichever step let
    // second go.
    EXPECT_EQ(released.size(), 3u);
}

TEST(DecodedShapeCache, AGroupDrawsItsShapesInOrderAndLeavesTheCacheWithThem)
{
    using Log = std::vector<std::pair<int, uint32_t>>;
    Log log;
    ShapeCache cache;
    auto* group = new ShapeGroup();
    for (int id = 1; id <= 3; ++id)
        group->add(new TracedShape(id, log));
    cache.add(group);
    auto* other = new ShapeGroup();
    other->add(new SizedShape(50));
    cache.add(other);
    // 100 + 200 + 300 for the traced shapes, plus 50.
    EXPECT_EQ(cache.totalBytes(), 650u);
    ASSERT_EQ(cache.oldest(), group);

    // Every shape with the same arguments, in the order added; then the group is the newest.
    RenderContext context;
    group->render(nullptr, context, nullptr, 0.0f);
    EXPECT_EQ(log, (Log { { 1, 0 }, { 2, 0 }, { 3, 0 } }));
    EXPECT_EQ(cache.newest(), group);
    // Puts group behind other again; otherwise the newest check after renderFilled would pass on
    // the strength of the earlier render.
    cache.touch(other);
    log.clear();
    group->renderFilled(nullptr, context, nullptr, 0xff336699u);
    EXPECT_EQ(log, (Log { { 1, 0xff336699u }, { 2, 0xff336699u }, { 3, 0xff336699u } }));
    EXPECT_EQ(cache.newest(), group);

    // Deleting the group deletes its shapes and takes its size off the cache.
    log.clear();
    delete group;
    EXPECT_EQ(log, (Log { { -1, 0 }, { -2, 0 }, { -3, 0 } }));
    // 650 less the group's 600.
    EXPECT_EQ(cache.totalBytes(), 50u);
    EXPECT_EQ(cache.newest(), other);
    EXPECT_EQ(cache.oldest(), other);
}

} // namespace
} // namespace tapestry
