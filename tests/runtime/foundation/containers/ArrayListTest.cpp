/*
 * Checks how ArrayList grows and how it answers indexes outside the list. Items are small integers
 * cast to pointers, so a misplaced item shows up as a wrong value, and none of them may be
 * dereferenced.
 */
#include "runtime/foundation/containers/ArrayList.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

void* item(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(ArrayList, GrowsByThreeQuartersPlusEightInMultiplesOfEight)
{
    ArrayList list;
    EXPECT_EQ(list.capacity(), 24);
    list.reserve(25);
    EXPECT_EQ(list.capacity(), 48); // max(25, 42) + 8 = 50, rounded down
    list.reserve(10);
    EXPECT_EQ(list.capacity(), 48);
    for (intptr_t i = 1; i <= 49; ++i)
        ASSERT_EQ(list.append(item(i)), i - 1);
    // Append 49 finds 48 slots full: max(49, 84) + 8 = 92, rounded down to a multiple of eight.
    EXPECT_EQ(list.capacity(), 88); // 48 x 7 / 4 + 8
    EXPECT_EQ(list.get(48), item(49));
}

TEST(ArrayList, IndexesOutsideTheListChangeNothing)
{
    ArrayList list;
    list.append(item(1));
    list.append(item(3));
    EXPECT_TRUE(list.insertAt(1, item(2)));
    // Inserting at count() appends, while removeAt(count()) below names no item and returns null.
    EXPECT_TRUE(list.insertAt(list.count(), item(4)));
    EXPECT_FALSE(list.insertAt(list.count() + 1, item(5)));
    EXPECT_FALSE(list.insertAt(-1, item(5)));
    EXPECT_EQ(list.count(), 4);
    for (intptr_t i = 0; i < 4; ++i)
        EXPECT_EQ(list.get(static_cast<int32_t>(i)), item(i + 1));

    EXPECT_EQ(list.removeAt(list.count()), nullptr);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.exchange(9, item(9)), nullptr);
    EXPECT_EQ(list.count(), 4);

    EXPECT_EQ(list.exchange(0, item(10)), item(1));
    EXPECT_EQ(list.indexOf(item(10)), 0);
    EXPECT_EQ(list.indexOf(item(99)), -1);
    EXPECT_EQ(list.removeAt(1), item(2));
    EXPECT_EQ(list.get(1), item(3));
    EXPECT_EQ(list.count(), 3);
}

} // namespace
} // namespace tapestry
