/*
 * Checks when the table changes its capacity and how it treats replaced, deleted and ignored keys,
 * using made-up addresses that are never dereferenced.
 */
#include "runtime/foundation/memory/PointerHashtable.h"
#include "HeapTestSupport.h"

#include <gtest/gtest.h>

namespace tbgc {
namespace {

// Gives distinct addresses 16 bytes apart, well above the ignored values 0 and 1: key(0) is 4096
// and key(12) is 4288.
void* key(uintptr_t n) { return reinterpret_cast<void*>(n * 16 + 4096); }

TEST(PointerHashtable, GrowsBeforeTheFourthQuarterAndShrinksBelowAFifth)
{
    test::ScopedHeap heap;
    PointerHashtable table;
    ASSERT_EQ(table.capacity(), 16u);
    for (uintptr_t i = 0; i < 12; ++i)
        table.put(key(i), key(i + 100));
    EXPECT_EQ(table.capacity(), 16u);
    // Twelve entries fill three quarters of 16 slots; the thirteenth doubles the capacity.
    table.put(key(12), key(112));
    EXPECT_EQ(table.capacity(), 32u);
    for (uintptr_t i = 0; i <= 12; ++i)
        EXPECT_EQ(table.get(key(i)), key(i + 100));

    table.put(key(3), key(7)); // replaces
    EXPECT_EQ(table.get(key(3)), key(7));
    EXPECT_EQ(table.liveCount(), 13u);

    uintptr_t removed = 0;
    // Stops at 7 of 32 slots, about 22 percent and still above a fifth. One more removal leaves 6,
    // under 19 percent, and the table halves.
    while (table.liveCount() > 7)
        table.remove(key(removed++));
    EXPECT_EQ(table.capacity(), 32u);
    table.remove(key(removed++));
    EXPECT_EQ(table.liveCount(), 6u);
    EXPECT_EQ(table.capacity(), 16u);
    EXPECT_EQ(table.get(key(0)), nullptr);
    EXPECT_EQ(table.get(key(12)), key(112));
}

TEST(PointerHashtable, DeletedSlotsAreReusedAndKeysBelowTwoIgnored)
{
    test::ScopedHeap heap;
    PointerHashtable table;
    table.put(key(1), key(2));
    table.remove(key(1), false);
    EXPECT_EQ(table.deleted(), 1u);
    table.put(key(1), key(3));
    EXPECT_EQ(table.deleted(), 0u);
    EXPECT_EQ(table.get(key(1)), key(3));
    table.put(reinterpret_cast<void*>(1), key(4));
    EXPECT_EQ(table.liveCount(), 1u);
}

} // namespace
} // namespace tbgc
