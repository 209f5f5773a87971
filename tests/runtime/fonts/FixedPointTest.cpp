#include "runtime/fonts/raster/DynArray.h"
#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/sfnt/FontError.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tapestry::fonts {
namespace {

TEST(FixedPointArithmetic, ProductsAndQuotientsRoundAndSaturate)
{
    struct Case {
        const char* what;
        int32_t got;
        int32_t want;
    } cases[] = {
        { "1.5 * 1.5", fixedMul(0x18000, 0x18000), 0x24000 },
        { "-0.5 * 2^-16 rounds to 0", fixedMul(-0x8000, 1), 0 },
        { "0.5 * 2^-16 rounds to 1", fixedMul(0x8000, 1), 1 },
        { "large product saturates", fixedMul(0x7FFF0000, 0x7FFF0000), kFixedMax },
        { "large negative product saturates", fixedMul(0x7FFF0000, -0x7FFF0000), kFixedMin },
        { "1 / 0", fixedDiv(1, 0), 0x7FFFFFFF },
        { "-1 / 0", fixedDiv(-1, 0), kFixedMin },
        { "1 / 3", fixedDiv(0x10000, 0x30000), 0x5555 },
        { "2 / 3", fixedDiv(0x20000, 0x30000), 0xAAAB },
        { "-2 / 3", fixedDiv(-0x20000, 0x30000), -0xAAAB },
        { "5 * 7 / 0", fixedMulDiv(5, 7, 0), 0x7FFFFFFF },
        { "5 * 7 / 2", fixedMulDiv(5, 7, 2), 18 },
        { "big * big / big", fixedMulDiv(0x40000000, 0x40000000, 0x40000000), 0x40000000 },
        { "2.30 product", fracMul(1 << 29, 1 << 29), 1 << 28 },
        { "21.11 product", fixedMul11(3 << 11, 5 << 10), 15 << 10 },
        { "26.6 product", mul26Dot6(96, 160), 240 },
        { "2.14 product", mul2Dot14(0x2000, 0x6000), 0x3000 },
        { "kMin * -1 saturates", fixedMul(kFixedMin, -kFixedOne), kFixedMax },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, c.got) << c.what;
}

TEST(FixedPointArithmetic, UnitVectorsAndRoots)
{
    Vector2Dot14 v = normalizeVector2Dot14(3, 4);
    EXPECT_EQ(9830, v.x);
    EXPECT_EQ(13107, v.y);
    v = normalizeVector2Dot14(0, 0);
    EXPECT_EQ(0x4000, v.x);
    EXPECT_EQ(0, v.y);
    v = normalizeVector2Dot14(-0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(-11585, v.x);
    EXPECT_EQ(11585, v.y);
    for (uint64_t value : { 0ull, 1ull, 2ull, 99ull, 1ull << 40, (1ull << 62) - 1 }) {
        int64_t root = wideSqrt(value);
        EXPECT_LE(root * root, static_cast<int64_t>(value) + root) << value;
        EXPECT_GT((root + 1) * (root + 1), static_cast<int64_t>(value) - root) << value;
    }
}

// An allocator that fails every request after a number of successes.
class LimitedAllocator final : public FontAllocator {
public:
    void* allocate(size_t size) override { return m_left-- > 0 ? std::malloc(size) : nullptr; }
    void* reallocate(void* block, size_t size) override { return m_left-- > 0 ? std::realloc(block, size) : nullptr; }
    void release(void* block) override { std::free(block); }
    int32_t m_left = 1 << 30;
};

TEST(DynArrays, GrowInStepsAndKeepTheirContentsWhenGrowthFails)
{
    LimitedAllocator memory;
    int32_t error = 0;
    TypedDynArray<int32_t> array;
    array.init(memory, error);
    for (int32_t i = 0; i < 25; ++i)
        ASSERT_TRUE(array.push(i));
    EXPECT_EQ(25u, array.count());
    EXPECT_EQ(30u, array.capacity());
    array.insert(0, -1);
    array.remove(1);
    EXPECT_EQ(-1, array[0]);
    EXPECT_EQ(24, array[24]);

    memory.m_left = 0;
    for (int32_t i = 25; i < 31; ++i)
        array.push(i);
    EXPECT_EQ(30u, array.count());
    EXPECT_EQ(kErrorAllocation, fontErrorClass(error));
    EXPECT_EQ(kModuleDynArray, fontErrorModule(error));
    EXPECT_EQ(29, array[29]);

    int32_t indexError = 0;
    DynArray raw;
    raw.init(memory, indexError, 4);
    raw.at(0);
    EXPECT_EQ(kErrorStackOrIndex, fontErrorClass(indexError));
    raw.finalize();
    array.finalize();
    EXPECT_EQ(0u, array.count());
}

} // namespace
} // namespace tapestry::fonts
