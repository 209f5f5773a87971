/*
 * Exercises a table of pointers that can be walked while entries are added and removed. Changes
 * that run alongside a walk are made under the lock that the walk was given; the walk's own loop
 * runs without the caller holding it. A removal can leave a hole or move the start cursor, and
 * holes are closed by a later add or when a walk ends. The tests check the order, the capacity,
 * and that entries which stay are seen exactly once.
 */
#include "runtime/player/AtomicSlotTable.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// Only the addresses of these serve as entries; their values do not matter.
int s_entries[12];

// The iteration ends when this function returns, so the table has no active walk when the caller
// looks at it again.
std::vector<void*> walk(AtomicSlotTable& table, TMutex& lock)
{
    std::vector<void*> seen;
    AtomicSlotTable::Iteration iteration(table, lock);
    while (void* entry = iteration.next())
        seen.push_back(entry);
    return seen;
}

TEST(AtomicSlotTable, GrowsByFourAndKeepsOrder)
{
    AtomicSlotTable table;
    TMutex lock;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(table.add(&s_entries[i]));
    // Six entries need a second step of four slots: the capacity goes from 4 to 8.
    EXPECT_EQ(table.capacity(), 8u);
    EXPECT_EQ(table.used(), 6u);
    EXPECT_EQ(walk(table, lock),
        (std::vector<void*> {
            &s_entries[0], &s_entries[1], &s_entries[2], &s_entries[3], &s_entries[4], &s_entries[5] }));
    EXPECT_FALSE(table.remove(&s_entries[9]));
}

TEST(AtomicSlotTable, ARemovalInTheMiddleLeavesAHoleUntilTheNextAdd)
{
    AtomicSlotTable table;
    TMutex lock;
    for (int i = 0; i < 4; ++i)
        table.add(&s_entries[i]);
    table.remove(&s_entries[3]);
    // Taking out the last entry just shortens the used part, so no hole is left.
    EXPECT_FALSE(table.hasHoles());
    table.remove(&s_entries[1]);
    EXPECT_TRUE(table.hasHoles());
    EXPECT_EQ(walk(table, lock), (std::vector<void*> { &s_entries[0], &s_entries[2] }));
    // The walk that ended compacted the table.
    EXPECT_FALSE(table.hasHoles());
    // Entry 0 is the first one after the compaction, so this removal is at the start of the table.
    table.remove(&s_entries[0]);
    table.add(&s_entries[5]);
    EXPECT_FALSE(table.hasHoles());
    EXPECT_EQ(walk(table, lock), (std::vector<void*> { &s_entries[2], &s_entries[5] }));
}

TEST(AtomicSlotTable, RemovingTheEntryAtTheStartCursorDuringAWalkSkipsAndRepeatsNothing)
{
    AtomicSlotTable table;
    TMutex lock;
    for (int i = 0; i < 5; ++i)
        table.add(&s_entries[i]);
    // Move the start cursor to slot 1.
    table.remove(&s_entries[0]);
    EXPECT_EQ(table.startCursor(), 1u);
    std::vector<void*> seen;
    {
        AtomicSlotTable::Iteration iteration(table, lock);
        // The first step hands out entry 1, the one at the start cursor, which is then removed
        // under the walk.
        seen.push_back(iteration.next());
        {
            CriticalSectionGuard guard(&lock);
            table.remove(&s_entries[1]);
            // Added into a hole while the walk runs, and grown past the capacity.
            for (int i = 6; i < 12; ++i)
                table.add(&s_entries[i]);
        }
        // While a walk is active the holes stay; they are closed only after the block below has
        // ended it.
        EXPECT_TRUE(table.hasHoles());
        while (void* entry = iteration.next())
            seen.push_back(entry);
    }
    std::vector<void*> expectedStart { &s_entries[1], &s_entries[2], &s_entries[3], &s_entries[4] };
    // Entries added during the walk may turn up in it or not, so only the four that were there at
    // its start are required, in their order.
    ASSERT_GE(seen.size(), expectedStart.size());
    EXPECT_EQ(std::vector<void*>(seen.begin(), seen.begin() + 4), expectedStart);
    for (size_t i = 0; i < seen.size(); ++i) {
        for (size_t k = i + 1; k < seen.size(); ++k)
            EXPECT_NE(seen[i], seen[k]);
    }
    EXPECT_EQ(table.activeIterations(), 0);
    EXPECT_FALSE(table.hasHoles());
    // Five entries less the two removed plus the six added make 9. They needed more than 8 slots
    // on the way, so the capacity is 12.
    EXPECT_EQ(table.used(), 9u);
    EXPECT_EQ(table.capacity(), 12u);
}

TEST(AtomicSlotTable, WalksWithoutTheLockWhileAnotherThreadAddsAndRemoves)
{
    AtomicSlotTable table;
    TMutex lock;
    // Added before the other thread starts and never removed, so every walk has to meet it.
    static int s_resident;
    {
        CriticalSectionGuard guard(&lock);
        table.add(&s_resident);
    }
    std::atomic<bool> done { false };
    std::thread changer([&] {
        for (int round = 0; round < 2000; ++round) {
            int index = round % 12;
            CriticalSectionGuard guard(&lock);
            // Each round toggles one entry: it is removed if present, otherwise added. The table
            // thus keeps filling and emptying in turns of 12 rounds.
            if (!table.remove(&s_entries[index]))
                table.add(&s_entries[index]);
        }
        done.store(true);
    });
    int walks = 0;
    // At least ten walks are made even if the other thread has already finished.
    while (!done.load() || walks < 10) {
        bool sawResident = false;
        // Made anew in each turn, so every walk also ends, and may compact the table, while the
        // other thread changes it.
        AtomicSlotTable::Iteration iteration(table, lock);
        while (void* entry = iteration.next())
            sawResident = sawResident || entry == &s_resident;
        // An entry that stays in the table is seen by every walk.
        EXPECT_TRUE(sawResident);
        ++walks;
    }
    changer.join();
}

} // namespace
} // namespace tapestry
