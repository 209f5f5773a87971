/*
 * Exercises an integer-keyed map whose entries sit in ascending key order and are reached by
 * index. Lookups turn a key into an index, which the accessors then turn into a key or value. The
 * second test follows capacity through growth, clearing and destruction.
 */
#include "runtime/movie/SortedIntMap.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(SortedIntMap, NearestKeysBelowAndAbove)
{
    SortedIntMap map;
    map.init(0);
    for (int32_t key : { 30, 10, 20 })
        EXPECT_EQ(map.insert(key, key * 100), 0u);
    ASSERT_EQ(map.count(), 3);
    struct Case {
        int32_t key, search, floor, ceiling;
    };
    // A miss in search gives -(insertion index) - 1: 25 belongs at index 2, hence -3, with floor 1
    // and ceiling 2. Above the last key, the ceiling equals the count.
    for (const Case& c : {
             Case { 25, -3, 1, 2 },
             Case { 35, -4, 2, 3 },
             Case { 5, -1, -1, 0 },
             Case { 20, 1, 1, 1 },
             Case { 10, 0, 0, 0 },
             Case { INT32_MIN, -1, -1, 0 },
             Case { INT32_MAX, -4, 2, 3 },
         }) {
        EXPECT_EQ(map.search(c.key), c.search) << c.key;
        EXPECT_EQ(map.floorIndex(c.key), c.floor) << c.key;
        EXPECT_EQ(map.ceilingIndex(c.key), c.ceiling) << c.key;
    }
    // Past either end the accessors answer -1 and null.
    EXPECT_EQ(map.keyAt(map.ceilingIndex(35)), -1);
    EXPECT_EQ(map.valueAt(map.ceilingIndex(35)), 0u);
    // Negative keys are legal, so -1 alone doesn't prove the index was out of range.
    EXPECT_EQ(map.keyAt(-1), -1);
    EXPECT_EQ(map.keyAt(1), 20);
    EXPECT_EQ(map.valueAt(2), 3000u);
    EXPECT_TRUE(map.contains(10));
    EXPECT_FALSE(map.contains(11));
}

TEST(SortedIntMap, InsertReplacesKeepsOrderAndGrows)
{
    SortedIntMap map;
    map.init(0);
    EXPECT_EQ(map.capacity(), 0);
    for (int32_t key : { 40, 10, 30, 20 })
        map.insert(key, key);
    EXPECT_EQ(map.capacity(), 4);
    // Replacing returns the previous value, while a new key returns 0.
    EXPECT_EQ(map.insert(20, 7), 20u);
    EXPECT_EQ(map.count(), 4);
    map.insert(-5, 1); // the fifth insertion
    EXPECT_EQ(map.capacity(), 8);
    const int32_t keys[] = { -5, 10, 20, 30, 40 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(map.keyAt(i), keys[i]);
    EXPECT_EQ(map.valueAt(2), 7u);

    // Clearing drops the entries but keeps the capacity; destroy brings it to 0.
    map.clear();
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(map.capacity(), 8);
    EXPECT_EQ(map.floorIndex(3), -1);
    EXPECT_EQ(map.ceilingIndex(3), 0);
    map.destroy();
    EXPECT_EQ(map.capacity(), 0);

    SortedIntMap large;
    large.initLarge();
    EXPECT_EQ(large.capacity(), 1024);
    // Descending keys make each insertion land at index 0, ahead of all earlier entries.
    for (int32_t i = 2000; i > 0; --i)
        large.insert(i, static_cast<uintptr_t>(i) * 2);
    EXPECT_EQ(large.count(), 2000);
    EXPECT_EQ(large.capacity(), 2048);
    EXPECT_EQ(large.keyAt(0), 1);
    EXPECT_EQ(large.valueAt(1999), 4000u);
}

} // namespace
} // namespace tapestry
